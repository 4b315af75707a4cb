#pragma once

#include "embedding/binary_messenger.h"

#include <chrono>

namespace tramelo
{

// After a display change (monitor added or removed, resolution or scaling
// changed) the window can stay blank or stale, so a frame is forced shortly
// after the last change.
inline constexpr auto desktopDisplayRecoveryDelay = std::chrono::milliseconds(80);

// Receives "requestFrame" on "tramelo/display_recovery" on the application
// side and forces a frame at once: the runner sends it only after its own
// wait. Every call is answered with a null success. Replaces an earlier handler.
void installDesktopDisplayRecoveryHandler(const embedding::BinaryMessenger& applicationMessenger);

// For changes the application hears of itself (window metrics): (re)starts
// the one recovery timer, so changes closer together than the delay give one
// recovery, the delay after the last.
void scheduleDesktopDisplayRecoveryFrame();

// Forces a frame now.
void recoverDesktopFrameAfterDisplayChange();

} // namespace tramelo
