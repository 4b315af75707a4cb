#include "engine_plugin/effects/degrade_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr double degradeTwoPi = juce::MathConstants<double>::twoPi;
constexpr float degradeSettingTolerance = 0.01f;

// The widest swing a depth allows: depth shapes it with a power of 1.35.
float delaySwing(float depthPercent, int maximumDelay) noexcept
{
    const float k = std::pow(std::clamp(depthPercent / 100.0f, 0.0f, 1.0f), 1.35f);
    return k * static_cast<float>(std::max(maximumDelay - 4, 0));
}

float delayFor(float modulator, float swing, int mask) noexcept
{
    const float delay = (std::clamp(modulator, -1.0f, 1.0f) + 1.0f) * 0.5f * swing;
    return std::clamp(delay, 0.0f, static_cast<float>(std::max(mask - 4, 0)));
}

// Four-point Catmull-Rom between y0 and y1.
float catmullRom(float ym1, float y0, float y1, float y2, float t) noexcept
{
    return y0
           + t * (0.5f * (y1 - ym1)
                  + t * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + t * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
}
} // namespace

DegradeAudioProcessor::DegradeAudioProcessor() : BuiltInEffectProcessor("Degrade")
{
    modeSlot = declareChoice("mode", "Mode", modeChoices, 0);
    toneSlot = declareFloat("tone", "Tone", { 20.0f, 20000.0f, 1.0f, 0.25f }, 6000.0f, "Hz");
    depthSlot = declareFloat("depth", "Depth", { 0.0f, 100.0f, 1.0f, 1.0f }, 35.0f, "%");
    spreadSlot = declareFloat("spread", "Spread", { 0.0f, 100.0f, 1.0f, 1.0f }, 40.0f, "%");
    finishParameterDeclarations();
    // The generators seeded themselves randomly; keep the seeds so a reset replays them.
    for (size_t channel = 0; channel < generators.size(); ++channel)
        seeds[channel] = generators[channel].getSeed();
}

DegradeAudioProcessor::~DegradeAudioProcessor() = default;

void DegradeAudioProcessor::seedRandomness(juce::int64 seed) noexcept
{
    seeds = { seed, seed + 1 };
    for (size_t channel = 0; channel < generators.size(); ++channel)
        generators[channel].setSeed(seeds[channel]);
}

float DegradeAudioProcessor::modulationDelay(float modulator, float depthPercent, int maximumDelay, int mask) noexcept
{
    return delayFor(modulator, delaySwing(depthPercent, maximumDelay), mask);
}

void DegradeAudioProcessor::prepareToPlay(double sampleRate, int)
{
    rate = sanitiseSampleRate(sampleRate);
    maximumDelay = std::max(static_cast<int>(std::ceil(rate * 0.005)) + 6, 8);
    int length = 1;
    while (length < maximumDelay + 8)
        length *= 2;
    mask = length - 1;
    for (auto& line : lines)
        line.assign(static_cast<size_t>(length), 0.0f);
    resetCore();
    updateParameters();
    setLatencySamples(0);
    ring.clear();
}

void DegradeAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The audio passes as it is; the delay lines keep hearing it, unheard,
    // and the ring none of it. Emptied instead, they gave out silence for
    // the swing's samples after the bypass: a drop-out as loud as the music.
    passBypassedBlock(buffer, bypassCopy, [this](juce::AudioBuffer<float>& copy) { modulate(copy); });
}

void DegradeAudioProcessor::reset()
{
    resetCore();
    ring.clear();
}

void DegradeAudioProcessor::resetCore() noexcept
{
    for (auto& line : lines)
        std::fill(line.begin(), line.end(), 0.0f);
    bandHistory = {};
    writePosition = 0;
    phase = 0.0;
    lastTone = -1.0f;
    lastSpread = -1.0f;
    // The noise restarts too, so a reset instance sounds as a fresh one with its seed.
    for (size_t channel = 0; channel < generators.size(); ++channel)
        generators[channel].setSeed(seeds[channel]);
}

