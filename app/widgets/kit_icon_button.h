#pragma once

#include "app/ui/kit_icon.h"
#include "app/ui/primary_presses_only.h"

#include <functional>

namespace tramelo::widgets
{

// A plain icon button (at least 44 x 44). Its label is for accessibility
// only; it shows no visible tooltip.
class KitIconButton : public ui::PrimaryClickButton
{
public:
    KitIconButton(ui::KitIcon i, float size, juce::Colour c, const juce::String& accessibleLabel)
        : ui::PrimaryClickButton(accessibleLabel), icon(i), iconSize(size), colour(c)
    {
        setTitle(accessibleLabel);
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }

    void paintButton(juce::Graphics& g, bool over, bool down) override
    {
        if (over || down)
        {
            g.setColour(juce::Colours::white.withAlpha(down ? 0.12f : 0.06f));
            g.fillEllipse(getLocalBounds().toFloat().reduced(4.0f));
        }
        ui::drawKitIcon(g, icon, getLocalBounds().toFloat().withSizeKeepingCentre(iconSize, iconSize), colour);
    }

private:
    ui::KitIcon icon;
    float iconSize;
    juce::Colour colour;
};

} // namespace tramelo::widgets
