/*
 * Shapes attacks and sustained parts by comparing a fast and a slow envelope of the louder
 * channel. For each sample, measure updates the envelopes and the pump hold, gainChangeDb turns
 * the measures and settings into decibels, and processEffect applies that gain to both channels.
 * accumulatePoint condenses the same values into points for the visual ring, which getVisualFrames
 * copies out. The bypassed path runs the measuring alone. Coefficients depend on both the sample
 * rate and the speed, so they are computed after these are set.
 */
#include "engine_plugin/effects/transient_shaper_audio_processor.h"

#include "engine_plugin/engine/render_work_buffer.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
// The per-sample coefficient of a time in ms, never shorter than 0.05 ms.
float transientCoefficient(float milliseconds, double sampleRate) noexcept
{
    return onePoleCoefficient(std::max(milliseconds, 0.05f), sampleRate);
}
} // namespace

void TransientVisualRing::write(const TransientShaperVisualPoint& point) noexcept
{
    const auto at = position.load(std::memory_order_relaxed);
    // The order is the layout copyRecent hands out, and the number of values has to match its
    // stride, valuesPerFrame.
    const float values[] = { point.inputPeak,     point.outputPeak, point.transientAmount,
                             point.sustainAmount, point.pumpAmount, point.gainChange };
    for (size_t v = 0; v < std::size(values); ++v)
        entries[static_cast<size_t>(at) * std::size(values) + v].store(values[v], std::memory_order_relaxed);
    position.store(wrapped(at + 1), std::memory_order_relaxed);
}

std::vector<float> TransientVisualRing::copyRecent(int count) const
{
    constexpr int perPoint = TransientVisualSource::valuesPerFrame;
    const int n = std::clamp(count, 0, size);
    std::vector<float> values(static_cast<size_t>(n * perPoint));
    const auto end = position.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i)
    {
        // Points come out oldest first. With n = 3 and end = 1 the indices are -2, -1 and 0, which
        // wrapping turns into the last two slots and the first.
        const auto point = static_cast<size_t>(wrapped(end - n + i));
        for (int v = 0; v < perPoint; ++v)
            values[static_cast<size_t>(i * perPoint + v)] =
                entries[point * perPoint + static_cast<size_t>(v)].load(std::memory_order_relaxed);
    }
    return values;
}

TransientShaperAudioProcessor::TransientShaperAudioProcessor() : BuiltInEffectProcessor("Transient Shaper")
{
    attackSlot = declareFloat("attack", "Attack", { -100.0f, 100.0f, 1.0f, 1.0f }, 0.0f, "%");
    pumpSlot = declareFloat("pump", "Pump", { 0.0f, 100.0f, 1.0f, 1.0f }, 0.0f, "%");
    sustainSlot = declareFloat("sustain", "Sustain", { -100.0f, 100.0f, 1.0f, 1.0f }, 0.0f, "%");
    speedSlot = declareFloat("speed", "Speed", { 0.0f, 100.0f, 1.0f, 1.0f }, 65.0f, "%");
    clipSlot = declareBool("clip", "Clip", false);
    finishParameterDeclarations();
}

TransientShaperAudioProcessor::~TransientShaperAudioProcessor() = default;

int TransientShaperAudioProcessor::samplesPerPointAt(double sampleRate) noexcept
{
    // Aims at about 520 points per second: 48000 / 520 rounds to 92 samples per point.
    return std::clamp(static_cast<int>(std::lround(sanitiseSampleRate(sampleRate) / 520.0)), 32, 256);
}

void TransientShaperAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sizeRenderWorkBuffer(bypassCopy, 2, scratchCapacity(maximumExpectedSamplesPerBlock), maximumExpectedSamplesPerBlock);
    sampleRate = sanitiseSampleRate(newSampleRate);
    pointLength = samplesPerPointAt(sampleRate);
    reset();
    updateParameters();
    updateCoefficients();
}

void TransientShaperAudioProcessor::reset()
{
    fastEnvelope = slowEnvelope = pumpHold = 0.0f;
    pointSamples = 0;
    gainChangeSum = 0.0f;
    pointPeaks = {};
    ring.clear();
}

void TransientShaperAudioProcessor::updateParameters()
{
    attackAmount = std::clamp(attackSlot->load(std::memory_order_relaxed), -100.0f, 100.0f);
    sustainAmount = std::clamp(sustainSlot->load(std::memory_order_relaxed), -100.0f, 100.0f);
    pumpAmount = std::clamp(pumpSlot->load(std::memory_order_relaxed), 0.0f, 100.0f);
    speed = std::clamp(speedSlot->load(std::memory_order_relaxed), 0.0f, 100.0f);
    clip = clipSlot->load(std::memory_order_relaxed) >= 0.5f;
}

// A higher speed shortens all the times: from 0 to 100 % the fast attack goes from 6 ms to 0.35 ms
// and the slow one from 85 ms to 17 ms. The slow pair stays slower than the fast pair at each
// speed, which lets measure read their difference as a transient.
void TransientShaperAudioProcessor::updateCoefficients() noexcept
{
    const float s = clampUnit(speed / 100.0f);
    fastAttack = transientCoefficient(6.0f - 5.65f * s, sampleRate);
    fastRelease = transientCoefficient(110.0f - 86.0f * s, sampleRate);
    slowAttack = transientCoefficient(85.0f - 68.0f * s, sampleRate);
    slowRelease = transientCoefficient(520.0f - 360.0f * s, sampleRate);
    pumpRelease = transientCoefficient(280.0f - 205.0f * s, sampleRate);
}

