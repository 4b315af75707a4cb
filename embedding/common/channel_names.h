#pragma once

// Channels whose two ends live in different libraries name them from here, so
// the ends cannot drift apart.
namespace tramelo::channel_names
{

// The engine plug-in answers on these; the engine client calls and listens.
inline constexpr const char* engineMethods = "tramelo_engine";
inline constexpr const char* engineEvents = "tramelo_engine/events";

// The runner asks the application for a frame after a display change.
inline constexpr const char* displayRecovery = "tramelo/display_recovery";

} // namespace tramelo::channel_names
