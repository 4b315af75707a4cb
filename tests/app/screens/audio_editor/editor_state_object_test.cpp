/*
 * Checks the editor's state object as a whole: what making it touches, what it starts with, which
 * services it refuses to be made without, and how its clips and row table behave under edits. Each
 * test builds AudioEditorScreenState2 from service doubles and unanswered dialogs, then reads its
 * project, fields and objects directly. The row tests go through the row table, which keeps the
 * mix states, local states, held peaks, selection and meter frames in step with the project's
 * rows. Code that replaces the row list directly has to call syncRowLocalStateToRowCount
 * afterwards, and several tests take that path. The last test compares the table with a simple
 * list of ids over many random edits.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <fstream>
#include <random>
#include <regex>
#include <set>

namespace tramelo
{
namespace
{

// Collects directories as well as files, so a new empty folder also shows up as a difference. The
// root must exist, as the iterator throws otherwise.
std::set<std::filesystem::path> filesUnder(const std::filesystem::path& root)
{
    std::set<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        found.insert(entry.path());
    return found;
}

class EditorStateConstructionTest : public testing::FakeEngineTest
{
};

TEST_F(EditorStateConstructionTest, TouchesNoEngineAndNoFile)
{
    testing::TemporaryFolder home;
    // The folders are made before the snapshot, so they are part of both listings and only
    // something the editor creates or removes can make them differ.
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "cache");
    testing::ScopedEnvironment environment;
    // HOME and the XDG variables are redirected before the editor is made, so that paths derived
    // from them fall inside the watched folder.
    environment.set("HOME", home.path().string());
    environment.set("XDG_CONFIG_HOME", (home / "config").string());
    environment.set("XDG_DATA_HOME", (home / "data").string());
    environment.set("XDG_CACHE_HOME", (home / "cache").string());
    const auto before = filesUnder(home.path());

    {
        // The inner block ends the editor's life before the checks, and the loop runs both during
        // it and after it. Work queued by construction or by destruction therefore has 200 ms to
        // show itself as an engine call or a file.
        AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
        runUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    runUntil([] { return false; }, std::chrono::milliseconds(200));

    // The message is evaluated only when the check fails, so front() is not called while the list
    // of calls is empty.
    EXPECT_TRUE(calls.empty()) << methodsCalled().front();
    EXPECT_EQ(filesUnder(home.path()), before);
}

class EditorViewerRenderFolderTest : public testing::FakeTimeTest
{
};

TEST_F(EditorViewerRenderFolderTest, LivesInThePrivateCacheAndGoesWithTheEditor)
{
    testing::TemporaryFolder home;
    // A cache folder another program left readable by everyone.
    std::filesystem::create_directories(home / "cache/tramelo");
    // Starts the existing folder at 0755, so the later check for 0700 proves that the editor
    // tightens a folder it did not create.
    std::filesystem::permissions(home / "cache/tramelo", std::filesystem::perms(0755));
    testing::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_CACHE_HOME", (home / "cache").string());

    auto state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
    // Both requests are made before the loop runs, so the second arrives while the first may still
    // be unfinished. They must end with the same folder, not with one each.
    const auto first = AudioEditorScreenState2TestAccess::viewerRenderFolder(*state);
    const auto second = AudioEditorScreenState2TestAccess::viewerRenderFolder(*state);
    ASSERT_TRUE(runUntil([&] { return first.isDone() && second.isDone(); }));
    const auto folder = first.outcome().value();
    EXPECT_EQ(second.outcome().value(), folder) << "made once per editor";

    EXPECT_EQ(folder.parent_path(), home / "cache/tramelo");
    EXPECT_TRUE(folder.filename().string().starts_with("tramelo_viewer_render_"));
    // The name must be longer than the prefix, so there is a suffix after it and not a bare fixed
    // name.
    EXPECT_GT(folder.filename().string().size(), std::string("tramelo_viewer_render_").size());
    const auto ownerOnly = std::filesystem::perms(0700);
    // The mask keeps just the permission bits, and equality with 0700 means that group and others
    // have none.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::mask, ownerOnly);
    EXPECT_EQ(std::filesystem::status(home / "cache/tramelo").permissions() & std::filesystem::perms::mask, ownerOnly);

    // A file inside makes the later check stricter: removing a directory that is not empty needs a
    // recursive removal.
    std::ofstream(folder / "render.wav") << "pcm";
    state.reset();
    // The folder's removal is checked only after the loop has gone quiet, which leaves room for
    // clean-up that runs as a task.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Literal values are written out on purpose, so a changed default fails here instead of passing by
// comparison with itself. The project's values and the view's fields are read from separate
// objects of the same state.
TEST(EditorStateObject, StartsWithTheDesignDefaults)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    const auto& project = state.project();
    const auto& f = state.fields();

    // The project and its saved settings.
    EXPECT_EQ(project.tempo, 120.0);
    EXPECT_EQ(project.timeSignatureNumerator, 4);
    EXPECT_EQ(project.timeSignatureDenominator, 4);
    EXPECT_EQ(project.masterGain, 2.0);
    EXPECT_EQ(project.masterPan, 0.5);
    EXPECT_EQ(project.projectName, "Untitled Project");
    EXPECT_FALSE(project.requiresProjectNaming);
    EXPECT_TRUE(project.rows.empty());
    EXPECT_TRUE(project.clips.empty());
    EXPECT_EQ(project.settings.crossfadeMode, "equal_power");
    EXPECT_FALSE(project.settings.loopEnabled);
    EXPECT_FALSE(project.settings.metronomeEnabled);
    EXPECT_EQ(project.settings.metronomeVolume, 0.5);
    EXPECT_EQ(project.settings.sampleRate, 44100);
    EXPECT_EQ(project.settings.bufferSize, 512);
    EXPECT_TRUE(project.settings.allowMultipleExpandedRows);
    EXPECT_TRUE(project.settings.expandRowsOnTrackSelect);
    EXPECT_TRUE(project.settings.closeRowsOnOutsideTap);
    EXPECT_FALSE(project.settings.desktopFollowPlayhead);
    EXPECT_FALSE(project.settings.desktopSpacebarStopReturnsToStart);

    // Inputs, recording and MIDI.
    EXPECT_EQ(f.liveMidi.liveMidiTargetClipIndex, -2);
    EXPECT_FALSE(f.audioDevices.selectedInputDeviceName.has_value());
    EXPECT_EQ(f.audioDevices.inputChannelStart, 0);
    EXPECT_EQ(f.audioDevices.inputChannelCount, 1);
    EXPECT_EQ(f.microphone.microphonePermission, MicrophonePermission::denied);

    // View state.
    EXPECT_EQ(f.popups.activeTopPopup, TopPopupType::none);
    EXPECT_TRUE(f.rightPanel.tabletRightPanelCollapsed);
    EXPECT_EQ(f.rightPanel.tabletRightPanelTab, "fx");
    EXPECT_EQ(f.rightPanel.tabletRowPanelTab, 1);
    EXPECT_FALSE(f.popups.midiClipEditorOpen);
    EXPECT_FALSE(f.popups.pitchLabEditorOpen);
    EXPECT_FALSE(f.popups.captureDeckOpen);
    EXPECT_EQ(f.exportPanel.audioExportSettings, AudioExportSettings {});
    EXPECT_FALSE(f.sampleBrowser.sampleBrowserVisible);
    EXPECT_EQ(f.sampleBrowser.sampleBrowserViewState.filter, "all");
    EXPECT_EQ(f.desktopPreferences.desktopSliderWheelSensitivity, DesktopSliderWheelSensitivity());
    // The timeline's top controls live on its controller, which starts from the same record.
    EXPECT_EQ(AudioCanvasTimelineController().topControlsState(),
              (TimelineTopControlsState { true, TimelineGridMode::adaptive, 4, "1/4", "Select", "near_me_outlined", true }));

    // Session.
    EXPECT_TRUE(f.startup.editorLoading);
    // Row selection starts at 0 even though there are no rows yet, while the clip selection starts
    // at -1. The row table tests below rely on the same resting value for an empty table.
    EXPECT_EQ(f.selection.selectedRowIndex, 0);
    EXPECT_EQ(f.selection.primarySelectedClipIndex, -1);
    EXPECT_EQ(f.cloud.deviceDraftStatusGeneration, -1);
    EXPECT_EQ(f.serviceState.oneButtonMixProfileId, "tramelo_producer");
    EXPECT_EQ(f.chat.aiBatchTitle, "Processing");

    // Values of the application's own types.
    const auto& o = state.objects();
    EXPECT_FALSE(o.copiedClip.has_value());
    EXPECT_FALSE(o.copiedClipGroup.has_value());
    EXPECT_FALSE(o.accountMismatch.has_value());
    // Nothing has supplied the sign-in service at this point, but the network client already
    // exists after construction alone.
    EXPECT_EQ(o.authService, nullptr);
    EXPECT_NE(o.networkClient, nullptr);
    EXPECT_EQ(o.audioRouteInfo.outputRouteKind, AudioRouteKind::unknown);
    // The expected formats come from the running platform, so the check holds wherever the tests
    // run.
    EXPECT_EQ(o.platformCapabilities.supportedPluginFormats, PlatformCapabilities::current().supportedPluginFormats);
}

TEST(EditorStateObject, EachEditorGetsFreshVersionFourIds)
{
    AudioEditorScreenState2 first(testing::editorServiceDoubles(), testing::unansweredDialogs());
    AudioEditorScreenState2 second(testing::editorServiceDoubles(), testing::unansweredDialogs());
    // The pattern fixes the two places that mark a random UUID: the third group starts with 4, the
    // version, and the fourth with 8, 9, a or b, the variant. The letters must be lower case.
    const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (auto* state : { &first, &second })
    {
        EXPECT_TRUE(std::regex_match(state->fields().chat.chatSessionId, v4));
        EXPECT_TRUE(std::regex_match(state->fields().audioRoute.editorInstanceId, v4));
        EXPECT_TRUE(std::regex_match(state->access().fields().editRequestAttempt.operationId(), v4));
    }
    EXPECT_NE(first.fields().chat.chatSessionId, second.fields().chat.chatSessionId);
    // Ids must differ within one editor as well as between two, so a single id shared by the chat
    // session and the editor instance would fail.
    EXPECT_NE(first.fields().chat.chatSessionId, first.fields().audioRoute.editorInstanceId);
}

TEST(EditorStateObject, LateBoundServicesFailWhenReadBeforeInitialisation)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    EXPECT_THROW(state.accessPolicy(), std::logic_error);
    EXPECT_THROW(state.persistence(), std::logic_error);

    // Binding is allowed once. The second bind below throws, and it must do so before changing
    // anything: the policy stays local and canEdit() remains true instead of turning into the
    // denied one.
    state.bindAccessPolicy(DawProjectAccessPolicy::local());
    EXPECT_TRUE(state.accessPolicy().canEdit());
    EXPECT_THROW(state.bindAccessPolicy(DawProjectAccessPolicy::denied()), std::logic_error);
    EXPECT_TRUE(state.accessPolicy().canEdit());
}

// Durations start at zero even where the fields are made in memory that held
// something else (a default-initialised member does not clear them).
TEST(EditorStateObject, DurationFieldsStartAtZero)
{
    // Raw memory is filled with a non-zero pattern before the object is made in it, so a duration
    // without an initialiser would read as garbage instead of a lucky zero.
    auto* memory = static_cast<unsigned char*>(::operator new(sizeof(EditorStateFields)));
    std::memset(memory, 0xA5, sizeof(EditorStateFields));
    // There are deliberately no parentheses or braces after the type. Value-initialisation could
    // clear the memory first and hide a duration that lacks its own initialiser.
    auto* fields = new (memory) EditorStateFields;
    const auto& transport = fields->transport;
    // The check in this loop is an EXPECT, not an ASSERT, so a failure still reaches the
    // destructor call and the release of the memory below.
    for (const auto duration : { transport.transportPosition,
                                 transport.transportClockAnchorAt, transport.lastTransportPollAt,
                                 transport.lastPlayheadPublishAt, transport.lastFxUiPlaybackRefresh,
                                 transport.transportPollApplyNotBefore, transport.transportAutoStopNotBefore,
                                 transport.playbackStartPosition, transport.clipLoopPreviewReturnPosition,
                                 fields->midiRecording.lastMidiRecordVisualRefresh })
        EXPECT_EQ(duration.count(), 0);
    // An object made by placement new is not destroyed by releasing its memory, so the destructor
    // is called by hand first and the raw block is freed after it.
    fields->~EditorStateFields();
    ::operator delete(memory);
}

// A service the product needs cannot be left out: the exit's naming step
// without its dialogs, the views, the notices or the route's pop would
// silently do nothing. An editor without one is never made.
TEST(EditorStateObject, AMissingRequiredServiceIsAConstructionError)
{
    using Services = AudioEditorScreenState2::Services;
    struct Case
    {
        const char* missing;
        // Takes both sets because a required callback may sit in the editor's services or in the
        // dialog services; each entry changes just one of them.
        std::function<void(Services&, EditorDialogServices&)> remove;
    };
    // The two entries that empty a whole set pin which name is reported when everything in it is
    // absent: showDialog for the dialogs and refreshAudioEditorView for the services. The waveform
    // decoders are tested one by one, since having one does not make up for the other.
    const Case cases[] = {
        { "showDialog", [](Services&, EditorDialogServices& d) { d.showDialog = nullptr; } },
        { "showConfirmDialog", [](Services&, EditorDialogServices& d) { d.showConfirmDialog = nullptr; } },
        { "showGlassDialog", [](Services&, EditorDialogServices& d) { d.showGlassDialog = nullptr; } },
        { "showBottomSheet", [](Services&, EditorDialogServices& d) { d.showBottomSheet = nullptr; } },
        { "showDialog", [](Services&, EditorDialogServices& d) { d = EditorDialogServices {}; } },
        { "refreshAudioEditorView", [](Services& s, EditorDialogServices&) { s.refreshAudioEditorView = nullptr; } },
        { "noticeHost", [](Services& s, EditorDialogServices&) { s.noticeHost = nullptr; } },
        { "popEditorRoute", [](Services& s, EditorDialogServices&) { s.popEditorRoute = nullptr; } },
        { "replaceEditorRoute", [](Services& s, EditorDialogServices&) { s.replaceEditorRoute = nullptr; } },
        { "backgroundRoute", [](Services& s, EditorDialogServices&) { s.backgroundRoute = nullptr; } },
        { "messengerAfterExit", [](Services& s, EditorDialogServices&) { s.messengerAfterExit = nullptr; } },
        { "captureException", [](Services& s, EditorDialogServices&) { s.captureException = nullptr; } },
        { "isMounted", [](Services& s, EditorDialogServices&) { s.isMounted = nullptr; } },
        { "l10nContext", [](Services& s, EditorDialogServices&) { s.l10nContext = nullptr; } },
        { "closeMasterAutomationLane", [](Services& s, EditorDialogServices&) { s.closeMasterAutomationLane = nullptr; } },
        { "snapTimelineFollowPlayhead", [](Services& s, EditorDialogServices&) { s.snapTimelineFollowPlayhead = nullptr; } },
        { "probeSampleDuration", [](Services& s, EditorDialogServices&) { s.probeSampleDuration = nullptr; } },
        { "waveformDecoders.overview", [](Services& s, EditorDialogServices&) { s.waveformDecoders.overview = nullptr; } },
        { "waveformDecoders.tile", [](Services& s, EditorDialogServices&) { s.waveformDecoders.tile = nullptr; } },
        { "previewPlayer", [](Services& s, EditorDialogServices&) { s.previewPlayer = nullptr; } },
        { "filePicker", [](Services& s, EditorDialogServices&) { s.filePicker = nullptr; } },
        { "exportSaveChooser", [](Services& s, EditorDialogServices&) { s.exportSaveChooser = nullptr; } },
        { "exportSuccess", [](Services& s, EditorDialogServices&) { s.exportSuccess = nullptr; } },
        { "revealTimelineRow", [](Services& s, EditorDialogServices&) { s.revealTimelineRow = nullptr; } },
        { "timelineController", [](Services& s, EditorDialogServices&) { s.timelineController = nullptr; } },
        { "revealTimelinePlayhead", [](Services& s, EditorDialogServices&) { s.revealTimelinePlayhead = nullptr; } },
        { "isEditorTextEntryActive", [](Services& s, EditorDialogServices&) { s.isEditorTextEntryActive = nullptr; } },
        { "refreshAudioEditorView", [](Services& s, EditorDialogServices&) { s = Services {}; } },
    };
    for (const auto& [missing, remove] : cases)
    {
        SCOPED_TRACE(missing);
        // Complete doubles are made afresh for each case, so the removal is the only difference
        // and an earlier case cannot cause the error.
        auto services = testing::editorServiceDoubles();
        auto dialogs = testing::unansweredDialogs();
        remove(services, dialogs);
        try
        {
            AudioEditorScreenState2 state(std::move(services), std::move(dialogs));
            // Reached only when the constructor did not throw. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "made without " << missing;
        }
        catch (const std::invalid_argument& error)
        {
            // The message has to contain the service's name, so a rejection for some other reason
            // does not count as a pass.
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

TEST(EditorClipObjects, ListsShareTheClipObjectsAndCompareByValue)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    AudioTrack take;
    take.clipId = "take";
    take.gain = 1.5;
    state.project().clips = { take };

    // An index or an undo action holding the clip sees later edits to it.
    const auto held = state.project().clips;
    state.project().clips[0]->gain = 0.5;
    EXPECT_TRUE(held[0].isSameObject(state.project().clips[0]));
    EXPECT_EQ(held[0]->gain, 0.5);

    // A clip made from a value is a new object equal in content.
    const EditorClip copy(*state.project().clips[0]);
    EXPECT_FALSE(copy.isSameObject(state.project().clips[0]));
    EXPECT_EQ(copy, state.project().clips[0]);
    // The handle is const but the clip behind it can still be changed. Only the copy's gain moves
    // to 2.0, so the two, equal a line earlier, now differ.
    copy->gain = 2.0;
    EXPECT_NE(copy, state.project().clips[0]);
}

// Gives each row a name derived from its id, so rows in a failure message can be told apart.
TimelineRow rowNamed(std::int64_t id)
{
    TimelineRow row;
    row.rowId = id;
    row.name = "Row " + std::to_string(id);
    return row;
}

TEST(EditorRowTable, NewRowGetsTheNewRowState)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    state.rows().appendRow(rowNamed(1));

    const auto& mix = state.project().rowStates.at(0);
    EXPECT_EQ(mix.gain, 2.0);
    EXPECT_EQ(mix.pan, 0.5);
    EXPECT_EQ(mix.volumeAutomation, (AutomationPoints { { 0.0, 0.75 } }));
    EXPECT_TRUE(mix.targetLanes.empty());
    EXPECT_TRUE(mix.automationClips.empty());
    EXPECT_EQ(mix.selectedAutomationTargetId, "volume");
    EXPECT_FALSE(mix.muted);
    EXPECT_FALSE(mix.soloed);
    const auto& local = state.rows().localStates().at(0);
    // Equality with a default RowLocalState would still hold if a default changed, so the next
    // lines also pin the values. The saved gain and pan match the new row's mix, 2.0 and 0.5.
    EXPECT_EQ(local, RowLocalState {});
    EXPECT_FALSE(local.expanded);
    EXPECT_EQ(local.bypassSavedGain, 2.0);
    EXPECT_EQ(local.bypassSavedPan, 0.5);
}

TEST(EditorRowTable, RemovalsAndReplacementsKeepTheSelectionAndMapsInRange)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    auto& rows = state.rows();
    // A reference, so the checks below see each change the table makes to the selection without
    // reading it again.
    auto& selected = state.fields().selection.selectedRowIndex;
    for (std::int64_t id = 1; id <= 3; ++id)
        rows.appendRow(rowNamed(id));
    // Keys are row indexes, not row ids. The -1 entry belongs to no row and must outlive the
    // removals, even that of the last row.
    rows.heldPeakDb = { { -1, -3.0 }, { 1, -6.0 }, { 2, -9.0 } };

    selected = 2;
    // Removes the last row while it is selected: the selection steps from 2 to 1, the new last
    // index, and the held peak at index 2 goes with the row.
    rows.removeRow(2);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(rows.heldPeakDb, (std::map<std::int64_t, double> { { -1, -3.0 }, { 1, -6.0 } }));

    // A row list replaced as a whole (a load, an undo) is brought back in line.
    state.project().rows.clear();
    // The list was cleared behind the table's back, so this call is what empties the parallel
    // lists, drops the held peak of row 1 and returns the selection to 0.
    rows.syncRowLocalStateToRowCount();
    EXPECT_EQ(selected, 0);
    EXPECT_TRUE(state.project().rowStates.empty());
    EXPECT_TRUE(rows.localStates().empty());
    EXPECT_EQ(rows.heldPeakDb, (std::map<std::int64_t, double> { { -1, -3.0 } }));

    state.project().rows = { rowNamed(7), rowNamed(8) };
    rows.syncRowLocalStateToRowCount();
    // Rows that arrive by replacement get the same starting state as appended ones, so both ways
    // of adding a row agree.
    EXPECT_EQ(state.project().rowStates, std::vector<RowMixState>(2, EditorRowTable::newRowMixState()));
    EXPECT_EQ(rows.localStates().size(), 2u);

    // No selection (an undone selection) stays none; only one past the rows moves.
    selected = -1;
    rows.syncRowLocalStateToRowCount();
    EXPECT_EQ(selected, -1);
    // With two rows left, 5 is past the end and is brought back to the last index, 1.
    selected = 5;
    rows.syncRowLocalStateToRowCount();
    EXPECT_EQ(selected, 1);
}

// The meter bus has one frame per row whichever way the rows change, and
// the editor's end darkens the meters at once, without a decay.
TEST(EditorRowTable, TheMeterBusFollowsTheRowCountAndGoesDarkOnDispose)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    auto& rows = state.rows();
    const auto busRows = [&state] { return state.meters().meters().rowCount(); };
    EXPECT_EQ(busRows(), 0);
    for (std::int64_t id = 1; id <= 3; ++id)
        rows.appendRow(rowNamed(id));
    EXPECT_EQ(busRows(), 3);
    // A move keeps the bus; each row keeps its own frame.
    const double levels[] = { 0, 0, 0, 0, 0, 0.1, 0.1, 0, 0, 0, 0.2, 0.2, 0, 0, 0, 0.3, 0.3, 0, 0, 0 };
    state.meters().meters().updateFromPacked(levels);
    // A copy taken before the moves, so the later comparisons are against the original order and
    // not against the bus as it changes.
    const auto before = state.meters().meters().rows();
    // The target is the row's index after the move: rows A, B, C become B, C, A. Moving index 2 to
    // 1 next gives B, A, C, which is before[1], before[0], before[2].
    rows.moveRow(0, 2);
    EXPECT_EQ(state.meters().meters().rows(), (std::vector { before[1], before[2], before[0] }));
    rows.moveRow(2, 1);
    EXPECT_EQ(state.meters().meters().rows(), (std::vector { before[1], before[0], before[2] }));
    rows.insertRow(0, rowNamed(4));
    EXPECT_EQ(busRows(), 4);
    rows.removeRow(1);
    EXPECT_EQ(busRows(), 3);
    // Shortening the project's list directly goes around the table, so the sync has to bring the
    // bus down to one frame.
    state.project().rows.resize(1);
    rows.syncRowLocalStateToRowCount();
    EXPECT_EQ(busRows(), 1);

    // Two frames for the single remaining row, the first being the one ahead of the rows. A peak
    // of 1 is 0 dB, so 0.0 is held under both -1 and 0.
    const double fullScale[] = { 1, 1, 1, 1, 0, 1, 1, 1, 1, 0 };
    state.meters().meters().updateFromPacked(fullScale);
    // Without this check the one after dispose() would prove nothing, as the bus might have been
    // dark all along.
    ASSERT_FALSE(state.meters().meters().isAllZero());
    EXPECT_EQ(rows.heldPeakDb, (std::map<std::int64_t, double> { { -1, 0.0 }, { 0, 0.0 } })) << "the holds are the row table's";
    // Disposed explicitly instead of destroyed, so the meters can still be read. They must be zero
    // at once with no decay running, since the loop is not run before the checks.
    state.dispose();
    EXPECT_TRUE(state.meters().meters().isAllZero());
    EXPECT_FALSE(state.meters().decaying());
}

// A model of the table: each row carries its own state, keyed by row id.
TEST(EditorRowTable, RandomEditsKeepEveryListParallelToTheRows)
{
    // Fixed seeds make a run repeatable, and the seed in the trace tells which sequence of edits
    // failed.
    for (std::uint32_t seed = 1; seed <= 20; ++seed)
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // The distribution includes both ends, so this gives 0 to n - 1. n must not be 0, because
        // the unsigned subtraction would wrap to the largest value.
        const auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
        auto& rows = state.rows();
        auto& selected = state.fields().selection.selectedRowIndex;
        std::int64_t nextId = 1;
        // The model: the ids in the order the rows should have. It is changed by the same edit as
        // the table in each step and never read back from it.
        std::vector<std::int64_t> expectedIds;

        for (int step = 0; step < 200; ++step)
        {
            const auto count = expectedIds.size();
            // An empty table can only be appended to here, which also keeps below() from being
            // called with 0 in the remove and move cases.
            switch (count == 0 ? 0 : below(4))
            {
            case 0:
                rows.appendRow(rowNamed(nextId));
                expectedIds.push_back(nextId++);
                break;
            case 1:
            {
                // One more than the count, so that inserting after the last row is tried too.
                const auto at = below(count + 1);
                rows.insertRow(at, rowNamed(nextId));
                expectedIds.insert(expectedIds.begin() + static_cast<std::ptrdiff_t>(at), nextId++);
                break;
            }
            case 2:
            {
                const auto at = below(count);
                rows.removeRow(at);
                expectedIds.erase(expectedIds.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            default:
            {
                // from and to may be equal, which must leave the order as it was. The model erases
                // first and then inserts, so to counts positions after the removal: 1, 2, 3 moved
                // from 0 to 2 gives 2, 3, 1.
                const auto from = below(count);
                const auto to = below(count);
                rows.moveRow(from, to);
                const auto id = expectedIds[from];
                expectedIds.erase(expectedIds.begin() + static_cast<std::ptrdiff_t>(from));
                expectedIds.insert(expectedIds.begin() + static_cast<std::ptrdiff_t>(to), id);
                break;
            }
            }
            if (! expectedIds.empty() && below(3) == 0)
            {
                // Tag a row's state with its id so that a list moving out of step shows.
                const auto at = below(expectedIds.size());
                state.project().rowStates[at].gain = static_cast<double>(expectedIds[at]);
                rows.localState(at).panelTab = expectedIds[at];
                rows.heldPeakDb[static_cast<std::int64_t>(at)] = static_cast<double>(expectedIds[at]);
                // May be up to two places too far: with 3 rows it is 0 to 4, and the sync below
                // has to bring 3 and 4 back in range.
                selected = static_cast<std::int64_t>(below(expectedIds.size() + 2));
                rows.syncRowLocalStateToRowCount();
            }

            const auto& project = state.project();
            ASSERT_EQ(project.rows.size(), expectedIds.size());
            ASSERT_EQ(project.rowStates.size(), expectedIds.size());
            ASSERT_EQ(rows.localStates().size(), expectedIds.size());
            for (std::size_t i = 0; i < expectedIds.size(); ++i)
            {
                ASSERT_EQ(project.rows[i].rowId, expectedIds[i]);
                const auto gain = project.rowStates[i].gain;
                // A gain is either the new row's 2.0 or the tag written for this very row. Another
                // row's id here would mean that the mix states were not moved along with the rows.
                ASSERT_TRUE(gain == 2.0 || gain == static_cast<double>(expectedIds[i])) << i;
                const auto tab = rows.localStates()[i].panelTab;
                // Ids start at 1, so a tab of 0 can only be the untouched default and never a tag.
                ASSERT_TRUE(tab == 0 || tab == expectedIds[i]) << i;
            }
            for (const auto& [row, value] : rows.heldPeakDb)
            {
                // The index is checked against the row count before it is used to read the model.
                // An entry left behind by a removed last row would stop the test here.
                ASSERT_LT(row, static_cast<std::int64_t>(expectedIds.size()));
                // Held peaks are keyed by position, so inserting, removing or moving a row must
                // renumber them. The tag stored as the value shows whether each one still sits at
                // its own row.
                ASSERT_EQ(value, static_cast<double>(expectedIds[static_cast<std::size_t>(row)]));
            }
            ASSERT_GE(selected, 0);
            // With no rows the selection rests at 0, as no valid index exists; otherwise it has to
            // point at an existing row after each step, whether or not the sync was called in it.
            ASSERT_TRUE(expectedIds.empty() ? selected == 0 : selected < static_cast<std::int64_t>(expectedIds.size()));
        }
    }
}

} // namespace
} // namespace tramelo
