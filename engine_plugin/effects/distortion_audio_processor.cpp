/*
 * Distorts up to two channels at twice the host's sample rate: the band between a high-pass and a
 * low-pass is tilted, bent by a curve and freed of DC, then what lay outside the band is added
 * back and the result is blended with the unshaped signal. updateParameters turns the parameter
 * slots into targets, and runChain redesigns filters only when a target has moved. Wet, dry and
 * bypassed blocks that fit the buffers all go through runChain, so its filters keep following the
 * input; where its output is unheard, a delayed copy of the input plays instead.
 */
#include "engine_plugin/effects/distortion_audio_processor.h"

#include "engine_plugin/effects/effect_mix_laws.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
using Designs = juce::dsp::IIR::ArrayCoefficients<float>;
using PreciseDesigns = juce::dsp::IIR::ArrayCoefficients<double>;

constexpr float distortionPi = juce::MathConstants<float>::pi;
// The comparison is with the setting last built for, not the previous block's, so a slow drift
// still adds up to a rebuild.
constexpr float distortionSettingTolerance = 0.01f;
// Mix is compared here as 0 to 1, so a setting of 1 % gives 0.01 and is still blended; only a mix
// of practically zero takes the dry path.
constexpr float dryMixLimit = 0.0001f;
constexpr double dcBlockerFrequency = 10.0;
constexpr float preShapeFrequency = 900.0f;
constexpr float preShapeQ = 0.4f;

} // namespace

// Expects drive in 0 to 100 and anger in 0 to 1, as updateParameters clamps them. At anger 1 the
// divisor 3 - 2.5 * anger is still 0.5 and the softness of curves 0 and 3 is 0.1 and 0.2, so a
// zero sample never divides by zero.
void DistortionShaper::configure(float drive, float anger, float offset, int type) noexcept
{
    gainIn = drive / 10.0f + 1.0f;
    dcOffset = offset;
    // The make-up falls with the drive: 0 dB at 0, -20 dB at 100.
    scale = (1.0f - 0.7f * anger) * std::pow(10.0f, -drive / 100.0f);
    curve = type;
    switch (type)
    {
        // Less softness bends sooner: x = 0.5 gives 0.33 at anger 0 (softness 1) and 0.83 at anger
        // 1 (softness 0.1).
        case 0: softness = 1.0f - 0.9f * anger; break;
        // This curve and the next get the same slope at zero, 2 / (3 - 2.5 * anger): about 0.67 at
        // anger 0 and 4 at anger 1.
        case 1: softness = distortionPi / (3.0f - 2.5f * anger); break;
        case 2: softness = std::sqrt(distortionPi) / (3.0f - 2.5f * anger); break;
        case 3: softness = 1.0f / (4.5f * anger + 0.5f); break;
        default: softness = 1.0f; break;
    }
}

// The curve is a template argument, so no branch is taken per sample. A number outside 0 to 3
// leaves y = x: gain, offset and make-up still apply, but nothing is bent.
template <int Curve>
float DistortionShaper::shapeOne(float x0) const noexcept
{
    // The offset joins after the gain, so drive does not scale it. It moves the signal off the
    // centre of a symmetric curve, which makes the two half-waves bend differently.
    const float x = gainIn * x0 + dcOffset;
    float y = x;
    if constexpr (Curve == 0)
        y = x / (std::abs(x) + softness);
    else if constexpr (Curve == 1)
        y = (2.0f / distortionPi) * std::atan(softness * x);
    else if constexpr (Curve == 2)
        y = std::erf(softness * x);
    else if constexpr (Curve == 3)
        y = x / std::sqrt(softness + x * x);
    return scale * y;
}

float DistortionShaper::operator()(float x) const noexcept
{
    switch (curve)
    {
        case 0: return shapeOne<0>(x);
        case 1: return shapeOne<1>(x);
        case 2: return shapeOne<2>(x);
        case 3: return shapeOne<3>(x);
        default: return shapeOne<-1>(x);
    }
}

// Picks the curve once per call, outside the loop, and gives the same values as calling the
// operator on each sample.
void DistortionShaper::process(float* samples, size_t count) const noexcept
{
    const auto run = [samples, count](auto shapeSample) {
        for (size_t i = 0; i < count; ++i)
            samples[i] = shapeSample(samples[i]);
    };
    switch (curve)
    {
        case 0: run([this](float x) { return shapeOne<0>(x); }); break;
        case 1: run([this](float x) { return shapeOne<1>(x); }); break;
        case 2: run([this](float x) { return shapeOne<2>(x); }); break;
        case 3: run([this](float x) { return shapeOne<3>(x); }); break;
        default: run([this](float x) { return shapeOne<-1>(x); }); break;
    }
}

