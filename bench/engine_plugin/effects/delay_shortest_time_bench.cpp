#include "engine_plugin/effects/delay_audio_processor.h"
#include "engine_plugin/effects/effect_parameter_access.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace tramelo_engine
{
namespace
{
// The Delay's slowest path: at 1 ms the repeat returns within the block, so
// the block is processed in one-sample pieces. µs per 512-sample stereo block at 48 kHz.
void processShortestDelayBlock(benchmark::State& state)
{
    DelayAudioProcessor effect;
    setEffectParameterValue(effect, "delayTime", 1);
    setEffectParameterValue(effect, "feedback", 60);
    setEffectParameterValue(effect, "modDepth", 30);
    effect.setPlayConfigDetails(2, 2, 48000.0, 512);
    effect.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> source(2, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            source.setSample(channel, i, 0.5f * std::sin(0.05f * static_cast<float>(i + channel)));
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        block.makeCopyOf(source, true);
        effect.processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
}
BENCHMARK(processShortestDelayBlock)->Name("DelayShortestTimeBlock")->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace tramelo_engine
