#pragma once

#include <chrono>

namespace tramelo
{

// After the application's own shutdown the program still has steps of its
// own: JUCE's library shutdown unloads the hosted plug-ins' modules, and a
// module may never return from its unload. Everything worth keeping is
// written by then, so once the limit has passed the process ends with the
// code it was about to end with, instead of living on without a window.
inline constexpr std::chrono::milliseconds exitDeadline { 10000 };

void endProcessAfter(std::chrono::milliseconds limit, int exitCode);

} // namespace tramelo
