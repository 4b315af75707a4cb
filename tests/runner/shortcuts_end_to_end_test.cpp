#include "tests/runner/end_to_end_fixtures.h"

#include <fstream>

namespace tramelo
{
namespace
{

// The keyboard shortcuts dialog in the real program: a remap made there is
// the user's after a restart.
class ShortcutsEndToEndTest : public SignedInLibraryTest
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
        for (int turn = 0; turn < 12; ++turn)
        {
            if (awaitShown(withId("desktop_shortcut_change_undo"), 1500).has_value())
                return ::testing::AssertionSuccess();
            input.wheel(centreOf(list->bounds), 3);
        }
        return ::testing::AssertionFailure() << "the wheel never brought Undo into the dialog's list";
    }

    Json storedShortcuts() const { return storedPreference("tramelo.desktop.shortcuts.v1." + userId); }
};

TEST_F(ShortcutsEndToEndTest, AnUndoRemappedToControlUIsTheUsersAfterARestart)
{
    const auto project = addProjectWithClips("Shortcut Take", { "Guitar" }, { { 0, 0, 4000 } });
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openShortcutsDialog(project));
    ASSERT_TRUE(pressUntil(withId("desktop_shortcut_change_undo"), "Change on Undo", shows(undoRowShowing("Press keys..."))));
    ASSERT_TRUE(input.key("ctrl+u"));
    ASSERT_TRUE(pumpUntil([&] { return shows(undoRowShowing("Ctrl + U"))(); }, stepLimitMs)) << "the capture did not record Ctrl + U";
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

} // namespace
} // namespace tramelo
