/*
 * Drives EditorShortcuts with hand-made key events and checks two things for each: whether the
 * handler claims the key (the returned bool) and which editor operation it starts. The fixture
 * owns the plain state the handler reads and a set of callbacks that only append a name to a
 * shared call log. A test sets the state, sends down, repeat and up events through press(), then
 * empties the log with take() and compares it. One handler lives through a whole test, so what it
 * remembers of a held key carries from one event to the next.
 */
#include "app/screens/audio_editor/shortcuts/editor_shortcuts.h"

#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_timeline_pro/timeline_top_controls_state.h"
#include "tests/support/debug_capture.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{
namespace keys = desktop_keys;
using Phase = DesktopKeyEvent::Phase;
using Focus = EditorShortcuts::StartupCardFocus;

DesktopKeyEvent down(std::int64_t key, keys::HeldModifiers held = {})
{
    return { Phase::down, key, held };
}
// Carries no modifiers; a repeat with Control held has to be spelled out as a full event.
DesktopKeyEvent repeat(std::int64_t key)
{
    return { Phase::repeat, key, {} };
}
DesktopKeyEvent up(std::int64_t key)
{
    return { Phase::up, key, {} };
}
constexpr keys::HeldModifiers control { .control = true };

// The editor's key handler over plain fields, with every effect recorded.
class EditorShortcutsTest : public testing::MessageLoopTest
{
protected:
    // Starts from a ready session with the right panel collapsed, so keys are not swallowed as
    // during startup and Escape finds nothing to close unless a test opens something.
    EditorShortcutsTest()
    {
        fields.startup.editorSessionReady = true;
        fields.rightPanel.tabletRightPanelCollapsed = true;
    }

    std::function<async::Task<>()> task(std::string name)
    {
        // The name is logged before the outcome is chosen, so a failing action still shows in the
        // log. failingTasks is read when the action runs, so a test may set it after the handler
        // exists.
        return [this, name] {
            calls.push_back(name);
            return failingTasks ? async::Task<>::failed(std::make_exception_ptr(std::runtime_error("engine gone")))
                                : async::Task<>::completed();
        };
    }
    std::function<void()> call(std::string name)
    {
        return [this, name] { calls.push_back(name); };
    }

    // Builds the handler on first use and returns the same one afterwards, which the held-key and
    // tool-change tests depend on. The services are passed by position, and several neighbours
    // share a type, so a swapped pair would still compile and only show up as a wrong name in the
    // log. The state predicates capture the fixture and read its flags at each call.
    EditorShortcuts& shortcuts()
    {
        if (! handler)
            handler.emplace(
                EditorShortcuts::Session { fields, chrome, project, bindings },
                EditorShortcuts::Services {
                    [] { return true; }, [this] { return pageHasKeyboard; }, [this] { return textEntry; }, [this] { return textField; },
                    [this] { return dialogOpen; }, [this] { return cardFocus; }, call("retry"), task("back"),
                    call("close tempo"), task("close settings"), call("close add panel"), call("collapse right panel"), call("collapse chat"),
                    task("play/pause"), task("restart"),
                    [this](bool forward) { calls.push_back(forward ? "seek right" : "seek left"); },
                    [this](double ms) { calls.push_back("pan " + std::to_string(static_cast<int>(ms))); },
                    call("magnet"), task("solo"), task("mute"), task("undo"), task("redo"), call("copy"), call("paste") });
        return *handler;
    }

    bool press(const DesktopKeyEvent& e) { return shortcuts().handleEditorKeyEvent(e); }
    // Empties the log as it returns it, so each expectation covers only the calls since the last
    // take().
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    EditorStateFields fields;
    EditorChromeFields chrome;
    ProjectModel project;
    DesktopShortcutBindings bindings;
    // The defaults describe an editor that owns the keyboard, with no text being typed and no
    // dialog in the way.
    bool pageHasKeyboard = true, textEntry = false, textField = false, dialogOpen = false, failingTasks = false;
    Focus cardFocus = Focus::none;
    std::vector<std::string> calls;
    // Declared last, so it is destroyed first, while the state and the log its callbacks use still
    // exist.
    std::optional<EditorShortcuts> handler;
};

using Calls = std::vector<std::string>;

