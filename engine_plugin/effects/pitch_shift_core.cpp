/*
 * Writes each channel's input to a ring and reads it back at two moving delays, whose weighted sum
 * is mixed with the dry input. Without a preceding prepare, process returns early. Write position,
 * phase and the last gains carry over between calls, so consecutive blocks join without a seam,
 * until clear resets them.
 */
#include "engine_plugin/effects/pitch_shift_core.h"

#include "engine_plugin/effects/built_in_effect_processor.h"

#include <cmath>

namespace tramelo_engine
{
double PitchShiftCore::usableSampleRate(double sampleRate) noexcept
{
    return sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : 44100.0;
}

int PitchShiftCore::windowFor(double sampleRate) noexcept
{
    const auto window = static_cast<int>(std::round(0.02 * usableSampleRate(sampleRate)));
    return juce::jlimit(minimumWindow, maximumWindow, window);
}

void PitchShiftCore::prepare(double newSampleRate)
{
    sampleRate = usableSampleRate(newSampleRate);
    // The longest delay stays below the window and the interpolation starts at the older
    // neighbour. At 44100 Hz the window is 882, so reads go back at most 882 samples, within the
    // 884 held.
    const int length = windowFor(sampleRate) + 2;
    if (length != bufferLength || static_cast<int>(buffers[0].size()) != length
        || static_cast<int>(buffers[1].size()) != length)
    {
        bufferLength = length;
        for (auto& buffer : buffers)
            buffer.assign(static_cast<size_t>(length), 0.0f);
    }
    clear();
}

void PitchShiftCore::clear() noexcept
{
    for (auto& buffer : buffers)
        std::fill(buffer.begin(), buffer.end(), 0.0f);
    writeIndex = {};
    phase = {};
    gainsKnown = false;
}

float PitchShiftCore::readTap(const std::vector<float>& buffer, int index, double distance) noexcept
{
    const int size = static_cast<int>(buffer.size());
    if (size <= 1)
        return 0.0f;
    const int a = juce::jlimit(0, size - 1, index);
    if (std::isfinite(distance))
    {
        // With size 884, index 10 and distance 30.5 this gives -20.5, wrapped to 863.5: halfway
        // between samples 863 and 864.
        double c = std::fmod(static_cast<double>(a) - distance, static_cast<double>(size));
        if (std::isfinite(c))
        {
            if (c < 0.0)
                c += size;
            // A tiny negative position can round to exactly size once wrapped. The limit then
            // gives the last sample with a fraction of 1, which reads sample 0.
            const int j = juce::jlimit(0, size - 1, static_cast<int>(c));
            // The buffer is a ring: past its last sample the read continues at its first.
            const int next = j + 1 < size ? j + 1 : 0;
            const float following = buffer[static_cast<size_t>(next)];
            const float current = buffer[static_cast<size_t>(j)];
            return current + (following - current) * static_cast<float>(c - j);
        }
    }
    return buffer[static_cast<size_t>(a)];
}

void PitchShiftCore::process(juce::AudioBuffer<float>& block) noexcept
{
    const int n = block.getNumSamples();
    if (n <= 0 || bufferLength != windowFor(sampleRate) + 2 || static_cast<int>(buffers[0].size()) != bufferLength
        || static_cast<int>(buffers[1].size()) != bufferLength || block.getNumChannels() <= 0)
        return;

    const float st = std::isfinite(semitones) ? semitones : 0.0f;
    const float mu = clampFinite(mix, 0.0f, 1.0f, 1.0f);
    // At +12 semitones the ratio is 2 and the delays shrink by one sample per sample; at -12 it is
    // 0.5 and they grow by half a sample.
    const double ratio = std::pow(2.0, st / 12.0);
    // Squared sines of complementary angles, so the gains add up to 1: a mix of 0.5 gives 0.5
    // each, 0.25 about 0.85 dry and 0.15 wet.
    const float dry = std::pow(std::sin((1.0f - mu) * juce::MathConstants<float>::halfPi), 2.0f);
    const float wet = std::pow(std::sin(mu * juce::MathConstants<float>::halfPi), 2.0f);
    // The shifted signal lags the input, so a step in the gains would click.
    const float dryFrom = gainsKnown ? lastDry : dry;
    const float wetFrom = gainsKnown ? lastWet : wet;
    const float dryStep = (dry - dryFrom) / static_cast<float>(n);
    const float wetStep = (wet - wetFrom) / static_cast<float>(n);
    const bool gliding = dryStep != 0.0f || wetStep != 0.0f;
    const double window = bufferLength - 2;
    const double half = window / 2.0;
    const float step = static_cast<float>((1.0 - ratio) / window);

    const int channels = std::min(block.getNumChannels(), 2);
    for (int channel = 0; channel < channels; ++channel)
    {
        auto& buffer = buffers[static_cast<size_t>(channel)];
        int write = juce::jlimit(0, bufferLength - 1, writeIndex[static_cast<size_t>(channel)]);
        float phi = phase[static_cast<size_t>(channel)];
        if (! std::isfinite(phi))
            phi = 0.0f;
        else
        {
            phi = std::fmod(phi, 1.0f);
            if (phi < 0.0f)
                phi += 1.0f;
        }
        float* samples = block.getWritePointer(channel);
        for (int i = 0; i < n; ++i)
        {
            const float x = samples[i];
            // Stored before the taps read, as a tap at delay 0 reads this very sample.
            buffer[static_cast<size_t>(write)] = x;
            const double d1 = phi * window;
            const float a = readTap(buffer, write, d1);
            double d2 = d1 + half;
            if (d2 >= window)
                d2 -= window;
            const float b = readTap(buffer, write, d2);
            const float g1 = 0.5f - 0.5f * std::cos(juce::MathConstants<float>::twoPi * phi);
            float phi2 = phi + 0.5f;
            if (phi2 >= 1.0f)
                phi2 -= 1.0f;
            const float g2 = 0.5f - 0.5f * std::cos(juce::MathConstants<float>::twoPi * phi2);
            // Counting from 1 lands the last sample on the new gains: over 4 samples, 0 to 1 runs
            // 0.25, 0.5, 0.75, 1.
            const auto along = static_cast<float>(i + 1);
            const float wetGain = gliding ? wetFrom + wetStep * along : wet;
            const float dryGain = gliding ? dryFrom + dryStep * along : dry;
            // The weights sum to 1 apart from rounding. At phase 0 the second tap carries
            // everything, so even an unshifted wet signal lags by half a window after clearing.
            samples[i] = (g2 * b + g1 * a) / std::max(g1 + g2, 0.000001f) * wetGain + x * dryGain;
            phi += step;
            if (phi >= 1.0f)
                phi -= 1.0f;
            else if (phi < 0.0f)
                phi += 1.0f;
            if (++write == bufferLength)
                write = 0;
        }
        writeIndex[static_cast<size_t>(channel)] = write;
        phase[static_cast<size_t>(channel)] = phi;
    }
    // Stored after the channel loop, so both channels glide from the same gains.
    lastDry = dry;
    lastWet = wet;
    gainsKnown = true;
}

} // namespace tramelo_engine
