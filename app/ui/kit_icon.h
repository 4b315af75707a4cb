#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The handful of icons the kit draws, as paths on a 24-unit grid (the
// outline icon set's proportions), so they need no font or asset.
enum class KitIcon
{
    infoOutline,
    checkCircleOutline,
    warningAmber,
    errorOutline,
    close,
    add,
    graphicEq,
    home,
    platform,
    projects,
    account,
    chevronLeft,
    chevronRight,
    chevronDown,
    chevronUp,
    check,
    surroundSound,
    speed,
    deleteOutline,
    folderOff,
    viewList,
    gridView
};

void drawKitIcon(juce::Graphics& g, KitIcon icon, juce::Rectangle<float> box, juce::Colour colour);

// A component showing one icon, centred at the given size.
// As large as its glyph wherever a layout asks the content for its size.
class KitIconView : public juce::Component, public PreferredWidth, public PreferredHeight
{
public:
    KitIconView(KitIcon i, float s, juce::Colour c) : icon(i), size(s), colour(c) { setInterceptsMouseClicks(false, false); }
    void setIcon(KitIcon i, juce::Colour c)
    {
        icon = i;
        colour = c;
        repaint();
    }
    void setColour(juce::Colour c)
    {
        colour = c;
        repaint();
    }
    juce::Colour getColour() const noexcept { return colour; }
    KitIcon getIcon() const noexcept { return icon; }
    float getPreferredWidth() const override { return size; }
    float getPreferredHeight(float) const override { return size; }
    void paint(juce::Graphics& g) override { drawKitIcon(g, icon, getLocalBounds().toFloat().withSizeKeepingCentre(size, size), colour); }

private:
    KitIcon icon;
    float size;
    juce::Colour colour;
};

} // namespace tramelo::ui
