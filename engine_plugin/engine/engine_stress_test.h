#pragma once

// A self-contained benchmark of the clip rendering path: many clip processors
// over one synthetic asset, spread over row buffers, rendered as fast as
// possible with one clip edited every 64 blocks, timed against the real-time
// budget of a block. It owns everything it builds and reads none of the
// engine's state (devices, graph, rows, slots, transport), so it runs on a
// worker thread without any engine lock.

#include "engine_plugin/engine/render_clock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tramelo_engine
{

// The arguments after limiting, and what follows from them.
struct StressTestPlan
{
    int clips = 1;
    int blocks = 1;
    int blockSize = 64;
    double sampleRate = 8000.0;
    double renderedSeconds = 0.0;
    int rows = 1;
    int pitchClips = 0;
    double budgetMs = 0.0;
    int edits = 0;
    int assetSamples = 0;
};

StressTestPlan stressTestPlan(int clipCount, int blockCount, int blockSize, double sampleRate);

class TimelineClipProcessor;
struct DecodedClipAudioAsset;

// What the test builds: the synthetic asset and one clip processor per clip,
// set up and prepared. Pitched clips hold parameter trees whose timers belong
// to the message thread, so a rig is made and destroyed there; only run()
// may happen on another thread.
class StressTestRig
{
public:
    explicit StressTestRig(const StressTestPlan& plan);
    ~StressTestRig();
    StressTestRig(const StressTestRig&) = delete;
    StressTestRig& operator=(const StressTestRig&) = delete;

    // Renders the blocks, editing one clip every 64; the 17 result keys in
    // their fixed order. Once per rig.
    juce::NamedValueSet run();

private:
    StressTestPlan plan;
    std::shared_ptr<DecodedClipAudioAsset> asset;
    // The transport the processors read instead of the engine's.
    RenderClock clock = RenderClock::startingAt(0.0);
    std::atomic<double> rate { 0.0 };
    std::atomic<bool> playing { true };
    std::vector<std::unique_ptr<TimelineClipProcessor>> processors;
};

// Builds a rig, runs it and frees it, all on the calling thread.
juce::NamedValueSet runStressTest(const StressTestPlan& plan);

} // namespace tramelo_engine