DistortionAudioProcessor::DistortionAudioProcessor() : BuiltInEffectProcessor("Distortion")
{
    driveSlot = declareFloat("drive", "Drive", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f);
    volumeSlot = declareFloat("volume", "Volume", { -20.0f, 20.0f, 0.5f, 1.0f }, 0.0f, "dB");
    mixSlot = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    angerSlot = declareFloat("anger", "Anger", { 0.0f, 1.0f, 0.1f, 1.0f }, 0.5f);
    offsetSlot = declareFloat("offset", "DC Offset", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f);
    highPassSlot = declareFloat("hpf", "HPF Frequency", { 20.0f, 10000.0f, 1.0f, 0.25f }, 20.0f, "Hz");
    lowPassSlot = declareFloat("lpf", "LPF Frequency", { 200.0f, 20000.0f, 1.0f, 0.25f }, 20000.0f, "Hz");
    shapeSlot = declareFloat("shape", "Pre Shape", { -6.0f, 6.0f, 0.1f, 1.0f }, 0.0f, "dB");
    shapeTiltSlot = declareBool("shapeTilt", "Shape Tilt", true);
    typeSlot = declareChoice("type", "Distortion Type", typeChoices, 0);
    finishParameterDeclarations();
}

DistortionAudioProcessor::~DistortionAudioProcessor() = default;

void DistortionAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Set first, because the filter designs and the frequency limits in updateParameters read it.
    processingRate = sanitiseSampleRate(sampleRate) * 2.0;
    const int samples = scratchCapacity(maximumExpectedSamplesPerBlock);
    capacity = 2 * samples;
    maximumBlock = samples;
    dry.setSize(2, capacity, false, true, true);
    bandLimited.setSize(2, capacity, false, true, true);
    const juce::dsp::ProcessSpec processSpec { processingRate, static_cast<juce::uint32>(capacity), 2 };
    highPass.prepare(processSpec);
    dcBlocker.prepare(processSpec);
    for (auto* stage : { &lowPass, &lowShelf, &highShelf })
        stage->prepare(processSpec);
    dcBlocker.setCoefficients(PreciseDesigns::makeHighPass(processingRate, dcBlockerFrequency));
    oversampler.initProcessing(static_cast<size_t>(samples));
    resetProcessingState();
    // Values far from real settings, so the next chain run redesigns the filters for the new rate
    // even if no parameter has moved.
    lastHighPass = -1.0f;
    lastLowPass = -1.0f;
    lastShape = -1000.0f;
    updateParameters();
    // The oversampler's filters delay the processed path by whole samples;
    // rounded, since the float sum of its stages may fall just below one.
    const int latency = juce::roundToInt(oversampler.getLatencyInSamples());
    setLatencySamples(latency);
    dryPath.prepare(2, latency);
}

void DistortionAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    clearExtraOutputChannels(buffer);
    // Has to come before the dry path, which replaces the buffer with delayed audio; the chain
    // needs the present input.
    followBypassedInput(buffer);
    dryPath.process(buffer);
}

// A chain reset while bypassed would give out silence and its filters'
// ringing for the latency's samples after the bypass ends, where the delayed
// input stopped: a click even when nothing is shaped. It hears the bypassed
// input instead, its output unheard.
void DistortionAudioProcessor::followBypassedInput(const juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = std::min(buffer.getNumChannels(), 2);
    const int samples = buffer.getNumSamples();
    if (samples > maximumBlock)
    {
        resetProcessingState();
        return;
    }
    if (channels == 0 || samples == 0)
        return;
    auto copy = cleanedBypassCopy(buffer, 0, samples, dry);
    // The copy may lie in `dry`, which runChain also fills: the input is upsampled before that
    // buffer is overwritten.
    juce::dsp::AudioBlock<float> block(copy);
    runChain(block, block);
}

void DistortionAudioProcessor::reset()
{
    resetProcessingState();
    dryPath.reset();
}

// Leaves the dry path alone, because over-long blocks also call this and still play through that
// delay.
void DistortionAudioProcessor::resetProcessingState() noexcept
{
    highPass.reset();
    dcBlocker.reset();
    for (auto* stage : { &lowPass, &lowShelf, &highShelf })
        stage->reset();
    oversampler.reset();
    dry.clear();
    bandLimited.clear();
}

void DistortionAudioProcessor::updateParameters()
{
    const float drive = std::clamp(driveSlot->load(std::memory_order_relaxed), 0.0f, 100.0f);
    const float anger = std::clamp(angerSlot->load(std::memory_order_relaxed), 0.0f, 1.0f);
    // Maps 0 to 100 onto 0 to 0.5, added directly to the sample the curve sees.
    const float offset = std::clamp(offsetSlot->load(std::memory_order_relaxed), 0.0f, 100.0f) * 0.005f;
    const float type = typeSlot->load(std::memory_order_relaxed);
    // Converting a NaN or infinity to int is undefined, so such a value selects curve 0.
    shaper.configure(drive, anger, offset, std::isfinite(type) ? static_cast<int>(type) : 0);
    volumeGain = effectDecibelsToGain(volumeSlot->load(std::memory_order_relaxed));
    mix = std::clamp(mixSlot->load(std::memory_order_relaxed) * 0.01f, 0.0f, 1.0f);
    // Limits at the oversampled rate, where the filters run.
    highPassFrequency = clampFilterFrequency(highPassSlot->load(std::memory_order_relaxed), processingRate, 20.0f, 50.0f);
    lowPassFrequency = clampFilterFrequency(lowPassSlot->load(std::memory_order_relaxed), processingRate, 20.0f, 10.0f);
    shape = std::clamp(shapeSlot->load(std::memory_order_relaxed), -6.0f, 6.0f);
    shapeTilt = shapeTiltSlot->load(std::memory_order_relaxed) != 0.0f;
}

