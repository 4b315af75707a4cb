#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"

#include "app/ui/canvas_gesture_recognizer.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/completer.h"
#include "embedding/async/fake_scheduler.h"
#include "tests/support/debug_capture.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
void PrintTo(const TimelineClipMoveRequest& m, std::ostream* os)
{
    *os << "{" << m.clipIndex << ", " << m.startMs << ", row " << m.rowIndex << "}";
}

namespace
{
using Point = TimelineClipGestures::Point;
using Kind = ui::PointerKind;
using Moves = std::vector<TimelineClipMoveRequest>;
using namespace std::chrono_literals;

struct TrimCommit
{
    std::int64_t clip;
    double trimStartMs, trimEndMs, oldTrimStartMs, oldTrimEndMs, oldStartMs;
    std::optional<double> newStartMs;
    bool operator==(const TrimCommit&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const TrimCommit& t)
    {
        return os << "{" << t.clip << ": " << t.trimStartMs << ".." << t.trimEndMs << " from " << t.oldTrimStartMs << ".." << t.oldTrimEndMs
                  << " at " << t.oldStartMs << ", start " << (t.newStartMs ? std::to_string(*t.newStartMs) : "none") << "}";
    }
};

struct Stretch
{
    std::int64_t clip;
    double lengthMs;
    std::optional<double> newStartMs;
    bool operator==(const Stretch&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Stretch& t)
    {
        return os << "{" << t.clip << ": " << t.lengthMs << ", start " << (t.newStartMs ? std::to_string(*t.newStartMs) : "none") << "}";
    }
};

// The clip gestures driven through the recognizer as the canvas drives them,
// on a fake clock and scheduler, over three audio rows:
//   0: row 0, 1000..1800 ms (trims 200..1000 of 2000)   1: row 0, 3000..3800 ms
//   2: row 1, 1250..1850 ms (trims 100..700 of 2000)
// At the default zoom (0.1 px/ms) 100 ms is 10 px. The grid is 500 ms. The
// rows area is on screen at (1000, 500) with a 200 px header column, so a
// canvas point is at global (1200 + x, 500 + y).
class TimelineClipDragTest : public testing::TimelineClipGesturesTest
{
public:
    void SetUp() override
    {
        previousScheduler = async::Scheduler::install(&scheduler);
        savedModifiers = juce::ModifierKeys::currentModifiers;
        setRows(3);
        addClip(0, 1000.0, 800.0, 200.0, "c0");
        addClip(0, 3000.0, 800.0, 0.0, "c1");
        addClip(1, 1250.0, 600.0, 100.0, "c2");
        trimEnds = { 1000.0, 800.0, 700.0 };
        view.playhead = &playhead;
        auto& c = view.callbacks;
        c.clipTrimEndMs = [this](const EditorClip& clip) { return trimEnds.at(indexOf(clip)); };
        c.clipSourceDurationMs = [](const EditorClip&) { return 2000.0; };
        c.onMoveClip = [this](std::int64_t clip, double startMs, std::int64_t row) {
            moves.push_back({ TimelineClipMoveRequest { clip, startMs, row } });
            return async::Task<>::completed();
        };
        c.onMoveClips = [this](const Moves& requests) {
            moves.push_back(requests);
            return async::Task<>::completed();
        };
        c.onTrimClipLive = [this](std::int64_t clip, double a, double b, std::optional<double> start) {
            live.push_back({ clip, a, b, 0.0, 0.0, 0.0, start });
            return async::Task<>::completed();
        };
        c.onTrimClipCommitted = [this](std::int64_t clip, double a, double b, double a0, double b0, double s0, std::optional<double> s) {
            trims.push_back({ clip, a, b, a0, b0, s0, s });
        };
        c.onStretchClipResize = [this](std::int64_t clip, double length, std::optional<double> start) {
            stretches.push_back({ clip, length, start });
        };
        c.onStretchClipResizeCommitted = [this](std::int64_t clip) {
            stretchCommits.push_back(clip);
            return async::Task<>::completed();
        };
        c.onScrubTransport = [this](double ms) { scrubs.push_back(ms); };
    }

    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = savedModifiers;
        scheduler.discardPendingWork();
        async::Scheduler::install(previousScheduler);
    }

    std::size_t indexOf(const EditorClip& clip) const
    {
        for (std::size_t i = 0; i < view.clips.size(); ++i)
            if (view.clips[i].get() == clip.get())
                return i;
        throw std::out_of_range("clip");
    }

    void hold(int modifiers) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(modifiers); }
    void select(std::vector<std::int64_t> clips)
    {
        gestures.selectedClipIndices = clips;
        gestures.primarySelectedClipIndex = clips.back();
    }
    // Clips 0 and 2 selected, snapping off, clip 0's start handle pressed.
    Point pressStartHandleOfTwoSelectedClips()
    {
        tools.snapEnabled = false;
        select({ 0, 2 });
        const auto handle = onHandle(0, true);
        press(handle);
        return handle;
    }

    // Clip 2's end handle pressed with the stretch tool, snapping off, and
    // moved 200 ms to the right, the pointer still down; the handle.
    Point stretchTheEndOfClip2()
    {
        tools.snapEnabled = false;
        tools.tool = TimelineTool::stretch;
        select({ 2 });
        const auto handle = onHandle(2, false);
        press(handle);
        move(shifted(handle, 200.0));
        EXPECT_FALSE(stretches.empty());
        return handle;
    }

    ui::PointerEvent event(Point local, int pointer, Kind kind, int buttons) const
    {
        return pointerEvent(local, Point(1200.0, 500.0 - dragScroll.verticalOffset), pointer, kind, buttons,
                            static_cast<double>(scheduler.now().count()));
    }
    void press(Point p, Kind kind = Kind::mouse, int pointer = 0, int buttons = ui::pointer_buttons::primary)
    {
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerDown(event(p, pointer, kind, buttons));
    }
    void move(Point p, int pointer = 0, Kind kind = Kind::mouse)
    {
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerMove(event(p, pointer, kind, 0));
    }
    // Then the turns the release queued: the end of the gesture after its commit.
    void release(Point p, int pointer = 0, Kind kind = Kind::mouse)
    {
        {
            const TimelineClipGestures::EventBatch batch(gestures);
            recognizer.pointerUp(event(p, pointer, kind, 0));
        }
        scheduler.runPending();
    }
    // A press at a point, moves through each point, and a release at the last;
    // a second apart from the one before, so never the second click of a double click.
    void drag(Point from, std::vector<Point> through, Kind kind = Kind::mouse)
    {
        scheduler.advance(1000ms);
        press(from, kind);
        for (const auto& p : through)
            move(p, 0, kind);
        release(through.back(), 0, kind);
    }
    Point onClip(std::int64_t clip, double intoMs = 400.0) const
    {
        const auto& m = measures.at(view.clips[static_cast<std::size_t>(clip)].get());
        return pointAt(m.startMs + intoMs, static_cast<int>(view.clips[static_cast<std::size_t>(clip)]->rowIndex), 30.0);
    }
    // On the left or right trim handle of a (selected) clip, 15 px outside its edge.
    Point onHandle(std::int64_t clip, bool left) const
    {
        const auto rect = *gestures.getClipRect(clip);
        return { left ? rect.getX() - 15.0 : rect.getRight() + 15.0, rect.getCentreY() };
    }
    Point shifted(Point p, double ms, double rows = 0.0) const { return p + Point(ms * viewport.pixelsPerMs(), rows * geometry.rowHeight()); }
    // The clip list changes, as an undo or a deletion changes it, and the audition and the cut line follow.
    void showClips(std::vector<EditorClip> clips)
    {
        const auto previous = view;
        view.clips = std::move(clips);
        changeTopology();
        gestures.followClipPreviewsAfterClipTopologyChange(previous);
    }
    // The audition calls as "start <clip> <ms>", "seek <clip> <ms>" and "stop".
    std::vector<std::string>& recordAuditions()
    {
        auto& c = view.callbacks;
        c.onStartClipLoopPreview = [this](std::int64_t clip, double ms) {
            auditions.push_back("start " + std::to_string(clip) + " " + std::to_string(static_cast<int>(ms)));
            return async::Task<>::completed();
        };
        c.onSeekClipLoopPreview = [this](std::int64_t clip, double ms) {
            auditions.push_back("seek " + std::to_string(clip) + " " + std::to_string(static_cast<int>(ms)));
        };
        c.onStopClipLoopPreview = [this] { auditions.push_back("stop"); };
        // Offered only with its mute of joined clips; the tests of that set their own.
        if (! c.onClipLoopPreviewClipsJoined)
            c.onClipLoopPreviewClipsJoined = [] {};
        return auditions;
    }

    async::FakeScheduler scheduler;
    async::Scheduler* previousScheduler = nullptr;
    juce::ModifierKeys savedModifiers;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::milliseconds(4321) };
    std::vector<double> trimEnds;
    ui::CanvasGestureRecognizer recognizer { gestures.gestureHandlers() };
    std::vector<Moves> moves;
    std::vector<TrimCommit> live, trims;
    std::vector<Stretch> stretches;
    std::vector<std::int64_t> stretchCommits;
    std::vector<double> scrubs;
    std::vector<std::string> auditions;
};

