/*
 * Does the arithmetic behind the equaliser views: values to and from 0..1 positions, an
 * approximate response in dB, and pixel places. For a response curve, columnHz turns a column into
 * a frequency, parametricResponseDb or threeBandResponseDb sums the gains there, and responseY
 * places the sum. A spectrum goes another way: SpectrumScale::of derives bin width and dB range
 * from the frame, sampleSpectrumAtHz reads between bins, and SpectrumScale::y places the level. No
 * state is kept between calls.
 */
#include "app/widgets/effects_panel/eq_response_math.h"

#include "embedding/common/checked_clamp.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace tramelo::widgets::eq
{
namespace
{
constexpr double eqAxisLowHz = 20.0, eqAxisHighHz = 20000.0;
// 24 dB lands 0.4 of the height from the middle, which leaves a tenth of the height free at the
// top and bottom.
constexpr double eqResponseRangeDb = 24.0, eqResponseReach = 0.4;
constexpr double eqSilentDb = -120.0;

struct EqLogBounds
{
    double min, max, lnMin, lnMax;
};

// A lower bound that is not a positive number counts as 1; an upper bound
// not above it as lower + 1.
EqLogBounds eqGuardedLogBounds(double min, double max) noexcept
{
    // The lower bound is settled first because the upper one is tested against it: (0, 0) becomes
    // (1, 2). The negated comparisons catch NaN too.
    if (! (min > 0.0) || ! std::isfinite(min))
        min = 1.0;
    if (! (max > min) || ! std::isfinite(max))
        max = min + 1.0;
    return { min, max, std::log(min), std::log(max) };
}

double eqClamp(double v, double low, double high) noexcept
{
    return checkedClamp(v, low, high);
}

} // namespace

double toLogPos(double value, double min, double max) noexcept
{
    const auto b = eqGuardedLogBounds(min, max);
    const auto v = eqClamp(value, b.min, b.max);
    // For 200 in 20..20000 this is ln(10) / ln(1000), about 0.333.
    return eqClamp((std::log(v) - b.lnMin) / (b.lnMax - b.lnMin), 0.0, 1.0);
}

double fromLogPos(double position, double min, double max) noexcept
{
    const auto b = eqGuardedLogBounds(min, max);
    const auto p = eqClamp(position, 0.0, 1.0);
    // exp(ln 20) is 19.999999999999996: the ends are the bounds themselves,
    // and no position lands just outside the parameter's range.
    if (p <= 0.0 || p >= 1.0)
        return p <= 0.0 ? b.min : b.max;
    return eqClamp(std::exp(b.lnMin + (b.lnMax - b.lnMin) * p), b.min, b.max);
}

double linearPos(double value, double min, double max) noexcept
{
    // Equal bounds would divide by zero and give NaN.
    if (! (max > min))
        return 0.0;
    // 6 in -12..12 gives 18 / 24 = 0.75.
    return (eqClamp(value, min, max) - min) / (max - min);
}

double parseSlopeDbPerOct(const embedding::EncodableValue& value)
{
    constexpr double fallback = 12.0;
    if (reply::isNumber(value))
    {
        const auto n = reply::realOr(value, 0.0);
        if (std::isnan(n))
            return fallback;
        // A number is the index of a choice, not a slope: 0 to 3 give 12, 24, 36 and 48, and 2.7
        // counts as 2.
        return (eqClamp(std::trunc(n), 0.0, 3.0) + 1.0) * 12.0;
    }
    if (const auto* text = value.getIf<std::string>())
    {
        const auto first = std::find_if(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c) != 0; });
        if (first == text->end())
            return fallback;
        // Reads the first run of digits, so "24 dB" gives 24 and "12.5" gives 12. Summing in a
        // double avoids integer overflow on a long run.
        double n = 0.0;
        for (auto it = first; it != text->end() && std::isdigit(static_cast<unsigned char>(*it)) != 0; ++it)
            n = n * 10.0 + (*it - '0');
        return n;
    }
    return fallback;
}

int butterworthOrder(double slopeDbPerOct) noexcept
{
    if (std::isnan(slopeDbPerOct))
        return 1;
    // Each order adds 6 dB per octave, so 12 gives 2 and 24 gives 4. Clamping before the cast
    // keeps the value within int.
    return static_cast<int>(eqClamp(std::round(slopeDbPerOct / 6.0), 1.0, 16.0));
}

