/*
 * Times shaper effects on their own, without an engine: the benchmarks set the process-wide
 * transport variables themselves and call processBlock directly. One measures steady playing, the
 * other the single block after a stop, and both take their effect from the same prepare helper, so
 * rate and block size match the buffers they pass.
 */
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/engine/shared_transport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace tramelo_engine
{
namespace
{
std::unique_ptr<juce::AudioProcessor> preparedShaper(const juce::String& name)
{
    auto effect = createBuiltInEffect(name);
    effect->setPlayConfigDetails(2, 2, 48000.0, 512);
    effect->prepareToPlay(48000.0, 512);
    return effect;
}

void fillBlock(juce::AudioBuffer<float>& block)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            block.setSample(channel, i, 0.5f * std::sin(0.05f * static_cast<float>(i + channel)));
}

// One 512-sample stereo block at 48 kHz with the engine's transport playing
// (the parameterised block benchmark runs the shapers stopped), in µs.
void shaperBlockPlaying(benchmark::State& state, juce::String name)
{
    auto effect = preparedShaper(name);
    sharedTransportPlaying = true;
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // processBlock overwrites the buffer in place, so it is refilled each time; the fill is
        // part of the measured time.
        fillBlock(block);
        sharedTransportSeconds = seconds;
        effect->processBlock(block, midi);
        // Moves the position on by one block, 512 / 48000 s or about 10.67 ms, so successive
        // blocks are contiguous.
        seconds += 512.0 / 48000.0;
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
    // The flag outlives this benchmark, so it is cleared for whatever runs next in the process.
    sharedTransportPlaying = false;
}

// The Time Shaper's first block after the transport stops, after 16 s of
// playing filled its history: its cost must not grow with the history.
void timeShaperFirstStoppedBlock(benchmark::State& state)
{
    auto effect = preparedShaper("Time Shaper");
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    sharedTransportPlaying = true;
    for (int b = 0; b < 1600; ++b)
    {
        fillBlock(block);
        effect->processBlock(block, midi);
    }
    for (auto _ : state)
    {
        // Only the first block after a stop counts, so each iteration plays an untimed block to
        // make the next one a fresh transition.
        state.PauseTiming();
        sharedTransportPlaying = true;
        fillBlock(block);
        effect->processBlock(block, midi);
        sharedTransportPlaying = false;
        state.ResumeTiming();
        effect->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
}

const bool shaperBenchmarksRegistered = [] {
    for (const char* name : { "Volume Shaper", "Time Shaper" })
        benchmark::RegisterBenchmark((juce::String("BuiltInEffectBlock/") + name + " playing").toRawUTF8(),
                                     shaperBlockPlaying, juce::String(name))
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BuiltInEffectBlock/Time Shaper first stopped block", timeShaperFirstStoppedBlock)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();
} // namespace
} // namespace tramelo_engine
