/*
 * Compresses a stereo signal block by block: processEffect measures the input, has compress fill
 * the wet buffer, blends that with the dry copy into the output and publishes the meter values.
 * The wet buffer serves twice, first as the sidechain the detector reads, then as the compressed
 * signal written over it. prepareToPlay must size the scratch buffers beforehand, as a block
 * longer than they hold is left uncompressed.
 */
#include "engine_plugin/effects/compressor_audio_processor.h"

#include "engine_plugin/effects/effect_mix_laws.h"
#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// Share of the way to the new RMS that a level moves per update. It counts updates, not time, so
// longer blocks give slower meters.
constexpr float compressorLevelSmoothing = 0.12f;
constexpr float compressorFilterTolerance = 0.01f;
} // namespace

CompressorAudioProcessor::CompressorAudioProcessor() : BuiltInEffectProcessor("Compressor")
{
    thresholdSlot = declareFloat("threshold", "Threshold", { -50.0f, 0.0f, 0.1f, 1.0f }, -12.0f, "dB");
    attackSlot = declareFloat("attack", "Attack", { 0.5f, 100.0f, 0.1f, 1.0f }, 10.0f, "ms");
    releaseSlot = declareFloat("release", "Release", { 5.0f, 1000.0f, 1.0f, 1.0f }, 80.0f, "ms");
    ratioSlot = declareFloat("ratio", "Ratio", { 1.0f, 20.0f, 0.1f, 1.0f }, 4.0f);
    makeUpSlot = declareFloat("makeUp", "Makeup", { -10.0f, 20.0f, 0.1f, 1.0f }, 0.0f, "dB");
    sidechainFrequencySlot = declareFloat("scFreq", "Sidechain HPF", { 20.0f, 2000.0f, 1.0f, 1.0f }, 100.0f, "Hz");
    sidechainBypassSlot = declareBool("scBypass", "SC Bypass", true);
    stereoSlot = declareBool("stereo", "Stereo", true);
    mixSlot = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    finishParameterDeclarations();
}

CompressorAudioProcessor::~CompressorAudioProcessor() = default;

void CompressorAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = sanitiseSampleRate(newSampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(dry, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(wet, 2, capacity, maximumExpectedSamplesPerBlock);
    sizeRenderWorkBuffer(bypassCopy, 2, capacity, maximumExpectedSamplesPerBlock);
    reset();
    // updateParameters redesigns the filters only when the frequency moves, so after a change of
    // sample rate alone they would keep coefficients made for the old rate. This build forces a
    // design at the new rate: with the parameter at 100 Hz the next call sees a difference of 80
    // and designs again, and at 20 Hz this design already fits.
    buildSidechainFilters(20.0f);
    updateParameters();
}

void CompressorAudioProcessor::reset()
{
    for (auto& filter : sidechainFilters)
        filter.reset();
    detector.clear();
}

void CompressorAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { compress(copy); });
}

void CompressorAudioProcessor::buildSidechainFilters(float frequency) noexcept
{
    // A Q of about 0.707 makes this a Butterworth high-pass: no resonant peak, and 3 dB down at
    // `frequency`.
    const auto designed = juce::IIRCoefficients::makeHighPass(sampleRate, frequency, 1.0 / std::sqrt(2.0));
    // Retuned, not replaced: an automated frequency redesigns them every
    // block, and history read under another design pumps the sidechain up.
    for (auto& filter : sidechainFilters)
        filter.retune(designed);
    builtFilterFrequency = frequency;
}

void CompressorAudioProcessor::updateParameters()
{
    threshold = thresholdSlot->load(std::memory_order_relaxed);
    makeUp = makeUpSlot->load(std::memory_order_relaxed);
    mix = mixSlot->load(std::memory_order_relaxed) / 100.0f;
    attackCoefficient = onePoleCoefficient(attackSlot->load(std::memory_order_relaxed), sampleRate);
    releaseCoefficient = onePoleCoefficient(releaseSlot->load(std::memory_order_relaxed), sampleRate);
    // At 4:1 this is 1 - 1/4 = 0.75, so a level 8 dB over the threshold is cut by 6 dB; at 1:1 it
    // is 0 and nothing is cut. The parameter's minimum of 1 keeps the divisor away from zero.
    slope = 1.0f - 1.0f / ratioSlot->load(std::memory_order_relaxed);
    sidechainFrequency = clampFilterFrequency(sidechainFrequencySlot->load(std::memory_order_relaxed), sampleRate,
                                              20.0f, 10.0f);
    sidechainBypassed = sidechainBypassSlot->load(std::memory_order_relaxed) != 0.0f;
    linked = stereoSlot->load(std::memory_order_relaxed) != 0.0f;
    if (std::abs(sidechainFrequency - builtFilterFrequency) > compressorFilterTolerance)
        buildSidechainFilters(sidechainFrequency);
}

