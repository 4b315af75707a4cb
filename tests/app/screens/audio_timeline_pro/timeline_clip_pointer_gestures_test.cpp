/*
 * Feeds made-up pointer events to the clip gestures and checks what they select, arm, open,
 * delete, paste or mark. The helpers press, move and release build an event, open an event batch
 * and hand the event to the recognizer, which calls the handlers that gestures gave it. Results
 * are read back from the public state of gestures, from the selection reports and rebuild count of
 * the base fixture, and from the callbacks recorded here. Time is the counter nowMs, which stands
 * still unless a test or click moves it, so double clicks depend on no real clock. Held modifiers
 * and the trackpad touch count are global state and are put back after each test.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"

#include "tests/app/screens/audio_timeline_pro/fake_timeline_comments.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "app/ui/trackpad_touch_count.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using Indices = std::vector<std::int64_t>;
using Point = TimelineClipGestures::Point;
using Kind = ui::PointerKind;
constexpr int primaryButton = ui::pointer_buttons::primary;

struct FakeComments final : testing::FakeTimelineComments
{
    FakeComments() { enabled = true; }
};

// The clip gestures driven as the canvas drives them: neutral pointer events
// through the recognizer, one event batch each. Rows 0 and 1 hold:
//   0: row 0, 1000..1800 ms   1: row 0, 3000..3800 ms
//   2: row 1, 1000..1800 ms   3: row 1, 5000..5800 ms
// At the default zoom (0.1 px/ms) clip 0 spans x 100..180.
class TimelineClipPointerGestures : public testing::TimelineClipGesturesTest
{
public:
    void SetUp() override
    {
        // The modifiers are a static of JUCE shared by the whole process, so a key left held by
        // one test would reach the next.
        savedModifiers = juce::ModifierKeys::currentModifiers;
        setRows(2);
        // A clip's index is its place in the order of these calls. Tests that add a further clip
        // therefore know it as clip 4.
        addClip(0, 1000.0, 800.0, 0.0, "c0");
        addClip(0, 3000.0, 800.0, 0.0, "c1");
        addClip(1, 1000.0, 800.0, 0.0, "c2");
        addClip(1, 5000.0, 800.0, 0.0, "c3");
        auto& c = view.callbacks;
        // Both ways of opening write to the same list, so one comparison shows which one ran, how
        // often, and that the other did not.
        c.onOpenClipOptions = [this](std::int64_t clip) { opened.push_back("options " + std::to_string(clip)); };
        c.onOpenMidiClipEditor = [this](std::int64_t clip, std::int64_t tab) {
            opened.push_back("piano roll " + std::to_string(clip) + " tab " + std::to_string(tab));
        };
        // The request is only recorded and the clip stays in view.clips, so the indices used later
        // in a test still hold.
        c.onDeleteClip = [this](std::int64_t clip) {
            deleted.push_back(clip);
            return async::Task<>::completed();
        };
        c.onPlaceComment = [this](std::int64_t timeMicros, std::optional<std::int64_t> clip, std::optional<std::int64_t> row, bool focus) {
            comments.push_back({ timeMicros, clip, row, focus });
        };
    }
    void TearDown() override
    {
        juce::ModifierKeys::currentModifiers = savedModifiers;
        ui::TrackpadTouchCount::set(0);
    }

    // The keys stay held through all later events until the next call; hold(0) lets them go.
    void hold(int modifiers) { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(modifiers); }

    ui::PointerEvent event(Point local, int pointer, Kind kind, int buttons) const
    {
        return pointerEvent(local, Point(1000.0, 500.0), pointer, kind, buttons, nowMs);
    }
    void press(Point p, int pointer = 0, Kind kind = Kind::mouse, int buttons = primaryButton)
    {
        // The batch has to be a named local: it then lives until the recognizer has run every
        // handler for this event. The test that counts one rebuild for a press relies on that.
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerDown(event(p, pointer, kind, buttons));
    }
    void move(Point p, int pointer = 0)
    {
        const TimelineClipGestures::EventBatch batch(gestures);
        // Moves and releases carry the mouse kind and no buttons even after a touch press, so what
        // makes a case a touch case is the kind given to press.
        recognizer.pointerMove(event(p, pointer, Kind::mouse, 0));
    }
    void release(Point p, int pointer = 0)
    {
        const TimelineClipGestures::EventBatch batch(gestures);
        recognizer.pointerUp(event(p, pointer, Kind::mouse, 0));
    }
    // A click well apart in time from the one before: never a double click.
    void click(Point p, Kind kind = Kind::mouse)
    {
        nowMs += 1000.0;
        press(p, 0, kind);
        release(p);
    }
    // A point on a clip's row at the clip's time plus an offset.
    Point onClip(std::int64_t clip, double intoMs = 400.0) const
    {
        // The point is worked out from the clip's measure at the moment of the call. The default
        // offset is the middle of an 800 ms clip: clip 0 gives 1400 ms, which is x 140 at the
        // default zoom without scroll.
        const auto& m = measures.at(view.clips[static_cast<std::size_t>(clip)].get());
        return pointAt(m.startMs + intoMs, static_cast<int>(view.clips[static_cast<std::size_t>(clip)]->rowIndex), 30.0);
    }
    Indices selection() const { return gestures.selectedClipIndices; }
    // Box tests compare sorted indices because they care about which clips are taken. Toggle tests
    // use selection() instead, as the order of the clicks matters there.
    Indices sortedSelection() const
    {
        auto s = gestures.selectedClipIndices;
        std::sort(s.begin(), s.end());
        return s;
    }

    struct Comment
    {
        // Callers think in milliseconds but the callback gets microseconds: 2100 ms arrives as
        // 2100000.
        std::int64_t timeMicros;
        std::optional<std::int64_t> clip;
        std::optional<std::int64_t> row;
        bool focus;
    };

    juce::ModifierKeys savedModifiers;
    double nowMs = 10000.0;
    // The handlers belong to gestures, a member of the base fixture, which is built before the
    // recognizer and destroyed after it.
    ui::CanvasGestureRecognizer recognizer { gestures.gestureHandlers() };
    std::vector<std::string> opened;
    Indices deleted;
    std::vector<Comment> comments;
};

// ---- Pointer routing

TEST_F(TimelineClipPointerGestures, ASecondFingerRestoresTheSelectionFromBeforeTheFirstFingersPress)
{
    click(onClip(1));
    ASSERT_EQ(selection(), Indices { 1 });
    press(pointAt(2200.0, 0, 30.0), 1, Kind::touch); // empty lane: the tap-down clears the selection
    EXPECT_TRUE(selection().empty());
    // With the earlier reports gone, the last one can only come from the second finger. The
    // restored selection has to be announced as well as written back, and the snapshot is used up
    // by it.
    reports.clear();
    press(pointAt(4200.0, 0, 30.0), 2, Kind::touch);
    EXPECT_EQ(selection(), Indices { 1 });
    EXPECT_EQ(gestures.primarySelectedClipIndex, 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().clips, Indices { 1 });
    EXPECT_FALSE(gestures.gestureSelectionSnapshot.has_value());
}

// Selecting, dragging and boxing want the primary button, while cut, paint and erase go by the
// point alone. The first part runs with the fixture's starting tool, and the rest switches through
// those three.
TEST_F(TimelineClipPointerGestures, AMiddleButtonPressNeitherSelectsNorArmsButTheToolsStillActAtThePoint)
{
    const auto middle = ui::pointer_buttons::middle;
    press(onClip(0), 0, Kind::mouse, middle);
    EXPECT_TRUE(selection().empty());
    EXPECT_FALSE(gestures.pendingClipDrag);
    EXPECT_FALSE(gestures.pendingSelectionBoxPointer.has_value());
    EXPECT_FALSE(gestures.tentativeTapSelection);
    release(onClip(0));
    EXPECT_TRUE(selection().empty()) << "no tap either";

    tools.tool = TimelineTool::cut;
    press(onClip(0), 0, Kind::mouse, middle);
    EXPECT_EQ(gestures.cutPreviewClipIndex, 0);
    release(onClip(0));

    tools.tool = TimelineTool::paint;
    press(pointAt(2200.0, 0, 30.0), 0, Kind::mouse, middle);
    EXPECT_EQ(gestures.gestureMode, "paint");
    EXPECT_TRUE(gestures.gestureActive);
    release(pointAt(2200.0, 0, 30.0));
    EXPECT_EQ(gestures.gestureMode, "");

    tools.tool = TimelineTool::erase;
    press(onClip(2), 0, Kind::mouse, middle);
    // No release has been sent yet: erase acts on the press.
    EXPECT_EQ(deleted, Indices { 2 });
    EXPECT_TRUE(selection().empty());
}

TEST_F(TimelineClipPointerGestures, TheHandleOfASelectedClipWinsOverANeighboursBodyAndAPressOnItOnlyArmsTheTrim)
{
    // Clip 0 ends at x 180 and the neighbour starts at 185. A point 10 px past the edge of clip 0
    // is x 190, which lies in the neighbour's body and still on the handle of the selected clip 0.
    addClip(0, 1850.0, 600.0, 0.0, "neighbour"); // clip 4: x from 185
    click(onClip(0));
    ASSERT_EQ(selection(), Indices { 0 });
    const auto rect = *gestures.getClipRect(0);
    const Point onHandle { rect.getRight() + 10.0, rect.getCentreY() };
    EXPECT_EQ(gestures.clipIndexAt(onHandle), 4) << "the neighbour's body lies under it";
    EXPECT_EQ(gestures.getGestureClipIndexAt(onHandle), 0);

    press(onHandle);
    EXPECT_EQ(selection(), Indices { 0 });
    EXPECT_EQ(gestures.trimClipIndex, 0);
    // What is stored is the x of the clip's edge, 180, and not the pressed x of 190, so the 10 px
    // between them can be told apart from real travel.
    EXPECT_EQ(gestures.trimArmedHandleX, rect.getRight());
    EXPECT_EQ(gestures.gestureMode, "") << "armed, not started";
    EXPECT_FALSE(gestures.pendingClipDrag);
}

TEST_F(TimelineClipPointerGestures, WithTheCommentToolAPressOnlyDismissesTheDraftAndArmsTheCommentTap)
{
    FakeComments control;
    view.commentsController = &control;
    tools.tool = TimelineTool::comment;
    press(onClip(0));
    EXPECT_EQ(control.dismissals, 1);
    EXPECT_TRUE(gestures.commentTapArmed);
    EXPECT_TRUE(selection().empty());
    EXPECT_FALSE(gestures.pendingClipDrag);
    EXPECT_FALSE(gestures.pendingSelectionBoxPointer.has_value());
    // The press changes nothing that the rows show, so it must not cost a rebuild. The comment
    // itself is placed by the release.
    EXPECT_EQ(host.rebuilds, 0);
    release(onClip(0));
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0].clip, 0);
    EXPECT_EQ(comments[0].row, 0);
    EXPECT_TRUE(comments[0].focus);

    // The tool is still set to comment here; without a controller the press is treated as if it
    // were not.
    view.commentsController = nullptr; // no controller: the tool does not count
    press(onClip(0));
    EXPECT_FALSE(gestures.commentTapArmed);
}

// ---- Click selection and opening

TEST_F(TimelineClipPointerGestures, AMousePressSelectsAtThePressAndArmsAFineDrag)
{
    press(onClip(0, 250.0));
    EXPECT_EQ(selection(), Indices { 0 });
    // The clip starts at 1000 ms and was pressed 250 ms into it.
    EXPECT_EQ(gestures.selectedClipPopupMs, 1250.0) << "the press time";
    EXPECT_TRUE(gestures.pendingClipDrag);
    EXPECT_TRUE(gestures.pendingClipDragFineSlop);
    EXPECT_EQ(host.rebuilds, 1) << "one rebuild for the press";
    // Travel counts from the press and not from the last move, so the second move is at 5 px and
    // starts the drag although it adds only 1 px.
    move(onClip(0, 250.0) + Point(4.0, 0.0));
    EXPECT_EQ(gestures.gestureMode, "") << "4 px is within the slop";
    move(onClip(0, 250.0) + Point(5.0, 0.0));
    EXPECT_EQ(gestures.gestureMode, "drag");
}

TEST_F(TimelineClipPointerGestures, ATouchPressSelectsOnlyAtTheLiftAndTravelDropsIt)
{
    press(onClip(0), 0, Kind::touch);
    EXPECT_TRUE(selection().empty());
    // A finger that lands on a clip may be about to scroll, so the selection is only proposed at
    // the press. Lifting in place confirms it; 9 px of travel discards it, and the lift then
    // leaves the old selection as it was.
    EXPECT_TRUE(gestures.tentativeTapSelection);
    release(onClip(0));
    EXPECT_EQ(selection(), Indices { 0 });
    EXPECT_EQ(gestures.primarySelectedClipIndex, 0);

    press(onClip(1), 0, Kind::touch);
    move(onClip(1) + Point(9.0, 0.0));
    EXPECT_FALSE(gestures.tentativeTapSelection);
    release(onClip(1) + Point(9.0, 0.0));
    EXPECT_EQ(selection(), Indices { 0 }) << "the proposal was dropped";
}

TEST_F(TimelineClipPointerGestures, AModifierClickTogglesOnceWhicheverSideOfTheReleaseItsTapDownComes)
{
    // The press already toggles the clip, so the tap that belongs to it must be swallowed in
    // either order. If both acted, clip 0 would be added and removed again, leaving { 1 } instead
    // of { 1, 0 }.
    for (const int modifier : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::shiftModifier })
        for (const bool tapDownAfterRelease : { false, true })
        {
            SCOPED_TRACE(std::string(modifier == juce::ModifierKeys::ctrlModifier ? "Control" : "Shift")
                         + (tapDownAfterRelease ? ", tap-down after the release" : ", tap-down first"));
            hold(0);
            click(onClip(1));
            ASSERT_EQ(selection(), Indices { 1 });
            hold(modifier);
            if (tapDownAfterRelease)
            {
                // The order a toolkit that waits for the release uses.
                const auto p = onClip(0);
                const auto down = event(p, 0, Kind::mouse, primaryButton);
                // The handlers are called directly here because the recognizer would deliver them
                // in its own order.
                gestures.onTimelinePointerDown(down);
                gestures.onTimelinePointerUp(down);
                gestures.handleTapDown({ down.position, p, Kind::mouse });
                gestures.onTimelineTap({ down.position, p, Kind::mouse });
            }
            else
                click(onClip(0));
            EXPECT_EQ(selection(), (Indices { 1, 0 }));
            EXPECT_EQ(gestures.primarySelectedClipIndex, 0);
            EXPECT_FALSE(gestures.modifierClickConsumed);

            // What was left to swallow belongs to that press; the next one starts clean.
            hold(0);
            press(pointAt(2200.0, 1, 30.0));
            // A swallow count carried over to this press would eat its tap, and the plain click on
            // empty space would then fail to clear the selection.
            EXPECT_EQ(gestures.suppressedTapCount, 0);
            release(pointAt(2200.0, 1, 30.0));
            EXPECT_TRUE(selection().empty());
        }
}

TEST_F(TimelineClipPointerGestures, TogglingThePrimaryOffMakesTheHighestRemainingIndexPrimary)
{
    hold(juce::ModifierKeys::ctrlModifier);
    // The order is chosen so that the last clicked and the highest index differ once clip 3 is
    // gone: 0 was clicked after 1, yet 1 becomes primary.
    for (const std::int64_t clip : { 1, 0, 3 })
        click(onClip(clip));
    EXPECT_EQ(gestures.primarySelectedClipIndex, 3);
    click(onClip(3));
    EXPECT_EQ(selection(), (Indices { 1, 0 }));
    EXPECT_EQ(gestures.primarySelectedClipIndex, 1);
    EXPECT_EQ(reports.back().primary, 1);
}

TEST_F(TimelineClipPointerGestures, TwoClicksWithin300MsAnd100PxOpenTheClipOnce)
{
    view.clips[2]->clipKind = ClipKind::midi;
    struct Case
    {
        const char* what;
        TimelineTool tool;
        std::int64_t clip;
        double secondClickAfterMs;
        double apartPx;
        std::vector<std::string> opened;
    };
    // With cut, paint and erase a quick second press is a second use of the tool, so it opens
    // nothing. The erase case can press clip 1 twice because the recorded deletion leaves it in
    // the list.
    const Case cases[] = {
        { "an audio clip: its options", TimelineTool::pencil, 0, 250.0, 0.0, { "options 0" } },
        { "a MIDI clip: the piano roll's first tab", TimelineTool::pencil, 2, 250.0, 0.0, { "piano roll 2 tab 0" } },
        { "the stretch tool opens too", TimelineTool::stretch, 0, 250.0, 5.0, { "options 0" } },
        { "too late", TimelineTool::pencil, 0, 301.0, 0.0, {} },
        { "cut", TimelineTool::cut, 0, 100.0, 0.0, {} },
        { "paint", TimelineTool::paint, 0, 100.0, 0.0, {} },
        { "delete", TimelineTool::erase, 1, 100.0, 0.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        opened.clear();
        tools.tool = c.tool;
        // The pause keeps the first press of a case from pairing with the last press of the case
        // before it.
        nowMs += 5000.0;
        press(onClip(c.clip));
        release(onClip(c.clip));
        // Press and release share one time stamp, so this is also the gap between the two presses:
        // 250 ms opens, 301 ms does not.
        nowMs += c.secondClickAfterMs;
        press(onClip(c.clip) + Point(c.apartPx, 0.0));
        release(onClip(c.clip) + Point(c.apartPx, 0.0));
        EXPECT_EQ(opened, c.opened);
    }

    // A click after a drag is no first click.
    tools.tool = TimelineTool::pencil;
    opened.clear();
    nowMs += 5000.0;
    press(onClip(0));
    move(onClip(0) + Point(20.0, 0.0));
    release(onClip(0) + Point(20.0, 0.0));
    nowMs += 100.0;
    // Only 100 ms have passed, so by time alone this would be a double click; the 20 px drag
    // before it is what rules that out.
    press(onClip(0));
    release(onClip(0));
    EXPECT_TRUE(opened.empty());
}

TEST_F(TimelineClipPointerGestures, AnEmptyLaneTapWithAFittingClipboardTargetsTheSegmentOrTheTappedTime)
{
    view.hasCopiedClips = true;
    view.callbacks.canPasteCopiedClipAtRow = [](std::int64_t row) { return row == 0; };
    const double tapped = 2260.0;
    const double segment = gestures.segmentStartMsForTap(tapped);
    // If the tapped time lay on a segment start, the snapped and the unsnapped result would be
    // equal and the checks below would prove nothing.
    ASSERT_NE(segment, tapped);

    click(pointAt(tapped, 0, 30.0));
    EXPECT_TRUE(gestures.pastePopupVisible);
    EXPECT_EQ(gestures.pastePopupRow, 0);
    EXPECT_EQ(gestures.pastePopupMs, segment);
    EXPECT_EQ(gestures.pasteTargetStartMs, segment);
    EXPECT_EQ(gestures.pasteTargetEndMs, segment + gestures.quantizeIntervalMs());

    // Without snapping the popup stands at the tapped time itself, and no segment is marked as the
    // paste target. The time has been through pixels and back, hence the comparison with a
    // tolerance.
    tools.snapEnabled = false;
    click(pointAt(tapped, 0, 30.0));
    EXPECT_DOUBLE_EQ(*gestures.pastePopupMs, tapped);
    EXPECT_FALSE(gestures.pasteTargetRow.has_value());

    // The popup is still open from the click before, so this also shows that a row which cannot
    // take the clipboard closes it.
    click(pointAt(tapped, 1, 30.0)); // the clipboard does not fit row 1
    EXPECT_FALSE(gestures.pastePopupVisible);
    EXPECT_FALSE(gestures.pastePopupRow.has_value());
}

// A read-only project keeps its clipboard: a click on an empty lane still
// offers the paste popup, whose "Clear clipboard" works while its paste is
// dimmed.
TEST_F(TimelineClipPointerGestures, AnEmptyLaneClickInAReadOnlyProjectOffersTheClipboardButNoPaste)
{
    view.hasCopiedClips = true;
    view.callbacks.canPasteCopiedClipAtRow = [](std::int64_t) { return true; };
    // The row would accept the clipboard; it is the project that refuses changes. The popup
    // follows the first answer, and its paste action follows the second.
    view.callbacks.canMutateProject = [] { return false; };
    struct Case
    {
        const char* what;
        bool clipSelected;
    };
    for (const auto& c : { Case { "nothing selected", false }, Case { "a clip selected", true } })
    {
        SCOPED_TRACE(c.what);
        // The first pass leaves its popup open, and the second would otherwise find it visible
        // without the click having done anything.
        gestures.dismissPastePopup();
        if (c.clipSelected)
            click(onClip(1));
        ASSERT_EQ(selection(), c.clipSelected ? Indices { 1 } : Indices {});
        click(pointAt(2260.0, 0, 30.0));
        EXPECT_TRUE(gestures.pastePopupVisible);
        EXPECT_EQ(gestures.pastePopupRow, 0);
        EXPECT_TRUE(selection().empty());
        EXPECT_FALSE(gestures.clipPopupActionRuns(TimelineClipGestures::ClipPopupAction::placeClone));
    }
}

TEST_F(TimelineClipPointerGestures, ACommentTapOnAClipSnapsOnlyWhenTheSnappedTimeStaysInsideIt)
{
    // This clip covers 2030 to 2730 ms. A tap at 2100 has its grid line before 2030, so snapping
    // would move the comment off the clip that was tapped.
    addClip(1, 2030.0, 700.0, 0.0, "offgrid"); // clip 4
    FakeComments control;
    view.commentsController = &control;
    tools.tool = TimelineTool::comment;
    const auto tapAt = [&](double ms, int row) {
        click(pointAt(ms, row, 30.0));
        return comments.back().timeMicros;
    };
    const double inside = 1100.0;
    // These two checks make sure that the grid line for 1100 ms really falls within clip 0, as the
    // case needs.
    ASSERT_GE(gestures.quantizeMs(inside), 1000.0);
    ASSERT_LE(gestures.quantizeMs(inside), 1800.0);
    EXPECT_EQ(tapAt(inside, 0), static_cast<std::int64_t>(gestures.quantizeMs(inside) * 1000.0));
    const double nearItsStart = 2100.0;
    ASSERT_LT(gestures.quantizeMs(nearItsStart), 2030.0) << "the grid line lies before the clip";
    EXPECT_EQ(tapAt(nearItsStart, 1), 2100000) << "kept where it was tapped";
    EXPECT_EQ(tapAt(2260.0, 0), static_cast<std::int64_t>(gestures.quantizeMs(2260.0) * 1000.0)) << "empty space: on the grid";
}

// ---- Selection box

TEST_F(TimelineClipPointerGestures, APlainPressStartsABoxAfterOnePixelThatReplacesTheSelection)
{
    click(onClip(3));
    const Point origin = pointAt(500.0, 0, 30.0);
    press(origin);
    release(origin);
    EXPECT_FALSE(gestures.selectionBoxActive) << "no box without a move";
    EXPECT_TRUE(selection().empty()) << "the tap-up cleared it";

    click(onClip(3));
    press(origin);
    move(origin + Point(1.0, 0.0));
    EXPECT_TRUE(gestures.selectionBoxActive);
    EXPECT_TRUE(selection().empty()) << "replaced by what the box covers";
    move(pointAt(3000.0, 1, 30.0)); // touches clip 1 at its left edge
    // The box runs from 500 to 3000 ms over both rows. Clips 0 and 2 lie inside it, clip 1 starts
    // exactly at its edge and counts, and clip 3 at 5000 loses the selection it had.
    EXPECT_EQ(sortedSelection(), (Indices { 0, 1, 2 }));
    EXPECT_EQ(gestures.primarySelectedClipIndex, 2) << "the largest index";
    release(pointAt(3000.0, 1, 30.0));
    EXPECT_FALSE(gestures.selectionBoxActive);
    EXPECT_EQ(sortedSelection(), (Indices { 0, 1, 2 })) << "the box's selection stays";
    click(pointAt(2200.0, 1, 30.0));
    EXPECT_TRUE(selection().empty()) << "the next click is heard";
}

TEST_F(TimelineClipPointerGestures, ControlAddsABoxFromEmptySpaceAtOnceAndFromAClipAfterEightPixels)
{
    click(onClip(3));
    hold(juce::ModifierKeys::ctrlModifier);
    press(pointAt(2000.0, 0, 30.0));
    EXPECT_TRUE(gestures.selectionBoxActive) << "at once on empty space";
    move(pointAt(3100.0, 0, 40.0));
    // The box covers 2000 to 3100 ms on row 0 and so takes clip 1; clip 3 was selected before and
    // is kept because the box adds.
    EXPECT_EQ(sortedSelection(), (Indices { 1, 3 }));
    release(pointAt(3100.0, 0, 40.0));

    // On a clip: under 8 px a toggle on release, 8 px an additive box keeping it.
    press(onClip(0));
    move(onClip(0) + Point(7.0, 0.0));
    EXPECT_FALSE(gestures.selectionBoxActive);
    release(onClip(0) + Point(7.0, 0.0));
    EXPECT_EQ(sortedSelection(), (Indices { 0, 1, 3 }));
    press(onClip(0));
    EXPECT_EQ(sortedSelection(), (Indices { 1, 3 })) << "toggled off at the press";
    // At 8 px the press stops being a toggle and becomes a box. Clip 0, just toggled off, has to
    // come back, so { 1, 3 } turns into { 0, 1, 3 }.
    move(onClip(0) + Point(8.0, 0.0));
    EXPECT_TRUE(gestures.selectionBoxActive);
    EXPECT_EQ(sortedSelection(), (Indices { 0, 1, 3 })) << "the clip under the origin is kept";
    release(onClip(0) + Point(8.0, 0.0));
    EXPECT_FALSE(gestures.selectionBoxActive);
}

// The clip list changes under a running box or press (an undo, a paste that
// finishes): the clips the box keeps and the selection a second finger puts
// back are the same clips at their new places, never the places they left.
TEST_F(TimelineClipPointerGestures, ABoxAndASecondFingerKeepTheirClipsWhenTheListChangesUnderThem)
{
    // The copy holds the same clip objects as the view, so putting it back later changes only
    // positions and not which clips they are.
    const auto all = view.clips;
    const auto dropFirstClip = [&] {
        // The old view has to be copied before the list changes, since an old index means a clip
        // only together with the old list.
        const auto previous = view;
        view.clips = { all[1], all[2], all[3] };
        changeTopology();
        gestures.cancelClipGestureAfterTopologyChange();
        gestures.syncSelectionAfterClipTopologyChange(previous);
    };

    click(onClip(3));
    hold(juce::ModifierKeys::ctrlModifier);
    press(pointAt(2000.0, 0, 30.0)); // an additive box keeping clip 3
    ASSERT_TRUE(gestures.selectionBoxActive);
    dropFirstClip(); // clip 3 now stands at 2, and 3 is past the end
    EXPECT_EQ(selection(), Indices { 2 });
    move(pointAt(3100.0, 0, 40.0)); // covers the old clip 1, now 0
    EXPECT_EQ(sortedSelection(), (Indices { 0, 2 }));
    EXPECT_EQ(gestures.primarySelectedClipIndex, 2);
    release(pointAt(3100.0, 0, 40.0));
    hold(0);

    view.clips = all;
    changeTopology();
    // A plain click replaces whatever the first half left selected, so the second half starts from
    // clip 1 alone.
    click(onClip(1));
    press(pointAt(2200.0, 0, 30.0), 1, Kind::touch); // the first finger clears the selection
    ASSERT_TRUE(selection().empty());
    dropFirstClip(); // clip 1 now stands at 0
    press(pointAt(4200.0, 0, 30.0), 2, Kind::touch);
    EXPECT_EQ(selection(), Indices { 0 });
    EXPECT_EQ(gestures.primarySelectedClipIndex, 0);
}

TEST_F(TimelineClipPointerGestures, ScrollingKeepsTheFixedCornerOnItsTime)
{
    press(pointAt(1900.0, 0, 30.0));
    move(pointAt(2500.0, 0, 40.0));
    viewport.setScrollOffsetMs(1000.0, {});
    move(pointAt(3500.0, 0, 40.0)); // the rows scrolled: the corner's time moves with the view
    const auto rect = *gestures.currentSelectionRect();
    // The position of the rectangle is the telling check. Left at its old pixel, x 190, the corner
    // would stand for 2900 ms after the scroll, and the box would still take clip 1 only.
    EXPECT_DOUBLE_EQ(rect.getX(), viewport.xForTime(1900.0));
    EXPECT_EQ(selection(), Indices { 1 }) << "1900 .. 3500 ms: clip 1 only";
}

// A pinch on the trackpad while the mouse holds a box: the fixed corner
// stays on the time it was pressed at, not on its old pixel.
TEST_F(TimelineClipPointerGestures, ZoomingKeepsTheFixedCornerOnItsTime)
{
    viewport.setScrollOffsetMs(500.0, {});
    press(pointAt(1900.0, 0, 30.0));
    move(pointAt(2500.0, 0, 40.0));
    // The press was at (1900 - 500) x 0.1 = x 140. At 0.2 px/ms with the same scroll that pixel
    // means 1200 ms, so a corner kept in pixels would wrongly take clip 0 too.
    for (const double pixelsPerMs : { 0.2, 0.05 })
    {
        viewport.setPixelsPerMs(pixelsPerMs);
        move(pointAt(3500.0, 0, 40.0));
        const auto rect = *gestures.currentSelectionRect();
        EXPECT_NEAR(rect.getX(), viewport.xForTime(1900.0), 1e-9) << pixelsPerMs;
        EXPECT_EQ(selection(), Indices { 1 }) << "1900 .. 3500 ms at " << pixelsPerMs << " px/ms: clip 1 only";
    }
}

TEST_F(TimelineClipPointerGestures, RowsFoldedIntoACollapsedGroupAreNeverTaken)
{
    view.rows[0].groupId = view.rows[1].groupId = "g";
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 1, 2 };
    group.collapsed = true;
    view.trackGroups = { group };
    // The layout has to run after the group is collapsed, or the box would be tested against rows
    // that still stand apart.
    layOut();
    press(pointAt(500.0, 0, 30.0));
    // In time the box spans all four clips, and it ends well below the lead row. Clips 2 and 3 are
    // left out just because their row is folded away.
    move(pointAt(6000.0, 0, 200.0)); // far below the lead row
    EXPECT_EQ(sortedSelection(), (Indices { 0, 1 }));
}

// A fold that lands while a Control box runs (an undo under the held key):
// the clips it hides leave the selection, and the box never brings them back.
TEST_F(TimelineClipPointerGestures, AClipFoldedOutOfSightWhileABoxRunsStaysOutOfTheSelection)
{
    view.rows[0].groupId = view.rows[1].groupId = "g";
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 1, 2 };
    view.trackGroups = { group };
    layOut();
    click(onClip(2));
    hold(juce::ModifierKeys::ctrlModifier);
    press(pointAt(2000.0, 0, 30.0));
    ASSERT_TRUE(gestures.selectionBoxActive);
    // The box now holds clip 2 as one of the clips it keeps, although it does not cover it.
    ASSERT_EQ(selection(), Indices { 2 });

    view.trackGroups[0].collapsed = true;
    layOut();
    gestures.dropSelectedClipsOnHiddenRows();
    EXPECT_TRUE(selection().empty());
    // A running box works out its selection anew on each move, so clip 2 must also be gone from
    // the clips it keeps, not only from the selection.
    move(pointAt(3100.0, 0, 40.0));
    EXPECT_EQ(selection(), Indices { 1 }) << "clip 2 lies on the folded row";
    EXPECT_EQ(gestures.primarySelectedClipIndex, 1);
}

TEST_F(TimelineClipPointerGestures, ThreeFingersOnTheTrackpadStartABoxEvenOverAClip)
{
    // The touch count is read at the press, so it must be set first. The box then starts without
    // any travel and takes clip 0 because it begins on it.
    ui::TrackpadTouchCount::set(3);
    press(onClip(0));
    EXPECT_TRUE(gestures.selectionBoxActive);
    EXPECT_EQ(selection(), Indices { 0 });
    ui::TrackpadTouchCount::set(0);
}

} // namespace
} // namespace tramelo
