/*
 * Tests copying, pasting, step duplicating and deleting of timeline clips through the gestures
 * object, with the editor replaced by callbacks that write each request into calls. A test adds
 * clips, selects them by index, triggers a gesture and compares the recorded requests in order.
 * The recording callbacks never change view.clips: a copy appears only if the test adds it. By
 * default pastes and duplicates are answered with finished tasks, while deletions wait on a
 * completer the test holds; settle() and runUntil() let the gestures take in such results.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_time.h"

#include "embedding/async/completer.h"

#include <chrono>
#include <stdexcept>

namespace tramelo
{
namespace
{
// One record serves all the callbacks, so fields a callback has no value for keep their defaults:
// row -1 and ms 0. Equality is exact, ms included, which works because the times compared this way
// are whole milliseconds.
struct Call
{
    std::string what;
    std::vector<std::int64_t> clips;
    std::int64_t row = -1;
    double ms = 0.0;
    bool operator==(const Call&) const = default;
};

// GoogleTest finds this through the argument's namespace and prints it when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    out << c.what << " [";
    for (const auto i : c.clips)
        out << i << " ";
    return out << "] row " << c.row << " at " << c.ms;
}

// 120 bpm in 4/4 with the grid fixed at 16 divisions: a step of 125 ms.
class TimelineClipClipboard : public testing::TimelineClipGesturesFixture<testing::FakeTimeTest>
{
public:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        setRows(5);
        tools.gridMode = TimelineGridMode::fixed;
        tools.quantizeDivisionsPerBar = 16;
        view.playhead = &playhead;
        auto& c = view.callbacks;
        // The set is read on each call, so a test can refuse or free a row between two pastes.
        c.canPasteCopiedClipAtRow = [this](std::int64_t row) { return ! refusingRows.contains(row); };
        c.onPasteClipAt = [this](std::int64_t row, double ms) {
            calls.push_back({ "paste", {}, row, ms });
            return async::Task<bool>::completed(true);
        };
        c.onCopyClip = [this](std::int64_t clip) { calls.push_back({ "copy one", { clip } }); };
        c.onCopyClips = [this](const std::vector<std::int64_t>& clips) { calls.push_back({ "copy list", clips }); };
        c.onStepDuplicateClips = [this](const std::vector<std::int64_t>& clips, double ms) {
            calls.push_back({ "duplicate", clips, -1, ms });
            return async::Task<bool>::completed(true);
        };
        c.onDeleteClip = [this](std::int64_t clip) {
            calls.push_back({ "delete one", { clip } });
            // The member is read at call time, so a test that needs a second deletion puts a fresh
            // completer in place first.
            return deletion.task();
        };
        c.onDeleteClips = [this](const std::vector<std::int64_t>& clips) {
            calls.push_back({ "delete list", clips });
            return deletion.task();
        };
    }

    // Writes the selection fields directly, without going through the gestures' own selection
    // methods. The last index given becomes the primary clip, or -1 if there is none.
    void select(std::vector<std::int64_t> clips)
    {
        gestures.selectedClipIndices = clips;
        gestures.primarySelectedClipIndex = clips.empty() ? -1 : clips.back();
    }

    void setPlayheadMs(std::int64_t ms) { playhead.setValue(std::chrono::milliseconds(ms)); }

    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    std::set<std::int64_t> refusingRows;
    std::vector<Call> calls;
    async::Completer<> deletion;
};

TEST_F(TimelineClipClipboard, StepDuplicateStepsBySpanWhileHeldAndRestartsOnAFreshPress)
{
    tools.snapEnabled = false;
    addClip(0, 0.0, 1000.0);
    addClip(1, 500.0, 2000.0);
    // The selection spans 0 to 500 + 2000 = 2500, so a fresh press lands at 2500 and each repeat
    // moves on by another 2500. The second fresh press starts again at 2500.
    select({ 0, 1 });
    EXPECT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(false));
    EXPECT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(true));
    EXPECT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(true));
    EXPECT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(false));
    const std::vector<Call> expected { { "duplicate", { 0, 1 }, -1, 2500.0 },
                                       { "duplicate", { 0, 1 }, -1, 5000.0 },
                                       { "duplicate", { 0, 1 }, -1, 7500.0 },
                                       { "duplicate", { 0, 1 }, -1, 2500.0 } };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(gestures.stepDuplicateRepeatKey, "0,1");

    // A repeat of another selection starts at that selection's own end.
    select({ 1 });
    // Clip 1 ends at 500 + 2000 = 2500; carrying on the hold of the old selection would have given
    // 5000.
    calls.clear();
    gestures.stepDuplicateSelectedClipsFromShortcut(true);
    EXPECT_EQ(calls, (std::vector<Call> { { "duplicate", { 1 }, -1, 2500.0 } }));
    // The key's release forgets the repeat position.
    gestures.resetStepDuplicateShortcutRepeat();
    EXPECT_FALSE(gestures.stepDuplicateNextStartMs.has_value());
    select({});
    EXPECT_FALSE(gestures.stepDuplicateSelectedClipsFromShortcut(false));
}

// A held key whose first step finished (the editor selected its copy) while
// the second still waits: a repeat on that copy, or a fresh press on it after
// the key went up, goes on after the waiting step. Any other selection, and
// the copy once no step waits, starts at its own end.
TEST_F(TimelineClipClipboard, AHeldStepDuplicateGoesOnAfterTheWaitingStepFromTheCopyOfAnEarlierOne)
{
    tools.snapEnabled = false;
    struct Case
    {
        const char* what;
        std::int64_t row;
        double startMs, lengthMs;
        bool repeat, releasedBefore;
        double expectedMs;
        bool stepsArrivedBefore = false;
    };
    // Clip 0 ends at 2000, so the two steps go to 2000 and 3000 and the next free place is 4000. A
    // clip counts as the first step's copy only when row, start and length all fit; otherwise the
    // expected place is its own end, such as 2000 + 500 = 2500 for the shorter one.
    const Case cases[] = {
        { "the first step's copy", 0, 2000.0, 1000.0, true, false, 4000.0 },
        { "a clip there on another row", 1, 2000.0, 1000.0, true, false, 3000.0 },
        { "a shorter clip there", 0, 2000.0, 500.0, true, false, 2500.0 },
        { "a clip between the steps", 0, 2500.0, 1000.0, true, false, 3500.0 },
        { "the copy, on a fresh press", 0, 2000.0, 1000.0, false, false, 4000.0 },
        { "the copy, pressed again after the key went up", 0, 2000.0, 1000.0, false, true, 4000.0 },
        { "the copy, a repeat after the key went up", 0, 2000.0, 1000.0, true, true, 4000.0 },
        { "the copy, pressed again once no step waits", 0, 2000.0, 1000.0, false, true, 3000.0, true },
        { "another clip, pressed again after the key went up", 1, 2000.0, 1000.0, false, true, 3000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        view.clips.clear();
        addClip(0, 1000.0, 1000.0);
        select({ 0 });
        gestures.stepDuplicateSelectedClipsFromShortcut(false);
        gestures.stepDuplicateSelectedClipsFromShortcut(true);
        // Plays the editor's part: the new clip gets index 1, which is then selected as the copy
        // would be.
        addClip(c.row, c.startMs, c.lengthMs);
        select({ 1 });
        // Lets the gestures see both steps finish, after which nothing waits and the copy is
        // duplicated at its own end, 3000.
        if (c.stepsArrivedBefore)
            ASSERT_TRUE(settle());
        // The release comes while steps may still wait, and it must not make the gestures forget
        // those.
        if (c.releasedBefore)
            gestures.resetStepDuplicateShortcutRepeat();
        calls.clear();
        EXPECT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(c.repeat));
        EXPECT_EQ(calls, (std::vector<Call> { { "duplicate", { 1 }, -1, c.expectedMs } }));
    }
}

// A host that answers with no task never finishes a step: its hold must not
// count one as still on its way, or a later fresh press would skip ahead.
TEST_F(TimelineClipClipboard, AStepAnsweredWithNoTaskIsNotCountedAsWaiting)
{
    tools.snapEnabled = false;
    view.callbacks.onStepDuplicateClips = [this](const std::vector<std::int64_t>& clips, double ms) {
        calls.push_back({ "duplicate", clips, -1, ms });
        return async::Task<bool>();
    };
    addClip(0, 1000.0, 1000.0);
    select({ 0 });
    // The steps ask for 2000 and 3000. Were they counted as waiting, the last press would go to
    // 4000 instead of the copy's own end, 2000 + 1000.
    gestures.stepDuplicateSelectedClipsFromShortcut(false);
    gestures.stepDuplicateSelectedClipsFromShortcut(true);
    addClip(0, 2000.0, 1000.0);
    select({ 1 });
    ASSERT_TRUE(settle());
    gestures.resetStepDuplicateShortcutRepeat();
    calls.clear();
    EXPECT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(false));
    EXPECT_EQ(calls, (std::vector<Call> { { "duplicate", { 1 }, -1, 3000.0 } }));
}

TEST_F(TimelineClipClipboard, StepDuplicateRoundsUpToTheGridAndClearsTheRepeatWithoutASpan)
{
    addClip(0, 2000.0, 510.0);
    select({ 0 });
    gestures.stepDuplicateSelectedClipsFromShortcut(false);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].ms, 2625.0);
    EXPECT_EQ(gestures.stepDuplicateNextStartMs, 3250.0); // 2625 + 510, rounded up

    // Clips that all start together with no length: their common end, and no repeat.
    view.clips.clear();
    // The span is 0, so a stored repeat position would put each further copy on the same spot.
    // Both repeat fields end up empty, though the request itself is still sent.
    addClip(0, 1000.0, 0.0);
    addClip(1, 1000.0, 0.0);
    tools.snapEnabled = false;
    select({ 0, 1 });
    calls.clear();
    EXPECT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(true));
    EXPECT_EQ(calls, (std::vector<Call> { { "duplicate", { 0, 1 }, -1, 1000.0 } }));
    EXPECT_FALSE(gestures.stepDuplicateRepeatKey.has_value());
    EXPECT_FALSE(gestures.stepDuplicateNextStartMs.has_value());
}

TEST_F(TimelineClipClipboard, ThePasteKeyPastesAtThePopupElseAtThePlayheadOnTheChosenRow)
{
    addClip(3, 4000.0, 500.0);
    addClip(1, 6000.0, 500.0);
    setPlayheadMs(1130);
    rowUi.focusedRow = 2;
    struct Case
    {
        const char* what;
        bool copied;
        std::vector<std::int64_t> selection;
        std::optional<std::int64_t> popupRow;
        bool magnet;
        std::optional<Call> pasted;
    };
    // The selection's row is that of clip 0, which starts first and is also the primary clip. With
    // the magnet on, 1130 goes down to the grid line at 1125, but the popup's 777 stays unsnapped
    // even then.
    const Case cases[] = {
        { "nothing copied", false, { 0 }, std::nullopt, true, std::nullopt },
        { "the selection's row, floored", true, { 1, 0 }, std::nullopt, true, Call { "paste", {}, 3, 1125.0 } },
        { "the selection's row, raw", true, { 0 }, std::nullopt, false, Call { "paste", {}, 3, 1130.0 } },
        { "the selected row", true, {}, std::nullopt, true, Call { "paste", {}, 2, 1125.0 } },
        { "the popup", true, { 0 }, 4, true, Call { "paste", {}, 4, 777.0 } },
        { "a refusing popup row falls back", true, { 0 }, 0, true, Call { "paste", {}, 3, 1125.0 } },
    };
    refusingRows = { 0 };
    for (const auto& c : cases)
    {
        calls.clear();
        view.hasCopiedClips = c.copied;
        tools.snapEnabled = c.magnet;
        select(c.selection);
        gestures.clearPastePopup();
        if (c.popupRow.has_value())
        {
            gestures.pastePopupVisible = true;
            gestures.pastePopupRow = c.popupRow;
            gestures.pastePopupMs = 777.0;
        }
        // Read after the popup is set up, so that only rebuilds made by the key are compared.
        const int rebuilds = host.rebuilds;
        EXPECT_EQ(gestures.pasteClipboardFromTimelineShortcut(), c.pasted.has_value()) << c.what;
        EXPECT_EQ(calls.empty() ? std::nullopt : std::optional<Call>(calls.front()), c.pasted) << c.what;
        // A paste closes the popup in one rebuild; a refused key leaves it.
        EXPECT_EQ(gestures.pastePopupRow.has_value(), c.popupRow.has_value() && ! c.pasted.has_value()) << c.what;
        EXPECT_EQ(host.rebuilds - rebuilds, c.popupRow.has_value() && c.pasted.has_value() ? 1 : 0) << c.what;
    }

    // Neither a selection nor a selected row: row 0.
    refusingRows.clear();
    // Row 9 lies outside the five rows of setRows(5), so it counts as no selected row.
    rowUi.focusedRow = 9;
    select({});
    calls.clear();
    gestures.pasteClipboardFromTimelineShortcut();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].row, 0);
}

// At 97 bpm a bar is 2474.2268 ms and a grid step (1/16) 154.6392 ms, so
// the lines seldom fall on whole milliseconds, while the playhead is held in
// whole milliseconds: a playhead a bar seek left on a line reads up to 1 ms
// before it, and a paste there must still land on that line.
TEST_F(TimelineClipClipboard, APasteAtAPlayheadStandingOnAGridLineLandsOnThatLine)
{
    view.tempoBpm = 97.0;
    view.hasCopiedClips = true;
    tools.snapEnabled = true;
    rowUi.focusedRow = 1;
    const double bar = 60000.0 / 97.0 * 4.0;
    const double step = bar / 16.0;
    struct Case
    {
        const char* what;
        std::chrono::microseconds playhead;
        double pasted;
    };
    // A playhead less than 1 ms short of a line counts as standing on it: 2474 is 0.23 ms and 9896
    // is 0.91 ms short. 7423 is already past its line at 7422.68, so flooring is enough. 2472 is
    // 2.23 ms short and drops to the line before, near 2319.59.
    const Case cases[] = {
        { "bar 2, rounded down to 2474 ms", std::chrono::milliseconds(2474), bar },
        { "bar 2, the engine's position truncated", std::chrono::microseconds(2474226), bar },
        { "bar 3, rounded down to 4948 ms", std::chrono::milliseconds(4948), 2.0 * bar },
        { "bar 4, rounded up to 7423 ms", std::chrono::milliseconds(7423), 3.0 * bar },
        { "bar 5, truncated to 9896 ms", std::chrono::milliseconds(9896), 4.0 * bar },
        { "a step line, 1 ms short after truncation", std::chrono::milliseconds(2628), bar + step },
        { "between lines: floored", std::chrono::milliseconds(2574), bar },
        { "2 ms before a line: the line before", std::chrono::milliseconds(2472), bar - step },
    };
    for (const auto& c : cases)
    {
        calls.clear();
        select({});
        playhead.setValue(c.playhead);
        ASSERT_TRUE(gestures.pasteClipboardFromTimelineShortcut()) << c.what;
        ASSERT_EQ(calls.size(), 1u) << c.what;
        // A tolerance is needed because these lines are not whole numbers and come out of separate
        // floating-point calculations.
        EXPECT_NEAR(calls[0].ms, c.pasted, 1e-6) << c.what;
    }
}

TEST_F(TimelineClipClipboard, PlaceCloneGoesRightAfterTheSelectionOnItsAnchorRow)
{
    view.hasCopiedClips = true;
    addClip(2, 1000.0, 400.0);
    addClip(1, 1000.0, 300.0); // same start, lower row: the anchor
    addClip(4, 500.0, 10.0, 0.0);
    tools.snapEnabled = false;
    select({ 0, 1 });
    gestures.pasteCopiedClipsAfterSelection();
    // The time is the latest end in the selection, 1000 + 400 on row 2, although the row comes
    // from the other clip.
    EXPECT_EQ(calls, (std::vector<Call> { { "paste", {}, 1, 1400.0 } }));
    // The earliest start decides before the row does: clip 2 starts at 500 and wins from row 4.
    // Indices that name no clip are passed over, and with none left there is no anchor.
    EXPECT_EQ(gestures.selectionAnchorClipIndex({ 0, 1, 2 }), 2);
    EXPECT_EQ(gestures.selectionAnchorClipIndex({ 7, -1 }), std::nullopt);

    // Nothing without a clipboard, on a refusing row, or with the gate closed.
    calls.clear();
    // Each refusal is lifted before the next is set, so every call is stopped by one reason alone.
    refusingRows = { 1 };
    gestures.pasteCopiedClipsAfterSelection();
    refusingRows.clear();
    view.callbacks.canMutateProject = [] { return false; };
    gestures.pasteCopiedClipsAfterSelection();
    EXPECT_FALSE(gestures.pasteClipboardAt(1, 0.0));
    view.callbacks.canMutateProject = nullptr;
    view.hasCopiedClips = false;
    gestures.pasteCopiedClipsAfterSelection();
    EXPECT_TRUE(calls.empty());
}

// The editor takes Control + V before the timeline's own key handler does.
TEST_F(TimelineClipClipboard, TheEditorsPasteKeyGoesAfterTheSelectionElseWhereTheTimelinesKeyWould)
{
    view.hasCopiedClips = true;
    tools.snapEnabled = false;
    addClip(3, 4000.0, 500.0);
    setPlayheadMs(1130);
    rowUi.focusedRow = 2;
    struct Case
    {
        const char* what;
        std::vector<std::int64_t> selection;
        bool popup;
        Call pasted;
    };
    // With a selection the editor's key ignores the playhead at 1130 and uses the clip's end, 4000
    // + 500; the timeline's key would paste at the playhead on that clip's row. With nothing
    // selected both agree.
    const Case cases[] = {
        { "after the selection", { 0 }, false, { "paste", {}, 3, 4500.0 } },
        { "nothing selected: the popup", {}, true, { "paste", {}, 4, 777.0 } },
        { "nothing selected: the playhead on the selected row", {}, false, { "paste", {}, 2, 1130.0 } },
    };
    for (const auto& c : cases)
    {
        calls.clear();
        select(c.selection);
        gestures.clearPastePopup();
        if (c.popup)
        {
            gestures.pastePopupVisible = true;
            gestures.pastePopupRow = 4;
            gestures.pastePopupMs = 777.0;
        }
        gestures.pasteCopiedClipsFromEditorKey();
        EXPECT_EQ(calls, (std::vector<Call> { c.pasted })) << c.what;
    }
}

TEST_F(TimelineClipClipboard, CopyUsesTheOneClipCallbackForOneAndTheListForMore)
{
    for (int i = 0; i < 3; ++i)
        addClip(0, i * 1000.0, 500.0);
    select({ 2 });
    gestures.copySelectedClips();
    // Picked as 2 then 0 but handed over as 0, 2: the list arrives in index order. The empty
    // selection that follows makes no call.
    select({ 2, 0 });
    gestures.copySelectedClips();
    select({});
    gestures.copySelectedClips();
    EXPECT_EQ(calls, (std::vector<Call> { { "copy one", { 2 } }, { "copy list", { 0, 2 } } }));
}

TEST_F(TimelineClipClipboard, DeleteClearsTheSelectionOnlyOnceTheEditorIsDone)
{
    addClip(0, 0.0, 500.0);
    addClip(0, 1000.0, 500.0);
    select({ 1, 0 });
    const auto task = gestures.deleteSelectedClips();
    EXPECT_EQ(calls, (std::vector<Call> { { "delete list", { 0, 1 } } }));
    // Runs all that can run while the deletion is still open; the selection must survive that.
    ASSERT_TRUE(settle());
    EXPECT_EQ(gestures.selectedClipIndices.size(), 2u);
    deletion.complete();
    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    EXPECT_TRUE(gestures.selectedClipIndices.empty());
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports.back().clips.empty());

    // A failed deletion keeps the selection and reaches whoever waits.
    deletion = async::Completer<> {};
    // The recording callback removed no clips, so index 1 still names one.
    select({ 1 });
    const auto failing = gestures.deleteSelectedClips();
    deletion.fail(std::make_exception_ptr(std::runtime_error("gone")));
    ASSERT_TRUE(runUntil([&] { return failing.isDone(); }));
    EXPECT_FALSE(failing.outcome().succeeded());
    EXPECT_EQ(gestures.selectedClipIndices, (std::vector<std::int64_t> { 1 }));
}

// The clear after a deletion is of the deleted selection: a clip the user
// picked while the editor was still deleting stays selected.
TEST_F(TimelineClipClipboard, AClipPickedWhileTheDeletionRunsStaysSelectedAfterIt)
{
    addClip(0, 0.0, 500.0);
    addClip(0, 1000.0, 500.0);
    addClip(1, 0.0, 500.0);
    select({ 0, 1 });
    const auto task = gestures.deleteSelectedClips();
    ASSERT_TRUE(settle());
    // Uses the gestures' own method, because select() only writes fields. Index 2 keeps its
    // meaning, since view.clips never shrinks here.
    gestures.setSingleClipSelection(2, std::nullopt);
    deletion.complete();
    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(gestures.activeSelectedClipIndices(), (std::vector<std::int64_t> { 2 }));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().clips, (std::vector<std::int64_t> { 2 })) << "the editor keeps it too";
}

TEST_F(TimelineClipClipboard, AFailingPasteIsLoggedAndNeverLeavesTheKey)
{
    const testing::DebugCapture log;
    view.hasCopiedClips = true;
    // There are two ways to fail: the callback itself throws, or the task it returned fails. Both
    // are logged under the callback's name, and the paste still answers true.
    view.callbacks.onPasteClipAt = [](std::int64_t, double) -> async::Task<bool> { throw std::runtime_error("queue full"); };
    EXPECT_TRUE(gestures.pasteClipboardAt(0, 0.0));
    view.callbacks.onPasteClipAt = [](std::int64_t, double) {
        return async::Task<bool>::failed(std::make_exception_ptr(std::runtime_error("no room")));
    };
    EXPECT_TRUE(gestures.pasteClipboardAt(0, 0.0));
    // Gives a failure that arrives through a task time to reach the log before it is read.
    EXPECT_TRUE(settle());
    EXPECT_NE(log.text().find("onPasteClipAt failed: queue full"), std::string::npos);
    EXPECT_NE(log.text().find("onPasteClipAt failed: no room"), std::string::npos);
}

TEST_F(TimelineClipClipboard, TheStepDuplicateKeyIsBOrTheBoundKey)
{
    EXPECT_TRUE(gestures.isStepDuplicateShortcutKey(98));
    EXPECT_FALSE(gestures.isStepDuplicateShortcutKey(100));
    // Binding 100 adds a key and doesn't replace 98, which still answers.
    view.stepDuplicateShortcut.keyId = 100;
    EXPECT_TRUE(gestures.isStepDuplicateShortcutKey(100));
    EXPECT_TRUE(gestures.isStepDuplicateShortcutKey(98));
}

TEST_F(TimelineClipClipboard, ClearingTheClipboardAlsoEmptiesTheAutomationClipboards)
{
    int editorCleared = 0;
    std::vector<int> points { 1, 2 }, areas { 3 };
    view.callbacks.onClearCopiedClip = [&] { ++editorCleared; };
    // Each function empties one automation clipboard; clearClipboard runs them all besides the
    // editor's callback.
    gestures.automationClipboardClearers = { [&] { points.clear(); }, [&] { areas.clear(); } };
    gestures.clearClipboard();
    EXPECT_EQ(editorCleared, 1);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(areas.empty());
}

} // namespace
} // namespace tramelo