TEST_F(EditorShortcutsTest, ControlZUndoesAloneZDoesNothingAndMetaWithControlStillUndoes)
{
    EXPECT_TRUE(press(down('z', control)));
    EXPECT_EQ(take(), Calls { "undo" });
    EXPECT_FALSE(press(down('z')));
    EXPECT_TRUE(take().empty());
    // An extra Meta does not spoil the match, but an extra Shift matters: Control + Shift + Z on
    // the next line is logged as redo, not undo.
    EXPECT_TRUE(press(down('z', { .meta = true, .control = true })));
    EXPECT_TRUE(press(down('z', { .control = true, .shift = true })));
    EXPECT_TRUE(press(down('c', control)));
    EXPECT_TRUE(press(down('v', control)));
    EXPECT_EQ(take(), (Calls { "undo", "redo", "copy", "paste" }));
    // Undo ignores key-repeat, and keeps the repeat from the focused view.
    EXPECT_TRUE(press({ Phase::repeat, 'z', control }));
    EXPECT_TRUE(take().empty());
}

TEST_F(EditorShortcutsTest, AChangedBindingTakesEffectAtTheNextKey)
{
    // The second flag is Control: the press that matches below holds that modifier alone. The old
    // Control + Z must stop matching as soon as the action has a new key.
    bindings["undo"] = { 'u', false, true, false, false };
    EXPECT_FALSE(press(down('z', control)));
    EXPECT_TRUE(press(down('u', control)));
    EXPECT_EQ(take(), Calls { "undo" });
}

TEST_F(EditorShortcutsTest, EscapeClosesOneSurfacePerPress)
{
    // The add panel, the right panel and a popup are open together, so the log shows the order in
    // which Escape picks them: popup, add panel, right panel.
    chrome.addActionsPanelOpen = true;
    fields.rightPanel.tabletRightPanelCollapsed = false;
    fields.popups.activeTopPopup = TopPopupType::tempo;
    EXPECT_TRUE(press(down(keys::escape)));
    EXPECT_EQ(take(), Calls { "close tempo" });
    // The callbacks only record, so nothing really closed; the test changes the state by hand
    // before the next press. No up event is needed between these presses, since each down counts
    // as a fresh one.
    fields.popups.activeTopPopup = TopPopupType::projectSettings;
    EXPECT_TRUE(press(down(keys::escape)));
    EXPECT_EQ(take(), Calls { "close settings" });
    fields.popups.activeTopPopup = TopPopupType::none;
    EXPECT_TRUE(press(down(keys::escape)));
    EXPECT_EQ(take(), Calls { "close add panel" });
    chrome.addActionsPanelOpen = false;
    EXPECT_TRUE(press(down(keys::escape)));
    EXPECT_EQ(take(), Calls { "collapse right panel" });
    fields.rightPanel.tabletRightPanelCollapsed = true;
    // Nothing left: the key goes on (the timeline's, then the screen, which ignores it).
    EXPECT_FALSE(press(down(keys::escape)));
    EXPECT_TRUE(take().empty());
}

TEST_F(EditorShortcutsTest, EscapeWithTheChatExpandedCollapsesItOnlyThroughARemappedCloseChat)
{
    chrome.chatExpanded = true;
    bindings["close_chat"] = { 'x', false, false, false, true };
    EXPECT_TRUE(press(down('x', { .alt = true })));
    EXPECT_EQ(take(), Calls { "collapse chat" });
    chrome.chatExpanded = false;
    EXPECT_FALSE(press(down('x', { .alt = true })));
}

TEST_F(EditorShortcutsTest, AHeldCommaSeeksPerRepeatAHeldSTogglesOnce)
{
    // One down and two repeats give three seeks to the left; the up adds none.
    for (const auto& e : { down(keys::comma), repeat(keys::comma), repeat(keys::comma), up(keys::comma) })
        press(e);
    press(down(keys::period));
    EXPECT_EQ(take(), (Calls { "seek left", "seek left", "seek left", "seek right" }));
    // The repeats do nothing and go nowhere else either.
    EXPECT_TRUE(press(down('s')));
    EXPECT_TRUE(press(repeat('s')));
    EXPECT_TRUE(press(repeat('s')));
    // A release is passed on even though the press and its repeats were claimed.
    EXPECT_FALSE(press(up('s')));
    EXPECT_TRUE(press(down('m')));
    EXPECT_TRUE(press(down(keys::space)));
    EXPECT_TRUE(press(down('q')));
    EXPECT_TRUE(press(down('a')));
    EXPECT_EQ(take(), (Calls { "solo", "mute", "play/pause", "magnet", "restart" }));
}

