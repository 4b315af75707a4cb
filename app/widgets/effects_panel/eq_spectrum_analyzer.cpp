#include "app/widgets/effects_panel/eq_spectrum_analyzer.h"


#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace tramelo::widgets
{
namespace
{
constexpr std::size_t minimumSamples = 64;
constexpr std::size_t smallestFft = 128;
constexpr std::size_t largestFft = 2048;
// Silence reads -240 dB instead of minus infinity.
constexpr double floorTerm = 0.000000000001;
constexpr double zeroHzDb = -120.0;
} // namespace

const RealFftPlan& EqSpectrumAnalyzer::fftForSize(int size) { return fftPlanForSize(size); }

std::vector<double> EqSpectrumAnalyzer::computeSpectrumDb(std::span<const double> samples)
{
    const auto length = samples.size();
    if (length < minimumSamples)
        return {};
    const auto size = std::clamp<std::size_t>(std::bit_ceil(length), smallestFft, largestFft);
    const auto n = std::min(size, length);
    const auto first = length - n;

    // The real-only transform works in place, its N/2 + 1 bins taking N + 2
    // floats; the buffer is kept between polls, so a tick allocates only its result.
    static std::vector<float> buffer;
    buffer.assign(size + 2, 0.0f);
    const double step = 2.0 * std::numbers::pi / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<float>(samples[first + i] * (0.5 - 0.5 * std::cos(step * static_cast<double>(i))));
    fftForSize(static_cast<int>(size)).performRealOnlyForwardTransform(buffer.data());

    const auto half = size / 2;
    const double scale = static_cast<double>(half);
    std::vector<double> spectrum(half + 1);
    spectrum[0] = zeroHzDb;
    for (std::size_t k = 1; k <= half; ++k)
        spectrum[k] = 20.0 * std::log10(std::hypot(static_cast<double>(buffer[2 * k]), static_cast<double>(buffer[2 * k + 1])) / scale + floorTerm);
    // In place, left to right: each entry averages its already smoothed left neighbour.
    for (std::size_t k = 1; k < half; ++k)
        spectrum[k] = (spectrum[k - 1] + spectrum[k] + spectrum[k + 1]) / 3.0;
    return spectrum;
}

} // namespace tramelo::widgets
