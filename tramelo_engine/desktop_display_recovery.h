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
// side and schedules a recovery for it: a burst of display changes gives one
// forced frame. Every call is answered with a null success. Replaces an
// earlier handler.
void installDesktopDisplayRecoveryHandler(const embedding::BinaryMessenger& applicationMessenger);

// (Re)starts the one recovery timer, for the host's requests and for changes
// the application hears of itself (window metrics) alike: requests closer
// together than the delay give one recovery, the delay after the last.
void scheduleDesktopDisplayRecoveryFrame();

// Forces a frame now.
void recoverDesktopFrameAfterDisplayChange();

} // namespace tramelo