double butterworthLowpassDb(double hz, double cutoffHz, double slopeDbPerOct) noexcept
{
    const auto f = eqClamp(hz, 1.0, 96000.0);
    const auto fc = eqClamp(cutoffHz, 1.0, 96000.0);
    // At the cutoff the loss is 10 * log10(2), about 3 dB, whatever the order. At order 2, one
    // octave above it, 1 + 2^4 = 17 gives about -12.3 dB.
    return -10.0 * std::log10(1.0 + std::pow(f / fc, 2.0 * butterworthOrder(slopeDbPerOct)));
}

double butterworthHighpassDb(double hz, double cutoffHz, double slopeDbPerOct) noexcept
{
    const auto f = eqClamp(hz, 1.0, 96000.0);
    const auto fc = eqClamp(cutoffHz, 1.0, 96000.0);
    // The ratio is turned over, so the loss grows below the cutoff.
    return -10.0 * std::log10(1.0 + std::pow(fc / f, 2.0 * butterworthOrder(slopeDbPerOct)));
}

FilterCutoffs effectiveCutoffs(double hpfHz, double lpfHz) noexcept
{
    // A cutoff that is not a number is that filter off. Clamped, a low-pass
    // would land at 20 Hz and draw everything as cut.
    auto h = std::isnan(hpfHz) ? eqAxisLowHz : eqClamp(hpfHz, eqAxisLowHz, eqAxisHighHz);
    auto l = std::isnan(lpfHz) ? eqAxisHighHz : eqClamp(lpfHz, eqAxisLowHz, eqAxisHighHz);
    if (h >= l)
    {
        // Crossed cutoffs meet 1 Hz either side of their mean: 5000 and 1000 become 2999 and 3001.
        // Two at 20 become 20 and 21, since the clamp keeps them on the axis.
        const auto c = (h + l) / 2.0;
        h = eqClamp(c - 1.0, eqAxisLowHz, eqAxisHighHz);
        l = eqClamp(c + 1.0, eqAxisLowHz, eqAxisHighHz);
    }
    return { h, l };
}

double bellDb(double hz, double centreHz, double gainDb, double q) noexcept
{
    if (! (std::abs(gainDb) >= 0.1))
        return 0.0;
    // The width in octaves shrinks as q grows: q 1 gives 1.6, while q 20 gives 0.08, raised to
    // 0.12.
    const auto width = eqClamp(1.6 / eqClamp(q, 0.1, 20.0), 0.12, 2.5);
    const auto octaves = std::log2(hz / centreHz);
    // A centre of zero or below gives no finite distance; the band then adds nothing instead of
    // spoiling the sum.
    if (! std::isfinite(octaves))
        return 0.0;
    // With 6 dB and q 1, one octave off centre leaves 6 * exp(-1 / 5.12), about 4.9 dB.
    return gainDb * std::exp(-(octaves * octaves) / (2.0 * width * width));
}

double parametricResponseDb(const ParametricResponse& r, double hz) noexcept
{
    const auto cut = effectiveCutoffs(r.hpfHz, r.lpfHz);
    double sum = 0.0;
    // A cutoff within 1 Hz of its end of the axis counts as off. Otherwise a high-pass at 20 Hz
    // would still take 3 dB from the left edge.
    if (std::abs(cut.hpfHz - eqAxisLowHz) > 1.0)
        sum += butterworthHighpassDb(hz, cut.hpfHz, r.hpfSlopeDbPerOct);
    if (std::abs(cut.lpfHz - eqAxisHighHz) > 1.0)
        sum += butterworthLowpassDb(hz, cut.lpfHz, r.lpfSlopeDbPerOct);
    // The shorter list sets the number of bands; a missing q counts as 1.
    const auto bands = std::min(r.bandFreqsHz.size(), r.bandGainsDb.size());
    for (std::size_t j = 0; j < bands; ++j)
        sum += bellDb(hz, r.bandFreqsHz[j], r.bandGainsDb[j], j < r.bandQs.size() ? r.bandQs[j] : 1.0);
    return sum;
}

