#pragma once

// A JUCE control that only the primary button works. JUCE's buttons click
// and its sliders jump for any mouse button; here a right or middle click is
// a gesture of its own (tap.h), so it must not play, record, flip a switch or
// move a value.

#include "app/ui/button_keys.h"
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

// A JUCE button of the app: the primary mouse button clicks it, and a held
// Return clicks it once. JUCE's own button clicks on every Return it hears,
// repeats included, whatever the modifiers; that rule is kept for the press.
template <typename ButtonType>
class OnePressButton : public PrimaryPressesOnly<ButtonType>
{
public:
    using PrimaryPressesOnly<ButtonType>::PrimaryPressesOnly;

    bool keyPressed(const juce::KeyPress& key) override
    {
        if (key.isKeyCode(juce::KeyPress::returnKey) && pressKeys.isRepeat(key))
            return this->isEnabled();
        return ButtonType::keyPressed(key);
    }
    void focusGained(juce::Component::FocusChangeType cause) override
    {
        pressKeys.focusGained();
        ButtonType::focusGained(cause);
    }

protected:
    ButtonKeys pressKeys { *this };
};

using PrimaryClickButton = OnePressButton<juce::Button>;

} // namespace tramelo::ui
