/*
 * Checks the colours, sizes and pointer behaviour of the editor's track widgets. The style tests
 * call static functions and compare exact colours and numbers. The view tests need a message loop
 * and run with reduced motion, except for one that turns motion back on and drives the animation
 * clock by hand. Widgets that take options are changed by editing the same options object and
 * passing it to update, then reading the current colour or bounds back.
 */
#include "app/widgets/editor_left_panel_ui.h"
#include "app/widgets/editor_track_detail_ui.h"
#include "app/widgets/editor_track_ui.h"

#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// The second flag decides on its own and gives blue whatever the others say. Otherwise the first
// or the third leads to teal, with blue-grey as the default, and the fourth blends the result
// towards 0xF4F4F4. For the red channel that is 22 + 0.18 x (244 - 22) = 62, or 0x3E, and the
// alpha is 0.88 x 255 = 224, or 0xE0.
TEST(EditorTrackStyleTest, CardColours)
{
    const juce::Colour blue = juce::Colour(0xFF195EA0).withAlpha(0.88f);
    const juce::Colour teal(0xCC166169), blueGrey(0xCC164069);
    EXPECT_EQ(EditorTrackStyle::cardColor(false, true, false, false), blue);
    EXPECT_EQ(EditorTrackStyle::cardColor(true, true, true, true), blue) << "grouping beats selection";
    EXPECT_EQ(EditorTrackStyle::cardColor(false, false, false, false), blueGrey);
    EXPECT_EQ(EditorTrackStyle::cardColor(true, false, false, false), teal);
    // 18 % of each channel's way from 0x166169 to 0xF4F4F4 (62, 123, 130), at 88 %.
    EXPECT_EQ(EditorTrackStyle::cardColor(false, false, true, true), juce::Colour(0xE03E7B82));
    EXPECT_EQ(EditorTrackStyle::cardColor(true, false, false, true), juce::Colour(0xE03E7B82)) << "a group lead is teal too";
    // 0x164069 the same way: (62, 96, 130).
    EXPECT_EQ(EditorTrackStyle::cardColor(false, false, false, true), juce::Colour(0xE03E6082));
}

TEST(EditorTrackStyleTest, LaneAndClipHeightsNeverGoNegative)
{
    // Each entry is row, lane, clip. The lane is the row less 5 and the clip the row less 9, both
    // held at zero: a row of 8 leaves a lane of 3, but its clip would be -1 and becomes 0.
    const std::tuple<float, float, float> cases[] = { { 3, 0, 0 }, { 8, 3, 0 }, { 40, 35, 31 }, { 0, 0, 0 } };
    for (const auto& [row, lane, clip] : cases)
    {
        EXPECT_FLOAT_EQ(EditorTimelineStyle::laneHeight(row), lane) << row;
        EXPECT_FLOAT_EQ(EditorTimelineStyle::clipHeight(row), clip) << row;
    }
}

TEST(EditorTrackStyleTest, DeviceDecorations)
{
    const juce::Colour accent(0xFFFF8800);
    const auto lifted = EditorTrackDetailStyle::deviceDecoration(accent, true, true, false);
    EXPECT_EQ(lifted.borderColour, juce::Colour(0xFF0095FF));
    EXPECT_FLOAT_EQ(lifted.borderWidth, 2.0f);
    // The shadow is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(lifted.shadow.has_value());
    EXPECT_EQ(lifted.shadow->offset, juce::Point<float>(0, 6));
    EXPECT_FLOAT_EQ(lifted.shadow->blur, 16.0f);
    // Two layers of 12 % are combined, the light base first and the accent over it; the other
    // order would give a different colour.
    EXPECT_EQ(lifted.fill, juce::Colour(0xFFF4F4F4).withAlpha(0.12f).overlaidWith(accent.withAlpha(0.12f))) << "the active accent fill";

    // The selected fill is the light colour at 0xCC alpha with no accent mixed in, although an
    // accent is passed.
    const auto selected = EditorTrackDetailStyle::deviceDecoration(accent, false, false, true);
    EXPECT_EQ(selected.fill, juce::Colour(0xCCF4F4F4));
    EXPECT_FLOAT_EQ(selected.borderWidth, 1.0f);
    EXPECT_FALSE(selected.shadow.has_value());

    // Without an accent there is no border colour at all, which is different from a transparent
    // one.
    const auto idle = EditorTrackDetailStyle::deviceDecoration(std::nullopt, false, false, false);
    EXPECT_EQ(idle.fill, juce::Colour(0xFFF4F4F4).withAlpha(0.06f));
    EXPECT_FALSE(idle.borderColour.has_value());
    EXPECT_FLOAT_EQ(idle.radius, 24.0f);
}

