/*
 * Drives the real program through its project settings popup and checks each change on the screen,
 * read from the component map, and in the saved project where it is kept. The tests open Morning
 * Sketch first, then press, type or send keys and wait for a matcher to hold before the next step.
 * They share the fixture's child process and end it with SIGTERM, expecting exit code 0. The
 * section helper opens the popup itself, so a test calls it from the editor with the popup closed.
 */
#include "tests/runner/timeline_end_to_end_fixture.h"

namespace tramelo
{
namespace
{

// The editor's project settings popup in the real program.
class ProjectSettingsEndToEndTest : public TimelineEndToEndTest
{
protected:
    // The popup opened on one of its sections.
    ::testing::AssertionResult openSection(const std::string& section, const Match& shown)
    {
        // The section entries exist only once the popup is up. A failure is returned unchanged, so
        // the caller's ASSERT reports the settings button and not the section.
        if (auto opened = pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId(popupId))); ! opened)
            return opened;
        // The section name completes the id: "timeline" presses "project_settings_timeline".
        return pressUntil(withId("project_settings_" + section), "the " + section + " section", shows(shown));
    }

    // Waits until Morning Sketch's saved "ui" object holds this value.
    ::testing::AssertionResult savedSettingBecomes(const std::string& key, const Json& wanted)
    {
        // Lives outside the polling lambda so that the failure message can print the value read
        // last.
        Json last;
        const bool saved = pumpUntil([&] {
            const auto document = savedDocument("Morning Sketch");
            // A document that is unreadable, or has no "ui" object or no such key, counts as null.
            // Polling then goes on instead of throwing. For the same reason a wanted value of null
            // would match a missing key.
            last = document.is_object() && document.contains("ui") && document["ui"].is_object() ? document["ui"].value(key, Json()) : Json();
            return last == wanted;
        }, stepLimitMs);
        if (saved)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "project.json ui." << key << ": " << last.dump();
    }

    // A component without a checked state matches neither on nor off, because an empty optional
    // equals neither value.
    static Match switchShowing(const std::string& id, bool on)
    {
        return [id, on](const auto& c) { return c.id == id && c.checked == std::optional(on); };
    }

    // A press on a header's name opens its row (the gain readout takes its own presses).
    static juce::Point<int> onTheName(juce::Rectangle<int> card) { return card.getTopLeft().translated(60, 14); }

    static constexpr const char* popupId = "project_settings_dialog";
};

