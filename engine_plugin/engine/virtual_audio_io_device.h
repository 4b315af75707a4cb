#pragma once

#include "engine_plugin/engine/virtual_audio_device_options.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

namespace tramelo_engine
{

// A device without hardware: its output is captured to memory and its input
// is silence or a test tone. In real-time pacing a thread of its own renders
// block by block at the sample clock's pace; in manual pacing blocks are
// rendered on demand (renderBlocks), so tests decide exactly what is rendered.
class VirtualAudioIODevice : public juce::AudioIODevice, private juce::Thread
{
public:
    static constexpr const char* deviceName = "Virtual Audio Device";

    explicit VirtualAudioIODevice(const VirtualAudioDeviceOptions& options);
    ~VirtualAudioIODevice() override;

    static constexpr int maxChannels = 64;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return 512; }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                      double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return {}; }

    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return options.outputLatencySamples; }
    int getInputLatencyInSamples() override { return options.inputLatencySamples; }

    const VirtualAudioDeviceOptions& getOptions() const noexcept { return options; }

    // Manual pacing: renders up to count blocks on the calling thread; returns
    // how many were rendered (0 when the device is not started or not manual).
    int renderBlocks(int count);

    // Takes up to destination's length of captured frames, oldest first, into
    // its channels (missing output channels read as silence); returns the count.
    int readCapturedOutput(juce::AudioBuffer<float>& destination);
    int getCapturedFrameCount() const noexcept { return captureFifo.getNumReady(); }
    void discardCapturedOutput();
    std::int64_t getDroppedFrameCount() const noexcept { return droppedFrames.load(); }
    std::int64_t getRenderedBlockCount() const noexcept { return renderedBlocks.load(); }

    // True on a thread while it is inside this device type's callback call.
    static bool isInsideDeviceCallback() noexcept;

    // Real-time pacing. Once the output has been digital silence (every
    // sample zero) for quietAfterMs, nobody can tell when a block was made:
    // the thread then sleeps quietBurstMs past the next block's time and
    // renders the blocks due meanwhile back to back, so an idle program does
    // not wake for every block. The first block with sound ends it.
    static constexpr double quietAfterMs = 1000.0;
    static constexpr double quietBurstMs = 100.0;
    // How long the thread waits after a block when the next one is due at dueMs.
    static double realTimeWaitMs(double nowMs, double dueMs, int silentBlocks, double blockMs) noexcept;

private:
    void run() override;
    // Returns the frames rendered (0 without a callback).
    int renderOneBlock() noexcept;
    int nextBlockLength() noexcept;
    void fillInputs(int samples) noexcept;
    void captureOutputs(int samples) noexcept;

    const VirtualAudioDeviceOptions options;
    bool opened = false;
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::BigInteger activeInputs, activeOutputs;
    int numInputs = 0;
    int numOutputs = 0;

    juce::AudioBuffer<float> inputBuffer, outputBuffer, capture;
    juce::AbstractFifo captureFifo { 1 };
    double tonePhase = 0.0;
    // Render thread only: blocks of digital silence in a row, and which of
    // the options' block lengths comes next.
    int silentBlocks = 0;
    size_t nextLengthIndex = 0;

    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<std::int64_t> droppedFrames { 0 };
    std::atomic<std::int64_t> renderedBlocks { 0 };
};

} // namespace tramelo_engine
