#pragma once

#include "app/ui/preferred_height.h"
#include "app/ui/primary_presses_only.h"
#include "app/widgets/card_texts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// A tappable card of the project settings: the title over the subtitle, and
// a pill with its label on the right. The texts come translated and wrap:
// the card grows to show them whole.
class ProjectSettingsActionCard : public ui::PrimaryClickButton, public ui::PreferredHeight
{
public:
    struct Options
    {
        juce::String title, subtitle, pillLabel;
        std::function<void()> onTap; // required
    };

    static constexpr float height = 64.0f; // at the least

    explicit ProjectSettingsActionCard(Options options);

    float getPreferredHeight(float width) const override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void resized() override;
    const juce::String& getPillLabel() const noexcept { return options.pillLabel; }

private:
    float pillWidth() const;
    // Where the title and subtitle go in a card of the width.
    float textWidth(float width) const;

    Options options;
    CardTexts texts;
};

} // namespace tramelo::widgets
