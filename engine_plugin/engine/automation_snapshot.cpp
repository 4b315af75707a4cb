/*
 * Turns compiled automation lanes into values pushed to their targets on the audio thread, and
 * provides the message-thread helpers that build those lanes. A render pass is first cut into
 * spans of timeline time; every row and then the master is walked over them, stages getting ramps
 * and effect lanes getting start values plus writes inside the block. Latches remember what was
 * last pushed, so an unchanged lane costs a curve lookup but no write. A generation not yet
 * recorded in the caller's AppliedAutomation overrides the latches. A rebuild runs beginRebuild,
 * then the take calls, then dropUntaken, while the binding functions resolve each lane's target
 * ahead of rendering.
 */
#include "engine_plugin/engine/automation_snapshot.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/split_parameter_writes.h"
#include "engine_plugin/engine/automation_curve.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/engine/stereo_pan_processor.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace tramelo_engine
{
namespace
{
// Measured in curve units, before any scaling to the target: on a gain lane, which is multiplied
// by 3, it amounts to 0.0003 of gain.
constexpr float latchTolerance = 0.0001f;
constexpr int parameterNameLimit = 128;

// Compares with the value last pushed, not the one last evaluated, so a slow drift adds up until
// it counts. With 0.5 latched, 0.50005 is held back and leaves the latch alone; 0.50015 is then
// 0.00015 away and goes out. A lane without a latch counts as moved on every pass.
bool hasMoved(const std::atomic<float>* latch, float value, bool force) noexcept
{
    if (force || latch == nullptr)
        return true;
    const float last = latch->load(std::memory_order_relaxed);
    // The NaN test must stand on its own: a difference from NaN compares false with the tolerance,
    // so a reset latch would otherwise read as unmoved.
    return std::isnan(last) || std::abs(value - last) > latchTolerance;
}

void storeLatch(std::atomic<float>* latch, float value) noexcept
{
    if (latch != nullptr)
        latch->store(value, std::memory_order_relaxed);
}

// Nearest integer, halves to even, whatever the thread's rounding mode.
float roundHalfToEven(float value) noexcept
{
    // Works from floor alone, as std::nearbyint would follow the thread's rounding mode. 2.5 has
    // floor 2, which is even, and gives 2; 3.5 has floor 3, which is odd, and gives 4.
    const float floor = std::floor(value);
    const float fraction = value - floor;
    if (fraction > 0.5f)
        return floor + 1.0f;
    if (fraction < 0.5f)
        return floor;
    return std::fmod(floor, 2.0f) == 0.0f ? floor : floor + 1.0f;
}

float curveAt(const std::vector<AutomationPoint>& points, double timeMs, double fallback) noexcept
{
    return static_cast<float>(evaluateAutomationCurve(points, timeMs, fallback));
}

// One view for a row and for the master, so both run through the same code. The members are
// references into the snapshot and a raw latch pointer: it must not outlive the pass that built
// it.
struct StageLanes
{
    const std::vector<AutomationPoint>& gainPoints;
    const std::vector<AutomationPoint>& panPoints;
    const ParameterBinding& gainTarget;
    const ParameterBinding& panTarget;
    bool muted;
    AutomationLatchState* latch;
};

// A new snapshot restates what the stages must hold even where no lane plays.
void restateStages(const StageLanes& lanes) noexcept
{
    if (auto* gain = lanes.gainTarget.gainStage)
    {
        // Written whether or not the lane has points, because applyStageLanes repeats the flag
        // only on passes where the gain lane pushes.
        gain->setMuted(lanes.muted);
        if (lanes.gainPoints.empty())
            gain->switchOffAutomation();
    }
    if (auto* pan = lanes.panTarget.panStage; pan != nullptr && lanes.panPoints.empty())
        pan->switchOffAutomation();
}

// Where a pass's spans lie on the timeline: each from its first sample's
// time to the time after its last.
struct PassSpans
{
    // The end of one span and the start of the next differ at a loop wrap, so both are kept. Code
    // that takes a filled PassSpans relies on a count of at least 1, since it reads the first and
    // the last span unchecked.
    struct Span
    {
        int startSample;
        double startMs;
        double endMs;
    };
    std::array<Span, RenderClock::maximumSpans> spans {};
    int count = 0;
};

double toMs(double seconds) noexcept
{
    // NaN, infinite and negative times all land on 0, so the curve lookup and the pass end
    // recorded from here stay ordered.
    return (std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0) * 1000.0;
}

// A lane's ramps across the pass, one per span, when any value moved since its
// last push. The first span's values are latched; a pass across a wrap always
// pushes, and clears the latches so that the pass after it pushes again.
bool movedRamps(const std::vector<AutomationPoint>& points, const PassSpans& pass, double fallback,
                std::atomic<float>* fromLatch, std::atomic<float>* toLatch, bool force,
                std::array<AutomationRamps::Ramp, RenderClock::maximumSpans>& ramps) noexcept
{
    // Leaves without touching ramps or latches, so the caller must not read the ramps after a
    // false result.
    if (points.empty() || pass.count < 1)
        return false;
    for (int i = 0; i < pass.count; ++i)
    {
        const auto& span = pass.spans[static_cast<std::size_t>(i)];
        ramps[static_cast<std::size_t>(i)] = { span.startSample, curveAt(points, span.startMs, fallback),
                                               curveAt(points, span.endMs, fallback) };
    }
    const float from = ramps[0].from;
    const float to = ramps[0].to;
    if (pass.count > 1)
    {
        // The two latches can describe one ramp, not several. NaN in both makes the next pass push
        // even if its values happen to equal those of the first span here.
        storeLatch(fromLatch, std::numeric_limits<float>::quiet_NaN());
        storeLatch(toLatch, std::numeric_limits<float>::quiet_NaN());
        return true;
    }
    // Both ends count. After a flat 0.5 to 0.5, a pass from 0.5 to 0.6 differs at its end alone;
    // the flat 0.6 to 0.6 after it differs at its start alone and must still go out, or the stage
    // would keep the rising ramp. A further 0.6 to 0.6 is skipped.
    if (! hasMoved(fromLatch, from, force) && ! hasMoved(toLatch, to, force))
        return false;
    // Reached only on a push: storing skipped values as well would let a slow drift slip by below
    // the tolerance for good.
    storeLatch(fromLatch, from);
    storeLatch(toLatch, to);
    return true;
}

// Gain and pan ramp across each span of the pass from the lane's value at its
// start to its value at its end; a target other than a bus stage takes the
// pass's start value. With glide (a new snapshot, which may hold edited
// points, on a pass carrying on from the last), the stages ramp from the
// value in force instead, which is the lane's own where the edit left it
// unchanged.
void applyStageLanes(const StageLanes& lanes, const PassSpans& pass, bool force, bool glide) noexcept
{
    auto* latch = lanes.latch;
    std::array<AutomationRamps::Ramp, RenderClock::maximumSpans> ramps {};
    // The lane is evaluated and latched before the binding is checked, so an unbound target still
    // updates its latches. The array is shared with the pan lane below, which refills the entries
    // it uses.
    if (movedRamps(lanes.gainPoints, pass, 0.0, latch != nullptr ? &latch->gainStart : nullptr,
                   latch != nullptr ? &latch->gain : nullptr, force, ramps)
        && lanes.gainTarget.isBound())
    {
        if (auto* stage = lanes.gainTarget.gainStage)
        {
            for (int i = 0; i < pass.count; ++i)
            {
                auto& ramp = ramps[static_cast<std::size_t>(i)];
                // The curve's 0..1 spans a gain of 0..3: 0.5 on the lane is a gain of 1.5, and
                // unity lies a third of the way up.
                ramp.from = tramelo::finiteClamp(3.0f * ramp.from, 0.0f, 3.0f, 0.0f);
                ramp.to = tramelo::finiteClamp(3.0f * ramp.to, 0.0f, 3.0f, 0.0f);
            }
            stage->setAutomationGainRamps(ramps.data(), pass.count, glide);
            stage->setMuted(lanes.muted);
        }
        else
        {
            // A plain parameter holds one value per pass, so the ramp's end is dropped; setValue
            // limits the result by the binding's range or kind.
            lanes.gainTarget.setValue(3.0f * ramps[0].from);
        }
    }
    if (movedRamps(lanes.panPoints, pass, 0.5, latch != nullptr ? &latch->panStart : nullptr,
                   latch != nullptr ? &latch->pan : nullptr, force, ramps)
        && lanes.panTarget.isBound())
    {
        if (auto* stage = lanes.panTarget.panStage)
        {
            for (int i = 0; i < pass.count; ++i)
            {
                auto& ramp = ramps[static_cast<std::size_t>(i)];
                // Limited while still in lane units, then spread around the centre: 0 becomes -1,
                // 0.5 becomes 0 and 1 becomes 1.
                ramp.from = tramelo::finiteClamp(ramp.from, 0.0f, 1.0f, 0.5f) * 2.0f - 1.0f;
                ramp.to = tramelo::finiteClamp(ramp.to, 0.0f, 1.0f, 0.5f) * 2.0f - 1.0f;
            }
            stage->setAutomationPanRamps(ramps.data(), pass.count, glide);
        }
        else
        {
            lanes.panTarget.setValue(2.0f * ramps[0].from - 1.0f);
        }
    }
}

// The lane's plain value for a curve value. Worked in double: the width of a
// range near the float limits overflows a float (to infinity, and to NaN at 0).
float laneValue(const CompiledAutomationLane& lane, float c, bool mapToRange) noexcept
{
    // Lanes of midiPluginLanes come through here and hand over the curve value itself; their min
    // and max are not used.
    if (! mapToRange)
        return c;
    // With min 20 and max 20000, a curve value of 0.5 gives 20 + 19980 * 0.5 = 10010. A lane may
    // also run downwards: min 1, max 0 and 0.25 give 0.75.
    const double low = lane.min;
    return static_cast<float>(low + (static_cast<double>(lane.max) - low) * c);
}

// Hands the target the lane's values where later spans of the pass start (a
// loop wrap), each where it differs from the span before; true when any was
// taken. A target that cannot take them keeps the pass's start value.
bool splitAtSpans(const CompiledAutomationLane& lane, const PassSpans& pass, float first, bool mapToRange) noexcept
{
    if (lane.target.splits == nullptr)
        return false;
    bool split = false;
    float previous = first;
    // Starts at the second span: the first one's value is the caller's to write with setValue.
    // Samples therefore reach the target in the order of the spans.
    for (int i = 1; i < pass.count; ++i)
    {
        const auto& span = pass.spans[static_cast<std::size_t>(i)];
        const float c = curveAt(lane.points, span.startMs, 0.0);
        if (std::abs(c - previous) <= latchTolerance)
            continue;
        // A refusal ends the loop but still reports writes accepted earlier, since the caller has
        // to treat the pass as split if even one went through.
        if (! lane.target.setValueFrom(span.startSample, laneValue(lane, c, mapToRange)))
            return split;
        split = true;
        previous = c;
    }
    return split;
}

// Each lane takes its value at the start of each span of the pass. True when
// a lane moved a hosted plug-in's parameter.
bool applyLanes(const std::vector<CompiledAutomationLane>& lanes, const PassSpans& pass, bool force,
                bool mapToRange) noexcept
{
    bool movedHosted = false;
    for (const auto& lane : lanes)
    {
        // Lanes that can drive nothing are skipped at render time rather than left out of the
        // snapshot, so the compiled list keeps one entry per stored lane.
        if (! lane.target.isBound() || lane.target.parameter == nullptr || ! lane.hasParameterId || lane.points.empty())
            continue;
        const float c = curveAt(lane.points, pass.spans[0].startMs, 0.0);
        auto* latch = lane.latch != nullptr ? &lane.latch->value : nullptr;
        // Runs before the latch test because a split changes its outcome: the start value must be
        // restated even if unmoved, as the block has to begin on it before the later writes take
        // over.
        const bool split = splitAtSpans(lane, pass, c, mapToRange);
        if (! split && ! hasMoved(latch, c, force))
            continue;
        lane.target.setValue(laneValue(lane, c, mapToRange));
        // A split pass ends on a later span's value, or on the first one when
        // the effect did not process it: the pass after it pushes again.
        storeLatch(latch, split ? std::numeric_limits<float>::quiet_NaN() : c);
        movedHosted = movedHosted || lane.target.hostedPlugin;
    }
    return movedHosted;
}

void dropSplits(const std::vector<CompiledAutomationLane>& lanes) noexcept
{
    // Lanes on the same effect can point to the same list of writes, so a list may be cleared more
    // than once here.
    for (const auto& lane : lanes)
        if (lane.target.splits != nullptr)
            lane.target.splits->clear();
}
} // namespace

void AutomationLatchState::reset() noexcept
{
    // Four separate stores, so another thread may see some reset and others not. Either NaN of a
    // gain or pan pair is enough to make that lane push.
    for (auto* value : { &gainStart, &gain, &panStart, &pan })
        value->store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}

juce::AudioProcessor* ParameterBinding::processor() const noexcept
{
    // The override comes before the node's own processor, and the owning processor serves bindings
    // without a node. The result is null if none of them is set.
    if (processorOverride != nullptr)
        return processorOverride;
    if (node != nullptr)
        return node->getProcessor();
    return owningProcessor.get();
}

float ParameterBinding::directValue(float value) const noexcept
{
    switch (kind)
    {
        case floatParameter:
            // Without a range the value goes through unlimited, unlike the default case, which
            // holds it to 0..1.
            return hasRange ? juce::jlimit(range.start, range.end, value) : value;
        case boolParameter:
            return value >= 0.5f ? 1.0f : 0.0f;
        case choiceParameter:
        {
            // Storage holds a choice as its index. With three choices stepCount is 2: 0.3 scales
            // to 0.6 and stores 1, while 0.25 scales to exactly 0.5 and stores 0. A stepCount of 0
            // always stores 0.
            const auto steps = static_cast<float>(std::max(stepCount, 0));
            return juce::jlimit(0.0f, steps, roundHalfToEven(juce::jlimit(0.0f, 1.0f, value) * steps));
        }
        default:
            return juce::jlimit(0.0f, 1.0f, value);
    }
}

void ParameterBinding::setValue(float value) const noexcept
{
    if (! isBound() || parameter == nullptr)
        return;
    // Without direct storage the parameter expects its normalised value; a direct slot takes the
    // plain one. The two conversions are not interchangeable.
    if (directStorage == nullptr)
    {
        // The plain setter: a host-notifying one would call listeners here.
        parameter->setValue(normalisedValue(value));
        return;
    }
    directStorage->store(directValue(value), std::memory_order_relaxed);
}

float ParameterBinding::normalisedValue(float value) const noexcept
{
    // For a linear range of 0..10, a value of 12 is first limited to 10 and then becomes 1.
    return hasRange ? range.convertTo0to1(juce::jlimit(range.start, range.end, value)) : juce::jlimit(0.0f, 1.0f, value);
}

bool ParameterBinding::setValueFrom(int sample, float value) const noexcept
{
    if (! isBound() || parameter == nullptr || splits == nullptr)
        return false;
    // Uses the same conversions as setValue, so a write inside the block lands on the value a
    // plain write would give. One of the storage and parameter pointers is set in an entry, the
    // other is null.
    if (directStorage != nullptr)
        return splits->add({ sample, directStorage, nullptr, directValue(value) });
    return splits->add({ sample, nullptr, parameter, normalisedValue(value) });
}

namespace
{
// A pass starting this close to where the last one ended carries on from it:
// far below a sample at any device rate, far above a running clock's rounding.
constexpr double continuingPassMs = 0.001;

bool applyPass(const AutomationSnapshot& snapshot, const PassSpans& pass, AppliedAutomation& applied) noexcept
{
    bool movedHosted = false;
    // Compared for inequality, not order, so a change of generation in either direction forces a
    // full push.
    const bool fresh = snapshot.generation != applied.generation;
    applied.generation = snapshot.generation;
    // The stages glide only where the audio runs on: after a jump the level
    // in force is that of another place on the timeline.
    const bool glide = fresh && std::abs(pass.spans[0].startMs - applied.passEndMs) <= continuingPassMs;
    // Overwritten after the glide test above has read the old value. The last span's end is what
    // counts: a pass that plays 3995 to 4000 ms and wraps to 0 to 5 ms records 5. The initial NaN
    // compares false, so the first pass does not glide.
    applied.passEndMs = pass.spans[static_cast<std::size_t>(pass.count - 1)].endMs;

    for (const auto& row : snapshot.rows)
    {
        // Filled by position: the order must follow the members of StageLanes, where gain and pan
        // share types and a swap would still compile.
        const StageLanes lanes { row.gainPoints, row.panPoints, row.gainTarget, row.panTarget, row.muted, row.latch.get() };
        if (fresh)
            restateStages(lanes);
        applyStageLanes(lanes, pass, fresh, glide);
        // The call stands left of the || on purpose: with movedHosted first, short-circuiting
        // would skip every lane after the first row that moved a plug-in.
        movedHosted = applyLanes(row.effectLanes, pass, fresh, true) || movedHosted;
    }
    const StageLanes master { snapshot.masterGainPoints, snapshot.masterPanPoints, snapshot.masterGainTarget,
                              snapshot.masterPanTarget,  snapshot.masterMuted,     snapshot.masterLatch.get() };
    if (fresh)
        restateStages(master);
    applyStageLanes(master, pass, fresh, glide);
    movedHosted = applyLanes(snapshot.masterEffectLanes, pass, fresh, true) || movedHosted;
    return applyLanes(snapshot.midiPluginLanes, pass, fresh, false) || movedHosted;
}
} // namespace

bool applyAutomationSnapshot(const AutomationSnapshot& snapshot, double seconds, double endSeconds,
                             AppliedAutomation& applied) noexcept
{
    PassSpans pass;
    // One span from sample 0, so no lane on this path ever splits its block.
    pass.spans[0] = { 0, toMs(seconds), toMs(endSeconds) };
    pass.count = 1;
    return applyPass(snapshot, pass, applied);
}

bool applyAutomationSnapshot(const AutomationSnapshot& snapshot, const RenderClock& clock, int samples,
                             double sampleRate, AppliedAutomation& applied) noexcept
{
    PassSpans pass;
    clock.forEachSpan(samples, [&](int offset, int length, double startSeconds) {
        if (pass.count >= RenderClock::maximumSpans)
            return;
        // 480 samples at 48000 Hz from 2.0 s give a span of 2000 to 2010 ms. With a rate of 0 both
        // ends are equal and the ramps are flat.
        const double endSeconds = sampleRate > 0.0 ? startSeconds + length / sampleRate : startSeconds;
        pass.spans[static_cast<std::size_t>(pass.count++)] = { offset, toMs(startSeconds), toMs(endSeconds) };
    });
    if (pass.count == 0)
    {
        // A clock that yields no span still needs one for applyPass to read, so it gets a span
        // without length at the block's start.
        const double start = toMs(clock.blockStartSeconds());
        pass.spans[0] = { 0, start, start };
        pass.count = 1;
    }
    return applyPass(snapshot, pass, applied);
}

void dropSplitWrites(const AutomationSnapshot& snapshot) noexcept
{
    // Gain and pan targets are left out because stageBinding gives them no list of split writes.
    for (const auto& row : snapshot.rows)
        dropSplits(row.effectLanes);
    dropSplits(snapshot.masterEffectLanes);
    dropSplits(snapshot.midiPluginLanes);
}

double longestLaneTailSeconds(const AutomationSnapshot& snapshot) noexcept
{
    double tail = 0.0;
    const auto longer = [&tail](const std::vector<CompiledAutomationLane>& lanes) {
        for (const auto& lane : lanes)
            if (lane.target.builtInEffect != nullptr)
            {
                const double seconds = lane.target.builtInEffect->getTailLengthSeconds();
                // NaN needs its own branch: std::max(tail, NaN) returns tail and would lose it.
                // Once infinite, the result stays so through the remaining lanes.
                tail = std::isnan(seconds) ? std::numeric_limits<double>::infinity() : std::max(tail, seconds);
            }
    };
    for (const auto& row : snapshot.rows)
        longer(row.effectLanes);
    longer(snapshot.masterEffectLanes);
    return tail;
}

// ---- latch tables ----

void AutomationLatchTables::beginRebuild()
{
    // Forgets what the last rebuild took but keeps the latches themselves. Skipping this would let
    // ids from earlier rebuilds hold their latches through dropUntaken.
    presentRows.clear();
    usedKeys.clear();
}

std::shared_ptr<AutomationLatchState> AutomationLatchTables::takeRowLatch(std::int32_t rowId)
{
    // A reference into the map: operator[] adds an empty entry for a new id, and the assignment
    // below fills it in place. A known row gets its old latch back, which an earlier snapshot may
    // still hold and write.
    auto& latch = rowAutomationLatches[rowId];
    if (latch == nullptr)
        latch = std::make_shared<AutomationLatchState>();
    latch->reset();
    presentRows.insert(rowId);
    return latch;
}

std::shared_ptr<AutomationLaneLatch> AutomationLatchTables::takeLaneLatch(const juce::String& key)
{
    // Lanes that give the same key within a rebuild receive the same latch, so keys must be
    // distinct for lanes to be tracked apart.
    auto& latch = laneAutomationLatches[key];
    if (latch == nullptr)
        latch = std::make_shared<AutomationLaneLatch>();
    latch->reset();
    usedKeys.insert(key);
    return latch;
}

std::shared_ptr<AutomationLatchState> AutomationLatchTables::takeMasterLatch()
{
    if (masterAutomationLatch == nullptr)
        masterAutomationLatch = std::make_shared<AutomationLatchState>();
    masterAutomationLatch->reset();
    return masterAutomationLatch;
}

void AutomationLatchTables::dropUntaken()
{
    // Drops the table's share only; a snapshot still holding a latch keeps it alive. The master
    // latch is not part of this and stays until clear.
    std::erase_if(rowAutomationLatches, [this](const auto& entry) { return ! presentRows.contains(entry.first); });
    std::erase_if(laneAutomationLatches, [this](const auto& entry) { return ! usedKeys.contains(entry.first); });
}

void AutomationLatchTables::clear()
{
    rowAutomationLatches.clear();
    laneAutomationLatches.clear();
    masterAutomationLatch.reset();
    presentRows.clear();
    usedKeys.clear();
}

juce::String rowEffectLaneKey(std::int32_t rowId, int effectIndex, const juce::String& parameterId)
{
    // Row 7, effect 1 and parameter mix give row:7:1:mix. The id comes last, so a colon inside it
    // cannot be mistaken for the end of a number, and the prefix keeps rows, master and clips
    // apart.
    return "row:" + juce::String(rowId) + ":" + juce::String(effectIndex) + ":" + parameterId;
}

juce::String masterEffectLaneKey(int effectIndex, const juce::String& parameterId)
{
    return "master:" + juce::String(effectIndex) + ":" + parameterId;
}

juce::String midiPluginLaneKey(int clipSlot, const juce::String& parameterId)
{
    return "midi:" + juce::String(clipSlot) + ":" + parameterId;
}

bool bindProcessorParameter(ParameterBinding& binding, juce::AudioProcessor& processor, const juce::String& parameterId,
                            bool describeTarget)
{
    for (auto* parameter : parameterOwnerOf(processor).getParameters())
    {
        // The hosted form covers a plug-in instance's parameters as well as our own.
        const auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        // Name and id are tried on each parameter in turn, so an earlier parameter whose name
        // matches wins over a later one whose id does.
        if (parameter->getName(parameterNameLimit) != parameterId
            && (withId == nullptr || withId->getParameterID() != parameterId))
            continue;

        binding.parameter = parameter;
        binding.hostedPlugin = hostedPluginOf(&processor) != nullptr;
        // Without a description, range, kind, storage and split list keep what the caller's
        // binding already held.
        if (! describeTarget)
            return true;
        if (auto* hostedEffect = dynamic_cast<HostedEffectProcessor*>(&processor))
            binding.splits = &hostedEffect->laneSplits();
        // The "Gain" effect (a bus stage bound as an effect never comes here).
        if (auto* gainEffect = dynamic_cast<SimpleGainProcessor*>(&processor))
            binding.splits = &gainEffect->laneSplits();
        // Looked up by the parameter's real id where it has one, since parameterId may have
        // matched by display name.
        binding.directStorage = builtInEffectParameter(processor, withId != nullptr ? withId->getParameterID() : parameterId);
        const bool direct = binding.directStorage != nullptr;
        auto* builtIn = dynamic_cast<BuiltInEffectProcessor*>(&processor);
        binding.builtInEffect = builtIn;
        if (direct && builtIn != nullptr)
        {
            // The returned handle is kept in the binding, so the watch lasts as long as some copy
            // of the binding does.
            binding.directWriteWatch = builtIn->watchDirectWrites(withId != nullptr ? withId->getParameterID() : parameterId);
            binding.splits = &builtIn->laneSplits();
        }
        if (const auto* floating = dynamic_cast<juce::AudioParameterFloat*>(parameter))
        {
            // Filled even without direct storage, because normalisedValue needs the range to
            // convert a plain value for the setter.
            binding.hasRange = true;
            binding.range = floating->range;
            binding.kind = direct ? ParameterBinding::floatParameter : ParameterBinding::noDirectStorage;
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
        {
            binding.kind = direct ? ParameterBinding::boolParameter : ParameterBinding::noDirectStorage;
        }
        else if (const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        {
            binding.kind = direct ? ParameterBinding::choiceParameter : ParameterBinding::noDirectStorage;
            // Steps are the gaps between choices: four choices give 3, the highest index. Fewer
            // than two leave 0.
            binding.stepCount = direct && choice->choices.size() >= 2 ? choice->choices.size() - 1 : 0;
        }
        else
        {
            binding.kind = direct ? ParameterBinding::otherParameter : ParameterBinding::noDirectStorage;
        }
        return true;
    }
    return false;
}

namespace
{
template <typename Stage>
ParameterBinding stageBinding(juce::AudioProcessorGraph::Node::Ptr node, Stage* stage,
                              juce::AudioProcessor* processorOverride)
{
    ParameterBinding binding;
    if constexpr (std::is_same_v<Stage, SimpleGainProcessor>)
        binding.parameter = stage != nullptr ? stage->getGainParameter() : nullptr;
    else
        binding.parameter = stage != nullptr ? stage->getPanParameter() : nullptr;
    // Returns a fresh binding rather than the partly filled one, so a missing stage or node cannot
    // leave a parameter without an owner.
    if (node == nullptr || binding.parameter == nullptr)
        return {};
    binding.node = std::move(node);
    binding.processorOverride = processorOverride;
    if constexpr (std::is_same_v<Stage, SimpleGainProcessor>)
        binding.gainStage = stage;
    else
        binding.panStage = stage;
    return binding;
}
} // namespace

ParameterBinding gainStageBinding(juce::AudioProcessorGraph::Node::Ptr node, SimpleGainProcessor* stage,
                                  juce::AudioProcessor* processorOverride)
{
    return stageBinding(std::move(node), stage, processorOverride);
}

ParameterBinding panStageBinding(juce::AudioProcessorGraph::Node::Ptr node, StereoPanProcessor* stage,
                                 juce::AudioProcessor* processorOverride)
{
    return stageBinding(std::move(node), stage, processorOverride);
}

ParameterBinding bindChainEffect(juce::AudioProcessorGraph& graph,
                                 const juce::Array<juce::AudioProcessorGraph::NodeID>& chain, int effectIndex,
                                 const juce::String& parameterId)
{
    ParameterBinding binding;
    // Covers negative indices as well as those past the end of the chain.
    if (! juce::isPositiveAndBelow(effectIndex, chain.size()))
        return binding;
    auto* node = graph.getNodeForId(chain.getReference(effectIndex));
    if (node == nullptr || node->getProcessor() == nullptr)
        return binding;
    // The node is stored only after a match, so isBound is false for an unknown parameter id.
    // Holding it adds the reference that keeps the effect alive.
    if (bindProcessorParameter(binding, *node->getProcessor(), parameterId, true))
        binding.node = node;
    return binding;
}

void compileAutomationLanes(const std::vector<EffectParameterLane>& lanes, std::vector<CompiledAutomationLane>& compiled,
                            const std::function<ParameterBinding(const EffectParameterLane&)>& resolve,
                            const std::function<std::shared_ptr<AutomationLaneLatch>(const EffectParameterLane&)>& latch)
{
    // Counts what is already there, as lanes are appended: a caller may collect several lists in
    // one vector.
    compiled.reserve(compiled.size() + lanes.size());
    for (const auto& lane : lanes)
    {
        CompiledAutomationLane entry;
        entry.effectIndex = lane.effectIndex;
        entry.parameterId = lane.parameterId;
        entry.min = lane.min;
        entry.max = lane.max;
        // Copied, so later edits to the stored lane do not reach a snapshot the audio thread is
        // reading.
        entry.points = lane.points;
        entry.target = resolve(lane);
        // Taken even if resolve returned an unbound target, so the lane's key counts as used in
        // this rebuild.
        entry.latch = latch(lane);
        entry.hasParameterId = lane.parameterId.trim().isNotEmpty();
        compiled.push_back(std::move(entry));
    }
}

} // namespace tramelo_engine