// ---- Drag

TEST_F(TimelineClipDragTest, OneClipOfASelectionMovesTheWholeSelectionEachClipSnappedAloneAndRowsClamped)
{
    select({ 0, 1, 2 });
    const auto from = onClip(0);
    drag(from, { shifted(from, 100.0), shifted(from, 730.0, 2.0) });
    ASSERT_EQ(moves.size(), 1u);
    // 1730 → 1500, 3730 → 3500, 1980 → 2000: one offset, each start on its own grid line; row 1 + 2 stops at the last row.
    EXPECT_EQ(moves[0], (Moves { { 0, 1500.0, 2 }, { 1, 3500.0, 2 }, { 2, 2000.0, 2 } }));
    EXPECT_EQ(gestures.gestureMode, "");
    EXPECT_FALSE(gestures.gestureActive);
    EXPECT_TRUE(gestures.groupDragStartMsByClip.empty());
}

TEST_F(TimelineClipDragTest, ControlKeepsEveryStartOfAGroupOffTheGridAndOnlyChangesRows)
{
    for (const auto& [clip, startMs] : { std::pair { 0, 1100.0 }, { 1, 3200.0 }, { 2, 1350.0 } })
        measures[view.clips[static_cast<std::size_t>(clip)].get()].startMs = startMs;
    ASSERT_TRUE(tools.snapEnabled);
    select({ 0, 1, 2 });
    const auto from = onClip(0);
    press(from);
    move(shifted(from, 100.0));
    hold(juce::ModifierKeys::ctrlModifier);
    move(shifted(from, 730.0, 1.0));
    release(shifted(from, 730.0, 1.0));
    hold(0);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], (Moves { { 0, 1100.0, 1 }, { 1, 3200.0, 1 }, { 2, 1350.0, 2 } }));
}

TEST_F(TimelineClipDragTest, AClipLandingOnARowOfTheWrongKindMovesNothing)
{
    view.rows[2].kind = TimelineRowKind::instrument;
    layOut();
    select({ 0, 2 });
    const auto from = onClip(0);
    drag(from, { shifted(from, 100.0, 1.0) }); // clip 2 would land on the instrument lane
    EXPECT_TRUE(moves.empty());
    select({ 2 });
    drag(onClip(2), { shifted(onClip(2), 100.0, 1.0) });
    EXPECT_TRUE(moves.empty());
    drag(onClip(2), { shifted(onClip(2), 100.0, -1.0) });
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], (Moves { { 2, 1500.0, 0 } }));
}

TEST_F(TimelineClipDragTest, ASingleDragFollowsTheModifiersAndStaysInsideTheRowsAndTime)
{
    struct Case
    {
        const char* name;
        int modifiers;
        Kind kind;
        double byMs;
        int toRow; // -1 above the rows, -2 in the gap just above the first row, 3 below them
        double startMs;
        std::int64_t row;
    };
    const std::vector<Case> cases {
        { "snapped", 0, Kind::mouse, 730.0, 0, 1500.0, 0 },
        { "Control keeps the start", juce::ModifierKeys::ctrlModifier, Kind::mouse, 730.0, 1, 1000.0, 1 },
        { "Alt does not snap", juce::ModifierKeys::altModifier, Kind::mouse, 730.0, 0, 1730.0, 0 },
        { "a touch drag snaps under Alt", juce::ModifierKeys::altModifier, Kind::touch, 730.0, 0, 1500.0, 0 },
        { "above the rows", 0, Kind::mouse, 500.0, -1, 1500.0, 0 },
        { "in the gap above the first row", 0, Kind::mouse, 500.0, -2, 1500.0, 0 },
        { "below the rows", 0, Kind::mouse, 500.0, 3, 1500.0, 2 },
        { "before time zero", juce::ModifierKeys::altModifier, Kind::mouse, -1400.0, 0, 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        moves.clear();
        select({ 0 });
        const auto from = onClip(0);
        auto to = shifted(from, c.byMs);
        to.y = c.toRow == -1 ? -40.0
             : c.toRow == -2 ? geometry.rowTopForIndex(0) - 5.0
             : c.toRow >= 3  ? 10000.0
                             : geometry.rowTopForIndex(c.toRow) + 30.0;
        press(from, c.kind);
        move(shifted(from, 100.0), 0, c.kind);
        // Held once the drag runs: a Control press would arm a selection box instead.
        hold(c.modifiers);
        move(to, 0, c.kind);
        EXPECT_EQ(gestures.dragTargetRow, std::optional<std::int64_t>(c.row));
        release(to, 0, c.kind);
        hold(0);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0], (Moves { { 0, c.startMs, c.row } }));
    }
}

