/*
 * Stacks an optional mark, a greeting, a word mark and a tagline from the top down, each centred
 * across the width. The preferred height and the painting both add up the same constants in the
 * same order, so a new row or gap has to go into both.
 */
#include "app/widgets/tramelo_brand_lockup.h"

#include "app/ui/auth_pictures.h"
#include "app/ui/tr.h"

namespace tramelo::widgets
{
namespace
{
constexpr float markHeight = 63.0f, markGap = 26.0f;
constexpr float welcomeHeight = 22.0f, welcomeGap = 4.0f;
constexpr float wordmarkWidth = 162.0f, wordmarkHeight = 23.0f, wordmarkGap = 8.0f;
constexpr float taglineHeight = 20.0f;
} // namespace

TrameloBrandLockup::TrameloBrandLockup(bool show) : showMark(show)
{
    setInterceptsMouseClicks(false, false);
}

float TrameloBrandLockup::getPreferredHeight(float) const
{
    // Comes to 77 without the mark and 166 with it, whatever the width.
    return (showMark ? markHeight + markGap : 0.0f) + welcomeHeight + welcomeGap + wordmarkHeight + wordmarkGap + taglineHeight;
}

void TrameloBrandLockup::paint(juce::Graphics& g)
{
    const float cx = static_cast<float>(getWidth()) * 0.5f;
    // Top edge of the next row: with the mark the rows start at 0, 89, 115 and 146.
    float y = 0.0f;
    if (showMark)
    {
        ui::drawAuthPicture(g, ui::AuthPicture::brandMark, { cx - 50.0f, y, 100.0f, markHeight });
        y += markHeight + markGap;
    }
    g.setColour(juce::Colour(0xFFF4F4F4));
    g.setFont(juce::Font(18.0f));
    // Translated at each paint, so a change of language needs no more than a repaint here.
    g.drawText(ui::tr("Welcome to"), juce::Rectangle<float>(0.0f, y, static_cast<float>(getWidth()), welcomeHeight),
               juce::Justification::centred, false);
    y += welcomeHeight + welcomeGap;
    ui::drawAuthPicture(g, ui::AuthPicture::wordmark, { cx - wordmarkWidth * 0.5f, y, wordmarkWidth, wordmarkHeight });
    y += wordmarkHeight + wordmarkGap;
    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.75f));
    g.setFont(juce::Font(14.0f));
    g.drawText(ui::tr("Fast, AI-assisted music production"), juce::Rectangle<float>(0.0f, y, static_cast<float>(getWidth()), taglineHeight),
               juce::Justification::centred, false);
}

} // namespace tramelo::widgets
