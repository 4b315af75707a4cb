// Clip gestures on the timeline over the editor's own description and
// callbacks, with the real engine plug-in on the virtual device: a mouse
// drag and a group trim, made of pointer events through the canvas's
// recognizer, reach the engine, and so do their undo and redo, judged by
// what the rows' meters hear.
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "tests/app/screens/audio_editor/clips/editor_clips_engine_fixture.h"
#include "tests/support/canvas_pointer_event.h"
#include "tests/support/counting_timeline_state_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

namespace tramelo
{
namespace
{
using std::chrono::milliseconds;
using Point = TimelineClipGestures::Point;

class TimelineClipDragOnTheEngineTest : public testing::ClipsOnTheEngineTest
{
protected:
    void SetUp() override
    {
        ClipsOnTheEngineTest::SetUp();
        rebuild();
    }

    void TearDown() override
    {
        recognizer.reset();
        timeline.reset();
        ClipsOnTheEngineTest::TearDown();
    }

    // The timeline shown again from the editor, as the screen does after every change.
    void rebuild()
    {
        auto next = std::make_unique<AudioCanvasTimeline>(
            buildAudioEditorTimelineDescription(*state, chrome, layout, state->timelineCallbacks()));
        if (timeline == nullptr)
        {
            timeline = std::make_unique<AudioCanvasTimelineState>(host);
            timeline->initState(*next);
            recognizer = std::make_unique<ui::CanvasGestureRecognizer>(timeline->clipGestures().gestureHandlers());
        }
        else
            timeline->update(*description, *next);
        description = std::move(next);
        timeline->prepareBuild();
    }

    Point pointAt(double timeMs, int row) const
    {
        return { timeline->viewport().xForTime(timeMs), timeline->rowGeometry().rowTopForIndex(row) + 30.0 };
    }

    // Snapping off and the first clip alone selected: its end handle, and the
    // point 300 ms to the left of it.
    std::pair<Point, Point> firstClipsEndHandleAlone()
    {
        timeline->tools().snapEnabled = false;
        auto& gestures = timeline->clipGestures();
        gestures.selectedClipIndices = { 0 };
        gestures.primarySelectedClipIndex = 0;
        const auto rect = *gestures.getClipRect(0);
        const Point handle { rect.getRight() + 15.0, rect.getCentreY() };
        return { handle, handle + Point(-300.0 * timeline->viewport().pixelsPerMs(), 0.0) };
    }

    void send(void (ui::CanvasGestureRecognizer::*step)(const ui::PointerEvent&), Point local, int buttons)
    {
        nowMs += 20.0;
        const auto e = testing::canvasPointerEvent(local, {}, 0, ui::PointerKind::mouse, buttons, nowMs);
        const TimelineClipGestures::EventBatch batch(timeline->clipGestures());
        ((*recognizer).*step)(e);
    }
    // A mouse drag through the points, ended once the timeline has finished the gesture.
    void drag(Point from, Point to)
    {
        send(&ui::CanvasGestureRecognizer::pointerDown, from, ui::pointer_buttons::primary);
        send(&ui::CanvasGestureRecognizer::pointerMove, (from + to) / 2.0, 0);
        send(&ui::CanvasGestureRecognizer::pointerMove, to, 0);
        send(&ui::CanvasGestureRecognizer::pointerUp, to, 0);
        EXPECT_TRUE(pumpUntil([&] { return timeline->clipGestures().gestureMode.empty(); }));
    }
    bool stepsRecorded(int depth)
    {
        return pumpUntil([&] { return state->undoManager().undoDepth() == depth; });
    }

    testing::CountingTimelineStateHost host { 1400.0 };
    EditorChromeFields chrome;
    EditorFrameLayout layout;
    std::unique_ptr<AudioCanvasTimeline> description;
    std::unique_ptr<AudioCanvasTimelineState> timeline;
    std::unique_ptr<ui::CanvasGestureRecognizer> recognizer;
    double nowMs = 100000.0;
};

TEST_F(TimelineClipDragOnTheEngineTest, ADraggedClipPlaysOnItsNewRowAndTimeAndItsUndoAndRedoFollow)
{
    auto& clips = state->project().clips;
    const int before = state->undoManager().undoDepth();
    // B from row 1 at 1 s to row 0 at 3 s, after A's end.
    drag(pointAt(1250.0, 1), pointAt(3250.0, 0));
    ASSERT_TRUE(stepsRecorded(before + 1));
    EXPECT_EQ(clips[1]->rowIndex, 0);
    EXPECT_DOUBLE_EQ(clips[1]->offset, 3.0);
    EXPECT_TRUE(heardWhilePlaying(0, 3.1, 3.4)) << "B plays on row 0 at 3 s";
    EXPECT_LT(loudestWhilePlaying(1, 1.1, 1.4), quiet) << "and no longer on row 1";

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clips[1]->rowIndex, 1);
    EXPECT_TRUE(heardWhilePlaying(1, 1.1, 1.4));
    EXPECT_LT(loudestWhilePlaying(0, 3.1, 3.4), quiet);

    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_TRUE(heardWhilePlaying(0, 3.1, 3.4));
    const auto command = state->undoManager().undoHistoryNewestFirst().front().command;
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->value("type", ""), "moveClip");
}

