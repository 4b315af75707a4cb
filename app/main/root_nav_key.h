#pragma once

#include "app/ui/navigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// Reaches the root application's navigator from code that has no view to
// start from. The root application attaches its navigator while it lives.
class RootNavKey
{
public:
    // Null while no root application is shown.
    ui::Navigator* currentNavigator() const noexcept { return navigator.getComponent(); }

    void attach(ui::Navigator& root) noexcept { navigator = &root; }
    // Only the attached navigator lets go, so a newer root stays reachable.
    void detach(const ui::Navigator& root) noexcept
    {
        if (navigator.getComponent() == &root)
            navigator = nullptr;
    }

private:
    juce::Component::SafePointer<ui::Navigator> navigator;
};

// The one key of the root navigator, created on first use. Message thread only.
RootNavKey& rootNavKey();

} // namespace tramelo
