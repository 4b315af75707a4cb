#pragma once

#include "engine_plugin/engine/shared_transport.h"

#include "engine_plugin/hosting/scanned_plugin_list.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tramelo_engine
{

class EngineRest;

// The display names of the built-in effects, in their fixed order; compared
// exactly (case matters).
const juce::StringArray& builtInEffectNames();
bool isBuiltInEffectName(const juce::String& name);

// A new processor for an effect identifier: a built-in by display name, else
// a hosted plug-in that the scanned plug-in list knows, loaded through the
// guarded loader with the load's context and wrapped as a HostedEffectProcessor
// that wakes rest (null: nothing rests, as in an export). A built-in that
// follows the tempo or the song position reads `transport`. Null on failure,
// with `error` set. Plug-ins load only from the scanned list, never from a path.
std::unique_ptr<juce::AudioProcessor> createEffectProcessor(juce::AudioPluginFormatManager& formats,
                                                            const ScannedPluginList& knownPlugins,
                                                            const juce::String& identifier, double sampleRate,
                                                            int blockSize, const juce::String& loadContext,
                                                            EngineRest* rest, const TransportSource& transport,
                                                            juce::String& error);

// The built-in of that display name reading `transport` (the live one when
// not given), or null when it is not built (yet).
std::unique_ptr<juce::AudioProcessor> createBuiltInEffect(const juce::String& displayName,
                                                          const TransportSource& transport);
std::unique_ptr<juce::AudioProcessor> createBuiltInEffect(const juce::String& displayName);

// Creates a hosted instance, unguarded (loadGuardedPluginInstance is the
// guarded call); a thrown exception becomes "exception: <what>" or "unknown
// exception" in `error`.
std::unique_ptr<juce::AudioPluginInstance> createHostedPluginInstance(juce::AudioPluginFormatManager& formats,
                                                                      const juce::PluginDescription& description,
                                                                      double sampleRate, int blockSize,
                                                                      juce::String& error);

} // namespace tramelo_engine
