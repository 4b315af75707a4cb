/*
 * Checks the arithmetic that ties time to pixels, limits zoom and scroll, and moves the view after
 * the playhead. The viewport keeps zoom, scroll and the suspended state of following, while sizes,
 * tempo and playhead come in with every call as inputs. A scroll by hand suspends following; the
 * page mode arms itself again when the playhead is back in view, the continuous mode when it is
 * snapped. Order matters within a test, as later steps start from the scroll that earlier ones
 * left.
 */
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
constexpr double viewportNan = std::numeric_limits<double>::quiet_NaN();
constexpr double viewportInf = std::numeric_limits<double>::infinity();

// A 1200 px timeline with a 200 px header: a 1000 px canvas, 10,000 ms at
// the default zoom, and a dead zone of (600 - 200) / 0.1 = 4,000 ms.
TimelineViewportInputs playing(double playheadMs, bool continuous = false)
{
    TimelineViewportInputs in;
    in.timelineWidth = 1200;
    in.headerWidth = 200;
    in.followPlayhead = true;
    in.followPlayheadContinuous = continuous;
    in.playheadMs = playheadMs;
    return in;
}

TEST(TimelineViewport, TimeAndXMeetAtTheCanvasEdgeAndTheZoomKeepsItsRange)
{
    TimelineViewport v;
    v.setScrollOffsetMs(1000, playing(0));
    // x counts from the canvas edge, without the header: (3000 - 1000) * 0.1 = 200.
    EXPECT_DOUBLE_EQ(v.xForTime(3000), 200.0);
    EXPECT_DOUBLE_EQ(v.timeForX(200), 3000.0);
    struct Case
    {
        double zoom, kept;
    };
    // The zoom is held between 0.001 and 8 px/ms. Infinity goes to the upper end, but NaN has no
    // side to go to and gives the default, 0.1.
    for (const auto& c : { Case { 0.5, 0.5 }, Case { 100, 8 }, Case { 0, 0.001 }, Case { -1, 0.001 }, Case { viewportInf, 8 }, Case { viewportNan, 0.1 } })
    {
        TimelineViewport z;
        z.setPixelsPerMs(c.zoom);
        EXPECT_EQ(z.pixelsPerMs(), c.kept) << c.zoom;
    }
}

TEST(TimelineViewport, TheScrollStaysBetweenTheDeadZoneAndAtLeast128BarsLessTheSpan)
{
    struct Case
    {
        const char* what;
        double timelineWidth, header, tempo, durationMs;
        bool recording;
        double asked, scroll;
    };
    // The span is (width - header) / 0.1, so 1,272 and 272 px show 10,000 ms. The dead zone is
    // (half the width - header) / 0.1, never below 0. With 60,000 px the right limit, 256,000 -
    // 598,000, falls left of the left limit, -298,000, and the left limit wins.
    for (const auto& c : {
             Case { "an empty project at 120 bpm in 4/4 ends at 128 bars less the span", 1272, 272, 120, 0, false, 1e9, 256000 - 10000 },
             Case { "a longer project scrolls to its end", 1272, 272, 120, 400000, false, 1e9, 390000 },
             Case { "a tempo that is not a number counts as 120", 1272, 272, viewportNan, 0, false, 1e9, 246000 },
             Case { "a 1600 px view with a 200 px header scrolls 6,000 ms left of 0", 1600, 200, 120, 0, false, -1e9, -6000 },
             Case { "a header wider than half the view gives no dead zone", 500, 272, 120, 0, false, -1e9, 0 },
             Case { "a span longer than the content rests at minus the dead zone", 60000, 200, 120, 0, false, 5000, -298000 },
             Case { "while recording there is no right limit", 1272, 272, 120, 0, true, 1e12, 1e12 },
             Case { "a scroll that is not a number rests at the left limit", 1600, 200, 120, 0, false, viewportNan, -6000 },
         })
    {
        TimelineViewportInputs in;
        in.timelineWidth = c.timelineWidth;
        in.headerWidth = c.header;
        in.tempoBpm = c.tempo;
        in.maxDurationMs = c.durationMs;
        in.isRecording = c.recording;
        TimelineViewport v;
        v.setScrollOffsetMs(c.asked, in);
        EXPECT_DOUBLE_EQ(v.scrollOffsetMs(), c.scroll) << c.what;
    }
}