// A tempo change while a drag is held (a detection or an undo finishing)
// moves every clip to keep its beat, the dragged ones too: the drop lands
// the same distance from where the clips are now, on the new grid, never
// back at their places under the old tempo.
TEST_F(TimelineClipDragTest, ATempoChangeDuringADragDropsTheClipsFromWhereTheTempoPutThem)
{
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> selected;
        bool movedAgain;
        Moves expected;
    };
    // At 60 bpm the starts are 2000, 6000 and 2500 ms; 730 ms on, snapped to the 500 ms grid.
    const std::vector<Case> cases {
        { "one clip", { 0 }, false, { { 0, 2500.0, 0 } } },
        { "a selection", { 0, 1, 2 }, false, { { 0, 2500.0, 0 }, { 1, 6500.0, 0 }, { 2, 3000.0, 1 } } },
        { "a selection moved again", { 0, 1, 2 }, true, { { 0, 2500.0, 0 }, { 1, 6500.0, 0 }, { 2, 3000.0, 1 } } },
    };
    const auto startsAt120 = std::vector<double> { 1000.0, 3000.0, 1250.0 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        moves.clear();
        view.tempoBpm = 120.0;
        for (std::size_t i = 0; i < view.clips.size(); ++i)
            measures[view.clips[i].get()].startMs = startsAt120[i];
        select(c.selected);
        scheduler.advance(1000ms);
        const auto from = onClip(0);
        press(from);
        move(shifted(from, 100.0));
        move(shifted(from, 730.0));

        // The editor's rebuild with the new tempo, as the timeline takes it.
        view.tempoBpm = 60.0;
        for (auto& clip : view.clips)
            measures[clip.get()].startMs *= 2.0;
        gestures.refreshQuantizedPreviewsForGridChange(true);
        if (c.movedAgain)
            move(shifted(from, 730.0));
        release(shifted(from, 730.0));
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(moves[0], c.expected);
    }
}

// A drag that comes back where it began is still a drop: the editor, which
// records nothing for a clip that stays put, gets it as any other, and a
// clip off the grid lands on the line its preview showed.
TEST_F(TimelineClipDragTest, AGestureThatEndsWhereItBeganIsStillADrop)
{
    select({ 0, 2 });
    const auto from = onClip(0);
    drag(from, { shifted(from, 300.0, 1.0), from });
    select({ 0 });
    drag(from, { shifted(from, 300.0), shifted(from, 20.0) }); // snaps back onto its own start
    measures[view.clips[0].get()].startMs = 1100.0;
    drag(onClip(0), { shifted(onClip(0), 300.0), onClip(0) });
    // Clip 2 of the group (1250 ms) and clip 0 moved to 1100 ms are off the 500 ms grid.
    EXPECT_EQ(moves, (std::vector<Moves> { { { 0, 1000.0, 0 }, { 2, 1500.0, 1 } }, { { 0, 1000.0, 0 } }, { { 0, 1000.0, 0 } } }));
    EXPECT_EQ(gestures.gestureMode, "");
}

TEST_F(TimelineClipDragTest, NearTheRightEdgeTheViewScrollsAndTheClipFollowsThePointersTime)
{
    tools.snapEnabled = false;
    select({ 2 });
    const auto from = onClip(2);
    press(from);
    move(shifted(from, 100.0));
    // The canvas ends at local x 1000: a pointer there is a whole band deep into the 36 px band.
    move({ 1000.0, from.y });
    ASSERT_EQ(gestures.gestureMode, "drag");
    const double before = *gestures.dragPreviewStartMs;
    scheduler.advance(16ms);
    ASSERT_EQ(dragScroll.scrolls.size(), 1u);
    EXPECT_DOUBLE_EQ(dragScroll.scrolls[0].x, 12.0);
    EXPECT_DOUBLE_EQ(dragScroll.scrolls[0].y, 0.0);
    EXPECT_DOUBLE_EQ(viewport.scrollOffsetMs(), 120.0);
    EXPECT_DOUBLE_EQ(*gestures.dragPreviewStartMs, before + 120.0);
    EXPECT_EQ(dragScroll.publications, 1);
    move({ 982.0, from.y }); // half a band deep
    scheduler.advance(16ms);
    EXPECT_DOUBLE_EQ(dragScroll.scrolls.back().x, 6.0);
    scheduler.advance(32ms);
    EXPECT_EQ(dragScroll.scrolls.size(), 4u);

    // Control: only vertically.
    hold(juce::ModifierKeys::ctrlModifier);
    move({ 1000.0, 600.0 - 18.0 + dragScroll.verticalOffset });
    scheduler.advance(16ms);
    EXPECT_DOUBLE_EQ(dragScroll.scrolls.back().x, 0.0);
    EXPECT_DOUBLE_EQ(dragScroll.scrolls.back().y, 6.0);
    hold(0);

    // Stopped, the transport hears the playhead again after the scroll; the ticks end with the drag.
    release({ 982.0, from.y });
    EXPECT_EQ(scrubs, (std::vector<double> { 4321.0 }));
    const auto ticks = dragScroll.scrolls.size();
    scheduler.advance(100ms);
    EXPECT_EQ(dragScroll.scrolls.size(), ticks);
    EXPECT_FALSE(gestures.dragScrollTimer.has_value());
}

TEST_F(TimelineClipDragTest, AScrolledDragWhilePlayingSendsNoScrub)
{
    view.isPlaying = true;
    select({ 0 });
    const auto from = onClip(0);
    press(from);
    move(shifted(from, 100.0));
    move({ 1000.0, from.y });
    scheduler.advance(16ms);
    release({ 1000.0, from.y });
    EXPECT_TRUE(scrubs.empty());
    ASSERT_EQ(moves.size(), 1u);
}

TEST_F(TimelineClipDragTest, TheDraggedClipRemovedUnderTheDragOrASecondFingerEndsTheDragWithoutAMove)
{
    select({ 2 });
    const auto from = onClip(2);
    press(from);
    move(shifted(from, 300.0));
    ASSERT_EQ(gestures.gestureMode, "drag");
    // A keyboard undo takes the clip away; the view's update cancels the gesture.
    view.clips.pop_back();
    changeTopology();
    gestures.cancelClipGestureAfterTopologyChange();
    move(shifted(from, 600.0));
    release(shifted(from, 600.0));
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(gestures.gestureMode, "");

    // The clip is gone without the cancel: the next update finds it out of range.
    addClip(1, 1250.0, 600.0, 100.0, "c2");
    changeTopology();
    select({ 2 });
    press(from);
    move(shifted(from, 300.0));
    view.clips.pop_back();
    changeTopology();
    move(shifted(from, 600.0));
    EXPECT_EQ(gestures.gestureMode, "");
    release(shifted(from, 600.0));
    EXPECT_TRUE(moves.empty());

    addClip(1, 1250.0, 600.0, 100.0, "c2");
    changeTopology();
    select({ 2 });
    press(from);
    move(shifted(from, 300.0));
    press(shifted(from, 0.0, 1.0), Kind::touch, 1);
    move(shifted(from, 500.0));
    EXPECT_EQ(gestures.gestureMode, "pan");
    release(shifted(from, 500.0));
    release(shifted(from, 0.0, 1.0), 1, Kind::touch);
    EXPECT_TRUE(moves.empty());
    EXPECT_GT(panZoom.updates, 0);
}