float TransientShaperAudioProcessor::gainChangeDb(float attackAmount, float sustainAmount, float pumpAmount,
                                                  float transient, float sustain, float pumpHold) noexcept
{
    // A setting of 100 with a measure of 1 asks for 15 dB. Attack 50 and pump 20, with transient
    // and hold at 0.8 and sustain at 0, give 6 - 2.4 = 3.6 dB.
    const float requested =
        0.15f * attackAmount * transient + 0.15f * sustainAmount * sustain - 0.15f * pumpAmount * pumpHold;
    return requested < -36.0f ? -36.0f : std::min(requested, 24.0f);
}

void TransientShaperAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    // Needed in each block, because updateParameters stores the speed but not the coefficients
    // that follow from it.
    updateCoefficients();
    const int channels = std::min(2, buffer.getNumChannels());
    float* const* data = buffer.getArrayOfWritePointers();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The level has to be taken before the loop below overwrites the samples. One level serves
        // both channels, so they get the same gain and keep their balance.
        const float d = levelAt(buffer, channels, i);
        // Has to run before gainChangeDb, because it also updates the pumpHold passed there.
        const auto [transient, sustain] = measure(d);
        const float change = gainChangeDb(attackAmount, sustainAmount, pumpAmount, transient, sustain, pumpHold);
        const float gain = std::pow(10.0f, change / 20.0f);
        float output = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
        {
            float y = gain * data[channel][i];
            if (clip)
                y = std::clamp(y, -1.0f, 1.0f);
            data[channel][i] = y;
            output = std::max(output, std::abs(y));
        }
        accumulatePoint(d, output, transient, sustain, change);
    }
}

void TransientShaperAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The envelopes follow the copy during bypass, so switching back finds them current; the
    // measures are dropped and no visual point is gathered.
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) {
        updateCoefficients();
        const int channels = copy.getNumChannels();
        for (int i = 0; i < copy.getNumSamples(); ++i)
            measure(levelAt(copy, channels, i));
    });
}

float TransientShaperAudioProcessor::levelAt(const juce::AudioBuffer<float>& buffer, int channels, int i) noexcept
{
    float level = 0.0f;
    for (int channel = 0; channel < channels; ++channel)
        level = std::max(level, std::abs(buffer.getSample(channel, i)));
    return level;
}

TransientShaperAudioProcessor::Measures TransientShaperAudioProcessor::measure(float d) noexcept
{
    // Each step keeps the coefficient's share of the distance to the level: with 0.9, an envelope
    // of 0 facing a level of 1 moves to 0.1.
    fastEnvelope = (fastEnvelope - d) * (d > fastEnvelope ? fastAttack : fastRelease) + d;
    slowEnvelope = (slowEnvelope - d) * (d > slowEnvelope ? slowAttack : slowRelease) + d;
    // The floor of 0.00001 is -100 dB and keeps the logarithm away from 0; in silence both
    // envelopes end there and the transient is 0.
    const float fastDb = 20.0f * std::log10(std::max(fastEnvelope, 0.00001f));
    const float slowDb = 20.0f * std::log10(std::max(slowEnvelope, 0.00001f));
    // A lead of 18 dB counts as a full transient and 9 dB as 0.5; when the fast envelope falls
    // below the slow one, the result is 0.
    const float transient = clampUnit((fastDb - slowDb) / 18.0f);
    // Jumps up with a stronger transient and otherwise decays, so the pump's dip outlasts the
    // onset.
    pumpHold = transient > pumpHold ? transient : pumpHold * pumpRelease;
    // At a slow envelope of 0.08 the first factor is 0.5, and the added 0.08 keeps the division
    // defined in silence. A full transient leaves 18 % of that, here 0.09.
    return { transient, clampUnit(slowEnvelope / (slowEnvelope + 0.08f) * (1.0f - 0.82f * transient)) };
}

void TransientShaperAudioProcessor::accumulatePoint(float input, float output, float transient, float sustain,
                                                    float gainChange) noexcept
{
    pointPeaks.inputPeak = std::max(pointPeaks.inputPeak, std::min(std::max(input, 0.0f), 1.5f));
    pointPeaks.outputPeak = std::max(pointPeaks.outputPeak, std::min(std::max(output, 0.0f), 1.5f));
    pointPeaks.transientAmount = std::max(pointPeaks.transientAmount, transient);
    pointPeaks.sustainAmount = std::max(pointPeaks.sustainAmount, sustain);
    pointPeaks.pumpAmount = std::max(pointPeaks.pumpAmount, pumpHold);
    gainChangeSum += gainChange;
    // A point can span several blocks, since the peaks and the sum stay in members until
    // pointLength samples are in.
    if (++pointSamples < pointLength)
        return;
    TransientShaperVisualPoint point;
    point.inputPeak = clampUnit(pointPeaks.inputPeak);
    point.outputPeak = clampUnit(pointPeaks.outputPeak);
    point.transientAmount = clampUnit(pointPeaks.transientAmount);
    point.sustainAmount = clampUnit(pointPeaks.sustainAmount);
    point.pumpAmount = clampUnit(pointPeaks.pumpAmount);
    // The mean change is scaled by the largest boost: +12 dB gives 0.5, and cuts beyond -24 dB end
    // at -1.
    point.gainChange = std::clamp(gainChangeSum / static_cast<float>(pointSamples) / 24.0f, -1.0f, 1.0f);
    ring.write(point);
    pointSamples = 0;
    gainChangeSum = 0.0f;
    pointPeaks = {};
}

std::vector<float> TransientShaperAudioProcessor::getVisualFrames(int count) const
{
    return ring.copyRecent(count);
}

} // namespace tramelo_engine
