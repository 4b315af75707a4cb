#pragma once

#include "app/ui/route.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tramelo::testing
{

// The keys of an open dropdown, for tables of key sequences.
namespace dropdown_keys
{
using K = juce::KeyPress;
inline const K down(K::downKey), up(K::upKey), enter(K::returnKey), space(K::spaceKey), escape(K::escapeKey);
} // namespace dropdown_keys

// Hands each key to the open route as the window would, settling after
// each; fails at the first key the route passes on.
inline ::testing::AssertionResult pressEachKey(ui::Route& route, const std::vector<juce::KeyPress>& keys, const std::function<void()>& settle)
{
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        if (! route.keyPressed(keys[i]))
            return ::testing::AssertionFailure() << "key " << i << " (" << keys[i].getTextDescription() << ") was passed on";
        settle();
    }
    return ::testing::AssertionSuccess();
}

} // namespace tramelo::testing
