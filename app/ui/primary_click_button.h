#pragma once

// A juce::Button that only the primary button works. JUCE's buttons click
// for any mouse button; here a right or middle click is a gesture of its own
// (tap.h), so it must not play, record or flip a switch.

#include "app/ui/tap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

class PrimaryClickButton : public juce::Button
{
public:
    using juce::Button::Button;

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (! isSecondaryClick(e))
            juce::Button::mouseDown(e);
    }
    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (! isSecondaryClick(e))
            juce::Button::mouseDrag(e);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (! isSecondaryClick(e))
            juce::Button::mouseUp(e);
    }
};

} // namespace tramelo::ui
