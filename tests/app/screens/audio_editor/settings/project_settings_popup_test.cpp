// The project settings popup on the real editor over the fake engine: the
// header's button opens and closes it under the name pill, the name draft's
// commit rules, the timeline behaviour switches, and the pure rules of its
// height and of the sharing section.
#include "app/screens/audio_editor/settings/project_settings_popup.h"

#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/screens/audio_editor/frame/editor_top_bar.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/settings/crossfade_mode_selector.h"
#include "app/screens/audio_editor/settings/project_settings_name_field.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_settings_dialog.h"
#include "app/l10n/l10n.h"
#include "app/ui/kit_text.h"
#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/project_settings_action_card.h"
#include "app/widgets/project_settings_menu.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/debug_capture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

namespace tramelo
{
namespace
{
using testing::findViewWithId;

TEST(ProjectSettingsPopupRules, TheHeightLimitIsTheRoomBelowBetween80And428)
{
    struct Case
    {
        double window, keyboard, top, limit;
    };
    const Case cases[] = {
        { 600.0, 0.0, 90.0, 428.0 },   // 494 of room, capped
        { 200.0, 0.0, 90.0, 94.0 },
        { 200.0, 0.0, 110.0, 80.0 },   // 74 of room, raised
        { 600.0, 300.0, 90.0, 194.0 }, // the keyboard takes its share
        { std::nan(""), 0.0, 90.0, 80.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(projectSettingsPopupMaxHeight(c.window, c.keyboard, c.top), c.limit) << c.window << " " << c.keyboard;
}

TEST(ProjectSettingsPopupRules, TheSharingSectionIsOfferedByRoleAndWhatTheProjectHas)
{
    const auto editor = [](bool ready) {
        ProjectSettingsSharingState s;
        s.editorRole = true;
        s.editorSessionReady = ready;
        return s;
    };
    const std::pair<const char*, std::pair<ProjectSettingsSharingState, bool>> cases[] = {
        { "a local project without comments", { {}, false } },
        { "an editor once the session is ready", { editor(true), true } },
        { "an editor before it is", { editor(false), false } },
        { "an editor with a frozen entry", { [&] { auto s = editor(false); s.sharedFrozenEntryAvailable = true; return s; }(), false } },
        { "an owner with a frozen entry", { [] { ProjectSettingsSharingState s; s.sharedFrozenEntryAvailable = true; return s; }(), true } },
        { "a viewer with a frozen entry", { [] { ProjectSettingsSharingState s; s.viewer = s.sharedFrozenEntryAvailable = true; return s; }(), true } },
        { "an owner whose recovery can be retried", { [] { ProjectSettingsSharingState s; s.canRetrySharedFrozenRecovery = true; return s; }(), true } },
        { "a viewer whose recovery can be retried", { [] { ProjectSettingsSharingState s; s.viewer = s.canRetrySharedFrozenRecovery = true; return s; }(), false } },
        { "a viewer with a recovery message", { [] { ProjectSettingsSharingState s; s.viewer = s.sharedFrozenRecoveryMessage = true; return s; }(), false } },
        { "another account's project", { [] { ProjectSettingsSharingState s; s.viewer = s.accountMismatch = true; return s; }(), true } },
        { "comments", { [] { ProjectSettingsSharingState s; s.commentsController = true; return s; }(), true } },
    };
    for (const auto& [label, c] : cases)
        EXPECT_EQ(projectSettingsShowsSharing(c.first), c.second) << label;
}

class ProjectSettingsPopupTest : public testing::EditorScreenTest
{
protected:
    void SetUp() override
    {
        EditorScreenTest::SetUp();
        // Renames record themselves in the library's history under the home folder.
        environment.set("HOME", folder.path().string());
        projectFolderName = "Morning Sketch";
        writeProject({ "Drums", "Bass", "Keys" });
    }

    ProjectSettingsPopup& popup() { return screen->chrome().projectSettings(); }

    // The editor under a navigator, as in the app, for the popup's menus and dialogs.
    struct UnderNavigator
    {
        UnderNavigator(ui::ScaffoldMessenger& m, AudioEditorScreen& e) : messenger(m), editor(e)
        {
            navigator.setBounds(messenger.getLocalBounds());
            navigator.setHome(&editor);
            messenger.setPage(&navigator);
        }
        ~UnderNavigator()
        {
            while (navigator.getNumRoutes() > 0 && navigator.back())
                ;
            messenger.setPage(nullptr);
            navigator.setHome(nullptr);
            messenger.setPage(&editor);
        }
        ui::ScaffoldMessenger& messenger;
        AudioEditorScreen& editor;
        mutable ui::Navigator navigator;
    };
    juce::Component* dialog() { return findViewWithId(*screen, "project_settings_dialog"); }

    testing::ScopedEnvironment environment;
};

TEST_F(ProjectSettingsPopupTest, TheSettingsButtonDropsThePopupFromTheNamePillAndTakesItAway)
{
    auto& editor = open();
    const testing::ScopedAnalyticsRecording analytics;
    tap("audio_editor_project_settings_button");
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(popup().isOpen());

    // 340 wide, left-aligned to the pill and 10 under it.
    auto* pill = editor.body().topBar().projectNamePill();
    ASSERT_NE(pill, nullptr);
    const auto pillBounds = editor.getLocalArea(pill, pill->getLocalBounds());
    const auto bounds = editor.getLocalArea(dialog(), dialog()->getLocalBounds());
    EXPECT_EQ(bounds.getX(), std::max(11, pillBounds.getX()));
    EXPECT_EQ(bounds.getY(), pillBounds.getBottom() + 10);
    EXPECT_EQ(bounds.getWidth(), 340);
    EXPECT_LE(bounds.getHeight(), 428);

    // The sections with rows, in order; the others are not listed yet.
    for (const auto* id : { "project_settings_audio", "project_settings_timeline", "project_settings_midi", "project_settings_help" })
        EXPECT_NE(findViewWithId(*dialog(), id), nullptr) << id;
    for (const auto* id : { "project_settings_project", "project_settings_sharing" })
        EXPECT_EQ(findViewWithId(*dialog(), id), nullptr) << id;
    EXPECT_NE(findViewWithId(*dialog(), "project_settings_name_field"), nullptr);
    EXPECT_NE(findViewWithId(*dialog(), "project_settings_close_button"), nullptr);

    tap("audio_editor_project_settings_button");
    EXPECT_TRUE(settle());
    EXPECT_FALSE(popup().isOpen());
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(static_cast<bool>(editor.chrome().chromeFields().projectSettingsPopupSetState));

    // Each press is a toggle click with the state it asks for; the panel opened and closed once.
    std::vector<std::string> seen;
    for (const auto& [event, properties] : analytics->events)
        if (event == "daw_panel_opened" || event == "daw_panel_closed")
            seen.push_back(event + " " + properties.value("panel_id", ""));
        else if (event == "ui_click" && properties.value("control_id", "") == "project_settings_button")
            seen.push_back(properties.value("control_type", "") + " " + properties["value"].dump());
    EXPECT_EQ(seen, (std::vector<std::string> { "toggle true", "daw_panel_opened project_settings", "toggle false",
                                                "daw_panel_closed project_settings" }));
}

// The settings button pressed while the exit waits (here on the engine's
// pause) opens nothing: a name typed there would be lost with the editor.
TEST_F(ProjectSettingsPopupTest, TheSettingsButtonOpensNothingOnceTheEditorIsBeingLeft)
{
    auto& editor = open();
    auto& state = editor.getState();
    state.fields().transport.isPlaying = true;
    engine.held = { "pause" };
    auto leaving = state.handleBackPressed();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(state.fields().cloud.editorExitInProgress);
    ASSERT_FALSE(leaving.isDone());

    tap("audio_editor_project_settings_button");
    EXPECT_TRUE(settle());
    EXPECT_FALSE(popup().isOpen());
    EXPECT_EQ(dialog(), nullptr);

    engine.held.clear();
    engine.releaseHeld();
    EXPECT_TRUE(finish(leaving).succeeded());
}

// Once the exit has written the project (here it waits on the engine's
// shutdown), a switch pressed in the popup still open changes nothing: it
// shows what the saved project holds, and the file holds what it showed.
TEST_F(ProjectSettingsPopupTest, ASwitchPressedAfterTheExitSavedShowsWhatTheProjectKeeps)
{
    auto& editor = open();
    auto& state = editor.getState();
    popup().openProjectSettings();
    engine.held = { "shutdown" };
    auto leaving = state.handleBackPressed();
    ASSERT_TRUE(runUntil([&] { return ! engine.callsOf("shutdown").empty(); }));
    ASSERT_TRUE(state.fields().cloud.editsClosedForExit);
    ASSERT_TRUE(popup().isOpen());

    const std::pair<const char*, const char*> switches[] = {
        { "project_settings_allow_multiple_expanded_rows_switch", "allowMultipleExpandedRows" },
        { "project_settings_expand_rows_on_track_select_switch", "expandRowsOnTrackSelect" },
        { "project_settings_close_rows_on_outside_tap_switch", "closeRowsOnOutsideTap" },
        { "project_settings_spacebar_stop_returns_switch", "desktopSpacebarStopReturnsToStart" },
        { "project_settings_follow_playhead_switch", "desktopFollowPlayhead" },
        { "project_settings_follow_playhead_continuous_switch", "desktopFollowPlayheadContinuous" },
    };
    popup().menu()->showSection(widgets::ProjectSettingsSection::timeline);
    ASSERT_TRUE(settle());
    std::map<std::string, bool> shown;
    for (const auto& [id, key] : switches)
    {
        SCOPED_TRACE(id);
        tap(id);
        const auto* after = dynamic_cast<juce::Button*>(findViewWithId(*dialog(), id));
        ASSERT_NE(after, nullptr);
        shown[key] = after->getToggleState();
        EXPECT_EQ(buildProjectJsonSnapshot(state.snapshotProjectDocument())["ui"][key], shown[key])
            << "the switch shows what the project does not hold";
    }

    engine.held.clear();
    engine.releaseHeld();
    EXPECT_TRUE(finish(leaving).succeeded());
    closeEditor();
    const auto saved = Json::parse(std::ifstream(projectDir() / "project.json"))["ui"];
    for (const auto& [key, on] : shown)
        EXPECT_EQ(saved[key], on) << key << ": the switch showed what was never saved";
}

// The metronome rows ask the same gate as the project: once the exit has
// written the project, a press or a drag in the popup still open is refused,
// and the row shows what the project keeps instead of what was pressed.
TEST_F(ProjectSettingsPopupTest, TheMetronomeRowsAfterTheExitSavedShowWhatTheProjectKeeps)
{
    auto& editor = open();
    auto& state = editor.getState();
    popup().openProjectSettings();
    popup().menu()->showSection(widgets::ProjectSettingsSection::audio);
    ASSERT_TRUE(settle());
    const bool enabled = state.project().settings.metronomeEnabled;
    const double volume = state.project().settings.metronomeVolume;
    engine.held = { "shutdown" };
    auto leaving = state.handleBackPressed();
    ASSERT_TRUE(runUntil([&] { return ! engine.callsOf("shutdown").empty(); }));
    ASSERT_TRUE(state.fields().cloud.editsClosedForExit);

    tap("project_settings_metronome_switch");
    const auto* metronome = dynamic_cast<juce::Button*>(findViewWithId(*dialog(), "project_settings_metronome_switch"));
    ASSERT_NE(metronome, nullptr);
    EXPECT_EQ(metronome->getToggleState(), enabled) << "the switch shows what the project does not hold";

    auto* row = findViewWithId(*dialog(), "project_settings_metronome_volume");
    ASSERT_NE(row, nullptr);
    auto* slider = testing::findView<juce::Slider>(*row);
    ASSERT_NE(slider, nullptr);
    slider->setValue(volume < 0.5 ? 0.9 : 0.1, juce::sendNotificationSync);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(slider->getValue(), volume) << "the slider shows what the project does not hold";

    engine.held.clear();
    engine.releaseHeld();
    EXPECT_TRUE(finish(leaving).succeeded());
    closeEditor();
    const auto saved = Json::parse(std::ifstream(projectDir() / "project.json"))["ui"];
    EXPECT_EQ(saved["metronomeEnabled"], enabled);
    EXPECT_DOUBLE_EQ(saved["metronomeVolume"].get<double>(), volume);
}

TEST_F(ProjectSettingsPopupTest, EveryHookIsRequired)
{
    auto& editor = open();
    const ProjectSettingsPopup::Hooks complete { [] { return true; }, [] { return true; }, [] {} };
    const std::pair<const char*, std::function<void(ProjectSettingsPopup::Hooks&)>> cases[] = {
        { "isMounted", [](auto& h) { h.isMounted = nullptr; } },
        { "allowProjectMutation", [](auto& h) { h.allowProjectMutation = nullptr; } },
        { "collapseChatWindow", [](auto& h) { h.collapseChatWindow = nullptr; } },
    };
    for (const auto& [name, drop] : cases)
    {
        auto hooks = complete;
        drop(hooks);
        EXPECT_THROW(ProjectSettingsPopup(editor.getState(), hooks), std::invalid_argument) << name;
    }
    EXPECT_NO_THROW(ProjectSettingsPopup(editor.getState(), complete));
}

TEST_F(ProjectSettingsPopupTest, ATypedNameIsCommittedOnceAndOnlyWhenItChangesTheName)
{
    struct Case
    {
        const char* typed;
        bool submitFirst, changePageFirst;
        const char* name;
        const char* draft;
    };
    const Case cases[] = {
        { "Evening Light", false, false, "Evening Light", "Evening Light" },
        { "   ", false, false, "Morning Sketch", "Morning Sketch" },
        { "Morning Sketch ", false, false, "Morning Sketch", "Morning Sketch " },
        { "Night Drive", true, false, "Night Drive", "Night Drive" }, // "done", then closed at once: joined
        { "Dawn Chorus", false, true, "Dawn Chorus", "Dawn Chorus" },  // a page change saves it
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        const testing::DebugCapture debug;
        auto& editor = open();
        popup().openProjectSettings();
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(popup().nameDraft(), "Morning Sketch");
        popup().nameTyped(c.typed);
        if (c.submitFirst)
        {
            popup().nameSubmitted();
            EXPECT_TRUE(popup().renameRunning());
        }
        if (c.changePageFirst)
        {
            popup().menu()->showSection(widgets::ProjectSettingsSection::help);
            EXPECT_TRUE(popup().renameRunning());
            EXPECT_TRUE(finish(popup().commitProjectSettingsName()).succeeded());
            EXPECT_EQ(editor.getState().project().projectName, c.name);
        }
        EXPECT_TRUE(finish(popup().closeProjectSettings()).succeeded());
        EXPECT_TRUE(settle());
        EXPECT_FALSE(popup().isOpen());
        EXPECT_FALSE(popup().renameRunning());
        EXPECT_EQ(editor.getState().project().projectName, c.name);
        EXPECT_EQ(popup().nameDraft(), c.draft);
        EXPECT_EQ(editor.body().topBar().shownTitle(), c.name);
        // One folder, under the name: a second rename would have moved it on.
        std::vector<std::string> folders;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.is_directory() && std::filesystem::exists(entry.path() / "project.json"))
                folders.push_back(entry.path().filename().string());
        EXPECT_EQ(folders, std::vector<std::string> { c.name });
        EXPECT_EQ(debug.text().find("rename failed"), std::string::npos) << debug.text();
        closeEditor();
        std::filesystem::remove_all(folder.path() / c.name);
        writeProject({ "Drums", "Bass", "Keys" });
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

TEST_F(ProjectSettingsPopupTest, AProjectThatMayNotChangeKeepsItsNameAndItsFieldIsDisabled)
{
    auto& editor = open();
    editor.getState().setCanMutateProject(false);
    popup().openProjectSettings();
    auto* field = dynamic_cast<juce::TextEditor*>(findViewWithId(*dialog(), "project_settings_name_field"));
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isEnabled());
    popup().nameTyped("Elsewhere");
    EXPECT_EQ(popup().nameDraft(), "Morning Sketch");
    EXPECT_TRUE(finish(popup().closeProjectSettings()).succeeded());
    EXPECT_EQ(editor.getState().project().projectName, "Morning Sketch");
}

// The rights can change while the popup is open (a newer copy written
// elsewhere, a shared role reduced or restored), and a recording can start
// or end: the next refresh of the editor makes the page again, so no control
// stays live where it may not act, or inert where it may.
TEST_F(ProjectSettingsPopupTest, AnOpenPopupFollowsTheRightsAndTheRecordingThatGateItsControls)
{
    auto& editor = open();
    popup().openProjectSettings();
    ASSERT_TRUE(settle());
    const auto fieldEnabled = [&] {
        auto* field = dynamic_cast<juce::TextEditor*>(findViewWithId(*dialog(), "project_settings_name_field"));
        return field != nullptr && field->isEnabled();
    };
    ASSERT_TRUE(fieldEnabled());
    for (const bool canMutate : { false, true })
    {
        editor.getState().setCanMutateProject(canMutate);
        editor.getState().refreshAudioEditorView({});
        ASSERT_TRUE(settle());
        EXPECT_EQ(fieldEnabled(), canMutate);
    }

    // The page with the name holds no engine menu: a recording remakes nothing
    // there, so a name being typed keeps its field.
    const juce::Component::SafePointer<juce::Component> nameField = findViewWithId(*dialog(), "project_settings_name_field");
    editor.getState().fields().recording.isRecordingAudio = true;
    editor.getState().refreshAudioEditorView({});
    ASSERT_TRUE(settle());
    EXPECT_NE(nameField.getComponent(), nullptr);
    editor.getState().fields().recording.isRecordingAudio = false;

    // A recording that starts or ends under the open page gates the buffer size the same way.
    popup().menu()->showSection(widgets::ProjectSettingsSection::audio);
    ASSERT_TRUE(settle());
    const auto bufferSizeEnabled = [&] {
        auto* size = findViewWithId(*dialog(), "daw-buffer-size:512");
        return size != nullptr && size->isEnabled();
    };
    ASSERT_TRUE(bufferSizeEnabled());
    for (const bool recording : { true, false })
    {
        editor.getState().fields().recording.isRecordingAudio = recording;
        editor.getState().refreshAudioEditorView({});
        ASSERT_TRUE(settle());
        EXPECT_EQ(bufferSizeEnabled(), ! recording);
    }
}

// The exit closes edits once its save begins: a name typed, a crossfade mode
// or a metronome press would be refused, so the open page is made again with
// them inert, and live when a failed save hands the editor back.
TEST_F(ProjectSettingsPopupTest, AnOpenPopupsControlsAreInertWhileTheExitKeepsEditsOut)
{
    auto& editor = open();
    auto& state = editor.getState();
    popup().openProjectSettings();
    ASSERT_TRUE(settle());
    const std::pair<widgets::ProjectSettingsSection, const char*> controls[] = {
        { widgets::ProjectSettingsSection::project, "project_settings_name_field" },
        { widgets::ProjectSettingsSection::timeline, "project_settings_crossfade_selector" },
        { widgets::ProjectSettingsSection::audio, "project_settings_metronome_switch" },
        { widgets::ProjectSettingsSection::audio, "daw-buffer-size:512" },
    };
    for (const auto& [section, id] : controls)
    {
        SCOPED_TRACE(id);
        popup().menu()->showSection(section);
        ASSERT_TRUE(settle());
        for (const bool closed : { true, false })
        {
            state.fields().cloud.editsClosedForExit = closed;
            state.refreshAudioEditorView({});
            ASSERT_TRUE(settle());
            auto* control = findViewWithId(*dialog(), id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->isEnabled(), ! closed) << (closed ? "edits closed" : "edits reopened");
        }
    }
}

// The computer keyboard plays no notes in this editor: a project saved with
// its MIDI input switched on reserves none of the letter keys, so the
// shortcuts dialog shows no reservation and no conflict keeps "Done" off.
TEST_F(ProjectSettingsPopupTest, TheShortcutsDialogReservesNoKeysForAComputerKeyboardThatPlaysNoNotes)
{
    auto& editor = open();
    const UnderNavigator under(messenger, editor);
    editor.getState().project().settings.desktopKeyboardMidiEnabled = true;
    popup().openProjectSettings();
    popup().menu()->showSection(widgets::ProjectSettingsSection::help);
    ASSERT_TRUE(settle());
    auto* card = dynamic_cast<juce::Button*>(findViewWithId(*dialog(), "project_settings_keyboard_shortcuts"));
    ASSERT_NE(card, nullptr);
    card->triggerClick();
    ASSERT_TRUE(runUntil([&] { return testing::findView<DesktopShortcutSettingsDialog>(under.navigator) != nullptr; }));
    auto* shortcuts = testing::findView<DesktopShortcutSettingsDialog>(under.navigator);
    EXPECT_TRUE(shortcuts->doneEnabled());
    EXPECT_EQ(shortcuts->conflictMessage("restart_song"), std::nullopt);
    shortcuts->close();
    ASSERT_TRUE(settle());
}

TEST_F(ProjectSettingsPopupTest, TheBehaviourSwitchesStoreTheirKeysAndOnlyMultipleRowsOffCollapses)
{
    auto& editor = open();
    auto& state = editor.getState();
    const auto expanded = [&] {
        std::vector<bool> open;
        for (std::size_t i = 0; i < state.rows().localStates().size(); ++i)
            open.push_back(state.rows().localState(i).expanded);
        return open;
    };
    for (std::size_t i = 0; i < 3; ++i)
        state.rows().localState(i).expanded = true;
    state.fields().selection.selectedRowIndex = 1;
    popup().openProjectSettings();

    struct Case
    {
        TimelineBehaviorSetting setting;
        const char* key;
        bool on;
        std::vector<bool> rows;
    };
    const Case cases[] = {
        { TimelineBehaviorSetting::allowMultipleExpandedRows, "allowMultipleExpandedRows", false, { false, true, false } },
        { TimelineBehaviorSetting::allowMultipleExpandedRows, "allowMultipleExpandedRows", true, { false, true, false } },
        { TimelineBehaviorSetting::expandRowsOnTrackSelect, "expandRowsOnTrackSelect", false, { false, true, false } },
        { TimelineBehaviorSetting::closeRowsOnOutsideTap, "closeRowsOnOutsideTap", false, { false, true, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + (c.on ? " on" : " off"));
        state.projectAutosaveCoordinator().dispose();
        popup().setTimelineBehavior(c.setting, c.on);
        EXPECT_TRUE(state.projectAutosaveCoordinator().hasPendingTimer());
        EXPECT_EQ(popup().timelineBehavior(c.setting), c.on);
        EXPECT_EQ(buildProjectJsonSnapshot(state.snapshotProjectDocument())["ui"][c.key], c.on);
        EXPECT_EQ(expanded(), c.rows);
    }
    // A change rebuilds the open page from the project on the next turn.
    popup().menu()->showSection(widgets::ProjectSettingsSection::timeline);
    const auto outsideSwitch = [&] {
        return dynamic_cast<juce::Button*>(findViewWithId(*dialog(), "project_settings_close_rows_on_outside_tap_switch"));
    };
    auto* before = outsideSwitch();
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->getToggleState());
    // Watched, not compared by address: a new switch may take the old one's memory.
    const juce::Component::SafePointer<juce::Button> old(before);
    popup().setTimelineBehavior(TimelineBehaviorSetting::closeRowsOnOutsideTap, true);
    EXPECT_TRUE(settle());
    auto* after = outsideSwitch();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(old.getComponent(), nullptr) << "the page was not rebuilt";
    EXPECT_TRUE(after->getToggleState());
    EXPECT_EQ(popup().menu()->currentSection(), widgets::ProjectSettingsSection::timeline);
}

// The page scrolled down: a switch pressed there rebuilds the page, which
// stays where it was scrolled, with the new switch under the pointer.
TEST_F(ProjectSettingsPopupTest, ASwitchPressedFarDownThePageKeepsThePageWhereItWasScrolled)
{
    open();
    popup().openProjectSettings();
    popup().menu()->showSection(widgets::ProjectSettingsSection::timeline);
    ASSERT_TRUE(settle());
    auto* viewport = testing::findView<juce::Viewport>(*dialog());
    ASSERT_NE(viewport, nullptr);
    const auto scrollRange = viewport->getViewedComponent()->getHeight() - viewport->getMaximumVisibleHeight();
    ASSERT_GT(scrollRange, 100) << "the page does not scroll";

    for (const auto* id : { "project_settings_expand_rows_on_track_select_switch", "project_settings_follow_playhead_switch",
                            "project_settings_follow_playhead_continuous_switch" })
    {
        SCOPED_TRACE(id);
        viewport->setViewPosition(0, scrollRange - 20);
        ASSERT_TRUE(settle());
        const auto scrolled = viewport->getViewPositionY();
        auto* pressed = findViewWithId(*dialog(), id);
        ASSERT_NE(pressed, nullptr);
        const auto where = dialog()->getLocalArea(pressed, pressed->getLocalBounds());
        const bool wasOn = dynamic_cast<juce::Button&>(*pressed).getToggleState();
        tap(id);
        auto* now = findViewWithId(*dialog(), id);
        ASSERT_NE(now, nullptr);
        EXPECT_NE(dynamic_cast<juce::Button&>(*now).getToggleState(), wasOn);
        EXPECT_EQ(viewport->getViewPositionY(), scrolled);
        EXPECT_EQ(dialog()->getLocalArea(now, now->getLocalBounds()), where);
    }
}

// The timeline beside the open popup draws overlaps by the crossfade mode:
// a mode chosen in the popup shows there at once, not once the popup closes.
TEST_F(ProjectSettingsPopupTest, ACrossfadeModeChosenInThePopupShowsOnTheTimelineAtOnce)
{
    auto& editor = open();
    // The mode's menu is a route.
    const UnderNavigator under(messenger, editor);
    auto& navigator = under.navigator;

    popup().openProjectSettings();
    popup().menu()->showSection(widgets::ProjectSettingsSection::timeline);
    ASSERT_TRUE(settle());
    const auto drawnMode = [&] { return editor.body().timeline().state().description()->crossfadeMode; };
    ASSERT_EQ(drawnMode(), "equal_power");

    auto* selector = testing::findView<CrossfadeModeSelector>(*dialog());
    ASSERT_NE(selector, nullptr);
    selector->openMenu();
    ASSERT_TRUE(settle());
    ASSERT_NE(navigator.currentRoute(), nullptr);
    ui::Route::popFrom(navigator.currentRoute()->getContent(), std::string("off"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(popup().isOpen());
    EXPECT_EQ(editor.getState().project().settings.crossfadeMode, "off");
    EXPECT_EQ(drawnMode(), "off");
}

// The cards' and switches' sentences are read whole in every language: they
// wrap where the kit breaks lines (Japanese ones too, never before a closing
// mark), and each card grows to hold them.
TEST_F(ProjectSettingsPopupTest, EveryCardShowsItsWholeSubtitleInEveryLanguage)
{
    using Section = widgets::ProjectSettingsSection;
    const struct
    {
        Section section;
        const char* key;
        const char* subtitle;
    } cards[] = {
        { Section::help, "project_settings_recovery", "Review recovered backups and missing media/plugin notices." },
        { Section::help, "project_settings_keyboard_shortcuts", "View, remap, and reset desktop shortcuts." },
        { Section::help, "project_settings_desktop_diagnostics", "Check audio device, CPU, buffer, and scan state." },
        { Section::midi, "project_settings_plugin_manager", "Rescan, favorite, or hide desktop plugins." },
        { Section::timeline, "project_settings_allow_multiple_expanded_rows_switch",
          "Keep more than one track row expanded on desktop and tablet layouts." },
        { Section::timeline, "project_settings_spacebar_stop_returns_switch",
          "When stopping playback with Space, jump back to the point where playback started." },
        { Section::timeline, "project_settings_follow_playhead_switch",
          "Keep the arrange view on the playhead while playing, recording, looping, or jumping to the start." },
    };
    open();
    for (const auto* language : { "en", "ko", "ja" })
    {
        ui::Translation::setLanguage(language);
        for (const auto& c : cards)
        {
            SCOPED_TRACE(std::string(language) + " " + c.key);
            popup().openProjectSettings();
            popup().menu()->showSection(c.section);
            ASSERT_TRUE(settle());
            auto* card = findViewWithId(*dialog(), c.key);
            ASSERT_NE(card, nullptr);
            const auto expected = juce::String::fromUTF8(L10n::translate(ui::Translation::currentContext(), c.subtitle).c_str());
            ui::KitText* subtitle = nullptr;
            for (auto* child : card->getChildren())
                if (auto* text = dynamic_cast<ui::KitText*>(child); text != nullptr && text->getText() == expected)
                    subtitle = text;
            ASSERT_NE(subtitle, nullptr) << "the subtitle is not set as a wrapping text";
            EXPECT_GE(static_cast<float>(subtitle->getHeight()), subtitle->getPreferredHeight(static_cast<float>(subtitle->getWidth())));
            EXPECT_TRUE(card->getLocalBounds().contains(subtitle->getBounds()));
            tap("project_settings_close_button");
        }
    }
    ui::Translation::setLanguage("en");
}

// The plug-in manager's card under an open popup follows a rescan: it says
// that one runs, then counts what it found, without the popup being opened again.
TEST_F(ProjectSettingsPopupTest, ThePluginManagerCardFollowsARescanWhileThePopupIsOpen)
{
    auto& editor = open();
    popup().openProjectSettings();
    popup().menu()->showSection(widgets::ProjectSettingsSection::midi);
    ASSERT_TRUE(settle());
    const auto card = [&] {
        return dynamic_cast<widgets::ProjectSettingsActionCard*>(findViewWithId(*dialog(), "project_settings_plugin_manager"));
    };
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(card()->getDescription(), "Rescan, favorite, or hide desktop plugins.");

    engine.held = { "rescanPlugins" };
    auto rescan = editor.getState().objects().desktopPlugins->beginDesktopPluginRescan();
    ASSERT_TRUE(runUntil([&] { return ! engine.callsOf("rescanPlugins").empty(); }));
    ASSERT_TRUE(settle());
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(card()->getDescription(), juce::String::fromUTF8("Scanning plug-ins\xe2\x80\xa6"));

    const auto plugin = [](const std::string& id, const std::string& name) {
        return EncodableValue(EncodableMap { { EncodableValue("id"), EncodableValue(id) }, { EncodableValue("name"), EncodableValue(name) },
                                             { EncodableValue("format"), EncodableValue("VST3") } });
    };
    engine.releaseHeld(success(EncodableValue(EncodableList { plugin("/plugs/A.vst3", "A"), plugin("/plugs/B.vst3", "B") })));
    ASSERT_TRUE(finish(rescan).succeeded());
    ASSERT_TRUE(settle());
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(card()->getPillLabel(), "2");
    EXPECT_EQ(card()->getDescription(), "Rescan, favorite, or hide desktop plugins.");
}

// A drag moves the slider through many values: each reaches the project and
// the engine, and the slider under the pointer stays the same one.
TEST_F(ProjectSettingsPopupTest, TheMetronomeVolumeSliderKeepsItsDragAcrossItsChanges)
{
    auto& editor = open();
    auto& state = editor.getState();
    popup().openProjectSettings();
    popup().menu()->showSection(widgets::ProjectSettingsSection::audio);
    ASSERT_TRUE(settle());
    auto* row = findViewWithId(*dialog(), "project_settings_metronome_volume");
    ASSERT_NE(row, nullptr);
    auto* slider = testing::findView<juce::Slider>(*row);
    ASSERT_NE(slider, nullptr);
    const juce::Component::SafePointer<juce::Slider> dragged(slider);
    for (const double volume : { 0.6, 0.7, 0.8 })
    {
        slider->setValue(volume, juce::sendNotificationSync);
        ASSERT_TRUE(settle());
        ASSERT_NE(dragged.getComponent(), nullptr) << "the slider was made again under its drag at " << volume;
        EXPECT_DOUBLE_EQ(state.project().settings.metronomeVolume, volume);
    }
}

// The popup's root page and each of its section pages, cut from the editor
// at 1440 x 900, compared with tests/golden/editor/settings_<page>_<language>.png
// (root, audio, timeline, midi and help). Regenerate after an intended change with
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ProjectSettingsPopupTest.Looks*'
TEST_F(ProjectSettingsPopupTest, LooksLikeItsGoldensInEveryLanguage)
{
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        auto& editor = open();
        popup().openProjectSettings();
        EXPECT_TRUE(settle());
        const auto shot = [&](const char* name) {
            auto* body = dialog();
            ASSERT_NE(body, nullptr);
            const auto area = editor.getLocalArea(body, body->getLocalBounds()).expanded(8);
            const auto image = testing::renderOffscreen(editor, 1440, 900).getClippedImage(area).createCopy();
            const auto problem = testing::compareWithGolden(image, juce::String("editor/settings_") + name + "_" + language);
            EXPECT_TRUE(problem.isEmpty()) << problem;
        };
        shot("root");
        for (const auto& [section, name] : { std::pair { widgets::ProjectSettingsSection::audio, "audio" },
                                             std::pair { widgets::ProjectSettingsSection::timeline, "timeline" },
                                             std::pair { widgets::ProjectSettingsSection::midi, "midi" },
                                             std::pair { widgets::ProjectSettingsSection::help, "help" } })
        {
            SCOPED_TRACE(name);
            popup().menu()->showSection(section);
            EXPECT_TRUE(settle());
            shot(name);
        }
        closeEditor();
        engine = testing::ProjectLoadEngineDouble {};
        engine.install(engineChannel());
    }
}

} // namespace
} // namespace tramelo
