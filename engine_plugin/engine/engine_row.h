#pragma once

#include "engine_plugin/effects/effect_parameter_lane.h"
#include "engine_plugin/engine/automation_point.h"
#include "engine_plugin/engine/stereo_meter_state.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace tramelo_engine
{

class MeterTapProcessor;
class RowPostProcessor;
class SimpleGainProcessor;
class StereoPanProcessor;
class TrackInputProcessor;
class VolumeAutomationProcessor;

// One row's bus as the engine keeps it (message thread, engine mutex): its
// mix, automation lanes, effect chain and the graph nodes of its stages. The
// stage pointers name processors their graph nodes own.
struct EngineRow
{
    std::int32_t rowId = 0;
    juce::String name { "Row" };
    std::int32_t iconId = 0;
    float gain = 2.0f;
    float pan = 0.5f;
    bool muted = false;
    std::vector<AutomationPoint> volumeAutomation;
    std::vector<AutomationPoint> gainAutomation;
    std::vector<AutomationPoint> panAutomation;
    std::vector<EffectParameterLane> effectLanes;
    TrackInputProcessor* inputProcessor = nullptr;
    RowPostProcessor* postProcessor = nullptr;
    VolumeAutomationProcessor* volumeAutomationProcessor = nullptr;
    SimpleGainProcessor* gainProcessor = nullptr;
    StereoPanProcessor* panProcessor = nullptr;
    MeterTapProcessor* meterProcessor = nullptr;
    std::shared_ptr<juce::AudioProcessor> liveInstrument;
    juce::String liveInstrumentId;
    juce::AudioProcessorGraph::Node::Ptr inputNode;
    juce::AudioProcessorGraph::Node::Ptr postNode;
    juce::Array<juce::AudioProcessorGraph::NodeID> chainNodeIds;
    juce::StringArray chainNames;
    std::shared_ptr<StereoMeterState> meterState;
};

} // namespace tramelo_engine
