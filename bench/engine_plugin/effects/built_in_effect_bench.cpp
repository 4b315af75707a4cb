#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/effect_processor_factory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

namespace tramelo_engine
{
namespace
{
using BuiltInEffectSettings = std::vector<std::pair<juce::String, juce::var>>;

// A built-in effect at the given settings (id, value in its unit; none for
// its defaults), prepared for 512-sample stereo blocks at 48 kHz.
std::unique_ptr<juce::AudioProcessor> preparedBenchEffect(const juce::String& displayName, const BuiltInEffectSettings& settings)
{
    auto effect = createBuiltInEffect(displayName);
    for (const auto& [id, value] : settings)
        setEffectParameterValue(*effect, id, value);
    effect->setPlayConfigDetails(2, 2, 48000.0, 512);
    effect->prepareToPlay(48000.0, 512);
    return effect;
}

// A bypassed 512-sample block and the processed one after it, in µs: the
// effects whose core keeps hearing a bypassed input (the stereo ones, the
// Distortion) pay for it in the bypassed block.
void processBlockAfterBypass(benchmark::State& state, juce::String displayName)
{
    auto effect = preparedBenchEffect(displayName, {});
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                block.setSample(channel, i, 0.5f * std::sin(0.05f * static_cast<float>(i + channel)));
        effect->processBlockBypassed(block, midi);
        effect->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
    }
}

// One 512-sample stereo block at 48 kHz through a built-in effect, in µs.
void processOneBuiltInEffectBlock(benchmark::State& state, juce::String displayName, BuiltInEffectSettings settings)
{
    auto effect = preparedBenchEffect(displayName, settings);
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

// The two seconds of silence after a loud burst (four full-scale noise
// blocks), in 512-sample blocks at 48 kHz: filter, envelope and tail decays
// fall through the range of subnormal numbers there, where each operation
// would cost many times its usual time unless flushed to zero. The time is
// that of the silent blocks only; "us per block" sets them beside a block of
// signal (BuiltInEffectBlock).
void processSilenceAfterBurst(benchmark::State& state, juce::String displayName, BuiltInEffectSettings settings)
{
    constexpr int size = 512;
    constexpr int burstBlocks = 4;
    constexpr int silentBlocks = static_cast<int>(2.0 * 48000.0 / size);
    auto effect = preparedBenchEffect(displayName, settings);
    juce::AudioBuffer<float> burst(2, size * burstBlocks);
    juce::Random random(0x5eed);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < burst.getNumSamples(); ++i)
            burst.setSample(channel, i, 2.0f * random.nextFloat() - 1.0f);
    juce::AudioBuffer<float> block(2, size);
    juce::MidiBuffer midi;
    double silentSeconds = 0.0;
    std::int64_t silentCount = 0;
    for (auto _ : state)
    {
        for (int b = 0; b < burstBlocks; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                block.copyFrom(channel, 0, burst, channel, b * size, size);
            effect->processBlock(block, midi);
        }
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < silentBlocks; ++b)
        {
            block.clear();
            effect->processBlock(block, midi);
            benchmark::DoNotOptimize(block.getReadPointer(0));
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        silentSeconds += took.count();
        silentCount += silentBlocks;
    }
    state.counters["us per block"] = silentCount > 0 ? 1.0e6 * silentSeconds / static_cast<double>(silentCount) : 0.0;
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
    for (const auto& name : builtInEffectNames())
        if (createBuiltInEffect(name) != nullptr)
            benchmark::RegisterBenchmark(("BuiltInEffectBlockAfterBypass/" + name).toRawUTF8(), processBlockAfterBypass,
                                         name)
                ->Unit(benchmark::kMicrosecond);
    for (const auto& name : builtInEffectNames())
        if (createBuiltInEffect(name) != nullptr)
            benchmark::RegisterBenchmark(("BuiltInEffectSilenceAfterBurst/" + name).toRawUTF8(),
                                         processSilenceAfterBurst, name, BuiltInEffectSettings {})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    // The longest decays the effects offer: a large undamped room, repeats
    // that fade slowly, and narrow resonant bands.
    const std::pair<const char*, BuiltInEffectSettings> longDecays[] = {
        { "Reverb", { { "roomSize", 100 }, { "damping", 0 }, { "mix", 100 } } },
        { "Delay", { { "feedback", 95 }, { "mix", 100 } } },
        { "EQ Parametric", { { "band2Gain", 20 }, { "band2Q", 10 }, { "band3Gain", 20 }, { "band3Q", 10 } } },
        { "Chorus", { { "feedback", 95 }, { "mix", 100 } } },
    };
    for (const auto& [name, settings] : longDecays)
        benchmark::RegisterBenchmark((juce::String("BuiltInEffectSilenceAfterBurst/") + name + " with a long decay").toRawUTF8(),
                                     processSilenceAfterBurst, juce::String(name), settings)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();
} // namespace
} // namespace tramelo_engine
