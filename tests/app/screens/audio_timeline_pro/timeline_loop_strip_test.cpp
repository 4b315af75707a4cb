/*
 * Checks the loop strip twice: alone, by passing ruler x positions and a timing context straight
 * to it, and inside a whole timeline view, where pointer input reaches it through the view's
 * state. Alone, a press and its moves change the strip's region and fill a notices object, which
 * the tests compare with the strip. In the view, the callbacks write strings to a log, and the
 * test plays the editor by showing a new description when the loop should change. Nearly all x
 * positions are milliseconds divided by ten.
 */
#include "app/helpers/timeline/timeline_bar_navigation.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/screens/audio_timeline_pro/timeline_loop_strip.h"
#include "tests/support/fake_time.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// 0.1 px per ms from time 0, no snapping: x = ms / 10.
TimelineLoopContext unsnapped()
{
    // The last two values are the grid step and the bar length. The bar still counts with snapping
    // off, because a press on empty ruler makes a loop four bars long: 2000 ms + 4 * 2000 ms ends
    // at 10000.
    return TimelineLoopContext { 0.1, 0.0, false, 500.0, 2000.0 };
}

// Puts an enabled loop in the strip as a description would, with no press and no notices. The
// bounds go in unchecked, so callers can also pass empty or inverted regions.
TimelineLoopStrip loopFrom(std::int64_t start, std::int64_t end)
{
    TimelineLoopStrip loop;
    loop.syncFromWidget(true, start, end);
    return loop;
}

// The 50 ms limit moves only the dragged edge. The end pulled to x 90 asks for 900 ms and stops at
// 1000 + 50, while the start pulled to x 310 asks for 3100 and stops at 3000 - 50. A move from x
// 200 to 50 asks for -1500 ms, but the start stops at 0 and the end follows to 2000, so the loop
// stays 2000 ms long.
TEST(TimelineLoopStrip, EdgesStop50MsApartAndAtZeroAndAMoveKeepsTheLength)
{
    struct Case
    {
        const char* what;
        double pressX, moveX;
        std::int64_t start, end;
    };
    // The loop 1000..3000 ms is x 100..300.
    for (const auto& c : { Case { "the end dragged onto the start", 300, 90, 1000, 1050 },
                           Case { "the start dragged past the end", 100, 310, 2950, 3000 },
                           Case { "the start dragged left of 0", 100, -40, 0, 3000 },
                           Case { "a move left of 0", 200, 50, 0, 2000 },
                           Case { "a move right", 200, 260, 1600, 3600 } })
    {
        auto loop = loopFrom(1000, 3000);
        // The press and the move get separate notices, so the region checked below must have been
        // reported by the move itself.
        TimelineLoopNotices press, move;
        loop.pressAtRulerX(c.pressX, unsnapped(), press);
        loop.updateInteractionAtRulerX(c.moveX, unsnapped(), move);
        EXPECT_EQ(loop.startMs, c.start) << c.what;
        EXPECT_EQ(loop.endMs, c.end) << c.what;
        EXPECT_EQ(move.regionChanged, std::make_pair(c.start, c.end)) << c.what << ": the editor follows live";
        EXPECT_EQ(move.enabledChanged, std::nullopt) << c.what;
    }
}

