#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::ui
{

// Runs the work on a later turn of the message loop, and only while the view
// still exists: a press whose effect rebuilds the view it sits in returns
// before that view is made again.
void onNextTurnWhileAlive(juce::Component& view, std::function<void()> work);

} // namespace tramelo::ui