void DistortionAudioProcessor::refreshBandLimit() noexcept
{
    if (std::abs(highPassFrequency - lastHighPass) < distortionSettingTolerance
        && std::abs(lowPassFrequency - lastLowPass) < distortionSettingTolerance)
        return;
    highPass.retune(PreciseDesigns::makeHighPass(processingRate, static_cast<double>(highPassFrequency)));
    lowPass.retune(Designs::makeLowPass(processingRate, lowPassFrequency));
    lastHighPass = highPassFrequency;
    lastLowPass = lowPassFrequency;
}

void DistortionAudioProcessor::refreshPreShape() noexcept
{
    if (std::abs(shape - lastShape) < distortionSettingTolerance)
        return;
    // With the tilt on, a positive shape cuts below 900 Hz and lifts above it alike.
    lowShelf.retune(Designs::makeLowShelf(processingRate, preShapeFrequency, preShapeQ,
                                                                    effectDecibelsToGain(-shape)));
    // At shape 6 the gain is about 2 above the corner and 0.5 below it; at 0 both shelves are
    // flat.
    highShelf.retune(Designs::makeHighShelf(processingRate, preShapeFrequency, preShapeQ,
                                                                      effectDecibelsToGain(shape)));
    lastShape = shape;
}

void DistortionAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    // Skipping the shaper still costs the reported latency.
    if (buffer.getNumSamples() > maximumBlock)
    {
        // Too long for the buffers: the chain starts again from silence, so
        // the audio it held from before never comes out later.
        resetProcessingState();
        dryPath.process(buffer);
        return;
    }
    juce::dsp::AudioBlock<float> block(buffer);
    if (mix > dryMixLimit)
    {
        // Fed before the chain overwrites the buffer, so the delay already holds recent input when
        // the mix drops to dry or a bypass begins.
        dryPath.push(buffer);
        runChain(block, block);
        return;
    }
    // A dry mix leaves the chain running on the input, its output unheard, so
    // that raising the mix again continues from the present audio.
    auto unheard = juce::dsp::AudioBlock<float>(dry)
                       .getSubsetChannelBlock(0, block.getNumChannels())
                       .getSubBlock(0, block.getNumSamples());
    runChain(block, unheard);
    dryPath.process(buffer);
}

void DistortionAudioProcessor::runChain(const juce::dsp::AudioBlock<float>& input,
                                        juce::dsp::AudioBlock<float>& output) noexcept
{
    // The oversampler hands back all of its channels; a mono block uses one.
    const auto channels = input.getNumChannels();
    // This block is a view of the oversampler's own memory, so the in-place work below is what
    // processSamplesDown later reads.
    auto shaped = oversampler.processSamplesUp(input).getSubsetChannelBlock(0, channels);
    const auto samples = std::min(shaped.getNumSamples(), static_cast<size_t>(capacity));
    shaped = shaped.getSubBlock(0, samples);
    auto original = juce::dsp::AudioBlock<float>(dry).getSubsetChannelBlock(0, channels).getSubBlock(0, samples);
    auto limited = juce::dsp::AudioBlock<float>(bandLimited).getSubsetChannelBlock(0, channels).getSubBlock(0, samples);
    original.copyFrom(shaped);
    limited.copyFrom(shaped);

    refreshBandLimit();
    highPass.process(limited);
    lowPass.process(limited);
    // `limited` keeps the band as it was before shaping, for the subtraction below. With an
    // original of 0.8, of which 0.5 is in the band and is shaped to 0.4, the sum is 0.4 + 0.8 -
    // 0.5 = 0.7: the 0.3 outside the band is untouched.
    shaped.copyFrom(limited);

    refreshPreShape();
    lowShelf.process(shaped);
    highShelf.process(shaped, ! shapeTilt);

    for (size_t channel = 0; channel < channels; ++channel)
        shaper.process(shaped.getChannelPointer(channel), samples);
    // Removes the constant level that the offset leaves, before the unshaped remainder returns, so
    // that remainder is not filtered here.
    dcBlocker.process(shaped);

    // What the band limit took away returns unshaped.
    shaped.add(original).subtract(limited);
    // Applied before the blend, so the volume changes the wet signal, returned remainder included,
    // but not the dry share.
    shaped.multiplyBy(volumeGain);
    const auto gains = squaredSineBlend(mix);
    shaped.multiplyBy(gains.wet).addProductOf(original, gains.dry);

    // The dry copy is read for the last time above, so `output` may be it.
    oversampler.processSamplesDown(output);
}

} // namespace tramelo_engine