// Each clip of a group trim is a trim of its own: one step per clip, undone
// one at a time, the last clip's first.
TEST_F(TimelineClipDragOnTheEngineTest, AGroupTrimOfTheEndsIsHeardAndItsUndoBringsTheClipsBackOneByOne)
{
    auto& clips = state->project().clips;
    timeline->tools().snapEnabled = false;
    auto& gestures = timeline->clipGestures();
    gestures.selectedClipIndices = { 0, 1 };
    gestures.primarySelectedClipIndex = 0;
    const int before = state->undoManager().undoDepth();
    const auto endA = clips[0]->trimEndRequested;
    const auto endB = clips[1]->trimEndRequested;
    // A's end handle 300 ms to the left: A ends at 2.7 s, B at 1.2 s.
    const auto rect = *gestures.getClipRect(0);
    const Point handle { rect.getRight() + 15.0, rect.getCentreY() };
    drag(handle, handle + Point(-300.0 * timeline->viewport().pixelsPerMs(), 0.0));
    ASSERT_TRUE(stepsRecorded(before + 2)) << "a step for each clip";
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Trim audio clip");
    EXPECT_EQ(clips[0]->trimEndRequested, endA - milliseconds(300));
    EXPECT_EQ(clips[1]->trimEndRequested, endB - milliseconds(300));
    EXPECT_LT(loudestWhilePlaying(0, 2.8, 2.95), quiet);
    EXPECT_LT(loudestWhilePlaying(1, 1.3, 1.45), quiet);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clips[1]->trimEndRequested, endB);
    EXPECT_EQ(clips[0]->trimEndRequested, endA - milliseconds(300));
    EXPECT_TRUE(heardWhilePlaying(1, 1.3, 1.45));
    EXPECT_LT(loudestWhilePlaying(0, 2.8, 2.95), quiet);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clips[0]->trimEndRequested, endA);
    EXPECT_TRUE(heardWhilePlaying(0, 2.8, 2.95));
    EXPECT_EQ(state->undoManager().undoDepth(), before);
}

// A handle pressed and let go where it was is a trim too: one step that
// leaves the clip as it was.
TEST_F(TimelineClipDragOnTheEngineTest, AHandlePressedAndReleasedWithoutMovingIsOneStepThatKeepsTheClip)
{
    auto& clips = state->project().clips;
    const int before = state->undoManager().undoDepth();
    const auto endA = clips[0]->trimEndRequested;
    const auto [handle, unused] = firstClipsEndHandleAlone();
    send(&ui::CanvasGestureRecognizer::pointerDown, handle, ui::pointer_buttons::primary);
    send(&ui::CanvasGestureRecognizer::pointerUp, handle, 0);
    ASSERT_TRUE(stepsRecorded(before + 1)) << "the press is a step";
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Trim audio clip");
    EXPECT_EQ(clips[0]->trimEndRequested, endA);
    EXPECT_TRUE(heardWhilePlaying(0, 2.8, 2.95));
}

// A handle dragged away and back to where it was pressed is still the
// gesture's trim: one step, which leaves the clip as it found it.
TEST_F(TimelineClipDragOnTheEngineTest, ATrimDraggedBackToWhereItBeganIsOneStepThatKeepsTheClip)
{
    auto& clips = state->project().clips;
    const int before = state->undoManager().undoDepth();
    const auto endA = clips[0]->trimEndRequested;
    const auto [handle, away] = firstClipsEndHandleAlone();
    send(&ui::CanvasGestureRecognizer::pointerDown, handle, ui::pointer_buttons::primary);
    send(&ui::CanvasGestureRecognizer::pointerMove, away, 0);
    ASSERT_EQ(clips[0]->trimEndRequested, endA - milliseconds(300)) << "the live trim is in the editor's clip";
    send(&ui::CanvasGestureRecognizer::pointerMove, handle, 0);
    send(&ui::CanvasGestureRecognizer::pointerUp, handle, 0);
    ASSERT_TRUE(stepsRecorded(before + 1)) << "the trim is a step";
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Trim audio clip");
    EXPECT_EQ(clips[0]->trimEndRequested, endA);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clips[0]->trimEndRequested, endA);
    EXPECT_EQ(state->undoManager().undoDepth(), before);
}