void DegradeAudioProcessor::updateParameters()
{
    const float mode = modeSlot->load(std::memory_order_relaxed);
    settings.mode = static_cast<int>(std::lround(clampFinite(mode, 0.0f, 2.0f, 0.0f)));
    const float tone = toneSlot->load(std::memory_order_relaxed);
    settings.tone = tone >= 20.0f ? std::min(tone, static_cast<float>(0.45 * rate)) : 20.0f;
    const float depth = depthSlot->load(std::memory_order_relaxed);
    settings.depth = clampFinite(depth, 0.0f, 100.0f, 0.0f);
    const float spread = spreadSlot->load(std::memory_order_relaxed);
    settings.spread = clampFinite(spread, 0.0f, 100.0f, 0.0f);
    refreshBandPass();
}

void DegradeAudioProcessor::refreshBandPass() noexcept
{
    if (std::abs(settings.tone - lastTone) < degradeSettingTolerance && std::abs(settings.spread - lastSpread) < degradeSettingTolerance)
        return;
    // Spread sets the noise band's width: 0.15 to 8 octaves.
    const double s = std::clamp(static_cast<double>(settings.spread) / 100.0, 0.0, 1.0);
    const double octaves = 7.85 * s * s + 0.15;
    const double omega = degradeTwoPi * settings.tone / rate;
    const double bandwidthTerm = std::sinh(std::log(2.0) / 2.0 * octaves * omega / std::max(std::sin(omega), 1.0e-6));
    const double q = std::isfinite(bandwidthTerm) && bandwidthTerm > 1.0e-6
                         ? std::clamp(1.0 / (2.0 * bandwidthTerm), 0.05, 24.0) : 12.0;
    // The bilinear band-pass at (tone, q), prewarped as the library's design is.
    const double g = std::tan(juce::MathConstants<double>::pi * settings.tone / rate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    bandDesign = { static_cast<float>(k), static_cast<float>(a1), static_cast<float>(g * a1),
                   static_cast<float>(g * g * a1) };
    lastTone = settings.tone;
    lastSpread = settings.spread;
}

float DegradeAudioProcessor::nextNoise(size_t channel) noexcept
{
    const float white = 2.0f * generators[channel].nextFloat() - 1.0f;
    auto& [ic1, ic2] = bandHistory[channel];
    const float v3 = white - ic2;
    const float v1 = bandDesign.a1 * ic1 + bandDesign.a2 * v3;
    const float v2 = ic2 + bandDesign.a2 * ic1 + bandDesign.a3 * v3;
    ic1 = 2.0f * v1 - ic1;
    ic2 = 2.0f * v2 - ic2;
    const float band = bandDesign.k * v1;
    return std::abs(band) <= 1.0e-8f ? 0.0f : std::clamp(band, -1.0f, 1.0f);
}

void DegradeAudioProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    modulate(buffer);
    ring.append(buffer);
}

void DegradeAudioProcessor::modulate(juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    // Unprepared (no delay lines yet), the audio passes as it is.
    if (mask > 0)
    {
        const float swing = delaySwing(settings.depth, maximumDelay);
        const double phaseStep = degradeTwoPi * settings.tone / rate;
        float* audio[] = { buffer.getWritePointer(0), channels > 1 ? buffer.getWritePointer(1) : nullptr };
        for (int i = 0; i < samples; ++i)
        {
            float shared = 0.0f;
            if (settings.mode == 0)
                shared = nextNoise(0);
            else if (settings.mode == 2)
            {
                shared = static_cast<float>(std::sin(phase));
                phase += phaseStep;
                while (phase >= degradeTwoPi)
                    phase -= degradeTwoPi;
            }
            for (int channel = 0; channel < channels; ++channel)
            {
                auto& line = lines[static_cast<size_t>(channel)];
                float& sample = audio[channel][i];
                line[static_cast<size_t>(writePosition)] = sample;
                const float modulator = settings.mode == 1 ? nextNoise(static_cast<size_t>(channel)) : shared;
                const float readAt = static_cast<float>(writePosition) - delayFor(modulator, swing, mask);
                const float floor = std::floor(readAt);
                const int i0 = static_cast<int>(floor);
                const float t = readAt - floor;
                // Within a sample of the newest input the cubic's last point
                // lies beyond it, where the line still holds audio a whole
                // line's length old: the newest sample stands in for it.
                const auto at = [&line, this](int index) {
                    return line[static_cast<size_t>(std::min(index, writePosition) & mask)];
                };
                sample = catmullRom(at(i0 - 1), at(i0), at(i0 + 1), at(i0 + 2), t);
            }
            writePosition = (writePosition + 1) & mask;
        }
    }
}

} // namespace tramelo_engine