TEST_F(TimelineClipDragTest, AFailingMoveIsLoggedAndTheGestureStillEnds)
{
    view.callbacks.onMoveClip = [](std::int64_t, double, std::int64_t) -> async::Task<> { throw std::runtime_error("engine gone"); };
    testing::DebugCapture debug;
    select({ 0 });
    drag(onClip(0), { shifted(onClip(0), 1000.0) });
    EXPECT_NE(debug.text().find("drag commit failed: engine gone"), std::string::npos);
    EXPECT_EQ(gestures.gestureMode, "");
    EXPECT_FALSE(gestures.gestureActive);
    EXPECT_FALSE(gestures.dragClipIndex.has_value());

    // A commit the editor is still applying: the gesture ends when it is done.
    async::Completer<void> applying;
    view.callbacks.onMoveClip = [&](std::int64_t, double, std::int64_t) { return applying.task(); };
    drag(onClip(0), { shifted(onClip(0), 1000.0) });
    EXPECT_EQ(gestures.gestureMode, "drag");
    applying.complete();
    scheduler.runPending();
    EXPECT_EQ(gestures.gestureMode, "");
}

// ---- Trim and stretch

TEST_F(TimelineClipDragTest, AStartEdgeTrimOfASelectedClipTrimsTheSelectionByTheSameVisibleAmount)
{
    const auto handle = pressStartHandleOfTwoSelectedClips();
    // Clip 0 can show 200 ms more on its left, clip 2 only 100 ms: each stops at its source start.
    move(shifted(handle, -300.0));
    EXPECT_EQ(live.back(), (TrimCommit { 2, 0.0, 700.0, 0, 0, 0, 1150.0 }));
    // And to the right each stops 50 ms before its own end.
    move(shifted(handle, 1000.0));
    release(shifted(handle, 1000.0));
    EXPECT_EQ(trims, (std::vector<TrimCommit> { { 0, 950.0, 1000.0, 200.0, 1000.0, 1000.0, 1750.0 },
                                                { 2, 650.0, 700.0, 100.0, 700.0, 1250.0, 1800.0 } }));
    EXPECT_EQ(gestures.gestureMode, "");
    EXPECT_FALSE(gestures.trimClipIndex.has_value());
}

// The live trims are written into the editor's clips: a trim that a change of
// the clip list cancels hands back what those clips had, found by identity on
// the next loop turn, and commits nothing.
TEST_F(TimelineClipDragTest, ATrimCancelledByAClipListChangeHandsItsClipsTheirTrimsBack)
{
    const auto handle = pressStartHandleOfTwoSelectedClips();
    move(shifted(handle, -300.0));
    ASSERT_FALSE(live.empty());
    // An undo finishing takes clip 1 away: clip 2 is now at index 1.
    view.clips.erase(view.clips.begin() + 1);
    trimEnds.erase(trimEnds.begin() + 1);
    changeTopology();
    live.clear();
    gestures.cancelClipGestureAfterTopologyChange();
    EXPECT_TRUE(live.empty()) << "not inside the view's update";
    scheduler.runPending();
    EXPECT_EQ(live, (std::vector<TrimCommit> { { 0, 200.0, 1000.0, 0, 0, 0, 1000.0 }, { 1, 100.0, 700.0, 0, 0, 0, 1250.0 } }));
    release(shifted(handle, -300.0));
    EXPECT_TRUE(trims.empty());

    // An end-edge trim leaves the start alone; a clip gone meanwhile gets nothing.
    select({ 1 });
    const auto end = onHandle(1, false);
    press(end);
    move(shifted(end, -200.0));
    ASSERT_FALSE(live.empty());
    live.clear();
    gestures.cancelClipGestureAfterTopologyChange();
    scheduler.runPending();
    EXPECT_EQ(live, (std::vector<TrimCommit> { { 1, 100.0, 700.0, 0, 0, 0, std::nullopt } }));

    select({ 0 });
    const auto first = onHandle(0, false);
    press(first);
    move(shifted(first, -200.0));
    live.clear();
    view.clips.erase(view.clips.begin());
    trimEnds.erase(trimEnds.begin());
    changeTopology();
    gestures.cancelClipGestureAfterTopologyChange();
    scheduler.runPending();
    EXPECT_TRUE(live.empty());
}

// Clearing the selection feedback under a held handle (Escape collapsing the
// rows, a row the editor opens) ends the gesture as a change of the clip list
// would: the trimmed clips get their trims back and the release commits
// nothing; a live stretch is committed once.
TEST_F(TimelineClipDragTest, SelectionFeedbackClearedUnderAHeldHandleHandsBackItsTrimsAndCommitsItsStretch)
{
    const auto handle = pressStartHandleOfTwoSelectedClips();
    move(shifted(handle, -300.0));
    ASSERT_FALSE(live.empty());
    live.clear();
    gestures.clearTimelineSelectionFeedback();
    scheduler.runPending();
    EXPECT_EQ(live, (std::vector<TrimCommit> { { 0, 200.0, 1000.0, 0, 0, 0, 1000.0 }, { 2, 100.0, 700.0, 0, 0, 0, 1250.0 } }));
    release(shifted(handle, -300.0));
    EXPECT_TRUE(trims.empty());

    const auto end = stretchTheEndOfClip2();
    gestures.clearTimelineSelectionFeedback();
    scheduler.runPending();
    EXPECT_EQ(stretchCommits, (std::vector<std::int64_t> { 2 }));
    release(shifted(end, 200.0));
    EXPECT_EQ(stretchCommits, (std::vector<std::int64_t> { 2 })) << "committed once";
}

// A live stretch is in the editor's clip too: a change of the clip list
// ends it as a release would, committing it for the clip at its new index on
// the next loop turn; one that never moved commits nothing.
TEST_F(TimelineClipDragTest, AStretchCancelledByAClipListChangeCommitsTheClipWhereverItWent)
{
    const auto handle = stretchTheEndOfClip2();
    // An undo finishing takes clip 1 away: clip 2 is now at index 1.
    view.clips.erase(view.clips.begin() + 1);
    trimEnds.erase(trimEnds.begin() + 1);
    changeTopology();
    gestures.cancelClipGestureAfterTopologyChange();
    EXPECT_TRUE(stretchCommits.empty()) << "not inside the view's update";
    scheduler.runPending();
    EXPECT_EQ(stretchCommits, (std::vector<std::int64_t> { 1 }));
    release(shifted(handle, 200.0));
    EXPECT_EQ(stretchCommits.size(), 1u) << "the release after the cancel commits nothing more";

    stretchCommits.clear();
    select({ 0 });
    const auto still = onHandle(0, false);
    press(still);
    move(shifted(still, 1.0));
    move(still);
    gestures.cancelClipGestureAfterTopologyChange();
    scheduler.runPending();
    EXPECT_TRUE(stretchCommits.empty()) << "a stretch back at its origin length changed nothing";
}

