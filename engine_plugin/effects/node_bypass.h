#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine
{

// Bypass through the processor's own parameter when it has one (so its host
// sees the change), and always on the node, which the graph obeys.
void setNodeBypassed(juce::AudioProcessorGraph::Node& node, bool bypassed);
bool nodeIsBypassed(const juce::AudioProcessorGraph::Node& node);

} // namespace tramelo_engine
