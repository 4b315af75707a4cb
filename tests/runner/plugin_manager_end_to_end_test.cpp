/*
 * The test runs the program twice on the same home folder to see that a plug-in's star outlasts a
 * restart. Before the first run it fills a search folder with two test plug-ins and writes the
 * preferences that point to it. The first run discovers the plug-ins, stars one and waits until
 * the choice is stored; the second opens the manager by the same path and reads the stars again.
 */
#include "tests/runner/end_to_end_fixtures.h"
#include "tests/support/build_paths.h"

#include <fstream>

namespace tramelo
{
namespace
{

// The plug-in manager in the real program: the device catalogue's search
// folder holds the test plug-ins, a star given there is the user's after the
// editor was left and opened again.
class PluginManagerEndToEndTest : public SignedInLibraryTest
{
protected:
    // Has to run before the launch, so that the folder and the preferences are there when the
    // program starts.
    void seedSearchFolder()
    {
        const auto plugs = home / "plugs";
        std::filesystem::create_directories(plugs);
        // The copy is recursive because a .vst3 can be a bundle, a folder with the binary inside.
        for (const char* name : { "Tramelo Test Gain.vst3", "Tramelo Test Instrument.vst3" })
            std::filesystem::copy(std::filesystem::path(testing::testPluginFolderPath()) / name, plugs / name,
                                  std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(home / "config" / "tramelo");
        // The cache starts empty, so the plug-ins are not already known from the preferences.
        const Json device { { "scanPaths", Json::array({ plugs.string() }) }, { "cachedPlugins", Json::array() } };
        // The device record is stored as a string of JSON inside the outer JSON, hence the two
        // dumps. The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(home / "config" / "tramelo" / "preferences.json")
            << Json { { "tramelo.desktop.plugins.device.v1", device.dump() } }.dump();
    }

    ::testing::AssertionResult openManager(const std::string& project)
    {
        // Each press waits for the control that the next one needs, and the first failure is
        // returned with its own message. The path starts at the Projects tab, so it serves both
        // runs.
        if (auto opened = pressUntil(railButton("Projects"), "the Projects tab", shows(withId("device_project_" + project))); ! opened)
            return opened;
        if (auto opened = openProjectTile(project, "the project tile", withId("audio_editor_project_settings_button")); ! opened)
            return opened;
        if (auto opened = pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId("project_settings_midi"))); ! opened)
            return opened;
        if (auto opened = pressUntil(withId("project_settings_midi"), "the MIDI page", shows(withId("project_settings_plugin_manager"))); ! opened)
            return opened;
        return pressUntil(withId("project_settings_plugin_manager"), "Plugin Manager", shows(withId("desktop_plugin_manager_action")));
    }

    // The star's id stays the same and its title tells the state: "Favorite plugin" while it is
    // not given, "Remove favorite" once it is.
    static Match favourite(const std::string& name, const std::string& title)
    {
        return [name, title](const auto& c) { return c.id == "desktop_plugin_favorite_" + name && c.title == title; };
    }

    // This key ends in the user's id, unlike the device record with the search folder.
    Json storedChoices() const { return storedPreference("tramelo.desktop.plugins.v1." + userId); }
};

TEST_F(PluginManagerEndToEndTest, AStarGivenInTheManagerIsStillThereAfterTheEditorOpensAgain)
{
    const auto project = addProject("Plugin Take", { "Keys" });
    seedSearchFolder();
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signIn());
    ASSERT_TRUE(openManager(project));
    ASSERT_TRUE(pressUntil(withId("desktop_plugin_manager_action"), "Discover",
                           shows(favourite("Tramelo Test Gain", "Favorite plugin"))));
    ASSERT_TRUE(pressUntil(favourite("Tramelo Test Gain", "Favorite plugin"), "the star of Tramelo Test Gain",
                           shows(favourite("Tramelo Test Gain", "Remove favorite"))));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "plugin_manager");
    // The star on screen does not prove that it was stored, so the program is stopped only after
    // the stored list has an entry. The key is tested first, as it may not exist yet.
    ASSERT_TRUE(pumpUntil([&] { return storedChoices().contains("favoritePluginIds") && ! storedChoices()["favoritePluginIds"].empty(); },
                          stepLimitMs))
        << "the star was not stored";

    ::kill(child, SIGTERM);
    // The second launch needs the first program to be gone, so a failure here ends the test.
    ASSERT_EQ(awaitExit(), std::optional<int>(0));
    launchSignedOutOrRestored();
    // No sign-in this time: the second run has to restore the session of the first.
    ASSERT_TRUE(awaitStage("signed_in_shell"));
    ASSERT_TRUE(openManager(project));
    EXPECT_TRUE(awaitShown(favourite("Tramelo Test Gain", "Remove favorite")).has_value());
    // The plug-in that was never starred must still be without a star, which shows that the choice
    // was kept for the one plug-in and not for both.
    EXPECT_TRUE(awaitShown(favourite("Tramelo Test Instrument", "Favorite plugin")).has_value());
}

} // namespace
} // namespace tramelo