class EditorTrackViewTest : public tramelo::testing::MessageLoopTest
{
protected:
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
};

TEST_F(EditorTrackViewTest, ToggleFaceLightsUnderThePointerOnlyWhileInactive)
{
    EditorTrackToggleFace face("M", false, ui::CornerRadii::all(5.0f), 12.0f);
    const auto now = juce::Time::getCurrentTime();
    // Made by hand because no real pointer moves over the face; both component arguments name the
    // face itself.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, &face, &face, now, {}, now, 0, false);
    face.mouseEnter(e);
    EXPECT_EQ(face.currentFill(), juce::Colours::white.withAlpha(0.10f));
    face.mouseExit(e);
    EXPECT_TRUE(face.currentFill().isTransparent());
    // The face is made active before the pointer enters, so the full light fill must win over the
    // 10 % white of the hover.
    face.setActive(true);
    face.mouseEnter(e);
    EXPECT_EQ(face.currentFill(), juce::Colour(0xFFF4F4F4)) << "hovering an active face changes nothing";
}

// The grips are centred on the thumb's ends: the top one at 100, the bottom one at 100 + 80 = 180.
// Dragging raises the thumb's alpha from 0.5 to 0.6, visible straight after the update because
// motion is reduced.
TEST_F(EditorTrackViewTest, ScrollbarThumbAndGrips)
{
    EditorLeftPanelScrollbar::Options o;
    o.height = 400.0f;
    o.thumbTop = 100.0f;
    o.thumbHeight = 80.0f;
    EditorLeftPanelScrollbar bar(o);
    EXPECT_EQ(bar.currentThumbColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.5f));
    EXPECT_EQ(bar.currentThumbBounds(), juce::Rectangle<float>(7.5f, 100, 12, 80));
    o.dragging = true;
    bar.update(o);
    EXPECT_EQ(bar.currentThumbColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.6f));
    auto* top = bar.findChildWithID("editor_left_scrollbar_top");
    auto* bottom = bar.findChildWithID("editor_left_scrollbar_bottom");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(top->getBounds().getCentreY(), 100);
    EXPECT_EQ(bottom->getBounds().getCentreY(), 180);
    EXPECT_NE(bar.findChildWithID("editor_left_scrollbar_track"), nullptr);
}

TEST_F(EditorTrackViewTest, ScrollbarThumbFollowsItsTopAtOnceWhileItsSizeAnimates)
{
    // Overrides the class's reduced motion for this test only; with it, the new height would apply
    // at once and there would be nothing to observe.
    ui::ScopedMediaSettings animated { ui::MediaSettings::withReducedMotion(false) };
    double nowMs = 1000.0;
    // The clock now reads a local variable, so the previous source has to be restored before that
    // variable goes out of scope.
    const auto previous = ui::AnimationClock::setSource([&] { return nowMs; });
    EditorLeftPanelScrollbar::Options o;
    o.height = 400.0f;
    o.thumbHeight = 80.0f;
    EditorLeftPanelScrollbar bar(o);
    o.thumbTop = 100.0f;
    o.thumbHeight = 120.0f;
    bar.update(o);
    EXPECT_EQ(bar.currentThumbBounds().getY(), 100.0f) << "the top is where the view is, never behind it";
    EXPECT_EQ(bar.currentThumbBounds().getHeight(), 80.0f) << "the size starts from where it was";
    EXPECT_EQ(bar.findChildWithID("editor_left_scrollbar_top")->getBounds().getCentreY(), 100);
    // Advancing by exactly the animation's length must land on the final height of 120, with no
    // remainder left for a later frame.
    nowMs += EditorLeftPanelScrollbar::changeMs;
    EXPECT_EQ(bar.currentThumbBounds(), juce::Rectangle<float>(7.5f, 100, 12, 120));
    ui::AnimationClock::setSource(previous);
}

// The test gives the head no bounds, so 12 by 19 is the size it sets for itself.
TEST_F(EditorTrackViewTest, PlayheadHeadStandsTurned)
{
    EditorTimelinePlayheadHead head;
    EXPECT_EQ(head.getWidth(), 12);
    EXPECT_EQ(head.getHeight(), 19);
}

} // namespace
