#include "app/screens/audio_editor/visualizer/top_bar_spectrum_analyzer.h"


#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>

namespace tramelo
{
namespace
{

constexpr int minimumFrames = 64;
constexpr int smallestFft = 256;
constexpr int largestFft = 2048;

constexpr double dbToLogAmplitude = std::numbers::ln10 / 20.0;
constexpr double dbPerLogAmplitude = 20.0 / std::numbers::ln10;

double clampDb(double db)
{
    return std::clamp(db, TopBarSpectrumAnalyzer::floorDb, TopBarSpectrumAnalyzer::ceilingDb);
}

// The Hann window over n - 1 for the last block length asked for.
const std::vector<double>& hannWindow(int n)
{
    thread_local std::vector<double> window;
    if (static_cast<int>(window.size()) != n)
    {
        window.resize(static_cast<std::size_t>(n));
        const double twoPi = 2.0 * std::numbers::pi;
        for (int i = 0; i < n; ++i)
            window[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(twoPi * i / (n - 1));
    }
    return window;
}

} // namespace

const RealFftPlan& TopBarSpectrumAnalyzer::fftForSize(int size) { return fftPlanForSize(size); }

std::vector<double> TopBarSpectrumAnalyzer::computeSpectrumDb(std::span<const double> samples)
{
    const auto frames = static_cast<int>(std::min<std::size_t>(samples.size() / 2, 1u << 30));
    if (frames < minimumFrames)
        return {};
    const int size = std::clamp(static_cast<int>(std::bit_ceil(static_cast<unsigned>(frames))), smallestFft, largestFft);
    const int n = std::min(size, frames);
    const auto first = static_cast<std::size_t>(frames - n) * 2;

    // The real-only transform works in place, its N/2 + 1 bins taking N + 2
    // floats. The buffers and the window are kept between polls: the block
    // size rarely changes. Only what the block leaves unwritten is zeroed.
    thread_local std::vector<float> left, right;
    left.resize(static_cast<std::size_t>(size) + 2);
    right.resize(left.size());
    std::fill(left.begin() + n, left.end(), 0.0f);
    std::fill(right.begin() + n, right.end(), 0.0f);
    const auto& window = hannWindow(n);
    for (int i = 0; i < n; ++i)
    {
        const double w = window[static_cast<std::size_t>(i)];
        left[static_cast<std::size_t>(i)] = static_cast<float>(samples[first + 2 * static_cast<std::size_t>(i)] * w);
        right[static_cast<std::size_t>(i)] = static_cast<float>(samples[first + 2 * static_cast<std::size_t>(i) + 1] * w);
    }
    const auto& fft = fftForSize(size);
    fft.performRealOnlyForwardTransform(left.data());
    fft.performRealOnlyForwardTransform(right.data());

    const int half = size / 2;
    const double scale = size * 0.25;
    // Squared magnitudes straight from the bins: the mean of both channels'
    // powers needs no square root of each.
    const double powerScale = 1.0 / (2.0 * scale * scale);
    const auto power = [](const std::vector<float>& bins, std::size_t at) {
        const double re = bins[at], im = bins[at + 1];
        return re * re + im * im;
    };
    // A bin well below the floor clamps to it: most of a spectrum lies
    // there, so its logarithm is not taken. The margin keeps the bins near
    // the floor to the logarithm, whatever its rounding.
    static const double belowFloor = [] {
        const double amplitude = std::exp(floorDb * dbToLogAmplitude) * (1.0 - 1e-9) - 1e-12;
        return amplitude * amplitude * (1.0 - 1e-9);
    }();
    std::vector<double> levels(static_cast<std::size_t>(half) + 1, floorDb);
    for (int k = 1; k <= half; ++k)
    {
        const auto at = static_cast<std::size_t>(k) * 2;
        const double meanPower = (power(left, at) + power(right, at)) * powerScale;
        if (meanPower < belowFloor)
            continue;
        // 20 log10 through the natural log, which costs half as much.
        levels[static_cast<std::size_t>(k)] = clampDb(dbPerLogAmplitude * std::log(std::sqrt(meanPower) + 1e-12));
    }
    // Smoothed in place: each bin reads its left neighbour as it was before.
    double unsmoothedLeft = levels[0];
    for (std::size_t k = 1; k + 1 < levels.size(); ++k)
    {
        const double level = levels[k];
        levels[k] = clampDb(0.2 * unsmoothedLeft + 0.6 * level + 0.2 * levels[k + 1]);
        unsmoothedLeft = level;
    }
    return levels;
}

std::vector<double> TopBarSpectrumAnalyzer::smoothSpectrum(std::span<const double> previous, std::span<const double> target)
{
    if (target.empty())
    {
        std::vector<double> sunk(previous.begin(), previous.end());
        for (auto& v : sunk)
            v = std::max(floorDb, 0.82 * v - 16.2);
        return sunk;
    }
    if (previous.size() != target.size())
        return { target.begin(), target.end() };
    std::vector<double> next(target.size());
    for (std::size_t k = 0; k < target.size(); ++k)
    {
        const double t = target[k];
        const double p = previous[k];
        const double d = t - p;
        next[k] = std::abs(d) >= 0.05 ? p + d * (t > p ? 0.42 : 0.18) : t;
    }
    return next;
}

namespace
{

using SpectrumBinWindow = TopBarSpectrumAnalyzer::BinWindow;

SpectrumBinWindow binWindowAt(std::size_t spectrumLength, double frequencyHz, double sampleRateHz)
{
    SpectrumBinWindow window;
    if (spectrumLength < 2 || !(frequencyHz > 0.0) || !(sampleRateHz > 1000.0))
        return window;
    const auto length = static_cast<int>(spectrumLength);
    const double binWidth = sampleRateHz / (2.0 * (length - 1));
    if (!(binWidth > 0.0) || frequencyHz > sampleRateHz / 2.0)
        return window;
    const int top = std::max(1, length - 4);
    const double position = std::clamp(frequencyHz / binWidth, 1.0, static_cast<double>(top));
    if (position <= 1.0)
    {
        window.kind = SpectrumBinWindow::Kind::firstBin;
        return window;
    }
    window.kind = SpectrumBinWindow::Kind::weighted;
    const int h = frequencyHz >= 8000.0 ? 5 : frequencyHz >= 4000.0 ? 3 : 2;
    const int centre = std::clamp(static_cast<int>(std::lround(position)), 1, top);
    window.first = std::max(1, centre - h);
    window.count = std::min(top, centre + h) - window.first + 1;
    for (int i = 0; i < window.count; ++i)
    {
        const double weight = std::max(0.15, 1.0 - std::abs(window.first + i - position) / (h + 1));
        window.weights[static_cast<std::size_t>(i)] = weight;
        window.weightSum += weight;
    }
    return window;
}

// 10^(dB / 20) through exp: a quarter of the painting's time went to pow.
// Bins on the floor, most of them, share one amplitude.
double amplitudeOfDb(double value)
{
    static const double floorAmplitude = std::exp(TopBarSpectrumAnalyzer::floorDb * dbToLogAmplitude);
    const double db = clampDb(value);
    return db == TopBarSpectrumAnalyzer::floorDb ? floorAmplitude : std::exp(db * dbToLogAmplitude);
}

template <typename AmplitudeOfBin>
double readBinWindow(std::span<const double> spectrum, const SpectrumBinWindow& window, AmplitudeOfBin&& amplitudeOfBin)
{
    if (window.kind == SpectrumBinWindow::Kind::floor)
        return TopBarSpectrumAnalyzer::floorDb;
    if (window.kind == SpectrumBinWindow::Kind::firstBin)
        return spectrum[1];
    double amplitudeSum = 0.0;
    for (int i = 0; i < window.count; ++i)
        amplitudeSum += window.weights[static_cast<std::size_t>(i)] * amplitudeOfBin(window.first + i);
    if (window.weightSum <= 0.0 || amplitudeSum <= 0.0)
        return TopBarSpectrumAnalyzer::floorDb;
    // 20 log10 through the natural log, as the spectrum's own levels are.
    return clampDb(dbPerLogAmplitude * std::log(amplitudeSum / window.weightSum));
}

} // namespace

double TopBarSpectrumAnalyzer::sampleSpectrumDbAtHz(std::span<const double> spectrum, double frequencyHz, double sampleRateHz)
{
    return readBinWindow(spectrum, binWindowAt(spectrum.size(), frequencyHz, sampleRateHz),
                         [spectrum](int k) { return amplitudeOfDb(spectrum[static_cast<std::size_t>(k)]); });
}

TopBarSpectrumAnalyzer::Sampler::Sampler(std::span<const double> frequenciesHz, double sampleRateHz, std::size_t spectrumLength)
    : amplitudes(spectrumLength)
{
    windows.reserve(frequenciesHz.size());
    std::vector<bool> read(spectrumLength);
    for (const double f : frequenciesHz)
    {
        const auto& window = windows.emplace_back(binWindowAt(spectrumLength, f, sampleRateHz));
        for (int k = window.first; k < window.first + window.count; ++k)
            read[static_cast<std::size_t>(k)] = true;
    }
    for (std::size_t k = 0; k < read.size(); ++k)
        if (read[k])
            binsRead.push_back(static_cast<int>(k));
}

void TopBarSpectrumAnalyzer::Sampler::read(std::span<const double> spectrum, std::span<double> levels) const
{
    // Neighbouring low frequencies share most of their bins: each bin's
    // amplitude is worked out once.
    for (const int k : binsRead)
        amplitudes[static_cast<std::size_t>(k)] = amplitudeOfDb(spectrum[static_cast<std::size_t>(k)]);
    for (std::size_t i = 0; i < windows.size() && i < levels.size(); ++i)
        levels[i] = readBinWindow(spectrum, windows[i], [this](int k) { return amplitudes[static_cast<std::size_t>(k)]; });
}

double TopBarSpectrumAnalyzer::displayMaxHz(double sampleRateHz)
{
    const double nyquist = sampleRateHz > 1000.0 ? sampleRateHz / 2.0 : 22050.0;
    return std::min(20000.0, nyquist * 0.98);
}

} // namespace tramelo
