#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace tramelo_engine
{

// One clip index's slot in the engine. Clip loading fills it; the row and
// graph code only detaches slots from the graph.
struct ClipSlot
{
    bool active = false;
    bool isMidi = false;
    std::int32_t clipId = -1;
    std::int32_t rowId = -1;
    // Timeline placement in seconds: start, length and offset into the file.
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    double offsetSeconds = 0.0;
    std::shared_ptr<juce::AudioProcessor> processor;
    juce::Array<juce::AudioProcessorGraph::NodeID> nodeIds;
    bool graphAttached = false;
};

// The live instrument voice of an armed row, published to the audio thread.
struct LiveRowVoiceSnapshot
{
    std::int32_t rowId = -1;
    std::shared_ptr<juce::AudioProcessor> processor;
};

} // namespace tramelo_engine
