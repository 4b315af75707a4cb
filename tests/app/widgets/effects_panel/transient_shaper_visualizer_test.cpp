/*
 * Checks how the transient shaper's card turns a flat list of numbers, six to a point, and its
 * knob amounts into statistics, three pills and envelope curves. The statistics feed the pills'
 * levels and the gain reading, while the amounts supply the signed texts and scale the curves. The
 * card's width decides between a wide and a compact layout, and the painter decides on a repaint
 * by comparing itself with its predecessor. Missing or short lists are valid input throughout and
 * give zero statistics or a placeholder.
 */
#include "app/widgets/effects_panel/transient_shaper_visualizer.h"

#include "tests/support/scoped_kit_language.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
using namespace widgets;

// One point of the list, with its fields in the order in which framesOf writes them out.
struct Point
{
    double in = 0, out = 0, attack = 0, body = 0, pump = 0, gain = 0;
};

// Flattens the points into one list. The remainder goes on the end unpadded, which lets a case
// finish with an incomplete point.
std::shared_ptr<const std::vector<double>> framesOf(const std::vector<Point>& points, std::vector<double> remainder = {})
{
    std::vector<double> values;
    for (const auto& p : points)
        values.insert(values.end(), { p.in, p.out, p.attack, p.body, p.pump, p.gain });
    values.insert(values.end(), remainder.begin(), remainder.end());
    return std::make_shared<const std::vector<double>>(std::move(values));
}