TEST_F(ProjectSettingsEndToEndTest, ALinearCrossfadeChosenFromTheMenuShowsOnTheCardAndIsSavedWithTheProject)
{
    ASSERT_TRUE(openMorningSketch());
    constexpr const char* selector = "project_settings_crossfade_selector";
    ASSERT_TRUE(openSection("timeline", withId(selector)));
    const auto card = [](const std::string& label) {
        return [label](const auto& c) { return c.id == selector && c.description == label; };
    };
    // Checked before the menu is used: the card starts on another label, so "Linear Crossfade"
    // further down can only come from the choice.
    EXPECT_TRUE(awaitShown(card("Equal Power Crossfade")).has_value()) << "a project without a mode shows equal power";

    ASSERT_TRUE(pressUntil(withId(selector), "the crossfade card", shows(ofType("CrossfadeModeMenu"))));
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "crossfade_menu");
    // The menu's rows are 52 px high under a 6 px margin, in the order off, cut, linear, equal power, S-curve.
    const auto linearRow = [](juce::Rectangle<int> menu) { return juce::Point<int>(menu.getCentreX(), menu.getY() + 6 + 2 * 52 + 26); };
    // Linear is row 2 counted from 0, so the press lands 6 + 2 * 52 + 26 = 136 px below the menu's
    // top, the middle of the row spanning 110 to 162.
    ASSERT_TRUE(pressUntil(ofType("CrossfadeModeMenu"), "Linear Crossfade", shows(card("Linear Crossfade")), linearRow));
    EXPECT_TRUE(savedSettingBecomes("crossfadeMode", "linear"));

    ::kill(child, SIGTERM);
    // An empty optional does not equal 0 either, so a missing exit code fails here like a non-zero
    // one.
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ProjectSettingsEndToEndTest, WithoutClosingOnOutsideTapsTwoRowsStayOpenUntilAllowMultipleExpandedRowsGoesOff)
{
    ASSERT_TRUE(openMorningSketch());
    constexpr const char* closeRows = "project_settings_close_rows_on_outside_tap_switch";
    // Waiting for the switch to show on also checks the setting's starting value, so the press
    // below really turns it off.
    ASSERT_TRUE(openSection("timeline", switchShowing(closeRows, true)));
    ASSERT_TRUE(pressUntil(withId(closeRows), "Close Rows on Outside Tap", shows(switchShowing(closeRows, false))));
    EXPECT_TRUE(savedSettingBecomes("closeRowsOnOutsideTap", false));
    // The empty timeline right of the popup, above the dock's band.
    const auto besideThePopup = [](juce::Rectangle<int> body) { return juce::Point<int>(1100, std::min(640, body.getBottom() - 4)); };
    // The popup has to go before the rows can be pressed. The height is capped at 640: a body
    // ending at 600 is pressed at 596, one ending at 900 at 640.
    ASSERT_TRUE(pressUntil(withId("audio_canvas_timeline_body"), "the timeline beside the popup", hides(withId(popupId)), besideThePopup));

    ASSERT_TRUE(pressUntil(header(1, "Bass"), "the Bass header", shows(withId("timeline_row_tab_panel_1")), onTheName));
    // Looked up after Bass has opened, so the click uses the place Drums has in the present
    // layout.
    const auto drums = awaitShown(header(0, "Drums"));
    ASSERT_TRUE(drums.has_value());
    // Drums' empty lane, clear of Bass's open panel; then Drums' header, which
    // opens Drums beside Bass: once it shows, the press before it was handled.
    ASSERT_TRUE(input.click({ 1100, drums->bounds.getCentreY() }));
    ASSERT_TRUE(pressUntil(header(0, "Drums"), "the Drums header", shows(withId("timeline_row_tab_panel_0")), onTheName));
    EXPECT_TRUE(shows(withId("timeline_row_tab_panel_1"))()) << "the press outside closed Bass's row with the setting off";

    // The settings button is outside the rows too: both stay open under the popup.
    constexpr const char* allowMultiple = "project_settings_allow_multiple_expanded_rows_switch";
    ASSERT_TRUE(openSection("timeline", switchShowing(allowMultiple, true)));
    const auto openRows = [this] {
        // One map serves all three rows, so the count describes a single moment.
        const auto map = testing::readComponentMap(mapFile());
        int open = 0;
        for (int row = 0; row < 3; ++row)
            open += testing::findShown(map, withId("timeline_row_tab_panel_" + std::to_string(row))).has_value() ? 1 : 0;
        return open;
    };
    // Without exactly two rows open here, a count of one after the switch would prove nothing.
    ASSERT_EQ(openRows(), 2);
    ASSERT_TRUE(pressUntil(withId(allowMultiple), "Allow Multiple Expanded Rows", shows(switchShowing(allowMultiple, false))));
    // The count may fall after the switch has changed, hence the wait. Which of the two rows stays
    // open is not checked.
    EXPECT_TRUE(pumpUntil([&] { return openRows() == 1; }, stepLimitMs)) << openRows() << " rows open";
    EXPECT_TRUE(savedSettingBecomes("allowMultipleExpandedRows", false));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ProjectSettingsEndToEndTest, ATypedNameIsCommittedByASectionChangeAndByEscape)
{
    ASSERT_TRUE(openMorningSketch());
    const auto headerShows = [](const std::string& name) {
        return [name](const auto& c) { return c.id == "audio_editor_screen" && c.title == name; };
    };
    // The popup is opened without a section because the name field is on its root page.
    ASSERT_TRUE(pressUntil(withId("audio_editor_project_settings_button"), "the settings button", shows(withId(popupId))));
    ASSERT_TRUE(typeInto(withId("project_settings_name_field"), "the project name field", "Evening Light"));
    // Nothing confirms the typed name first: no Return is sent, so the section change alone has to
    // commit it.
    ASSERT_TRUE(pressUntil(withId("project_settings_timeline"), "the timeline section", shows(withId("project_settings_back"))));
    EXPECT_TRUE(pumpUntil(shows(headerShows("Evening Light")), stepLimitMs)) << "opening a section did not save the typed name";

    ASSERT_TRUE(pressUntil(withId("project_settings_back"), "back to the root page", shows(withId("project_settings_name_field"))));
    // A second, different name keeps Escape's commit distinct from the one already made.
    ASSERT_TRUE(typeInto(withId("project_settings_name_field"), "the project name field", "Night Drive"));
    ASSERT_TRUE(input.key("Escape"));
    ASSERT_TRUE(pumpUntil(hides(withId(popupId)), stepLimitMs)) << "Escape left the popup open";
    EXPECT_TRUE(pumpUntil(shows(headerShows("Night Drive")), stepLimitMs)) << "Escape did not save the typed name";
    // The project's folder carries its name, so the rename must reach the disk as well as the
    // header.
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(library / "Night Drive" / "project.json"); }, stepLimitMs));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

