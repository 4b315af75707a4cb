#include "tests/runner/timeline_end_to_end_fixture.h"

#include <cmath>
#include <fstream>

namespace tramelo
{
namespace
{

// Typing elsewhere keeps the server's key repeat off; a test that holds a key
// turns it on and this turns it off again.
struct RepeatWhileHeld
{
    const testing::XvfbSession& server;
    ~RepeatWhileHeld() { server.setKeyRepeat(false); }
};

// The keyboard shortcuts dialog in the real program: a remap made there is
// the user's after a restart.
class ShortcutsEndToEndTest : public TimelineEndToEndTest
{
protected:
    static Match undoRowShowing(const std::string& binding)
    {
        return [binding](const auto& c) { return c.id == "desktop_shortcut_row_undo" && c.description == binding; };
    }

    // The project open and the shortcuts dialog shown from the project settings' help page.
    ::testing::AssertionResult openShortcutsDialog(const std::string& project)
    {
        if (auto opened = pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))); ! opened)
            return opened;
        if (auto opened = openProjectTile(project, "the project tile", withId("audio_editor_project_settings_button")); ! opened)
            return opened;
        if (auto opened = pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_help"))); ! opened)
            return opened;
        if (auto opened = pressUntil(withId("project_settings_help"), "the help page", shows(withId("project_settings_keyboard_shortcuts")));
            ! opened)
            return opened;
        if (auto opened = pressUntil(withId("project_settings_keyboard_shortcuts"), "Keyboard Shortcuts",
                                     shows(withId("desktop_shortcut_row_play_pause")));
            ! opened)
            return opened;
        // Undo is far down the list: the wheel over the list brings it up.
        const auto list = awaitShown(withId("desktop_shortcut_row_play_pause"));
        if (! list.has_value())
            return ::testing::AssertionFailure() << "the dialog's list never settled";
        const auto undoReachable = shows([](const auto& c) { return c.id == "desktop_shortcut_change_undo" && c.reachable; });
        if (auto scrolled = wheelUntil(centreOf(list->bounds), withId("desktop_shortcut_row_play_pause"), undoReachable, 12); ! scrolled)
            return scrolled << " (Undo in the dialog's list)";
        if (awaitShown(withId("desktop_shortcut_change_undo")).has_value())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Undo's change button never settled";
    }

    Json storedShortcuts() const { return storedPreference("tramelo.desktop.shortcuts.v1." + userId); }

