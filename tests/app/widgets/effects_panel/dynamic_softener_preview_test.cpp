#include "app/widgets/effects_panel/dynamic_softener_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace tramelo
{
namespace
{
using namespace widgets;
namespace ds = widgets::dynamic_softener_preview;

using Frame = std::shared_ptr<const std::vector<double>>;

Frame frameOf(std::vector<double> values)
{
    return std::make_shared<const std::vector<double>>(std::move(values));
}

DynamicSoftenerPreviewGeometry layout(const DynamicSoftenerPreviewInputs& inputs, float width = 400.0f, float height = 104.0f)
{
    auto geometry = layoutDynamicSoftenerPreview(inputs, width, height);
    EXPECT_TRUE(geometry.has_value());
    return geometry.value_or(DynamicSoftenerPreviewGeometry {});
}

TEST(DynamicSoftenerPreview, PlotTakesAllButTheLabelStripAndAtLeast36)
{
    const struct
    {
        float height, plot;
    } cases[] = { { 104.0f, 86.0f }, { 54.0f, 36.0f }, { 40.0f, 36.0f }, { 2.0f, 36.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.height);
        const auto geometry = layout({}, 400.0f, c.height);
        EXPECT_FLOAT_EQ(geometry.plotHeight, c.plot);
        EXPECT_FLOAT_EQ(geometry.middle, c.plot / 2.0f);
    }
    // Labels sit 4 under the plot: from y = 90 on a canvas 104 high.
    EXPECT_FLOAT_EQ(layout({}, 400.0f, 104.0f).plotHeight + 4.0f, 90.0f);
    for (const auto [w, h] : { std::pair(1.0f, 104.0f), std::pair(400.0f, 1.0f), std::pair(0.5f, 0.5f) })
        EXPECT_FALSE(layoutDynamicSoftenerPreview({}, w, h).has_value()) << w << " x " << h;
}

TEST(DynamicSoftenerPreview, ReadsCompleteTriplesWithAPositiveFrequency)
{
    const struct
    {
        const char* name;
        std::vector<double> frame;
        double cut;
        std::vector<ds::Band> bands;
    } cases[] = {
        { "7 numbers: two triples, the last number ignored", { 100, -40, 3, 1000, -30, 4, 5000 }, 18, { { 100, -40, 3 }, { 1000, -30, 4 } } },
        { "a triple at 0 Hz skipped", { 0, -40, 3, 200, -50, 2, -5, -10, 1 }, 18, { { 200, -50, 2 } } },
        { "levels clamped to -90..10", { 100, -120, 0, 200, 25, 0 }, 18, { { 100, -90, 0 }, { 200, 10, 0 } } },
        { "a reduction of 30 counts the cut limit 18", { 100, -40, 30, 200, -40, -2 }, 18, { { 100, -40, 18 }, { 200, -40, 0 } } },
        { "a cut limit of 0 counts as 1 dB", { 100, -40, 5 }, 0, { { 100, -40, 1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto bands = ds::readFrame(&c.frame, c.cut);
        ASSERT_EQ(bands.size(), c.bands.size());
        for (size_t i = 0; i < bands.size(); ++i)
        {
            EXPECT_DOUBLE_EQ(bands[i].hz, c.bands[i].hz);
            EXPECT_DOUBLE_EQ(bands[i].levelDb, c.bands[i].levelDb);
            EXPECT_DOUBLE_EQ(bands[i].reductionDb, c.bands[i].reductionDb);
        }
    }
}

TEST(DynamicSoftenerPreview, WithoutABandTheTwoPlaceholderWavesShowInTheActiveColours)
{
    const std::vector<double> noPositiveFrequency { 0, -40, 3, -100, -30, 2 };
    for (const auto* frame : { static_cast<const std::vector<double>*>(nullptr), &noPositiveFrequency })
    {
        const auto bands = ds::readFrame(frame, 18);
        ASSERT_EQ(bands.size(), 48u);
        EXPECT_DOUBLE_EQ(bands.front().hz, 20.0);
        EXPECT_NEAR(bands.back().hz, 20000.0, 1e-9);
        EXPECT_NEAR(bands[12].levelDb, 2.0 * std::sin(4.0 * juce::MathConstants<double>::pi * 12.0 / 47.0) - 82.0, 1e-12);
        for (const auto& band : bands)
        {
            EXPECT_NEAR(band.levelDb, -82.0, 2.0 + 1e-12);
            EXPECT_EQ(band.reductionDb, 0.0);
        }
    }
    const auto geometry = layout({});
    EXPECT_TRUE(geometry.active);
    EXPECT_TRUE(geometry.bars.empty());
    ASSERT_FALSE(geometry.reduction.empty());
    for (const auto& point : geometry.reduction)
        EXPECT_FLOAT_EQ(point.y, geometry.middle) << "flat on the middle line";
}

TEST(DynamicSoftenerPreview, LevelsBrightenTheCurveAboveMinus84)
{
    const auto quiet = layout({ frameOf({ 100, -90, 0, 1000, -90, 0, 8000, -90, 0 }) });
    EXPECT_FALSE(quiet.active);
    for (const auto& point : quiet.level)
        EXPECT_FLOAT_EQ(point.y, quiet.plotHeight - 2.0f) << "flat on the bottom line";
    EXPECT_TRUE(layout({ frameOf({ 100, -90, 0, 1000, -83, 0 }) }).active);
    EXPECT_FALSE(layout({ frameOf({ 100, -90, 0, 1000, -84, 0 }) }).active);
}

TEST(DynamicSoftenerPreview, LinesRunFromEdgeToEdgeThroughTheBands)
{
    const auto geometry = layout({ frameOf({ 100, -40, 6, 1000, -30, 12 }) }, 300.0f);
    const auto x100 = static_cast<float>(ds::xForHz(100, 300));
    const auto x1000 = static_cast<float>(ds::xForHz(1000, 300));
    for (const auto* line : { &geometry.level, &geometry.reduction })
    {
        ASSERT_EQ(line->size(), 4u);
        EXPECT_EQ((*line)[0].x, 0.0f);
        EXPECT_EQ((*line)[0].y, (*line)[1].y);
        EXPECT_FLOAT_EQ((*line)[1].x, x100);
        EXPECT_FLOAT_EQ((*line)[2].x, x1000);
        EXPECT_EQ((*line)[3].x, 300.0f);
        EXPECT_EQ((*line)[3].y, (*line)[2].y);
    }
    // A first band at 20 Hz starts on the edge itself: no second point there.
    EXPECT_EQ(layout({ frameOf({ 20, -40, 0, 1000, -30, 0 }) }).level.size(), 3u);
    // -86 dB would sit on the bottom line, +10 dB at 0.86 of the plot above it.
    EXPECT_FLOAT_EQ(layout({ frameOf({ 100, 10, 0 }) }).level[0].y, 86.0f - 2.0f - 0.86f * 86.0f);
}

TEST(DynamicSoftenerPreview, BarsShowReductionsAboveAFifthOfADecibel)
{
    // Weight 1 at 1 kHz inside the default range.
    ASSERT_DOUBLE_EQ(ds::rangeWeightForHz(1000, 20, 20000), 1.0);
    const struct
    {
        double reduction, focus;
        bool bar;
        float halfWidth;
    } cases[] = { { 0.18, 55, false, 0 }, { 0.19, 0, true, 9.0f }, { 6, 100, true, 3.4f }, { 6, 55, true, 9.0f * 0.45f + 3.4f * 0.55f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reduction);
        DynamicSoftenerPreviewInputs inputs;
        inputs.frame = frameOf({ 1000, -40, c.reduction });
        inputs.focusPercent = c.focus;
        const auto geometry = layout(inputs);
        ASSERT_EQ(geometry.bars.size(), c.bar ? 1u : 0u);
        if (c.bar)
        {
            EXPECT_FLOAT_EQ(geometry.bars[0].halfWidth, c.halfWidth);
            EXPECT_FLOAT_EQ(geometry.bars[0].bottom, 43.0f + 0.38f * 86.0f * static_cast<float>(c.reduction / 24.0));
        }
    }
}

TEST(DynamicSoftenerPreview, RangeWeightIsOneInsideAndHalfAtTheEdges)
{
    const struct
    {
        double hz, low, high, weight, tolerance;
    } cases[] = {
        { 20, 20, 20000, 0.5, 1e-12 },   { 20000, 20, 20000, 0.5, 1e-12 }, { 1000, 20, 20000, 1.0, 0 },
        { 5000, 5000, 1000, 0.25, 0.01 }, { 1000, 5000, 1000, 0.0, 0 },    { 200, 500, 8000, 0.0, 0 },
        { 500, 500, 8000, 0.5, 1e-12 },   { 8000, 500, 8000, 0.5, 1e-12 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ds::rangeWeightForHz(c.hz, c.low, c.high), c.weight, c.tolerance) << c.hz << " Hz in " << c.low << ".." << c.high;
    // Equal edges: a step.
    EXPECT_EQ(ds::smoothStep(1, 1, 0.99), 0.0);
    EXPECT_EQ(ds::smoothStep(1, 1, 1), 1.0);
    EXPECT_DOUBLE_EQ(ds::smoothStep(0, 2, 0.5), 0.25 * 0.25 * (3.0 - 0.5));
}

TEST(DynamicSoftenerPreview, PotentialReductionFollowsDepthCutAndRange)
{
    DynamicSoftenerPreviewInputs flat;
    flat.depthPercent = 0;
    const auto none = layout(flat);
    ASSERT_EQ(none.potential.size(), 129u);
    for (const auto& point : none.potential)
        EXPECT_FLOAT_EQ(point.y, none.middle);

    DynamicSoftenerPreviewInputs full;
    full.depthPercent = 100;
    full.cutLimitDb = 24;
    const auto deepest = layout(full);
    EXPECT_FLOAT_EQ(deepest.potential[64].y, 43.0f + 0.38f * 86.0f) << "632 Hz, inside the range";
    EXPECT_FLOAT_EQ(deepest.potential.front().y, 43.0f + 0.38f * 86.0f * 0.5f) << "half at the 20 Hz edge";

    // Low above High: the band spans between the two positions anyway.
    DynamicSoftenerPreviewInputs crossed;
    crossed.lowRangeHz = 5000;
    crossed.highRangeHz = 1000;
    const auto band = layout(crossed);
    EXPECT_FLOAT_EQ(band.rangeLeft, static_cast<float>(ds::xForHz(1000, 400)));
    EXPECT_FLOAT_EQ(band.rangeRight, static_cast<float>(ds::xForHz(5000, 400)));
}

// Settings that are not finite numbers still draw inside the canvas: a
// cut limit that is not a number counts as the 1 dB floor.
TEST(DynamicSoftenerPreview, SettingsThatAreNotFiniteDrawInsideTheCanvas)
{
    const auto nan = std::nan("");
    const auto inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* name;
        std::function<void(DynamicSoftenerPreviewInputs&)> change;
    } cases[] = {
        { "cut limit NaN", [&](auto& i) { i.cutLimitDb = nan; } },
        { "cut limit +inf", [&](auto& i) { i.cutLimitDb = inf; } },
        { "cut limit -inf", [&](auto& i) { i.cutLimitDb = -inf; } },
        { "depth NaN", [&](auto& i) { i.depthPercent = nan; } },
        { "focus +inf", [&](auto& i) { i.focusPercent = inf; } },
        { "low range NaN", [&](auto& i) { i.lowRangeHz = nan; } },
        { "high range NaN", [&](auto& i) { i.highRangeHz = nan; } },
        { "ranges infinite", [&](auto& i) { i.lowRangeHz = -inf, i.highRangeHz = inf; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DynamicSoftenerPreviewInputs inputs;
        inputs.depthPercent = 100;
        inputs.frame = frameOf({ 100, -40, 30, 1000, inf, inf, 5000, nan, nan });
        c.change(inputs);
        std::optional<DynamicSoftenerPreviewGeometry> geometry;
        ASSERT_NO_THROW(geometry = layoutDynamicSoftenerPreview(inputs, 400.0f, 104.0f));
        ASSERT_TRUE(geometry.has_value());
        for (const auto* line : { &geometry->level, &geometry->potential, &geometry->reduction })
            for (const auto& point : *line)
            {
                EXPECT_TRUE(point.x >= 0.0f && point.x <= 400.0f) << point.x;
                EXPECT_TRUE(point.y >= 0.0f && point.y <= geometry->plotHeight) << point.y;
            }
        for (const auto& bar : geometry->bars)
            EXPECT_TRUE(bar.bottom >= geometry->middle && bar.bottom <= geometry->plotHeight) << bar.bottom;
    }
    const std::vector<double> frame { 100, -40, 5 };
    ASSERT_NO_THROW(ds::readFrame(&frame, nan));
    EXPECT_DOUBLE_EQ(ds::readFrame(&frame, nan).front().reductionDb, 1.0);
}

TEST(DynamicSoftenerPreview, RepaintsForAnotherFrameObjectOrAnyOtherValue)
{
    const auto frame = frameOf({ 100, -40, 3 });
    DynamicSoftenerPreviewInputs base;
    base.frame = frame;
    const DynamicSoftenerPreviewPainter before(base);
    const struct
    {
        const char* name;
        std::function<void(DynamicSoftenerPreviewInputs&)> change;
        bool repaint;
    } cases[] = {
        { "nothing", [](auto&) {}, false },
        { "a new list with the same values", [](auto& i) { i.frame = frameOf({ 100, -40, 3 }); }, true },
        { "mode", [](auto& i) { i.mode = "Strong"; }, true },
        { "depth", [](auto& i) { i.depthPercent = 56; }, true },
        { "focus", [](auto& i) { i.focusPercent = 1; }, true },
        { "cut limit", [](auto& i) { i.cutLimitDb = 12; }, true },
        { "low range", [](auto& i) { i.lowRangeHz = 40; }, true },
        { "high range", [](auto& i) { i.highRangeHz = 12000; }, true },
    };
    for (const auto& c : cases)
    {
        auto inputs = base;
        c.change(inputs);
        EXPECT_EQ(DynamicSoftenerPreviewPainter(inputs).shouldRepaint(before), c.repaint) << c.name;
    }
    auto notANumber = base;
    notANumber.depthPercent = std::nan("");
    EXPECT_TRUE(DynamicSoftenerPreviewPainter(notANumber).shouldRepaint(DynamicSoftenerPreviewPainter(notANumber)));
}

} // namespace
} // namespace tramelo
