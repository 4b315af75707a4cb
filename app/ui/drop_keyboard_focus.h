#pragma once

#include "app/ui/navigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The focused control, if any, gives the keyboard away (a text field stops
// taking keys). As a focus scope takes the keys back from the control it
// holds, the navigator around the control keeps them, so Tab goes on from
// there: a window with nothing focused ignores Tab.
inline void dropKeyboardFocus()
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || dynamic_cast<Navigator*>(focused) != nullptr)
        return;
    auto* scope = focused->findParentComponentOfClass<Navigator>();
    focused->giveAwayKeyboardFocus();
    if (scope != nullptr && scope->isShowing())
        scope->grabKeyboardFocus();
}

} // namespace tramelo::ui
