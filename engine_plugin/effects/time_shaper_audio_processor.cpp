/*
 * Replays recent input with a delay that follows a pattern locked to the song position. For each
 * sample, processEffect writes the input into a circular history, turns the song time into a
 * phase, asks patternLag how far behind to play, smooths that lag and reads the history there with
 * linear interpolation. The playing and the bypassed path share the write position, fill count and
 * last lag, and stopping the transport rewinds them. getShaperPreview draws the same pattern and
 * follower from the parameter slots without touching the history.
 */
#include "engine_plugin/effects/time_shaper_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr double timeShaperTimeScale = 0.05;
constexpr double slowestTempo = 30.0;


// Gives the point of the cycle, 0..1, that should sound at phase x; patternLag turns its distance
// from x into a delay.
double sourcePosition(int pattern, double x) noexcept
{
    switch (std::clamp(pattern, 0, 6))
    {
        // Loops the first quarter: x = 0.6 gives wrap(2.4) / 4 = 0.1.
        case 0: return wrapUnit(4.0 * x) / 4.0;
        case 1: return x / 2.0;
        case 2: return 1.0 - x;
        // Plays the first sixteenth of each quarter four times: x = 0.4 gives 0.4 / 16 + 1 / 4 =
        // 0.275.
        case 3: return std::clamp(wrapUnit(16.0 * x) / 16.0 + std::floor(4.0 * x) / 4.0, 0.0, 1.0);
        // The slope 1 / (2.5x + 1)^2 falls from 1 to about 0.08, so playback slows almost to a
        // halt.
        case 4: return x / (2.5 * x + 1.0);
        case 5: return x * x;
        default:
        {
            // Each half cycle runs forward at double speed and then back: x = 0.2 gives 0.4, and x
            // = 0.4 is back at 0.2.
            const double e = wrapUnit(2.0 * x);
            const double t = e < 0.5 ? 2.0 * e : 2.0 - 2.0 * e;
            return std::clamp(t / 2.0 + std::floor(2.0 * x) / 2.0, 0.0, 1.0);
        }
    }
}
} // namespace

const juce::StringArray& timeShaperPatternNames()
{
    // The order is the choice index that sourcePosition switches on, so both have to change
    // together.
    static const juce::StringArray names { "Repeat", "Half Speed", "Reverse", "Stutter",
                                           "Tape Stop", "Glide", "Scratch" };
    return names;
}

TimeShaperAudioProcessor::TimeShaperAudioProcessor(ShaperSongClock songClock)
    : BuiltInEffectProcessor("Time Shaper"), clock(songClock)
{
    amountSlot = declareFloat("amount", "Amount", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    mixSlot = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f, 1.0f }, 100.0f, "%");
    smoothSlot = declareFloat("smooth", "Smooth", { 0.0f, 100.0f, 1.0f, 1.0f }, 18.0f, "%");
    swingSlot = declareFloat("swing", "Swing", { 0.0f, 75.0f, 1.0f, 1.0f }, 0.0f, "%");
    phaseSlot = declareFloat("phase", "Phase", { -180.0f, 180.0f, 1.0f, 1.0f }, 0.0f, "deg");
    rateSlot = declareChoice("rate", "Rate", shaperRateNames(7), 1);
    patternSlot = declareChoice("pattern", "Pattern", timeShaperPatternNames(), 0);
    finishParameterDeclarations();
}

TimeShaperAudioProcessor::~TimeShaperAudioProcessor() = default;

double TimeShaperAudioProcessor::patternLag(int pattern, double x) noexcept
{
    const double clamped = clampFinite(x, 0.0, 1.0, 0.0);
    // A point ahead of the present cannot be played yet, so wrapping takes it from one cycle
    // earlier: Reverse at x = 0.25 wants 0.75, and -0.5 becomes a lag of 0.5.
    return wrapUnit(clamped - sourcePosition(pattern, clamped));
}

void TimeShaperAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    rate = sanitiseSampleRate(sampleRate);
    capacity = scratchCapacity(maximumExpectedSamplesPerBlock);
    dry.setSize(2, capacity);
    dry.clear();
    // Sixteen seconds hold a cycle of 8 beats at 30 beats per minute. The history is also longer
    // than the largest block.
    historyLength = std::max(capacity, static_cast<int>(std::ceil(16.0 * rate))) + 8;
    history.setSize(2, historyLength);
    history.clear();
    amountRamp.reset(rate, 0.02);
    mixRamp.reset(rate, 0.02);
    updateParameters();
    amountRamp.setCurrentAndTargetValue(shaperFraction(amount));
    mixRamp.setCurrentAndTargetValue(shaperFraction(mix));
    rewind();
    active = false;
    publishedPhase.publish(0.0f);
}

// Dropping the fill count is enough to forget the old audio, because processEffect bounds its lag
// by it.
void TimeShaperAudioProcessor::rewind() noexcept
{
    writePosition = 0;
    fillCount = 0;
    lastLag = 0.0f;
    lastLagSamples = 0.0f;
}

void TimeShaperAudioProcessor::reset()
{
    dry.clear();
    rewind();
    active = false;
    publishedPhase.publish(0.0f);
}

void TimeShaperAudioProcessor::updateParameters()
{
    amount = amountSlot->load(std::memory_order_relaxed);
    mix = mixSlot->load(std::memory_order_relaxed);
    smooth = smoothSlot->load(std::memory_order_relaxed);
    swing = swingSlot->load(std::memory_order_relaxed);
    phaseOffset = phaseSlot->load(std::memory_order_relaxed);
    rateIndex = clampedChoiceIndex(rateSlot->load(std::memory_order_relaxed), 6);
    patternIndex = clampedChoiceIndex(patternSlot->load(std::memory_order_relaxed), 6);
}

// Leaves the write position alone: processEffect still reads relative to it, and the callers
// advance it afterwards.
void TimeShaperAudioProcessor::writeHistory(float left, float right) noexcept
{
    history.setSample(0, writePosition, left);
    history.setSample(1, writePosition, right);
    fillCount = std::min(fillCount + 1, historyLength);
}

bool TimeShaperAudioProcessor::followTransport(juce::AudioPlayHead* playHead) noexcept
{
    const bool playing = clock.isPlaying(playHead);
    // The first stopped block forgets the history by rewinding it.
    if (active && ! playing)
        rewind();
    active = playing;
    return playing;
}

void TimeShaperAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    auto* playHead = getPlayHead();
    if (! followTransport(playHead))
        return;
    const int samples = buffer.getNumSamples();
    if (samples > capacity)
        return;
    copyInputToScratch(buffer, dry);
    amountRamp.setTargetValue(shaperFraction(amount));
    mixRamp.setTargetValue(shaperFraction(mix));
    const double tempo = clock.tempo(slowestTempo);
    const double beats = shaperRateBeats[static_cast<size_t>(rateIndex)];
    // The cycle length in samples: 4 beats at tempo 120 and 48 kHz are 4 * 48000 * 60 / 120 =
    // 96000.
    const auto cycle = static_cast<int>(std::lround(beats * rate * 60.0 / tempo));
    const int longest = cycle < 8 ? 8 : std::min(std::max(historyLength - 4, 8), cycle);
    const float k = shaperFollowerCoefficient(smooth, rate, timeShaperTimeScale);
    const auto times = clock.blockTimes(playHead, getSampleRate(), rate, partStart());
    const int channels = std::min(buffer.getNumChannels(), 2);
    const float* dryLeft = dry.getReadPointer(0);
    const float* dryRight = dry.getReadPointer(1);
    double q = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        writeHistory(dryLeft[i], dryRight[i]);
        q = swingWarp(cyclePhase(times.at(i), tempo, beats, phaseOffset), swing);
        const float a = amountRamp.getNextValue();
        const float mu = mixRamp.getNextValue();
        // The read point follows the smoothed lag, not the pattern's raw one, so the follower
        // softens the jumps where a pattern loops.
        lastLag = followShaper(lastLag, static_cast<float>(patternLag(patternIndex, q)) * a, k);
        // Never further back than the history holds.
        double lag = static_cast<double>(lastLag) * std::max(longest - 2, 1);
        // The oldest held sample lies fillCount - 1 back; with 100 samples held the lag ends at
        // 98. With fewer than 3 held, the present sample plays.
        lag = fillCount < 3 ? 0.0 : std::clamp(lag, 0.0, static_cast<double>(fillCount - 2));
        lag = std::min(lag, static_cast<double>(historyLength - 2));
        lastLagSamples = static_cast<float>(lag);
        double read = static_cast<double>(writePosition) - lag;
        if (read < 0.0)
            read += historyLength;
        // A tiny lag at write position 0 can make read round up to historyLength. The clamp then
        // gives the last slot with a fraction of 1, which reads slot 0, the present sample.
        const int first = std::clamp(static_cast<int>(read), 0, historyLength - 1);
        const int second = first + 1 == historyLength ? 0 : first + 1;
        // At lag 0 the second slot holds no recent sample, but the fraction is 0, so it adds
        // nothing.
        const auto fraction = static_cast<float>(read - first);
        for (int channel = 0; channel < channels; ++channel)
        {
            const float* line = history.getReadPointer(channel);
            const float played = line[first] + (line[second] - line[first]) * fraction;
            const float x = dry.getSample(channel, i);
            buffer.setSample(channel, i, x + mu * (played - x));
        }
        writePosition = writePosition + 1 == historyLength ? 0 : writePosition + 1;
    }
    publishedPhase.publish(static_cast<float>(q));
}

void TimeShaperAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    clearExtraOutputChannels(buffer);
    auto* playHead = getPlayHead();
    if (! followTransport(playHead))
        return;
    updateParameters();
    const int samples = buffer.getNumSamples();
    // Checked after followTransport, so that a stop is noticed even on an empty or oversized
    // block.
    if (samples <= 0 || samples > capacity || buffer.getNumChannels() == 0)
        return;
    const double tempo = clock.tempo(slowestTempo);
    const double beats = shaperRateBeats[static_cast<size_t>(rateIndex)];
    const auto times = clock.blockTimes(playHead, getSampleRate(), rate);
    // The bypassed input is not cleaned by the frame; the history keeps only
    // what a processed block would have let in, or it replays the burst later.
    const auto cleaned = cleanedBypassCopy(buffer, 0, samples, dry);
    const float* left = cleaned.getReadPointer(0);
    const float* right = cleaned.getNumChannels() > 1 ? cleaned.getReadPointer(1) : left;
    for (int i = 0; i < samples; ++i)
    {
        writeHistory(left[i], right[i]);
        writePosition = writePosition + 1 == historyLength ? 0 : writePosition + 1;
    }
    const double last = times.at(samples - 1);
    publishedPhase.publish(static_cast<float>(swingWarp(cyclePhase(last, tempo, beats, phaseOffset), swing)));
    // Bypassed audio plays without delay, so the follower starts again from 0 when processing
    // resumes.
    lastLag = 0.0f;
    lastLagSamples = 0.0f;
}

std::vector<float> TimeShaperAudioProcessor::getShaperPreview(int count) const
{
    // The order has to match the names unpacked in the lambda.
    const ShaperPreviewCurve::Slots slots { patternSlot, amountSlot, swingSlot, smoothSlot, phaseSlot };
    return previewCurve.preview(publishedPhase.read(), count, slots, [](const ShaperPreviewCurve::Settings& s, float* values, int points) {
        const auto [patternValue, amountValue, swingValue, smoothValue, phaseValue] = s;
        const int pattern = std::isfinite(patternValue) ? static_cast<int>(patternValue) : 0;
        const float depth = shaperFraction(amountValue);
        const float k = shaperFollowerCoefficient(smoothValue, shaperPreviewRate, timeShaperTimeScale);
        const double offset = static_cast<double>(phaseValue) / 360.0;
        // The curve shows 1 minus the lag, so 1 stands for the present; a lag of 0.5 at half depth
        // gives 0.75 before smoothing.
        float last = 1.0f;
        for (int i = 0; i < points; ++i)
        {
            const double q = swingWarp(wrapUnit(static_cast<double>(i) / (points - 1) + offset), swingValue);
            last = followShaper(last, 1.0f - static_cast<float>(patternLag(pattern, q)) * depth, k);
            values[i] = last;
        }
    });
}

} // namespace tramelo_engine
