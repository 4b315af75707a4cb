#pragma once

#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/widgets/app_snack_bar_content.h"

#include <memory>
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
        current.reset();
    }

    void showNotice(ui::ScaffoldMessenger::SnackBar notice) override
    {
        durations.push_back(notice.durationMs);
        current = std::move(notice.content);
        ++shown;
    }

    juce::String currentText() const
    {
        const auto* content = dynamic_cast<const widgets::AppSnackBarContent*>(current.get());
        return content != nullptr ? content->getMessage() : juce::String();
    }

    std::unique_ptr<juce::Component> current;
    std::vector<int> durations;
    int hides = 0;
    int shown = 0;
};

} // namespace tramelo::testing
