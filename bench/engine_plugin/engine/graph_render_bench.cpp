#include "tests/engine_plugin/engine/engine_test_access.h"

#include "embedding/debug_output.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>

namespace tramelo_engine
{
namespace
{
// A sine per row, so every row carries real signal through its bus.
class ToneSourceProcessor : public EngineProcessorBase
{
public:
    explicit ToneSourceProcessor(double frequencyHz) : frequency(frequencyHz) {}
    const juce::String getName() const override { return "ToneSource"; }
    void prepareToPlay(double rate, int) override { increment = juce::MathConstants<double>::twoPi * frequency / rate; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float value = 0.05f * static_cast<float>(std::sin(phase));
            phase = std::fmod(phase + increment, juce::MathConstants<double>::twoPi);
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.addSample(channel, i, value);
        }
    }

private:
    double frequency;
    double increment = 0.0;
    double phase = 0.0;
};

void discard(void*, std::string_view) {}

juce::var groupOf(int index, int firstRowId, int count)
{
    juce::Array<juce::var> ids;
    for (int i = 0; i < count; ++i)
        ids.add(firstRowId + i);
    auto* object = new juce::DynamicObject();
    object->setProperty("id", "group " + juce::String(index));
    object->setProperty("rowIds", ids);
    object->setProperty("gain", 1.8);
    object->setProperty("pan", 0.5);
    return juce::var(object);
}

// 64 rows, each fed by a test source (a sine, or a constant to show the
// graph's own cost), with a volume lane, optionally in 8 groups, rendered for 10 s through the engine's graph on
// the virtual device in manual pacing (48 kHz, 512-sample blocks). The
// "realtime" counter is seconds of audio per second of wall time.
void renderSixtyFourRowsForTenSeconds(benchmark::State& state)
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    (void) juceInitialiser;
    const auto previousSink = tramelo::setDebugOutputTarget({ &discard, nullptr });

    VirtualAudioDeviceOptions options;
    options.pacing = VirtualAudioDeviceOptions::Pacing::manual;
    options.preferOverHardware = true;
    options.captureCapacityFrames = 4096;
    VirtualAudioIODeviceType::setOptions(options);

    auto& engine = JuceEngine::getInstance();
    engine.initialiseEngine();
    auto setup = engine.getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = 48000.0;
    setup.bufferSize = 512;
    engine.getDeviceManager().setAudioDeviceSetup(setup, true);

    constexpr int rowCount = 64;
    while (static_cast<int>(JuceEngineTestAccess::rows(engine).size()) < rowCount)
        engine.addRow("Row", 0);
    for (int i = 0; i < rowCount; ++i)
    {
        std::unique_ptr<juce::AudioProcessor> source;
        if (state.range(1) == 0)
            source = std::make_unique<ToneSourceProcessor>(110.0 + 7.0 * i);
        else
            source = std::make_unique<testing::ConstantSourceProcessor>(0.01f);
        JuceEngineTestAccess::addRowChainNode(engine, i, std::move(source));
        engine.setTrackAutomationPoints(i, { { 0.0, 0.6f }, { 10000.0, 0.9f } });
    }
    const int groups = static_cast<int>(state.range(0));
    juce::Array<juce::var> groupList;
    for (int g = 0; g < groups; ++g)
        groupList.add(groupOf(g, 1 + g * (rowCount / groups), rowCount / groups));
    engine.configureTrackGroups(groupList);
    testing::runPostedMessages();

    auto* device = dynamic_cast<VirtualAudioIODevice*>(engine.getDeviceManager().getCurrentAudioDevice());
    if (device == nullptr)
    {
        state.SkipWithError("virtual device not open");
        return;
    }
    const int blockSize = device->getCurrentBufferSizeSamples();
    const double rate = device->getCurrentSampleRate();
    const int blocks = static_cast<int>(std::ceil(10.0 * rate / blockSize));
    device->renderBlocks(8);

    for (auto _ : state)
    {
        device->renderBlocks(blocks);
        device->discardCapturedOutput();
    }

    const double audioSeconds = static_cast<double>(blocks) * blockSize / rate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["rows"] = rowCount;
    state.counters["groups"] = groups;

    engine.shutdownEngine();
    tramelo::setDebugOutputTarget(previousSink);
}

BENCHMARK(renderSixtyFourRowsForTenSeconds)
    ->ArgNames({ "groups", "constantSource" })
    ->Args({ 0, 0 })
    ->Args({ 8, 0 })
    ->Args({ 0, 1 })
    ->Args({ 8, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace tramelo_engine
