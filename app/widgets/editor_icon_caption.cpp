/*
 * Lays out an optional icon and a caption as one centred group. The width from getPreferredWidth()
 * also sizes the line in resized(), so a change to the measuring moves the drawn content too.
 */
#include "app/widgets/editor_icon_caption.h"

#include "app/ui/glass_painter.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
ui::KitText::Style captionStyle(float fontSize)
{
    ui::KitText::Style s;
    s.size = fontSize;
    s.semibold = true;
    s.justification = juce::Justification::centredLeft;
    s.singleLineShrinkToFit = true;
    return s;
}
} // namespace

EditorIconCaption::EditorIconCaption(std::optional<EditorChromeIcon> glyph, float size, const juce::String& caption, float fontSize)
    : iconSize(size), text(caption, captionStyle(fontSize))
{
    setInterceptsMouseClicks(false, false);
    if (glyph.has_value())
    {
        icon = std::make_unique<EditorChromeIconView>(*glyph, iconSize, ui::KitColours::offWhite);
        addAndMakeVisible(*icon);
    }
    addAndMakeVisible(text);
}

void EditorIconCaption::setCaption(const juce::String& caption)
{
    if (caption == text.getText())
        return;
    text.setText(caption);
    // New text leaves the bounds as they are, so JUCE would not call resized() by itself.
    resized();
}

float EditorIconCaption::textWidth() const
{
    return std::ceil(juce::Font(text.getStyle().size).boldened().getStringWidthFloat(text.getText()));
}

float EditorIconCaption::getPreferredWidth() const
{
    return (icon != nullptr ? iconSize + gap : 0.0f) + textWidth();
}

float EditorIconCaption::getPreferredHeight(float width) const
{
    return std::max(icon != nullptr ? iconSize : 0.0f, text.getPreferredHeight(width));
}

void EditorIconCaption::resized()
{
    const auto area = getLocalBounds().toFloat();
    // With a 16 px icon, the 6 px gap and a 50 px caption, a 100 px wide component gets a 72 px
    // line from x = 14; at 60 px the caption keeps 38 px and shrinks.
    auto line = area.withSizeKeepingCentre(std::min(area.getWidth(), getPreferredWidth()), area.getHeight());
    if (icon != nullptr)
    {
        icon->setBounds(line.removeFromLeft(iconSize).withSizeKeepingCentre(iconSize, iconSize).toNearestInt());
        line.removeFromLeft(gap);
    }
    text.setBounds(line.getSmallestIntegerContainer());
}

} // namespace tramelo::widgets
