#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/effect_processor_factory.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace tramelo_engine
{
namespace
{
using BuiltInEffectSettings = std::vector<std::pair<juce::String, juce::var>>;

// One 512-sample stereo block at 48 kHz through a built-in effect at the
// given settings (id, value in its unit; none for its defaults), in µs.
void processOneBuiltInEffectBlock(benchmark::State& state, juce::String displayName, BuiltInEffectSettings settings)
{
    auto effect = createBuiltInEffect(displayName);
    for (const auto& [id, value] : settings)
        setEffectParameterValue(*effect, id, value);
    effect->setPlayConfigDetails(2, 2, 48000.0, 512);
    effect->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> source(2, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            source.setSample(channel, i, 0.5f * std::sin(0.05f * static_cast<float>(i + channel)));
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        block.makeCopyOf(source, true);
        effect->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
}

// The Pitch Corrector's most expensive block: the one that runs a detection
// over the full history (1536 decimated samples, 148 lags at 48 kHz). After a
// reset the 13th block of 512 is the first to detect over a full history.
void pitchCorrectorDetectingBlock(benchmark::State& state)
{
    auto effect = createBuiltInEffect("Pitch Corrector");
    effect->setPlayConfigDetails(2, 2, 48000.0, 512);
    effect->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> source(2, 512);
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    int sample = 0;
    const auto next = [&] {
        for (int i = 0; i < 512; ++i, ++sample)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample(channel, i, 0.5f * std::sin(2.0f * 3.14159265f * 452.0f * static_cast<float>(sample) / 48000.0f));
    };
    for (auto _ : state)
    {
        state.PauseTiming();
        effect->reset();
        for (int b = 0; b < 12; ++b)
        {
            next();
            effect->processBlock(block, midi);
        }
        next();
        state.ResumeTiming();
        effect->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
}

// Every built-in the factory can make, by display name.
const bool builtInEffectBenchmarksRegistered = [] {
    for (const auto& name : builtInEffectNames())
        if (createBuiltInEffect(name) != nullptr)
            benchmark::RegisterBenchmark(("BuiltInEffectBlock/" + name).toRawUTF8(), processOneBuiltInEffectBlock, name,
                                         BuiltInEffectSettings {})
                ->Unit(benchmark::kMicrosecond);
    // The Delay's slowest path: at 1 ms the repeat returns within the block,
    // so the block is processed in one-sample pieces.
    benchmark::RegisterBenchmark("BuiltInEffectBlock/Delay at 1 ms", processOneBuiltInEffectBlock, "Delay",
                                 BuiltInEffectSettings { { "delayTime", 1 }, { "feedback", 60 }, { "modDepth", 30 } })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BuiltInEffectBlock/Pitch Corrector detecting block", pitchCorrectorDetectingBlock)
        ->Unit(benchmark::kMicrosecond);
    return true;
}();
} // namespace
} // namespace tramelo_engine
