#include "app/widgets/confirm_on_enter.h"

#include "app/ui/route.h"

namespace tramelo::widgets
{

ConfirmOnEnter::ConfirmOnEnter(std::unique_ptr<juce::Component> d) : dialog(std::move(d))
{
    addAndMakeVisible(*dialog);
    setWantsKeyboardFocus(true);
}

ConfirmOnEnter::~ConfirmOnEnter()
{
    if (auto* route = heardRoute.getComponent())
        route->removeKeyListener(this);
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

void ConfirmOnEnter::parentHierarchyChanged()
{
    // The navigator focuses a pushed route after its content took the focus:
    // Enter then reaches the route, which is no parent of the dialog's focus.
    auto* route = ui::Route::of(*this);
    if (route != heardRoute.getComponent())
    {
        if (auto* old = heardRoute.getComponent())
            old->removeKeyListener(this);
        heardRoute = route;
        if (route != nullptr)
            route->addKeyListener(this);
    }
    takeFocusWhenShown();
}

void ConfirmOnEnter::takeFocusWhenShown()
{
    if (isShowing() && ! hasKeyboardFocus(true))
        grabKeyboardFocus();
}

} // namespace tramelo::widgets
