// The equaliser pages' arithmetic: the log slider mapping with its bound
// guards, the slope texts, the Butterworth and bell terms, the 3-Band shelves
// and bell, and where responses and spectrum levels land on a canvas.
#include "app/widgets/effects_panel/eq_response_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace tramelo
{
namespace
{
using namespace widgets::eq;
// The tables below pass NaN in as an input and expect an ordinary number back. NaN compares
// unequal to itself, so a NaN that leaked through would fail EXPECT_EQ and EXPECT_NEAR alike.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(EqResponseMath, LogPositionsGuardTheirBounds)
{
    struct Case
    {
        const char* what;
        // The calls run while the table is built, so each row already holds its result. A
        // tolerance of 0.0 asks for the exact number, which suits the guarded cases that return a
        // bound.
        double got, expected, tolerance;
    };
    // A position is ln(v / min) / ln(max / min), so half way on 20..20000 is the geometric mean,
    // sqrt(20 * 20000) = 632.456. With min 0 counted as 1, the value 5 on 0..100 gives ln 5 / ln
    // 100 = 0.349. NaN goes to the bottom as a position or a value, but NaN bounds put the value 5
    // at 1.0.
    const Case cases[] = {
        { "1 kHz on 20..20k", toLogPos(1000, 20, 20000), std::log(50.0) / std::log(1000.0), 1e-12 },
        { "half way on 20..20k", fromLogPos(0.5, 20, 20000), 632.456, 0.001 },
        { "min 0 counts as 1", toLogPos(5, 0, 100), 0.349, 0.0005 },
        { "min 0 at the bottom", fromLogPos(0, 0, 100), 1.0, 1e-12 },
        { "equal bounds: max is min + 1", fromLogPos(1, 100, 100), 101.0, 1e-9 },
        { "equal bounds: below the range", toLogPos(50, 100, 100), 0.0, 0.0 },
        { "position below 0", fromLogPos(-0.5, 20, 20000), 20.0, 1e-9 },
        { "position above 1", fromLogPos(1.5, 20, 20000), 20000.0, 1e-6 },
        { "value below the range", toLogPos(1, 20, 20000), 0.0, 0.0 },
        { "value above the range", toLogPos(1e9, 20, 20000), 1.0, 1e-12 },
        { "NaN position", fromLogPos(nan, 20, 20000), 20.0, 1e-9 },
        { "NaN value", toLogPos(nan, 20, 20000), 0.0, 0.0 },
        { "NaN bounds", toLogPos(5, nan, nan), 1.0, 0.0 },
        { "linear middle", linearPos(50, 0, 100), 0.5, 0.0 },
        { "linear equal bounds rest at 0 (no NaN)", linearPos(3, 3, 3), 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
}

// A slider at either end sends the bound itself, never a value a rounding
// puts just outside the parameter's range (exp(ln 20) is below 20).
TEST(EqResponseMath, EveryLogPositionLandsInsideTheBoundsAndTheEndsOnThem)
{
    // The range from 0.1 to 10 has a lower bound whose logarithm is negative; the others lie
    // wholly above 1.
    const std::pair<double, double> ranges[] = { { 20, 20000 }, { 20, 18000 }, { 0.1, 10 }, { 1000, 20000 }, { 20, 2000 } };
    for (const auto& [min, max] : ranges)
    {
        SCOPED_TRACE(std::to_string(min) + ".." + std::to_string(max));
        // Both ends are compared exactly, because a rounded exp(ln(min)) could miss the bound by
        // one last digit.
        EXPECT_EQ(fromLogPos(0.0, min, max), min);
        EXPECT_EQ(fromLogPos(1.0, min, max), max);
        for (const int divisions : { 200, 220 })
            for (int k = 0; k <= divisions; ++k)
            {
                // The cast keeps this a floating division; as integers, k / divisions would be 0
                // for each k but the last.
                const auto v = fromLogPos(static_cast<double>(k) / divisions, min, max);
                // The condition is written so that NaN fails it too, since both comparisons with
                // NaN are false. ASSERT stops the test at the first bad position instead of
                // reporting hundreds.
                ASSERT_TRUE(v >= min && v <= max) << k << "/" << divisions << " gives " << v;
            }
    }
}

TEST(EqResponseMath, OneDivisionOfAFilterSliderAndOfAFaderOver20To20k)
{
    // One division multiplies the frequency by 1000^(1/divisions), as 20000 / 20 = 1000. With 220
    // divisions that is 1.0319, with 200 it is 1.0351.
    EXPECT_NEAR(fromLogPos(1.0 / 220, 20, 20000) / 20.0, 1.0319, 0.00005);
    EXPECT_NEAR(fromLogPos(1.0 / 200, 20, 20000) / 20.0, 1.0351, 0.00005);
    // The same ratio holds in the middle of the travel, which is what makes the mapping
    // logarithmic: a step is a fixed musical interval, not a fixed number of hertz.
    EXPECT_NEAR(fromLogPos(101.0 / 220, 20, 20000) / fromLogPos(100.0 / 220, 20, 20000), std::pow(1000.0, 1.0 / 220), 1e-12);
}

TEST(EqResponseMath, SlopeValuesBecomeDbPerOctave)
{
    using embedding::EncodableValue;
    // Text is read for its number, while a numeric value is a choice index giving (index + 1) *
    // 12. The index is cut to a whole number and held to 0..3: 2.9 becomes 2 and gives 36, 7
    // becomes 3 and gives 48, -2 becomes 0 and gives 12. Text without a number, an empty value, a
    // bool and NaN fall back to 12.
    const std::pair<EncodableValue, double> cases[] = {
        { EncodableValue("12 dB/Oct"), 12 }, { EncodableValue("36 dB/Oct"), 36 }, { EncodableValue(1.0), 24 },
        { EncodableValue(std::int32_t(7)), 48 }, { EncodableValue(-2.0), 12 }, { EncodableValue(2.9), 36 },
        { EncodableValue("steep"), 12 },     { EncodableValue(), 12 },           { EncodableValue(true), 12 },
        { EncodableValue(nan), 12 },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(parseSlopeDbPerOct(value), expected) << static_cast<int>(value.kindIndex());
}

TEST(EqResponseMath, ButterworthTermsAreExact)
{
    for (const auto slope : { 3.0, 6.0, 12.0, 24.0, 48.0, 96.0 })
    {
        // At the cutoff a Butterworth filter passes half the power whatever its order, and 10 *
        // log10(1/2) is -3.0103 dB.
        EXPECT_NEAR(butterworthLowpassDb(1000, 1000, slope), -3.0103, 0.0001) << slope;
        EXPECT_NEAR(butterworthHighpassDb(1000, 1000, slope), -3.0103, 0.0001) << slope;
    }
    // One octave past the cutoff the loss is 10 * log10(1 + 2^(2n)). 12 dB per octave is order 2,
    // so 10 * log10(17) = 12.30; 24 is order 4, so 10 * log10(257) = 24.10.
    EXPECT_NEAR(butterworthLowpassDb(2000, 1000, 12), -12.30, 0.005);
    EXPECT_NEAR(butterworthHighpassDb(500, 1000, 12), -12.30, 0.005);
    EXPECT_NEAR(butterworthLowpassDb(2000, 1000, 24), -24.10, 0.005);
    // The order is slope / 6, rounded and held to 1..16. 9 / 6 = 1.5 rounds up to 2 and 93 / 6 =
    // 15.5 to 16, while 0, negative slopes and NaN end at 1.
    const std::pair<double, int> orders[] = { { 12, 2 }, { 9, 2 }, { 3, 1 }, { 0, 1 }, { 93, 16 }, { 1000, 16 }, { -12, 1 }, { nan, 1 } };
    for (const auto& [slope, order] : orders)
        EXPECT_EQ(butterworthOrder(slope), order) << slope;
}

TEST(EqResponseMath, BellBandsAreGaussiansOverOctaves)
{
    const std::vector<double> gains { 12.0 }, freqs { 1000.0 }, qs { 1.0 };
    ParametricResponse r { 20.0, 20000.0, 12.0, 12.0, gains, freqs, qs };
    // The tolerance is tight enough to notice a filter that is still on: a 12 dB lowpass at 20 kHz
    // would already take about 0.00003 dB at 1 kHz.
    EXPECT_NEAR(parametricResponseDb(r, 1000), 12.0, 1e-9) << "both filters off at the axis ends";
    // One octave either side gives the same value. 9.87 is 12 * exp(-1 / (2 * 1.6 * 1.6)), a bell
    // 1.6 octaves wide at Q 1.
    EXPECT_NEAR(parametricResponseDb(r, 500), 9.87, 0.005);
    EXPECT_NEAR(parametricResponseDb(r, 2000), 9.87, 0.005);
    // A gain this small counts as no band at all, so the result is exactly 0 even at the centre,
    // where the bell would otherwise give the full 0.05 dB.
    EXPECT_EQ(bellDb(1000, 1000, 0.05, 1.0), 0.0);
    // Q 0 acts as 0.1 (2.5 octaves wide), Q 100 as 20 (0.12 octave).
    EXPECT_DOUBLE_EQ(bellDb(500, 1000, 12, 0), bellDb(500, 1000, 12, 0.1));
    // 500 Hz is one octave below 1000, so the squared distance in the exponent is 1.
    EXPECT_NEAR(bellDb(500, 1000, 12, 0), 12 * std::exp(-1 / (2 * 2.5 * 2.5)), 1e-12);
    EXPECT_DOUBLE_EQ(bellDb(1100, 1000, 12, 100), bellDb(1100, 1000, 12, 20));
    EXPECT_NEAR(bellDb(1100, 1000, 12, 100), 12 * std::exp(-std::pow(std::log2(1.1), 2) / (2 * 0.12 * 0.12)), 1e-12);
    // A missing Q counts as 1.
    ParametricResponse noQ { 20.0, 20000.0, 12.0, 12.0, gains, freqs, {} };
    EXPECT_DOUBLE_EQ(parametricResponseDb(noQ, 500), parametricResponseDb(r, 500));
}

TEST(EqResponseMath, CrossedFiltersMeetAroundTheirMean)
{
    // The highpass lies above the lowpass here, so both move to 1 Hz either side of their mean:
    // (1000 + 500) / 2 = 750 gives 749 and 751.
    const auto cut = effectiveCutoffs(1000, 500);
    EXPECT_EQ(cut.hpfHz, 749.0);
    EXPECT_EQ(cut.lpfHz, 751.0);
    ParametricResponse r { 1000, 500, 12, 12, {}, {}, {} };
    // The response must use the moved cutoffs, not the crossed ones it was given, and adds the two
    // filters in dB.
    EXPECT_NEAR(parametricResponseDb(r, 750), butterworthHighpassDb(750, 749, 12) + butterworthLowpassDb(750, 751, 12), 1e-12);
    // Cutoffs outside the axis are pulled to its ends, 20 and 20000 Hz, the two values at which a
    // filter counts as off.
    const auto edges = effectiveCutoffs(5, 1e6);
    EXPECT_EQ(edges.hpfHz, 20.0);
    EXPECT_EQ(edges.lpfHz, 20000.0);
    // A cutoff the engine reports as not a number is that filter off, the other one kept.
    for (const auto& [hpf, lpf, wantH, wantL] : { std::tuple { nan, 500.0, 20.0, 500.0 }, std::tuple { 300.0, nan, 300.0, 20000.0 },
                                                  std::tuple { nan, nan, 20.0, 20000.0 } })
    {
        SCOPED_TRACE(::testing::Message() << hpf << " " << lpf);
        const auto off = effectiveCutoffs(hpf, lpf);
        EXPECT_EQ(off.hpfHz, wantH);
        EXPECT_EQ(off.lpfHz, wantL);
        ParametricResponse flat { hpf, lpf, 12, 12, {}, {}, {} };
        // The expected curve leaves out the term of a NaN cutoff, so the last row, with both
        // missing, expects a flat 0 dB.
        const auto expected = (std::isnan(hpf) ? 0.0 : butterworthHighpassDb(2000, hpf, 12)) + (std::isnan(lpf) ? 0.0 : butterworthLowpassDb(2000, lpf, 12));
        EXPECT_NEAR(parametricResponseDb(flat, 2000), expected, 1e-12);
    }
}

TEST(EqResponseMath, ThreeBandShelvesAndMidBell)
{
    const ThreeBandResponse mid { 0.0, 6.0, 0.0, 140, 1200, 8000 };
    // The mid bell has its full gain at its centre and falls evenly over octaves: 600 and 2400 Hz
    // are each one octave away and both read 3.97 of the 6 dB.
    EXPECT_NEAR(threeBandResponseDb(mid, 1200), 6.0, 1e-12);
    EXPECT_NEAR(threeBandResponseDb(mid, 600), 3.97, 0.005);
    EXPECT_NEAR(threeBandResponseDb(mid, 2400), 3.97, 0.005);
    const ThreeBandResponse low { 10.0, 0.0, 0.0, 140, 1200, 8000 };
    // A shelf has half its gain at its corner frequency. One octave to either side it gives 9.53
    // and 0.47, which add up to the full 10 dB.
    EXPECT_NEAR(threeBandResponseDb(low, 140), 5.0, 1e-12);
    EXPECT_NEAR(threeBandResponseDb(low, 70), 9.53, 0.005);
    EXPECT_NEAR(threeBandResponseDb(low, 280), 0.47, 0.005);
    const ThreeBandResponse high { 0.0, 0.0, 10.0, 140, 1200, 8000 };
    EXPECT_NEAR(threeBandResponseDb(high, 16000), 9.53, 0.005);
    // Gains this close to 0 count as none. At 1200 Hz the mid bell alone would otherwise give
    // 0.005 dB, so the exact 0 shows the cut.
    EXPECT_EQ(threeBandResponseDb({ 0.005, 0.005, 0.005, 140, 1200, 8000 }, 1200), 0.0);
}

TEST(EqResponseMath, CanvasPlacement)
{
    // x is the log position on 20..20000 Hz times the width, so the geometric mean lands at 200 of
    // 400 pixels. Frequencies outside the axis stay on its edges.
    EXPECT_EQ(xForHz(20, 400), 0.0);
    EXPECT_NEAR(xForHz(632.456, 400), 200.0, 0.01);
    EXPECT_EQ(xForHz(20000, 400), 400.0);
    EXPECT_EQ(xForHz(5, 400), 0.0);
    EXPECT_EQ(xForHz(1e6, 400), 400.0);
    // columnHz is the way back from a pixel column to its frequency, checked at the same points as
    // xForHz.
    EXPECT_EQ(columnHz(0, 400), 20.0);
    EXPECT_NEAR(columnHz(200, 400), 632.456, 0.001);
    // ±24 dB lie 40 % of the height from the middle; beyond is drawn flat there.
    EXPECT_EQ(responseY(0, 100), 50.0);
    EXPECT_EQ(responseY(24, 100), 10.0);
    EXPECT_EQ(responseY(40, 100), 10.0);
    EXPECT_EQ(responseY(-40, 100), 90.0);
}

TEST(EqResponseMath, SpectrumLevelsAndScale)
{
    // 5 entries at 8 kHz: bins of 1 kHz, Nyquist 4 kHz.
    const std::vector<double> s { 0.0, -40.0, -20.0, -60.0, -80.0 };
    const auto scale = SpectrumScale::of(s, 8000);
    // Five entries belong to a transform of (5 - 1) * 2 = 8 samples, so a bin is 8000 / 8 = 1000
    // Hz.
    EXPECT_EQ(scale.binHz, 1000.0);
    EXPECT_EQ(scale.nyquistHz, 4000.0);
    EXPECT_EQ(scale.peakDb, -20.0) << "the 0 Hz bin is ignored";
    EXPECT_EQ(scale.floorDb, -90.0);
    EXPECT_EQ(scale.topDb, -20.0);
    // The floor is drawn at 98 % of the height and the top level 86 % above it, at 12.
    EXPECT_EQ(scale.y(-90, 100), 98.0);
    EXPECT_NEAR(scale.y(-20, 100), 98.0 - 86.0, 1e-12);

    EXPECT_EQ(sampleSpectrumAtHz(s, 1000, 500, 4000), -40.0) << "at or below one bin: entry 1";
    // 1500 Hz lies half way between entry 1 (-40) and entry 2 (-20), and the levels are
    // interpolated in dB.
    EXPECT_EQ(sampleSpectrumAtHz(s, 1000, 1500, 4000), -30.0);
    // Nyquist itself still reads the last entry; 1 Hz above it gives the -120 used for no signal.
    EXPECT_EQ(sampleSpectrumAtHz(s, 1000, 4000, 4000), -80.0);
    EXPECT_EQ(sampleSpectrumAtHz(s, 1000, 4001, 4000), -120.0) << "above Nyquist";
    EXPECT_EQ(sampleSpectrumAtHz({}, 1000, 500, 4000), -120.0);
    // An empty spectrum or a bin width of 0 gives -120 as well, before anything is indexed or
    // divided.
    EXPECT_EQ(sampleSpectrumAtHz(s, 0, 500, 4000), -120.0);

    const std::vector<double> silent(9, -120.0);
    const auto quiet = SpectrumScale::of(silent, 48000);
    // For silence the floor stops at -110 and the top stays 6 dB above it, so the scale keeps a
    // height to divide by. The -120 level lies under the floor and is drawn on it.
    EXPECT_EQ(quiet.floorDb, -110.0);
    EXPECT_EQ(quiet.topDb, -104.0);
    EXPECT_EQ(quiet.y(-120, 100), 98.0);

    // A sample rate of 0 is replaced by 44100, and the bin width follows from the replacement:
    // 44100 / 8.
    EXPECT_EQ(SpectrumScale::of(s, 0).sampleRate, 44100.0);
    EXPECT_EQ(SpectrumScale::of(s, 0).binHz, 44100.0 / 8.0);
    // Three entries are the least that can be drawn; with two, only one would remain beside the
    // ignored 0 Hz bin.
    EXPECT_TRUE(spectrumDrawable(std::vector<double>(3, -60.0)));
    EXPECT_FALSE(spectrumDrawable(std::vector<double>(2, -60.0)));
}

} // namespace
} // namespace tramelo