// A loop shorter than the 50 ms a drag keeps still plays (a tempo change
// scales one down, a project file may hold one), so the strip shows it and
// its edges take hold of it; an empty or inverted region plays none.
TEST(TimelineLoopStrip, ALoopShorterThan50MsIsShownAndItsEdgesKeep50MsOnceDragged)
{
    struct Case
    {
        const char* what;
        std::int64_t start, end;
        bool shown;
        double pressX, moveX; // x = ms / 10
        std::int64_t draggedStart, draggedEnd;
    };
    // The 25 ms loop covers x 50 to 52.5. Moving its start to x 51 asks for 510 ms, which would
    // leave 15 ms, so the start goes back to 525 - 50 = 475, left of where it began. In the last
    // two cases the press finds no region and anchors a new loop at 500 ms; ten pixels to the left
    // then gives 400..500.
    for (const auto& c : { Case { "a 20 ms loop from 0, its end dragged", 0, 20, true, 2, 3, 0, 50 },
                           Case { "a 25 ms loop, its start dragged right", 500, 525, true, 50, 51, 475, 525 },
                           Case { "a 49 ms loop, its end dragged left", 500, 549, true, 55, 54, 500, 550 },
                           Case { "an empty loop makes a new one", 500, 500, false, 50, 40, 400, 500 },
                           Case { "an inverted loop makes a new one", 3000, 1000, false, 50, 40, 400, 500 } })
    {
        SCOPED_TRACE(c.what);
        auto loop = loopFrom(c.start, c.end);
        // The enabled flag is kept as given even when the bounds make no region, so code that
        // needs a playable loop has to ask hasRegion().
        EXPECT_TRUE(loop.enabled);
        EXPECT_EQ(loop.hasRegion(), c.shown);
        TimelineLoopNotices notices;
        loop.pressAtRulerX(c.pressX, unsnapped(), notices);
        loop.updateInteractionAtRulerX(c.moveX, unsnapped(), notices);
        EXPECT_EQ(loop.startMs, c.draggedStart);
        EXPECT_EQ(loop.endMs, c.draggedEnd);
        EXPECT_EQ(notices.regionChanged, std::make_pair(c.draggedStart, c.draggedEnd));
    }
    // Zero-length bounds at time 0 count as no region, and so do good bounds while the loop is
    // switched off.
    EXPECT_FALSE(loopFrom(0, 0).hasRegion());
    TimelineLoopStrip off;
    off.syncFromWidget(false, 0, 1000);
    EXPECT_FALSE(off.hasRegion());
}

// The press alone already makes a loop, and a real drag then replaces it. The anchor stays at 2000
// ms, so dragging left to x 120 makes it the end of 1200..2000 and not the start.
TEST(TimelineLoopStrip, ACreateDragSpansAnchorAndPointerInEitherDirection)
{
    TimelineLoopStrip loop;
    TimelineLoopNotices press, small, drag;
    loop.pressAtRulerX(200, unsnapped(), press);
    EXPECT_EQ(press.enabledChanged, true);
    EXPECT_EQ(press.regionChanged, std::make_pair(std::int64_t { 2000 }, std::int64_t { 10000 })) << "four bars from the press";
    // Three pixels of travel must leave the four-bar loop alone, or a slightly shaky click would
    // shrink it to 30 ms or so.
    loop.updateInteractionAtRulerX(203, unsnapped(), small);
    EXPECT_FALSE(small.regionChanged.has_value()) << "under 4 px";
    loop.updateInteractionAtRulerX(120, unsnapped(), drag);
    EXPECT_EQ(drag.regionChanged, std::make_pair(std::int64_t { 1200 }, std::int64_t { 2000 }));
    // The press has already reported the loop as enabled, so the drag reports the region alone.
    EXPECT_EQ(drag.enabledChanged, std::nullopt);
    TimelineLoopNotices up;
    // Releasing ends the creating state but keeps the region that was dragged out.
    loop.release(false, up);
    EXPECT_TRUE(loop.hasRegion());
    EXPECT_FALSE(loop.creating);
}

