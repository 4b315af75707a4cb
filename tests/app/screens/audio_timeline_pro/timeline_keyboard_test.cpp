/*
 * Drives the timeline's keyboard handling: first the bare match of a key event against a binding,
 * then presses sent through a key layer into the state. The fixture keeps a set of held keys and
 * lists of what the callbacks heard, so a test checks whether the state took the key and what it
 * did with it. An answer of false leaves the key to the editor. The last tests run a canvas
 * gesture or a header press at the same time and fix what Escape may end while a pointer is down.
 */
#include "app/helpers/timeline/editor_text_entry.h"
#include "app/ui/key_layer.h"
#include "app/ui/navigator.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "tests/app/screens/audio_timeline_pro/timeline_navigation_fixture.h"
#include "tests/support/canvas_pointer_event.h"

#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace tramelo
{
namespace
{

using juce::KeyPress;
using juce::ModifierKeys;

// The parameters come in the order control, meta, the struct's fields in the order meta, control.
// The list below swaps them, so binding('c', true) means Control+C.
DesktopShortcutBinding binding(std::int64_t keyId, bool control = false, bool meta = false, bool shift = false, bool alt = false)
{
    return { keyId, meta, control, shift, alt };
}

// Takes its modifiers in the same order as binding(), but here the struct has that order too and
// nothing is swapped.
TimelineKeyEvent down(int code, bool control = false, bool meta = false, bool shift = false, bool alt = false)
{
    return { TimelineKeyEvent::Phase::down, code, control, meta, shift, alt, false };
}

// The timeline's keys with the editor's default bindings, driven through a
// key layer as the view drives them. Rows 1, 2 (ids 1, 2) and a playhead.
class TimelineKeyboardTest : public testing::TimelineNavigationTest
{
protected:
    void SetUp() override
    {
        TimelineNavigationTest::SetUp();
        // The base fixture has made the description by now. All that follows is written into it
        // before start(), so the state sees the rows, clips and bindings from its first build.
        auto& v = *current;
        TimelineRow second;
        second.rowId = 2;
        v.rows.push_back(second);
        v.copyClipsShortcut = binding('c', true);
        v.pasteClipsShortcut = binding('v', true);
        v.stepDuplicateShortcut = binding('b', true);
        // The position in this list is the tool and the digit its key: the first four entries pick
        // pencil, stretch, paint and cut in the tests below.
        v.toolShortcuts = { binding('1'), binding('2'), binding('3'), binding('4'), binding('5') };
        v.playhead = &playhead;
        v.callbacks.onPlaceComment = [this](std::int64_t us, std::optional<std::int64_t> clip, std::optional<std::int64_t> row, bool focus) {
            placed.push_back({ us, clip, row, focus });
        };
        v.callbacks.onRowExpansionChanged = [this](std::int64_t row, bool expanded) { expansions.push_back({ row, expanded }); };
        // Clips 0 (0..1000 ms) and 1 (500..2500 ms) on row 0.
        for (const auto& [startMs, lengthMs] : { std::pair(0.0, 1000.0), std::pair(500.0, 2000.0) })
        {
            AudioTrack track;
            track.rowIndex = 0;
            EditorClip clip(std::move(track));
            // Keyed by the address of the clip's track. The description is copied on every
            // rebuild, and a copied clip still has to lead to the same entry.
            measures[clip.get()] = { startMs, lengthMs };
            v.clips.push_back(clip);
        }
        v.callbacks.clipStartMs = [this](const EditorClip& c) { return measures.at(c.get()).first; };
        v.callbacks.clipTimelineDurationMs = [this](const EditorClip& c) { return measures.at(c.get()).second; };
        // A single clip is stored as a list of one, so copies has one form for both callbacks.
        v.callbacks.onCopyClip = [this](std::int64_t clip) { copies.push_back({ clip }); };
        v.callbacks.onCopyClips = [this](const std::vector<std::int64_t>& clips) { copies.push_back(clips); };
        v.callbacks.onDeleteClip = [this](std::int64_t clip) -> async::Task<> {
            deletions.push_back({ clip });
            co_return;
        };
        v.callbacks.onDeleteClips = [this](const std::vector<std::int64_t>& clips) -> async::Task<> {
            deletions.push_back(clips);
            co_return;
        };
        // Keeps the start alone and answers true, which stands for a duplicate that worked, so a
        // held key can go on from it.
        v.callbacks.onStepDuplicateClips = [this](const std::vector<std::int64_t>&, double startMs) -> async::Task<bool> {
            duplicateStarts.push_back(startMs);
            co_return true;
        };
        keys.onKey = [this](const ui::KeyLayer::KeyEvent& e) { return state->handleTimelineKeyEvent(TimelineKeyEvent::fromKeyLayer(e)); };
        // The layer asks this set and not the real keyboard, so a test decides which keys count as
        // down.
        keys.isKeyDown = [this](int code) { return held.contains(code); };
        start();
        // Reads focused on every key, so a test moves the focus by setting the pointer.
        state->textEntryFocused = [this] { return isEditorTextEntryFocused(focused); };
    }

    bool press(int code, ModifierKeys mods = {})
    {
        // The key has to be in the set before the layer hears of the press, or the layer would be
        // told of a key that is already up.
        held.insert(code);
        return keys.keyPressed(KeyPress(code, mods, 0), nullptr);
    }
    // JUCE's keyStateChanged does not say which key changed. The key therefore leaves the set
    // first, and the layer finds the release by asking isKeyDown.
    bool release(int code)
    {
        held.erase(code);
        return keys.keyStateChanged(false, nullptr);
    }
    // Gives back the answer to the press; that of the release is dropped.
    bool tap(int code, ModifierKeys mods = {})
    {
        const bool handled = press(code, mods);
        release(code);
        return handled;
    }

    // Writes the selection's fields directly, without a gesture. The last clip of the list becomes
    // the primary one, so {1, 0} makes it clip 0, and an empty list sets it to -1.
    void select(std::vector<std::int64_t> clips)
    {
        auto& g = state->clipGestures();
        g.selectedClipIndices = std::move(clips);
        g.primarySelectedClipIndex = g.selectedClipIndices.empty() ? -1 : g.selectedClipIndices.back();
    }

    struct Placed
    {
        std::int64_t us;
        std::optional<std::int64_t> clip, row;
        bool focus;
        bool operator==(const Placed&) const = default;
    };

    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    ui::KeyLayer keys;
    std::set<int> held;
    const juce::Component* focused = nullptr;
    std::vector<Placed> placed;
    std::vector<std::pair<std::int64_t, bool>> expansions;
    // Start and length in milliseconds for each clip. The timing callbacks look here, so a test
    // moves a clip by changing its entry.
    std::unordered_map<const AudioTrack*, std::pair<double, double>> measures;
    std::vector<std::vector<std::int64_t>> copies;
    std::vector<std::vector<std::int64_t>> deletions;
    std::vector<double> duplicateStarts;
};

TEST(TimelineShortcutMatch, ControlStandsForMetaAndAPlainBindingRefusesEitherAndUnknownKeysNeverMatch)
{
    struct Case
    {
        const char* what;
        TimelineKeyEvent event;
        DesktopShortcutBinding binding;
        bool matches;
    };
    // Control is the modifier that counts for both kinds of binding: a meta binding fires on
    // Control and not on Meta. The cases with '#' and '!' part a shifted US digit from a key of
    // its own: '#' with Shift is 3, '#' without it is only '#'.
    const Case cases[] = {
        { "control binding, Control+C", down('c', true), binding('c', true), true },
        { "upper-case key code", down('C', true), binding('c', true), true },
        { "meta binding fires on Control", down('c', true), binding('c', false, true), true },
        { "meta binding without Control", down('c', false, true), binding('c', false, true), false },
        { "control binding, Shift too", down('c', true, false, true), binding('c', true), false },
        { "control binding, Alt too", down('c', true, false, false, true), binding('c', true), false },
        { "plain binding, plain key", down('3'), binding('3'), true },
        { "plain binding, Meta held", down('3', false, true), binding('3'), false },
        { "plain binding, Control held", down('3', true), binding('3'), false },
        { "another key", down('4'), binding('3'), false },
        { "an upper-case id names no key", down('C', true), binding('C', true), false },
        { "an unknown id", down(KeyPress::F1Key), binding(0x7fffffffffff), false },
        { "Delete by its id", down(KeyPress::deleteKey), binding(0x10000007f), true },
        { "US Shift+3 reads '#'", down('#', false, false, true), binding('3', false, false, true), true },
        { "a layout's own '#' key is not 3", down('#'), binding('3'), false },
        { "a layout's own '#' key is '#'", down('#'), binding('#'), true },
        { "a layout's own '!' key is not 1", down('!'), binding('1'), false },
    };
    // The matcher is static and needs no state, so each case is one call, with its text as the
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(AudioCanvasTimelineState::matchesTimelineShortcut(c.event, c.binding), c.matches) << c.what;
}

TEST_F(TimelineKeyboardTest, DigitsAndNumpadDigitsPickToolsWhileTheToolKeepsItsDefaultDigit)
{
    EXPECT_TRUE(tap('4'));
    EXPECT_EQ(state->tools().tool, TimelineTool::cut);
    EXPECT_TRUE(tap(KeyPress::numberPad3));
    EXPECT_EQ(state->tools().tool, TimelineTool::paint);
    // Back to the first tool, so that a wrong pick by the next key would show.
    EXPECT_TRUE(tap('1'));
    EXPECT_FALSE(tap('3', ModifierKeys::shiftModifier)) << "no tool while a modifier is held";
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil);

    // Takes the third tool off its default digit. The numpad's 3 goes with it: it stands for the
    // default digit only while the tool is still bound to that.
    rebuild([](AudioCanvasTimeline& v) { v.toolShortcuts[2] = binding('7'); });
    EXPECT_FALSE(tap(KeyPress::numberPad3));
    EXPECT_FALSE(tap('3'));
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil);
    EXPECT_TRUE(tap('7'));
    EXPECT_EQ(state->tools().tool, TimelineTool::paint);
    // Sent as an event of its own, past the key layer, because the Meta flag has to be set by
    // itself.
    EXPECT_FALSE(state->handleTimelineKeyEvent(down('7', false, true))) << "a plain binding does not fire while Meta is held";
}

