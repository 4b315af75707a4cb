#include "engine_plugin/engine/metronome_click.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{
namespace
{
struct ClickVoice
{
    double resonatorHz;
    double q;
    double impulseDecay;
    double toneHz;
    double toneDecay;
};

constexpr ClickVoice accentedVoice { 6800.0, 1.3, 0.004, 2400.0, 0.0025 };
constexpr ClickVoice normalVoice { 5200.0, 1.0, 0.006, 1800.0, 0.0035 };
} // namespace

void MetronomeClick::start(bool accented, double sampleRate) noexcept
{
    const auto& voice = accented ? accentedVoice : normalVoice;
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // Band-pass resonator with constant 0 dB peak gain. Past half the rate
    // (a device at 8 kHz) sin(w) turns negative and the poles leave the unit
    // circle: the click would grow by the sample to a blast, so it rings just
    // below that half instead.
    const double resonatorHz = std::min(voice.resonatorHz, 0.45 * rate);
    const double w = juce::MathConstants<double>::twoPi * resonatorHz / rate;
    const double alpha = std::sin(w) / (2.0 * voice.q);
    const double norm = 1.0 + alpha;
    b0 = alpha / norm;
    b1 = 0.0;
    b2 = -alpha / norm;
    a1 = -2.0 * std::cos(w) / norm;
    a2 = (1.0 - alpha) / norm;
    y1 = 0.0;
    y2 = 0.0;
    clickSample = 0;
    impulseEnvelope = 1.0;
    impulseDecay = voice.impulseDecay;
    tonePhase = 0.0;
    tonePhaseIncrement = juce::MathConstants<double>::twoPi * voice.toneHz / rate;
    toneEnvelope = 1.0;
    toneDecay = voice.toneDecay;
}

float MetronomeClick::nextSample(float volume) noexcept
{
    float impulse = 0.0f;
    if (clickSample < impulseLength)
    {
        const double x = clickSample == 0 ? 1.0 : 0.0;
        // The feed-forward terms read the output history too: that is the
        // click's sound, and the poles stay inside the unit circle.
        const double y = b0 * x + b1 * y1 + b2 * y2 - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y;
        impulse = static_cast<float>(volume * y * impulseEnvelope);
        impulseEnvelope *= 1.0 - impulseDecay;
        ++clickSample;
    }
    float tone = 0.0f;
    if (toneEnvelope > toneFloor)
    {
        tone = static_cast<float>(std::sin(tonePhase) * toneEnvelope * volume * 0.35f);
        tonePhase += tonePhaseIncrement;
        toneEnvelope *= 1.0 - toneDecay;
    }
    return tone + impulse;
}

} // namespace tramelo_engine
