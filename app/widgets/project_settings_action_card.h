#pragma once

#include "app/ui/primary_presses_only.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// A tappable card of the project settings: the title over the subtitle, and
// a pill with its label on the right. The texts come translated.
class ProjectSettingsActionCard : public ui::PrimaryClickButton
{
public:
    struct Options
    {
        juce::String title, subtitle, pillLabel;
        std::function<void()> onTap; // required
    };

    static constexpr float height = 64.0f;

    explicit ProjectSettingsActionCard(Options options);

    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    const juce::String& getPillLabel() const noexcept { return options.pillLabel; }

private:
    Options options;
};

} // namespace tramelo::widgets
