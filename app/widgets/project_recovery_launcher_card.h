#pragma once

#include "app/widgets/card_texts.h"
#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// The project settings card that opens the recovery dialog: a title, a
// subtitle and a badge on the right with the notice count, or the "all
// clear" text when there is none. The texts come translated from the owner
// and wrap: the card grows to show them whole.
class ProjectRecoveryLauncherCard : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        juce::String title;        // "Recovery & Missing Assets"
        juce::String subtitle;     // "Review recovered backups and missing media/plugin notices."
        juce::String clearBadge;   // "Clear"
        std::function<void()> onTap; // required
    };

    static constexpr float minHeight = 64.0f;

    explicit ProjectRecoveryLauncherCard(Options options);

    void setNoticeCount(std::int64_t count);
    juce::String getBadgeText() const;

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    // A button to assistive tools, named by the title, the badge its description.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    // Where the title and subtitle go in a card of the width.
    float textWidth(float width) const;
    juce::Rectangle<float> badgeArea() const;

    Options options;
    std::int64_t noticeCount = 0;
    CardTexts texts;
};

} // namespace tramelo::widgets