// The timeline torn down while its press is still down (the release never
// comes): the gesture ends as the release would, with its step, and the
// project keeps no live value that undo cannot take back.
TEST_F(TimelineClipDragOnTheEngineTest, AGestureStillHeldWhenTheTimelineGoesBecomesItsStep)
{
    auto& clips = state->project().clips;
    const auto endA = clips[0]->trimEndRequested;
    const int before = state->undoManager().undoDepth();
    // A's end handle 300 ms to the left, the button still down.
    const auto [handle, to] = firstClipsEndHandleAlone();
    send(&ui::CanvasGestureRecognizer::pointerDown, handle, ui::pointer_buttons::primary);
    send(&ui::CanvasGestureRecognizer::pointerMove, (handle + to) / 2.0, 0);
    send(&ui::CanvasGestureRecognizer::pointerMove, to, 0);
    ASSERT_EQ(clips[0]->trimEndRequested, endA - milliseconds(300)) << "the live trim is in the editor's clip";
    recognizer.reset();
    timeline.reset();
    ASSERT_TRUE(stepsRecorded(before + 1)) << "the held trim became a step";
    EXPECT_EQ(clips[0]->trimEndRequested, endA - milliseconds(300));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clips[0]->trimEndRequested, endA);

    // A clip drag held as the timeline goes moves its clip as its release would.
    rebuild();
    const auto from = pointAt(1250.0, 1);
    const auto target = pointAt(3250.0, 0);
    send(&ui::CanvasGestureRecognizer::pointerDown, from, ui::pointer_buttons::primary);
    send(&ui::CanvasGestureRecognizer::pointerMove, (from + target) / 2.0, 0);
    send(&ui::CanvasGestureRecognizer::pointerMove, target, 0);
    recognizer.reset();
    timeline.reset();
    ASSERT_TRUE(stepsRecorded(before + 1)) << "the held drag became a step";
    EXPECT_EQ(clips[1]->rowIndex, 0);
    EXPECT_DOUBLE_EQ(clips[1]->offset, 3.0);
}

// A tempo change moves the clips in the editor at once and tells the engine
// after; the timeline shown meanwhile finds each clip where it now stands.
TEST_F(TimelineClipDragOnTheEngineTest, ClipsMovedByATempoChangeAreFoundWhereTheyStandBeforeTheEngineHearsOfIt)
{
    auto& a = *state->project().clips[0];
    const auto findsAOnlyAt = [&](double shownMs, double goneMs) {
        rebuild();
        auto& gestures = timeline->clipGestures();
        EXPECT_EQ(gestures.clipIndexAt(pointAt(shownMs, 0)), std::optional<int>(0)) << "A found at " << shownMs << " ms";
        EXPECT_EQ(gestures.clipIndexAt(pointAt(goneMs, 0)), std::nullopt) << "and no longer at " << goneMs << " ms";
    };
    findsAOnlyAt(1250.0, 3500.0);

    // 120 to 60 bpm and back: A, 2 s at 1 s, starts at 2 s and keeps its length.
    for (const auto& [bpm, offset, shownMs, goneMs] : { std::tuple { 60.0, 2.0, 3500.0, 1250.0 }, std::tuple { 120.0, 1.0, 1250.0, 3500.0 } })
    {
        auto change = state->tempo().applyProjectTempoChange(bpm);
        ASSERT_DOUBLE_EQ(a.offset, offset) << bpm;
        ASSERT_FALSE(change.isDone()) << "the engine has not answered yet";
        findsAOnlyAt(shownMs, goneMs);
        ASSERT_TRUE(finish(change).succeeded());
        findsAOnlyAt(shownMs, goneMs);
    }

    // The undo and redo of a recorded tempo step move A the same way.
    ASSERT_TRUE(finish(state->tempo().applyProjectTempoChange(60.0, true)).succeeded());
    ASSERT_DOUBLE_EQ(a.offset, 2.0);
    findsAOnlyAt(3500.0, 1250.0);
    auto& history = state->undoManager();
    for (const auto& [stepName, offset, shownMs, goneMs] :
         { std::tuple { "undo", 1.0, 1250.0, 3500.0 }, std::tuple { "redo", 2.0, 3500.0, 1250.0 } })
    {
        auto step = std::string_view(stepName) == "undo" ? history.undo() : history.redo();
        ASSERT_DOUBLE_EQ(a.offset, offset) << stepName;
        ASSERT_FALSE(step.isDone()) << stepName << ": the engine has not answered yet";
        findsAOnlyAt(shownMs, goneMs);
        ASSERT_TRUE(finish(step).succeeded());
        findsAOnlyAt(shownMs, goneMs);
    }
}