// Grid lines are worked out in binary: at 73 bpm the 73rd sixteenth is
// 15000 ms, computed a hair below it. A loop edge snapped there is on 15000,
// not a millisecond early; a line between two milliseconds still drops its
// fraction.
TEST(TimelineLoopStrip, AnEdgeSnappedOntoAWholeMillisecondLineKeepsThatMillisecond)
{
    // Builds a snapping context from a tempo in 4/4, with the grid step given as a fraction of the
    // bar. At 73 bpm a bar is 240000 / 73 = 3287.67 ms and a sixteenth 205.48 ms.
    const auto snappedAt = [](double bpm, std::int64_t divisions) {
        const double bar = timelineMsPerBar(bpm, 4, 4);
        return TimelineLoopContext { 0.1, 0.0, true, bar / static_cast<double>(divisions), bar };
    };
    const auto at73 = snappedAt(73.0, 16);
    const auto at128 = snappedAt(128.0, 4);
    struct Case
    {
        const char* what;
        TimelineLoopContext context;
        std::optional<std::pair<std::int64_t, std::int64_t>> loop; // none: the press creates one
        double pressX, moveX; // x = ms / 10
        std::int64_t start, end;
    };
    // A loop created at 15000 ends four bars later, at 28150.68, and is kept as 28150. At 128 bpm
    // the step is 468.75 ms, so x 469 snaps to the tenth line at 4687.5, which becomes 4687. In
    // the move case the pointer travels 5000 ms from inside the loop, and both edges shift by that
    // amount.
    for (const auto& c : { Case { "a loop created on the line", at73, std::nullopt, 1500, 1500, 15000, 28150 },
                           Case { "a start dragged onto the line", at73, std::pair { 10000, 30000 }, 1000, 1500, 15000, 30000 },
                           Case { "an end dragged onto the line", at73, std::pair { 10000, 14000 }, 1400, 1500, 10000, 15000 },
                           Case { "a loop moved onto the line", at73, std::pair { 10000, 12000 }, 1100, 1600, 15000, 17000 },
                           Case { "a loop created on a beat at 128 bpm", at128, std::nullopt, 469, 469, 4687, 12187 } })
    {
        SCOPED_TRACE(c.what);
        TimelineLoopStrip loop;
        if (c.loop.has_value())
            loop.syncFromWidget(true, c.loop->first, c.loop->second);
        TimelineLoopNotices notices;
        loop.pressAtRulerX(c.pressX, c.context, notices);
        // Without a move, the region checked below is the one the press made; otherwise the move's
        // region is the last one written to the shared notices.
        if (c.moveX != c.pressX)
            loop.updateInteractionAtRulerX(c.moveX, c.context, notices);
        EXPECT_EQ(loop.startMs, c.start);
        EXPECT_EQ(loop.endMs, c.end);
        EXPECT_EQ(notices.regionChanged, std::make_pair(c.start, c.end));
    }
}

// Holds a timeline view with two rows and a log of the callbacks it makes. The log alone does not
// change the description, so a test that wants the editor to accept a change must show the new
// loop itself.
class TimelineRulerInteractionTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        AudioCanvasTimeline v;
        v.rows.resize(2);
        v.playhead = &playhead;
        // Both loop callbacks log first and then may show the old description again. That happens
        // while the pointer handler that called them is still running, so the view has to cope
        // with a new description in mid-gesture.
        v.callbacks.onLoopEnabledChanged = [this](bool on) {
            calls.push_back(on ? "enabled" : "disabled");
            describeAgainIfRefused();
        };
        v.callbacks.onLoopRegionChanged = [this](std::int64_t a, std::int64_t b) {
            calls.push_back("region " + std::to_string(a) + ".." + std::to_string(b));
            describeAgainIfRefused();
        };
        // The time is cut to whole milliseconds for the log, so a fraction would not show up in a
        // comparison.
        v.callbacks.onScrubTransport = [this](double ms) { calls.push_back("scrub " + std::to_string(static_cast<int>(ms))); };
        timeline.setSize(1200, 600);
        timeline.show(std::move(v));
    }

    void loop(bool enabled, std::int64_t start, std::int64_t end)
    {
        // Starts from a copy of the current description, so the callbacks, the playhead, the clips
        // and the tempo carry over and only the loop differs.
        auto next = *timeline.description();
        next.loopEnabled = enabled;
        next.loopStartMs = start;
        next.loopEndMs = end;
        timeline.show(std::move(next));
    }

    // An editor that keeps its loop (its edits closed) describes the timeline
    // again as it was, as its refusal's refresh does.
    void describeAgainIfRefused()
    {
        if (editorRefuses)
            timeline.show(*timeline.description());
    }

    // A secondary-button click on the ruler's tick area at the time.
    void secondaryClickAt(double ms)
    {
        auto& state = timeline.state();
        state.onRulerPointerDown(ms / 10.0, true, true);
        state.onDesktopRulerSecondaryPointerUp(false);
    }

    // One clip, selected.
    void selectOneClip()
    {
        // The selection refers to clips by index, so the clip and both selection fields are set in
        // one description.
        auto next = *timeline.description();
        next.clips = { EditorClip() };
        next.selectedClipIndices = { 0 };
        next.primarySelectedClipIndex = 0;
        timeline.show(std::move(next));
    }

    // A primary-button press on the ruler's tick area, moves through each x, and the release at the last.
    void primaryGestureOnTheTicks(float fromX, std::vector<float> throughX)
    {
        gestureOnTheTicks(juce::ModifierKeys::leftButtonModifier, fromX, std::move(throughX));
    }

    // The same with the buttons given held.
    void gestureOnTheTicks(int buttons, float fromX, std::vector<float> throughX)
    {
        auto* ticks = testing::findViewWithId(timeline, "timeline_ruler_ticks");
        // A fatal assertion ends only this helper, not the test that called it; the test goes on
        // and its own checks on the log run next.
        ASSERT_NE(ticks, nullptr);
        const juce::Point<float> down { fromX, 20.0f };
        // Each event carries the same mouse-down position, so a handler that measures travel from
        // the press sees the full distance at every move.
        const auto event = [&](float x) {
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, 20.0f }, juce::ModifierKeys(buttons),
                                    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, ticks, ticks, juce::Time::getCurrentTime(), down,
                                    juce::Time::getCurrentTime(), 1, false);
        };
        ticks->mouseDown(event(fromX));
        for (const auto x : throughX)
            ticks->mouseDrag(event(x));
        // With no moves the release lands on the press position, which makes the gesture a plain
        // click.
        ticks->mouseUp(event(throughX.empty() ? fromX : throughX.back()));
    }

    // The description keeps a pointer to this notifier. It is declared before the view and so
    // destroyed after it.
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    AudioCanvasTimelineView timeline;
    std::vector<std::string> calls;
    // While true, each loop callback is answered by showing the unchanged description, as an
    // editor does that turns the edit down.
    bool editorRefuses = false;
};

