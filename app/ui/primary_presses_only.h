#pragma once

// A JUCE control that only the primary button works. JUCE's buttons click
// and its sliders jump for any mouse button; here a right or middle click is
// a gesture of its own (tap.h), so it must not play, record, flip a switch or
// move a value.

#include "app/ui/tap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

template <typename Control>
class PrimaryPressesOnly : public Control
{
public:
    using Control::Control;

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (! isSecondaryClick(e))
            Control::mouseDown(e);
    }
    void mouseDrag(const juce::MouseEvent& e) override
    {
        if (! isSecondaryClick(e))
            Control::mouseDrag(e);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (! isSecondaryClick(e))
            Control::mouseUp(e);
    }
};

using PrimaryClickButton = PrimaryPressesOnly<juce::Button>;

} // namespace tramelo::ui
