#pragma once

// Automation at render time.
//
// The lanes (row and master gain and pan, effect parameters, hosted MIDI
// plug-in parameters) are plain data on the engine, edited on the message
// thread under the engine mutex. Every edit compiles them into one immutable
// AutomationSnapshot in which each lane already holds its resolved target; the
// snapshot is published by atomic pointer and retired by epoch. The audio
// thread reads it once per rendered segment (applyAutomationSnapshot), looks
// each lane up at the segment's start (gain and pan at its end as well) and
// pushes only values that moved.
//
// What both threads write: the latches (last applied values, reset to NaN by
// every rebuild so that the next segment applies every lane once), the gain
// and pan stages' automation fields and direct parameter storage. All of them
// are atomics.

#include "engine_plugin/effects/effect_parameter_lane.h"
#include "engine_plugin/engine/automation_point.h"
#include "engine_plugin/engine/render_clock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tramelo_engine
{

class BuiltInEffectProcessor;
class SimpleGainProcessor;
class SplitParameterWrites;
class StereoPanProcessor;

// The gain and pan lane values last applied for one row or the master, at the
// start and the end of a segment; NaN: nothing applied yet.
struct AutomationLatchState
{
    std::atomic<float> gainStart { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> gain { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> panStart { std::numeric_limits<float>::quiet_NaN() };
    std::atomic<float> pan { std::numeric_limits<float>::quiet_NaN() };

    void reset() noexcept;
};

// The value last applied for one effect or plug-in lane; NaN: never.
struct AutomationLaneLatch
{
    std::atomic<float> value { std::numeric_limits<float>::quiet_NaN() };

    void reset() noexcept { value.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed); }
};

// What one lane drives, resolved on the message thread. The node (or the
// owning clip processor) keeps the target alive as long as the snapshot.
struct ParameterBinding
{
    enum Kind : std::int32_t
    {
        noDirectStorage = 0,
        floatParameter = 1,
        boolParameter = 2,
        choiceParameter = 3,
        otherParameter = 4
    };

    juce::AudioProcessorGraph::Node::Ptr node;
    std::shared_ptr<juce::AudioProcessor> owningProcessor;
    juce::AudioProcessor* processorOverride = nullptr;
    juce::AudioProcessorParameter* parameter = nullptr;
    std::atomic<float>* directStorage = nullptr;
    bool hasRange = false;
    juce::NormalisableRange<float> range;
    std::int32_t kind = noDirectStorage;
    std::int32_t stepCount = 0;
    // The target as a bus stage, found at build time so that the audio
    // thread needs no cast.
    SimpleGainProcessor* gainStage = nullptr;
    StereoPanProcessor* panStage = nullptr;
    // The target as a built-in effect, whose tail the audio thread may ask for.
    const BuiltInEffectProcessor* builtInEffect = nullptr;
    // The target's writes inside its coming block: a built-in effect's for a
    // target with direct storage, the Gain effect's, a hosted effect's or a
    // hosted instrument's; none for any other.
    SplitParameterWrites* splits = nullptr;
    // The target is a hosted plug-in's parameter. The plain setter tells the
    // plug-in's listeners nothing, so a tail the lane lengthened is measured
    // again only because the rest asks for it after the stop.
    bool hostedPlugin = false;
    // Held while the lane may write the slot directly, for an effect that
    // would otherwise miss the write (`watchDirectWrites`). It keeps what it
    // needs alive itself, so it may outlive the node and the effect.
    std::shared_ptr<void> directWriteWatch;

    bool isBound() const noexcept { return node != nullptr || owningProcessor != nullptr; }
    juce::AudioProcessor* processor() const noexcept;
    // Writes a plain value into the target (audio thread); nothing when unbound.
    void setValue(float value) const noexcept;
    // Writes it from a sample of the coming render pass on (audio thread);
    // false when the target cannot take a write there.
    bool setValueFrom(int sample, float value) const noexcept;
    // What direct storage holds for a plain value, by kind.
    float directValue(float value) const noexcept;
    // The parameter's normalised value for a plain value, without direct storage.
    float normalisedValue(float value) const noexcept;
};

// One effect or plug-in lane in a snapshot.
struct CompiledAutomationLane
{
    int effectIndex = 0;
    juce::String parameterId;
    float min = 0.0f;
    float max = 1.0f;
    std::vector<AutomationPoint> points;
    ParameterBinding target;
    std::shared_ptr<AutomationLaneLatch> latch;
    // A lane without a parameter id drives nothing (trimmed at build time:
    // trimming allocates).
    bool hasParameterId = false;
};

struct RowAutomation
{
    int rowIndex = 0;
    std::int32_t rowId = 0;
    std::vector<AutomationPoint> gainPoints;
    std::vector<AutomationPoint> panPoints;
    ParameterBinding gainTarget;
    ParameterBinding panTarget;
    bool muted = false;
    std::vector<CompiledAutomationLane> effectLanes;
    std::shared_ptr<AutomationLatchState> latch;
};

struct AutomationSnapshot
{
    // Counts rebuilds: the audio thread applies every lane of a snapshot it
    // has not applied before, whatever the latches say.
    std::uint64_t generation = 0;
    std::vector<RowAutomation> rows;
    std::vector<AutomationPoint> masterGainPoints;
    std::vector<AutomationPoint> masterPanPoints;
    ParameterBinding masterGainTarget;
    ParameterBinding masterPanTarget;
    bool masterMuted = false;
    std::vector<CompiledAutomationLane> masterEffectLanes;
    std::vector<CompiledAutomationLane> midiPluginLanes;
    std::shared_ptr<AutomationLatchState> masterLatch;
};

// The audio thread's record of what it last applied.
struct AppliedAutomation
{
    // The last snapshot's generation.
    std::uint64_t generation = 0;
    // Where the last pass ended on the timeline; NaN before the first.
    double passEndMs = std::numeric_limits<double>::quiet_NaN();
};

// Evaluates every lane at a segment's start time and pushes the values that
// moved; gain and pan lanes are evaluated at its end time too and ramp between
// the two (audio thread: no allocation, no lock). Negative and non-finite
// times count as 0. A snapshot newer than the one `applied` records is applied
// whole, and its mute flags and switched-off overrides are written again,
// since the previous snapshot may still have been writing while the message
// thread replaced it. Where the pass carries on from where the last one ended,
// its gain and pan stages glide from the level in force, so that an edited
// lane does not step (an unedited lane's level in force is its own value
// there); after a jump (a seek, a loop wrapping on the block's edge) they
// start on the lanes' values, as the audio does. True when a lane moved a
// hosted plug-in's parameter.
bool applyAutomationSnapshot(const AutomationSnapshot& snapshot, double seconds, double endSeconds,
                             AppliedAutomation& applied) noexcept;
// The same for a render pass of `samples` samples: gain and pan ramp across
// each span of the clock (a loop wrap starts a span); a lane on an effect or
// a hosted instrument takes each span's start value from the span's first
// sample on (the target splits its block there). A rate of 0 holds every
// value at its span's start.
bool applyAutomationSnapshot(const AutomationSnapshot& snapshot, const RenderClock& clock, int samples,
                             double sampleRate, AppliedAutomation& applied) noexcept;
// After the pass: drops the split writes an effect did not take (one the
// graph did not process), so that none reaches a later block.
void dropSplitWrites(const AutomationSnapshot& snapshot) noexcept;

// The longest tail the built-in effects under row and master lanes report
// from their current values (audio thread: those tails read only parameter
// slots); infinite when one reports NaN. Hosted effects are left to the tail
// measured on the message thread: a plug-in's tail query may not be
// real-time safe.
double longestLaneTailSeconds(const AutomationSnapshot& snapshot) noexcept;

// The latches shared between the engine and its snapshots. A rebuild takes
// the latch of every row and lane it compiles (resetting it), then drops the
// ones it did not take. Message thread, engine mutex.
class AutomationLatchTables
{
public:
    void beginRebuild();
    std::shared_ptr<AutomationLatchState> takeRowLatch(std::int32_t rowId);
    std::shared_ptr<AutomationLaneLatch> takeLaneLatch(const juce::String& key);
    std::shared_ptr<AutomationLatchState> takeMasterLatch();
    void dropUntaken();
    void clear();

    std::size_t rowLatchCount() const noexcept { return rowAutomationLatches.size(); }
    std::size_t laneLatchCount() const noexcept { return laneAutomationLatches.size(); }

private:
    std::unordered_map<std::int32_t, std::shared_ptr<AutomationLatchState>> rowAutomationLatches;
    std::unordered_map<juce::String, std::shared_ptr<AutomationLaneLatch>> laneAutomationLatches;
    std::shared_ptr<AutomationLatchState> masterAutomationLatch;
    std::unordered_set<std::int32_t> presentRows;
    std::unordered_set<juce::String> usedKeys;
};

// Lane keys: "row:<row id>:<effect index>:<parameter id>",
// "master:<effect index>:<parameter id>", "midi:<clip slot>:<parameter id>".
juce::String rowEffectLaneKey(std::int32_t rowId, int effectIndex, const juce::String& parameterId);
juce::String masterEffectLaneKey(int effectIndex, const juce::String& parameterId);
juce::String midiPluginLaneKey(int clipSlot, const juce::String& parameterId);

// Fills a binding's parameter from a processor: the first parameter whose
// name (read up to 128 characters) or id equals `parameterId`. With
// `describeTarget`, also the built-in effect's direct storage, the range of a
// float parameter, the kind and the step count. False when nothing matches.
bool bindProcessorParameter(ParameterBinding& binding, juce::AudioProcessor& processor, const juce::String& parameterId,
                            bool describeTarget);

// ---- the compile the live graph and every export graph share ----

// A bus's gain or pan stage as a lane's target; the node keeps the stage alive.
// Unbound when any of them is missing.
ParameterBinding gainStageBinding(juce::AudioProcessorGraph::Node::Ptr node, SimpleGainProcessor* stage,
                                  juce::AudioProcessor* processorOverride);
ParameterBinding panStageBinding(juce::AudioProcessorGraph::Node::Ptr node, StereoPanProcessor* stage,
                                 juce::AudioProcessor* processorOverride);
// The parameter of the effect at a chain position; unbound when anything is missing.
ParameterBinding bindChainEffect(juce::AudioProcessorGraph& graph,
                                 const juce::Array<juce::AudioProcessorGraph::NodeID>& chain, int effectIndex,
                                 const juce::String& parameterId);

// Appends one compiled lane per stored lane, with its target and latch.
void compileAutomationLanes(const std::vector<EffectParameterLane>& lanes, std::vector<CompiledAutomationLane>& compiled,
                            const std::function<ParameterBinding(const EffectParameterLane&)>& resolve,
                            const std::function<std::shared_ptr<AutomationLaneLatch>(const EffectParameterLane&)>& latch);

} // namespace tramelo_engine
