#pragma once

#include "tests/engine_plugin/engine/engine_test_access.h"

#include "embedding/debug_output.h"
#include "tests/support/virtual_audio_request.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string_view>

namespace tramelo_engine::bench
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

// The engine on the manual virtual device at a rate and block size, with the
// debug output silenced while it lives.
class BenchEngine
{
public:
    BenchEngine(double sampleRate, int blockSize)
    {
        static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
        (void) juceInitialiser;
        previousSink = tramelo::setDebugOutputTarget({ &discard, nullptr });

        tramelo::testing::requestVirtualAudioDevice();
        VirtualAudioDeviceOptions options;
        options.pacing = VirtualAudioDeviceOptions::Pacing::manual;
        options.captureCapacityFrames = 4096;
        VirtualAudioIODeviceType::setOptions(options);

        engine.initialiseEngine();
        auto setup = engine.getDeviceManager().getAudioDeviceSetup();
        setup.sampleRate = sampleRate;
        setup.bufferSize = blockSize;
        engine.getDeviceManager().setAudioDeviceSetup(setup, true);
    }

    ~BenchEngine()
    {
        engine.pause();
        engine.shutdownEngine();
        tramelo::setDebugOutputTarget(previousSink);
    }

    // Grows the row list to count rows.
    void growRowsTo(int count)
    {
        while (static_cast<int>(JuceEngineTestAccess::rows(engine).size()) < count)
            engine.addRow("Row", 0);
    }

    // Grows the row list to count rows, each fed by the source the factory makes.
    template <typename MakeSource>
    void addRows(int count, MakeSource&& makeSource)
    {
        growRowsTo(count);
        for (int i = 0; i < count; ++i)
            JuceEngineTestAccess::addRowChainNode(engine, i, makeSource(i));
    }

    VirtualAudioIODevice* device()
    {
        return dynamic_cast<VirtualAudioIODevice*>(engine.getDeviceManager().getCurrentAudioDevice());
    }

    // Ends a project clip load and starts the transport; false when the
    // device did not open at blockSize.
    bool endClipLoadAndPlay(int blockSize)
    {
        engine.graphBatches().endProjectClipLoadDetailed();
        testing::runPostedMessages();
        auto* opened = device();
        return opened != nullptr && opened->getCurrentBufferSizeSamples() == blockSize && engine.play();
    }

    JuceEngine& engine = JuceEngine::getInstance();

private:
    static void discard(void*, std::string_view) {}
    tramelo::DebugOutputTarget previousSink;
};

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A decoded stereo tone, as a file that many clips use.
inline std::shared_ptr<DecodedClipAudioAsset> toneAsset(double sampleRate, double seconds)
{
    auto asset = std::make_shared<DecodedClipAudioAsset>();
    asset->sampleRate = sampleRate;
    const int length = static_cast<int>(seconds * sampleRate);
    asset->samples.setSize(2, length);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            asset->samples.setSample(channel, i, 0.02f * static_cast<float>(std::sin(i * 0.031 + channel)));
    return asset;
}

} // namespace tramelo_engine::bench