TEST_F(TimelineRulerInteractionTest, ASecondaryClickCreatesAFourBarLoopClearsOneOutsideAndLeavesOneInside)
{
    secondaryClickAt(1240); // snapped to the 500 ms grid
    // 1240 is nearer to 1000 than to 1500, and four bars of 2000 ms put the end at 9000. Enabling
    // is reported before the region.
    EXPECT_EQ(calls, (std::vector<std::string> { "enabled", "region 1000..9000" }));
    loop(true, 1000, 9000);

    calls.clear();
    secondaryClickAt(5000);
    EXPECT_TRUE(calls.empty()) << "inside";
    EXPECT_TRUE(timeline.state().loopStrip().hasRegion());

    // This is x 2000, beyond the 1200 px view; the state is called directly, so the view's width
    // does not limit it.
    secondaryClickAt(20000);
    EXPECT_EQ(calls, (std::vector<std::string> { "disabled" })) << "outside: the region callback is not called";
    EXPECT_FALSE(timeline.state().loopStrip().hasRegion());

    // A cancelled press never clears.
    loop(false, 0, 0); // the editor follows the callbacks
    // The loop has to be back in the strip before the press, since the cancelled click must have
    // something it could have cleared.
    loop(true, 1000, 9000);
    calls.clear();
    timeline.state().onRulerPointerDown(2000, true, true);
    timeline.state().onDesktopRulerSecondaryPointerUp(true);
    EXPECT_TRUE(calls.empty());
}

// The region box follows the loop the editor plays, a very short one too.
TEST_F(TimelineRulerInteractionTest, TheStripDrawsTheLoopThatPlaysEvenUnder50Ms)
{
    struct Case
    {
        const char* what;
        std::int64_t start, end;
        bool drawn;
        juce::Rectangle<int> bounds; // in the strip, 0.1 px per ms
    };
    // At this scale 25 ms is 2.5 px wide, and the box is expected to take three whole pixels.
    for (const auto& c : { Case { "a bar", 1000, 3000, true, { 100, 1, 200, 14 } },
                           Case { "25 ms", 1000, 1025, true, { 100, 1, 3, 14 } },
                           Case { "empty", 1000, 1000, false, {} } })
    {
        SCOPED_TRACE(c.what);
        loop(true, c.start, c.end);
        auto* region = testing::findViewWithId(timeline, "timeline_loop_region");
        // The region view must exist even for an empty loop; it is hidden, not removed.
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->isVisible(), c.drawn);
        if (c.drawn)
            EXPECT_EQ(region->getBounds(), c.bounds);
    }
}