TEST_F(TimelineKeyboardTest, AToolBoundWithModifiersIsPickedByThatCombination)
{
    // Stretch on Shift + 1 beside Select on plain 1; Cut on Control + 4.
    rebuild([](AudioCanvasTimeline& v) {
        // Select stays on the plain 1, so both tools share a key and Shift alone decides between
        // them.
        v.toolShortcuts[1] = binding('1', false, false, true);
        v.toolShortcuts[3] = binding('4', true);
    });
    // With Shift held, a US keyboard reports '!' and not '1', so the match has to lead the
    // character back to its digit.
    EXPECT_TRUE(tap('!', ModifierKeys::shiftModifier));
    EXPECT_EQ(state->tools().tool, TimelineTool::stretch);
    EXPECT_TRUE(tap('1'));
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil);
    EXPECT_TRUE(tap('4', ModifierKeys::ctrlModifier));
    EXPECT_EQ(state->tools().tool, TimelineTool::cut);
    // Leaves Cut first. Otherwise a plain 4 that still picked it would not show in the tool
    // checked at the end.
    EXPECT_TRUE(tap('1'));
    EXPECT_FALSE(tap('4')) << "the plain key is no longer Cut's";
    EXPECT_FALSE(tap(KeyPress::numberPad4)) << "nor is the numpad key";
    EXPECT_FALSE(tap(KeyPress::numberPad1, ModifierKeys::shiftModifier)) << "the numpad takes no modifiers";
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil);
}

