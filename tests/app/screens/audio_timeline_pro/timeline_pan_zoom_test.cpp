/*
 * Drives the timeline's pan and zoom handlers with made-up gestures and wheel turns, and reads the
 * outcome from the viewport, the controller and the fixture's counters. Trackpad input comes as a
 * start, updates and an end; touch input goes through beginScaleGesture and handlePanZoomUpdate.
 * What a gesture remembers, such as its starting zoom, lasts for that gesture, so the tests begin
 * a new one where they need it fresh. The wheel over the header column is a path of its own, which
 * moves the rows' vertical scroll.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_navigation_fixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <limits>

namespace tramelo
{
namespace
{

using TimelinePanZoomTest = testing::TimelineNavigationTest;

TEST_F(TimelinePanZoomTest, APinchScalesFromTheGesturesStartAboutTheFocalXWithinTheZoomRange)
{
    start();
    struct Case
    {
        double scale, zoom;
    };
    for (const auto& c : { Case { 2, 0.2 }, Case { 100, 8 }, Case { 0.001, 0.001 } })
    {
        state->viewport().setPixelsPerMs(0.1);
        state->viewport().setScrollOffsetMs(20000, state->viewportInputs());
        const double underPointer = state->viewport().timeForX(300);
        state->onTrackpadPanZoomStart();
        // These steps must leave no trace, because a scale counts from the gesture's start and not
        // from the last update. Multiplied up, 1.3 x 0.7 x 5 x 2 would turn 0.1 into 0.91 instead
        // of 0.2.
        for (const double between : { 1.3, 0.7, 5.0 })
            state->onTrackpadPanZoomUpdate(between, 300, 0);
        state->onTrackpadPanZoomUpdate(c.scale, 300, 0);
        EXPECT_NEAR(zoom(), c.zoom, 1e-12) << c.scale;
        // The other cases are left out because the zoom limits can make this impossible: at 0.001
        // px per ms, 300 px are 300,000 ms, so a time near 23,000 ms cannot stand at x 300 unless
        // the view starts before zero.
        if (c.scale == 2)
            EXPECT_NEAR(state->viewport().timeForX(300), underPointer, 1e-6) << "the time under the pointer stays";
        state->onTrackpadPanZoomEnd();
        EXPECT_FALSE(state->panZoomGesture().scaleStartPixelsPerMs.has_value());
    }
    // The zoom is still 0.001 from the last case above, and both updates must leave it there.
    state->onTrackpadPanZoomStart();
    state->onTrackpadPanZoomUpdate(std::numeric_limits<double>::quiet_NaN(), 300, 0);
    state->onTrackpadPanZoomUpdate(std::numeric_limits<double>::infinity(), 300, 0);
    EXPECT_EQ(zoom(), 0.001) << "a scale that is not finite is ignored";
}

// The last argument is the header's width: 572 - 272 = 300, the x whose time was noted before the
// gesture.
TEST_F(TimelinePanZoomTest, InTheCommentOverlayTheFocalXIsThePointerLessTheHeaderWidthAndScaleOneBeforeAPinchDoesNothing)
{
    start();
    state->viewport().setScrollOffsetMs(20000, state->viewportInputs());
    const double underPointer = state->viewport().timeForX(300);
    state->onTrackpadPanZoomStart();
    const auto rebuilds = host.rebuilds;
    state->onTrackpadPanZoomUpdate(1.0, 572, 272);
    EXPECT_EQ(host.rebuilds, rebuilds) << "a pan before the pinch is left alone";
    EXPECT_FALSE(state->panZoomGesture().trackpadPinchActive);
    state->onTrackpadPanZoomUpdate(1.5, 572, 272);
    EXPECT_NEAR(zoom(), 0.15, 1e-12);
    state->onTrackpadPanZoomUpdate(1.0, 572, 272); // scale 1 of the pinch: back to no change
    // The zoom stays at 0.15 and does not return to the 0.1 of the start: a scale of exactly 1
    // changes nothing during the pinch either.
    EXPECT_NEAR(zoom(), 0.15, 1e-12);
    EXPECT_NEAR(state->viewport().timeForX(300), underPointer, 1e-6);
}

// The last field of an update is the number of pointers. With two, 50 px to the right at 0.1 px
// per ms is 500 ms, and the view moves back from 20,000 to 19,500.
TEST_F(TimelinePanZoomTest, TwoPointersPanByTheFocalDeltaOverTheZoomAndOneDoesNot)
{
    start();
    state->viewport().setScrollOffsetMs(20000, state->viewportInputs());
    state->beginScaleGesture(true);
    state->handlePanZoomUpdate({ 1.0, 300, 50, 1 });
    EXPECT_EQ(scroll(), 20000);
    state->handlePanZoomUpdate({ 1.0, 300, 50, 2 });
    EXPECT_DOUBLE_EQ(scroll(), 19500);
}

TEST_F(TimelinePanZoomTest, OnboardingHearsOfTheFirstRealScrollAndZoomOfEachGesture)
{
    start();
    state->viewport().setScrollOffsetMs(20000, state->viewportInputs());
    state->beginScaleGesture(true);
    // The distance adds up over the updates of a gesture: 7.9 px alone is not reported, and the
    // 0.1 px that follows reaches the limit.
    state->handlePanZoomUpdate({ 1.0, 0, 7.9, 2 }); // 79 ms
    EXPECT_EQ(scrollReports, 0);
    state->handlePanZoomUpdate({ 1.0, 0, 0.1, 2 }); // 80 ms in all
    state->handlePanZoomUpdate({ 1.0, 0, 10, 2 });
    EXPECT_EQ(scrollReports, 1);
    state->beginScaleGesture(true);
    state->handlePanZoomUpdate({ 1.0, 0, 10, 2 });
    EXPECT_EQ(scrollReports, 2) << "once per gesture";

    struct Case
    {
        double from, scale;
        int reports;
    };
    // A scale of 1.02 from zoom 0.1 is reported while 1.05 from 0.01 is not, so the ratio alone
    // does not decide; the zoom it starts from counts too.
    for (const auto& c : { Case { 0.01, 1.05, 0 }, Case { 0.01, 1.08, 1 }, Case { 0.1, 1.02, 1 } })
    {
        zoomReports = 0;
        state->viewport().setPixelsPerMs(c.from);
        state->beginScaleGesture(true);
        state->handlePanZoomUpdate({ c.scale, 0, 0, 2 });
        state->handlePanZoomUpdate({ c.scale * 1.5, 0, 0, 2 });
        // The count is 1 in each case: either the first step is reported and the second is silent,
        // or the first is too small and the second makes up for it.
        EXPECT_EQ(zoomReports, 1) << "a larger step of the same gesture: " << c.from << " x " << c.scale;
        zoomReports = 0;
        state->beginScaleGesture(true);
        state->handlePanZoomUpdate({ c.scale, 0, 0, 2 });
        EXPECT_EQ(zoomReports, c.reports) << c.from << " x " << c.scale;
    }
}

TEST_F(TimelinePanZoomTest, ZoomingAcrossAnAdaptiveGridStepRepublishesTheTopControls)
{
    start();
    state->viewport().setPixelsPerMs(0.5);
    state->beginScaleGesture(true);
    // The divisions are read from the controller's published state, so a zoom that changed the
    // viewport alone would leave the old value and fail.
    state->handlePanZoomUpdate({ 2.0, 0, 0, 2 }); // 1,000 -> 2,000 px a bar
    EXPECT_EQ(controller.topControlsState().divisionsPerBar, 64);
}

TEST_F(TimelinePanZoomTest, AWheelTurnAPinchOrATouchPanClosesTheInstrumentLanesRegionPopup)
{
    start();
    auto& gestures = state->clipGestures();
    const auto open = [&] {
        gestures.regionPopupVisible = true;
        gestures.regionPopupRow = 0;
        gestures.regionPopupMs = 1000.0;
        gestures.regionPopupLocalPosition = TimelineClipGestures::Point(300.0, 40.0);
    };
    // The wheel and the trackpad close the popup with their first signal, before any movement; the
    // touch gesture closes it on its update.
    for (const auto& [what, navigate] : std::vector<std::pair<const char*, std::function<void()>>> {
             { "a wheel turn", [&] { state->onTimelineScrollSignal(); } },
             { "a trackpad pinch", [&] { state->onTrackpadPanZoomStart(); } },
             { "a touch pan", [&] { state->handlePanZoomUpdate({ 1.0, 200.0, 30.0, 2 }); } },
         })
    {
        open();
        // Without this check a popup that never opened would pass the one below.
        ASSERT_TRUE(gestures.regionPopupOpen());
        navigate();
        EXPECT_FALSE(gestures.regionPopupOpen()) << what;
    }
}

TEST_F(TimelinePanZoomTest, TheHeaderColumnsWheelTakesOnlyMostlyVerticalTurnsWithoutControlAndStopsAtBothEnds)
{
    start();
    auto& rows = state->verticalScrollController();
    rows.attach();
    // The rows show 400 px of 1000, so the offset can go from 0 to 600.
    rows.setDimensions(400, 1000);
    const juce::ModifierKeys none, control(juce::ModifierKeys::ctrlModifier);
    auto wheel = [](float dx, float dy) {
        // The braces set the flags of the wheel details to false as well; left unset, they would
        // hold garbage.
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        return w;
    };
    // 256 px per unit: -0.0015625 is 0.4 px.
    EXPECT_FALSE(state->handleVerticalTimelinePointerSignal(none, wheel(0, -0.4f / 256)));
    // The turn is refused because its sideways part, 0.3, is larger than its vertical part, 0.2.
    EXPECT_FALSE(state->handleVerticalTimelinePointerSignal(none, wheel(-0.3f, -0.2f)));
    EXPECT_FALSE(state->handleVerticalTimelinePointerSignal(control, wheel(0, -0.2f)));
    EXPECT_EQ(rows.offset(), 0);
    // The turn is taken although the offset cannot move: the answer tells who handles the turn,
    // not whether anything scrolled.
    EXPECT_TRUE(state->handleVerticalTimelinePointerSignal(none, wheel(0, 0.2f))); // up at the top
    EXPECT_EQ(rows.offset(), 0);
    // Ten units are 2560 px, far past the end, so the offset stops at 600.
    EXPECT_TRUE(state->handleVerticalTimelinePointerSignal(none, wheel(0, -10)));
    EXPECT_EQ(rows.offset(), 600);
}

} // namespace
} // namespace tramelo
