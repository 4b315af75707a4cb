#pragma once

#include "engine_plugin/engine/stereo_meter_state.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace tramelo_engine
{

class MeterTapProcessor;
class SimpleGainProcessor;
class StereoPanProcessor;
class TrackInputProcessor;

// One track group's bus (message thread, engine mutex): its member rows, mix,
// effect chain and the graph nodes of its stages, which own the processors
// the stage pointers name.
struct EngineGroup
{
    juce::String id;
    juce::Array<std::int32_t> rowIds;
    float gain = 2.0f;
    float pan = 0.5f;
    bool muted = false;
    bool soloed = false;
    TrackInputProcessor* inputProcessor = nullptr;
    SimpleGainProcessor* gainProcessor = nullptr;
    StereoPanProcessor* panProcessor = nullptr;
    MeterTapProcessor* meterProcessor = nullptr;
    juce::AudioProcessorGraph::Node::Ptr inputNode;
    juce::AudioProcessorGraph::Node::Ptr gainNode;
    juce::AudioProcessorGraph::Node::Ptr panNode;
    juce::AudioProcessorGraph::Node::Ptr meterNode;
    juce::Array<juce::AudioProcessorGraph::NodeID> chainNodeIds;
    juce::StringArray chainNames;
    std::shared_ptr<StereoMeterState> meterState;
};

} // namespace tramelo_engine