// A held key repeats only to whoever got its press: the repeats of a key the
// editor took reach no focused view, a key pressed while a dialog had the
// keys (the Escape that closed it) does not repeat into the editor, and one
// pressed in the editor (the Return that opened a dialog) not into the dialog.
TEST_F(EditorShortcutsTest, AHeldKeyRepeatsOnlyToWhoeverGotItsPress)
{
    fields.rightPanel.tabletRightPanelCollapsed = false;
    EXPECT_TRUE(press(down(keys::escape)));
    EXPECT_TRUE(press(repeat(keys::escape))) << "the editor's Escape repeated into the focused view";
    EXPECT_FALSE(press(up(keys::escape)));
    EXPECT_EQ(take(), Calls { "collapse right panel" });

    pageHasKeyboard = false;
    EXPECT_FALSE(press(down(keys::escape)));
    EXPECT_FALSE(press(repeat(keys::escape))) << "the dialog lost its own repeat";
    pageHasKeyboard = true; // the dialog closed on that Escape
    // With the panel open, a fresh Escape would collapse it, so the empty log below shows that the
    // repeat was claimed without acting.
    fields.rightPanel.tabletRightPanelCollapsed = false;
    EXPECT_TRUE(press(repeat(keys::escape))) << "the dialog's Escape repeated into the editor";
    EXPECT_FALSE(press(up(keys::escape)));
    EXPECT_TRUE(take().empty());

    // A key the focused view got keeps repeating to it (a field types on).
    textEntry = true;
    EXPECT_FALSE(press(down('x')));
    EXPECT_FALSE(press(repeat('x')));
    textEntry = false;
    EXPECT_FALSE(press(up('x')));
    // Return has no action here, so it goes to the focused view. The handler still notes that the
    // press happened in the editor, which is why its repeat is claimed once the page loses the
    // keyboard.
    EXPECT_FALSE(press(down(keys::enter)));
    pageHasKeyboard = false; // a dialog opened on that Return
    EXPECT_TRUE(press(repeat(keys::enter))) << "the editor's Return repeated into the dialog";
    // The release ends the hold, so the next Return is judged afresh and belongs to the dialog,
    // repeats included.
    EXPECT_FALSE(press(up(keys::enter)));
    EXPECT_FALSE(press(down(keys::enter))) << "a fresh press is the dialog's";
    EXPECT_FALSE(press(repeat(keys::enter)));
    EXPECT_FALSE(press(up(keys::enter)));
    pageHasKeyboard = true;
    // A fresh press is the editor's again.
    EXPECT_TRUE(press(down(keys::escape)));
    EXPECT_EQ(take(), Calls { "collapse right panel" });
}

TEST_F(EditorShortcutsTest, ArrowsPanOneBarAtTheProjectsTempoAndMetre)
{
    struct Case
    {
        double bpm;
        std::int64_t numerator, denominator;
    };
    // Both cases make a bar of 2000 ms. At 120 a quarter lasts 500 ms and 4/4 has four; at 90 it
    // lasts about 666.7 ms and 6/8 is worth three quarters. Ignoring the denominator would give
    // 4000 in the second case. The log truncates to whole milliseconds.
    for (const auto& c : { Case { 120, 4, 4 }, Case { 90, 6, 8 } })
    {
        project.tempo = c.bpm;
        project.timeSignatureNumerator = c.numerator;
        project.timeSignatureDenominator = c.denominator;
        EXPECT_TRUE(press(down(keys::arrowRight)));
        // A repeat pans a full bar just as a press does, so holding an arrow keeps scrolling.
        EXPECT_TRUE(press(repeat(keys::arrowLeft)));
        EXPECT_EQ(take(), (Calls { "pan 2000", "pan -2000" })) << c.bpm;
    }
    // The open piano roll keeps the arrows for itself.
    fields.popups.midiClipEditorOpen = true;
    EXPECT_FALSE(press(down(keys::arrowRight)));
    EXPECT_TRUE(take().empty());
}

TEST_F(EditorShortcutsTest, AKeyLeftBoundToBothDirectionsSeeksAndPansBack)
{
    // A conflict the dialog shows survives a close other than Done: left is tested first.
    bindings["seek_bar_right"] = { keys::comma, false, false, false, false };
    bindings["scroll_timeline_right"] = { keys::arrowLeft, false, false, false, false };
    EXPECT_TRUE(press(down(keys::comma)));
    EXPECT_TRUE(press(down(keys::arrowLeft)));
    // The project is left untouched here, so the 2000 ms bar comes from ProjectModel's default
    // tempo and metre.
    EXPECT_EQ(take(), (Calls { "seek left", "pan -2000" }));
}

