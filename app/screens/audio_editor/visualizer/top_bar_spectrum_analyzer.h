#pragma once

#include "app/helpers/media/fft_plans.h"

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace tramelo
{

// The master output's magnitude spectrum for the top bar's visualizer: pure
// functions plus one process-wide cache of FFT plans. Spectra are in dB, one
// value per bin 0..N/2, each within -90..+6; 0 dB is a full-scale sine.
class TopBarSpectrumAnalyzer
{
public:
    static constexpr double floorDb = -90.0;
    static constexpr double ceilingDb = 6.0;

    // Interleaved stereo samples, left first, oldest frame first. Fewer than
    // 64 frames give the empty list.
    static std::vector<double> computeSpectrumDb(std::span<const double> samples);

    // The next displayed spectrum: rises fast, falls slowly, and an empty
    // target lets the previous one sink to the floor.
    static std::vector<double> smoothSpectrum(std::span<const double> previous, std::span<const double> target);

    // A weighted mean of linear amplitudes around the frequency, wider at high
    // frequencies where a log axis packs many bins into few pixels.
    static double sampleSpectrumDbAtHz(std::span<const double> spectrum, double frequencyHz, double sampleRateHz);

    // Which bins a reading at a frequency takes, and by what weights.
    struct BinWindow
    {
        enum class Kind
        {
            floor,    // nothing to read: the floor
            firstBin, // bin 1 as it is
            weighted
        };
        Kind kind = Kind::floor;
        int first = 0, count = 0;
        double weightSum = 0.0;
        std::array<double, 11> weights {};
    };

    // sampleSpectrumDbAtHz at fixed frequencies, each one's bins and weights
    // worked out once: they depend on the frequencies, the sample rate and the
    // spectrum's length, not on its values, which change on every poll.
    class Sampler
    {
    public:
        Sampler() = default;
        Sampler(std::span<const double> frequenciesHz, double sampleRateHz, std::size_t spectrumLength);

        // The level at each frequency, the same sampleSpectrumDbAtHz gives,
        // of a spectrum of the length given. Message thread only.
        void read(std::span<const double> spectrum, std::span<double> levels) const;

    private:
        std::vector<BinWindow> windows;
        std::vector<int> binsRead; // each bin any window reads, once
        mutable std::vector<double> amplitudes;
    };

    static double displayMaxHz(double sampleRateHz);

    // Message thread only; the plan of each size is made once and kept.
    static const RealFftPlan& fftForSize(int size);
};

} // namespace tramelo