    // Signed in, the dialog open on the project and the key captured on Undo (not yet kept).
    ::testing::AssertionResult captureOnUndo(const std::string& project, const std::string& key, const std::string& label)
    {
        launchSignedOutOrRestored();
        if (auto reached = awaitStage("signed_out"); ! reached)
            return reached;
        if (auto signedIn = signIn(); ! signedIn)
            return signedIn;
        if (auto opened = openShortcutsDialog(project); ! opened)
            return opened;
        if (auto capturing = pressUntil(withId("desktop_shortcut_change_undo"), "Change on Undo", shows(undoRowShowing("Press keys..."))); ! capturing)
            return capturing;
        if (! input.key(key))
            return ::testing::AssertionFailure() << "xdotool could not press " << key;
        if (pumpUntil(shows(undoRowShowing(label)), stepLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the capture did not record " << label;
    }
};

TEST_F(ShortcutsEndToEndTest, AnUndoRemappedToControlUIsTheUsersAfterARestart)
{
    const auto project = addProjectWithClips("Shortcut Take", { "Guitar" }, { { 0, 0, 4000 } });
    ASSERT_TRUE(captureOnUndo(project, "ctrl+u", "Ctrl + U"));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "shortcuts_dialog");
    ASSERT_TRUE(pressUntil(withId("desktop_shortcut_done"), "Done", [&] { return storedShortcuts().contains("undo"); }))
        << "Done stored no binding";
    const auto undo = storedShortcuts()["undo"];
    EXPECT_EQ(undo.dump(), R"({"keyId":117,"meta":false,"control":true,"shift":false,"alt":false})");

    ::kill(child, SIGTERM);
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_in_shell"));
    ASSERT_TRUE(openShortcutsDialog(project));
    EXPECT_TRUE(pumpUntil([&] { return shows(undoRowShowing("Ctrl + U"))(); }, stepLimitMs)) << "the restarted program shows another binding";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ShortcutsEndToEndTest, EscapeClosesTheAddPanelAndThenTheRightPanelOnePerPressAndThenLeavesTheProjectOpen)
{
    const auto project = addProject("Escape Take", { "Guitar", "Keys" });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("tablet_right_panel_tab_mixer")));
    constexpr const char* mixer = "tablet_right_panel_mixer";
    constexpr const char* audioTile = "editor_add_action_audio";
    ASSERT_TRUE(pressUntil(withId("tablet_right_panel_tab_mixer"), "Mix in the top bar", shows(withId(mixer))));
    ASSERT_TRUE(pressUntil(withId("bottom_add_button"), "the add button", shows(withId(audioTile))));

    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId(audioTile)), stepLimitMs)) << "Escape left the add panel open";
    EXPECT_TRUE(shows(withId(mixer))()) << "the first Escape closed the right panel too";
    ASSERT_TRUE(input.key("Escape"));
    EXPECT_TRUE(pumpUntil(hides(withId(mixer)), stepLimitMs)) << "the second Escape left the right panel open";
    // With nothing left to close, Escape is ignored: the project stays open
    // (a row added after it shows, so the Escape before it was handled).
    ASSERT_TRUE(input.key("Escape"));
    EXPECT_TRUE(pressUntil(withId("tablet_footer_add_audio_row_button"), "+ Audio Row",
                           shows(withId("timeline_tablet_row_header_2"))))
        << "the third Escape left the editor";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ShortcutsEndToEndTest, TheArrowKeysPanTheTimelineAndTheViewComesBackWithTheOtherArrow)
{
    const auto project = addProjectWithClips("Arrow Take", { "Guitar" }, { { 0, 0, 4000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("editor_horizontal_scrollbar_thumb")));
    constexpr const char* thumb = "editor_horizontal_scrollbar_thumb";
    std::vector<juce::Rectangle<int>> steady;
    ASSERT_TRUE(awaitSteady({ thumb }, steady));
    const auto startX = steady[0].getX();
    const auto thumbX = [&] { return boundsOf(thumb).has_value() ? boundsOf(thumb)->getX() : -1; };

    ASSERT_TRUE(input.key("Right"));
    ASSERT_TRUE(pumpUntil([&] { return thumbX() > startX; }, stepLimitMs)) << "Right did not pan the view";
    const auto panned = thumbX();
    ASSERT_TRUE(input.key("Right"));
    ASSERT_TRUE(pumpUntil([&] { return thumbX() > panned; }, stepLimitMs)) << "a second Right did not pan further";
    // Each press pans one bar: two Lefts bring the view back to the start.
    ASSERT_TRUE(input.key("Left"));
    ASSERT_TRUE(pumpUntil([&] { return thumbX() == panned; }, stepLimitMs)) << "Left did not pan back one bar";
    ASSERT_TRUE(input.key("Left"));
    EXPECT_TRUE(pumpUntil([&] { return thumbX() == startX; }, stepLimitMs)) << "the view did not come back to the start";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ShortcutsEndToEndTest, AnUndoRemappedToControlUTakesBackTheLastEditAtOnce)
{
    const auto project = addProject("Remap Take", { "Guitar" });
    ASSERT_TRUE(captureOnUndo(project, "ctrl+u", "Ctrl + U"));
    ASSERT_TRUE(pressUntil(withId("desktop_shortcut_done"), "Done", hides(withId("desktop_shortcut_done"))));
    // The settings popup the dialog was opened from covers the footer; Escape closes it.
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId("project_settings_dialog")), stepLimitMs)) << "Escape left the settings open";

    const auto secondRow = [](const auto& c) { return c.id == "timeline_tablet_row_header_1"; };
    ASSERT_TRUE(pressUntil(withId("tablet_footer_add_audio_row_button"), "+ Audio Row", shows(secondRow)));
    ASSERT_TRUE(input.key("ctrl+u"));
    EXPECT_TRUE(pumpUntil(hides(secondRow), stepLimitMs)) << "Control+U did not undo the added row";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ShortcutsEndToEndTest, MAndSMuteAndSoloTheSelectedRowAndTheProjectSavesIt)
{
    ASSERT_TRUE(openMorningSketch());
    // A press on Bass's name selects it (the gain readout takes its own presses).
    ASSERT_TRUE(pressUntil(header(1, "Bass"), "the Bass header", shows(withId("timeline_row_tab_panel_1")),
                           [](juce::Rectangle<int> card) { return card.getTopLeft().translated(60, 14); }));
    const auto savedFlags = [this](const char* flag) {
        std::vector<bool> flags;
        const auto document = savedDocument("Morning Sketch");
        if (document.is_object() && document.contains("rowStates") && document["rowStates"].is_array())
            for (const auto& state : document["rowStates"])
                flags.push_back(state.value(flag, false));
        return flags;
    };
    const std::vector<bool> bassOnly { false, true, false };

    ASSERT_TRUE(input.key("m"));
    EXPECT_TRUE(pumpUntil([&] { return savedFlags("muted") == bassOnly; }, stepLimitMs))
        << "saved mutes: " << ::testing::PrintToString(savedFlags("muted"));
    ASSERT_TRUE(input.key("s"));
    EXPECT_TRUE(pumpUntil([&] { return savedFlags("soloed") == bassOnly; }, stepLimitMs))
        << "saved solos: " << ::testing::PrintToString(savedFlags("soloed"));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ShortcutsEndToEndTest, TheDialogHasTheKeysSoAnArrowIsRecordedRatherThanScrollingItsList)
{
    // The list was wheeled down to Undo: an Up that reached the list would scroll it.
    const auto project = addProject("Arrow Remap", { "Guitar" });
    ASSERT_TRUE(captureOnUndo(project, "Up", "\xE2\x86\x91"));
    ASSERT_TRUE(pressUntil(withId("desktop_shortcut_done"), "Done", [&] { return storedShortcuts().contains("undo"); }));
    EXPECT_EQ(storedShortcuts()["undo"].value("keyId", std::int64_t { 0 }), 0x100000304LL) << "Arrow Up's key id";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The server repeats a held key as a keyboard does: each repeat of Period
// and Comma is one more bar, and the playhead stops at the start.
TEST_F(ShortcutsEndToEndTest, AHeldPeriodSeeksOneBarPerRepeatAndAHeldCommaBringsThePlayheadBack)
{
    const auto project = addProjectWithClips("Held Take", { "Guitar" }, { { 0, 0, 30000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, playPause("Play")));

    // A bar at 120 BPM in 4/4 lasts two seconds; every position seen is a whole bar.
    std::vector<double> seen;
    const auto secondsShown = [&] {
        const auto now = pillPosition().value_or(-1.0);
        if (seen.empty() || seen.back() != now)
            seen.push_back(now);
        return now;
    };
    ASSERT_TRUE(pumpUntil([&] { return secondsShown() == 0.0; }, stepLimitMs)) << "no playhead at the start";
    // A held key needs the server's repeat.
    ASSERT_TRUE(xvfb.setKeyRepeat(true));
    const RepeatWhileHeld repeating { xvfb };
    ASSERT_TRUE(input.keyDown("period"));
    const bool forward = pumpUntil([&] { return secondsShown() >= 8.0; }, stepLimitMs);
    ASSERT_TRUE(input.keyUp("period"));
    ASSERT_TRUE(forward) << "a held Period left the playhead at " << secondsShown() << " s";
    ASSERT_TRUE(input.keyDown("comma"));
    const bool back = pumpUntil([&] { return secondsShown() == 0.0; }, stepLimitMs);
    ASSERT_TRUE(input.keyUp("comma"));
    EXPECT_TRUE(back) << "a held Comma left the playhead at " << secondsShown() << " s";
    for (const auto at : seen)
        if (at >= 0.0)
            EXPECT_EQ(std::fmod(at, 2.0), 0.0) << "the playhead stood between bars at " << at << " s";
    EXPECT_TRUE(shows(playPause("Play"))()) << "seeking started the transport";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The keys typed into the project's name belong to the field: no shortcut
// runs (Space, Comma, Period, A, Q, the digits), Backspace deletes a
// character rather than a row, and Control+Z takes back the field's typing,
// not the row added before.
TEST_F(ShortcutsEndToEndTest, KeysTypedIntoTheProjectsNameRunNoShortcutAndControlZUndoesTheFieldNotTheProject)
{
    ASSERT_TRUE(openMorningSketch());
    const auto addedRow = withId("timeline_tablet_row_header_3");
    ASSERT_TRUE(pressUntil(withId("tablet_footer_add_audio_row_button"), "+ Audio Row", shows(addedRow)));
    ASSERT_TRUE(pumpUntil([&] { return pillPosition() == std::optional(0.0); }, stepLimitMs)) << "no playhead at the start";

    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_dialog"))));
    // Not as long as the old name less one: Control+Z may bring that back.
    const std::string typed = "quiet mass, 1.23";
    const auto field = withId("project_settings_name_field");
    ASSERT_TRUE(typeInto(field, "the project name field", typed));
    const auto characters = [&] {
        const auto shown = testing::findShown(testing::readComponentMap(mapFile()), field);
        return shown.has_value() ? shown->characters : -1;
    };
    ASSERT_TRUE(input.key("BackSpace"));
    ASSERT_TRUE(pumpUntil([&] { return characters() == static_cast<int>(typed.size()) - 1; }, stepLimitMs))
        << "Backspace left the field with " << characters() << " characters";
    ASSERT_TRUE(input.key("ctrl+z"));
    ASSERT_TRUE(pumpUntil([&] { return characters() != static_cast<int>(typed.size()) - 1; }, stepLimitMs))
        << "Control+Z did not reach the field";

    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId("project_settings_dialog")), stepLimitMs)) << "Escape left the settings open";
    EXPECT_TRUE(shows(addedRow)()) << "Control+Z in the field undid the added row";
    EXPECT_TRUE(shows(playPause("Play"))()) << "a typed space started the transport";
    EXPECT_EQ(pillPosition(), std::optional(0.0)) << "a typed comma, period or A moved the playhead";
    EXPECT_TRUE(shows(withId("timeline_tablet_row_header_2"))()) << "Backspace deleted a row";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A held Backspace in a field keeps deleting: its repeats stay with the
// field, which got the press, and delete no row.
TEST_F(ShortcutsEndToEndTest, AHeldBackspaceInTheProjectsNameKeepsDeletingAndDeletesNoRow)
{
    ASSERT_TRUE(openMorningSketch());
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_dialog"))));
    const std::string typed = "quiet mass";
    const auto field = withId("project_settings_name_field");
    ASSERT_TRUE(typeInto(field, "the project name field", typed));
    const auto characters = [&] {
        const auto shown = testing::findShown(testing::readComponentMap(mapFile()), field);
        return shown.has_value() ? shown->characters : -1;
    };
    ASSERT_TRUE(xvfb.setKeyRepeat(true));
    const RepeatWhileHeld repeating { xvfb };
    ASSERT_TRUE(input.keyDown("BackSpace"));
    const bool deleting = pumpUntil([&] { return characters() >= 0 && characters() <= static_cast<int>(typed.size()) - 3; },
                                    stepLimitMs);
    ASSERT_TRUE(input.keyUp("BackSpace"));
    EXPECT_TRUE(deleting) << "a held Backspace left the field with " << characters() << " characters";
    EXPECT_TRUE(shows(withId("project_settings_dialog"))()) << "the held Backspace closed the settings";
    EXPECT_TRUE(shows(withId("timeline_tablet_row_header_2"))()) << "Backspace deleted a row";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The history sheet is a page over the editor: Control+Z and Space pressed
// while it shows leave the project alone, Escape closes it, and then the keys
// are the editor's again.
TEST_F(ShortcutsEndToEndTest, WithTheHistorySheetUpControlZAndSpaceLeaveTheProjectAndEscapeClosesIt)
{
    ASSERT_TRUE(openMorningSketch());
    const auto addedRow = withId("timeline_tablet_row_header_3");
    ASSERT_TRUE(pressUntil(withId("tablet_footer_add_audio_row_button"), "+ Audio Row", shows(addedRow)));
    ASSERT_TRUE(pumpUntil([&] { return segmentEnabled("daw.transport.undo"); }, stepLimitMs)) << "the added row was never recorded";
    const auto undo = awaitShown(withId("daw.transport.undo"));
    ASSERT_TRUE(undo.has_value());
    ASSERT_TRUE(input.rightClick(undo->bounds.getCentre()));
    ASSERT_TRUE(pumpUntil(shows(withTitle("Undo History")), stepLimitMs)) << "no history sheet";

    ASSERT_TRUE(input.key("ctrl+z"));
    ASSERT_TRUE(input.key("space"));
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withTitle("Undo History")), stepLimitMs)) << "Escape left the history sheet open";
    EXPECT_TRUE(shows(addedRow)()) << "Control+Z under the sheet undid the added row";
    EXPECT_TRUE(shows(playPause("Play"))()) << "Space under the sheet started the transport";

    ASSERT_TRUE(input.key("ctrl+z"));
    EXPECT_TRUE(pumpUntil(hides(addedRow), stepLimitMs)) << "Control+Z after the sheet closed did not undo the added row";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Four quick presses while the first still runs take back four added rows,