TEST(TimelineViewport, PageFollowTurnsToEightPercentAndAHandScrollSuspendsItUntilThePlayheadIsBack)
{
    TimelineViewport v;
    EXPECT_FALSE(v.applyPageFollow(playing(5000))) << "in view";
    // The view ends at 10,000 ms, so a playhead at 10,500 has left it and the page turns.
    EXPECT_TRUE(v.applyPageFollow(playing(10500)));
    EXPECT_DOUBLE_EQ(v.scrollOffsetMs(), 10500 - 800) << "8 % of the span from the left edge";

    // The playhead passed here is left of the new view, so follow would pull the view back at once
    // if the scroll did not suspend it.
    v.setScrollOffsetMs(30000, playing(10600)); // by hand, the playhead off screen
    for (const double p : { 10600.0, 18000.0, 29000.0 })
    {
        EXPECT_FALSE(v.applyPageFollow(playing(p))) << p;
        EXPECT_TRUE(v.followUserScrolled()) << p;
        EXPECT_EQ(v.scrollOffsetMs(), 30000) << p;
    }
    // The view shows 30,000 to 40,000 ms. A playhead at 30,500 needs no turn, hence false, but the
    // same call lifts the suspension and the next page turns as usual.
    EXPECT_FALSE(v.applyPageFollow(playing(30500)));
    EXPECT_FALSE(v.followUserScrolled()) << "back on screen: armed again";
    EXPECT_TRUE(v.applyPageFollow(playing(40500)));
    EXPECT_DOUBLE_EQ(v.scrollOffsetMs(), 40500 - 800);

    // At 0.2 px/ms the span halves to 5,000 ms. The view from 39,700 now ends at 44,700, and
    // 47,000 lies past it.
    v.setPixelsPerMs(0.2); // a zoom alone is no hand scroll
    EXPECT_TRUE(v.applyPageFollow(playing(47000)));
    EXPECT_FALSE(v.followUserScrolled());

    v.setScrollbarDragging(true);
    EXPECT_FALSE(v.applyPageFollow(playing(60000)));
    EXPECT_TRUE(v.followUserScrolled()) << "a scrollbar drag suspends follow";
    EXPECT_FALSE(v.applyPageFollow(playing(viewportNan)));
}

TEST(TimelineViewport, ContinuousFollowHoldsFortyTwoPercentAndStaysSuspendedUntilSnapped)
{
    TimelineViewport v;
    EXPECT_TRUE(v.applyContinuousFollow(playing(20000, true)));
    // 42 % of the 10,000 ms span is 4,200 ms, or 420 px on the canvas.
    EXPECT_DOUBLE_EQ(v.scrollOffsetMs(), 20000 - 4200);
    EXPECT_DOUBLE_EQ(v.playheadPx(playing(20000, true)), 420.0);
    // The view moves only when the new scroll differs by more than 0.5 ms: the steps to 20,000.5
    // and 19,999.5 are still ignored, the one to 20,000.6 is not.
    for (const double p : { 20000.3, 20000.5, 19999.5 })
    {
        EXPECT_FALSE(v.applyContinuousFollow(playing(p, true))) << p;
        EXPECT_EQ(v.scrollOffsetMs(), 15800.0) << "0.5 ms or less leaves the view exactly where it was";
    }
    EXPECT_TRUE(v.applyContinuousFollow(playing(20000.6, true)));

    v.setScrollOffsetMs(2000, playing(20000.6, true)); // by hand
    for (const double p : { 21000.0, 60000.0 })
    {
        EXPECT_FALSE(v.applyContinuousFollow(playing(p, true))) << p;
        EXPECT_EQ(v.scrollOffsetMs(), 2000) << "suspended, also with the playhead on screen";
    }
    // The second argument is the playhead's last x. It comes back unchanged while follow is
    // suspended; after the snap the 0.0 passed in gives way to the computed 420.
    EXPECT_DOUBLE_EQ(v.syncPlaybackViewport(playing(60000, true), 123.0), 123.0) << "suspended: the playhead where it was";
    EXPECT_TRUE(v.snapContinuousFollow(playing(60000, true)));
    EXPECT_DOUBLE_EQ(v.scrollOffsetMs(), 60000 - 4200);
    EXPECT_DOUBLE_EQ(v.syncPlaybackViewport(playing(61000, true), 0.0), 420.0) << "follows within the same build";
}

TEST(TimelineViewport, BringingThePlayheadIntoViewLeavesAMarginOfEightPercent)
{
    TimelineViewport v;
    v.setScrollOffsetMs(10000, playing(0));
    struct Case
    {
        double playhead;
        std::optional<double> target;
    };
    // The view shows 10,000 to 20,000 ms and 8 % is 800 ms, so 10,800 to 19,200, both included,
    // needs no scroll. At 10,799 the target is 10,799 - 800 = 9,999; at 25,000 the margin goes on
    // the right, 25,800 - 10,000.
    for (const auto& c : { Case { 15000, std::nullopt }, Case { 10800, std::nullopt }, Case { 19200, std::nullopt }, Case { 10799, 9999 },
                           Case { 25000, 25800 - 10000 }, Case { viewportNan, std::nullopt } })
    {
        const auto target = v.playheadVisibleTarget(playing(c.playhead));
        ASSERT_EQ(target.has_value(), c.target.has_value()) << c.playhead;
        if (target.has_value())
            EXPECT_DOUBLE_EQ(*target, *c.target) << c.playhead;
    }
    auto narrow = playing(0);
    narrow.timelineWidth = 150; // narrower than the header
    EXPECT_FALSE(v.playheadVisibleTarget(narrow).has_value());
}

} // namespace
} // namespace tramelo
