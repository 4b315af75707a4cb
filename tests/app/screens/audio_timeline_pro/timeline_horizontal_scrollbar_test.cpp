/*
 * Checks the horizontal scrollbar at three levels: the plain sums that turn width, zoom and
 * content end into a thumb, the place of its lane, and the timeline state that publishes a record
 * and answers drags and jumps. The state tests mostly use a canvas of 1168 px at 0.1 px/ms, which
 * shows 11,680 ms. A thumb moved by pixels becomes a scroll in milliseconds, and a drag at one of
 * its edges becomes a new zoom. The expected numbers follow from the insets and the thumb size, so
 * a change to either shifts many of them together.
 */
#include "app/helpers/timeline/timeline_scrollbar_lane.h"
#include "app/screens/audio_timeline_pro/timeline_horizontal_scrollbar.h"
#include "tests/app/screens/audio_timeline_pro/timeline_navigation_fixture.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

namespace tramelo
{
namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TimelineHorizontalScrollbarInputs inputs(double zoom, double viewportWidth = 1168, double contentEndMs = 256000)
{
    TimelineHorizontalScrollbarInputs in;
    in.viewportWidth = viewportWidth;
    in.pixelsPerMs = zoom;
    // The dead zone is 448 px wide at every zoom, so its length in milliseconds depends on it:
    // 4,480 ms at 0.1 px/ms. A zoom of 0 gives infinity here and a NaN zoom gives NaN, without any
    // error.
    in.leftDeadZoneMs = 448 / zoom;
    in.contentEndMs = contentEndMs;
    in.trackLeftInset = 10;
    in.trackRightInset = 16;
    return in;
}

// The least width falls from 72 px at 0.12 px/ms to 36 px at 0.45; the middle of that range,
// 0.285, gives the middle width, 54. In a view of 76 px the track has only 50 px, and the thumb
// shrinks to that.
TEST(TimelineHorizontalScrollbarMetrics, TheThumbIsAtLeast72PxZoomedOutAnd36PxZoomedInAndNeverWiderThanTheTrack)
{
    struct Case
    {
        double zoom, viewportWidth, thumb;
    };
    for (const auto& c : { Case { 0.1, 1168, 72 }, Case { 0.12, 1168, 72 }, Case { 0.285, 1168, 54 }, Case { 0.45, 1168, 36 },
                           Case { 1.0, 1168, 36 }, Case { 0.1, 76, 50 } })
    {
        // The content is long enough that the span alone would make a thinner thumb.
        const auto m = timeline_scrollbar::metrics(inputs(c.zoom, c.viewportWidth, 1e9));
        ASSERT_TRUE(m.has_value()) << c.zoom;
        EXPECT_NEAR(m->thumbWidth, c.thumb, 1e-9) << c.zoom << " " << c.viewportWidth;
        // Travel is the track less the thumb: 1168 - 26 - 72 leaves 1070 px. The narrow view has
        // none left.
        EXPECT_NEAR(m->thumbTravel, c.viewportWidth - 26 - c.thumb, 1e-9);
    }
}

TEST(TimelineHorizontalScrollbarMetrics, ASpanLongerThanTheContentFillsTheTrack)
{
    // 1168 px at 0.001 px/ms show 1,168,000 ms of a 256,000 ms project.
    const auto m = timeline_scrollbar::metrics(inputs(0.001));
    ASSERT_TRUE(m.has_value());
    EXPECT_DOUBLE_EQ(m->thumbWidth, 1142);
    EXPECT_DOUBLE_EQ(m->thumbTravel, 0);
    // The range must not turn negative. End less span plus dead zone would be 256,000 - 1,168,000
    // + 448,000, which is below 0, so it is held at 0 and the thumb rests at the left inset.
    EXPECT_DOUBLE_EQ(m->scrollRangeMs, 0);
    EXPECT_DOUBLE_EQ(m->thumbLeft, 10);
}

TEST(TimelineHorizontalScrollbarMetrics, UnusableInputsGiveNoMetrics)
{
    struct Case
    {
        const char* what;
        TimelineHorizontalScrollbarInputs in;
    };
    // A width of 26 px is just the two insets, 10 and 16, which leaves a track of 0 px.
    auto noTrack = inputs(0.1, 26);
    auto infiniteEnd = inputs(0.1);
    infiniteEnd.contentEndMs = inf;
    auto nanDeadZone = inputs(0.1);
    nanDeadZone.leftDeadZoneMs = nan;
    for (const auto& c : { Case { "no width", inputs(0.1, 0) }, Case { "a width that is not a number", inputs(0.1, nan) },
                           Case { "an infinite width", inputs(0.1, inf) }, Case { "no zoom", inputs(0) }, Case { "a zoom that is not a number", inputs(nan) },
                           Case { "no room for a track", noTrack }, Case { "an infinite span", infiniteEnd }, Case { "a dead zone that is not a number", nanDeadZone } })
        EXPECT_FALSE(timeline_scrollbar::metrics(c.in).has_value()) << c.what;
}

// The zoom is multiplied by e to the power of 0.006 per pixel: 100 px give e^0.6, about 1.8221,
// and -100 px its inverse. The result stays between 0.001 and 8.0 px/ms.
TEST(TimelineHorizontalScrollbarMetrics, EdgeTravelZoomsExponentiallyWithinTheViewportsRangeAndIgnoresWhatIsNotANumber)
{
    EXPECT_NEAR(*timeline_scrollbar::resizedPixelsPerMs(0.1, 100) / 0.1, 1.8221, 1e-4);
    EXPECT_NEAR(*timeline_scrollbar::resizedPixelsPerMs(0.1, -100) / 0.1, 1 / 1.8221, 1e-4);
    EXPECT_EQ(*timeline_scrollbar::resizedPixelsPerMs(0.1, 1e6), 8.0);
    EXPECT_EQ(*timeline_scrollbar::resizedPixelsPerMs(0.1, -1e6), 0.001);
    // The travel is finite although the power it leads to overflows, so it ends at the upper
    // limit. An infinite travel is no distance at all and gives no zoom.
    EXPECT_EQ(*timeline_scrollbar::resizedPixelsPerMs(0.1, 1e300), 8.0);
    EXPECT_FALSE(timeline_scrollbar::resizedPixelsPerMs(0.1, nan).has_value());
    EXPECT_FALSE(timeline_scrollbar::resizedPixelsPerMs(0.1, inf).has_value());
    EXPECT_FALSE(timeline_scrollbar::resizedPixelsPerMs(nan, 10).has_value());
}

TEST(TimelineScrollbarLane, TheLaneIs22PxHighAboveItsBottomAndABottomThatIsNotFiniteCountsAsZero)
{
    EXPECT_EQ(resolveTimelineScrollbarLane(500), (TimelineScrollbarLane { 478, 22 }));
    // The bottom counts as 0 and the lane still has its 22 px, so its top is -22.
    EXPECT_EQ(resolveTimelineScrollbarLane(nan).top, -22);
    EXPECT_EQ(resolveTimelineScrollbarLane(inf).top, -22);
    EXPECT_EQ(resolveTimelineScrollbarLane(-inf), (TimelineScrollbarLane { -22, 22 }));
}

using TimelineHorizontalScrollbarTest = testing::TimelineNavigationTest;

TEST_F(TimelineHorizontalScrollbarTest, ThePublishedRecordCarriesTheMetricsAndTheHiddenOneComesWithoutThem)
{
    start();
    state->publishHorizontalScrollbarState();
    const auto s = scrollbar();
    EXPECT_TRUE(s.visible);
    // The row headers take the first 272 px of a timeline of 1440 px, and the canvas has the other
    // 1168.
    EXPECT_EQ(s.left, 272);
    EXPECT_EQ(s.viewportWidth, 1168);
    // By its share of the content the thumb would be about 52 px wide (11,680 of 256,000 ms on
    // 1142 px), so the least width decides.
    EXPECT_EQ(s.thumbWidth, 72);
    // 4,480 ms of dead zone ahead of 0 over a range of 256,000 - 11,680 + 4,480 ms.
    EXPECT_NEAR(s.thumbLeft, 10 + 4480.0 / 248800.0 * 1070.0, 1e-9);
    EXPECT_EQ(s.thickness, 10);
    EXPECT_EQ(s.laneHeight, 22);
    EXPECT_EQ(s.gap, 10);
    EXPECT_EQ(s.trackLeftInset, 10);
    EXPECT_EQ(s.trackRightInset, 16);
    EXPECT_FALSE(s.dragging || s.resizingStart || s.resizingEnd);

    // The timeline is now as wide as the headers alone. The record goes back to its default as a
    // whole, so no old thumb position stays behind a hidden bar.
    host.width = 272; // no canvas left
    state->publishHorizontalScrollbarState();
    EXPECT_EQ(scrollbar(), TimelineHorizontalScrollbarState {});
    state->dispose();
    EXPECT_EQ(scrollbar(), TimelineHorizontalScrollbarState {});
}

TEST_F(TimelineHorizontalScrollbarTest, TheRulersBuildPublishesAfterTheFrameOnce)
{
    start();
    int notices = 0;
    auto listening = controller.horizontalScrollbar().listen([&] { ++notices; });
    // Two builds fall into one frame here. Neither may publish at once, and together they lead to
    // one publication after the frame.
    state->publishHorizontalScrollbarStateAfterRulerBuild(1168);
    state->publishHorizontalScrollbarStateAfterRulerBuild(1168);
    EXPECT_FALSE(scrollbar().visible) << "published inside the frame";
    frame();
    EXPECT_TRUE(scrollbar().visible);
    EXPECT_EQ(notices, 1);
    // Nothing has changed since the frame, so listeners are not called a second time.
    state->publishHorizontalScrollbarState();
    EXPECT_EQ(notices, 1) << "an equal record is no change";
}

TEST_F(TimelineHorizontalScrollbarTest, DraggingTheThumbScrollsSoItFollowsThePointerWithOrWithoutABegunDrag)
{
    // The comments controller arrives with an update and not at the start, so the dismissal
    // counted below shows that the state uses the current description.
    start([](AudioCanvasTimeline& v) { v.commentsController = nullptr; });
    rebuild([this](AudioCanvasTimeline& v) { v.commentsController = &comments; });
    state->publishHorizontalScrollbarState();
    const double before = scrollbar().thumbLeft;
    // 36 px is the middle of the 72 px thumb, away from both edges, so the press moves the thumb
    // and does not resize it.
    state->beginHorizontalScrollbarDrag(before + 36);
    EXPECT_TRUE(scrollbar().dragging);
    EXPECT_FALSE(scrollbar().resizingStart || scrollbar().resizingEnd);
    // One pixel of thumb stands for 248,800 / 1070, about 232.5 ms, so 50 px scroll by about
    // 11,626 ms.
    state->dragHorizontalScrollbarByDelta(50);
    EXPECT_NEAR(scrollbar().thumbLeft, before + 50, 1e-9);
    EXPECT_EQ(scrollReports, 1);
    EXPECT_EQ(comments.dismissals, 1);
    // A delta that is not a number is passed over; added to the offset it would spoil every later
    // position.
    state->dragHorizontalScrollbarByDelta(nan);
    EXPECT_NEAR(scrollbar().thumbLeft, before + 50, 1e-9);
    state->endHorizontalScrollbarDrag();
    EXPECT_FALSE(scrollbar().dragging);

    // The accessibility steps: a delta alone scrolls.
    state->dragHorizontalScrollbarByDelta(-20);
    EXPECT_NEAR(scrollbar().thumbLeft, before + 30, 1e-9);
    EXPECT_FALSE(scrollbar().dragging);
}

TEST_F(TimelineHorizontalScrollbarTest, ThePressNearTheLeftEdgeResizesFromTheStartAnchoredAtTheRightEdge)
{
    start();
    state->publishHorizontalScrollbarState();
    // Taken before the press, because every resize step changes the metrics while the anchor has
    // to stay where it was.
    const auto m = *state->horizontalScrollbarMetrics(1168);
    const double right = m.thumbLeft + m.thumbWidth;
    state->beginHorizontalScrollbarDrag(m.thumbLeft + 13);
    EXPECT_TRUE(scrollbar().resizingStart);
    EXPECT_EQ(state->horizontalScrollbarDrag().anchorX, right);
    // The anchor is an x on the canvas as well as on the bar, so the time under it can be read
    // from the viewport and compared after the zoom.
    const double anchorMs = state->viewport().timeForX(right);

    state->beginHorizontalScrollbarDrag(m.thumbLeft + 40); // ignored: a drag is in progress
    EXPECT_TRUE(scrollbar().resizingStart);
    // Pulling the left edge to the right narrows the thumb and so zooms in. The steps multiply,
    // e^0.36 times e^0.24, and end at the same e^0.6 as one step of 100 px.
    state->dragHorizontalScrollbarByDelta(60);
    state->dragHorizontalScrollbarByDelta(40);
    EXPECT_NEAR(zoom() / 0.1, std::exp(0.6), 1e-9) << "about 1.82";
    EXPECT_NEAR(state->viewport().timeForX(right), anchorMs, 1e-6) << "the time under the anchor stays";
    EXPECT_EQ(zoomReports, 2);
    state->endHorizontalScrollbarDrag();
    EXPECT_FALSE(scrollbar().resizingStart || scrollbar().dragging);
}

TEST_F(TimelineHorizontalScrollbarTest, TheRightEdgeDraggedLeftZoomsInAndTheZoomStaysInRange)
{
    start();
    auto m = *state->horizontalScrollbarMetrics(1168);
    // Two pixels inside the right edge picks the other end, and the anchor is then the thumb's
    // left.
    state->beginHorizontalScrollbarDrag(m.thumbLeft + m.thumbWidth - 2);
    EXPECT_EQ(state->horizontalScrollbarDrag().mode, TimelineScrollbarDragMode::resizeEnd);
    EXPECT_EQ(state->horizontalScrollbarDrag().anchorX, m.thumbLeft);
    // At this edge the sign is turned round: a move to the left narrows the thumb and zooms in.
    state->dragHorizontalScrollbarByDelta(-100);
    EXPECT_NEAR(zoom() / 0.1, std::exp(0.6), 1e-9);
    state->dragHorizontalScrollbarByDelta(-1e7);
    EXPECT_EQ(zoom(), 8.0);
    // The zoom already stands at its limit, so another step in the same direction changes nothing
    // and must not be reported.
    const int reports = zoomReports;
    state->dragHorizontalScrollbarByDelta(-100);
    EXPECT_EQ(zoom(), 8.0);
    EXPECT_EQ(zoomReports, reports) << "a resize within 1e-6 reports no zoom";
    state->dragHorizontalScrollbarByDelta(2e7);
    EXPECT_EQ(zoom(), 0.001);
    // An infinite delta has to leave the zoom alone and the scroll offset finite.
    state->dragHorizontalScrollbarByDelta(inf);
    EXPECT_EQ(zoom(), 0.001);
    EXPECT_TRUE(std::isfinite(scroll()));
}

TEST_F(TimelineHorizontalScrollbarTest, AJumpCentresTheThumbUnderThePointerWithinTheTrack)
{
    start([this](AudioCanvasTimeline& v) { v.commentsController = &comments; });
    // The thumb's left goes to 600 - 36, which is 564. The two jumps after it lie far outside the
    // bar and stop at the insets, with the thumb's right at 1152 and its left at 10.
    state->jumpHorizontalScrollbarToLocalX(600);
    EXPECT_NEAR(scrollbar().thumbLeft + scrollbar().thumbWidth / 2, 600, 1e-9);
    EXPECT_EQ(comments.dismissals, 1);
    state->jumpHorizontalScrollbarToLocalX(5000);
    EXPECT_NEAR(scrollbar().thumbLeft + scrollbar().thumbWidth, 1168 - 16, 1e-9);
    state->jumpHorizontalScrollbarToLocalX(-5000);
    EXPECT_NEAR(scrollbar().thumbLeft, 10, 1e-9);
}

TEST_F(TimelineHorizontalScrollbarTest, AllTheContentInViewLeavesDragsAndJumpsWithoutEffect)
{
    start();
    // At this zoom the thumb fills the track and its travel is 0. A drag has no pixels to divide
    // the range by and must return without a scroll or a report.
    state->viewport().setPixelsPerMs(0.001);
    state->publishHorizontalScrollbarState();
    EXPECT_EQ(scrollbar().thumbWidth, 1142);
    const double before = scroll();
    state->dragHorizontalScrollbarByDelta(200);
    state->jumpHorizontalScrollbarToLocalX(900);
    EXPECT_EQ(scroll(), before);
    EXPECT_EQ(scrollReports, 0);
}

TEST_F(TimelineHorizontalScrollbarTest, WhileRecordingTheContentStillEndsAt128BarsOrTheProjectsLength)
{
    start([](AudioCanvasTimeline& v) { v.isRecording = true; });
    // A jump far beyond the bar stops with the content's end at the right edge of the view, here
    // at 256,000 - 11,680, which is 244,320 ms.
    state->jumpHorizontalScrollbarToLocalX(1e9);
    EXPECT_NEAR(scroll(), 256000 - 11680, 1e-6);
    // The longer of the two lengths counts: 400,000 ms is more than the 256,000 ms of 128 bars.
    rebuild([](AudioCanvasTimeline& v) { v.projectDuration = std::chrono::milliseconds(400000); });
    state->jumpHorizontalScrollbarToLocalX(1e9);
    EXPECT_NEAR(scroll(), 400000 - 11680, 1e-6);
}

TEST_F(TimelineHorizontalScrollbarTest, AShorterProjectOrAWiderViewBringsTheViewBackFromPastTheEnd)
{
    // 1168 px at 0.1 px/ms show 11,680 ms; 128 bars at 120 bpm are 256,000 ms.
    struct Case
    {
        const char* what;
        std::function<void(AudioCanvasTimeline&)> change;
        double timelineWidth, scrollAfter;
    };
    const auto same = [](AudioCanvasTimeline&) {};
    // Each case begins at the end of a 600,000 ms project, scrolled to 588,320 ms. Twice the tempo
    // halves the 128 bars to 128,000 ms. A view 1000 px wider shows 2168 px or 21,680 ms and so
    // ends further left.
    const Case cases[] = {
        { "clips deleted", [](AudioCanvasTimeline& v) { v.projectDuration = std::chrono::milliseconds(300000); }, 1440, 300000 - 11680 },
        { "down to 128 bars", [](AudioCanvasTimeline& v) { v.projectDuration = {}; }, 1440, 256000 - 11680 },
        { "a faster tempo and no clips", [](AudioCanvasTimeline& v) { v.projectDuration = {}; v.tempoBpm = 240; }, 1440, 128000 - 11680 },
        { "a window 1000 px wider", same, 2440, 600000 - 21680 },
        { "a longer project", [](AudioCanvasTimeline& v) { v.projectDuration = std::chrono::milliseconds(900000); }, 1440, 600000 - 11680 },
        // A take may run past the end; the view follows it there.
        { "while recording", [](AudioCanvasTimeline& v) { v.projectDuration = {}; v.isRecording = true; }, 1440, 600000 - 11680 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        host.width = 1440;
        // A new state for each case, so no scroll offset or description is carried over from the
        // case before.
        state = std::make_unique<AudioCanvasTimelineState>(host);
        start([](AudioCanvasTimeline& v) {
            v.projectDuration = std::chrono::milliseconds(600000);
            v.tempoBpm = 120;
            v.isRecording = false;
        });
        state->prepareBuild();
        // Asks for far more than the range allows and relies on the setter to stop at the end.
        state->setScrollOffsetFromHorizontalScrollbar(1e9, 1168);
        ASSERT_NEAR(scroll(), 600000 - 11680, 1e-6);
        rebuild(c.change);
        host.width = c.timelineWidth;
        // The new width is read in this build, after the update, so both changes are in place when
        // the view is brought back.
        state->prepareBuild();
        frame();
        EXPECT_NEAR(scroll(), c.scrollAfter, 1e-6);
        // The thumb tells the truth: a one-pixel drag moves the view by less than a span.
        const double before = scroll();
        // In the 300,000 ms project one pixel stands for 292,800 / 1070, about 274 ms, far less
        // than the span of 11,680 ms.
        state->dragHorizontalScrollbarByDelta(-1);
        EXPECT_LT(before - scroll(), 11680);
    }
}

// Continuous follow at the project's end: a window widened under it pulls the
// view back, and follow must still carry the view to the playhead when a loop
// wraps to the start.
TEST_F(TimelineHorizontalScrollbarTest, AViewBroughtBackByAWiderWindowKeepsFollowingThePlayhead)
{
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    start([&](AudioCanvasTimeline& v) {
        v.projectDuration = std::chrono::milliseconds(600000);
        v.playhead = &playhead;
    });
    state->prepareBuild();
    rebuild([](AudioCanvasTimeline& v) {
        v.isPlaying = true;
        v.followPlayhead = true;
        v.followPlayheadContinuous = true;
    });
    state->prepareBuild();
    frame();
    // Follow wants the playhead at 0.42 of the view, which would be a scroll of about 594,094 ms.
    // That lies past the end, so the view stops at 588,320.
    playhead.setValue(std::chrono::milliseconds(599000));
    ASSERT_NEAR(scroll(), 600000 - 11680, 1e-6) << "at the end";
    host.width = 2440;
    state->prepareBuild();
    EXPECT_NEAR(scroll(), 600000 - 21680, 1e-6);
    // A step with the playhead still near the end comes first, so the wrap below is not the first
    // move after the view was brought back.
    playhead.setValue(std::chrono::milliseconds(599100));
    // 0.42 of the wider span is 9,105.6 ms, so the view goes to -8,105.6 ms, ahead of the
    // project's start.
    playhead.setValue(std::chrono::milliseconds(1000)); // the loop wraps
    EXPECT_NEAR(scroll(), 1000 - 0.42 * 21680, 1e-6) << "follow was suspended by the clamp";
}

} // namespace
} // namespace tramelo