double threeBandResponseDb(const ThreeBandResponse& r, double hz) noexcept
{
    double sum = 0.0;
    // A smooth shelf: half the gain at lowHz itself, and of 6 dB about 0.28 remains an octave
    // above. The high band mirrors it with the opposite sign.
    if (std::abs(r.lowGainDb) >= 0.01)
        sum += r.lowGainDb / (1.0 + std::exp(3.0 * std::log2(hz / r.lowHz)));
    if (std::abs(r.midGainDb) >= 0.01)
    {
        const auto o = std::log2(hz / r.midHz);
        // 2.42 is 2 * 1.1^2, a bell of fixed width: 6 dB falls to about 4 an octave away.
        sum += r.midGainDb * std::exp(-(o * o) / 2.42);
    }
    if (std::abs(r.highGainDb) >= 0.01)
        sum += r.highGainDb / (1.0 + std::exp(-3.0 * std::log2(hz / r.highHz)));
    return sum;
}

double xForHz(double hz, double width) noexcept
{
    const auto f = eqClamp(hz, eqAxisLowHz, eqAxisHighHz);
    const auto t = (std::log(f) - std::log(eqAxisLowHz)) / (std::log(eqAxisHighHz) - std::log(eqAxisLowHz));
    return width * eqClamp(t, 0.0, 1.0);
}

double columnHz(int column, double width) noexcept
{
    // The inverse of xForHz, 1000 being 20000 / 20.
    return eqAxisLowHz * std::pow(1000.0, column / width);
}

double responseY(double db, double height) noexcept
{
    const auto r = eqClamp(db, -eqResponseRangeDb, eqResponseRangeDb);
    // Pixels count downwards, so gain is subtracted. At height 104, 0 dB is at 52, +12 at 31.2 and
    // +24 or more at 10.4.
    return height / 2.0 - (r / eqResponseRangeDb) * eqResponseReach * height;
}

double sampleSpectrumAtHz(std::span<const double> spectrum, double binHz, double hz, double nyquistHz) noexcept
{
    if (spectrum.empty() || ! (hz > 0.0) || ! (binHz > 0.0) || hz > nyquistHz)
        return eqSilentDb;
    const auto last = spectrum.size() - 1;
    const auto p = hz / binHz;
    // Bin 0 is passed over, as in the peak search of of(). The min covers a list of one value.
    if (p <= 1.0)
        return spectrum[std::min<std::size_t>(1, last)];
    if (p >= static_cast<double>(last))
        return spectrum[last];
    const auto k = static_cast<std::size_t>(std::floor(p));
    const auto t = p - static_cast<double>(k);
    // With bins 25 Hz apart, 110 Hz is position 4.4: 0.6 of bin 4 plus 0.4 of bin 5.
    return spectrum[k] * (1.0 - t) + spectrum[std::min(last, k + 1)] * t;
}

SpectrumScale SpectrumScale::of(std::span<const double> spectrum, double sampleRate) noexcept
{
    SpectrumScale s {};
    s.sampleRate = sampleRate > 1000.0 ? sampleRate : 44100.0;
    const auto n = static_cast<double>(spectrum.size());
    // 1025 values at 48000 Hz give 48000 / 2048, about 23.4 Hz per bin. One value or none gives 0,
    // which sampleSpectrumAtHz answers with silence.
    s.binHz = n > 1.0 ? s.sampleRate / (2.0 * (n - 1.0)) : 0.0;
    s.nyquistHz = s.sampleRate / 2.0;
    s.peakDb = eqSilentDb;
    for (std::size_t i = 1; i < spectrum.size(); ++i)
        if (spectrum[i] > s.peakDb)
            s.peakDb = spectrum[i];
    s.floorDb = std::max(s.peakDb - 70.0, -110.0);
    // A peak of -20 gives the range -90..-20. A silent frame gives -110..-104: the 6 dB minimum
    // keeps y() from dividing by zero.
    s.topDb = std::max(s.floorDb + 6.0, s.peakDb);
    return s;
}

double SpectrumScale::y(double db, double height) const noexcept
{
    const auto u = eqClamp((db - floorDb) / (topDb - floorDb), 0.0, 1.0);
    // At height 104 the floor sits at 102 and the peak near 12.6.
    return height - 2.0 - 0.86 * height * u;
}

bool spectrumDrawable(std::span<const double> spectrum) noexcept
{
    return spectrum.size() > 2;
}

} // namespace tramelo::widgets::eq
