#include "engine_plugin/engine/file_player_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

FilePlayerProcessor::FilePlayerProcessor(std::shared_ptr<const DecodedClipAudioAsset> decoded, juce::String sourcePath)
    : EngineProcessorBase(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      asset(std::move(decoded)),
      path(std::move(sourcePath))
{
    if (asset == nullptr)
        return;
    if (asset->sampleRate > 0.0)
        sourceSampleRate = asset->sampleRate;
    if (asset->samples.getNumSamples() < 1)
        return;
    lengthInSamples = asset->samples.getNumSamples();
    // The asset is immutable and outlives this processor's sources, so the
    // memory source reads it in place through a view (JUCE's source takes a
    // mutable buffer but only reads from it; the view keeps the shared asset
    // itself untouched).
    juce::AudioBuffer<float> view(const_cast<float* const*>(asset->samples.getArrayOfReadPointers()),
                                  asset->samples.getNumChannels(), asset->samples.getNumSamples());
    auto source = std::make_unique<juce::MemoryAudioSource>(view, false, false);
    memorySource = source.get();
    resampler = std::make_unique<juce::ResamplingAudioSource>(source.release(), true, 2);
}

FilePlayerProcessor::~FilePlayerProcessor() = default;

void FilePlayerProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    if (resampler != nullptr && sampleRate > 0.0)
    {
        resampler->setResamplingRatio(sourceSampleRate / sampleRate);
        resampler->prepareToPlay(maximumBlockSize, sampleRate);
    }
    setPlayConfigDetails(0, 2, sampleRate, maximumBlockSize);
}

void FilePlayerProcessor::releaseResources()
{
    if (resampler != nullptr)
        resampler->releaseResources();
}

void FilePlayerProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
    if (resampler == nullptr)
        return;
    if (const auto position = pendingReadPosition.exchange(noPendingSeek, std::memory_order_acquire);
        position != noPendingSeek)
    {
        memorySource->setNextReadPosition(position);
        resampler->flushBuffers();
    }
    resampler->getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
}

void FilePlayerProcessor::reset()
{
    pendingReadPosition.store(0, std::memory_order_release);
}

void FilePlayerProcessor::seekToSeconds(double seconds) noexcept
{
    if (! std::isfinite(seconds))
        return;
    // Truncated toward zero and kept inside the file: the memory source
    // indexes its buffer with this position unchecked.
    const double sample = std::clamp(seconds * sourceSampleRate, 0.0, static_cast<double>(lengthInSamples));
    const auto position = static_cast<std::int64_t>(sample);
    pendingReadPosition.store(position, std::memory_order_release);
}

} // namespace tramelo_engine
