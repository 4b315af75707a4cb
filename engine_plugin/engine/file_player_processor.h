#pragma once

#include "engine_plugin/engine/decoded_clip_audio_asset.h"
#include "engine_plugin/engine/engine_processor_base.h"

#include <atomic>
#include <memory>

namespace tramelo_engine
{

// Plays one decoded file from its start, resampled to the device rate: the
// audio of a video. No input bus; silent when the asset holds no samples.
class FilePlayerProcessor : public EngineProcessorBase
{
public:
    FilePlayerProcessor(std::shared_ptr<const DecodedClipAudioAsset> asset, juce::String sourcePath);
    ~FilePlayerProcessor() override;

    const juce::String getName() const override { return "FilePlayerProcessor"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }

    // Any thread: the next block starts reading at this source sample.
    void seekToSeconds(double seconds) noexcept;

    const juce::String& getSourcePath() const noexcept { return path; }
    std::int64_t getLengthInSamples() const noexcept { return lengthInSamples; }
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }

private:
    static constexpr std::int64_t noPendingSeek = -1;

    std::shared_ptr<const DecodedClipAudioAsset> asset;
    juce::String path;
    std::int64_t lengthInSamples = 0;
    double sourceSampleRate = DecodedClipAudioAsset::fallbackSampleRate;
    juce::MemoryAudioSource* memorySource = nullptr; // owned by the resampler
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    // Seeks are handed to the audio thread, which alone moves the sources.
    std::atomic<std::int64_t> pendingReadPosition { noPendingSeek };
};

} // namespace tramelo_engine