// A loop change the editor refuses leaves the strip on the loop the editor
// keeps, during the drag and after it, rather than on the dragged one.
TEST_F(TimelineRulerInteractionTest, ALoopChangeTheEditorRefusesLeavesTheStripOnTheLoopItKeeps)
{
    struct Case
    {
        const char* what;
        bool enabled;
        double pressMs;
        std::optional<double> dragMs;
    };
    for (const auto& c : { Case { "the region moved", true, 2000, 2600 },
                           Case { "the end dragged", true, 3000, 4500 },
                           Case { "a new loop made by a click", false, 5000, std::nullopt },
                           Case { "a new loop dragged out", false, 5000, 7000 },
                           Case { "the loop cleared by a click outside it", true, 20000, std::nullopt } })
    {
        SCOPED_TRACE(c.what);
        // The previous case leaves the refusal on, so it is switched off while the starting loop
        // is set up.
        editorRefuses = false;
        loop(c.enabled, 1000, 3000);
        editorRefuses = true;
        calls.clear();
        auto& state = timeline.state();
        state.onRulerPointerDown(c.pressMs / 10.0, true, true);
        if (c.dragMs.has_value())
        {
            state.onDesktopRulerSecondaryPointerMove(*c.dragMs / 10.0, true);
            // The strip is checked in mid-drag too, because a refusal that took effect only at the
            // release would let the box follow the pointer until then.
            EXPECT_EQ(state.loopStrip().hasRegion(), c.enabled) << "during the drag";
            EXPECT_EQ(state.loopStrip().endMs, c.enabled ? std::optional<std::int64_t>(3000) : std::nullopt) << "during the drag";
        }
        state.onDesktopRulerSecondaryPointerUp(false);
        // Without this check, a gesture that did nothing at all would also leave the strip
        // unchanged and pass.
        EXPECT_FALSE(calls.empty()) << "the editor was asked";
        const auto& strip = state.loopStrip();
        EXPECT_EQ(strip.enabled, c.enabled);
        // With the loop disabled the strip holds no bounds, although the description still carries
        // 1000..3000.
        EXPECT_EQ(strip.startMs, c.enabled ? std::optional<std::int64_t>(1000) : std::nullopt);
        EXPECT_EQ(strip.endMs, c.enabled ? std::optional<std::int64_t>(3000) : std::nullopt);
        auto* region = testing::findViewWithId(timeline, "timeline_loop_region");
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->isVisible(), c.enabled);
        if (c.enabled)
            EXPECT_EQ(region->getBounds(), juce::Rectangle<int>(100, 1, 200, 14));
    }
}

// A tempo change while the loop is held scales it to keep its beats; the
// held move or edge goes on from there, never back to the old place and
// length of the press.
TEST_F(TimelineRulerInteractionTest, ALoopHeldThroughATempoChangeGoesOnFromWhereTheTempoPutIt)
{
    struct Case
    {
        const char* what;
        double pressMs, dragMs;
        std::int64_t heldStart, heldEnd; // the loop, scaled by the halved tempo
        double dragAgainMs;
        std::int64_t start, end;
    };
    // The region moved by 600 ms is 1600..3600, and half the tempo doubles it to 3200..7200. The
    // pointer then goes from 2600 to 2800, and those 200 ms are added to the scaled loop, giving
    // 3400..7400. The edges work the same way: the end goes from 9000 to 9200, not to the
    // pointer's 4700.
    for (const auto& c : { Case { "the region moved", 2000, 2600, 3200, 7200, 2800, 3400, 7400 },
                           Case { "the end dragged", 3000, 4500, 2000, 9000, 4700, 2000, 9200 },
                           Case { "the start dragged", 1000, 1500, 3000, 6000, 1700, 3200, 6000 } })
    {
        SCOPED_TRACE(c.what);
        auto described = *timeline.description();
        // The case before this one ended at 60 bpm, so the tempo is put back before the loop is
        // set.
        described.tempoBpm = 120.0;
        timeline.show(std::move(described));
        loop(true, 1000, 3000);
        auto& state = timeline.state();
        // On the 500 ms grid the last step of 200 ms could be lost or rounded up.
        state.tools().snapEnabled = false;
        state.onRulerPointerDown(c.pressMs / 10.0, true, true);
        state.onDesktopRulerSecondaryPointerMove(c.dragMs / 10.0, true);

        auto halved = *timeline.description();
        halved.tempoBpm = 60.0;
        // The test supplies the scaled bounds, as the editor would; the strip takes them from the
        // description while the pointer is still held.
        halved.loopStartMs = c.heldStart;
        halved.loopEndMs = c.heldEnd;
        timeline.show(std::move(halved));
        // Drops the regions reported by the first drag, so the log must hold exactly one entry,
        // from the move after the tempo change.
        calls.clear();
        state.onDesktopRulerSecondaryPointerMove(c.dragAgainMs / 10.0, true);
        EXPECT_EQ(state.loopStrip().startMs, c.start);
        EXPECT_EQ(state.loopStrip().endMs, c.end);
        EXPECT_EQ(calls, (std::vector<std::string> { "region " + std::to_string(c.start) + ".." + std::to_string(c.end) }));
        state.onDesktopRulerSecondaryPointerUp(false);
    }
}

