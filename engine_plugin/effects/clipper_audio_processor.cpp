#include "engine_plugin/effects/clipper_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr float clipperMeterSmoothing = 0.22f;
} // namespace

ClipperAudioProcessor::ClipperAudioProcessor() : BuiltInEffectProcessor("Clipper")
{
    thresholdSlot = declareFloat("threshold", "Threshold", { -40.0f, 0.0f, 0.1f, 1.0f }, 0.0f, "dB");
    ceilingSlot = declareFloat("ceiling", "Ceiling", { -40.0f, 0.0f, 0.1f, 1.0f }, 0.0f, "dB");
    finishParameterDeclarations();
}

ClipperAudioProcessor::~ClipperAudioProcessor() = default;

void ClipperAudioProcessor::prepareToPlay(double, int maximumExpectedSamplesPerBlock)
{
    preparedBlockSize = std::max(1, maximumExpectedSamplesPerBlock);
    oversampler.reset();
    oversampler.initProcessing(static_cast<size_t>(preparedBlockSize));
    bypassFeed.setSize(2, preparedBlockSize, false, false, true);
    updateParameters();
    const int latency = static_cast<int>(oversampler.getLatencyInSamples());
    setLatencySamples(latency);
    latencyDelay.prepare(2, latency);
    clipMeter.publish(0.0f);
}

void ClipperAudioProcessor::reset()
{
    oversampler.reset();
    latencyDelay.reset();
}

void ClipperAudioProcessor::updateParameters()
{
    threshold = thresholdSlot->load(std::memory_order_relaxed);
    ceiling = ceilingSlot->load(std::memory_order_relaxed);
}

void ClipperAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    if (preparedBlockSize == 0)
        return;
    // Kept current while processing, so a bypass that starts now continues
    // from the input the oversampler has not yet given out.
    latencyDelay.push(buffer);

    const int channels = std::min(2, buffer.getNumChannels());
    Peaks oversampledPeaks {}, basePeaks {};
    // The oversampler holds room for the prepared block size only; a longer
    // block is clipped in pieces of that size.
    juce::dsp::AudioBlock<float> whole(buffer.getArrayOfWritePointers(), static_cast<size_t>(channels),
                                       static_cast<size_t>(buffer.getNumSamples()));
    for (int start = 0; start < buffer.getNumSamples(); start += preparedBlockSize)
    {
        const int length = std::min(preparedBlockSize, buffer.getNumSamples() - start);
        Peaks chunkOversampled {}, chunkBase {};
        processChunk(whole.getSubBlock(static_cast<size_t>(start), static_cast<size_t>(length)), channels,
                     chunkOversampled, chunkBase);
        for (size_t c = 0; c < 2; ++c)
        {
            oversampledPeaks[c] = std::max(oversampledPeaks[c], chunkOversampled[c]);
            basePeaks[c] = std::max(basePeaks[c], chunkBase[c]);
        }
    }

    // One power of the difference: equal settings give a gain of exactly 1.
    // Its rounding can still lift a clipped peak an ulp above the ceiling, so
    // the scaled peaks are held at it (a no-op when the settings are equal).
    whole.multiplyBy(effectDecibelsToGain(ceiling - threshold));
    const float ceilingGain = effectDecibelsToGain(ceiling);
    for (size_t channel = 0; channel < whole.getNumChannels(); ++channel)
        juce::FloatVectorOperations::clip(whole.getChannelPointer(channel), whole.getChannelPointer(channel),
                                          -ceilingGain, ceilingGain, buffer.getNumSamples());

    // A block that lanes split moves the meter once, at its end, by the
    // peaks of all its parts, as it would whole.
    for (size_t c = 0; c < 2; ++c)
    {
        peakOverParts(blockOversampledPeaks[c], oversampledPeaks[c]);
        peakOverParts(blockBasePeaks[c], basePeaks[c]);
    }
    if (! lastPartOfBlock())
        return;
    const float left = blockOversampledPeaks[0] + blockBasePeaks[0];
    const float right = blockOversampledPeaks[1] + blockBasePeaks[1];
    clipMeter.publish(clipMeter.read() + (std::max(left, right) - clipMeter.read()) * clipperMeterSmoothing);
}

void ClipperAudioProcessor::processChunk(juce::dsp::AudioBlock<float> chunk, int channels, Peaks& oversampledPeaks,
                                         Peaks& basePeaks) noexcept
{
    auto oversampled = oversampler.processSamplesUp(chunk);
    clipStage(oversampled, channels, oversampledPeaks);
    oversampler.processSamplesDown(chunk);
    // Samples near the float limit overflow in the oversampler's all-passes,
    // whose infinite state would alternate sign for good; its history is out
    // of reach, so it starts again once its output shows it.
    bool overflowed = false;
    for (int channel = 0; channel < channels; ++channel)
        overflowed |= replaceNonFiniteSamples(chunk.getChannelPointer(static_cast<size_t>(channel)),
                                              static_cast<int>(chunk.getNumSamples()));
    if (overflowed)
        oversampler.reset();
    clipStage(chunk, channels, basePeaks);
}

void ClipperAudioProcessor::clipStage(juce::dsp::AudioBlock<float>& block, int channels, Peaks& peaks) const noexcept
{
    peaks = {};
    const float limit = effectDecibelsToGain(threshold);
    const auto samples = block.getNumSamples();
    for (int channel = 0; channel < channels; ++channel)
    {
        float* data = block.getChannelPointer(static_cast<size_t>(channel));
        float& peak = peaks[static_cast<size_t>(channel)];
        for (size_t i = 0; i < samples; ++i)
        {
            const float x = data[i];
            const float y = std::clamp(x, -limit, limit);
            if (y != x)
            {
                peak = std::max(peak, effectGainToDecibels(std::abs(x) + 0.000000001f) - threshold);
                data[i] = y;
            }
        }
    }
}

void ClipperAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    clipMeter.publish(0.0f);
    // A reset oversampler would give out silence and its filters' ringing
    // for the latency's samples after the bypass ends, where the delayed
    // input stopped: a click even when nothing is clipped. It hears the
    // bypassed input instead, clipped as a processed block is, since its
    // history is what it gives out after the bypass; the meter hears none of it.
    passBypassedBlock(buffer, bypassFeed, [this](juce::AudioBuffer<float>& copy) {
        Peaks unheardOversampled {}, unheardBase {};
        processChunk(juce::dsp::AudioBlock<float>(copy), copy.getNumChannels(), unheardOversampled, unheardBase);
    });
    latencyDelay.process(buffer);
}

CompressorMeter ClipperAudioProcessor::getCompressorMeter() const noexcept
{
    return { 0.0f, 0.0f, clipMeter.read(), 0.0f, 0.0f };
}

} // namespace tramelo_engine