TEST_F(TimelineKeyboardTest, EscapeClosesOneLayerPerPressFromTheCommentThreadToTheExpandedRows)
{
    rebuild([this](AudioCanvasTimeline& v) { v.commentsController = &comments; });
    comments.enabled = true;
    comments.shownSurface = CommentSurface::listAndThread;
    // Together with the comment thread above and the rows below, every layer is open at once, so
    // the order in which they close is the order Escape gives them.
    state->clipGestures().selectedClipPopupMs = 500.0;
    state->rowUi().expanded[1] = true;
    state->rowUi().masterAutomationLaneTargetId = "master_volume";

    // The first press closes the thread and leaves the list, the second closes the list, and the
    // popup's turn comes third.
    EXPECT_TRUE(tap(KeyPress::escapeKey));
    EXPECT_EQ(comments.shownSurface, CommentSurface::list);
    EXPECT_TRUE(tap(KeyPress::escapeKey));
    EXPECT_EQ(comments.shownSurface, CommentSurface::none);
    EXPECT_TRUE(state->hasTimelineEscapeDismissibleOverlay());
    EXPECT_TRUE(tap(KeyPress::escapeKey));
    EXPECT_FALSE(state->clipGestures().selectedClipPopupMs.has_value());
    EXPECT_TRUE(state->rowUi().isExpanded(1)) << "one layer per press";
    // The expanded rows and the master automation lane count as one layer and close with the same
    // press.
    EXPECT_TRUE(tap(KeyPress::escapeKey));
    EXPECT_FALSE(state->rowUi().anyExpanded());
    EXPECT_FALSE(state->rowUi().masterAutomationLaneTargetId.has_value());
    // One entry for row 1: the master lane closes too but is not reported through this callback.
    EXPECT_EQ(expansions, (std::vector<std::pair<std::int64_t, bool>> { { 1, false } }));
    EXPECT_FALSE(tap(KeyPress::escapeKey)) << "nothing left: the editor gets it";

    // No surface is shown any more, so the draft alone has to be enough for Escape to be taken.
    comments.draftShown = true;
    EXPECT_TRUE(tap(KeyPress::escapeKey)) << "a shown draft closes like a surface";
    EXPECT_FALSE(comments.draftShown);
}

