#pragma once

#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/ui/kit_text.h"
#include "app/widgets/app_snack_bar_content.h"
#include "app/widgets/app_toast_body.h"

#include <memory>
#include <string>
#include <vector>

namespace tramelo::testing
{

// Keeps what the editor shows instead of putting it on a screen.
class RecordingNoticeHost final : public EditorNoticeHost
{
public:
    void hideCurrentNotice() override
    {
        ++hides;
        if (current != nullptr)
            cutShort.push_back(currentText().toStdString());
        current.reset();
    }

    void showNotice(ui::ScaffoldMessenger::SnackBar notice) override
    {
        durations.push_back(notice.durationMs);
        current = std::move(notice.content);
        ++shown;
        texts.push_back(currentText().toStdString());
    }

    // The message of a small notice or of a toast body.
    juce::String currentText() const
    {
        if (const auto* content = dynamic_cast<const widgets::AppSnackBarContent*>(current.get()))
            return content->getMessage();
        auto* toast = dynamic_cast<widgets::AppToastBody*>(current.get());
        const auto* message = toast != nullptr ? dynamic_cast<ui::KitText*>(&toast->getScrollView().getContent()) : nullptr;
        return message != nullptr ? message->getText() : juce::String();
    }

    std::unique_ptr<juce::Component> current;
    // Every message shown, oldest first.
    std::vector<std::string> texts;
    std::vector<int> durations;
    // The messages hidden by a newer one before their time was up.
    std::vector<std::string> cutShort;
    int hides = 0;
    int shown = 0;
};

} // namespace tramelo::testing