// newest first: none is dropped.
TEST_F(ShortcutsEndToEndTest, FourQuickControlZTakeBackFourAddedRows)
{
    ASSERT_TRUE(openMorningSketch());
    const auto rowHeader = [](int row) { return withId("timeline_tablet_row_header_" + std::to_string(row)); };
    for (int row = 3; row <= 6; ++row)
        ASSERT_TRUE(pressUntil(withId("tablet_footer_add_audio_row_button"), "+ Audio Row", shows(rowHeader(row))));
    ASSERT_TRUE(pumpUntil([&] { return segmentEnabled("daw.transport.undo"); }, stepLimitMs)) << "the added rows were never recorded";

    for (int press = 0; press < 4; ++press)
        ASSERT_TRUE(input.key("ctrl+z"));
    EXPECT_TRUE(pumpUntil(hides(rowHeader(3)), stepLimitMs)) << "a quick Control+Z was dropped";
    EXPECT_TRUE(shows(rowHeader(2))()) << "one press too many took back a row of the project";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// A clash is shown, not refused: Q taken for Undo while Snap to Grid keeps
// it is stored when Escape closes the dialog, and Q then undoes, Undo being
// asked before Snap to Grid.
TEST_F(ShortcutsEndToEndTest, QCapturedForUndoBesideSnapToGridIsKeptByEscapeAndThenUndoes)
{
    const auto project = addProject("Clash Take", { "Guitar" });
    ASSERT_TRUE(captureOnUndo(project, "q", "Q"));
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId("desktop_shortcut_done")), stepLimitMs)) << "Escape left the dialog open";
    ASSERT_TRUE(pumpUntil([&] { return storedShortcuts().contains("undo"); }, stepLimitMs)) << "Escape stored no binding";
    EXPECT_EQ(storedShortcuts()["undo"].dump(), R"({"keyId":113,"meta":false,"control":false,"shift":false,"alt":false})");
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId("project_settings_dialog")), stepLimitMs)) << "Escape left the settings open";

    const auto secondRow = withId("timeline_tablet_row_header_1");
    ASSERT_TRUE(pressUntil(withId("tablet_footer_add_audio_row_button"), "+ Audio Row", shows(secondRow)));
    ASSERT_TRUE(pumpUntil([&] { return segmentEnabled("daw.transport.undo"); }, stepLimitMs)) << "the added row was never recorded";
    ASSERT_TRUE(input.key("q"));
    EXPECT_TRUE(pumpUntil(hides(secondRow), stepLimitMs)) << "Q did not undo the added row";

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// What the real keyboard gives the capture: a shifted letter or comma is
// recorded as its unshifted key with Shift, and keys without a character
// keep their names.
TEST_F(ShortcutsEndToEndTest, TheCaptureRecordsShiftedKeysAsTheirUnshiftedKeyWithShift)
{
    const auto project = addProject("Capture Take", { "Guitar" });
    ASSERT_TRUE(captureOnUndo(project, "ctrl+shift+z", "Ctrl + Shift + Z"));
    const struct
    {
        const char* key;
        const char* label;
    } presses[] = {
        { "shift+comma", "Shift + ," },
        { "alt+Left", "Alt + \xE2\x86\x90" },
        { "F5", "F5" },
        { "shift+a", "Shift + A" },
    };
    for (const auto& press : presses)
    {
        ASSERT_TRUE(pressUntil(withId("desktop_shortcut_change_undo"), "Change on Undo", shows(undoRowShowing("Press keys..."))));
        ASSERT_TRUE(input.key(press.key));
        EXPECT_TRUE(pumpUntil(shows(undoRowShowing(press.label)), stepLimitMs)) << press.key << " was not recorded as " << press.label;
    }
    ASSERT_TRUE(pressUntil(withId("desktop_shortcut_done"), "Done", [&] { return storedShortcuts().contains("undo"); }));
    EXPECT_EQ(storedShortcuts()["undo"].dump(), R"({"keyId":97,"meta":false,"control":false,"shift":true,"alt":false})");

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
