/*
 * Checks the numbers behind the degrade effect's preview picture without painting it. Free
 * functions turn spread, tone and mode into band edges, chip texts and curve levels, and the
 * layout function combines them with a sample rate and a spectrum into geometry for a given size.
 * Frequencies are compared in octaves, since the band and its fall-off are symmetrical on a
 * logarithmic scale. The last test decides when a painter built from new inputs has to repaint.
 */
#include "app/widgets/effects_panel/degrade_preview.h"

#include "tests/support/scoped_kit_language.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
using namespace widgets;

// Each call makes a new shared object, even for equal values, and the repaint test depends on
// that.
std::shared_ptr<const std::vector<double>> spectrumOf(std::vector<double> values)
{
    return std::make_shared<const std::vector<double>>(std::move(values));
}

// The width is 0.15 + 7.85 x (spread / 100)^2 octaves: at 40 that is 0.15 + 7.85 x 0.16 = 1.406,
// and at 100 it is 8. Spreads outside 0 to 100 are held to that range, so -20 acts as 0 and 250 as
// 100.
TEST(DegradePreview, SpreadWidensTheBandQuadraticallyInOctaves)
{
    const struct
    {
        double spread, octaves;
    } cases[] = { { 0, 0.15 }, { 40, 1.406 }, { 100, 8.0 }, { -20, 0.15 }, { 250, 8.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR(degradeSpreadPercentToOctaves(c.spread), c.octaves, 1e-12) << c.spread;

    const auto [low, high] = degradeBandEdgesHz(20000, 0, 1000);
    EXPECT_NEAR(std::log2(high / low), 0.15, 1e-12) << "spread 0: 0.15 octave around the tone";
    // The tone is the geometric mean of the edges, not their average, because half the octaves lie
    // on either side.
    EXPECT_NEAR(std::sqrt(low * high), 1000.0, 1e-9);
    // The tone of 10 is first raised to 20. Half of 1.406 octaves above that is about 32.6, while
    // the lower edge cannot go below 20.
    const auto [lowEdge, highEdge] = degradeBandEdgesHz(20000, 40, 10);
    EXPECT_EQ(lowEdge, 20.0) << "a tone below 20 Hz sits at 20 Hz";
    EXPECT_GT(highEdge, 20.0);
    // Four octaves above 15000 would be 240000, so the upper edge stops at the given top.
    EXPECT_EQ(degradeBandEdgesHz(20000, 100, 15000).second, 20000.0) << "held at the top";
}

TEST(DegradePreview, ChipTextsUseTheUncappedNyquist)
{
    // Read in English whatever the machine's language.
    testing::ScopedKitLanguage english("en");
    // The inputs are listed as spectrum, sample rate, mode, tone, depth and spread. At 6000 with a
    // spread of 40 the edges are about 3686 and 9767, shown as 3.7k and 9.8k. At 96 kHz the text
    // goes up to 48k, and 15000 / 16 = 937.5 is shown as 938. The sine text gives the tone as
    // entered, without raising 10 to 20. A depth of -0.3 must round to "0%" and not "-0%".
    const struct
    {
        const char* name;
        DegradePreviewInputs inputs;
        DegradeChipTexts texts;
    } cases[] = {
        { "defaults", {}, { "Noise", "35% depth", "3.7k-9.8k focus" } },
        { "96 kHz", { nullptr, 96000, "Wide Noise", 15000, 35, 100 }, { "Wide Noise", "35% depth", "938-48k focus" } },
        { "sine below 20 Hz", { nullptr, 48000, "Sine", 10, 35, 40 }, { "Sine", "35% depth", "Tone 10" } },
        { "depth rounded, not clamped", { nullptr, 48000, "Noise", 6000, 120.5, 40 }, { "Noise", "121% depth", "3.7k-9.8k focus" } },
        { "a small negative depth", { nullptr, 48000, "Noise", 6000, -0.3, 40 }, { "Noise", "0% depth", "3.7k-9.8k focus" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto texts = degradeChipTexts(c.inputs);
        EXPECT_EQ(texts.mode, c.texts.mode);
        EXPECT_EQ(texts.depth, c.texts.depth);
        EXPECT_EQ(texts.focus, c.texts.focus);
    }
    {
        // The chips read in the user's language, the mode as the page's chips show it.
        testing::ScopedKitLanguage language("ko");
        // The inner language object ends with this block, so the layout check after it runs in
        // English again.
        EXPECT_EQ(degradeChipTexts({}).depth, "깊이 35%");
        EXPECT_EQ(degradeChipTexts({}).focus, "포커스 3.7k-9.8k");
        language.set("ja");
        EXPECT_EQ(degradeChipTexts({ nullptr, 48000, "Sine", 10, 35, 40 }).focus, "トーン 10");
        EXPECT_EQ(degradeChipTexts({}).mode, "ノイズ");
        EXPECT_EQ(degradeChipTexts({ nullptr, 48000, "Wide Noise", 6000, 35, 40 }).mode, "ワイドノイズ");
    }
    // The painted band of the 96 kHz case ends at the 20 kHz right edge.
    const auto geometry = layoutDegradePreview({ nullptr, 96000, "Noise", 15000, 35, 100 }, 400, 146);
    EXPECT_FLOAT_EQ(geometry.bandRight, geometry.plot.getRight());
}

TEST(DegradePreview, SampleRateSetsNyquistTopAndSpectrumRate)
{
    const struct
    {
        double sampleRate, nyquist, top, rate;
        size_t gridLines;
    } cases[] = { { 0, 22050, 20000, 44100, 8 }, { 1000, 22050, 20000, 44100, 8 }, { 48000, 24000, 20000, 48000, 8 },
                  { 10000, 5000, 5000, 10000, 6 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        DegradePreviewInputs inputs;
        inputs.sampleRate = c.sampleRate;
        const auto geometry = layoutDegradePreview(inputs, 400, 146);
        EXPECT_EQ(geometry.nyquistHz, c.nyquist);
        EXPECT_EQ(geometry.topHz, c.top);
        EXPECT_EQ(geometry.spectrumRate, c.rate);
        EXPECT_EQ(geometry.gridX.size(), c.gridLines) << "the grid stops before the top";
    }
}

// Beyond an edge the level is exp(-d^2 / 2), where d is the distance in octaves divided by the
// mode's width: 0.28 for Noise, 0.55 for Wide Noise and 0.12 for Sine. One width away gives
// exp(-0.5). An unknown mode uses the Noise width, so 0.56 octaves is two widths and gives
// exp(-2). Sine measures from the tone itself, not from the band's edges.
TEST(DegradePreview, FocusProfileIsOneInsideTheBandAndGaussianBeyond)
{
    const auto [low, high] = degradeBandEdgesHz(20000, 40, 6000);
    EXPECT_EQ(degradeFocusProfileLevel("Noise", low, 20000, 40, 6000), 1.0) << "edges belong to the band";
    EXPECT_EQ(degradeFocusProfileLevel("Noise", high, 20000, 40, 6000), 1.0);
    const struct
    {
        const char* mode;
        double hz, level;
    } cases[] = {
        { "Noise", high * std::pow(2.0, 0.28), std::exp(-0.5) },
        { "Wide Noise", low / std::pow(2.0, 0.55), std::exp(-0.5) },
        { "Something else", high * std::pow(2.0, 0.56), std::exp(-2.0) },
        { "Sine", 6000.0 * std::pow(2.0, 0.12), std::exp(-0.5) },
        { "Sine", 6000.0, 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(degradeFocusProfileLevel(c.mode, c.hz, 20000, 40, 6000), c.level, 1e-9) << c.mode << " at " << c.hz;
}

TEST(DegradePreview, SpectrumIsSampledBetweenBinsFromBinOne)
{
    // With bins 10 Hz apart, 15 Hz is position 1.5, halfway from -40 to -20, so -30. Position 2.25
    // gives -20 + 0.25 x (-40) = -30 as well. Position 0.4 is raised to bin 1, which keeps the
    // loud entry at bin 0 out of the picture. At 30 Hz the last entry is read without touching one
    // past the end. Unusable input gives the floor of -120.
    const std::vector<double> spectrum { 0, -40, -20, -60 };
    const struct
    {
        const char* name;
        std::vector<double> spectrum;
        double binWidth, hz, nyquist, db;
    } cases[] = {
        { "one entry", { -10 }, 10, 5, 100, -120 },
        { "no frequency", spectrum, 10, 0, 100, -120 },
        { "no bin width", spectrum, 0, 15, 100, -120 },
        { "above the Nyquist", spectrum, 10, 31, 30, -120 },
        { "bin 0 is never read", spectrum, 10, 4, 30, -40 },
        { "between bins 1 and 2", spectrum, 10, 15, 30, -30 },
        { "a quarter into bin 2", spectrum, 10, 22.5, 30, -30 },
        { "the last entry", spectrum, 10, 30, 30, -60 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(degradeSampleSpectrumAtHz(c.spectrum, c.binWidth, c.hz, c.nyquist), c.db) << c.name;
}

// The layer is left out when the list is null, has two entries or fewer, or holds nothing above
// -110 after bin 0. An entry of exactly -110 does not count as loud enough.
TEST(DegradePreview, SpectrumLayerNeedsMoreThanTwoEntriesAboveMinus110)
{
    const struct
    {
        const char* name;
        std::shared_ptr<const std::vector<double>> spectrum;
        bool drawn;
    } cases[] = {
        { "none", nullptr, false },
        { "two entries", spectrumOf({ -20, -20 }), false },
        { "only bin 0 is loud", spectrumOf({ 0, -115, -112, -110 }), false },
        { "a loud bin", spectrumOf({ -120, -115, -40, -110 }), true },
    };
    for (const auto& c : cases)
    {
        DegradePreviewInputs inputs;
        inputs.spectrumDb = c.spectrum;
        EXPECT_EQ(layoutDegradePreview(inputs, 400, 146).spectrum.empty(), ! c.drawn) << c.name;
    }
}

TEST(DegradePreview, CurvesTakeAPointPerColumnAndAtLeast96)
{
    DegradePreviewInputs inputs;
    inputs.spectrumDb = spectrumOf(std::vector<double>(513, -30));
    const struct
    {
        float width;
        // A width of 400 leaves a plot of 392 columns with one point each. At 80 or 0 there are
        // fewer columns than 96, and the minimum keeps the curves from collapsing to a few points
        // or none.
        size_t points;
    } cases[] = { { 400, 392 }, { 80, 96 }, { 0, 96 } };
    for (const auto& c : cases)
    {
        const auto geometry = layoutDegradePreview(inputs, c.width, 146);
        EXPECT_EQ(geometry.profile.size(), c.points) << c.width;
        EXPECT_EQ(geometry.spectrum.size(), c.points) << c.width;
    }
    // Depth: the profile rests at 10 % outside the focus and reaches 32 % to 78 % inside it.
    for (const auto [depth, peak] : { std::pair(0.0, 0.32), std::pair(100.0, 0.78), std::pair(200.0, 0.78) })
    {
        DegradePreviewInputs at;
        at.depth = depth;
        const auto geometry = layoutDegradePreview(at, 400, 146);
        const auto& plot = geometry.plot;
        // The first point lies at the plot's left end, far below the focus, so the Gaussian has
        // faded and only the resting 10 % is left.
        EXPECT_NEAR(geometry.profile.front().y, plot.getBottom() - 0.1f * plot.getHeight(), 0.01f);
        // Screen y grows downwards, so the highest point of the curve is the smallest y; the
        // search starts from the bottom.
        float top = plot.getBottom();
        for (const auto& point : geometry.profile)
            top = std::min(top, point.y);
        EXPECT_NEAR(top, plot.getBottom() - static_cast<float>(peak) * plot.getHeight(), 0.01f) << depth;
        // A depth of 200 fills the track exactly, like 100, instead of running past its end.
        EXPECT_FLOAT_EQ(geometry.depthFill.getWidth(), geometry.depthTrack.getWidth() * static_cast<float>(std::min(depth, 100.0) / 100.0));
    }
}

// The spectrum is compared by object, not by its values, so publishing new data takes a new list;
// the other inputs are compared by value. The unchanged case is a copy that shares the same list
// and must not repaint.
TEST(DegradePreview, RepaintsForAnotherSpectrumObjectOrAnyOtherValue)
{
    DegradePreviewInputs base;
    base.spectrumDb = spectrumOf({ -120, -40, -50 });
    const DegradePreviewPainter before(base);
    const struct
    {
        const char* name;
        std::function<void(DegradePreviewInputs&)> change;
        bool repaint;
    } cases[] = {
        { "nothing", [](auto&) {}, false },
        { "a new list with the same values", [](auto& i) { i.spectrumDb = spectrumOf({ -120, -40, -50 }); }, true },
        { "sample rate", [](auto& i) { i.sampleRate = 48000; }, true },
        { "mode", [](auto& i) { i.mode = "Sine"; }, true },
        { "tone", [](auto& i) { i.tone = 6001; }, true },
        { "depth", [](auto& i) { i.depth = 36; }, true },
        { "spread", [](auto& i) { i.spread = 41; }, true },
    };
    for (const auto& c : cases)
    {
        auto inputs = base;
        c.change(inputs);
        EXPECT_EQ(DegradePreviewPainter(inputs).shouldRepaint(before), c.repaint) << c.name;
    }
}

} // namespace
} // namespace tramelo
