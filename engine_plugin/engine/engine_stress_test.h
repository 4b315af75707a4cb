#pragma once

// A self-contained benchmark of the clip rendering path: many clip processors
// over one synthetic asset, spread over row buffers, rendered as fast as
// possible with one clip edited every 64 blocks, timed against the real-time
// budget of a block. It owns everything it builds and reads none of the
// engine's state (devices, graph, rows, slots, transport), so it runs on a
// worker thread without any engine lock.

#include <juce_core/juce_core.h>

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

// The 17 result keys in their fixed order.
juce::NamedValueSet runStressTest(const StressTestPlan& plan);

} // namespace tramelo_engine