// The popup stands over the selection, whether a click anchored it or a
// selection box made it; Escape has to take it away, not just re-centre it.
TEST_F(TimelineKeyboardTest, EscapeClosesTheSelectedClipPopupWithOrWithoutItsAnchor)
{
    auto& g = state->clipGestures();
    for (const auto anchor : { std::optional(600.0), std::optional<double>() })
    {
        g.setSingleClipSelection(0, anchor);
        // The popup shows in both rounds, which means that its layout comes from the selection and
        // the anchor only places it.
        ASSERT_TRUE(g.selectedClipPopupLayout(1000.0, 600.0).visible);
        EXPECT_TRUE(state->hasTimelineEscapeDismissibleOverlay());

        EXPECT_TRUE(tap(KeyPress::escapeKey));
        EXPECT_FALSE(g.selectedClipPopupLayout(1000.0, 600.0).visible);
        // The selection has to go as well. While it stayed, the popup would come back without its
        // anchor.
        EXPECT_TRUE(g.activeSelectedClipIndices().empty());
        EXPECT_FALSE(tap(KeyPress::escapeKey)) << "nothing left: the editor gets it";
    }
}

TEST_F(TimelineKeyboardTest, TheCommentToolPlacesACommentAtThePlayheadOnEnterAndSwallowsDelete)
{
    rebuild([this](AudioCanvasTimeline& v) { v.commentsController = &comments; });
    state->selectTimelineTool(TimelineTool::comment);
    // The focused row is the one the comment is placed on, seen as row 1 in the expected record.
    state->focusRowSelection(1);
    // 40 minutes: microseconds beyond 32 bits.
    playhead.setValue(std::chrono::microseconds(2'400'000'000));
    EXPECT_TRUE(tap(KeyPress::returnKey));
    // With a clip selected, Delete and Backspace have something to remove, so the empty list below
    // shows that the tool kept them from it.
    select({ 0 });
    EXPECT_TRUE(tap(KeyPress::deleteKey));
    EXPECT_TRUE(tap(KeyPress::backspaceKey));
    EXPECT_TRUE(tap('v', ModifierKeys::ctrlModifier)) << "paste is swallowed";
    // Deletion runs as a task. Waiting for it first makes sure that a late one would be found.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(deletions.empty());
    // The time arrives whole although it is larger than 2,147,483,647, the most a signed 32-bit
    // number holds. No clip is named, and focus is asked for.
    EXPECT_EQ(placed, (std::vector<Placed> { { 2'400'000'000, std::nullopt, 1, true } }));
    EXPECT_FALSE(tap(KeyPress::returnKey, ModifierKeys::ctrlModifier)) << "not with Control";
    EXPECT_EQ(placed.size(), 1u);

    comments.enabled = false;
    // An update without any change of its own: the state looks at the comments controller again
    // and gives up the tool.
    rebuild([](AudioCanvasTimeline&) {});
    EXPECT_NE(state->tools().tool, TimelineTool::comment) << "comments off: the tool goes";
    EXPECT_FALSE(tap(KeyPress::returnKey));
}

TEST_F(TimelineKeyboardTest, AFocusedFieldOrADialogOnTopGetsEveryKey)
{
    juce::TextEditor field;
    focused = &field;
    // A selected clip and an expanded row give each of the keys below something to act on, so a
    // key that got through would leave a trace.
    select({ 0 });
    state->rowUi().expanded[0] = true;
    EXPECT_FALSE(tap(KeyPress::escapeKey));
    EXPECT_FALSE(tap('4'));
    EXPECT_FALSE(tap(KeyPress::deleteKey));
    EXPECT_FALSE(tap('c', ModifierKeys::ctrlModifier));
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil);
    EXPECT_TRUE(state->rowUi().anyExpanded());
    EXPECT_TRUE(deletions.empty() && copies.empty()) << "the field keeps its keys";
    focused = nullptr;

    ui::Navigator navigator;
    juce::Component page, timeline;
    // The timeline lies inside the navigator's home page, and the host names it as the focus. From
    // there the state can tell whether its page is the current one.
    page.addAndMakeVisible(timeline);
    navigator.setHome(&page);
    host.focus = &timeline;
    EXPECT_TRUE(tap('4')) << "the home page is current";
    // The new route covers the home page. From here on the keys belong to it, although the
    // timeline has not changed.
    navigator.push<int>(std::make_unique<ui::Route>(std::make_unique<juce::Component>(), ui::Route::Options {}));
    EXPECT_FALSE(tap('2'));
    EXPECT_FALSE(tap(KeyPress::escapeKey));
    EXPECT_EQ(state->tools().tool, TimelineTool::cut);
    EXPECT_TRUE(state->rowUi().anyExpanded());
    // The component is a local of this test and the host outlives it, so the pointer is taken back
    // before it would dangle.
    host.focus = nullptr;
}

TEST_F(TimelineKeyboardTest, CopyNeedsASelectionAndCopiesOneClipOrTheSortedClips)
{
    const auto ctrl = ModifierKeys::ctrlModifier;
    EXPECT_FALSE(tap('c', ctrl)) << "nothing selected: the editor gets it";
    select({ 1 });
    EXPECT_TRUE(tap('c', ctrl));
    // Selected in the order 1, 0; the copy is expected in the order 0, 1.
    select({ 1, 0 });
    EXPECT_TRUE(tap('c', ctrl));
    EXPECT_FALSE(tap('c')) << "no Control";
    controller.copySelectedClips(); // the editor's own copy key reaches the same operation
    EXPECT_EQ(copies, (std::vector<std::vector<std::int64_t>> { { 1 }, { 0, 1 }, { 0, 1 } }));
    // Delete uses the same sorted list and reports both clips in one call.
    EXPECT_TRUE(tap(KeyPress::deleteKey));
    ASSERT_TRUE(settle());
    EXPECT_EQ(deletions, (std::vector<std::vector<std::int64_t>> { { 0, 1 } }));
}

TEST_F(TimelineKeyboardTest, AHeldStepDuplicateKeyContinuesFromThePreviousStepUntilBTheBoundKeyControlOrMetaGoesUp)
{
    // With snapping on, the starts could be moved to the grid and the sums below would not hold.
    state->tools().snapEnabled = false;
    rebuild([](AudioCanvasTimeline& v) { v.stepDuplicateShortcut = binding('d', true); });
    // The two clips reach from 0 to 2500 ms together, so each step lies 2500 ms after the one
    // before.
    select({ 0, 1 });
    // Goes straight to the state, while the presses below go through the layer; both ways have to
    // continue the same chain.
    const auto repeat = TimelineKeyEvent { TimelineKeyEvent::Phase::repeat, 'd', true, false, false, false, false };
    struct Case
    {
        const char* what;
        TimelineKeyEvent release;
    };
    // B ends the chain even though the key is bound to D here. The third case has no key code of
    // its own, only the news that Control or Meta went up.
    const Case cases[] = {
        { "B", { TimelineKeyEvent::Phase::up, 'b', true, false, false, false, false } },
        { "the bound key", { TimelineKeyEvent::Phase::up, 'd', true, false, false, false, false } },
        { "Control or Meta", TimelineKeyEvent::controlOrMetaReleased({}) },
    };
    for (const auto& c : cases)
    {
        duplicateStarts.clear();
        EXPECT_TRUE(press('d', ModifierKeys::ctrlModifier)) << c.what;
        // The key is still in the held set, so the layer takes this second press for a repeat and
        // not for a new one.
        EXPECT_TRUE(press('d', ModifierKeys::ctrlModifier)) << "a held key repeats";
        EXPECT_TRUE(state->handleTimelineKeyEvent(repeat));
        // The release ends the chain and still answers false, so the editor gets to see it too.
        EXPECT_FALSE(state->handleTimelineKeyEvent(c.release));
        EXPECT_TRUE(state->handleTimelineKeyEvent(repeat));
        held.erase('d');
        // Three steps go on from one another; the fourth, after the release, starts again from the
        // selection's end at 2500 ms.
        EXPECT_EQ(duplicateStarts, (std::vector<double> { 2500.0, 5000.0, 7500.0, 2500.0 })) << c.what;
        // Tells the layer that D is up. Without it the next case's first press would count as a
        // repeat of this one.
        keys.keyStateChanged(false, nullptr);
    }
    EXPECT_FALSE(tap('b', ModifierKeys::ctrlModifier)) << "Control+B is no longer bound";
}

// Escape while a press is held on two selected clips (dragging them, not yet
// moved, or trimming both by one's end handle) closes an open row and
// nothing of the press: the selection stays, and the release drops or trims
// both clips. The selected-clip popup over a still press keeps the key.
TEST_F(TimelineKeyboardTest, EscapeDuringAHeldPressOnTwoSelectedClipsLeavesTheReleaseBothClips)
{
    std::vector<std::string> released;
    // Cuts to whole milliseconds, which keeps the expected texts short.
    const auto ms = [](double v) { return std::to_string(static_cast<int>(v)); };
    rebuild([&](AudioCanvasTimeline& v) {
        auto& c = v.callbacks;
        c.onMoveClips = [&](const std::vector<TimelineClipMoveRequest>& moves) {
            std::string text = "moved";
            for (const auto& m : moves)
                text += " " + std::to_string(m.clipIndex) + " to " + ms(m.startMs) + " on " + std::to_string(m.rowIndex);
            released.push_back(text);
            return async::Task<>::completed();
        };
        // Records a move of one clip in other words, so a release that lost the second clip shows
        // up as "alone" in the failure.
        c.onMoveClip = [&](std::int64_t clip, double startMs, std::int64_t) {
            released.push_back("moved " + std::to_string(clip) + " alone to " + ms(startMs));
            return async::Task<>::completed();
        };
        c.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        c.clipTrimEndMs = [this](const EditorClip& clip) { return measures.at(clip.get()).second; };
        // A source of 4000 ms is longer than either clip, and the trims below only shorten them.
        c.clipSourceDurationMs = [](const EditorClip&) { return 4000.0; };
        c.onTrimClipLive = [](std::int64_t, double, double, std::optional<double>) { return async::Task<>::completed(); };
        c.onTrimClipCommitted = [&](std::int64_t clip, double, double trimEndMs, double, double, double, std::optional<double>) {
            released.push_back("trimmed " + std::to_string(clip) + " to end at " + ms(trimEndMs));
        };
    });
    // Clip 1 apart from clip 0: 3000..5000 ms.
    measures[current->clips[1].get()].first = 3000.0;
    // The new start was written to the measures map, which is no part of the description. Raising
    // the two revisions makes the new description differ from the old one.
    rebuild([](AudioCanvasTimeline& v) {
        v.clipLayoutRevision += 1;
        v.clipTopologyRevision += 1;
    });
    state->tools().snapEnabled = false;
    auto& g = state->clipGestures();
    ui::CanvasGestureRecognizer recognizer { g.gestureHandlers() };
    // Sends one pointer event at a distance in time from a fixed point: at 0.1 px/ms, 1000 ms are
    // 100 px. The distances do not add up from event to event. The event's time comes from the
    // fake clock.
    const auto send = [&](void (ui::CanvasGestureRecognizer::*step)(const ui::PointerEvent&), TimelineClipGestures::Point p, double byMs) {
        const TimelineClipGestures::EventBatch batch(g);
        const auto at = p + TimelineClipGestures::Point(byMs * state->viewport().pixelsPerMs(), 0.0);
        const int buttons = step == &ui::CanvasGestureRecognizer::pointerDown ? ui::pointer_buttons::primary : 0;
        (recognizer.*step)(testing::canvasPointerEvent(at, { 300.0, 200.0 }, 0, ui::PointerKind::mouse, buttons,
                                                       static_cast<double>(scheduler.now().count())));
    };

    // Both clips move by the 1000 ms of the release: clip 0 from 0 to 1000 and clip 1 from 3000 to
    // 4000.
    const std::vector<std::string> bothMoved { "moved 0 to 1000 on 0 1 to 4000 on 0" };
    struct Case
    {
        const char* what;
        bool rowOpen, onEndHandle;
        double beforeEscapeMs, releaseMs;
        bool escapeHandled;
        std::vector<std::string> released;
    };
    // In the fourth case nothing has moved and no row is open, so the popup takes the key, yet the
    // press goes on. The trim by -300 ms shortens both clips, from 1000 to 700 and from 2000 to
    // 1700.
    const Case cases[] = {
        { "dragging, a row open", true, false, 200.0, 1000.0, true, bothMoved },
        { "dragging, no row open", false, false, 200.0, 1000.0, false, bothMoved },
        { "pressed, a row open", true, false, 0.0, 1000.0, true, bothMoved },
        { "pressed, no row open", false, false, 0.0, 1000.0, true, bothMoved },
        { "trimming, a row open", true, true, -100.0, -300.0, true, { "trimmed 0 to end at 700", "trimmed 1 to end at 1700" } },
    };
    for (const auto& c : cases)
    {
        scheduler.advance(std::chrono::seconds(1)); // never a double click of the case before
        released.clear();
        expansions.clear();
        select({ 0, 1 });
        state->rowUi().expanded[1] = c.rowOpen;
        // Builds before the rectangle is read, because an expanded row may change where the clip
        // lies.
        state->prepareBuild();
        const auto rect = *g.getClipRect(0);
        // Inside clip 0 at 300 ms, or beside its end, on its handle.
        const TimelineClipGestures::Point from { c.onEndHandle ? rect.getRight() + 15.0 : state->viewport().xForTime(300.0), rect.getCentreY() };
        send(&ui::CanvasGestureRecognizer::pointerDown, from, 0.0);
        if (c.beforeEscapeMs != 0.0)
            send(&ui::CanvasGestureRecognizer::pointerMove, from, c.beforeEscapeMs);
        EXPECT_EQ(tap(KeyPress::escapeKey), c.escapeHandled) << c.what;
        EXPECT_FALSE(state->rowUi().anyExpanded()) << c.what;
        EXPECT_EQ(expansions, c.rowOpen ? (std::vector<std::pair<std::int64_t, bool>> { { 1, false } }) : decltype(expansions) {}) << c.what;
        // Checked between Escape and the next move: the selection has to be there throughout and
        // not merely come back at the release.
        EXPECT_EQ(g.activeSelectedClipIndices(), (std::vector<std::int64_t> { 0, 1 })) << c.what;
        // Measured from the press again, so the 200 ms before Escape are part of the 1000 and not
        // added to them.
        send(&ui::CanvasGestureRecognizer::pointerMove, from, c.releaseMs);
        send(&ui::CanvasGestureRecognizer::pointerUp, from, c.releaseMs);
        ASSERT_TRUE(settle());
        EXPECT_EQ(released, c.released) << c.what;
    }
}

// Escape while a box is dragged goes on with the box. Closing an open row
// clears the box's selection; the next move selects again what the box
// covers under the closed rows, and the release keeps it. With no row open
// the key is not the timeline's and the selection stays.
TEST_F(TimelineKeyboardTest, EscapeDuringASelectionBoxClosesTheRowsAndTheBoxGoesOn)
{
    auto& g = state->clipGestures();
    ui::CanvasGestureRecognizer recognizer { g.gestureHandlers() };
    // Unlike a distance from the press, atMs is a time on the timeline, so each event names the
    // place where the pointer is.
    const auto sendBox = [&](void (ui::CanvasGestureRecognizer::*step)(const ui::PointerEvent&), double atMs, double y) {
        const TimelineClipGestures::EventBatch batch(g);
        const int buttons = step == &ui::CanvasGestureRecognizer::pointerDown ? ui::pointer_buttons::primary : 0;
        (recognizer.*step)(testing::canvasPointerEvent({ state->viewport().xForTime(atMs), y }, { 300.0, 200.0 }, 0, ui::PointerKind::mouse,
                                                       buttons, static_cast<double>(scheduler.now().count())));
    };
    const std::vector<std::int64_t> clipOne { 1 };
    struct Case
    {
        const char* what;
        bool rowOpen, escapeHandled;
        std::vector<std::int64_t> afterEscape;
    };
    // With a row open Escape closes it and empties the selection. Without one the key goes to the
    // editor and clip 1 stays selected.
    const Case cases[] = {
        { "a row open", true, true, {} },
        { "no row open", false, false, clipOne },
    };
    for (const auto& c : cases)
    {
        scheduler.advance(std::chrono::seconds(1)); // never a double click of the case before
        expansions.clear();
        select({});
        state->rowUi().expanded[1] = c.rowOpen;
        state->prepareBuild();
        // From empty space after clip 1 (ends at 2500 ms) back over its end.
        const double y = g.getClipRect(1)->getCentreY();
        sendBox(&ui::CanvasGestureRecognizer::pointerDown, 3000.0, y);
        // The box now covers 2200 to 3000 ms. It meets clip 1, which ends at 2500, and not clip 0,
        // which ends at 1000.
        sendBox(&ui::CanvasGestureRecognizer::pointerMove, 2200.0, y);
        ASSERT_TRUE(g.selectionBoxActive) << c.what;
        ASSERT_EQ(g.activeSelectedClipIndices(), clipOne) << c.what;
        EXPECT_EQ(tap(KeyPress::escapeKey), c.escapeHandled) << c.what;
        EXPECT_FALSE(state->rowUi().anyExpanded()) << c.what;
        // The box must outlast the key, or the next move would have nothing to extend.
        EXPECT_TRUE(g.selectionBoxActive) << c.what;
        EXPECT_EQ(g.activeSelectedClipIndices(), c.afterEscape) << c.what;
        // Without this move the selection would stay empty in the first case: the box selects
        // again only when the pointer moves.
        sendBox(&ui::CanvasGestureRecognizer::pointerMove, 2100.0, y);
        EXPECT_EQ(g.activeSelectedClipIndices(), clipOne) << c.what;
        sendBox(&ui::CanvasGestureRecognizer::pointerUp, 2100.0, y);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(g.selectionBoxActive) << c.what;
        EXPECT_EQ(g.activeSelectedClipIndices(), clipOne) << c.what;
    }
}

TEST_F(TimelineKeyboardTest, EscapeDuringAHeaderPressResetsThePressAndNothingElse)
{
    // An open row is the layer Escape would close if no header were pressed.
    state->rowUi().expanded[0] = true;
    TimelineHeaderPointer pointer;
    // An id other than 0, so the check below shows that the press kept this very pointer.
    pointer.pointer = 3;
    pointer.buttons = ui::pointer_buttons::primary;
    state->headerPress().handlePointerDown(1, pointer);
    ASSERT_EQ(state->headerPress().pressPointer(), 3);
    EXPECT_TRUE(tap(KeyPress::escapeKey));
    // The press has let go of its pointer. The row stays open, since one key closes one thing.
    EXPECT_FALSE(state->headerPress().pressPointer().has_value());
    EXPECT_TRUE(state->rowUi().anyExpanded()) << "the press took this Escape";
}

} // namespace
} // namespace tramelo
