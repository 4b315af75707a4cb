// The two EQ response cards: what they draw where, when a new painter
// repaints, and goldens of both cards and of the EQ Parametric page on its
// Frequency tab. Regenerate the goldens with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='EqPreviews*:EqPageSnapshot*'
#include "app/widgets/effects_panel/eq_previews.h"

#include "app/widgets/effects_panel/eq_layouts.h"
#include "app/widgets/effects_panel/eq_response_math.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
using namespace widgets;

EqSeries series(std::vector<double> v)
{
    return std::make_shared<const std::vector<double>>(std::move(v));
}

// A 1025-bin spectrum as a 48 kHz mix gives it: falling about 4.5 dB per
// octave from -24 dB, with two tonal peaks and a ripple, the same every run.
EqSeries mixSpectrum()
{
    std::vector<double> s(1025);
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        const auto hz = std::max(1.0, static_cast<double>(i) * 24000.0 / 1024.0);
        auto db = -24.0 - 4.5 * std::log2(hz / 100.0) + 2.0 * std::sin(static_cast<double>(i) * 0.7);
        db += 14.0 * std::exp(-std::pow(std::log2(hz / 110.0) * 6.0, 2.0));
        db += 9.0 * std::exp(-std::pow(std::log2(hz / 2400.0) * 5.0, 2.0));
        s[i] = std::clamp(db, -120.0, 0.0);
    }
    return series(std::move(s));
}

EqPreviewFullPainter boostAt1k(EqSeries spectrum)
{
    EqPreviewFullPainter p;
    p.hpfHz = 40.0;
    p.lpfHz = 16000.0;
    p.bandGainsDb = series({ 0, 12, 0, 0 });
    p.bandFreqsHz = series({ 60, 1000, 2000, 8000 });
    p.bandQs = series({ 1, 1, 1, 1 });
    p.spectrumDb = std::move(spectrum);
    p.sampleRate = 48000.0;
    return p;
}

juce::Image paintInto(const EqPreviewFullPainter& p, int w, int h)
{
    juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true);
    juce::Graphics g(image);
    p.paint(g, { 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h) });
    return image;
}

bool amberNear(const juce::Image& image, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
    {
        const auto c = image.getPixelAt(x, y + dy);
        if (c.getAlpha() > 200 && c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() < 160)
            return true;
    }
    return false;
}

class EqPreviewsTest : public testing::KitTest
{
};

TEST_F(EqPreviewsTest, ATinyCanvasDrawsNothing)
{
    const auto p = boostAt1k(mixSpectrum());
    for (const auto& [w, h] : { std::pair { 1, 120 }, { 400, 1 }, { 1, 1 } })
    {
        const auto image = paintInto(p, w, h);
        EXPECT_TRUE(testing::findInkBounds(image, juce::Colours::transparentBlack).isEmpty()) << w << " x " << h;
    }
}

TEST_F(EqPreviewsTest, TheResponseLineLiesWhereItsDbSay)
{
    EqPreviewFullPainter flat;
    flat.hpfHz = 20.0;
    flat.lpfHz = 20000.0;
    flat.bandGainsDb = series({ 0, 0, 0, 0 });
    flat.bandFreqsHz = series({ 60, 400, 2000, 8000 });
    const auto image = paintInto(flat, 400, 100);
    for (const int x : { 10, 150, 390 })
        EXPECT_TRUE(amberNear(image, x, 50)) << "flat at mid-height, x " << x;

    auto loud = flat;
    loud.bandGainsDb = series({ 0, 40, 0, 0 });
    loud.bandFreqsHz = series({ 60, 1000, 2000, 8000 });
    loud.bandQs = series({ 1, 20, 1, 1 });
    const auto clipped = paintInto(loud, 400, 100);
    EXPECT_TRUE(amberNear(clipped, juce::roundToInt(eq::xForHz(1000, 400)), 10)) << "beyond +24 dB: 10 % from the top";
}

TEST_F(EqPreviewsTest, ASpectrumNeedsMoreThanTwoEntries)
{
    auto none = boostAt1k(nullptr);
    const auto bare = paintInto(none, 300, 100);
    auto two = boostAt1k(series({ -20, -20 }));
    EXPECT_EQ(testing::countDifferentPixels(bare, paintInto(two, 300, 100)), 0);
    auto three = boostAt1k(series({ -20, -20, -20 }));
    EXPECT_GT(testing::countDifferentPixels(bare, paintInto(three, 300, 100)), 100);
}

