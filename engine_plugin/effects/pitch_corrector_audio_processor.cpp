#include "engine_plugin/effects/pitch_corrector_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr std::array<int, 7> majorDegrees { 0, 2, 4, 5, 7, 9, 11 };
constexpr std::array<int, 7> minorDegrees { 0, 2, 3, 5, 7, 8, 10 };
constexpr double minimumDetectedHz = 75.0;
constexpr double maximumDetectedHz = 900.0;
constexpr double periodicityThreshold = 0.36;
constexpr double silenceEnergy = 1.0e-7;
constexpr double subharmonicTolerance = 0.9;
constexpr float shiftThreshold = 0.01f;
constexpr double shiftFadeSeconds = 0.01;
} // namespace

PitchCorrectorAudioProcessor::PitchCorrectorAudioProcessor() : BuiltInEffectProcessor("Pitch Corrector")
{
    key = declareChoice("key", "Key", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0);
    scale = declareChoice("scale", "Scale", { "Chromatic", "Major", "Minor" }, 1);
    amount = declareFloat("amount", "Correction", { 0.0f, 100.0f, 1.0f }, 80.0f, "%");
    speed = declareFloat("speed", "Retune Speed", { 0.0f, 100.0f, 1.0f }, 65.0f, "%");
    mix = declareFloat("mix", "Mix", { 0.0f, 100.0f, 1.0f }, 100.0f, "%");
    finishParameterDeclarations();
}

void PitchCorrectorAudioProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // The rate the shifter takes, so that analysis and shifting agree.
    sampleRate = PitchShiftCore::usableSampleRate(newSampleRate);
    core.prepare(sampleRate);
    samplesSinceClear = 0;
    shifted.setSize(2, scratchCapacity(maximumExpectedSamplesPerBlock), false, false, true);
    shifted.clear();
    bypassCopy.setSize(2, shifted.getNumSamples(), false, false, true);
    shiftedShare.reset(sampleRate, shiftFadeSeconds);
    shiftedShare.setCurrentAndTargetValue(0.0f);
    correction = 0.0f;
    lastDetectedFrequency = 0.0;
    hopCountdown = 0;
    hopLength = std::max(512, static_cast<int>(std::lround(0.04 * sampleRate)));
    decimationFactor = sampleRate >= 32000.0 ? 4 : 2;
    analysisRate = sampleRate / decimationFactor;
    work.resize(static_cast<size_t>(std::max(maximumExpectedSamplesPerBlock, 4096)), 0.0f);
    const auto [shortestLag, longestLag] = lagRange(analysisRate, maximumAnalysisSamples);
    scores.resize(static_cast<size_t>(std::max(longestLag - shortestLag + 1, 0)), 0.0);
    analysisRing.fill(0.0f);
    ringWritePosition = 0;
    ringFill = 0;
    decimationOffset = 0;
}

void PitchCorrectorAudioProcessor::reset()
{
    core.clear();
    samplesSinceClear = 0;
    shiftedShare.setCurrentAndTargetValue(0.0f);
    correction = 0.0f;
    lastDetectedFrequency = 0.0;
    hopCountdown = 0;
    ringWritePosition = 0;
    ringFill = 0;
    decimationOffset = 0;
    analysisRing.fill(0.0f);
}

void PitchCorrectorAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { processEffect(copy); });
}

void PitchCorrectorAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int keyIndex = static_cast<int>(std::lround(key->load(std::memory_order_relaxed)));
    const int scaleIndex = static_cast<int>(std::lround(scale->load(std::memory_order_relaxed)));
    const float strength = amount->load(std::memory_order_relaxed) * 0.01f;
    const float retune = speed->load(std::memory_order_relaxed) * 0.01f;
    const float wet = mix->load(std::memory_order_relaxed) * 0.01f;

    if (strength <= 0.001f || wet <= 0.001f)
    {
        correction = 0.0f;
        // A shifted signal still heard lags the input by about half a window:
        // it fades out at the shifter's last settings rather than stopping.
        if (shiftedShare.getCurrentValue() > 0.0f)
        {
            shiftedShare.setTargetValue(0.0f);
            shiftBlock(buffer);
            return;
        }
        // What the shifter holds is stale by the time correcting resumes.
        if (samplesSinceClear > 0)
        {
            core.clear();
            samplesSinceClear = 0;
        }
        return;
    }

    feedPitchAnalysis(buffer);
    hopCountdown -= buffer.getNumSamples();
    if (hopCountdown <= 0)
    {
        lastDetectedFrequency = detectPitch();
        hopCountdown = hopLength;
    }

    float target = 0.0f;
    float glide = 0.08f;
    if (lastDetectedFrequency > 0.0)
    {
        target = correctionSemitones(lastDetectedFrequency, keyIndex, scaleIndex) * strength;
        glide = std::clamp(retune * 0.405f + 0.015f, 0.0f, 1.0f);
    }
    correction += (target - correction) * perBlockStepForPart(glide);

    core.setSemitones(std::clamp(correction, -12.0f, 12.0f));
    core.setMix(std::min(wet, 1.0f));
    // Within a hundredth of a semitone the plain signal is heard rather than
    // the shifter's window delay. The shifter keeps running on a copy, so it
    // holds current audio when it is heard again.
    const bool shifterFilled = samplesSinceClear >= core.getBufferLength();
    shiftedShare.setTargetValue(std::abs(correction) >= shiftThreshold && shifterFilled ? 1.0f : 0.0f);
    shiftBlock(buffer);
}

void PitchCorrectorAudioProcessor::shiftBlock(juce::AudioBuffer<float>& block) noexcept
{
    const int channels = std::min(block.getNumChannels(), shifted.getNumChannels());
    const int capacity = shifted.getNumSamples();
    if (channels <= 0 || capacity <= 0)
        return;
    for (int start = 0; start < block.getNumSamples(); start += capacity)
    {
        const int length = std::min(capacity, block.getNumSamples() - start);
        for (int channel = 0; channel < channels; ++channel)
            shifted.copyFrom(channel, 0, block, channel, start, length);
        juce::AudioBuffer<float> copy(shifted.getArrayOfWritePointers(), channels, length);
        core.process(copy);
        samplesSinceClear = std::min(samplesSinceClear + length, core.getBufferLength());
        if (! shiftedShare.isSmoothing())
        {
            if (shiftedShare.getTargetValue() > 0.0f)
                for (int channel = 0; channel < channels; ++channel)
                    block.copyFrom(channel, start, shifted, channel, 0, length);
            continue;
        }
        float* const out[] = { block.getWritePointer(0, start),
                               channels > 1 ? block.getWritePointer(1, start) : nullptr };
        for (int i = 0; i < length; ++i)
        {
            const float share = shiftedShare.getNextValue();
            for (int channel = 0; channel < channels; ++channel)
                out[channel][i] += share * (shifted.getSample(channel, i) - out[channel][i]);
        }
    }
}

void PitchCorrectorAudioProcessor::feedPitchAnalysis(const juce::AudioBuffer<float>& block) noexcept
{
    const int channels = std::min(getTotalNumInputChannels(), block.getNumChannels());
    const int length = block.getNumSamples();
    if (channels <= 0 || length <= 0)
        return;
    // Plain decimation without a filter: the detector only looks below 900 Hz.
    // It runs on across block edges, so the history's time base holds at any
    // block size (afresh per block, a 441-sample block would read A440 as 437 Hz).
    int i = std::clamp(decimationOffset, 0, decimationFactor - 1);
    for (; i < length; i += decimationFactor)
    {
        float sum = 0.0f;
        for (int channel = 0; channel < channels; ++channel)
            sum += block.getSample(channel, i);
        analysisRing[static_cast<size_t>(ringWritePosition)] = sum / static_cast<float>(channels);
        ringWritePosition = (ringWritePosition + 1) % analysisRingSize;
        ringFill = std::min(ringFill + 1, analysisRingSize);
    }
    decimationOffset = i - length;
}