TEST(TransientShaperVisualizer, StatisticsReadTheLast18Points)
{
    // With 20 points the last 18 are indices 2 to 19. Their gains average 0.5; reading all 20
    // would give (18 × 0.5 - 1) / 20 = 0.4.
    std::vector<Point> twenty(20);
    twenty[0].attack = 1.0; // older than the last 18: not read
    twenty[1].body = 1.0;
    twenty[5].attack = 0.6;
    twenty[19].body = 2.0; // clamped to 1
    for (size_t i = 2; i < 20; ++i)
        twenty[i].gain = 0.5;
    twenty[0].gain = -1.0;
    // Nine values make one whole point, and the three left over are ignored. Gains are clamped to
    // -1..1 before they are averaged: 1 and -3 give (1 - 1) / 2 = 0, where the raw mean would be
    // -1.
    const struct
    {
        const char* name;
        std::shared_ptr<const std::vector<double>> frames;
        TransientShaperVisualStats stats;
    } cases[] = {
        { "no list", nullptr, {} },
        { "fewer than six values", framesOf({}, { 1, 1, 1, 1, 1 }), {} },
        { "20 points", framesOf(twenty), { 0.6, 1.0, 0.5 } },
        { "one point and a remainder", framesOf({ { 0, 0, 0.3, 0.2, 0, -0.25 } }, { 1, 1, 1 }), { 0.3, 0.2, -0.25 } },
        { "fewer than 18 use all", framesOf({ { 0, 0, 0, 0, 0, 1 }, { 0, 0, 0, 0, 0, -3 } }), { 0, 0, 0 } },
        { "negative activity counts as 0", framesOf({ { 0, 0, -1, -1, 0, 0 } }), { 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The pointer is null in the first case, which has to read as zero statistics.
        const auto stats = TransientShaperVisualStats::fromFrames(c.frames.get());
        EXPECT_DOUBLE_EQ(stats.attackPeak, c.stats.attackPeak);
        EXPECT_DOUBLE_EQ(stats.bodyPeak, c.stats.bodyPeak);
        EXPECT_DOUBLE_EQ(stats.meanGain, c.stats.meanGain);
    }
}

TEST(TransientShaperVisualizer, ThirdPillShowsTheGainOrTheClip)
{
    // Read in English whatever the machine's language; Korean and Japanese below.
    testing::ScopedKitLanguage language("en");
    // The same gain in 24 points, more than the 18 that are read, so the mean is that gain.
    const auto everywhere = [](double gain) { return framesOf(std::vector<Point>(24, Point { 0, 0, 0, 0, 0, gain })); };
    const juce::Colour mint(0xFFA7F3D0), rose(0xFFFCA5A5), red(0xFFF87171);
    // A gain of 1 stands for 24 dB, so -0.5 reads -12.0 dB. The level is the size without the
    // sign, and the sign picks the colour. It is taken before rounding: -0.04 dB shows as "-0.0
    // dB" in rose, while an exact zero counts as positive. A clip replaces label, value, level and
    // colour whatever the gain.
    const struct
    {
        const char* name;
        TransientShaperVisualizerInputs inputs;
        const char* label;
        const char* value;
        double level;
        juce::Colour colour;
    } cases[] = {
        { "no points", {}, "Gain", "+0.0 dB", 0, mint },
        { "full boost", { everywhere(1.0) }, "Gain", "+24.0 dB", 1, mint },
        { "half cut", { everywhere(-0.5) }, "Gain", "-12.0 dB", 0.5, rose },
        { "a hair under zero", { everywhere(-0.04 / 24.0) }, "Gain", "-0.0 dB", 0.04 / 24.0, rose },
        { "3.2 dB", { everywhere(3.2 / 24.0) }, "Gain", "+3.2 dB", 3.2 / 24.0, mint },
        { "clip on", { everywhere(-0.5), 0, 0, 0, true }, "Clip", "On", 1, red },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto pills = transientShaperPills(c.inputs);
        ASSERT_EQ(pills.size(), 3u);
        EXPECT_EQ(pills[2].label, c.label);
        EXPECT_EQ(pills[2].shownValue(), c.value);
        // Averaging and scaling can leave a rounding error in the last digits, so the level is not
        // compared exactly.
        EXPECT_NEAR(pills[2].level, c.level, 1e-12);
        EXPECT_EQ(pills[2].color, c.colour);
    }
    // The pills read in the user's language; the dB reading stays as written.
    language.set("ko");
    const auto korean = transientShaperPills({ everywhere(-0.5), 0, 0, 0, true });
    EXPECT_EQ(korean[0].label, "어택");
    EXPECT_EQ(korean[2].label, "클립");
    EXPECT_EQ(korean[2].shownValue(), "켜짐");
    language.set("ja");
    const auto japanese = transientShaperPills({ everywhere(3.2 / 24.0) });
    EXPECT_EQ(japanese[1].label, "ボディ");
    EXPECT_EQ(japanese[2].label, "ゲイン");
    EXPECT_EQ(japanese[2].shownValue(), "+3.2 dB");
}

TEST(TransientShaperVisualizer, AttackAndBodyPillsShowTheSignedAmounts)
{
    testing::ScopedKitLanguage english("en");
    // Halves round away from zero. The plus sign follows the amount before rounding, so 0 gives
    // "+0", but -0.3 rounds to a zero that carries no sign at all.
    const struct
    {
        double amount;
        const char* text;
    } cases[] = { { -35, "-35" }, { 35, "+35" }, { -0.3, "0" }, { 0, "+0" }, { 0.5, "+1" }, { -0.5, "-1" }, { 99.4, "+99" } };
    for (const auto& c : cases)
    {
        TransientShaperVisualizerInputs inputs;
        inputs.attack = c.amount;
        inputs.sustain = c.amount;
        const auto pills = transientShaperPills(inputs);
        EXPECT_EQ(pills[0].label, "Attack");
        EXPECT_EQ(pills[1].label, "Body");
        EXPECT_EQ(pills[0].shownValue(), c.text) << c.amount;
        EXPECT_EQ(pills[1].shownValue(), c.text) << c.amount;
    }
    // The amounts are left at zero here, so the levels can only come from the points: with a
    // single point the peaks are its own 0.7 and 0.4.
    const auto pills = transientShaperPills({ framesOf({ { 0, 0, 0.7, 0.4, 0, 0 } }) });
    EXPECT_DOUBLE_EQ(pills[0].level, 0.7);
    EXPECT_EQ(pills[0].color, juce::Colour(0xFFF2A85B));
    EXPECT_DOUBLE_EQ(pills[1].level, 0.4);
    EXPECT_EQ(pills[1].color, juce::Colour(0xFF7DD3FC));
}

TEST(TransientShaperVisualizer, CompactBelow286Wide)
{
    // 286 itself is already wide. An infinite width, as from an unbounded layout, must also give a
    // finite height.
    const struct
    {
        float width;
        bool compact;
        float height;
    } cases[] = { { 285.9f, true, 156 }, { 286, false, 142 }, { 120, true, 156 }, { std::numeric_limits<float>::infinity(), false, 142 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(TransientShaperVisualizerCard::isCompact(c.width), c.compact) << c.width;
        TransientShaperVisualizerCard card({});
        EXPECT_EQ(card.getPreferredHeight(c.width), c.height) << c.width;
    }
    TransientShaperVisualizerCard card({});
    card.setSize(400, 142);
    EXPECT_EQ(card.paintingBounds(), juce::Rectangle<float>(10, 10, 380, 98));
    // Between margins of 8 the pills share 384: three of 124 and two gaps of 6.
    const auto wide = card.pillBounds();
    EXPECT_EQ(wide[0], juce::Rectangle<float>(8, 108, 124, 26));
    EXPECT_EQ(wide[2].getRight(), 392.0f);
    card.setSize(250, 156);
    EXPECT_EQ(card.paintingBounds(), juce::Rectangle<float>(10, 10, 230, 96));
    // Two pills of 115 and a gap of 4 fill the 234 between the margins. The third takes the whole
    // width one row down, at 93 + 26 + 4 = 123.
    const auto compact = card.pillBounds();
    EXPECT_EQ(compact[0], juce::Rectangle<float>(8, 93, 115, 26));
    EXPECT_EQ(compact[1], juce::Rectangle<float>(127, 93, 115, 26));
    EXPECT_EQ(compact[2], juce::Rectangle<float>(8, 123, 234, 26));
}

TEST(TransientShaperVisualizer, EnvelopesNeedTwoPoints)
{
    // Neither a missing list nor a single point can form a line, so both give the placeholder.
    for (const auto& frames : { std::shared_ptr<const std::vector<double>>(), framesOf({ { 1, 1, 1, 1, 1, 1 } }) })
        EXPECT_TRUE(layoutTransientShaperVisualizer(frames.get(), 0, 0, 0, 380, 98).placeholder);

    // Levels above 1 draw as 1; the square root lifts a level of 0.25 to half height.
    const auto frames = framesOf({ { 0.25, 0.25, 0, 0, 0, 0 }, { 1, 1, 0, 0, 0, 0 }, { 4, 4, 0, 0, 0, 0 } });
    // Attack and sustain sit at opposite extremes, so the edges below are checked at full strength
    // for both signs.
    const auto geometry = layoutTransientShaperVisualizer(frames.get(), -100, 100, 0, 380, 98);
    ASSERT_FALSE(geometry.placeholder);
    const auto cy = geometry.frame.getCentreY();
    const auto h = geometry.frame.getHeight();
    ASSERT_EQ(geometry.output.size(), 3u);
    // Heights are measured up from the centre line, because y grows downwards: the root of 0.25 is
    // 0.5, half of what a level of 1 reaches.
    EXPECT_FLOAT_EQ(cy - geometry.output[0].y, 0.5f * (cy - geometry.output[1].y));
    EXPECT_FLOAT_EQ(geometry.output[2].y, geometry.output[1].y);
    EXPECT_FLOAT_EQ(geometry.input[1].y, cy - 0.34f * h);
    EXPECT_NEAR(geometry.attackEdge[1].y, cy - 0.54f * h, 1e-3f) << "a negative attack draws like its absolute value";
    // The body edge is drawn below the centre line, the attack edge above it.
    EXPECT_FLOAT_EQ(geometry.bodyEdge[1].y, cy + 0.42f * h);
    // The points are spread over the full frame, the first on its left edge and the last on its
    // right.
    EXPECT_FLOAT_EQ(geometry.output.front().x, geometry.frame.getX());
    EXPECT_FLOAT_EQ(geometry.output.back().x, geometry.frame.getRight());
    // More pump raises the line towards the centre.
    EXPECT_FLOAT_EQ(layoutTransientShaperVisualizer(nullptr, 0, 0, 0, 380, 98).pumpY, cy + 0.34f * h);
    // A pump of -100 lifts the line by 0.30 of the frame's height. It needs no points, since it
    // depends on the parameter alone.
    EXPECT_FLOAT_EQ(layoutTransientShaperVisualizer(nullptr, 0, 0, -100, 380, 98).pumpY, cy + 0.04f * h);
}

TEST(TransientShaperVisualizer, RepaintsForAnotherFrameListOrParameter)
{
    const auto frames = framesOf({ { 0.5, 0.5, 0, 0, 0, 0 }, { 0.2, 0.2, 0, 0, 0, 0 } });
    const TransientShaperVisualizerPainter before(frames, 10, 20, 30);
    // Lists are compared by identity, not by content, so equal values in a new list still repaint.
    // New data therefore has to arrive as a new list.
    const struct
    {
        const char* name;
        TransientShaperVisualizerPainter after;
        bool repaint;
    } cases[] = {
        { "nothing", { frames, 10, 20, 30 }, false },
        { "a new list with the same values", { framesOf({ { 0.5, 0.5, 0, 0, 0, 0 }, { 0.2, 0.2, 0, 0, 0, 0 } }), 10, 20, 30 }, true },
        { "attack", { frames, 11, 20, 30 }, true },
        { "sustain", { frames, 10, 21, 30 }, true },
        { "pump", { frames, 10, 20, 31 }, true },
    };
    // The newer painter is asked, with the older one as its argument.
    for (const auto& c : cases)
        EXPECT_EQ(c.after.shouldRepaint(before), c.repaint) << c.name;
}

} // namespace
} // namespace tramelo
