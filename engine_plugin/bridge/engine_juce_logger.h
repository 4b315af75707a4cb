#pragma once

namespace tramelo_engine
{

// Points JUCE's global logger at the engine's debug sink, so messages written
// with juce::Logger::writeToLog arrive there with the "[JUCE] " prefix.
// Idempotent.
void forwardJuceLoggerToEngineDebugLog();

} // namespace tramelo_engine
