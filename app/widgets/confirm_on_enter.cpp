#include "app/widgets/confirm_on_enter.h"

#include "app/ui/route.h"

namespace tramelo::widgets
{

ConfirmOnEnter::ConfirmOnEnter(std::unique_ptr<juce::Component> d) : dialog(std::move(d))
{
    addAndMakeVisible(*dialog);
    setWantsKeyboardFocus(true);
}

bool ConfirmOnEnter::keyPressed(const juce::KeyPress& key)
{
    // JUCE reports keypad Enter as the same return key code.
    if (key.getKeyCode() != juce::KeyPress::returnKey)
        return false;
    if (auto* route = ui::Route::of(*this); route != nullptr && route->isCurrent())
        route->pop(true);
    return true;
}

void ConfirmOnEnter::takeFocusWhenShown()
{
    if (isShowing() && ! hasKeyboardFocus(true))
        grabKeyboardFocus();
}

} // namespace tramelo::widgets
