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

private:
    ui::ScaffoldMessenger& messenger;
};

} // namespace tramelo
