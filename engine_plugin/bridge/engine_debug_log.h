#pragma once

namespace tramelo_engine
{

// Writes "[JUCE] " + text + "\n" to the debug output as one write; nothing
// for a null text. Any thread may call it, the audio thread included.
void engineDebugLog(const char* text) noexcept;

} // namespace tramelo_engine