// The live values of a trim or a stretch are in the editor's clips already:
// when the rights go before the release, the end still goes to the editor,
// with the values the gesture began from, for the editor to refuse and put
// the clips back; a drag, which only the view drew, moves nothing.
TEST_F(TimelineClipDragTest, ATrimOrStretchWhoseRightsWentBeforeItsReleaseStillEndsInTheEditor)
{
    bool allowed = true;
    view.callbacks.canMutateProject = [&allowed] { return allowed; };
    const auto handle = pressStartHandleOfTwoSelectedClips();
    move(shifted(handle, -300.0));
    allowed = false;
    release(shifted(handle, -300.0));
    EXPECT_EQ(trims, (std::vector<TrimCommit> { { 0, 0.0, 1000.0, 200.0, 1000.0, 1000.0, 800.0 },
                                                { 2, 0.0, 700.0, 100.0, 700.0, 1250.0, 1150.0 } }));
    EXPECT_EQ(gestures.gestureMode, "");
    EXPECT_FALSE(gestures.trimClipIndex.has_value());

    allowed = true;
    tools.tool = TimelineTool::stretch;
    select({ 2 });
    const auto end = onHandle(2, false);
    press(end);
    move(shifted(end, 200.0));
    ASSERT_FALSE(stretches.empty());
    allowed = false;
    release(shifted(end, 200.0));
    EXPECT_EQ(stretchCommits, (std::vector<std::int64_t> { 2 }));
    EXPECT_FALSE(gestures.stretchClipIndex.has_value());

    allowed = true;
    tools.tool = TimelineTool::pencil;
    select({ 1 });
    scheduler.advance(1000ms);
    press(onClip(1));
    move(shifted(onClip(1), 600.0));
    allowed = false;
    release(shifted(onClip(1), 600.0));
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(gestures.gestureMode, "");
}

// The editor being left while a stretch is held ends it as its release
// would: one commit, and the rest of the press (its moves, its release while
// that commit still runs) stretches and commits nothing more.
TEST_F(TimelineClipDragTest, AStretchEndedWhileItsPointerIsDownCommitsOnceAndTheRestOfThePressChangesNothing)
{
    async::Completer<> committed("stretch commit");
    view.callbacks.onStretchClipResizeCommitted = [&](std::int64_t clip) {
        stretchCommits.push_back(clip);
        return committed.task();
    };
    const auto end = stretchTheEndOfClip2();
    gestures.finishHeldGesture();
    EXPECT_EQ(stretchCommits, (std::vector<std::int64_t> { 2 }));
    stretches.clear();
    move(shifted(end, 400.0));
    release(shifted(end, 400.0));
    EXPECT_TRUE(stretches.empty());
    EXPECT_EQ(stretchCommits.size(), 1u);
    committed.complete();
    scheduler.runPending();
    EXPECT_EQ(gestures.gestureMode, "");

    // The next press is a gesture of its own again.
    scheduler.advance(1000ms);
    press(end);
    move(shifted(end, 100.0));
    EXPECT_FALSE(stretches.empty());
}

TEST_F(TimelineClipDragTest, TheEdgesOfAPlainAndOfAReversedClip)
{
    struct Case
    {
        const char* name;
        bool reversed;
        bool left;
        double byMs;
        TrimCommit expected;
        ClipKind kind = ClipKind::audio;
    };
    const std::vector<Case> cases {
        { "end edge keeps the start", false, false, -300.0, { 0, 200.0, 700.0, 200.0, 1000.0, 1000.0, std::nullopt } },
        { "start edge moves the start", false, true, 300.0, { 0, 500.0, 1000.0, 200.0, 1000.0, 1000.0, 1300.0 } },
        { "reversed: the visible start is the source's end", true, true, 300.0, { 0, 200.0, 700.0, 200.0, 1000.0, 1000.0, 1300.0 } },
        { "reversed: the visible end is the source's start", true, false, -300.0, { 0, 500.0, 1000.0, 200.0, 1000.0, 1000.0, std::nullopt } },
        // A project file may mark a MIDI clip reversed; it plays forwards, and its edges trim so.
        { "MIDI marked reversed: the start edge", true, true, 300.0, { 0, 500.0, 1000.0, 200.0, 1000.0, 1000.0, 1300.0 }, ClipKind::midi },
        { "MIDI marked reversed: the end edge", true, false, -300.0, { 0, 200.0, 700.0, 200.0, 1000.0, 1000.0, std::nullopt }, ClipKind::midi },
        { "MIDI marked reversed: the end edge drawn out to the source's end", true, false, 1000.0, { 0, 200.0, 2000.0, 200.0, 1000.0, 1000.0, std::nullopt }, ClipKind::midi },
    };
    tools.snapEnabled = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        trims.clear();
        view.clips[0]->isReversed = c.reversed;
        view.clips[0]->clipKind = c.kind;
        select({ 0 });
        const auto handle = onHandle(0, c.left);
        drag(handle, { shifted(handle, c.byMs / 2.0), shifted(handle, c.byMs) });
        EXPECT_EQ(trims, (std::vector<TrimCommit> { c.expected }));
    }
}

// Trims are whole milliseconds of source. A clip that starts between whole
// milliseconds (on a 62.5 ms grid line) keeps the sound it still plays where
// it was: its new start moves by exactly the source the rounded trim took.
TEST_F(TimelineClipDragTest, AStartEdgeTrimOfAClipBetweenWholeMillisecondsMovesNoSound)
{
    struct Case
    {
        const char* name;
        bool reversed;
        TrimCommit expected;
    };
    const std::vector<Case> cases {
        { "forward", false, { 0, 500.0, 1000.0, 200.0, 1000.0, 1062.5, 1362.5 } },
        { "reversed", true, { 0, 200.0, 700.0, 200.0, 1000.0, 1062.5, 1362.5 } },
    };
    tools.snapEnabled = false;
    measures[view.clips[0].get()].startMs = 1062.5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        trims.clear();
        view.clips[0]->isReversed = c.reversed;
        select({ 0 });
        const auto handle = onHandle(0, true);
        drag(handle, { shifted(handle, 150.0), shifted(handle, 300.3) });
        EXPECT_EQ(trims, (std::vector<TrimCommit> { c.expected }));
    }
}

// A trim back where it began is still a trim for the editor to record:
// every clip of the group is committed with the values it started from.
TEST_F(TimelineClipDragTest, AHandleDragBackToItsStartCommitsEachClipUnchanged)
{
    struct Case
    {
        const char* name;
        bool startEdge;
        std::vector<TrimCommit> expected;
    };
    const Case cases[] = {
        { "the end edges", false, { { 0, 200.0, 1000.0, 200.0, 1000.0, 1000.0, std::nullopt }, { 2, 100.0, 700.0, 100.0, 700.0, 1250.0, std::nullopt } } },
        { "the start edges, which give the start they keep", true,
          { { 0, 200.0, 1000.0, 200.0, 1000.0, 1000.0, 1000.0 }, { 2, 100.0, 700.0, 100.0, 700.0, 1250.0, 1250.0 } } },
    };
    tools.snapEnabled = false;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        trims.clear();
        live.clear();
        select({ 0, 2 });
        const auto handle = onHandle(0, c.startEdge);
        drag(handle, { shifted(handle, c.startEdge ? 150.0 : -200.0), handle });
        EXPECT_FALSE(live.empty());
        EXPECT_EQ(trims, c.expected);
        EXPECT_EQ(gestures.gestureMode, "");
    }
}

