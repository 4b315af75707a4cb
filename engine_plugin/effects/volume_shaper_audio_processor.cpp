/*
 * Turns the song position into a phase within a repeating cycle, looks up a gain curve there and
 * multiplies the audio by it. For each sample processEffect takes the phase from the clock's block
 * times, shapeGain warps it for swing and applies the depth, and a follower smooths the result
 * before the mix is blended in. The follower's gain carries over from block to block in lastGain,
 * so prepareToPlay and reset set where it starts. The phase goes out through publishedPhase, which
 * getShaperPreview reads for its picture.
 */
#include "engine_plugin/effects/volume_shaper_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr double volumeShaperTimeScale = 0.03;
constexpr double twoPi = juce::MathConstants<double>::twoPi;


// p has to lie within 0..1: above 1 the first curve would raise a negative number to 2.6 and give
// NaN. A result of 0 is fully closed, 1 fully open. The pulsed curves repeat inside one cycle: in
// case 3, p = 0.3 gives 1.2, wraps to 0.2 and is open, being below 0.45.
double shapeCurve(int shape, double p) noexcept
{
    switch (std::clamp(shape, 0, 5))
    {
        case 0: return 1.0 - std::pow(1.0 - p, 2.6);
        case 1: return 0.5 - 0.5 * std::cos(twoPi * p);
        case 2: return p < 0.5 ? 1.0 : 0.0;
        case 3: return wrapUnit(4.0 * p) < 0.45 ? 1.0 : 0.0;
        case 4: return wrapUnit(8.0 * p) < 0.32 ? 1.0 : 0.0;
        default: return 0.5 * std::sin(twoPi * p - twoPi / 4.0) + 0.5;
    }
}
} // namespace

VolumeShaperAudioProcessor::VolumeShaperAudioProcessor(ShaperSongClock songClock)
    : BuiltInEffectProcessor("Volume Shaper"), clock(songClock)
{
    depthSlot = declareFloat("depth", "Depth", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    mixSlot = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    smoothSlot = declareFloat("smooth", "Smooth", { 0.0f, 100.0f, 1.0f, 1.0f }, 18.0f, "%");
    swingSlot = declareFloat("swing", "Swing", { 0.0f, 75.0f, 1.0f, 1.0f }, 0.0f, "%");
    phaseSlot = declareFloat("phase", "Phase", { -180.0f, 180.0f, 1.0f, 1.0f }, 0.0f, "deg");
    rateSlot = declareChoice("rate", "Rate", shaperRateNames(8), 3);
    // The order of the names has to match the cases in shapeCurve, since the choice is stored as
    // an index.
    shapeSlot = declareChoice("shape", "Shape", { "Duck", "Pump", "Gate", "Trance", "Chop", "Sine" }, 0);
    finishParameterDeclarations();
}

VolumeShaperAudioProcessor::~VolumeShaperAudioProcessor() = default;

float VolumeShaperAudioProcessor::shapeGain(int shape, double phase, float depthPercent, float swingPercent) noexcept
{
    const double s = shapeCurve(shape, swingWarp(phase, swingPercent));
    const double m = shaperFraction(depthPercent);
    // Depth sets how far the curve may pull the gain down from 1: with m = 0.5 a closed curve (s =
    // 0) gives 0.5 and an open one still gives 1.
    return static_cast<float>(std::clamp(1.0 - m + m * s, 0.0, 1.0));
}

void VolumeShaperAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    dry.setSize(2, capacity);
    dry.clear();
    mixRamp.reset(rate, 0.02);
    lastGain = 1.0f;
    // The settings have to be loaded before the ramp and the follower are set from them; the ramp
    // then starts at the current mix instead of gliding there over 20 ms.
    updateParameters();
    mixRamp.setCurrentAndTargetValue(shaperFraction(mix));
    lastGain = shapeGain(shapeIndex, 0.0, depth, swing);
    publishedPhase.publish(0.0f);
}

void VolumeShaperAudioProcessor::reset()
{
    dry.clear();
    // Where prepare starts the follower, so a reset instance sounds as a fresh one.
    lastGain = shapeGain(shapeIndex, 0.0, depth, swing);
    publishedPhase.publish(0.0f);
}

void VolumeShaperAudioProcessor::updateParameters()
{
    depth = depthSlot->load(std::memory_order_relaxed);
    mix = mixSlot->load(std::memory_order_relaxed);
    smooth = smoothSlot->load(std::memory_order_relaxed);
    swing = swingSlot->load(std::memory_order_relaxed);
    phaseOffset = phaseSlot->load(std::memory_order_relaxed);
    // Clamped because the index goes straight into shaperRateBeats.
    rateIndex = clampedChoiceIndex(rateSlot->load(std::memory_order_relaxed), 7);
    shapeIndex = clampedChoiceIndex(shapeSlot->load(std::memory_order_relaxed), 5);
}

void VolumeShaperAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int samples = buffer.getNumSamples();
    // The scratch buffer is sized for capacity samples, so a longer block leaves here unshaped.
    if (samples > capacity)
        return;
    const bool playing = clock.isPlaying(getPlayHead());
    copyInputToScratch(buffer, dry);
    mixRamp.setTargetValue(shaperFraction(mix));
    const double tempo = clock.tempo(minTransportBpm);
    const double beats = shaperRateBeats[static_cast<size_t>(rateIndex)];
    const auto times = clock.blockTimes(getPlayHead(), getSampleRate(), rate, partStart());
    const float k = shaperFollowerCoefficient(smooth, rate, volumeShaperTimeScale);
    const int channels = std::min(buffer.getNumChannels(), 2);
    double p = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        // A stopped transport holds the curve at the stopped position rather
        // than replaying one block of it over and over.
        if (playing || i == 0)
            p = cyclePhase(times.at(i), tempo, beats, phaseOffset);
        lastGain = followShaper(lastGain, shapeGain(shapeIndex, p, depth, swing), k);
        const float mu = mixRamp.getNextValue();
        // Equals a blend of dry and shaped signal: a mix of 0.5 and a follower gain of 0.2 give
        // 0.6. The ramp advances once per sample, outside the channel loop, so both channels share
        // one gain.
        const float gain = 1.0f + mu * (lastGain - 1.0f);
        for (int channel = 0; channel < channels; ++channel)
            buffer.setSample(channel, i, dry.getSample(channel, i) * gain);
    }
    // A stopped transport leaves the phase published last in place.
    if (playing)
        publishedPhase.publish(static_cast<float>(swingWarp(p, swing)));
}

void VolumeShaperAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    clearExtraOutputChannels(buffer);
    updateParameters();
    auto* playHead = getPlayHead();
    if (! clock.isPlaying(playHead))
        return;
    double tempo = clock.tempo(30.0);
    // When the clock's own playing flag is off, the play head's tempo replaces the clock's, if it
    // reports a finite one; 20 bpm would count as 30.
    if (! clock.playing->load(std::memory_order_relaxed) && playHead != nullptr)
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm))
                tempo = std::clamp(*bpm, 30.0, maxTransportBpm);
    const double beats = shaperRateBeats[static_cast<size_t>(rateIndex)];
    const double h = cyclePosition(clock.transportSeconds(playHead, getSampleRate()), tempo, beats);
    // The offset may be negative, hence the wrap: -90 degrees with h = 0.1 gives -0.15, which
    // becomes 0.85.
    const double phase = wrapUnit(static_cast<double>(phaseOffset) / 360.0 + h);
    publishedPhase.publish(static_cast<float>(swingWarp(phase, swing)));
}

std::vector<float> VolumeShaperAudioProcessor::getShaperPreview(int count) const
{
    // The order here has to match the names unpacked from the settings in the lambda below.
    const ShaperPreviewCurve::Slots slots { shapeSlot, depthSlot, swingSlot, smoothSlot, phaseSlot };
    return previewCurve.preview(publishedPhase.read(), count, slots, [](const ShaperPreviewCurve::Settings& s, float* values, int points) {
        const auto [shapeValue, depthValue, swingValue, smoothValue, phaseValue] = s;
        // Converting NaN or infinity to int is undefined, so such a value selects shape 0.
        const int shape = std::isfinite(shapeValue) ? static_cast<int>(shapeValue) : 0;
        const float k = shaperFollowerCoefficient(smoothValue, shaperPreviewRate, volumeShaperTimeScale);
        const double offset = static_cast<double>(phaseValue) / 360.0;
        const double fraction = swingFraction(swingValue);
        const double split = swingSplit(fraction);
        float last = shapeGain(shape, 0.0, depthValue, swingValue);
        for (int i = 0; i < points; ++i)
        {
            // Needs at least two points, as a single one would divide 0 by 0.
            const double u = static_cast<double>(i) / (points - 1);
            double v = std::clamp(u, 0.0, 1.0);
            // Stretches the halves of the picture to the two sides of the swing split: with a
            // split of 0.6, u = 0.25 maps to 0.3 and u = 0.75 to 0.8.
            if (fraction > 0.0001)
                v = u < 0.5 ? 2.0 * u * split : (u - 0.5) * 2.0 * (1.0 - split) + split;
            last = followShaper(last, shapeGain(shape, wrapUnit(v + offset), depthValue, swingValue), k);
            values[i] = last;
        }
    });
}

} // namespace tramelo_engine
