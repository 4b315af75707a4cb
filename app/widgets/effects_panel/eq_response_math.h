#pragma once

// The arithmetic of the two equaliser pages, free of views so that tests can
// read it: the logarithmic slider mapping, the slope texts, the approximate
// magnitude responses the preview cards draw, and how they place frequencies,
// gains and spectrum levels on a canvas. Responses are computed from the
// parameter values in the application; the engine's filters are not asked.

#include "embedding/encodable_value.h"

#include <span>
#include <vector>

namespace tramelo::widgets::eq
{

// Position 0..1 of a value between min and max on a logarithmic scale. A
// lower bound not above 0 counts as 1 and an upper bound not above the lower
// one as lower + 1, so neither function divides by zero or takes ln 0.
double toLogPos(double value, double min, double max) noexcept;
double fromLogPos(double position, double min, double max) noexcept;

// The fader position of a linear value; a range whose max equals its min
// (or is crossed) has no position and rests at 0.
double linearPos(double value, double min, double max) noexcept;

// dB per octave of a slope parameter's value: a number n is a choice index,
// (n clamped to 0..3 + 1) × 12; a text its first run of digits; else 12.
double parseSlopeDbPerOct(const embedding::EncodableValue& value);

// Exact n-th order Butterworth magnitude in dB, n = round(slope / 6) in 1..16.
int butterworthOrder(double slopeDbPerOct) noexcept;
double butterworthLowpassDb(double hz, double cutoffHz, double slopeDbPerOct) noexcept;
double butterworthHighpassDb(double hz, double cutoffHz, double slopeDbPerOct) noexcept;

struct ParametricResponse
{
    double hpfHz = 80.0, lpfHz = 12000.0, hpfSlopeDbPerOct = 12.0, lpfSlopeDbPerOct = 12.0;
    std::span<const double> bandGainsDb, bandFreqsHz, bandQs;
};

// The filter cutoffs as drawn: clamped to 20 Hz..20 kHz; crossed cutoffs
// move to 1 Hz either side of their mean; one that is not a number is off.
struct FilterCutoffs
{
    double hpfHz, lpfHz;
};
FilterCutoffs effectiveCutoffs(double hpfHz, double lpfHz) noexcept;

// Gaussian bell over octaves (not a peaking biquad); |gain| below 0.1 adds nothing.
double bellDb(double hz, double centreHz, double gainDb, double q) noexcept;
// The summed EQ Parametric response, unclamped.
double parametricResponseDb(const ParametricResponse& r, double hz) noexcept;

struct ThreeBandResponse
{
    double lowGainDb = 0.0, midGainDb = 0.0, highGainDb = 0.0;
    double lowHz = 140.0, midHz = 1200.0, highHz = 8000.0;
};
double threeBandResponseDb(const ThreeBandResponse& r, double hz) noexcept;

// Canvas placement. x of a frequency on the 20 Hz..20 kHz log axis.
double xForHz(double hz, double width) noexcept;
// The frequency of response column i of a canvas w wide.
double columnHz(int column, double width) noexcept;
// y of a response in dB: clamped to ±24, which lie 40 % of the height from the middle.
double responseY(double db, double height) noexcept;

// The level of a one-sided spectrum (index 0 at 0 Hz) at a frequency,
// interpolated between bins; -120 outside it.
double sampleSpectrumAtHz(std::span<const double> spectrum, double binHz, double hz, double nyquistHz) noexcept;

// How a spectrum is scaled onto the card: its floor and top follow its peak
// (the 0 Hz bin ignored), so a quiet signal still fills the height.
struct SpectrumScale
{
    double sampleRate, binHz, nyquistHz, peakDb, floorDb, topDb;

    static SpectrumScale of(std::span<const double> spectrum, double sampleRate) noexcept;
    // y of a level on a canvas of that height: the floor at h - 2, the top 0.86 h above it.
    double y(double db, double height) const noexcept;
};

// A spectrum is drawn only when it holds more than two entries.
bool spectrumDrawable(std::span<const double> spectrum) noexcept;

} // namespace tramelo::widgets::eq
