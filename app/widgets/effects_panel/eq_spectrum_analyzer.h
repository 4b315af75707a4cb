#pragma once

#include "app/helpers/media/fft_plans.h"

#include <span>
#include <vector>

namespace tramelo::widgets
{

// The live spectrum behind the EQ and Degrade curves, from the engine's
// recent waveform samples: N/2 + 1 smoothed magnitudes in dB from 0 Hz to
// the Nyquist frequency, N the FFT size (128..2048), 0 dB a full-scale sine
// read through the Hann window's gain. Message thread only: the plans and
// the work buffer are shared by every panel.
class EqSpectrumAnalyzer
{
public:
    // Samples oldest first; fewer than 64 give the empty list.
    static std::vector<double> computeSpectrumDb(std::span<const double> samples);

    // The plan of one power-of-two size, shared with every other spectrum view.
    static const RealFftPlan& fftForSize(int size);
};

} // namespace tramelo::widgets
