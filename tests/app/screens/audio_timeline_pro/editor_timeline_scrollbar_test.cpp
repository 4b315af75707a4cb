/*
 * Pins where the scrollbar places its track, thumb and end dots, and how a change of the thumb
 * shows with and without animations. Both tests build a bar through at(), size it and hand
 * update() new options. The first reads the child components at once, the second steps a fake
 * clock and pumps the message loop until the animated bounds follow.
 */
#include "app/screens/audio_timeline_pro/editor_timeline_scrollbar.h"

#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using EditorTimelineScrollbarTest = testing::MessageLoopTest;

EditorTimelineScrollbar::Options at(double left, double width, bool active = false)
{
    return { left, width, 10, 16, 22, active };
}

TEST_F(EditorTimelineScrollbarTest, TheTrackAndThumbAreCentredBarsAndTheDotsSitInsideTheThumbsEnds)
{
    ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(true));
    EditorTimelineScrollbar bar(at(100, 80));
    bar.setSize(600, 22);
    auto* track = bar.findChildWithID("editor_horizontal_scrollbar_track");
    auto* thumb = bar.findChildWithID("editor_horizontal_scrollbar_thumb");
    auto* start = bar.findChildWithID("editor_horizontal_scrollbar_start");
    auto* end = bar.findChildWithID("editor_horizontal_scrollbar_end");
    ASSERT_TRUE(track != nullptr && thumb != nullptr && start != nullptr && end != nullptr);
    // The track leaves 10 px free on the left and 16 on the right, so it is 600 - 10 - 16 = 574
    // wide, and a 10 px bar in a height of 22 starts at (22 - 10) / 2 = 6.
    EXPECT_EQ(track->getBounds(), juce::Rectangle<int>(10, 6, 574, 10));
    EXPECT_EQ(thumb->getBounds(), juce::Rectangle<int>(100, 6, 80, 10));
    EXPECT_EQ(start->getBounds(), juce::Rectangle<int>(100, 6, 10, 10));
    // The end dot is flush with the thumb's right edge: 100 + 80 - 10 = 170.
    EXPECT_EQ(end->getBounds(), juce::Rectangle<int>(170, 6, 10, 10));
    EXPECT_EQ(EditorTimelineScrollbar::trackColour(), juce::Colour(0xFF090909).withAlpha(0.3f));
    EXPECT_EQ(bar.currentThumbColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.5f));

    // Without animations every change shows at once.
    bar.update(at(300, 120, true));
    EXPECT_EQ(thumb->getBounds(), juce::Rectangle<int>(300, 6, 120, 10));
    EXPECT_EQ(bar.currentThumbColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.6f));
}

TEST_F(EditorTimelineScrollbarTest, WithAnimationsAChangeStartsFromWhereTheThumbWasAndArrivesIn110Ms)
{
    ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(false));
    double nowMs = 1000;
    // The source reads nowMs by reference, so adding to nowMs moves the animation on without real
    // waiting.
    const auto realTime = ui::AnimationClock::setSource([&] { return nowMs; });
    EditorTimelineScrollbar bar(at(100, 80));
    bar.setSize(600, 22);
    bar.update(at(300, 120, true));
    EXPECT_EQ(bar.currentThumbBounds(), juce::Rectangle<float>(100, 6, 80, 10)) << "moved before time passed";
    nowMs += 50;
    ASSERT_TRUE(pumpUntil([&] { return bar.currentThumbBounds().getX() > 100; }));
    EXPECT_LT(bar.currentThumbBounds().getX(), 300);
    // 50 + 60 ms make up the full 110 ms, so the bounds must now equal the target exactly.
    nowMs += 60;
    ASSERT_TRUE(pumpUntil([&] { return bar.currentThumbBounds() == juce::Rectangle<float>(300, 6, 120, 10); }));
    ui::AnimationClock::setSource(realTime);
    EXPECT_EQ(bar.currentThumbColour(), juce::Colour(0xFFF4F4F4).withAlpha(0.6f));
}

} // namespace
} // namespace tramelo
