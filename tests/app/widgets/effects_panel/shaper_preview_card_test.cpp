// The Volume and Time Shaper preview. Regenerate its goldens with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ShaperPreviewCardTest.Looks*'
#include "app/widgets/effects_panel/shaper_preview_card.h"

#include "tests/support/scoped_kit_language.h"

#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo::widgets
{
namespace
{
// A 400 x 144 canvas (the card's 156 less its 6 pixels each side is 388 x 144).
const juce::Rectangle<float> canvas(0, 0, 388, 144);
// Right and bottom edges of the plot on the canvas, 382 and 122. With the left edge at 6 and the
// top at 12, the plot is 376 wide and 110 high, and the expected positions below are worked out
// from these.
constexpr float R = 388 - 6, B = 144 - 22;

// Runs the volume painter's layout without a component or any drawing, so the tests can check
// exact coordinates. The kind is fixed to volume; tests of the time kind build their own painter.
ShaperPreviewPainter::Geometry shapeOf(std::vector<double> points, juce::Rectangle<float> size = canvas)
{
    return ShaperPreviewPainter { ShaperPreviewKind::volume, makeVisualFrame(std::move(points)), shaperPreviewAccent(ShaperPreviewKind::volume) }.geometry(size);
}

using ShaperPreviewCardTest = testing::KitTest;

// The first value of a frame is the marker's position from 0 to 1, and the values after it are the
// curve's heights from left to right. A height of 1 lies on the top edge (y 12) and 0 on the
// bottom edge (y 122).
TEST_F(ShaperPreviewCardTest, TheCurveAndTheMarkerFollowTheFrame)
{
    // Empty or one value: the flat top curve, the marker at the position.
    for (const auto& [points, markerX] : std::vector<std::pair<std::vector<double>, float>> { { {}, 6.0f }, { { 0.3 }, 6 + 0.3f * (R - 6) } })
    {
        const auto shape = shapeOf(points);
        ASSERT_EQ(shape.curve.size(), 2u);
        EXPECT_EQ(shape.curve[0], juce::Point<float>(6, 12));
        EXPECT_EQ(shape.curve[1], juce::Point<float>(R, 12));
        // A lone 0.3 is a position without any curve values, so the marker lands at 6 + 0.3 * 376
        // = 118.8 while the curve stays flat.
        EXPECT_FLOAT_EQ(shape.markerX, markerX);
        EXPECT_FLOAT_EQ(shape.marker.y, 12);
    }

    // [0.5, 0, 1]: bottom left to top right, the dot on point 1 (0.5 rounds up) at the top.
    const auto diagonal = shapeOf({ 0.5, 0.0, 1.0 });
    ASSERT_EQ(diagonal.curve.size(), 2u);
    EXPECT_EQ(diagonal.curve[0], juce::Point<float>(6, B));
    EXPECT_EQ(diagonal.curve[1], juce::Point<float>(R, 12));
    EXPECT_FLOAT_EQ(diagonal.markerX, (6 + R) / 2);
    // The marker takes the height of the nearest point and does not interpolate: at x 194 the
    // drawn diagonal is at y 67, but the expected height is 12.
    EXPECT_FLOAT_EQ(diagonal.marker.y, 12);

    // 192 values: 0.999 sits on the last one; 1.7 is held at the right edge; values are held to 0..1.
    std::vector<double> ramp { 0.999 };
    for (int i = 0; i < 192; ++i)
        ramp.push_back(i == 191 ? 0.25 : 2.0);
    // 0.999 * 191 = 190.8, which rounds to index 191, the one value that differs. Its height is
    // 0.75 * 110 + 12 = 94.5; rounding down would pick a neighbour held at 1 and give 12.
    auto shape = shapeOf(ramp);
    EXPECT_FLOAT_EQ(shape.marker.y, (1 - 0.25f) * (B - 12) + 12);
    EXPECT_FLOAT_EQ(shape.curve[0].y, 12);
    ramp[0] = 1.7;
    shape = shapeOf(ramp);
    EXPECT_FLOAT_EQ(shape.markerX, R);
}

TEST_F(ShaperPreviewCardTest, EachKindHasItsLabelsAccentAndIconAndANarrowCardNoArrow)
{
    const ShaperPreviewPainter time { ShaperPreviewKind::time, emptyVisualFrame(), shaperPreviewAccent(ShaperPreviewKind::time) };
    const auto timeShape = time.geometry(canvas);
    EXPECT_EQ(timeShape.leftLabel, "Now");
    EXPECT_EQ(timeShape.rightLabel, "Ahead");
    EXPECT_EQ(shaperPreviewAccent(ShaperPreviewKind::time), juce::Colour(0xFF38BDF8));
    EXPECT_EQ(shaperPreviewIcon(ShaperPreviewKind::time), EditorChromeIcon::timeline);
    EXPECT_TRUE(timeShape.arrow.has_value());

    const auto volumeShape = shapeOf({});
    EXPECT_EQ(volumeShape.leftLabel, "Start");
    EXPECT_EQ(volumeShape.rightLabel, "End");
    EXPECT_EQ(shaperPreviewAccent(ShaperPreviewKind::volume), juce::Colour(0xFFFB923C));
    EXPECT_EQ(shaperPreviewIcon(ShaperPreviewKind::volume), EditorChromeIcon::showChart);

    // Just the width shrinks here, while the height stays at 144. The two kinds are tried at
    // different widths, 80 for time and 60 for volume.
    EXPECT_FALSE(time.geometry({ 0, 0, 80, 144 }).arrow.has_value());
    EXPECT_FALSE(shapeOf({}, { 0, 0, 60, 144 }).arrow.has_value());

    // The axis reads in the user's language.
    testing::ScopedKitLanguage language("ko");
    EXPECT_EQ(shapeOf({}).leftLabel, juce::String::fromUTF8("시작"));
    EXPECT_EQ(shapeOf({}).rightLabel, juce::String::fromUTF8("끝"));
    language.set("ja");
    // This painter was built before the language changed, so its labels must be looked up when
    // geometry() runs and not stored at construction.
    EXPECT_EQ(time.geometry(canvas).leftLabel, juce::String::fromUTF8("現在"));
    EXPECT_EQ(time.geometry(canvas).rightLabel, juce::String::fromUTF8("この先"));
}

TEST_F(ShaperPreviewCardTest, TheCurveRepaintsForANewListNotForEqualContents)
{
    const auto frame = makeVisualFrame({ 0.2, 0.1, 0.9 });
    ShaperPreviewCard card(ShaperPreviewKind::volume, frame, "Shape", "1/4");
    card.setSize(400, ShaperPreviewCard::height);
    // Passing the same frame object with the same texts must cost nothing. The count of 0 also
    // shows that construction and setSize() are not counted as curve repaints.
    card.update(ShaperPreviewKind::volume, frame, "Shape", "1/4");
    EXPECT_EQ(card.curveRepaints(), 0);
    // The values are equal but the list is new, and that alone raises the count. The check goes by
    // the identity of the list, so a caller that rebuilds its frame on each update pays for a
    // repaint each time.
    card.update(ShaperPreviewKind::volume, makeVisualFrame({ 0.2, 0.1, 0.9 }), "Shape", "1/4");
    EXPECT_EQ(card.curveRepaints(), 1);
    // Hands the card its own list back, so the list is unchanged and the new kind and texts must
    // be enough to bring the second repaint.
    card.update(ShaperPreviewKind::time, card.painter().points, "Pattern", "1/8");
    EXPECT_EQ(card.curveRepaints(), 2);
    EXPECT_EQ(card.titleChip().label(), "Pattern");
    EXPECT_EQ(card.captionChip().label(), "1/8");
    // The chips stay in their widths, the caption's at the right.
    EXPECT_LE(card.titleChip().getWidth(), 164);
    // 390 is 10 pixels in from the right edge of the 400 wide card.
    EXPECT_EQ(card.captionChip().getRight(), 390);
}

TEST_F(ShaperPreviewCardTest, LooksLikeBothKinds)
{
    // Fills the whole area behind the card with one fixed colour, so parts of the card that are
    // not opaque blend to the same pixels on each run.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };
    std::vector<double> points { 0.37 };
    // One full sine cycle between 0.05 and 0.95, so no value is clamped. Dividing by 191 makes the
    // last of the 192 values end the cycle where the first began.
    for (int i = 0; i < 192; ++i)
        points.push_back(0.5 + 0.45 * std::sin(i / 191.0 * 2.0 * 3.14159265358979));
    struct Kind
    {
        ShaperPreviewKind kind;
        const char* title;
        const char* name;
    };
    for (const auto& k : { Kind { ShaperPreviewKind::volume, "Sine", "shaper_preview_volume" }, Kind { ShaperPreviewKind::time, "Tape Stop", "shaper_preview_time" } })
    {
        Backdrop backdrop;
        ShaperPreviewCard card(k.kind, makeVisualFrame(points), k.title, "1/4");
        backdrop.setSize(400, ShaperPreviewCard::height);
        // The backdrop does not take ownership of the card; both live on the stack for one round
        // of the loop.
        backdrop.addAndMakeVisible(card);
        card.setBounds(backdrop.getLocalBounds());
        const auto image = testing::renderOffscreen(backdrop, 400, ShaperPreviewCard::height);
        // An empty string means the image matches. Otherwise the text becomes the failure message,
        // and EXPECT lets the second kind still be compared.
        const auto problem = testing::compareWithGolden(image, juce::String("effects_panel/") + k.name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
}

} // namespace
} // namespace tramelo::widgets
