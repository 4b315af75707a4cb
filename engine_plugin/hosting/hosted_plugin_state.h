#pragma once

// Reading a hosted plug-in's state. JUCE keeps a VST3 plug-in's state as a
// tree holding what its component and its controller gave; when the component
// refused to give its own, the tree restores nothing of the sound. Such a read
// counts as no state at all, so callers keep what they had rather than store
// a block that looks like a state and is none.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine
{

// The instance's state, or an empty block when it gave none.
void readHostedPluginState(juce::AudioPluginInstance& instance, juce::MemoryBlock& state);

} // namespace tramelo_engine