// A handle pressed and let go without moving is a trim that ends where it
// began: the pressed clip's unchanged trims are committed once (the other
// clips of a group have no live result to commit), and under the stretch
// tool the stretch ends. A still press on a clip's body stays a click.
TEST_F(TimelineClipDragTest, AHandleReleasedWithoutMovingCommitsItsClipUnchangedOnce)
{
    struct Case
    {
        const char* name;
        TimelineTool tool;
        std::vector<std::int64_t> selection;
        bool left;
        std::vector<TrimCommit> expected;
        std::vector<std::int64_t> expectedStretches;
    };
    const Case cases[] = {
        { "an end handle", TimelineTool::pencil, { 0 }, false, { { 0, 200.0, 1000.0, 200.0, 1000.0, 1000.0, std::nullopt } }, {} },
        { "a start handle of a group", TimelineTool::pencil, { 0, 2 }, true, { { 0, 200.0, 1000.0, 200.0, 1000.0, 1000.0, std::nullopt } }, {} },
        { "the stretch tool", TimelineTool::stretch, { 2 }, false, {}, { 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        trims.clear();
        live.clear();
        stretches.clear();
        stretchCommits.clear();
        tools.tool = c.tool;
        select(c.selection);
        scheduler.advance(1000ms);
        const auto handle = onHandle(c.selection.front(), c.left);
        press(handle);
        release(handle);
        EXPECT_EQ(trims, c.expected);
        EXPECT_EQ(stretchCommits, c.expectedStretches);
        EXPECT_TRUE(live.empty());
        EXPECT_TRUE(stretches.empty());
        EXPECT_EQ(gestures.gestureMode, "");
        EXPECT_FALSE(gestures.trimClipIndex.has_value());
        EXPECT_EQ(gestures.selectedClipIndices, c.selection);
    }
    tools.tool = TimelineTool::pencil;
    trims.clear();
    scheduler.advance(1000ms);
    press(onClip(1));
    release(onClip(1));
    EXPECT_TRUE(trims.empty());
    EXPECT_EQ(gestures.selectedClipIndices, (std::vector<std::int64_t> { 1 }));
}

TEST_F(TimelineClipDragTest, AHandleDragReleasedRightAfterAClickOnTheClipIsCommittedAndOpensNothing)
{
    std::vector<std::int64_t> opened;
    view.callbacks.onOpenClipOptions = [&opened](std::int64_t clip) { opened.push_back(clip); };
    tools.snapEnabled = false;
    for (const auto tool : { TimelineTool::pencil, TimelineTool::stretch })
    {
        SCOPED_TRACE(tool == TimelineTool::pencil ? "trim" : "stretch");
        tools.tool = tool;
        trims.clear();
        stretchCommits.clear();
        opened.clear();
        scheduler.advance(1000ms);
        // A click selects the clip; its end handle, dragged 200 ms in at once, is
        // released within 300 ms and 100 px of that click.
        press(onClip(1));
        release(onClip(1));
        const auto handle = onHandle(1, false);
        press(handle);
        move(shifted(handle, -200.0));
        release(shifted(handle, -200.0));
        EXPECT_TRUE(opened.empty()) << "the release opened the clip";
        if (tool == TimelineTool::pencil)
            EXPECT_EQ(trims, (std::vector<TrimCommit> { { 1, 0.0, 600.0, 0.0, 800.0, 3000.0, std::nullopt } }));
        else
            EXPECT_EQ(stretchCommits, (std::vector<std::int64_t> { 1 }));
        EXPECT_EQ(gestures.selectedClipIndices, (std::vector<std::int64_t> { 1 }));
    }
}

TEST(TimelineClipTrimSanitize, NotANumberGivesTheLowerBoundAndHalvesRoundAwayFromZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double value, upper, lower, expected;
    };
    for (const auto& c : std::vector<Case> { { nan, 100.0, 7.0, 7.0 },
                                             { inf, 100.0, 7.0, 7.0 },
                                             { 10.5, 100.0, 0.0, 11.0 },
                                             { -10.5, 100.0, -20.0, -11.0 },
                                             { 10.49, 100.0, 0.0, 10.0 },
                                             { 250.0, 100.0, 0.0, 100.0 },
                                             { -5.0, 100.0, 3.0, 3.0 } })
        EXPECT_EQ(TimelineClipGestures::sanitizeTrimMs(c.value, c.upper, c.lower), c.expected) << c.value;
}

TEST_F(TimelineClipDragTest, AStretchKeepsItsLengthBetween50MsAndTenHours)
{
    tools.snapEnabled = false;
    tools.tool = TimelineTool::stretch;
    select({ 0 });
    auto handle = onHandle(0, false);
    drag(handle, { shifted(handle, -100.0), shifted(handle, -5000.0) });
    EXPECT_EQ(stretches.back(), (Stretch { 0, 50.0, std::nullopt }));
    EXPECT_EQ(stretchCommits, (std::vector<std::int64_t> { 0 }));

    drag(handle, { shifted(handle, 100.0), shifted(handle, 40'000'000.0) });
    EXPECT_EQ(stretches.back(), (Stretch { 0, 36'000'000.0 - 1000.0, std::nullopt }));

    // The start edge keeps the end and stops at 0.
    handle = onHandle(0, true);
    drag(handle, { shifted(handle, 100.0), shifted(handle, 300.0) });
    EXPECT_EQ(stretches.back(), (Stretch { 0, 500.0, 1300.0 }));
    drag(handle, { shifted(handle, -100.0), shifted(handle, -5000.0) });
    EXPECT_EQ(stretches.back(), (Stretch { 0, 1800.0, 0.0 }));
    EXPECT_EQ(stretchCommits.size(), 4u);
    EXPECT_TRUE(trims.empty());

    // A MIDI clip under the stretch tool is trimmed.
    view.clips[0]->clipKind = ClipKind::midi;
    stretches.clear();
    handle = onHandle(0, false);
    drag(handle, { shifted(handle, -100.0), shifted(handle, -300.0) });
    EXPECT_TRUE(stretches.empty());
    EXPECT_EQ(trims.size(), 1u);
}

// ---- Cut, delete and audition

TEST_F(TimelineClipDragTest, TheCutToolShowsTheSnappedCutInsideTheHoveredClipAndCutsOnlyOverAClip)
{
    std::vector<std::pair<std::int64_t, double>> cuts;
    view.callbacks.onCutClipAt = [&](std::int64_t clip, double ms) { cuts.push_back({ clip, ms }); };
    tools.tool = TimelineTool::cut;
    {
        const TimelineClipGestures::EventBatch hover(gestures);
        recognizer.pointerHover(event(onClip(0, 580.0), 0, Kind::mouse, 0));
    }
    EXPECT_EQ(gestures.cutPreviewClipIndex, 0);
    EXPECT_EQ(gestures.cutPreviewCutMs, 1500.0);
    press(onClip(0, 580.0));
    move(pointAt(2500.0, 0, 30.0)); // off every clip
    EXPECT_FALSE(gestures.cutPreviewClipIndex.has_value());
    release(pointAt(2500.0, 0, 30.0));
    EXPECT_TRUE(cuts.empty());
    press(onClip(0, 580.0));
    release(onClip(0, 580.0));
    EXPECT_EQ(cuts, (std::vector<std::pair<std::int64_t, double>> { { 0, 1500.0 } }));
}

// A keyboard undo or Delete while the cut tool is held on a clip changes the
// clip list: the cut line and the cut keep to the pressed clip where it stands
// now, and a clip that went is cut nowhere.
TEST_F(TimelineClipDragTest, ACutHeldThroughAClipListChangeCutsThePressedClipOrNothing)
{
    std::vector<std::pair<std::int64_t, double>> cuts;
    view.callbacks.onCutClipAt = [&](std::int64_t clip, double ms) { cuts.push_back({ clip, ms }); };
    tools.tool = TimelineTool::cut;
    const auto all = view.clips;
    const auto at = onClip(1, 580.0); // cut at 3500
    press(at);
    showClips({ all[1], all[2] }); // the first clip goes: the pressed one stands at 0
    EXPECT_EQ(gestures.cutPreviewClipIndex, 0);
    EXPECT_EQ(gestures.cutPreviewCutMs, 3500.0);
    release(at);
    EXPECT_EQ(cuts, (std::vector<std::pair<std::int64_t, double>> { { 0, 3500.0 } }));

    // The pressed clip goes: no line is left and nothing is cut where it was.
    cuts.clear();
    showClips(all);
    press(at);
    showClips({ all[0], all[2] });
    EXPECT_FALSE(gestures.cutPreviewClipIndex.has_value());
    EXPECT_FALSE(gestures.cutPreviewCutMs.has_value());
    release(at);
    EXPECT_TRUE(cuts.empty());

    // The same change also moves the pressed clip: the line stays only while
    // the pointer is still over it, never pulled to an edge it was not at.
    struct Moved
    {
        const char* what;
        double startMs;
        std::optional<double> cutMs;
    };
    for (const auto& c : { Moved { "moved away from the pointer", 5000.0, std::nullopt },
                           Moved { "moved, still under the pointer", 3200.0, 3500.0 },
                           Moved { "moved to start just before the pointer", 3540.0, 3540.5 } })
    {
        SCOPED_TRACE(c.what);
        cuts.clear();
        measures[all[1].get()].startMs = 3000.0;
        showClips(all);
        press(at);
        measures[all[1].get()].startMs = c.startMs;
        showClips({ all[1], all[2] });
        EXPECT_EQ(gestures.cutPreviewClipIndex.has_value(), c.cutMs.has_value());
        EXPECT_EQ(gestures.cutPreviewCutMs, c.cutMs);
        release(at);
        if (c.cutMs)
            EXPECT_EQ(cuts, (std::vector<std::pair<std::int64_t, double>> { { 0, *c.cutMs } }));
        else
            EXPECT_TRUE(cuts.empty());
    }
}

// A key that chooses the cut tool during a drag begun under another tool
// changes what the next press does, not how this one ends.
TEST_F(TimelineClipDragTest, TheCutToolChosenDuringADragDoesNotCutWhereItIsReleased)
{
    std::vector<std::pair<std::int64_t, double>> cuts;
    view.callbacks.onCutClipAt = [&](std::int64_t clip, double ms) { cuts.push_back({ clip, ms }); };
    select({ 0 });
    const auto from = onClip(0);
    press(from);
    move(shifted(from, 100.0));
    move(shifted(from, 300.0));
    tools.tool = TimelineTool::cut;
    release(shifted(from, 300.0));
    EXPECT_TRUE(cuts.empty());
    press(onClip(0, 580.0));
    release(onClip(0, 580.0));
    EXPECT_EQ(cuts.size(), 1u) << "the next press under the cut tool cuts";

    // Two fingers pressed under the cut tool: each release cuts its clip.
    cuts.clear();
    press(onClip(0, 580.0), Kind::touch, 1);
    press(onClip(2, 300.0), Kind::touch, 2);
    release(onClip(0, 580.0), 1, Kind::touch);
    release(onClip(2, 300.0), 2, Kind::touch);
    EXPECT_EQ(cuts.size(), 2u) << "both fingers pressed to cut";
}

// A secondary press is its own gesture under any tool: under the cut tool
// its release cuts nothing, wherever the pointer went meanwhile.
TEST_F(TimelineClipDragTest, UnderTheCutToolASecondaryPressEndsWithoutACut)
{
    std::vector<std::pair<std::int64_t, double>> cuts;
    view.callbacks.onCutClipAt = [&](std::int64_t clip, double ms) { cuts.push_back({ clip, ms }); };
    view.callbacks.onCreateMidiClipInInstrumentLane = [](std::int64_t, double, std::int64_t, bool) { return async::Task<>::completed(); };
    view.rows[2].kind = TimelineRowKind::instrument;
    layOut();
    tools.tool = TimelineTool::cut;
    // The region menu opens on the empty lane; the pointer goes on to a clip.
    press(pointAt(2740.0, 2, 30.0), Kind::mouse, 0, ui::pointer_buttons::secondary);
    ASSERT_TRUE(gestures.regionPopupVisible);
    move(onClip(2, 300.0));
    release(onClip(2, 300.0));
    EXPECT_TRUE(cuts.empty());
    // A primary press there still cuts.
    press(onClip(2, 300.0));
    release(onClip(2, 300.0));
    EXPECT_EQ(cuts.size(), 1u);
}

TEST_F(TimelineClipDragTest, ASecondaryDragAcrossThreeClipsDeletesEachOnce)
{
    addClip(0, 2000.0, 800.0, 0.0, "c3");
    changeTopology();
    std::vector<std::string> deleted;
    // The editor removes the clip, so the indices of those after it shift.
    view.callbacks.onDeleteClip = [&](std::int64_t clip) {
        deleted.push_back(view.clips[static_cast<std::size_t>(clip)]->clipId);
        view.clips.erase(view.clips.begin() + clip);
        changeTopology();
        return async::Task<>::completed();
    };
    press(pointAt(1100.0, 0, 30.0), Kind::mouse, 0, ui::pointer_buttons::secondary);
    for (double t = 1200.0; t <= 3600.0; t += 100.0)
        move(pointAt(t, 0, 30.0));
    release(pointAt(3600.0, 0, 30.0));
    EXPECT_EQ(deleted, (std::vector<std::string> { "c0", "c3", "c1" }));
    EXPECT_FALSE(gestures.deleteStrokeActive);
}

TEST_F(TimelineClipDragTest, ASecondaryPressOnAnEmptyInstrumentLaneOpensTheRegionMenuAtTheSegmentStart)
{
    view.rows[2].kind = TimelineRowKind::instrument;
    layOut();
    std::vector<std::int64_t> deleted;
    view.callbacks.onDeleteClip = [&](std::int64_t clip) {
        deleted.push_back(clip);
        return async::Task<>::completed();
    };
    // Without an editor that makes regions there is no menu to offer one.
    press(pointAt(2740.0, 2, 30.0), Kind::mouse, 0, ui::pointer_buttons::secondary);
    release(pointAt(2740.0, 2, 30.0));
    EXPECT_FALSE(gestures.regionPopupVisible);
    view.callbacks.onCreateMidiClipInInstrumentLane = [](std::int64_t, double, std::int64_t, bool) { return async::Task<>::completed(); };

    select({ 1 });
    press(pointAt(2740.0, 2, 30.0), Kind::mouse, 0, ui::pointer_buttons::secondary);
    release(pointAt(2740.0, 2, 30.0));
    EXPECT_TRUE(gestures.regionPopupVisible);
    EXPECT_EQ(gestures.regionPopupRow, 2);
    EXPECT_EQ(gestures.regionPopupMs, 2500.0);
    EXPECT_EQ(gestures.pasteTargetStartMs, 2500.0);
    EXPECT_EQ(gestures.pasteTargetEndMs, 3000.0);
    EXPECT_TRUE(gestures.selectedClipIndices.empty());
    EXPECT_TRUE(deleted.empty());
    // The tap-up that follows changes nothing.
    reports.clear();
    gestures.onTimelineTap({ {}, pointAt(2740.0, 2, 30.0), Kind::mouse });
    EXPECT_TRUE(gestures.regionPopupVisible);
    EXPECT_TRUE(reports.empty());

    // With the gate closed: no menu, and a secondary press on a clip deletes nothing.
    gestures.clearInstrumentLaneRegionPopupState();
    view.callbacks.canMutateProject = [] { return false; };
    press(pointAt(2740.0, 2, 30.0), Kind::mouse, 0, ui::pointer_buttons::secondary);
    release(pointAt(2740.0, 2, 30.0));
    EXPECT_FALSE(gestures.regionPopupVisible);
    press(onClip(0), Kind::mouse, 0, ui::pointer_buttons::secondary);
    release(onClip(0));
    EXPECT_TRUE(deleted.empty());
}

TEST_F(TimelineClipDragTest, AltWithASecondaryPressAuditionsTheClipFromThePressedTime)
{
    auto& calls = recordAuditions();
    tools.snapEnabled = false;
    select({ 0, 1 });
    hold(juce::ModifierKeys::altModifier);
    const auto at = onClip(0, 300.0);
    press(at, Kind::mouse, 0, ui::pointer_buttons::secondary);
    EXPECT_TRUE(gestures.selectedClipIndices.empty());
    move(at + Point(0.3, 0.0)); // 3 ms
    move(at + Point(0.5, 0.0)); // 5 ms
    move(pointAt(9000.0, 0, 30.0)); // past the end: held 1 ms before it
    release(pointAt(9000.0, 0, 30.0));
    hold(0);
    EXPECT_EQ(calls, (std::vector<std::string> { "start 0 1300", "seek 0 1305", "seek 0 1799", "stop" }));

    // A clip of 1 ms or less cannot be auditioned.
    calls.clear();
    addClip(2, 5000.0, 1.0, 0.0, "short");
    changeTopology();
    hold(juce::ModifierKeys::altModifier);
    press(pointAt(5000.5, 2, 30.0), Kind::mouse, 0, ui::pointer_buttons::secondary);
    release(pointAt(5000.5, 2, 30.0));
    hold(0);
    EXPECT_TRUE(calls.empty());
}

// A keyboard undo or Delete while the audition is held changes the clip list:
// the audition keeps to its clip at its new place, and ends when its clip goes.
TEST_F(TimelineClipDragTest, AnAuditionKeepsToItsClipThroughAClipListChangeAndEndsWhenItGoes)
{
    auto& calls = recordAuditions();
    tools.snapEnabled = false;
    const auto all = view.clips;
    hold(juce::ModifierKeys::altModifier);
    const auto at = onClip(1, 300.0);
    press(at, Kind::mouse, 0, ui::pointer_buttons::secondary);
    showClips({ all[1], all[2] }); // the first clip goes: the auditioned one stands at 0
    EXPECT_EQ(gestures.loopPreviewClipIndex, 0);
    move(at + Point(1.0, 0.0)); // 10 ms
    showClips({ all[0], all[1], all[2] }); // an undo brings it back before the auditioned one
    EXPECT_EQ(gestures.loopPreviewClipIndex, 1);
    move(at + Point(2.0, 0.0)); // 20 ms
    showClips({ all[0], all[2] }); // the auditioned clip goes
    EXPECT_FALSE(gestures.loopPreviewClipIndex.has_value());
    move(at + Point(3.0, 0.0));
    release(at + Point(3.0, 0.0));
    hold(0);
    EXPECT_EQ(calls, (std::vector<std::string> { "start 1 3300", "seek 0 3310", "seek 1 3320", "stop", "stop" }));
    EXPECT_FALSE(gestures.loopPreviewPointer.has_value());
}

// Clips that join the list while the audition is held are the editor's to
// silence: it is told of each change that brings one, and only of those.
TEST_F(TimelineClipDragTest, AnAuditionTellsOfClipsThatJoinTheListWhileItIsHeld)
{
    auto& calls = recordAuditions();
    view.callbacks.onClipLoopPreviewClipsJoined = [&] { calls.push_back("joined"); };
    tools.snapEnabled = false;
    const auto all = view.clips;
    showClips({ all[1], all[2] });
    hold(juce::ModifierKeys::altModifier);
    const auto at = onClip(0, 300.0);
    press(at, Kind::mouse, 0, ui::pointer_buttons::secondary);
    struct Case
    {
        std::vector<EditorClip> clips;
        bool told;
    };
    const auto pasted = EditorClip(AudioTrack(*all[0]));
    for (const auto& [clips, told] : { Case { { all[0], all[1], all[2] }, true }, // an undo brings one back before it
                                       Case { { all[1], all[2] }, false },         // a removal
                                       Case { { all[2], all[1] }, false },         // the same clips in another order
                                       Case { { all[2], all[1], pasted }, true } }) // a paste after it
    {
        SCOPED_TRACE(clips.size());
        calls.clear();
        showClips(clips);
        EXPECT_EQ(calls, told ? std::vector<std::string> { "joined" } : std::vector<std::string> {});
    }
    release(at);
    hold(0);
    // Without an audition a clip that joins is nobody's concern here.
    calls.clear();
    showClips({ all[0], all[1], all[2] });
    EXPECT_TRUE(calls.empty());
}

// Without its mute of joined clips the audition is not offered: a clip
// brought back during it would sound along.
TEST_F(TimelineClipDragTest, AnAuditionIsNotOfferedWithoutItsMuteOfJoinedClips)
{
    auto& calls = recordAuditions();
    view.callbacks.onClipLoopPreviewClipsJoined = nullptr;
    hold(juce::ModifierKeys::altModifier);
    const auto at = onClip(0, 300.0);
    press(at, Kind::mouse, 0, ui::pointer_buttons::secondary);
    release(at);
    hold(0);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(gestures.loopPreviewPointer.has_value());
}

} // namespace
} // namespace tramelo
