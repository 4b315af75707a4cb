#include "tests/runner/end_to_end_fixtures.h"

namespace tramelo
{
namespace
{
using ProjectRecoveryEndToEndTest = SignedInLibraryTest;

// A project whose clip's file has gone opens with a notice naming what was
// kept, and the project settings' recovery card opens the dialog that the
// load's notices are reviewed in, which its close button closes.
TEST_F(ProjectRecoveryEndToEndTest, AClipWhoseFileIsGoneIsNoticedOnOpeningAndTheRecoveryDialogOpensFromTheSettings)
{
    const auto project = addProjectWithClips("Lost Take", { "Guitar" }, { { 0, 0.0, 2000.0 } });
    ASSERT_TRUE(std::filesystem::remove(library / "Lost Take" / "audio" / "clip1.wav"));
    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("audio_editor_project_settings_button")));
    EXPECT_TRUE(awaitShown(withTitle("Project opened: Some Clips Are Unavailable. See Project Settings for details."), stepLimitMs, false)
                    .has_value())
        << "no notice of the unavailable clip";

    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_help"))));
    ASSERT_TRUE(pressUntil(withId("project_settings_help"), "the help page", shows(withId("project_settings_recovery"))));
    ASSERT_TRUE(pressUntil(withId("project_settings_recovery"), "the recovery card", shows(ofType("ProjectRecoveryDialog"))));
    testing::saveDebugPng(xvfb.captureScreen({ 0, 0, 1440, 900 }), "project_recovery_dialog");
    ASSERT_TRUE(pressUntil(withTitle("Close"), "the dialog's close button", hides(ofType("ProjectRecoveryDialog"))));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
