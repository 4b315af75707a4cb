#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace tramelo_engine
{

// How the application reads and changes an effect it never sees: parameter
// descriptions, setting one parameter by name or id, the saved state as text,
// and a hosted plug-in's identity.

// The value 0..1 a parameter stands at; a built-in's own raw slot when it has one.
float currentNormalizedValue(juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter);

// One description per parameter, in parameter order.
std::vector<juce::NamedValueSet> describeEffectParameters(juce::AudioProcessor& processor);

// Sets the first parameter whose name, or else id, is `nameOrId`. A boolean or
// number is taken as is (in the parameter's own unit for a float parameter);
// a text matches the step texts of a parameter with few steps, else is read as
// a number. Non-finite numbers, unreadable texts and unknown names change nothing.
void setEffectParameterValue(juce::AudioProcessor& processor, const juce::String& nameOrId, const juce::var& value);

// The state as JUCE's MemoryBlock Base64 text ("<count>." then the characters).
juce::String encodeEffectStateText(const juce::MemoryBlock& state);
// False for a text without ".", or whose count is not a plain decimal the
// characters after the "." could come near (JUCE would size the block from
// it), and for a block no processor may be given (stateBlockCanBeRestored).
bool decodeEffectStateText(const juce::String& text, juce::MemoryBlock& state);

// "plugin_descriptor_v1:" and the hosted plug-in's format, maker, name, unique
// id and version; empty for anything else or an incomplete description.
juce::String pluginDescriptorIdentity(juce::AudioProcessor& processor);

} // namespace tramelo_engine