TEST_F(TimelineRulerInteractionTest, APrimaryClickScrubsToTheNearestGridLineNeverBeforeZero)
{
    auto& state = timeline.state();
    state.onRulerTapUp(124);
    state.tools().snapEnabled = false;
    state.onRulerTapUp(124);
    // Scrolling to before zero puts a negative time under x 10, and the scrub must then report 0.
    state.viewport().setScrollOffsetMs(-6000, timeline.state().viewportInputs());
    state.onRulerTapUp(10);
    EXPECT_EQ(calls, (std::vector<std::string> { "scrub 1000", "scrub 1240", "scrub 0" }));
    EXPECT_TRUE(state.loopStrip().startMs == std::nullopt) << "a primary click makes no loop";
}

TEST_F(TimelineRulerInteractionTest, AScrubOnTheTicksKeepsTheClipSelectionAndATapClearsIt)
{
    selectOneClip();
    // With the grid on, 1200 and 1400 would snap to 1000 and 1500 and the log would not show the
    // pointer's own times.
    timeline.state().tools().snapEnabled = false;
    const auto& gestures = timeline.state().clipGestures();
    ASSERT_EQ(gestures.selectedClipIndices, (std::vector<std::int64_t> { 0 }));

    primaryGestureOnTheTicks(100, { 120, 140 });
    // The press scrubs at once and each move scrubs again, but the release adds no entry of its
    // own.
    EXPECT_EQ(calls, (std::vector<std::string> { "scrub 1000", "scrub 1200", "scrub 1400" }));
    EXPECT_EQ(gestures.selectedClipIndices, (std::vector<std::int64_t> { 0 })) << "a scrub keeps the selection";
    EXPECT_EQ(gestures.primarySelectedClipIndex, 0);

    calls.clear();
    primaryGestureOnTheTicks(100, {});
    EXPECT_EQ(calls, (std::vector<std::string> { "scrub 1000" }));
    EXPECT_TRUE(gestures.selectedClipIndices.empty()) << "a tap clears it";
    // An index of -1 means that no clip is the primary one.
    EXPECT_EQ(gestures.primarySelectedClipIndex, -1);
}

// Only the primary button moves the playhead there: a middle click or drag
// neither scrubs nor clears the clip selection (and makes no loop).
TEST_F(TimelineRulerInteractionTest, AMiddleClickOrDragOnTheTicksMovesNothing)
{
    selectOneClip();
    timeline.state().tools().snapEnabled = false;
    const auto& gestures = timeline.state().clipGestures();
    for (const auto& through : { std::vector<float> {}, std::vector<float> { 120, 140 } })
    {
        SCOPED_TRACE(through.empty() ? "a click" : "a drag");
        calls.clear();
        gestureOnTheTicks(juce::ModifierKeys::middleButtonModifier, 100, through);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(gestures.selectedClipIndices, (std::vector<std::int64_t> { 0 }));
        EXPECT_FALSE(timeline.state().loopStrip().hasRegion());
    }
    calls.clear();
    // Repeats the same click with the primary button, which shows that the empty logs above come
    // from the button and not from events that missed the ticks.
    primaryGestureOnTheTicks(100, {});
    EXPECT_EQ(calls, (std::vector<std::string> { "scrub 1000" })) << "the primary button still does";
}

} // namespace
} // namespace tramelo