double PitchCorrectorAudioProcessor::detectPitch() noexcept
{
    if (! (sampleRate > 0.0) || ! (analysisRate > 0.0))
        return 0.0;
    const int count = std::min({ ringFill, analysisRingSize, maximumAnalysisSamples });
    if (count < minimumAnalysisSamples || static_cast<int>(work.size()) < count)
        return 0.0;

    // The newest `count` samples, oldest first, without their mean.
    int read = (ringWritePosition - count + analysisRingSize) % analysisRingSize;
    double mean = 0.0;
    for (int i = 0; i < count; ++i)
    {
        work[static_cast<size_t>(i)] = analysisRing[static_cast<size_t>(read)];
        mean += work[static_cast<size_t>(i)];
        read = (read + 1) % analysisRingSize;
    }
    mean /= count;
    double energy = 0.0;
    for (int i = 0; i < count; ++i)
    {
        work[static_cast<size_t>(i)] = static_cast<float>(work[static_cast<size_t>(i)] - mean);
        energy += static_cast<double>(work[static_cast<size_t>(i)]) * work[static_cast<size_t>(i)];
    }
    if (energy < silenceEnergy)
        return 0.0;

    const auto [shortestLag, longestLag] = lagRange(analysisRate, count);
    if (longestLag <= shortestLag)
        return 0.0;

    const float* x = work.data();
    const auto scoreCount = static_cast<size_t>(longestLag - shortestLag + 1);
    if (scores.size() < scoreCount)
        return 0.0;
    int bestLag = 0;
    double bestScore = 0.0;
    for (int lag = shortestLag; lag <= longestLag; ++lag)
    {
        double lagged = 0.0, unlagged = 0.0, product = 0.0;
        for (int j = 0; j < count - lag; ++j)
        {
            lagged += static_cast<double>(x[j + lag]) * x[j + lag];
            unlagged += static_cast<double>(x[j]) * x[j];
            product += static_cast<double>(x[j + lag]) * x[j];
        }
        const double score = product / (std::sqrt(lagged * unlagged) + 1.0e-9);
        scores[static_cast<size_t>(lag - shortestLag)] = score;
        // Strictly higher only: of equal scores the shortest lag stands.
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }
    if (bestLag == 0 || bestScore < periodicityThreshold)
        return 0.0;

    const auto scoreAt = [this, shortestLag](int lag) { return scores[static_cast<size_t>(lag - shortestLag)]; };
    // Every whole multiple of the period correlates too, and with whole lags
    // one of them usually lands nearer its true value than the period itself
    // (a 452 Hz tone scores best at five periods, 90 Hz). The period is the
    // first peak that comes close to the best.
    for (int lag = shortestLag + 1; lag < bestLag; ++lag)
    {
        const double score = scoreAt(lag);
        if (score > scoreAt(lag - 1) && score >= scoreAt(lag + 1) && score >= subharmonicTolerance * bestScore)
        {
            bestLag = lag;
            break;
        }
    }
    // Whole lags alone are too coarse to tune by (at 11 kHz, 452 Hz reads as
    // 459 Hz): a parabola through the peak and its neighbours places it
    // between them. At the range's ends the whole lag stands.
    double period = bestLag;
    if (bestLag > shortestLag && bestLag < longestLag)
    {
        const double before = scoreAt(bestLag - 1), at = scoreAt(bestLag), after = scoreAt(bestLag + 1);
        const double curvature = before - 2.0 * at + after;
        if (curvature < 0.0)
            period += std::clamp(0.5 * (before - after) / curvature, -0.5, 0.5);
    }
    return analysisRate / period;
}

std::pair<int, int> PitchCorrectorAudioProcessor::lagRange(double rate, int samples) noexcept
{
    return { std::max(2, static_cast<int>(std::floor(rate / maximumDetectedHz))),
             std::min(static_cast<int>(std::ceil(rate / minimumDetectedHz)), samples - 2) };
}

float PitchCorrectorAudioProcessor::correctionSemitones(double frequency, int keyIndex, int scaleIndex) noexcept
{
    if (! (frequency > 0.0))
        return 0.0f;
    const double note = 12.0 * std::log2(frequency / 440.0) + 69.0;
    const double nearest = std::round(note);
    double target = nearest;
    if (scaleIndex > 0)
    {
        const auto& degrees = scaleIndex == 2 ? minorDegrees : majorDegrees;
        const int keyClass = ((keyIndex % 12) + 12) % 12;
        const double octave = std::trunc(nearest / 12.0) * 12.0;
        double bestDistance = 0.0;
        bool found = false;
        // Lowest octave first and degrees in order: an exact tie keeps the lower note.
        for (const double base : { octave + keyClass - 12.0, octave + keyClass, octave + keyClass + 12.0 })
        {
            for (const int degree : degrees)
            {
                const double candidate = base + degree;
                const double distance = std::abs(candidate - note);
                if (! found || distance < bestDistance)
                {
                    found = true;
                    bestDistance = distance;
                    target = candidate;
                }
            }
        }
    }
    return static_cast<float>(std::clamp(target - note, -2.5, 2.5));
}

} // namespace tramelo_engine
