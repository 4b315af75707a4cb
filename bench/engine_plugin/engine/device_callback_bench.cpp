#include "bench/engine_plugin/engine/engine_bench_setup.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "engine_plugin/engine/shared_transport.h"

#include <benchmark/benchmark.h>

#include <array>

namespace tramelo_engine
{
namespace
{
// Times one block per iteration after 16 to settle. "budgetFraction" is the
// mean wall time of a block over the block's real-time budget: 1.0 would be
// a dropout.
void timeBlocks(benchmark::State& state, VirtualAudioIODevice& device, int blockSize, double rate)
{
    device.renderBlocks(16);
    for (auto _ : state)
    {
        device.renderBlocks(1);
        device.discardCapturedOutput();
    }
    const double budgetSeconds = blockSize / rate;
    state.counters["budgetFraction"] = benchmark::Counter(static_cast<double>(state.iterations()) * budgetSeconds,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The bench engine's device playing, or null (the case skipped) when it did
// not open at blockSize.
VirtualAudioIODevice* playingDevice(benchmark::State& state, bench::BenchEngine& bench, int blockSize)
{
    auto* device = bench.device();
    if (device == nullptr || device->getCurrentBufferSizeSamples() != blockSize || ! bench.engine.play())
    {
        state.SkipWithError("virtual device not open at the block size");
        return nullptr;
    }
    return device;
}

// The whole device callback (shape check, graph render of 64 tone-fed rows,
// transport advance, metronome click, master tap, timing) for one 256-sample
// block at 48 kHz while playing (a budget of 5.33 ms).
void deviceCallbackPerBlock(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    bench::BenchEngine bench(rate, blockSize);
    auto& engine = bench.engine;
    bench.addRows(64, [](int i) { return std::make_unique<bench::ToneSourceProcessor>(110.0 + 7.0 * i); });
    engine.setMetronomeBpm(180.0);
    engine.setMetronomeEnabled(state.range(0) != 0);
    engine.setLoopRegion(state.range(1) != 0, 0.0, 1.0);
    testing::runPostedMessages();

    auto* device = playingDevice(state, bench, blockSize);
    if (device == nullptr)
        return;
    timeBlocks(state, *device, blockSize, rate);
}

BENCHMARK(deviceCallbackPerBlock)
    ->ArgNames({ "metronome", "loop" })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 0 })
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A source with a feedback tail of its own and no denormal guard, as a hosted
// plug-in may be: each channel's state keeps decaying and is kept topped up,
// so the tail stays at the level the case starts it at.
class DecayingTailProcessor : public EngineProcessorBase
{
public:
    explicit DecayingTailProcessor(float level) : floor(level) {}
    const juce::String getName() const override { return "DecayingTail"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
        {
            float* data = buffer.getWritePointer(channel);
            float y = state[static_cast<size_t>(channel)];
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                y = y * 0.9995f + floor * 0.0005f;
                data[i] = y * 0.7f;
            }
            state[static_cast<size_t>(channel)] = y;
        }
    }

private:
    float floor;
    std::array<float, 2> state {};
};

// The device callback for one 256-sample block at 48 kHz, 64 rows each fed by
// a tail that sits in the denormal range (1e-40) or at a normal level (1e-3),
// every row's gain below unity so its gain stage multiplies each sample.
// The pair shows what a denormal tail still costs the callback on the
// processor at hand (its penalty varies widely between processors).
void denormalTailPerBlock(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const float level = state.range(0) != 0 ? 1.0e-40f : 1.0e-3f;
    bench::BenchEngine bench(rate, blockSize);
    auto& engine = bench.engine;
    bench.addRows(64, [level](int) { return std::make_unique<DecayingTailProcessor>(level); });
    for (int row = 0; row < 64; ++row)
        engine.setRowGain(row, 1.5f);
    testing::runPostedMessages();

    auto* device = playingDevice(state, bench, blockSize);
    if (device == nullptr)
        return;
    // The bench's own thread stands in for a device thread, which starts
    // with denormals supported.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    timeBlocks(state, *device, blockSize, rate);
}

BENCHMARK(denormalTailPerBlock)->ArgName("denormal")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The heaviest mix the built-in effects make: rows of a tone, each through
// every built-in effect with every parameter at its top (the longest lines,
// the most bands, the deepest modulation), for one 256-sample block at 48 kHz
// while playing. "budgetFraction" per row count shows how many such rows a
// core carries; arg: rows.
void heaviestChainsPerBlock(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto rows = static_cast<int>(state.range(0));
    bench::BenchEngine bench(rate, blockSize);
    auto& engine = bench.engine;
    bench.addRows(rows, [](int i) { return std::make_unique<bench::ToneSourceProcessor>(110.0 + 7.0 * i); });
    for (int row = 0; row < rows; ++row)
        for (const auto& name : builtInEffectNames())
            if (auto effect = createBuiltInEffect(name))
            {
                for (auto* parameter : effect->getParameters())
                    parameter->setValueNotifyingHost(1.0f);
                JuceEngineTestAccess::addRowChainNode(engine, row, std::move(effect));
            }
    testing::runPostedMessages();

    auto* device = playingDevice(state, bench, blockSize);
    if (device == nullptr)
        return;
    timeBlocks(state, *device, blockSize, rate);
}

BENCHMARK(heaviestChainsPerBlock)->ArgName("rows")->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A tone while the transport plays and silence once it stops, as a clip is.
class PlayedToneSource : public bench::ToneSourceProcessor
{
public:
    using ToneSourceProcessor::ToneSourceProcessor;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (sharedTransportPlaying.load(std::memory_order_relaxed))
            ToneSourceProcessor::processBlock(buffer, midi);
    }
};

// What the engine costs once the music stops, against playing: 64 rows of a
// played tone, each through a Reverb at its defaults, one 256-sample block
// at 48 kHz. "after" 0: playing; 1: stopped, the reverbs still ringing (the
// first 500 blocks, 2.7 s, after the stop); 2: stopped and silent for 30 s,
// where nothing rings and the graph rests.
void stoppedEngineCostPerBlock(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    bench::BenchEngine bench(rate, blockSize);
    auto& engine = bench.engine;
    bench.addRows(64, [](int i) { return std::make_unique<PlayedToneSource>(110.0 + 7.0 * i); });
    for (int row = 0; row < 64; ++row)
        JuceEngineTestAccess::addRowChainNode(engine, row, createBuiltInEffect("Reverb"));
    testing::runPostedMessages();

    auto* device = playingDevice(state, bench, blockSize);
    if (device == nullptr)
        return;
    const auto after = state.range(0);
    if (after > 0)
    {
        device->renderBlocks(static_cast<int>(rate / blockSize));
        engine.pause();
        if (after == 2)
            device->renderBlocks(static_cast<int>(30.0 * rate / blockSize));
        device->discardCapturedOutput();
    }
    timeBlocks(state, *device, blockSize, rate);
}

BENCHMARK(stoppedEngineCostPerBlock)->ArgName("after")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(stoppedEngineCostPerBlock)
    ->ArgName("after")
    ->Arg(1)
    ->Iterations(500)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
} // namespace tramelo_engine