// Reads channels 0 and 1 unchecked, so the caller must rule out mono. It adds to the sums without
// clearing them, which lets the parts of one block accumulate.
void CompressorAudioProcessor::addSquares(const juce::AudioBuffer<float>& buffer, std::array<double, 2>& sums) noexcept
{
    for (int channel = 0; channel < 2; ++channel)
    {
        const float* data = buffer.getReadPointer(channel);
        double sum = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += static_cast<double>(data[i]) * data[i];
        sums[static_cast<size_t>(channel)] += sum;
    }
}

void CompressorAudioProcessor::smoothLevels(const std::array<double, 2>& sums, int samples, PublishedEffectValue& left,
                                            PublishedEffectValue& right) noexcept
{
    PublishedEffectValue* levels[] = { &left, &right };
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto rms = static_cast<float>(std::sqrt(sums[static_cast<size_t>(channel)] / samples));
        auto& level = *levels[channel];
        // From 0 towards an RMS of 0.5 the level goes to 0.06, then to 0.06 + 0.44 * 0.12 =
        // 0.1128.
        level.publish(level.read() + (rms - level.read()) * compressorLevelSmoothing);
    }
}

void CompressorAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    // A mono buffer leaves the published levels as they were.
    const bool measures = buffer.getNumChannels() >= 2;
    const int samples = buffer.getNumSamples();
    // A block that lanes split is measured across its parts, and its meters
    // move once at its end, as they would for it whole.
    if (partStart() == 0)
        measured = {};
    if (measures)
        addSquares(buffer, measured.inputSquares);

    // The scratch buffers hold `capacity` samples and compress does not check the length itself,
    // so a longer block keeps its input audio.
    if (samples <= capacity)
    {
        compress(buffer);
        mixInto(buffer, samples);
    }
    // Runs for every part, ahead of the early return, because the value published at the end
    // covers the whole block.
    const float reduction = peakOverParts(measured.reduction, detector.blockReduction());

    if (measures)
    {
        addSquares(buffer, measured.outputSquares);
        measured.samples += samples;
    }
    if (! lastPartOfBlock())
        return;
    gainReduction.publish(reduction);
    if (measures)
    {
        // The divisor is the sample count of all parts: a block split into 200 and 312 samples
        // divides its sums by 512, as it would unsplit.
        smoothLevels(measured.inputSquares, measured.samples, inputLevelLeft, inputLevelRight);
        smoothLevels(measured.outputSquares, measured.samples, outputLevelLeft, outputLevelRight);
    }
}

// Leaves its result in `wet` and the caller's buffer untouched, which is why the bypass can run it
// just to keep the filters and detector current.
void CompressorAudioProcessor::compress(const juce::AudioBuffer<float>& buffer) noexcept
{
    const int samples = buffer.getNumSamples();
    copyInputToScratch(buffer, dry);
    copyInputToScratch(buffer, wet);
    // A bypassed filter still follows the sidechain, so that switched on again
    // it continues from the present audio instead of what it last heard.
    for (int channel = 0; channel < 2; ++channel)
    {
        auto& filter = sidechainFilters[static_cast<size_t>(channel)];
        if (sidechainBypassed)
            filter.followSamples(wet.getReadPointer(channel), samples);
        else
            filter.processSamples(wet.getWritePointer(channel), samples);
    }

    // The gain is applied to the unfiltered copy. Applied to the sidechain in `wet`, it would put
    // the high-pass into the audible signal.
    const float* dryLeft = dry.getReadPointer(0);
    const float* dryRight = dry.getReadPointer(1);
    float* left = wet.getWritePointer(0);
    float* right = wet.getWritePointer(1);
    // The wet values overwrite the sidechain sample by sample, after it was read.
    detector.run(
        left, right, samples, linked,
        [this](float& env, float level) {
            followWithAttackAndRelease(env, level, attackCoefficient, releaseCoefficient);
        },
        [&](int i, float leftEnvelope, float rightEnvelope) {
            // Makeup is added in dB before the conversion, so one factor carries both: -6 dB of
            // gain change and 2 dB of makeup give -4 dB, a factor of about 0.63.
            left[i] = effectDecibelsToGain(detector.gainChange(0, leftEnvelope, threshold, slope) + makeUp) * dryLeft[i];
            right[i] =
                effectDecibelsToGain(detector.gainChange(1, rightEnvelope, threshold, slope) + makeUp) * dryRight[i];
        });
}

void CompressorAudioProcessor::mixInto(juce::AudioBuffer<float>& buffer, int samples) const noexcept
{
    writeBlend(buffer, dry, wet, squaredSineBlend(mix), samples);
}

CompressorMeter CompressorAudioProcessor::getCompressorMeter() const noexcept
{
    return { inputLevelLeft.read(), inputLevelRight.read(), gainReduction.read(), outputLevelLeft.read(),
             outputLevelRight.read() };
}

} // namespace tramelo_engine
