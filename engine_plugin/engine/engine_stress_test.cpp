/*
 * Measures how long a mix of many synthetic clips takes to render, block by block. A plan is
 * limited and derived first, the rig's constructor then builds one shared asset and the prepared
 * clip processors, and run() renders them through row buffers into a stereo mix. The processors
 * read the clock, rate and playing flag through pointers into the rig, so run() steers them just
 * by moving its own clock before each block. Edits and blocks are timed in separate tallies, which
 * end up in the result set.
 */
#include "engine_plugin/engine/engine_stress_test.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/clips/timeline_clip_processor.h"
#include "engine_plugin/engine/engine_diagnostics.h"
#include "engine_plugin/engine/offline_export_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tramelo_engine
{
namespace
{
constexpr int stressEditInterval = 64;

std::shared_ptr<DecodedClipAudioAsset> synthesiseStressAsset(const StressTestPlan& plan)
{
    // The three amplitudes add up to 0.29, so the asset cannot clip by itself. The right channel's
    // partials lie 0.37 Hz higher, which keeps the two channels from being identical.
    auto asset = std::make_shared<DecodedClipAudioAsset>();
    asset->sampleRate = plan.sampleRate;
    asset->samples.setSize(2, plan.assetSamples);
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    for (int channel = 0; channel < 2; ++channel)
    {
        const double o = channel == 0 ? 0.0 : 0.37;
        auto* samples = asset->samples.getWritePointer(channel);
        for (int n = 0; n < plan.assetSamples; ++n)
        {
            const double t = n / plan.sampleRate;
            samples[n] = static_cast<float>(0.18 * std::sin(twoPi * (110.0 + o) * t)
                                            + 0.08 * std::sin(twoPi * (220.5 + o) * t)
                                            + 0.03 * std::sin(twoPi * (441.0 + o) * t));
        }
    }
    return asset;
}

// Adds onto what the destination holds, so it must have been cleared beforehand. Adding real
// samples also drops JUCE's cleared flag, which run() later checks to see whether a row received
// anything.
void addStressStereo(juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source, int samples)
{
    destination.addFrom(0, 0, source, 0, 0, samples);
    destination.addFrom(1, 0, source, 1, 0, samples);
}

// Elapsed ticks, longest and total of one kind of timed work.
struct StressTickTally
{
    std::int64_t total = 0;
    std::int64_t longest = 0;
    int count = 0;

    void add(std::int64_t ticks) noexcept
    {
        total += ticks;
        longest = std::max(longest, ticks);
        ++count;
    }
    double averageMs(std::int64_t frequency) const noexcept
    {
        // The division is in whole ticks: a total of 10 over 4 entries gives 2. With no entries,
        // as when a run is cancelled before its first block, the average is 0.
        return count > 0 ? ticksToMilliseconds(total / count, frequency) : 0.0;
    }
};
} // namespace

StressTestPlan stressTestPlan(int clipCount, int blockCount, int blockSize, double sampleRate)
{
    // Example: 256 clips, 1000 blocks of 512 at 48000 Hz give 32 rows, 8 pitched clips, about
    // 10.67 rendered seconds and a budget of about 10.67 ms a block.
    StressTestPlan plan;
    plan.clips = tramelo::checkedClamp(clipCount, 1, 16384);
    plan.blocks = tramelo::checkedClamp(blockCount, 1, 20000);
    plan.blockSize = tramelo::checkedClamp(blockSize, 64, 32768);
    plan.sampleRate = tramelo::checkedClamp(sampleRate, 8000.0, 192000.0);
    plan.renderedSeconds = static_cast<double>(plan.blocks) * plan.blockSize / plan.sampleRate;
    plan.rows = std::max(1, plan.clips / 8);
    // Below 32 clips none is pitched; from there on one in 32 is, rounded down.
    plan.pitchClips = plan.clips < 32 ? 0 : plan.clips / 32;
    plan.budgetMs = plan.blockSize * 1000.0 / plan.sampleRate;
    // Rounded up because block 0 is edited too: 1000 blocks give 1063 / 64 = 16 edits, at blocks
    // 0, 64 and so on up to 960.
    plan.edits = (plan.blocks + stressEditInterval - 1) / stressEditInterval;
    // One second longer than the render, but held to 2..30 seconds so that a long plan does not
    // allocate an asset of its full length.
    const double assetSeconds = std::clamp(plan.renderedSeconds + 1.0, 2.0, 30.0);
    plan.assetSamples = std::max(plan.blockSize, static_cast<int>(std::ceil(plan.sampleRate * assetSeconds)));
    return plan;
}

StressTestRig::StressTestRig(const StressTestPlan& testPlan) : plan(testPlan), asset(synthesiseStressAsset(testPlan))
{
    // The links hold addresses of the rig's members, so the rig must stay in place while its
    // processors live. They are declared last in the class and therefore destroyed before the
    // clock, rate and flag they point to.
    rate = plan.sampleRate;
    const ClipEngineLinks links { &clock, &rate, &playing, nullptr };
    processors.reserve(static_cast<std::size_t>(plan.clips));
    for (int i = 0; i < plan.clips; ++i)
    {
        auto processor = std::make_unique<TimelineClipProcessor>(asset, juce::String(), links);
        // Settings vary by index, so equal plans build equal rigs. Clip 10 gets -0.23 as first
        // value, 0.05 as third and a pan of (1 - 4) * 0.125 = -0.375; pans stay within -0.5..0.5.
        processor->setTimeline((i % 8) * 0.01 - 0.25, plan.renderedSeconds + 0.75, (i % 17) * 0.005);
        processor->setPan(static_cast<float>(((i % 9) - 4) * 0.125));
        processor->setGain(2.0f);
        if (i < plan.pitchClips)
            processor->setPitchSemitones(i % 2 != 0 ? 1.0f : -1.0f);
        if (i % 23 == 0)
            processor->setFades(0.005, 0.005, 0);
        processor->setPlayConfigDetails(0, 2, plan.sampleRate, plan.blockSize);
        processor->prepareToPlay(plan.sampleRate, plan.blockSize);
        processors.push_back(std::move(processor));
    }
}

// Defined here because the header only forward-declares the clip processor, and destroying the
// unique_ptrs needs its full type.
StressTestRig::~StressTestRig() = default;

juce::NamedValueSet runStressTest(const StressTestPlan& plan)
{
    // Building and freeing happen here as well, so a plan with pitched clips ties this call to the
    // message thread; to render elsewhere, make the rig there and hand over only run().
    StressTestRig rig(plan);
    return rig.run();
}

juce::NamedValueSet StressTestRig::run()
{
    // Timed as the device callback renders: with denormals flushed.
    const juce::ScopedNoDenormals noDenormals;
    const int size = plan.blockSize;
    juce::AudioBuffer<float> clipBuffer(2, size);
    std::vector<juce::AudioBuffer<float>> rowBuffers(static_cast<std::size_t>(plan.rows),
                                                     juce::AudioBuffer<float>(2, size));
    juce::AudioBuffer<float> mix(2, size);
    juce::MidiBuffer midi;

    const std::int64_t frequency = juce::Time::getHighResolutionTicksPerSecond();
    StressTickTally blockTicks;
    StressTickTally editTicks;
    int overBudget = 0;
    double checksum = 0.0;
    // Cancellation is looked at between blocks, so a block that has started is finished and
    // tallied.
    for (int j = 0; j < plan.blocks && ! renderJobCancelled(); ++j)
    {
        if (j % stressEditInterval == 0)
        {
            // Edits walk through the clips in turn and wrap round: with 8 clips, block 640 is
            // round 10 and edits clip 2. The values follow the block number and not elapsed time,
            // so the input does not depend on the machine's speed.
            const int round = j / stressEditInterval;
            const int k = round % plan.clips;
            const auto started = juce::Time::getHighResolutionTicks();
            auto& edited = *processors[static_cast<std::size_t>(k)];
            edited.setTimeline((round % 8) * 0.01 - 0.25, plan.renderedSeconds + 0.75, (k % 17) * 0.005);
            edited.setPan(static_cast<float>((((k + j) % 9) - 4) * 0.125));
            editTicks.add(juce::Time::getHighResolutionTicks() - started);
        }
        // Computed from the block number instead of summed up, so rounding errors do not pile up
        // over a long run.
        clock = RenderClock::startingAt(static_cast<double>(j) * size / plan.sampleRate);

        const auto started = juce::Time::getHighResolutionTicks();
        for (auto& row : rowBuffers)
            row.clear();
        for (int i = 0; i < plan.clips; ++i)
        {
            clipBuffer.clear();
            midi.clear();
            processors[static_cast<std::size_t>(i)]->processBlock(clipBuffer, midi);
            // A clip that left the buffer untouched still has the cleared flag set and costs no
            // mixing. Clip i goes to row i % rows: with 20 clips there are 2 rows, and clip 5
            // lands in row 1.
            if (! clipBuffer.hasBeenCleared())
                addStressStereo(rowBuffers[static_cast<std::size_t>(i % plan.rows)], clipBuffer, size);
        }
        mix.clear();
        for (const auto& row : rowBuffers)
            if (! row.hasBeenCleared())
                addStressStereo(mix, row, size);
        // Makes the result depend on the rendered audio. The positions wander with the block:
        // block 100 of size 512 reads sample 188 on the right and 100 on the left.
        checksum += mix.getSample(1, (7 * j) % size) + mix.getSample(0, j % size);
        const auto elapsed = juce::Time::getHighResolutionTicks() - started;
        blockTicks.add(elapsed);
        if (ticksToMilliseconds(elapsed, frequency) > plan.budgetMs)
            ++overBudget;
    }

    const double maxBlockMs = ticksToMilliseconds(blockTicks.longest, frequency);
    juce::NamedValueSet result;
    result.set("stressClipCount", plan.clips);
    result.set("stressRowCount", plan.rows);
    result.set("stressPitchClipCount", plan.pitchClips);
    result.set("stressBlockCount", plan.blocks);
    result.set("stressBlockSize", plan.blockSize);
    result.set("stressSampleRate", plan.sampleRate);
    result.set("stressRenderedSeconds", plan.renderedSeconds);
    result.set("stressTotalBlockMs", ticksToMilliseconds(blockTicks.total, frequency));
    result.set("stressAvgBlockMs", blockTicks.averageMs(frequency));
    result.set("stressMaxBlockMs", maxBlockMs);
    result.set("stressCallbackBudgetMs", plan.budgetMs);
    result.set("stressOverBudgetBlocks", overBudget);
    // Counts the edits made, so a cancelled run can report fewer than the plan's figure.
    result.set("stressEditCount", editTicks.count);
    result.set("stressAvgEditMs", editTicks.averageMs(frequency));
    result.set("stressMaxEditMs", ticksToMilliseconds(editTicks.longest, frequency));
    result.set("stressChecksum", checksum);
    result.set("stressRealtimeSafe", overBudget == 0 && plan.budgetMs >= maxBlockMs);
    return result;
}

} // namespace tramelo_engine