// Turning the project's stretch on lengthens a clip that follows the tempo
// from its source's: the timeline finds its new end before the engine hears of it.
TEST_F(TimelineClipDragOnTheEngineTest, AClipLengthenedByTheStretchSwitchIsFoundAlongItsNewLengthBeforeTheEngineHearsOfIt)
{
    // A, 2 s at 1 s, recorded at 240 bpm: at 120 bpm it follows over 4 s.
    auto& a = *state->project().clips[0];
    a.stretchToProjectTempo = true;
    a.sourceTempoBpm = 240.0;
    rebuild();
    ASSERT_EQ(timeline->clipGestures().clipIndexAt(pointAt(4000.0, 0)), std::nullopt);

    auto switching = state->tempo().setTempoStretchUiMode(true, false);
    ASSERT_FALSE(switching.isDone()) << "the engine has not answered yet";
    rebuild();
    EXPECT_EQ(timeline->clipGestures().clipIndexAt(pointAt(4000.0, 0)), std::optional<int>(0));
    ASSERT_TRUE(finish(switching).succeeded());
    rebuild();
    EXPECT_EQ(timeline->clipGestures().clipIndexAt(pointAt(4000.0, 0)), std::optional<int>(0));
}

// A stretch step on one clip sets its length and re-files it before the
// engine hears of it: A, 2 s at 1 s, recorded at 240 bpm, follows over 4 s at
// 120 bpm, and the timeline finds it at 4 s while the push is on its way.
TEST_F(TimelineClipDragOnTheEngineTest, AClipStretchedToTheTempoIsFoundAlongItsNewLengthBeforeTheEngineHearsOfIt)
{
    auto& history = state->undoManager();
    const auto follow = [this] { return state->clips().setClipTempoFollowMode(0, false, true); };
    enum class Last { follow, undo, redo };
    struct Case
    {
        const char* name;
        bool projectStretchOn;   // the project's switch already on: only the clip changes
        std::function<void()> before;
        Last last;
    };
    const Case cases[] = {
        { "follow mode, the switch turned on with it", false, {}, Last::follow },
        { "follow mode, the switch already on", true, {}, Last::follow },
        { "undo of turning the follow off",
          false,
          [&] {
              EXPECT_TRUE(finish(follow()).succeeded());
              EXPECT_TRUE(finish(state->clips().handleDisableClipTempoFollow(0)).succeeded());
          },
          Last::undo },
        { "redo of the follow mode",
          false,
          [&] {
              EXPECT_TRUE(finish(follow()).succeeded());
              EXPECT_TRUE(finish(history.undo()).succeeded());
          },
          Last::redo },
    };
    auto& a = *state->project().clips[0];
    const auto unstretched = state->clips().captureClipStretchSnapshot(a);
    const auto foundAt4s = [&](const char* when) {
        rebuild();
        EXPECT_EQ(timeline->clipGestures().clipIndexAt(pointAt(4000.0, 0)), std::optional<int>(0)) << when;
    };
    const auto stepThrough = [&](auto stepping) {
        ASSERT_FALSE(stepping.isDone()) << "the engine has not answered yet";
        ASSERT_TRUE(a.stretchToProjectTempo);
        foundAt4s("before the engine answers");
        ASSERT_TRUE(finish(stepping).succeeded());
        foundAt4s("once it has");
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(finish(state->clips().applyClipStretchSnapshot(0, a.clipId, unstretched)).succeeded());
        a.sourceTempoBpm = 240.0;
        state->project().tempoStretchEnabled = c.projectStretchOn;
        if (c.before)
            c.before();
        // Shown as it stands before the step, A over 2 s.
        rebuild();
        ASSERT_EQ(timeline->clipGestures().clipIndexAt(pointAt(4000.0, 0)), std::nullopt);
        if (c.last == Last::follow)
            stepThrough(follow());
        else
            stepThrough(c.last == Last::undo ? history.undo() : history.redo());
    }
}

} // namespace
} // namespace tramelo