TEST_F(ProjectSettingsEndToEndTest, TheDiagnosticsDialogReadsTheRunningEngineAndResetRtStartsItsCountAgain)
{
    ASSERT_TRUE(openMorningSketch());
    constexpr const char* launcher = "project_settings_desktop_diagnostics";
    ASSERT_TRUE(openSection("help", withId(launcher)));
    ASSERT_TRUE(pressUntil(withId(launcher), "Desktop Diagnostics", shows(withId("desktop_diagnostics_dialog"))));

    const auto line = [this](const std::string& label) {
        return testing::findShown(testing::readComponentMap(mapFile()), withTitle(label));
    };
    // Gives -1 while the line is not shown, which no real count can be. Text that does not start
    // with a number makes std::stoll throw.
    const auto count = [&]() -> long long {
        const auto shown = line("Realtime Callback Count");
        return shown.has_value() ? std::stoll(shown->description) : -1;
    };
    ASSERT_TRUE(pumpUntil([&] { return line("Rows / Clips").has_value(); }, stepLimitMs));
    EXPECT_EQ(line("Rows / Clips")->description, "3 / 0");
    // An ASSERT, because the next check dereferences the result.
    ASSERT_TRUE(line("Sample Rate").has_value());
    EXPECT_NE(line("Sample Rate")->description, "Unknown") << "the virtual device runs at a rate";
    testing::saveDebugPng(xvfb.captureScreen(juce::Rectangle<int>(0, 0, 1440, 900)), "desktop_diagnostics");

    // The device keeps calling back: a refresh reads a larger count.
    const auto first = count();
    ASSERT_GE(first, 0);
    ASSERT_TRUE(pressUntil(withId("desktop_diagnostics_refresh"), "Refresh", [&] { return count() > first; }));
    const auto refreshed = count();
    // The lower bound matters: while the line is missing the count is -1, which is also below the
    // refreshed one. With 900 read before, 40 passes and -1 does not.
    ASSERT_TRUE(pressUntil(withId("desktop_diagnostics_reset_rt"), "Reset RT", [&] { return count() >= 0 && count() < refreshed; }))
        << "the count read after Reset RT did not start again";

    ASSERT_TRUE(pressUntil(withId("desktop_diagnostics_close"), "Close", hides(withId("desktop_diagnostics_dialog"))));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