TEST_F(EditorShortcutsTest, WhoElseGetsTheKeys)
{
    // A focused text field types; the dialog and other pages get their keys.
    for (auto* flag : { &textEntry, &dialogOpen })
    {
        *flag = true;
        EXPECT_FALSE(press(down('z', control)));
        EXPECT_FALSE(press(down(keys::space)));
        *flag = false;
    }
    pageHasKeyboard = false;
    EXPECT_FALSE(press(down(keys::space)));
    pageHasKeyboard = true;
    fields.cloud.editorInBackground = true;
    EXPECT_FALSE(press(down(keys::space)));
    fields.cloud.editorInBackground = false;
    EXPECT_TRUE(take().empty());

    // A running plan swallows every key, a text field's too; so does the tour.
    chrome.aiV3ExecutionInProgress = true;
    textEntry = true;
    // Even the release of 'h' is claimed here, unlike in normal use, and textEntry being set does
    // not let the keys through: the running plan is checked ahead of the text field.
    for (const auto& e : { down('z', control), down('h'), up('h'), down(keys::space) })
        EXPECT_TRUE(press(e));
    chrome.aiV3ExecutionInProgress = false;
    textEntry = false;
    chrome.dawOnboardingActive = true;
    EXPECT_TRUE(press(down(keys::space)));
    EXPECT_TRUE(take().empty());
}

TEST_F(EditorShortcutsTest, BeforeTheSessionIsReadyKeysAreSwallowedAndTheFailureCardTakesTabEnterAndSpace)
{
    fields.startup.editorSessionReady = false;
    EXPECT_TRUE(press(down(keys::space)));
    EXPECT_TRUE(press(down(keys::tab)));
    EXPECT_TRUE(take().empty());

    fields.startup.editorStartupFailed = true;
    cardFocus = Focus::retry;
    // Tab is let through only while one of the card's buttons has the focus, so that the focus can
    // move; with Focus::none it is swallowed again below.
    EXPECT_FALSE(press(down(keys::tab)));
    EXPECT_TRUE(press(down('x')));
    EXPECT_TRUE(press(down(keys::enter)));
    cardFocus = Focus::back;
    EXPECT_TRUE(press(down(keys::numpadEnter)));
    EXPECT_TRUE(press(down(keys::space)));
    // Enter ran retry, then numpad Enter and Space each ran back: the focused button decides the
    // action, not the key.
    EXPECT_EQ(take(), (Calls { "retry", "back", "back" }));
    cardFocus = Focus::none;
    EXPECT_TRUE(press(down(keys::tab)));
    EXPECT_TRUE(press(down(keys::enter)));
    EXPECT_TRUE(take().empty());
}

TEST_F(EditorShortcutsTest, AFailingActionGoesToTheDebugOutputNotOutOfTheKeyCallback)
{
    // Set up before the presses so that it catches their output. The presses still return true,
    // and the failures are awaited through the message loop; the ASSERT stops the test if both
    // lines do not arrive.
    testing::DebugCapture debug;
    failingTasks = true;
    EXPECT_TRUE(press(down('z', control)));
    EXPECT_TRUE(press(down(keys::space)));
    ASSERT_TRUE(pumpUntil([&] { return debug.lines().size() >= 2; }));
    EXPECT_NE(debug.text().find("Shortcut undo failed: engine gone"), std::string::npos);
    EXPECT_NE(debug.text().find("Shortcut play/pause failed: engine gone"), std::string::npos);
}

TEST_F(EditorShortcutsTest, EnteringTheCommentToolCollapsesTheChatOnce)
{
    TimelineTopControlsState controls;
    controls.toolLabel = "Comment";
    shortcuts().handleTimelineToolChanged(controls);
    // The same tool reported again is no new entry, so the chat is not collapsed a second time.
    // Leaving for another tool clears the flag and calls nothing.
    shortcuts().handleTimelineToolChanged(controls);
    EXPECT_TRUE(shortcuts().commentToolActive());
    controls.toolLabel = "Select";
    shortcuts().handleTimelineToolChanged(controls);
    EXPECT_FALSE(shortcuts().commentToolActive());
    EXPECT_EQ(take(), Calls { "collapse chat" });
}

} // namespace
} // namespace tramelo
