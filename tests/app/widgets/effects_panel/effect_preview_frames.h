#pragma once

// Frames of the kind the effect visual polls bring, shaped like a drum and
// bass loop through each effect: made the same way every time, so goldens
// and benchmarks can use them.

#include <cmath>
#include <memory>
#include <vector>

namespace tramelo::testing
{

// 48 bands of (Hz, level dB, reduction dB) from 20 Hz to 20 kHz.
inline std::shared_ptr<const std::vector<double>> dynamicSoftenerFrame()
{
    std::vector<double> frame;
    for (int i = 0; i < 48; ++i)
    {
        const auto t = i / 47.0;
        const auto hz = 20.0 * std::pow(1000.0, t);
        const auto level = -24.0 - 30.0 * t + 6.0 * std::sin(9.0 * t) + 3.0 * std::cos(23.0 * t);
        const auto reduction = std::max(0.0, 9.0 * std::exp(-std::pow((t - 0.72) / 0.1, 2.0)) + 2.0 * std::sin(31.0 * t));
        frame.insert(frame.end(), { hz, level, reduction });
    }
    return std::make_shared<const std::vector<double>>(std::move(frame));
}

// 1025 dB values from 0 Hz to the Nyquist: a falling slope with a few partials.
inline std::shared_ptr<const std::vector<double>> degradeSpectrum()
{
    std::vector<double> spectrum(1025);
    for (size_t i = 0; i < spectrum.size(); ++i)
    {
        const auto bin = static_cast<double>(std::max<size_t>(i, 1));
        auto db = -28.0 - 9.0 * std::log2(bin) + 4.0 * std::sin(0.37 * bin);
        for (const auto partial : { 9.0, 19.0, 38.0, 57.0 })
            db += 22.0 * std::exp(-std::pow((bin - partial) / 1.5, 2.0));
        spectrum[i] = db;
    }
    return std::make_shared<const std::vector<double>>(std::move(spectrum));
}

// 256 (left, right) pairs of a slightly wide two-tone signal.
inline std::shared_ptr<const std::vector<double>> stereoScopeFrame()
{
    std::vector<double> pairs;
    for (int i = 0; i < 256; ++i)
    {
        const auto t = i / 256.0 * 2.0 * 3.14159265358979;
        pairs.push_back(0.62 * std::sin(3.0 * t) + 0.18 * std::sin(11.0 * t));
        pairs.push_back(0.55 * std::sin(3.0 * t + 0.5) - 0.15 * std::sin(7.0 * t));
    }
    return std::make_shared<const std::vector<double>>(std::move(pairs));
}

// 192 points of six values: four hits, each an attack and a decaying body.
inline std::shared_ptr<const std::vector<double>> transientShaperFrames()
{
    std::vector<double> frames;
    for (int i = 0; i < 192; ++i)
    {
        const auto sinceHit = i % 48;
        const auto input = 0.9 * std::exp(-sinceHit / 9.0) + 0.04;
        const auto attack = sinceHit < 3 ? 1.0 - sinceHit / 3.0 : 0.0;
        const auto body = sinceHit >= 3 ? std::exp(-(sinceHit - 3) / 14.0) : 0.0;
        const auto gainDbOver24 = (attack * 6.0 - body * 2.5) / 24.0;
        const auto output = std::min(1.0, input * std::pow(10.0, gainDbOver24 * 24.0 / 20.0));
        frames.insert(frames.end(), { input, output, attack, body, 0.2 * body, gainDbOver24 });
    }
    return std::make_shared<const std::vector<double>>(std::move(frames));
}

} // namespace tramelo::testing