TEST(EqPreviewRepaint, ListsCompareByIdentityAndNaNAlwaysDiffers)
{
    const auto spectrum = mixSpectrum();
    const auto a = boostAt1k(spectrum);
    auto same = a;
    EXPECT_FALSE(same.shouldRepaint(a));
    auto copied = a;
    copied.spectrumDb = series(*spectrum);
    EXPECT_TRUE(copied.shouldRepaint(a)) << "another list with the same contents";
    auto wave = a;
    wave.waveform = series({ 0.0 });
    EXPECT_TRUE(wave.shouldRepaint(a));
    auto nan = a;
    nan.sampleRate = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(nan.shouldRepaint(nan));

    Eq3PreviewPainter three;
    three.spectrumDb = spectrum;
    auto next = three;
    EXPECT_FALSE(next.shouldRepaint(three));
    next.midGainDb = 1.0;
    EXPECT_TRUE(next.shouldRepaint(three));
}

class EqPageSnapshot : public testing::KitTest
{
protected:
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void check(juce::Component& content, int width, int height, const juce::String& name)
    {
        Backdrop backdrop;
        backdrop.addAndMakeVisible(content);
        content.setBounds(12, 12, width - 24, height - 24);
        const auto image = testing::renderOffscreen(backdrop, width, height);
        const auto problem = testing::compareWithGolden(image, "effect_parameters/" + name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
};

TEST_F(EqPageSnapshot, TheParametricCardWithABoostOverARecordedSpectrum)
{
    EqPreviewFull card(boostAt1k(mixSpectrum()));
    check(card, 424, 144, "eq_parametric_card");
}

TEST_F(EqPageSnapshot, TheThreeBandCard)
{
    Eq3PreviewInputs in;
    in.gainsDb = { 4.0, -3.0, 6.0 };
    in.freqsHz = { 140.0, 1200.0, 8000.0 };
    in.spectrumDb = mixSpectrum();
    in.sampleRate = 48000.0;
    Eq3Preview card(eq3PreviewPainter(in));
    check(card, 424, 144, "eq_3band_card");
}

TEST_F(EqPageSnapshot, TheParametricPageOnFrequencyWithBothFilterRows)
{
    using Value = embedding::EncodableValue;
    const auto f = [](const char* name, double v, double min, double max, double d) {
        return testing::describeParameter({ { "name", name }, { "type", "float" }, { "value", v }, { "min", min }, { "max", max }, { "defaultValue", d } });
    };
    const auto slope = [](const char* name, const char* v) {
        return testing::describeParameter({ { "name", name }, { "type", "choice" }, { "value", v }, { "choice_0", "12 dB/Oct" },
                                            { "choice_1", "24 dB/Oct" }, { "choice_2", "48 dB/Oct" } });
    };
    std::vector<ParameterDescription> params { f("HPF Frequency", 80, 20, 20000, 20), slope("HPF Slope", "24 dB/Oct"),
                                               f("LPF Frequency", 12000, 20, 20000, 20000), slope("LPF Slope", "12 dB/Oct") };
    const double freqs[] = { 60, 400, 2000, 8000 }, gains[] = { 0, 12, -4, 2 };
    for (int i = 0; i < 4; ++i)
    {
        const auto band = "Band " + std::to_string(i + 1);
        params.push_back(f((band + " Gain").c_str(), gains[i], -24, 24, 0));
        params.push_back(f((band + " Frequency").c_str(), freqs[i], 20, 20000, freqs[i]));
        params.push_back(f((band + " Q").c_str(), 1, 0.1, 20, 1));
    }
    EqPageBindings b;
    b.params = &params;
    b.effectName = "EQ Parametric";
    b.rebuild = [] {};
    b.send = [](const std::string&, const Value&) {};
    b.sendAwaited = [](const std::string&, const Value&) -> async::Task<> { co_return; };
    b.commit = [](const std::string&, const Value&, const Value&) -> async::Task<> { co_return; };
    b.readDragStart = [] { return std::optional<double>(); };
    b.writeDragStart = [](std::optional<double>) {};
    b.automate = [](juce::Point<int>, const std::string&, const std::string&) {};
    b.halos = [](const std::string&) { return EqControlWrap {}; };
    b.mounted = [] { return true; };
    b.asOneUndoStep = [](std::string, std::function<async::Task<>()> body) { return body(); };
    b.enterValue = [](const ParameterDescription&, double) -> async::Task<std::optional<double>> { co_return std::nullopt; };
    EqParametricLayout page({ EqPageEdits::create(std::move(b)), { nullptr, mixSpectrum(), 48000.0 }, 1, [](int) {}, [] {} });
    const auto height = juce::roundToInt(page.getPreferredHeight(376)) + 24;
    check(page, 400, height, "eq_parametric_page_frequency");
}

} // namespace
} // namespace tramelo
