#pragma once

// The one way a hosted plug-in instance is made and its saved state restored,
// for live chains, clip instruments and exports alike: refused while the
// plug-in is quarantined, else run under the crash guard, so a crash inside
// the call quarantines the plug-in at the next start.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tramelo_engine
{

inline constexpr const char* quarantinedPluginError = "plugin is quarantined after a previous crash during load";

// Work on a new instance that runs the plug-in's own code (its buses, its
// rate, or destroying it by resetting the pointer), done while the guard is up.
using GuardedInstancePreparation = std::function<void(std::unique_ptr<juce::AudioPluginInstance>& instance)>;

// Null with `error` set when the plug-in is quarantined or the format fails;
// also null, without an error, when `prepare` dropped the instance.
std::unique_ptr<juce::AudioPluginInstance> loadGuardedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                     const juce::PluginDescription& description,
                                                                     const juce::String& pluginId,
                                                                     const juce::String& context, double sampleRate,
                                                                     int blockSize, juce::String& error,
                                                                     const GuardedInstancePreparation& prepare = {});

// Gives the state to the processor; a hosted plug-in's restore is guarded and
// refused (false) while it is quarantined. Built-in processors are not guarded.
bool restoreGuardedPluginState(juce::AudioProcessor& processor, const juce::String& pluginId,
                               const juce::String& context, const juce::MemoryBlock& state);

} // namespace tramelo_engine
