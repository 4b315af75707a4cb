#pragma once

#include "app/ui/scaffold_messenger.h"

namespace tramelo
{

// Where the editor's one-line notices appear. The editor screen gives its
// messenger; tests give a host of their own and run without a window.
class EditorNoticeHost
{
public:
    virtual ~EditorNoticeHost() = default;

    virtual void hideCurrentNotice() = 0;
    virtual void showNotice(ui::ScaffoldMessenger::SnackBar notice) = 0;
    // Hides the current notice and shows this one in its place.
    virtual void replaceNotice(ui::ScaffoldMessenger::SnackBar notice)
    {
        hideCurrentNotice();
        showNotice(std::move(notice));
    }
    // Every notice goes, the ones waiting their turn too (a host that queues none hides the current one).
    virtual void clearNotices() { hideCurrentNotice(); }
};

class MessengerNoticeHost final : public EditorNoticeHost
{
public:
    explicit MessengerNoticeHost(ui::ScaffoldMessenger& messenger) noexcept : messenger(messenger) {}

    void hideCurrentNotice() override { messenger.hideCurrentSnackBar(); }
    void clearNotices() override { messenger.clearSnackBars(); }
    void showNotice(ui::ScaffoldMessenger::SnackBar notice) override { messenger.showSnackBar(std::move(notice)); }
    void replaceNotice(ui::ScaffoldMessenger::SnackBar notice) override { messenger.replaceCurrentSnackBar(std::move(notice)); }

private:
    ui::ScaffoldMessenger& messenger;
};

} // namespace tramelo
