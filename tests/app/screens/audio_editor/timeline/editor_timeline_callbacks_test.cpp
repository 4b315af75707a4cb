// The callbacks the editor hands the timeline, on the fake engine: what each
// request changes, what it sends, and what the gate refuses.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_detached.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/app/screens/audio_editor/tempo_detection/beat_overview.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "tests/support/canvas_pointer_event.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using testing::testRow;
using Access = AudioEditorScreenState2TestAccess;

class EditorTimelineCallbacksTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        makeEditor();
        answers["moveRowOrder"] = success(EncodableValue(true));
    }

    void makeEditor()
    {
        state.reset();
        auto services = testing::editorServiceDoubles();
        services.canMutateProject = [this] { return canChange; };
        services.refreshAudioEditorView = [this] {
            ++rebuilds;
            if (state != nullptr)
                busyAtRebuilds.push_back(state->chrome().chromeFields().audioImportBusy);
            if (whenRebuilt)
                whenRebuilt();
        };
        services.isMounted = [this] { return mounted; };
        services.timelineController = [this] { return shownController; };
        services.noticeHost = [this]() -> EditorNoticeHost* { return &notices; };
        auto dialogs = testing::unansweredDialogs();
        dialogs.showGlassDialog = [this](std::unique_ptr<juce::Component>, std::optional<juce::Colour>) {
            if (whileGlassDialogOpen)
                whileGlassDialogOpen();
            return async::Task<std::optional<std::string>>::completed(glassDialogAnswer);
        };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), std::move(dialogs));
    }

    void TearDown() override
    {
        state.reset();
        FakeEngineTest::TearDown();
    }

    void settleRows(std::vector<TimelineRow> rows)
    {
        Access::seedMissingTrackGroupsFromRows(*state, rows);
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, std::move(rows), false, true)).succeeded());
    }

    void settleRows(std::int64_t count) { settleRows(testing::testRows(count)); }
    std::vector<std::int64_t> rowIds() const { return testing::rowIdsOf(state->project().rows); }

    // A clip on the row at 1 s, 4 s of source, in the clip list without the engine.
    void addClip(std::int64_t row)
    {
        AudioTrack clip;
        clip.offset = 1.0;
        clip.rowIndex = row;
        clip.sourceLength = 4s;
        project().clips.emplace_back(clip);
    }

    ProjectModel& project() { return state->project(); }
    EditorStateFields& fields() { return state->fields(); }
    int depth() const { return state->undoManager().undoDepth(); }

    // An engine that loads a dropped sample onto a new row and takes a row or clip away again.
    void answerNewRowDrops()
    {
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(0.3));
        answers["preparePlaybackRoute"] = success(EncodableValue(true));
        answers["removeRow"] = success(EncodableValue(true));
        answers["unloadClips"] = success(EncodableValue(1));
    }

    // The timeline over the editor's own description; each rebuild takes the
    // description afresh, as the editor's view does.
    struct TimelineOverEditor
    {
        explicit TimelineOverEditor(AudioEditorScreenState2& editor) : editor(editor) {}

        void rebuild()
        {
            auto next = std::make_unique<AudioCanvasTimeline>(
                buildAudioEditorTimelineDescription(editor, chrome, layout, editor.timelineCallbacks()));
            next->controller = controller;
            if (description == nullptr)
                timeline.initState(*next);
            else
                timeline.update(*description, *next);
            description = std::move(next);
            timeline.prepareBuild();
        }

        AudioEditorScreenState2& editor;
        // The editor's view binds its timeline to its controller; none unless a test asks.
        AudioCanvasTimelineController* controller = nullptr;
        testing::CountingTimelineStateHost host;
        EditorChromeFields chrome;
        EditorFrameLayout layout;
        std::unique_ptr<AudioCanvasTimeline> description;
        AudioCanvasTimelineState timeline { host };
    };

    // The timeline as the editor's view shows it, bound to the controller the
    // editor reaches, so that the editor's steps can end its held gestures.
    struct BoundTimeline
    {
        explicit BoundTimeline(EditorTimelineCallbacksTest& test) : test(test), shown(*test.state)
        {
            test.shownController = &controller;
            shown.controller = &controller;
            shown.rebuild();
        }
        ~BoundTimeline()
        {
            shown.timeline.dispose();
            test.shownController = nullptr;
        }
        BoundTimeline(const BoundTimeline&) = delete;
        BoundTimeline& operator=(const BoundTimeline&) = delete;

        EditorTimelineCallbacksTest& test;
        AudioCanvasTimelineController controller;
        TimelineOverEditor shown;
    };

    // A mouse press on the end (or start) handle of the first clip under the
    // tool (the stretch's or the pencil's trim), snapping off, on the bound timeline.
    struct HeldHandle
    {
        HeldHandle(BoundTimeline& bound, TimelineTool tool, bool startEdge = false)
            : timeline(bound.shown.timeline), gestures(timeline.clipGestures())
        {
            timeline.tools().tool = tool;
            timeline.tools().snapEnabled = false;
            gestures.selectedClipIndices = { 0 };
            gestures.primarySelectedClipIndex = 0;
            const auto rect = *gestures.getClipRect(0);
            handle = { startEdge ? rect.getX() - 15.0 : rect.getRight() + 15.0, rect.getCentreY() };
            send(&ui::CanvasGestureRecognizer::pointerDown, handle, ui::pointer_buttons::primary);
        }
        // The pointer that far right of where the press began.
        void moveBy(double ms) { send(&ui::CanvasGestureRecognizer::pointerMove, at(ms), 0); }
        void releaseAt(double ms) { send(&ui::CanvasGestureRecognizer::pointerUp, at(ms), 0); }

        TimelineClipGestures::Point at(double ms) const
        {
            return handle + TimelineClipGestures::Point(ms * timeline.viewport().pixelsPerMs(), 0.0);
        }
        void send(void (ui::CanvasGestureRecognizer::*step)(const ui::PointerEvent&), TimelineClipGestures::Point point, int buttons)
        {
            nowMs += 20.0;
            const TimelineClipGestures::EventBatch batch(gestures);
            (recognizer.*step)(testing::canvasPointerEvent(point, {}, 0, ui::PointerKind::mouse, buttons, nowMs));
        }

        AudioCanvasTimelineState& timeline;
        TimelineClipGestures& gestures;
        ui::CanvasGestureRecognizer recognizer { gestures.gestureHandlers() };
        TimelineClipGestures::Point handle;
        double nowMs = 100000.0;
    };

    // One row on an engine that loads and unloads a clip of 4 s.
    void settleRowForHeldHandles()
    {
        settleRows(1);
        answers["unloadClips"] = success(EncodableValue(1));
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(4.0));
    }

    // A fresh history whose one step moved the only clip (2 s of its 4 s
    // source, no tempo follow) to 2 s.
    void startFromOneMovedClip()
    {
        state->undoManager().clear();
        project().clips.clear();
        project().tempoStretchEnabled = false;
        addClip(0);
        auto& added = *project().clips[0];
        added.clipId = "c";
        added.engineClipId = 7;
        added.trimEndRequested = 2s;
        ASSERT_TRUE(finish(state->timelineCallbacks().onMoveClip(0, 2000.0, 0)).succeeded());
        ASSERT_EQ(depth(), 1);
    }

    bool canChange = true;
    bool mounted = true;
    // What the editor reaches as its timeline's controller.
    AudioCanvasTimelineController* shownController = nullptr;
    testing::RecordingNoticeHost notices;
    // A glass dialog closes at once with this answer, after the hook ran.
    std::optional<std::string> glassDialogAnswer;
    std::function<void()> whileGlassDialogOpen;
    int rebuilds = 0;
    // The view built again at each of the editor's refreshes, as the screen builds its own.
    std::function<void()> whenRebuilt;
    std::vector<bool> busyAtRebuilds;
    std::unique_ptr<AudioEditorScreenState2> state;
};

// ---- Rows and mix --------------------------------------------------------

TEST_F(EditorTimelineCallbacksTest, RowHeaderGesturesReachTheRowsAndTheEngine)
{
    settleRows(3);
    auto c = state->timelineCallbacks();

    c.onMoveRow(0, 2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 2, 3, 1 }));
    // The view is built again over the moved rows, as the editor's is.
    c = state->timelineCallbacks();
    c.onMoveRows({ 0, 1 }, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 }));
    EXPECT_EQ(depth(), 2) << "each move is a step";
    c = state->timelineCallbacks();

    c.onRowMuted(1, true);
    c.onRowSoloed(2, true);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(project().rowStates[1].muted);
    EXPECT_TRUE(project().rowStates[2].soloed);

    calls.clear();
    c.onRowGainLive(0, 1.5);
    ASSERT_TRUE(settle());
    ASSERT_EQ(callsOf("setRowGain").size(), 1u);
    EXPECT_EQ(argumentOf(callsOf("setRowGain")[0], "gain"), EncodableValue(1.5));
    const auto stepsBefore = depth();
    c.onRowGainCommitted(0, 2.0, 1.5);
    ASSERT_TRUE(settle());
    EXPECT_EQ(depth(), stepsBefore + 1);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Change track gain");

    calls.clear();
    ASSERT_TRUE(finish(c.onRowPanLive(1, 0.25)).succeeded());
    ASSERT_EQ(callsOf("setRowPan").size(), 1u);
    EXPECT_EQ(argumentOf(callsOf("setRowPan")[0], "pan"), EncodableValue(0.25));
    EXPECT_EQ(depth(), stepsBefore + 1) << "a live pan records nothing";
    c.onRowPanCommitted(1, 0.5, 0.25);
    ASSERT_TRUE(settle());
    EXPECT_EQ(depth(), stepsBefore + 2);
}

TEST_F(EditorTimelineCallbacksTest, ACommittedVolumeLaneIsOneUndoStepThatReachesTheRowAndTheEngine)
{
    settleRows(2);
    auto c = state->timelineCallbacks();
    ASSERT_TRUE(c.onRowVolumeAutomationCommitted);
    AutomationPoints drawn { { 0.0, 0.8 }, { 1500.0, 0.25 } };
    const auto steps = depth();
    const auto untouched = project().rowStates[0].volumeAutomation;
    const auto before = project().rowStates[1].volumeAutomation;

    calls.clear();
    c.onRowVolumeAutomationCommitted(1, before, drawn);
    drawn[0].value = 0.0; // the lane's own list: the step keeps a copy
    ASSERT_TRUE(settle());
    EXPECT_EQ(project().rowStates[1].volumeAutomation, (AutomationPoints { { 0.0, 0.8 }, { 1500.0, 0.25 } }));
    EXPECT_EQ(project().rowStates[0].volumeAutomation, untouched);
    EXPECT_EQ(depth(), steps + 1);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Edit volume automation");
    ASSERT_EQ(callsOf("setTrackAutomationPoints").size(), 1u);
    EXPECT_EQ(argumentOf(callsOf("setTrackAutomationPoints")[0], "row"), EncodableValue(1));

    calls.clear();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(project().rowStates[1].volumeAutomation, before) << "undo puts the old lane back";
    EXPECT_EQ(callsOf("setTrackAutomationPoints").size(), 1u) << "and tells the engine";
}

TEST_F(EditorTimelineCallbacksTest, PanningTheLeadRowOfACollapsedGroupPansTheGroupBus)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    ASSERT_EQ(project().trackGroups.size(), 1u);
    project().trackGroups[0].collapsed = true;
    auto c = state->timelineCallbacks();

    calls.clear();
    ASSERT_TRUE(finish(c.onRowPanLive(0, 0.8)).succeeded());
    EXPECT_TRUE(callsOf("setRowPan").empty());
    ASSERT_EQ(callsOf("setTrackGroupMixState").size(), 1u);
    EXPECT_EQ(argumentOf(callsOf("setTrackGroupMixState")[0], "pan"), EncodableValue(0.8));
    EXPECT_DOUBLE_EQ(project().trackGroups[0].pan, 0.8);

    canChange = false;
    calls.clear();
    ASSERT_TRUE(finish(c.onRowPanLive(0, 0.1)).succeeded());
    ASSERT_TRUE(finish(c.onRowPanLive(2, 0.1)).succeeded());
    EXPECT_TRUE(calls.empty()) << "a viewer's pan sends nothing";
    EXPECT_DOUBLE_EQ(project().trackGroups[0].pan, 0.8);
}

TEST_F(EditorTimelineCallbacksTest, ASelectionDuringAnAudioTakeRemembersTheRowAndArmsNoLiveMidi)
{
    settleRows(3);
    std::vector<std::int64_t> armed, retargeted;
    auto& hooks = state->clips().hooks();
    hooks.armLiveMidiInputForInstrumentRow = [&](std::int64_t row) {
        armed.push_back(row);
        return async::Task<>::completed();
    };
    hooks.retargetOpenPianoRollForRowDuringAudioTake = [&](std::int64_t row) { retargeted.push_back(row); };
    auto c = state->timelineCallbacks();

    c.onRowSelected(1);
    EXPECT_EQ(fields().selection.selectedRowIndex, 1);
    EXPECT_EQ(armed, (std::vector<std::int64_t> { 1 }));
    EXPECT_TRUE(retargeted.empty());

    fields().recording.isRecordingAudio = true;
    c.onRowSelected(2);
    EXPECT_EQ(fields().selection.selectedRowIndex, 2);
    EXPECT_EQ(fields().recording.audioTakeSelectedRowId, std::optional<std::int64_t>(3));
    EXPECT_EQ(armed.size(), 1u) << "no live MIDI arm during an audio take";
    EXPECT_EQ(retargeted, (std::vector<std::int64_t> { 2 }));
    c.onRowSelected(-1);
    EXPECT_EQ(fields().recording.audioTakeSelectedRowId, std::nullopt) << "no row, no id";

    // A MIDI take arms as when nothing records, and forgets the audio take's row.
    fields().midiRecording.isRecordingMidi = true;
    fields().recording.audioTakeSelectedRowId = 3;
    c.onRowSelected(0);
    EXPECT_EQ(armed, (std::vector<std::int64_t> { 1, 0 }));
    EXPECT_EQ(fields().recording.audioTakeSelectedRowId, std::nullopt);
}

// ---- Row effects -----------------------------------------------------------

TEST_F(EditorTimelineCallbacksTest, OpeningAnEffectShowsItAndOpeningItAgainClosesThePanel)
{
    settleRows(3);
    auto& panel = fields().rightPanel;
    auto c = state->timelineCallbacks();

    c.onRowEffectOpened(2, 1);
    EXPECT_EQ(fields().selection.selectedRowIndex, 2);
    EXPECT_EQ(panel.tabletSelectedRowFxRowId, std::optional<std::int64_t>(3)) << "kept by the row's id";
    EXPECT_EQ(panel.tabletSelectedRowFxIndex, std::optional<std::int64_t>(1));
    EXPECT_EQ(panel.tabletRightPanelTab, "fx");
    EXPECT_FALSE(panel.tabletRightPanelCollapsed);

    panel.tabletRowPanelTab = 0;
    c.onRowEffectOpened(2, 0);
    EXPECT_EQ(panel.tabletSelectedRowFxIndex, std::optional<std::int64_t>(0)) << "another effect of the row switches";
    EXPECT_EQ(panel.tabletRowPanelTab, 1);
    EXPECT_FALSE(panel.tabletRightPanelCollapsed);

    state->meters().setMasterMeterExpandedState(true);
    c.onRowEffectOpened(2, 0);
    EXPECT_TRUE(panel.tabletRightPanelCollapsed) << "the same effect again collapses the panel";
    EXPECT_EQ(panel.tabletSelectedRowFxRowId, std::nullopt);
    EXPECT_EQ(panel.tabletSelectedRowFxIndex, std::nullopt);
    EXPECT_FALSE(state->meters().masterMeterExpanded());

    // Shown on another tab is not shown: it opens on "fx".
    c.onRowEffectOpened(1, 0);
    panel.tabletRightPanelTab = "comments";
    c.onRowEffectOpened(1, 0);
    EXPECT_EQ(panel.tabletRightPanelTab, "fx");
    EXPECT_FALSE(panel.tabletRightPanelCollapsed);
}

TEST_F(EditorTimelineCallbacksTest, AnEffectOnARowPastTheEndOfAOneRowProjectSelectsRowZero)
{
    settleRows(1);
    fields().selection.selectedRowIndex = 0;
    state->timelineCallbacks().onRowEffectOpened(5, 0);
    EXPECT_EQ(fields().selection.selectedRowIndex, 0);
    EXPECT_EQ(fields().rightPanel.tabletSelectedRowFxRowId, std::nullopt) << "a row that does not exist focuses nothing";
    EXPECT_EQ(fields().rightPanel.tabletRightPanelTab, "fx");
}

TEST_F(EditorTimelineCallbacksTest, TheRegisteredEffectsRefreshRunsForEveryRowAfterTheNextFrameAndForAnUndoneEffectStep)
{
    struct Case
    {
        const char* label;
        std::int64_t rows;
        bool mountedAtFrame;
        std::vector<std::int64_t> expected;
    };
    const Case cases[] = {
        { "three rows", 3, true, { 0, 1, 2 } },
        { "no rows", 0, true, {} },
        { "no longer mounted", 3, false, {} },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.label);
        mounted = true;
        settleRows(k.rows);
        std::vector<std::int64_t> refreshed;
        state->timelineCallbacks().registerRowFxRefresh([&](std::int64_t row) { refreshed.push_back(row); });
        ASSERT_TRUE(settle());
        EXPECT_TRUE(refreshed.empty()) << "not before the frame";
        mounted = k.mountedAtFrame;
        frames.renderFrame();
        ASSERT_TRUE(settle());
        EXPECT_EQ(refreshed, k.expected);
        ASSERT_TRUE(state->objects().fxPanelRegistrations->rowFxRefresh.isSet());
        // An undone effect step refreshes its row's panel through the same registration.
        refreshed.clear();
        state->undo().effectRefresh().handleRowEffectUndo(k.rows - 1);
        EXPECT_EQ(refreshed, k.rows > 0 ? std::vector<std::int64_t> { k.rows - 1 } : std::vector<std::int64_t> {});
    }
}

TEST_F(EditorTimelineCallbacksTest, APluginEditorCanOnlyBeOpenedWhereThePlatformHasItsWindows)
{
    settleRows(1);
    auto& capabilities = state->objects().platformCapabilities;
    capabilities.nativePluginEditor = false;
    EXPECT_FALSE(state->timelineCallbacks().onOpenRowEffectEditor);

    capabilities.nativePluginEditor = true;
    answers["openTrackPluginEditor"] = success(EncodableValue(true));
    const auto open = state->timelineCallbacks().onOpenRowEffectEditor;
    ASSERT_TRUE(open);
    EXPECT_EQ(finish(open(0, 1)).value(), true);
    ASSERT_EQ(callsOf("openTrackPluginEditor").size(), 1u);

    canChange = false;
    calls.clear();
    EXPECT_EQ(finish(open(0, 1)).value(), false) << "a viewer opens nothing";
    EXPECT_TRUE(calls.empty());
}

// ---- Clips -------------------------------------------------------------------

TEST_F(EditorTimelineCallbacksTest, ALiveTrimChangesOnlyTheViewWithWholeMilliseconds)
{
    settleRows(1);
    addClip(0);
    const auto stepsBefore = depth();
    auto c = state->timelineCallbacks();

    calls.clear();
    rebuilds = 0;
    ASSERT_TRUE(finish(c.onTrimClipLive(0, 250.6, 99.4, 1500.4)).succeeded());
    const auto& clip = *project().clips[0];
    EXPECT_DOUBLE_EQ(clip.offset, 1.5004);
    EXPECT_EQ(clip.trimStartRequested, 251ms);
    EXPECT_EQ(clip.trimEndRequested, 99ms);
    EXPECT_GE(rebuilds, 1);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(calls.empty()) << "the engine hears of it at the commit";
    EXPECT_EQ(depth(), stepsBefore);

    // Without a new start the clip stays where it is; an unknown clip and a viewer change nothing.
    ASSERT_TRUE(finish(c.onTrimClipLive(0, 10.0, 20.0, std::nullopt)).succeeded());
    EXPECT_DOUBLE_EQ(clip.offset, 1.5004);
    EXPECT_EQ(clip.trimStartRequested, 10ms);
    ASSERT_TRUE(finish(c.onTrimClipLive(7, 0.0, 0.0, 0.0)).succeeded());
    canChange = false;
    ASSERT_TRUE(finish(c.onTrimClipLive(0, 0.0, 0.0, 0.0)).succeeded());
    EXPECT_EQ(clip.trimStartRequested, 10ms);
    EXPECT_DOUBLE_EQ(clip.offset, 1.5004);
}

// A delete stroke runs ahead of the view: its next deletion names a clip by
// its place in the build the stroke began on, which an earlier deletion
// shifted since.
TEST_F(EditorTimelineCallbacksTest, DeletionsNamedByAnOlderBuildDeleteTheClipsThatBuildShowed)
{
    settleRows(1);
    for (const auto* label : { "A", "B", "C" })
    {
        addClip(0);
        project().clips.back()->label = label;
    }
    const auto labels = [this] {
        std::vector<std::string> out;
        for (const auto& clip : project().clips)
            out.push_back(clip->label);
        return out;
    };
    auto shown = state->timelineCallbacks();
    ASSERT_TRUE(finish(shown.onDeleteClip(0)).succeeded());
    ASSERT_EQ(labels(), (std::vector<std::string> { "B", "C" }));
    ASSERT_TRUE(finish(shown.onDeleteClip(1)).succeeded());
    EXPECT_EQ(labels(), (std::vector<std::string> { "C" })) << "B, where that build showed it, not C now in its place";
    ASSERT_TRUE(finish(shown.onDeleteClip(1)).succeeded());
    EXPECT_EQ(labels(), (std::vector<std::string> { "C" })) << "a clip already gone deletes nothing";
    ASSERT_TRUE(finish(shown.onDeleteClips({ 0, 2 })).succeeded());
    EXPECT_TRUE(labels().empty());
}

// A Delete from the timeline over the editor, the view rebuilt after each of
// the editor's refreshes: the deleted clips' places name other clips then,
// and none of those is left selected; a clip picked while the deletion ran
// is, by what it is, not by where it stood.
TEST_F(EditorTimelineCallbacksTest, ADeleteFromTheTimelineLeavesSelectedOnlyWhatWasPickedMeanwhile)
{
    settleRows(2);
    answers["unloadClips"] = success(EncodableValue(1));
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> selected;
        std::optional<std::int64_t> pickedMeanwhile;
        std::vector<std::string> selectedAfter;
    };
    const Case cases[] = {
        { "the first clip alone", { 0 }, std::nullopt, {} },
        { "the first two", { 0, 1 }, std::nullopt, {} },
        { "the first, the last picked meanwhile", { 0 }, 3, { "D" } },
        { "the first two, the third picked meanwhile", { 0, 1 }, 2, { "C" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        project().clips.clear();
        for (const auto* label : { "A", "B", "C", "D" })
        {
            addClip(std::string(label) < "C" ? 0 : 1);
            project().clips.back()->label = label;
            project().clips.back()->clipId = label;
        }
        BoundTimeline bound(*this);
        auto& gestures = bound.shown.timeline.clipGestures();
        int seen = rebuilds;
        const auto frame = [&] {
            if (rebuilds != seen)
            {
                seen = rebuilds;
                bound.shown.rebuild();
            }
        };
        gestures.selectedClipIndices = c.selected;
        gestures.primarySelectedClipIndex = c.selected.back();
        const auto deleting = gestures.deleteSelectedClips();
        if (c.pickedMeanwhile.has_value())
        {
            ASSERT_TRUE(settle());
            frame();
            ASSERT_FALSE(deleting.isDone());
            gestures.setSingleClipSelection(*c.pickedMeanwhile, std::nullopt);
        }
        ASSERT_TRUE(runUntil([&] {
            frame();
            return deleting.isDone();
        }));
        ASSERT_TRUE(deleting.outcome().succeeded());
        ASSERT_TRUE(settle());
        frame();
        std::vector<std::string> selected;
        for (const auto i : gestures.activeSelectedClipIndices())
            selected.push_back(bound.shown.description->clips[static_cast<std::size_t>(i)]->label);
        EXPECT_EQ(selected, c.selectedAfter);
        std::vector<std::string> editorSelected;
        for (const auto i : fields().selection.selectedClipIndices)
            if (i >= 0 && static_cast<std::size_t>(i) < project().clips.size())
                editorSelected.push_back(project().clips[static_cast<std::size_t>(i)]->label);
        EXPECT_EQ(editorSelected, c.selectedAfter) << "the editor's own selection";
    }
}

// Copy and glue named by an older build, after a deletion shifted the clips,
// take the clips that build showed: never the neighbour now in a place.
TEST_F(EditorTimelineCallbacksTest, CopiesAndGluesNamedByAnOlderBuildTakeTheClipsThatBuildShowed)
{
    settleRows(2);
    for (const auto& [label, row] : { std::pair { "A", 0 }, std::pair { "B", 0 }, std::pair { "C", 1 } })
    {
        addClip(row);
        project().clips.back()->label = label;
    }
    auto shown = state->timelineCallbacks();
    ASSERT_TRUE(finish(shown.onDeleteClip(0)).succeeded());

    shown.onCopyClip(1);
    ASSERT_TRUE(state->objects().copiedClip.has_value());
    EXPECT_EQ(state->objects().copiedClip->clip->label, "B");
    shown.onCopyClips({ 1, 2 });
    std::vector<std::string> copied;
    for (const auto& entry : state->objects().copiedClipGroup.value_or(std::vector<CopiedClipGroupEntry> {}))
        copied.push_back(entry.clip->label);
    EXPECT_EQ(copied, (std::vector<std::string> { "B", "C" }));

    // A and B were shown: A is gone, and B alone is no glue. C, on the
    // other row, never joins in.
    notices.texts.clear();
    ASSERT_TRUE(finish(shown.onGlueClips({ 0, 1 })).succeeded());
    EXPECT_TRUE(notices.texts.empty());
    EXPECT_EQ(project().clips.size(), 2u);
}

// The list changes under a build before the next one: a deletion runs ahead of
// the view, an undo changes the list before its rebuild. A
// command that build names with a clip's place then reaches that clip, B here,
// and never the neighbour now in its place.
class ClipCommandsNamedByAnOlderBuildTest : public EditorTimelineCallbacksTest
{
protected:
    using Act = std::function<async::Task<>(const TimelineCallbacks&, std::int64_t shownB)>;
    // Which clips the command reached, by label.
    using Reached = std::function<std::string()>;

    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };

    struct Shown
    {
        TimelineCallbacks callbacks;
        std::int64_t b = -1;
    };

    // A, B and C on one row, B between the others; an undo brings a clip back from its file.
    void addClips()
    {
        makeEditor();
        settleRows(1);
        for (const auto* label : { "A", "B", "C" })
        {
            addClip(0);
            auto& clip = *project().clips.back();
            clip.label = clip.clipId = label;
            clip.file = tone;
            clip.normalizeVolume = true;
            clip.normalizeGain = 2.0;
        }
    }

    // A build, then a change of the list before the next one.
    Shown shownBeforeA(const char* change)
    {
        addClips();
        const auto shown = shownAfter(change);
        // Loaded in the engine from here on: the commands below act only on such clips.
        std::int64_t engineId = 100;
        for (const auto& clip : project().clips)
            clip->engineClipId = engineId++;
        return shown;
    }

    Shown shownAfter(const char* change)
    {
        // A clip coming back is loaded in the engine again.
        answers["loadClipDetailed"] = success(EncodableValue(0));
        const std::string which = change;
        if (which == "a deletion of A")
        {
            Shown shown { state->timelineCallbacks(), 1 };
            EXPECT_TRUE(finish(shown.callbacks.onDeleteClip(0)).succeeded());
            return shown;
        }
        EXPECT_TRUE(finish(state->timelineCallbacks().onDeleteClip(0)).succeeded());
        Shown shown { state->timelineCallbacks(), 0 };
        EXPECT_TRUE(finish(state->undoManager().undo()).succeeded());
        return shown;
    }

    static constexpr const char* changes[] = { "a deletion of A", "an undo that brings A back" };

    // What each clip holds that a clip command may change.
    std::map<std::string, Json> holdings() const
    {
        std::map<std::string, Json> out;
        for (const auto& clip : state->project().clips)
            out[clip->label] = Json { clip->offset,
                                      clip->rowIndex,
                                      clip->trimStartRequested.count(),
                                      clip->trimEndRequested.count(),
                                      clip->gain,
                                      clip->pitchSemitones,
                                      clip->isReversed,
                                      clip->normalizeVolume,
                                      clip->normalizeGain,
                                      clip->sourceTempoBpm,
                                      clip->stretchToProjectTempo,
                                      clip->tempoStretchPreservePitch };
        return out;
    }

    // The labels of the clips whose holdings differ from `before`.
    std::string changedSince(const std::map<std::string, Json>& before) const
    {
        std::string out;
        for (const auto& [label, now] : holdings())
            if (const auto was = before.find(label); was == before.end() || was->second != now)
                out += label;
        return out;
    }

    struct Route
    {
        const char* name;
        Act act;
        Reached reached; // unset: the clips whose holdings changed
    };

    void expectEachRouteReachesB(const std::vector<Route>& routes, const std::function<void()>& prepare = {})
    {
        for (const auto& route : routes)
            for (const auto* change : changes)
            {
                SCOPED_TRACE(std::string(route.name) + " after " + change);
                const auto shown = shownBeforeA(change);
                if (prepare)
                    prepare();
                const auto before = holdings();
                ASSERT_TRUE(finish(route.act(shown.callbacks, shown.b)).succeeded());
                ASSERT_TRUE(settle());
                EXPECT_EQ(route.reached ? route.reached() : changedSince(before), "B");
            }
    }

    static async::Task<> done() { return async::Task<>::completed(); }

    static async::Task<> cutAtThreeSeconds(const TimelineCallbacks& c, std::int64_t clip)
    {
        c.onCutClipAt(clip, 3000.0);
        return done();
    }

    static async::Task<> stepDuplicate(const TimelineCallbacks& c, std::int64_t clip)
    {
        return c.onStepDuplicateClips({ clip }, 1000.0).then([](bool) {});
    }

    // A copy or a cut's second part carries the label of the clip it came from.
    std::string labelsSeenTwice() const
    {
        std::map<std::string, int> count;
        for (const auto& clip : state->project().clips)
            ++count[clip->label];
        std::string out;
        for (const auto& [label, n] : count)
            if (n > 1)
                out += label;
        return out;
    }

    // Each clip plays its whole 4 s source, so a cut inside it has two parts to make.
    void playWholeSources()
    {
        for (auto& clip : project().clips)
            clip->trimEndRequested = 4s;
    }

    testing::TemporaryFolder temporary;
    std::filesystem::path tone = testing::CraftedMediaFiles { temporary.path() }.toneWav("Tone.wav", 4.0);
};

TEST_F(ClipCommandsNamedByAnOlderBuildTest, MovesTrimsAndStretchesReachTheClipTheBuildShowed)
{
    expectEachRouteReachesB({
        { "a move", [](const auto& c, auto b) { return c.onMoveClip(b, 3000.0, 0); } },
        { "a group move", [](const auto& c, auto b) { return c.onMoveClips({ { b, 3000.0, 0 } }); } },
        { "a live trim", [](const auto& c, auto b) { return c.onTrimClipLive(b, 250.0, 0.0, std::nullopt); } },
        { "a trim commit",
          [](const auto& c, auto b) {
              c.onTrimClipCommitted(b, 250.0, 0.0, 0.0, 0.0, 1000.0, std::nullopt);
              return done();
          } },
        { "opening the clip options",
          [](const auto& c, auto b) {
              c.onOpenClipOptions(b);
              return done();
          },
          [this] { return fields().rightPanel.openClipInspectorClipId.value_or(""); } },
        { "a live stretch",
          [](const auto& c, auto b) {
              c.onStretchClipResize(b, 2000.0, std::nullopt);
              return done();
          } },
        { "a stretch with its commit",
          [](const auto& c, auto b) {
              c.onStretchClipResize(b, 2000.0, std::nullopt);
              return c.onStretchClipResizeCommitted(b);
          } },
    },
                            [this] { playWholeSources(); });
}

TEST_F(ClipCommandsNamedByAnOlderBuildTest, AStepDuplicateOrACutTakesTheClipTheBuildShowed)
{
    const auto copied = [this] { return labelsSeenTwice(); };
    expectEachRouteReachesB({ { "a step duplicate", stepDuplicate, copied }, { "a cut", cutAtThreeSeconds, copied } },
                            [this] { playWholeSources(); });
}

// A step duplicate, a cut or a group move naming a clip gone since the build
// changes nothing, though its place now holds a neighbour; a group moves whole
// or not at all, so B, still there, stays too.
TEST_F(ClipCommandsNamedByAnOlderBuildTest, ACommandNamingAClipGoneSinceTheBuildChangesNothing)
{
    const Route routes[] = {
        { "a cut", cutAtThreeSeconds, {} },
        { "a step duplicate", stepDuplicate, {} },
        { "a group move of the gone clip and B",
          [](const auto& c, auto gone) { return c.onMoveClips({ { gone, 3000.0, 0 }, { gone + 1, 3000.0, 0 } }); } },
    };
    for (const auto& route : routes)
    {
        SCOPED_TRACE(route.name);
        const auto shown = shownBeforeA("a deletion of A");
        playWholeSources();
        const auto before = holdings();
        ASSERT_TRUE(finish(route.act(shown.callbacks, 0)).succeeded());
        ASSERT_TRUE(settle());
        EXPECT_EQ(changedSince(before), "");
        EXPECT_EQ(labelsSeenTwice(), "");
        EXPECT_EQ(project().clips.size(), 2u);
    }
}

TEST_F(ClipCommandsNamedByAnOlderBuildTest, InspectorActionsReachTheClipTheBuildShowed)
{
    expectEachRouteReachesB({
        { "a live gain",
          [](const auto& c, auto b) {
              c.onClipGainLive(b, 1.0);
              return done();
          } },
        { "a live pitch",
          [](const auto& c, auto b) {
              c.onClipPitchLive(b, 3.0);
              return done();
          } },
        { "reverse",
          [](const auto& c, auto b) {
              c.onSetClipReversed(b, true);
              return done();
          } },
        { "normalise off",
          [](const auto& c, auto b) {
              c.onToggleClipNormalize(b);
              return done();
          } },
        { "tempo follow",
          [](const auto& c, auto b) {
              c.onAdjustClipToTempo(b);
              return done();
          } },
        { "tempo follow keeping pitch",
          [](const auto& c, auto b) {
              c.onStretchClipToTempoPreservePitch(b);
              return done();
          } },
    });
}

TEST_F(ClipCommandsNamedByAnOlderBuildTest, ATempoDetectionSetsTheTempoOfTheClipTheBuildShowed)
{
    // "Stretch Clip" closes the Set Clip BPM dialog; each clip's overview beats at 100 BPM.
    glassDialogAnswer = "clip";
    expectEachRouteReachesB({ { "a tempo detection", [](const auto& c, auto b) { return c.onDetectClipTempo(b); } } }, [this] {
        auto& waveforms = Access::waveforms(*state);
        waveforms.replaceDecodersForTesting(
            [](const std::string&, int points, double) { return testing::beatOverview(points, 100.0); },
            [](const WaveformDetailTileRequest&) { return std::optional<WaveformDetailTile> {}; });
        for (const auto& clip : project().clips)
            ASSERT_TRUE(finish(waveforms.startWaveformExtraction(clip)).succeeded());
    });
}

TEST_F(ClipCommandsNamedByAnOlderBuildTest, ALoopPreviewAuditionsTheClipTheBuildShowed)
{
    const auto previewed = [this]() -> std::string {
        const auto at = state->clips().loopPreview().previewedClip();
        return at.has_value() ? project().clips.at(static_cast<std::size_t>(*at))->label : "";
    };
    expectEachRouteReachesB({
        { "a start", [](const auto& c, auto b) { return c.onStartClipLoopPreview(b, 1500.0); }, previewed },
        { "a seek that starts it",
          [](const auto& c, auto b) {
              c.onSeekClipLoopPreview(b, 1500.0);
              return done();
          },
          previewed },
    });
}

// A click on B in the older build selects B: the selection, its primary, the
// inspector open on B and the clip editors' targets stay on B, never on the
// neighbour now in its place. A shown clip since gone drops out; a gone
// primary leaves none, and the inspector where it was.
TEST_F(ClipCommandsNamedByAnOlderBuildTest, ASelectionTakesTheClipsTheBuildShowed)
{
    struct Case
    {
        const char* change;
        bool withGoneA; // A's shown place selected too, as the primary
    };
    const Case cases[] = {
        { "a deletion of A", false },
        { "an undo that brings A back", false },
        { "a deletion of A", true },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(std::string(k.change) + (k.withGoneA ? ", A selected too" : ""));
        const auto shown = shownBeforeA(k.change);
        std::int64_t b = -1;
        for (std::size_t i = 0; i < project().clips.size(); ++i)
            if (project().clips[i]->label == "B")
                b = static_cast<std::int64_t>(i);
        state->timelineCallbacks().onOpenClipOptions(b);
        ASSERT_EQ(fields().rightPanel.openClipInspectorClipId.value_or(""), "B");
        std::vector<std::int64_t> midiEditor, pitchEditor;
        auto& hooks = state->clips().hooks();
        hooks.retargetOpenMidiClipEditorToSelection = [&](std::int64_t clip) { midiEditor.push_back(clip); };
        hooks.retargetOpenPitchLabEditorToSelection = [&](std::int64_t clip) { pitchEditor.push_back(clip); };
        fields().popups.midiClipEditorOpen = true;
        fields().popups.pitchLabEditorOpen = true;

        if (k.withGoneA)
            shown.callbacks.onSelectionChanged({ 0, shown.b }, 0, TimelineSelectionChangeOrigin::interaction);
        else
            shown.callbacks.onSelectionChanged({ shown.b }, shown.b, TimelineSelectionChangeOrigin::interaction);
        ASSERT_TRUE(settle());

        const auto primary = k.withGoneA ? -1 : b;
        EXPECT_EQ(fields().selection.selectedClipIndices, (std::vector<std::int64_t> { b }));
        EXPECT_EQ(fields().selection.primarySelectedClipIndex, primary);
        EXPECT_EQ(fields().rightPanel.openClipInspectorClipId.value_or(""), "B");
        EXPECT_EQ(midiEditor, (std::vector<std::int64_t> { primary }));
        EXPECT_EQ(pitchEditor, (std::vector<std::int64_t> { primary }));
    }
}

// Holding the step-duplicate key where a step outlasts the key's repeat: a
// finished step selects its copies while the next step still waits for the
// engine. Each repeat lands one span after the last copy made or on its way,
// never on it; so does a fresh press after the key was let go.
TEST_F(EditorTimelineCallbacksTest, AHeldStepDuplicateKeyNeverStacksACopyOnAStepStillOnItsWay)
{
    answers["loadClipDetailed"] = success(EncodableValue(0));
    answers["getTrackDuration"] = success(EncodableValue(4.0));
    settleRows(1);
    Access::AudioClipAdd add;
    add.file = "/media/clip.wav";
    add.rowIndex = 0;
    add.startMs = 1000.0;
    add.trimEnd = 1000ms;
    add.startWaveform = false;
    ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    TimelineOverEditor shown(*state);
    shown.rebuild();
    auto& gestures = shown.timeline.clipGestures();
    const auto loads = [&] { return callsOf("loadClipDetailed").size(); };
    const auto waitingLoads = [&] { return heldResults.size(); };
    const struct
    {
        const char* label;
        std::function<bool()> third;
    } cases[] = {
        { "the key held on", [&] { return gestures.stepDuplicateSelectedClipsFromShortcut(true); } },
        { "let go and pressed again",
          [&] {
              gestures.resetStepDuplicateShortcutRepeat();
              return gestures.stepDuplicateSelectedClipsFromShortcut(false);
          } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.label);
        while (project().clips.size() > 1u)
            project().clips.pop_back();
        shown.rebuild();
        gestures.resetStepDuplicateShortcutRepeat();
        gestures.selectedClipIndices = { 0 };
        gestures.primarySelectedClipIndex = 0;

        held.insert("loadClipDetailed");
        ASSERT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(false));
        ASSERT_TRUE(runUntil([&] { return waitingLoads() == 1u; })) << "the first step waits for the engine";
        ASSERT_TRUE(gestures.stepDuplicateSelectedClipsFromShortcut(true)) << "queued behind the first";
        const auto loadsBefore = loads();
        releaseHeld(success(EncodableValue(0)));
        ASSERT_TRUE(runUntil([&] { return project().clips.size() == 2u && loads() == loadsBefore + 1; }))
            << "the first step is done and the second waits for the engine";
        shown.rebuild();
        ASSERT_EQ(gestures.activeSelectedClipIndices(), (std::vector<std::int64_t> { 1 })) << "the first step's copy is selected";
        ASSERT_TRUE(each.third());
        held.clear();
        releaseHeld(success(EncodableValue(0)));
        ASSERT_TRUE(runUntil([&] { return project().clips.size() == 4u; }));
        ASSERT_TRUE(settle());

        std::map<double, int> clipsAt;
        for (const auto& clip : project().clips)
            ++clipsAt[clip->offset];
        EXPECT_EQ(clipsAt, (std::map<double, int> { { 1.0, 1 }, { 2.0, 1 }, { 3.0, 1 }, { 4.0, 1 } }));
    }
}

TEST_F(EditorTimelineCallbacksTest, ASelectionFollowsItsPrimaryClipsRowAndRetargetsTheEditors)
{
    settleRows(3);
    addClip(2);
    addClip(7);   // a row that is not there
    std::vector<std::int64_t> midiEditor, pitchEditor;
    int liveMidi = 0;
    auto& hooks = state->clips().hooks();
    hooks.retargetOpenMidiClipEditorToSelection = [&](std::int64_t clip) { midiEditor.push_back(clip); };
    hooks.retargetOpenPitchLabEditorToSelection = [&](std::int64_t clip) { pitchEditor.push_back(clip); };
    hooks.syncLiveMidiInputTargetClip = [&] {
        ++liveMidi;
        return async::Task<>::completed();
    };
    fields().popups.midiClipEditorOpen = true;
    fields().popups.pitchLabEditorOpen = true;
    fields().liveMidi.supportsLiveMidiClipPlayback = true;
    fields().selection.selectedRowIndex = 1;
    auto c = state->timelineCallbacks();

    rebuilds = 0;
    c.onSelectionChanged({ 0, 1 }, -1, TimelineSelectionChangeOrigin::interaction);
    EXPECT_EQ(fields().selection.selectedClipIndices, (std::vector<std::int64_t> { 0, 1 }));
    EXPECT_EQ(fields().selection.primarySelectedClipIndex, -1);
    EXPECT_EQ(fields().selection.selectedRowIndex, 1) << "no primary keeps the row";
    EXPECT_EQ(midiEditor, (std::vector<std::int64_t> { -1 }));
    EXPECT_EQ(pitchEditor, (std::vector<std::int64_t> { -1 }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(liveMidi, 1);
    EXPECT_EQ(rebuilds, 0) << "no rebuild of its own";

    c.onSelectionChanged({ 1 }, 1, TimelineSelectionChangeOrigin::reconciliation);
    EXPECT_EQ(fields().selection.selectedRowIndex, 1) << "a clip on a missing row keeps the row";
    c.onSelectionChanged({ 0 }, 0, TimelineSelectionChangeOrigin::interaction);
    EXPECT_EQ(fields().selection.selectedRowIndex, 2);
    EXPECT_EQ(midiEditor, (std::vector<std::int64_t> { -1, 1, 0 }));
}

// ---- Loop and grid -------------------------------------------------------------

TEST_F(EditorTimelineCallbacksTest, GridSettingsRebuildOnlyWhenOneOfThemChanged)
{
    auto c = state->timelineCallbacks();
    const auto& popups = fields().popups;
    struct Case
    {
        const char* label;
        bool snap;
        TimelineGridMode mode;
        std::int64_t divisions;
        bool viewer;
        int expectRebuilds;
    };
    const Case cases[] = {
        { "the defaults again", true, TimelineGridMode::adaptive, 4, false, 0 },
        { "divisions 4 to 8", true, TimelineGridMode::adaptive, 8, false, 1 },
        { "the same three again", true, TimelineGridMode::adaptive, 8, false, 0 },
        { "snap off", false, TimelineGridMode::adaptive, 8, false, 1 },
        { "a viewer's change", true, TimelineGridMode::fixed, 16, true, 0 },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.label);
        canChange = ! k.viewer;
        const auto before = popups;
        rebuilds = 0;
        c.onSnapSettingsChanged(k.snap, k.mode, k.divisions);
        EXPECT_EQ(rebuilds, k.expectRebuilds);
        if (k.expectRebuilds == 0)
        {
            EXPECT_EQ(popups.timelineSnapEnabled, before.timelineSnapEnabled);
            EXPECT_EQ(popups.timelineGridDivisions, before.timelineGridDivisions);
            continue;
        }
        EXPECT_EQ(popups.timelineSnapEnabled, k.snap);
        EXPECT_EQ(popups.timelineGridMode, k.mode);
        EXPECT_EQ(popups.timelineGridDivisions, k.divisions);
    }
}

TEST_F(EditorTimelineCallbacksTest, AScrubOnTheRulerMovesTheTransport)
{
    state->timelineCallbacks().onScrubTransport(1234.4);
    EXPECT_EQ(fields().transport.transportPosition, 1234ms);
    ASSERT_TRUE(settle());
    ASSERT_EQ(callsOf("seekTransport").size(), 1u);
    EXPECT_NEAR(argumentOf(callsOf("seekTransport")[0], "timeSeconds").as<double>(), 1.2344, 1e-12);
}

TEST_F(EditorTimelineCallbacksTest, LoopChangesApplyAndReachTheEngineForAViewerToo)
{
    canChange = false;
    auto c = state->timelineCallbacks();
    c.onLoopRegionChanged(1000, 5000);
    c.onLoopEnabledChanged(true);
    ASSERT_TRUE(settle());
    const auto& settings = project().settings;
    EXPECT_EQ(settings.loopStartMs, 1000);
    EXPECT_EQ(settings.loopEndMs, 5000);
    EXPECT_TRUE(settings.loopEnabled);
    const auto sent = callsOf("setLoopRegion");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(argumentOf(sent.back(), "enabled"), EncodableValue(true));
    EXPECT_EQ(argumentOf(sent.back(), "endSeconds"), EncodableValue(5.0));
}

// A loop that starts before 0 (kept so in a project file) loops from 0 in the
// engine, as the editor's clock does; one wholly before 0 is no loop.
TEST_F(EditorTimelineCallbacksTest, ALoopFromBeforeZeroReachesTheEngineFromZero)
{
    struct Case
    {
        std::int64_t startMs;
        std::int64_t endMs;
        bool enabled;
        double startSeconds;
    };
    auto c = state->timelineCallbacks();
    c.onLoopEnabledChanged(true);
    ASSERT_TRUE(settle());
    for (const auto& k : { Case { -1000, 3000, true, 0.0 }, Case { -3000, -1000, false, 0.0 }, Case { 1000, 3000, true, 1.0 } })
    {
        SCOPED_TRACE(k.startMs);
        calls.clear();
        c.onLoopRegionChanged(k.startMs, k.endMs);
        ASSERT_TRUE(settle());
        const auto sent = callsOf("setLoopRegion");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(argumentOf(sent[0], "enabled"), EncodableValue(k.enabled));
        EXPECT_EQ(argumentOf(sent[0], "startSeconds"), EncodableValue(k.startSeconds));
        EXPECT_EQ(argumentOf(sent[0], "endSeconds"), EncodableValue(static_cast<double>(k.endMs) / 1000.0));
    }
}

// ---- The mutation gate ---------------------------------------------------------

// Edits that reach the editor while its project may not be changed, from the
// start or because the rights went while the edit waited (for its dialog, or
// for the engine's decode of a clip to detect its tempo; a preset load's
// confirmation reaches the engine-only removals and the inserts): the
// project, its undo history and the engine's chains stay as they were, and
// nothing is said but what came before the rights went.
TEST_F(EditorTimelineCallbacksTest, EditsOfAProjectThatMayNotChangeChangeNothing)
{
    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
    const auto kick = make.toneWav("Kick.wav", 0.3);
    using Edit = std::function<async::Task<>(AudioEditorScreenState2&, const TimelineCallbacks&)>;
    // When the rights go: before the edit, while its dialog is open, or while
    // the engine holds back the answer of this method.
    constexpr const char* fromTheStart = nullptr;
    constexpr const char* whileTheDialogIsOpen = "dialog";
    constexpr const char* whileTheClipIsDecoded = "decodeAudioMono16k";
    struct Case
    {
        const char* name;
        std::int64_t rows;   // each with a clip whose overview beats at 100 BPM
        const char* rightsGo;
        Edit edit;
        std::vector<std::string> notices;
    };
    const auto fromDetectedClip = [](auto& editor, const auto&) { return editor.tempoDetection().setProjectTempoFromDetectedClip(0); };
    const auto libraryLoop = [](const char* request) {
        return [request](AudioEditorScreenState2& editor, const TimelineCallbacks&) {
            return editor.clips().autoConfigureInsertedLibraryClip(editor.project().clips.at(0), request, false);
        };
    };
    const std::vector<Case> cases {
        { "Set Clip BPM", 1, fromTheStart, [](auto&, const auto& c) { return c.onDetectClipTempo(0); }, {} },
        { "Set Clip BPM answered after the rights went", 1, whileTheDialogIsOpen,
          [](auto&, const auto& c) { return c.onDetectClipTempo(0); }, { "Detecting clip tempo..." } },
        { "an engine-only row effect removal", 1, fromTheStart,
          [](auto&, const auto& c) { return c.onRemoveRowEffect(0, 0, "Reverb", true); }, {} },
        { "an engine-only master effect removal", 1, fromTheStart,
          [](auto& editor, const auto&) { return editor.objects().effectChainEdits->removeMasterEffect(0, "Reverb", true); }, {} },
        { "a row effect insert", 1, fromTheStart, [](auto&, const auto& c) { return c.onInsertRowEffect(0, "Reverb"); }, {} },
        { "an audio file on the automatic row", 0, fromTheStart,
          [kick](auto& editor, const auto&) {
              return editor.clips().audioImport().insertAudioFileAtTimeline(kick, {}).then([](bool) {});
          },
          {} },
        { "the project tempo from a clip's", 1, fromTheStart, fromDetectedClip, {} },
        { "the project tempo from a clip's detected after the rights went", 1, whileTheClipIsDecoded, fromDetectedClip, {} },
        { "the tempo follow of the project's audio", 2, fromTheStart,
          [](auto& editor, const auto&) { return editor.clips().enableTempoFollowForProjectAudio(false, true).then([](std::int64_t) {}); },
          {} },
        { "a library loop with a tempo in its request", 1, fromTheStart, libraryLoop("drum loop 100 bpm"), {} },
        { "a library loop detected after the rights went", 1, whileTheClipIsDecoded, libraryLoop("drum loop"), {} },
    };
    // The document as saved, without the times a save reads from the clock.
    const auto document = [this] {
        auto saved = testing::projectDocumentOf(*state);
        saved.erase("createdAt");
        saved.erase("lastOpenedAt");
        return saved;
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        canChange = true;
        makeEditor();
        if (k.rows > 0)
            settleRows(k.rows);
        auto& waveforms = Access::waveforms(*state);
        waveforms.replaceDecodersForTesting(
            [](const std::string&, int points, double) { return testing::beatOverview(points, 100.0); },
            [](const WaveformDetailTileRequest&) { return std::optional<WaveformDetailTile> {}; });
        for (std::int64_t row = 0; row < k.rows; ++row)
        {
            addClip(row);
            ASSERT_TRUE(finish(waveforms.startWaveformExtraction(project().clips.back())).succeeded());
        }
        // "Stretch Clip" closes the Set Clip BPM dialog.
        glassDialogAnswer = "clip";
        const bool inDialog = k.rightsGo == whileTheDialogIsOpen;
        whileGlassDialogOpen = [this, inDialog] {
            if (inDialog)
                canChange = false;
        };
        const bool holding = k.rightsGo != fromTheStart && ! inDialog;
        if (holding)
            this->held.insert(k.rightsGo);
        canChange = k.rightsGo != fromTheStart;
        const auto before = document();
        const auto steps = depth();
        calls.clear();
        notices.texts.clear();

        const auto editing = k.edit(*state, state->timelineCallbacks());
        if (holding)
        {
            ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
            canChange = false;
            this->held.clear();
            // Nothing decodable: the overview tells the tempo.
            releaseHeld(success(EncodableList {}));
        }
        ASSERT_TRUE(finish(editing).succeeded());
        ASSERT_TRUE(settle());
        EXPECT_EQ(document(), before);
        EXPECT_EQ(depth(), steps);
        EXPECT_EQ(notices.texts, k.notices);
        for (const auto* method : { "removeTrackEffect", "removeMasterEffect", "insertTrackEffect", "addRow" })
            EXPECT_TRUE(callsOf(method).empty()) << method;
    }
    whileGlassDialogOpen = {};
}

// A gesture whose rights went before its release: the editor refuses its end
// and puts back what the gesture changed live (a clip's trim, stretch, gain or
// pitch, a row's or a group bus's gain or pan), so that the editor shows and
// the engine plays what is saved, and records no step.
TEST_F(EditorTimelineCallbacksTest, AGestureEndRefusedByTheGatePutsBackWhatItChanged)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    addClip(0);
    auto& clip = *project().clips[0];
    clip.trimStartRequested = 200ms;
    clip.trimEndRequested = 1000ms;
    auto c = state->timelineCallbacks();

    ASSERT_TRUE(finish(c.onTrimClipLive(0, 0.0, 1000.0, 800.0)).succeeded());
    ASSERT_EQ(clip.trimStartRequested, 0ms);
    canChange = false;
    c.onTrimClipCommitted(0, 0.0, 1000.0, 200.0, 1000.0, 1000.0, 800.0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(clip.trimStartRequested, 200ms);
    EXPECT_EQ(clip.trimEndRequested, 1000ms);
    EXPECT_EQ(clip.offset, 1.0);

    canChange = true;
    ASSERT_TRUE(finish(c.onTrimClipLive(0, 200.0, 600.0, std::nullopt)).succeeded());
    canChange = false;
    c.onTrimClipCommitted(0, 200.0, 600.0, 200.0, 1000.0, 1000.0, std::nullopt);
    ASSERT_TRUE(settle());
    EXPECT_EQ(clip.trimEndRequested, 1000ms);

    canChange = true;
    c.onStretchClipResize(0, 1600.0, 1200.0);
    ASSERT_TRUE(clip.stretchToProjectTempo);
    canChange = false;
    ASSERT_TRUE(finish(c.onStretchClipResizeCommitted(0)).succeeded());
    ASSERT_TRUE(settle());
    EXPECT_FALSE(clip.stretchToProjectTempo);
    EXPECT_LE(clip.sourceTempoBpm, 0.0);
    EXPECT_EQ(clip.offset, 1.0);
    EXPECT_FALSE(project().tempoStretchEnabled);
    EXPECT_EQ(depth(), 0);

    clip.clipId = "c";
    clip.engineClipId = 7;
    auto& inspector = state->rightPanel().clipInspector();
    // Groups are replaced on change, never changed in place: each look is a new one.
    const auto group = [this] { return project().trackGroups.at(0); };
    const auto plain = [this] { return project().rowStates.at(2); };
    struct Case
    {
        const char* name;
        std::function<void(double)> live;
        std::function<void(double before, double now)> end;
        std::function<double()> shown;
        const char* method;
        const char* key;
        double value;
    };
    const Case cases[] = {
        { "row gain", [&](double v) { c.onRowGainLive(2, v); }, [&](double b, double n) { c.onRowGainCommitted(2, b, n); },
          [&] { return plain().gain; }, "setRowGain", "gain", 1.2 },
        { "row pan", [&](double v) { async::runDetached(c.onRowPanLive(2, v)); },
          [&](double b, double n) { c.onRowPanCommitted(2, b, n); }, [&] { return plain().pan; }, "setRowPan", "pan", 0.9 },
        { "group bus gain", [&](double v) { c.onRowGainLive(0, v); }, [&](double b, double n) { c.onRowGainCommitted(0, b, n); },
          [&] { return group().gain; }, "setTrackGroupMixState", "gain", 1.2 },
        { "group bus pan", [&](double v) { async::runDetached(c.onRowPanLive(0, v)); },
          [&](double b, double n) { c.onRowPanCommitted(0, b, n); }, [&] { return group().pan; }, "setTrackGroupMixState", "pan",
          0.9 },
        { "clip gain",
          [&](double v) {
              inspector.clipGainDragStarted("c");
              inspector.clipGainDragged("c", v);
          },
          [&](double, double) { inspector.clipGainDragEnded("c"); }, [&] { return clip.gain; }, "setClipGain", "gain", 1.2 },
        { "clip pitch",
          [&](double v) {
              inspector.clipPitchDragStarted("c");
              inspector.clipPitchDragged("c", v);
          },
          [&](double, double) { inspector.clipPitchDragEnded("c"); }, [&] { return clip.pitchSemitones; }, "setClipPitch",
          "semitones", 3.0 },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        canChange = true;
        const auto before = each.shown();
        each.live(each.value);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(callsOf(each.method).empty());
        ASSERT_EQ(argumentOf(callsOf(each.method).back(), each.key), EncodableValue(each.value));
        canChange = false;
        each.end(before, each.value);
        ASSERT_TRUE(settle());
        EXPECT_DOUBLE_EQ(each.shown(), before);
        EXPECT_EQ(argumentOf(callsOf(each.method).back(), each.key), EncodableValue(before));
        EXPECT_EQ(depth(), 0);
    }
    EXPECT_FALSE(fields().rightPanel.tabletClipGainGestureClipId.has_value());
    EXPECT_FALSE(fields().rightPanel.tabletClipPitchGestureClipId.has_value());
}

// The header's gain slider and the volume panel's pan, on the timeline over
// the editor's own description: a drag whose rights go before its release,
// or whose slider goes with the read-only rebuild, leaves the engine and the
// project with the saved value and records no step.
TEST_F(EditorTimelineCallbacksTest, AHeaderMixDragWhoseRightsWentMidwayLeavesTheSavedValuePlaying)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3) });
    project().rowStates[2].gain = 1.0;
    project().rowStates[2].pan = 0.25;
    project().trackGroups[0].gain = 1.0;
    project().trackGroups[0].pan = 0.25;
    TimelineOverEditor shown(*state);
    auto& timeline = shown.timeline;
    const auto rebuild = [&] { shown.rebuild(); };
    rebuild();
    auto& mix = timeline.mixGesture();
    constexpr double width = 300.0;

    struct Gesture
    {
        const char* name;
        bool pan;
        std::function<void(std::int64_t row, double value)> live;
        std::function<void(std::int64_t row)> end;
    };
    const Gesture gestures[] = {
        { "gain drag released", false,
          [&](std::int64_t r, double v) {
              mix.headerGainDragStart(r);
              mix.headerGainDragUpdate(r, v / 3.0 * width, width);
          },
          [&](std::int64_t r) { mix.headerGainDragEnd(r); } },
        { "gain drag whose slider went", false,
          [&](std::int64_t r, double v) {
              mix.headerGainDragStart(r);
              mix.headerGainDragUpdate(r, v / 3.0 * width, width);
          },
          [&](std::int64_t) { mix.headerGainDragCancel(); } },
        { "pan drag released", true,
          [&](std::int64_t r, double v) {
              timeline.rowPanels().panChangeStarted(timeline.shownRowPan(r));
              mix.setPanLive(mix.mixControlRows(r), v);
          },
          [&](std::int64_t r) { timeline.rowPanels().panChangeEnded(r); } },
    };
    struct Row
    {
        const char* name;
        std::int64_t row;
        const char* method;
        std::function<double(bool pan)> saved;
    };
    const Row rows[] = {
        { "plain row", 2, nullptr, [&](bool pan) { return pan ? project().rowStates[2].pan : project().rowStates[2].gain; } },
        { "group lead", 0, "setTrackGroupMixState",
          [&](bool pan) { return pan ? project().trackGroups.at(0).pan : project().trackGroups.at(0).gain; } },
    };
    for (const auto& row : rows)
        for (const auto& gesture : gestures)
        {
            SCOPED_TRACE(std::string(row.name) + ", " + gesture.name);
            const auto method = row.method != nullptr ? row.method : gesture.pan ? "setRowPan" : "setRowGain";
            const auto key = gesture.pan ? "pan" : "gain";
            const auto value = gesture.pan ? 0.75 : 1.5;
            const auto saved = gesture.pan ? 0.25 : 1.0;
            canChange = true;
            rebuild();
            gesture.live(row.row, value);
            ASSERT_TRUE(settle());
            ASSERT_FALSE(callsOf(method).empty());
            ASSERT_EQ(argumentOf(callsOf(method).back(), key), EncodableValue(value));
            canChange = false;
            gesture.end(row.row);
            ASSERT_TRUE(settle());
            rebuild();
            EXPECT_EQ(argumentOf(callsOf(method).back(), key), EncodableValue(saved));
            EXPECT_DOUBLE_EQ(row.saved(gesture.pan), saved);
            EXPECT_DOUBLE_EQ(gesture.pan ? timeline.shownRowPan(row.row) : timeline.shownRowGain(row.row), saved);
            EXPECT_EQ(depth(), 0);
        }

    // A gesture begun while read-only sends nothing, at its start or its end.
    calls.clear();
    for (const auto& gesture : gestures)
    {
        gesture.live(2, 0.6);
        gesture.end(2);
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(calls.empty());
}

// An undo pressed while a mix fader is still held (the master rack's, the
// mixer's, the clip inspector's, the timeline header's gain and its volume
// panel's pan) first ends that gesture as its release would: the undo takes
// back the drag so far, and the rest of the press (its moves, its release)
// neither plays nor records anything, so the redo list keeps that step.
TEST_F(EditorTimelineCallbacksTest, AnUndoPressedWhileAMixFaderIsHeldTakesBackTheDragSoFar)
{
    settleRows({ testRow(1), testRow(2) });
    project().rowStates[1].gain = 1.0;
    project().rowStates[1].pan = 0.25;
    project().masterGain = 1.0;
    project().masterPan = 0.5;
    addClip(0);
    auto& clip = *project().clips[0];
    clip.clipId = "c";
    clip.engineClipId = 7;
    clip.gain = 1.0;
    BoundTimeline bound(*this);
    auto& shown = bound.shown;
    auto& timeline = shown.timeline;
    auto& mix = timeline.mixGesture();
    auto& panel = state->rightPanel();
    auto& inspector = panel.clipInspector();
    constexpr double width = 300.0;

    struct Fader
    {
        const char* name;
        std::function<void(double from)> start;
        std::function<void(double)> move, release;
        std::function<double()> shown;
        const char* method;
        const char* key;
        double from, to;
    };
    const Fader faders[] = {
        { "master gain", [&](double v) { panel.masterGainChangeStart(v); }, [&](double v) { panel.masterGainChanged(v); },
          [&](double v) { panel.masterGainChangeEnd(v); }, [&] { return project().masterGain; }, "setMasterGain", "gain", 1.0, 1.5 },
        { "master pan", [&](double v) { panel.masterPanChangeStart(v); }, [&](double v) { panel.masterPanChanged(v); },
          [&](double v) { panel.masterPanChangeEnd(v); }, [&] { return project().masterPan; }, "setMasterPan", "pan", 0.5, 0.8 },
        { "mixer gain", [&](double v) { panel.rowGainChangeStart(1, v); }, [&](double v) { panel.rowGainChanged(1, "", v); },
          [&](double v) { panel.rowGainChangeEnd(1, "", v); }, [&] { return project().rowStates[1].gain; }, "setRowGain", "gain",
          1.0, 1.5 },
        { "mixer pan", [&](double v) { panel.rowPanChangeStart(1, v); }, [&](double v) { panel.rowPanChanged(1, "", v); },
          [&](double v) { panel.rowPanChangeEnd(1, "", v); }, [&] { return project().rowStates[1].pan; }, "setRowPan", "pan", 0.25,
          0.75 },
        { "inspector clip gain", [&](double) { inspector.clipGainDragStarted("c"); }, [&](double v) { inspector.clipGainDragged("c", v); },
          [&](double) { inspector.clipGainDragEnded("c"); }, [&] { return clip.gain; }, "setClipGain", "gain", 1.0, 1.5 },
        { "inspector clip pitch", [&](double) { inspector.clipPitchDragStarted("c"); },
          [&](double v) { inspector.clipPitchDragged("c", v); }, [&](double) { inspector.clipPitchDragEnded("c"); },
          [&] { return clip.pitchSemitones; }, "setClipPitch", "semitones", 0.0, 3.0 },
        { "header gain", [&](double) { mix.headerGainDragStart(1); },
          [&](double v) { mix.headerGainDragUpdate(1, v / 3.0 * width, width); }, [&](double) { mix.headerGainDragEnd(1); },
          [&] { return project().rowStates[1].gain; }, "setRowGain", "gain", 1.0, 1.5 },
        { "volume panel pan", [&](double v) { timeline.rowPanels().panChangeStarted(v); },
          [&](double v) { timeline.rowPanels().panChanged({ 1 }, v); }, [&](double) { timeline.rowPanels().panChangeEnded(1); },
          [&] { return project().rowStates[1].pan; }, "setRowPan", "pan", 0.25, 0.75 },
    };
    for (const auto& fader : faders)
    {
        SCOPED_TRACE(fader.name);
        shown.rebuild();
        fader.start(fader.from);
        fader.move(fader.to);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(callsOf(fader.method).empty());
        ASSERT_EQ(argumentOf(callsOf(fader.method).back(), fader.key), EncodableValue(fader.to)) << "the fader plays live";

        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
        shown.rebuild();
        EXPECT_DOUBLE_EQ(fader.shown(), fader.from) << "the drag so far was taken back";
        EXPECT_EQ(argumentOf(callsOf(fader.method).back(), fader.key), EncodableValue(fader.from));
        EXPECT_EQ(depth(), 0);
        EXPECT_EQ(state->undoManager().redoDepth(), 1) << "the drag is the step to redo";

        calls.clear();
        fader.move(fader.to - 0.2);
        fader.release(fader.to - 0.2);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(callsOf(fader.method).empty()) << "the rest of the press plays nothing";
        EXPECT_DOUBLE_EQ(fader.shown(), fader.from);
        EXPECT_EQ(depth(), 0);
        EXPECT_EQ(state->undoManager().redoDepth(), 1);
    }
}

// A step taken while a clip's stretch or trim handle is still held (an
// undo, or the clip deleted from the keyboard) first ends the gesture as its
// release would: its live values are a step of their own below it, the undo
// takes that back rather than the step before, and the rest of the press
// changes nothing.
TEST_F(EditorTimelineCallbacksTest, AStepTakenWhileAStretchOrTrimIsHeldEndsThatGestureFirst)
{
    settleRowForHeldHandles();
    struct Gesture
    {
        const char* name;
        TimelineTool tool;
        std::function<bool(const AudioTrack&)> live;
    };
    const Gesture gestures[] = {
        { "stretch", TimelineTool::stretch,
          [this](const AudioTrack& clip) { return clip.stretchToProjectTempo || project().tempoStretchEnabled; } },
        { "trim", TimelineTool::pencil, [](const AudioTrack& clip) { return clip.trimEndRequested != 2s; } },
    };
    struct Step
    {
        const char* name;
        std::function<async::Task<>(HeldHandle&)> take;
        int stepsAfter;    // the steps recorded once it ran and the press ended
        int undosToTheGesture;
    };
    const Step steps[] = {
        { "an undo", [this](HeldHandle&) { return state->objects().undoCommands->performEditorUndo(); }, 1, 0 },
        { "the clip deleted from the keyboard", [](HeldHandle& held) { return held.gestures.deleteSelectedClips(); }, 3, 1 },
    };
    for (const auto& gesture : gestures)
        for (const auto& step : steps)
        {
            SCOPED_TRACE(std::string(gesture.name) + ", " + step.name);
            ASSERT_NO_FATAL_FAILURE(startFromOneMovedClip());

            BoundTimeline bound(*this);
            HeldHandle held(bound, gesture.tool);
            held.moveBy(500.0);
            held.moveBy(1000.0);
            ASSERT_TRUE(settle());
            ASSERT_TRUE(gesture.live(*project().clips[0])) << "the live values are in the editor's clip";

            const auto taken = finish(step.take(held));
            ASSERT_TRUE(taken.succeeded()) << async::describeError(taken.error());
            ASSERT_TRUE(settle());
            held.moveBy(1500.0);
            held.releaseAt(1500.0);
            ASSERT_TRUE(settle());
            EXPECT_EQ(depth(), step.stepsAfter) << "the rest of the press records nothing";
            for (int i = 0; i < step.undosToTheGesture; ++i)
                ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            ASSERT_EQ(project().clips.size(), 1u);
            if (step.undosToTheGesture > 0)
                ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            ASSERT_EQ(project().clips.size(), 1u);
            const auto& clip = *project().clips[0];
            EXPECT_DOUBLE_EQ(clip.offset, 2.0) << "the move before the gesture stays";
            EXPECT_FALSE(gesture.live(clip)) << "the gesture was taken back";
            EXPECT_EQ(depth(), 1);
        }
}

// A change of the project's time base while a trim or stretch handle is
// held (a tempo detection ending, an assistant's tempo, the tempo wheel, a
// metre chip) is a step like any other: the gesture ends first as its
// release would, so its step holds the clip as the gesture left it at the
// old tempo, the change moves it onto its beat, and undoing both gives back
// the clip as it was before the gesture.
TEST_F(EditorTimelineCallbacksTest, ATimeBaseChangeWhileAStretchOrTrimIsHeldEndsThatGestureFirst)
{
    settleRowForHeldHandles();
    struct Gesture
    {
        const char* name;
        TimelineTool tool;
        bool startEdge;
        std::function<bool(const AudioTrack&)> live;
    };
    const auto stretched = [this](const AudioTrack& clip) { return clip.stretchToProjectTempo || project().tempoStretchEnabled; };
    const auto trimmed = [](const AudioTrack& clip) { return clip.trimStartRequested != 0s || clip.trimEndRequested != 2s; };
    const Gesture gestures[] = {
        { "start-edge trim", TimelineTool::pencil, true, trimmed },
        { "end-edge trim", TimelineTool::pencil, false, trimmed },
        { "start-edge stretch", TimelineTool::stretch, true, stretched },
        { "end-edge stretch", TimelineTool::stretch, false, stretched },
    };
    struct Change
    {
        const char* name;
        std::function<async::Task<>()> make;
        double scale; // what it does to the clip's start
    };
    const Change changes[] = {
        { "a recorded tempo change", [this] { return state->tempo().applyProjectTempoChange(60.0, true); }, 2.0 },
        { "the tempo wheel",
          [this] {
              state->tempo().setProjectTempoFromUi(60.0);
              return async::Task<>::completed();
          },
          2.0 },
        { "a metre chip",
          [this] {
              state->tempo().setProjectTimeSignatureFromUi(3, 4);
              return async::Task<>::completed();
          },
          1.0 },
    };
    for (const auto& gesture : gestures)
        for (const auto& change : changes)
        {
            SCOPED_TRACE(std::string(gesture.name) + ", " + change.name);
            project().tempo = 120.0;
            project().timeSignatureNumerator = 4;
            ASSERT_NO_FATAL_FAILURE(startFromOneMovedClip());

            BoundTimeline bound(*this);
            HeldHandle held(bound, gesture.tool, gesture.startEdge);
            held.moveBy(250.0);
            held.moveBy(500.0);
            ASSERT_TRUE(settle());
            ASSERT_TRUE(gesture.live(*project().clips[0])) << "the live values are in the editor's clip";
            const double heldStartSec = gesture.startEdge ? 2.5 : 2.0;
            ASSERT_DOUBLE_EQ(project().clips[0]->offset, heldStartSec);

            const auto made = finish(change.make());
            ASSERT_TRUE(made.succeeded()) << async::describeError(made.error());
            ASSERT_TRUE(settle());
            // A wheel or chip run becomes its step once it rests, as its timer would make it.
            ASSERT_TRUE(finish(state->tempo().commitPendingProjectTempoUndo()).succeeded());
            bound.shown.rebuild();
            held.moveBy(700.0);
            held.releaseAt(700.0);
            ASSERT_TRUE(settle());
            EXPECT_EQ(depth(), 3) << "the gesture's step, then the change's";
            EXPECT_DOUBLE_EQ(project().clips[0]->offset, heldStartSec * change.scale) << "the rest of the press changes nothing";

            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            EXPECT_EQ(project().tempo, 120.0) << "the change is the newest step";
            EXPECT_EQ(project().timeSignatureNumerator, 4);
            EXPECT_DOUBLE_EQ(project().clips[0]->offset, heldStartSec);
            EXPECT_TRUE(gesture.live(*project().clips[0]));

            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            ASSERT_EQ(project().clips.size(), 1u);
            EXPECT_DOUBLE_EQ(project().clips[0]->offset, 2.0) << "the clip as it was before the gesture";
            EXPECT_FALSE(gesture.live(*project().clips[0]));
            EXPECT_EQ(depth(), 1);
        }
}

// A wheel or metre run that ended a held stretch rests while the stretch's
// step still waits for the engine's answers: the run's step, whether its
// timer or an undo pressed meanwhile records it, lands above the stretch's,
// so the first undo puts the time base back and the second the stretch.
TEST_F(EditorTimelineCallbacksTest, ATempoRunThatEndedAStretchIsRecordedAboveItWhenTheEngineAnswersLate)
{
    settleRowForHeldHandles();
    const auto stretched = [this](const AudioTrack& clip) { return clip.stretchToProjectTempo || project().tempoStretchEnabled; };
    struct Change
    {
        const char* name;
        std::function<void()> make;
    };
    const Change changes[] = {
        { "the tempo wheel", [this] { state->tempo().setProjectTempoFromUi(60.0); } },
        { "a metre chip", [this] { state->tempo().setProjectTimeSignatureFromUi(3, 4); } },
    };
    struct Ending
    {
        const char* name;
        bool byUndo; // else by the run's timer, the first undo coming after the answers
    };
    const Ending endings[] = { { "its timer", false }, { "an undo pressed meanwhile", true } };
    for (const auto& change : changes)
        for (const auto& ending : endings)
        {
            SCOPED_TRACE(std::string(change.name) + ", " + ending.name);
            project().tempo = 120.0;
            project().timeSignatureNumerator = 4;
            ASSERT_NO_FATAL_FAILURE(startFromOneMovedClip());

            BoundTimeline bound(*this);
            HeldHandle press(bound, TimelineTool::stretch);
            press.moveBy(250.0);
            press.moveBy(500.0);
            ASSERT_TRUE(settle());
            ASSERT_TRUE(stretched(*project().clips[0]));

            // The stretch's first push to the engine is kept unanswered.
            held.insert("moveClipToRow");
            change.make();
            ASSERT_TRUE(settle());
            ASSERT_FALSE(heldResults.empty()) << "the stretch the change ended waits for the engine";
            async::Task<> undoing;
            if (ending.byUndo)
                undoing = state->objects().undoCommands->performEditorUndo();
            else
                scheduler.advance(EditorTempo::undoCommitDelay);
            ASSERT_TRUE(settle());
            held.clear();
            releaseHeld(answerFor("moveClipToRow"));
            ASSERT_TRUE(settle());
            if (! ending.byUndo)
            {
                EXPECT_EQ(depth(), 3) << "the stretch's step, then the run's";
                undoing = state->objects().undoCommands->performEditorUndo();
            }
            const auto undone = finish(undoing);
            ASSERT_TRUE(undone.succeeded()) << async::describeError(undone.error());
            EXPECT_EQ(project().tempo, 120.0) << "the run is the newest step";
            EXPECT_EQ(project().timeSignatureNumerator, 4);
            EXPECT_DOUBLE_EQ(project().clips[0]->offset, 2.0);
            EXPECT_TRUE(stretched(*project().clips[0])) << "the stretch stays";
            EXPECT_EQ(depth(), 2);

            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            EXPECT_FALSE(stretched(*project().clips[0])) << "then the stretch is taken back";
            EXPECT_DOUBLE_EQ(project().clips[0]->offset, 2.0);
            EXPECT_EQ(depth(), 1);
            bound.shown.rebuild();
            press.releaseAt(700.0);
            ASSERT_TRUE(settle());
            EXPECT_EQ(depth(), 1) << "the rest of the press records nothing";
        }
}

// The run's step waits for the stretch it ended. An edit made after the run
// (which commits it) and answered before the stretch must still land above
// the run: the history keeps the order the edits happened in.
TEST_F(EditorTimelineCallbacksTest, AnEditAfterATempoRunWaitingForAStretchIsRecordedAboveTheRun)
{
    settleRowForHeldHandles();
    project().tempo = 120.0;
    ASSERT_NO_FATAL_FAILURE(startFromOneMovedClip());
    BoundTimeline bound(*this);
    HeldHandle press(bound, TimelineTool::stretch);
    press.moveBy(250.0);
    press.moveBy(500.0);
    ASSERT_TRUE(settle());

    held.insert("moveClipToRow");
    state->tempo().setProjectTempoFromUi(60.0);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(heldResults.empty());
    auto muting = Access::setRowMutedFromUi(*state, 0, true);
    ASSERT_TRUE(settle());
    held.clear();
    releaseHeld(answerFor("moveClipToRow"));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(finish(muting).succeeded());
    std::vector<std::string> newestFirst;
    for (const auto& record : state->undoManager().undoHistoryNewestFirst())
        newestFirst.push_back(record.description);
    ASSERT_GE(newestFirst.size(), 3u);
    EXPECT_EQ(project().tempo, 60.0);
    const auto undone = finish(state->objects().undoCommands->performEditorUndo());
    ASSERT_TRUE(undone.succeeded());
    EXPECT_EQ(project().tempo, 60.0) << "the mute, made last, is the newest step: " << ::testing::PrintToString(newestFirst);
    bound.shown.rebuild();
    press.releaseAt(700.0);
    ASSERT_TRUE(settle());
}

// A regroup (the held row's lead ungrouped, a plain row made a lead) pressed
// while the row's header gain or volume panel pan is still held first ends
// that gesture on what it played: its step and the regroup's are two, each
// undone and redone to exactly its own values, and the rest of the press
// records nothing.
TEST_F(EditorTimelineCallbacksTest, ARegroupWhileAHeaderMixIsHeldEndsTheGestureOnWhatItPlayed)
{
    settleRows(5);
    // The engine's rows, which a regroup's undo and redo read back.
    EncodableList engineRows;
    for (std::int64_t id = 1; id <= 5; ++id)
        engineRows.push_back(EncodableValue(EncodableMap { { EncodableValue("rowId"), reply::wireInteger(id) },
                                                           { EncodableValue("name"), EncodableValue("Track " + std::to_string(id)) } }));
    answers["getRows"] = success(EncodableValue(engineRows));
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1, 2 }, std::string("Trio"))).succeeded());
    ASSERT_EQ(project().trackGroups.size(), 1u);
    const auto groupId = project().trackGroups[0].id;
    project().trackGroups[0].gain = 1.0;
    project().trackGroups[0].pan = 0.25;
    for (auto& mix : project().rowStates)
    {
        mix.gain = 1.0;
        mix.pan = 0.25;
    }
    BoundTimeline bound(*this);
    auto& shown = bound.shown;
    auto& timeline = shown.timeline;
    auto& mix = timeline.mixGesture();
    auto c = state->timelineCallbacks();
    constexpr double width = 300.0;

    struct Gesture
    {
        const char* name;
        bool pan;
        std::function<void(std::int64_t row, double value)> hold;
        std::function<void(std::int64_t row, double value)> move;
        std::function<void(std::int64_t row)> release;
    };
    const Gesture gestures[] = {
        { "header gain", false,
          [&](std::int64_t r, double v) {
              mix.headerGainDragStart(r);
              mix.headerGainDragUpdate(r, v / 3.0 * width, width);
          },
          [&](std::int64_t r, double v) { mix.headerGainDragUpdate(r, v / 3.0 * width, width); },
          [&](std::int64_t r) { mix.headerGainDragEnd(r); } },
        { "volume panel pan", true,
          [&](std::int64_t r, double v) {
              timeline.rowPanels().panChangeStarted(timeline.shownRowPan(r));
              timeline.rowPanels().panChanged(mix.mixControlRows(r), v);
          },
          [&](std::int64_t r, double v) { timeline.rowPanels().panChanged(mix.mixControlRows(r), v); },
          [&](std::int64_t r) { timeline.rowPanels().panChangeEnded(r); } },
    };
    const auto group = [this, groupId] {
        const auto& groups = project().trackGroups;
        const auto found = std::find_if(groups.begin(), groups.end(), [&groupId](const TrackGroup& g) { return g.id == groupId; });
        EXPECT_NE(found, groups.end());
        return found != groups.end() ? *found : TrackGroup {};
    };
    const auto rowMix = [this](std::int64_t rowId) {
        const auto& rows = project().rows;
        const auto found = std::find_if(rows.begin(), rows.end(), [rowId](const TimelineRow& r) { return r.rowId == rowId; });
        return project().rowStates.at(static_cast<std::size_t>(found - rows.begin()));
    };
    struct Regroup
    {
        const char* name;
        std::int64_t row;
        std::function<void()> run;
        // What the gesture played: the group's bus, or the plain row's own value.
        std::function<double(bool pan)> played;
        const char* groupMethod;
    };
    const Regroup regroups[] = {
        { "the lead row ungrouped", 0, [&] { c.onRemoveRowFromGroup(0); },
          [&](bool pan) { return pan ? group().pan : group().gain; }, "setTrackGroupMixState" },
        { "a plain row made a lead", 3, [&] { c.onCreateRowGroup({ 3, 4 }, "Pair", std::nullopt); },
          [&](bool pan) { return pan ? rowMix(4).pan : rowMix(4).gain; }, nullptr },
    };
    for (const auto& regroup : regroups)
        for (const auto& gesture : gestures)
        {
            SCOPED_TRACE(std::string(regroup.name) + ", " + gesture.name);
            const auto start = gesture.pan ? 0.25 : 1.0;
            const auto moved = gesture.pan ? 0.75 : 1.5;
            const auto method = regroup.groupMethod != nullptr ? regroup.groupMethod : gesture.pan ? "setRowPan" : "setRowGain";
            const auto key = gesture.pan ? "pan" : "gain";
            const auto steps = depth();
            shown.rebuild();
            gesture.hold(regroup.row, moved);
            ASSERT_TRUE(settle());
            ASSERT_EQ(argumentOf(callsOf(method).back(), key), EncodableValue(moved)) << "the fader plays live";

            regroup.run();
            ASSERT_TRUE(settle());
            shown.rebuild();
            gesture.move(regroup.row, moved - 0.2);
            gesture.release(regroup.row);
            ASSERT_TRUE(settle());
            EXPECT_DOUBLE_EQ(regroup.played(gesture.pan), moved) << "the drag is kept on what it played";
            EXPECT_EQ(depth(), steps + 2) << "the drag's step, then the regroup's";

            const auto undo = [&] { ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded()); };
            const auto redo = [&] { ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded()); };
            undo();
            EXPECT_DOUBLE_EQ(regroup.played(gesture.pan), moved) << "the regroup's undo keeps the committed drag";
            undo();
            EXPECT_DOUBLE_EQ(regroup.played(gesture.pan), start) << "the drag's undo takes it back";
            EXPECT_EQ(argumentOf(callsOf(method).back(), key), EncodableValue(start));
            redo();
            redo();
            EXPECT_DOUBLE_EQ(regroup.played(gesture.pan), moved);
            // Back to the rows the next case starts from.
            undo();
            undo();
            EXPECT_EQ(depth(), steps);
        }
}

// A row deletion (the Delete key's, confirmed with the mouse still down) that
// takes a group's lead while a header gain is held ends the gesture first, on
// what it played: the lead's drag is kept as the group's step below the
// deletion's, instead of a live value no step takes back, and a member's drag
// stays the member's own gain rather than going to the group it leads after.
TEST_F(EditorTimelineCallbacksTest, ADeletionThatChangesAGroupsLeadWhileAHeaderGainIsHeldEndsTheGestureFirst)
{
    struct Case
    {
        const char* name;
        std::int64_t held;
        bool severalRows;
    };
    const Case cases[] = {
        { "the held lead deleted", 0, false },
        { "the held lead deleted with another row", 0, true },
        { "a held member becomes the lead", 1, false },
        { "a held member becomes the lead as two rows go", 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeEditor();
        answers["removeRow"] = success(EncodableValue(true));
        settleRows(5);
        ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1, 2 }, std::string("Trio"))).succeeded());
        ASSERT_EQ(project().trackGroups.size(), 1u);
        project().trackGroups[0].gain = 1.0;
        for (auto& mix : project().rowStates)
            mix.gain = 1.0;
        const auto heldRowId = rowIds().at(static_cast<std::size_t>(c.held));
        BoundTimeline bound(*this);
        auto& timeline = bound.shown.timeline;
        auto& mix = timeline.mixGesture();
        auto callbacks = state->timelineCallbacks();
        constexpr double width = 300.0;
        constexpr double moved = 1.5;
        const auto steps = depth();

        mix.headerGainDragStart(c.held);
        mix.headerGainDragUpdate(c.held, moved / 3.0 * width, width);
        ASSERT_TRUE(settle());
        if (c.severalRows)
            ASSERT_TRUE(finish(callbacks.onDeleteRows({ 0, 4 })).succeeded());
        else
            ASSERT_TRUE(finish(callbacks.onDeleteRow(0)).succeeded());
        bound.shown.rebuild();
        const auto now = Access::rowIndexForId(*state, heldRowId);
        mix.headerGainDragEnd(std::max<std::int64_t>(now, 0));
        ASSERT_TRUE(settle());

        ASSERT_EQ(rowIds().size(), c.severalRows ? 3u : 4u);
        ASSERT_EQ(project().trackGroups.size(), 1u);
        const auto& group = project().trackGroups[0];
        EXPECT_EQ(group.rowIds.front(), rowIds().at(0)) << "the next row leads the group";
        EXPECT_EQ(depth(), steps + 2) << "the drag's step, then the deletion's";
        const auto& newest = state->undoManager().lastAction();
        ASSERT_NE(newest, nullptr);
        EXPECT_EQ(newest->description().rfind("Delete", 0), 0u) << newest->description() << " is newer than the deletion";
        if (c.held == 0)
        {
            EXPECT_DOUBLE_EQ(group.gain, moved) << "the lead's drag is the group's";
            continue;
        }
        EXPECT_DOUBLE_EQ(group.gain, 1.0) << "the group keeps its gain";
        ASSERT_GE(now, 0);
        EXPECT_DOUBLE_EQ(project().rowStates.at(static_cast<std::size_t>(now)).gain, moved) << "the member keeps its own drag";
    }
}

// A group's M and S, pressed on its lead's header of the timeline over the
// editor, undone and redone one step at a time and by jumps, and a member
// leaving the flag: in every state the group bus is muted (soloed) only while
// its header lights M (S), and the sound follows the project's flags.
TEST_F(EditorTimelineCallbacksTest, AGroupBusKeepsItsFlagOnlyWhileItsHeaderShowsIt)
{
    settleRows({ testRow(1, "g"), testRow(2, "g"), testRow(3, "g"), testRow(4) });
    TimelineOverEditor shown(*state);
    auto& timeline = shown.timeline;
    const auto rebuild = [&] { shown.rebuild(); };
    auto& mix = timeline.mixGesture();
    auto& undo = state->undoManager();

    for (const bool solo : { false, true })
    {
        SCOPED_TRACE(solo ? "solo" : "mute");
        const char* key = solo ? "soloed" : "muted";
        const auto groupFlag = [&] { return solo ? project().trackGroups.at(0).soloed : project().trackGroups.at(0).muted; };
        const auto rowFlags = [&] {
            std::vector<bool> flags;
            for (const auto& row : project().rowStates)
                flags.push_back(solo ? row.soloed : row.muted);
            return flags;
        };
        const auto press = [&](std::int64_t row) {
            rebuild();
            solo ? mix.toggleHeaderSolo(row) : mix.toggleHeaderMute(row);
            ASSERT_TRUE(settle());
        };
        // The bus's flag and the lead row's own are the project's, the engine
        // has them, and each is on only while the group's header is lit.
        const auto expectConsistent = [&](const std::string& where) {
            SCOPED_TRACE(where);
            rebuild();
            const bool lit = solo ? mix.allActionRowsSoloed(0) : mix.allActionRowsMuted(0);
            EXPECT_TRUE(! groupFlag() || lit) << "the bus has the flag, its header does not show it";
            EXPECT_TRUE(! rowFlags()[0] || lit) << "the lead row has the flag, its header does not show it";
            const auto sent = callsOf("setTrackGroupMixState");
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(argumentOf(sent.back(), key), EncodableValue(groupFlag()));
            const auto& states = project().rowStates;
            const bool soloActive = std::any_of(states.begin(), states.end(), [](const auto& row) { return row.soloed; });
            std::map<std::int64_t, bool> heardMuted;
            for (const auto& call : callsOf("muteRow"))
                heardMuted[reply::integerOr(argumentOf(call, "row"), -1)] = argumentOf(call, "mute").as<bool>();
            for (std::size_t i = 0; i < states.size(); ++i)
                EXPECT_EQ(heardMuted[static_cast<std::int64_t>(i)], soloActive ? ! states[i].soloed : states[i].muted)
                    << "row " << i;
        };

        press(0);
        ASSERT_EQ(rowFlags(), (std::vector<bool> { true, true, true, false }));
        ASSERT_TRUE(groupFlag());
        EXPECT_EQ(depth(), 3) << "one step per row";
        expectConsistent("pressed");
        const auto pressedRows = rowFlags();

        for (int i = 1; i <= 3; ++i)
        {
            ASSERT_TRUE(finish(undo.undo()).succeeded());
            expectConsistent("undo " + std::to_string(i));
        }
        EXPECT_EQ(rowFlags(), (std::vector<bool>(4, false)));
        EXPECT_FALSE(groupFlag());
        for (int i = 1; i <= 3; ++i)
        {
            ASSERT_TRUE(finish(undo.redo()).succeeded());
            expectConsistent("redo " + std::to_string(i));
        }
        EXPECT_EQ(rowFlags(), pressedRows);
        EXPECT_TRUE(groupFlag()) << "redo puts the press back exactly";

        // Jumps in the history sheet take several steps at once.
        const auto oldest = undo.undoHistoryNewestFirst().back();
        ASSERT_TRUE(finish(undo.undoToRecord(oldest)).succeeded());
        expectConsistent("jump back");
        ASSERT_EQ(undo.redoDepth(), 3);
        ASSERT_TRUE(finish(undo.redoToRecord(undo.redoHistoryNewestFirst().back())).succeeded());
        expectConsistent("jump forward");
        ASSERT_EQ(rowFlags(), pressedRows);
        ASSERT_TRUE(groupFlag());

        // A member leaving the flag takes the group's and the lead row's off
        // in the same step; undoing it, here or after a reopening, puts them
        // back.
        press(1);
        EXPECT_EQ(rowFlags(), (std::vector<bool> { false, false, true, false }));
        EXPECT_FALSE(groupFlag());
        EXPECT_EQ(depth(), 4) << "one step for the member";
        expectConsistent("a member dropped the flag");
        const auto memberStep = undo.lastAction();
        ASSERT_TRUE(finish(undo.undo()).succeeded());
        EXPECT_EQ(rowFlags(), pressedRows);
        EXPECT_TRUE(groupFlag());
        expectConsistent("member step undone");
        const auto command = memberStep->toPersistedUndoCommand();
        ASSERT_TRUE(command.has_value());
        const auto reopened = state->undo().actionFromPersistedCommand(*command);
        ASSERT_NE(reopened, nullptr);
        ASSERT_TRUE(finish(reopened->redo()).succeeded());
        EXPECT_EQ(rowFlags(), (std::vector<bool> { false, false, true, false }));
        EXPECT_FALSE(groupFlag());
        expectConsistent("rebuilt member step redone");
        ASSERT_TRUE(finish(reopened->undo()).succeeded());
        EXPECT_EQ(rowFlags(), pressedRows);
        EXPECT_TRUE(groupFlag());
        expectConsistent("rebuilt member step undone");

        // Clearing the whole group from its lead's header clears the bus first.
        press(0);
        EXPECT_EQ(rowFlags(), (std::vector<bool>(4, false)));
        EXPECT_FALSE(groupFlag());
        ASSERT_TRUE(finish(undo.undo()).succeeded());
        expectConsistent("clearing undone once");
        undo.clear();
    }
}

// ---- Rows named while a row change is applied -------------------------------

// A row change installs its rows and then awaits the engine (the groups it
// sends) before the view is built again: until then the timeline still draws
// the old rows and names them by their places there. Rows 1, 2 and 3, with 1
// and 3 grouped; row 1 leaves. A press on the second row shown (row 2, now
// first) reaches row 2, not row 3 that took its place; a press on the first
// row shown (row 1, gone) does nothing and records no step.
class RowPressedDuringARowChangeTest : public EditorTimelineCallbacksTest
{
protected:
    struct Case
    {
        const char* what;
        // The press on the row shown at that place, through the view's callbacks.
        std::function<void(RowPressedDuringARowChangeTest&, TimelineCallbacks&, std::int64_t shown)> press;
        // The id of the row the press reached; none when it reached none.
        std::function<std::optional<std::int64_t>(RowPressedDuringARowChangeTest&)> reached;
    };

    // The id of the row at the place a call of that method named ("row").
    std::optional<std::int64_t> rowOfCall(const char* method, const char* key = "row")
    {
        const auto made = callsOf(method);
        if (made.empty())
            return std::nullopt;
        const auto index = reply::integerOr(argumentOf(made.back(), key), -1);
        return std::string_view(key) == "rowId" ? index : state->rowsArea().rowIdAt(index);
    }

    std::optional<std::int64_t> rowWhere(const std::function<bool(std::size_t index)>& holds)
    {
        for (std::size_t i = 0; i < project().rows.size(); ++i)
            if (holds(i))
                return project().rows[i].rowId;
        return std::nullopt;
    }

    static std::vector<Case> cases()
    {
        using Test = RowPressedDuringARowChangeTest;
        const auto start = [](auto task) { async::runDetached(std::move(task)); };
        return {
            { "bypass an effect", [start](Test&, TimelineCallbacks& c, std::int64_t row) { start(c.onBypassRowEffect(row, 0, true)); },
              [](Test& t) { return t.rowOfCall("bypassRowEffect"); } },
            { "remove an effect",
              [start](Test&, TimelineCallbacks& c, std::int64_t row) { start(c.onRemoveRowEffect(row, 0, "EQ", false)); },
              [](Test& t) { return t.rowOfCall("removeTrackEffect"); } },
            { "mute", [](Test&, TimelineCallbacks& c, std::int64_t row) { c.onRowMuted(row, true); },
              [](Test& t) { return t.rowWhere([&t](std::size_t i) { return t.project().rowStates[i].muted; }); } },
            { "solo", [](Test&, TimelineCallbacks& c, std::int64_t row) { c.onRowSoloed(row, true); },
              [](Test& t) { return t.rowWhere([&t](std::size_t i) { return t.project().rowStates[i].soloed; }); } },
            { "rename", [](Test&, TimelineCallbacks& c, std::int64_t row) { c.onRenameRow(row, "Pressed"); },
              [](Test& t) { return t.rowWhere([&t](std::size_t i) { return t.project().rows[i].name == "Pressed"; }); } },
            { "colour", [](Test&, TimelineCallbacks& c, std::int64_t row) { c.onSetRowColor(row, 0xFF69E080); },
              [](Test& t) { return t.rowWhere([&t](std::size_t i) { return t.project().rows[i].color == 0xFF69E080; }); } },
            { "delete the row", [start](Test&, TimelineCallbacks& c, std::int64_t row) { start(c.onDeleteRow(row)); },
              [](Test& t) { return t.rowOfCall("removeRow", "rowId"); } },
            { "move a clip onto it",
              [start](Test&, TimelineCallbacks& c, std::int64_t row) { start(c.onMoveClip(0, 2000.0, row)); },
              [](Test& t) -> std::optional<std::int64_t> {
                  const auto rowId = t.project().clips.at(0)->rowId;
                  return rowId == 3 ? std::nullopt : std::optional<std::int64_t>(rowId);
              } },
            { "drop a sample on it",
              [start](Test& t, TimelineCallbacks& c, std::int64_t row) {
                  start(c.onDropSampleOnRow({ t.kick.string(), "Kick", 300.0 }, row, 1500.0));
              },
              [](Test& t) -> std::optional<std::int64_t> {
                  if (t.project().clips.size() < 2)
                      return std::nullopt;
                  return t.project().clips.back()->rowId;
              } },
        };
    }

    // Presses the row shown at `shown` while row 1's leaving is between
    // its install and the view's next build; answers the row it reached.
    std::optional<std::int64_t> pressDuringTheChange(const Case& c, std::int64_t shown)
    {
        answerNewRowDrops();
        answers["renameRow"] = success(EncodableValue(true));
        project().projectFolder = temporary.path() / "project";
        settleRows({ testRow(1, "g"), testRow(2), testRow(3, "g") });
        AudioTrack clip;
        clip.offset = 1.0;
        clip.rowIndex = 2;
        clip.rowId = 3;
        clip.sourceLength = 4s;
        project().clips.emplace_back(clip);
        EXPECT_TRUE(settle());
        const auto stepsBefore = depth();

        auto view = state->timelineCallbacks();
        held.insert("configureTrackGroups");
        const auto changing = Access::applyRowsToEditorState(*state, { testRow(2), testRow(3, "g") }, false, true);
        EXPECT_TRUE(runUntil([this] { return ! heldResults.empty(); })) << "the groups are sent";
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 2, 3 })) << "the rows are installed before the groups' reply";
        c.press(*this, view, shown);
        EXPECT_TRUE(settle());
        held.clear();
        releaseHeld();
        EXPECT_TRUE(finish(changing).succeeded());
        EXPECT_TRUE(settle());
        const auto reached = c.reached(*this);
        if (! reached.has_value())
            EXPECT_EQ(depth(), stepsBefore) << c.what << ": a press on a gone row records no step";
        return reached;
    }

    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
    std::filesystem::path kick = make.toneWav("Kick.wav", 0.3);
};

TEST_F(RowPressedDuringARowChangeTest, APressReachesTheRowTheViewShowedThere)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE(c.what);
        makeEditor();
        calls.clear();
        EXPECT_EQ(pressDuringTheChange(c, 1), std::optional<std::int64_t>(2));
    }
}

TEST_F(RowPressedDuringARowChangeTest, APressOnARowThatLeftDoesNothing)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE(c.what);
        makeEditor();
        calls.clear();
        EXPECT_EQ(pressDuringTheChange(c, 0), std::nullopt);
    }
}

// The timeline's clips are the editor's own objects: the row change moves a
// clip's rowIndex at once. A gesture that takes its row from a clip names the
// place the clip's row is drawn at, both while the groups' send keeps the
// change from ending and right after a change with no groups to send (whose
// view must be built in the turn that installed its rows).
// Clip 0 on row 3 (shown third, first-but-one once row 1 left), clip 1 on row 2.
class ClipRowDuringARowChangeTest : public RowPressedDuringARowChangeTest
{
protected:
    enum class Change
    {
        groupsHeldInTheEngine,
        noGroupsToSend
    };

    struct ClipCase
    {
        const char* what;
        std::vector<std::int64_t> selected;
        std::function<void(TimelineOverEditor&)> gesture;
    };

    // Clip 0 dragged 500 ms later by its body, snapping off.
    static void dragClipBody(TimelineOverEditor& shown)
    {
        auto& timeline = shown.timeline;
        auto& gestures = timeline.clipGestures();
        timeline.tools().snapEnabled = false;
        ui::CanvasGestureRecognizer recognizer { gestures.gestureHandlers() };
        const auto rect = gestures.getClipRect(0);
        ASSERT_TRUE(rect.has_value());
        const TimelineClipGestures::Point from { rect->getCentreX(), rect->getCentreY() };
        double nowMs = 100000.0;
        const auto send = [&](void (ui::CanvasGestureRecognizer::*step)(const ui::PointerEvent&), double ms, int buttons) {
            nowMs += 20.0;
            const TimelineClipGestures::EventBatch batch(gestures);
            const auto at = from + TimelineClipGestures::Point(ms * timeline.viewport().pixelsPerMs(), 0.0);
            (recognizer.*step)(testing::canvasPointerEvent(at, {}, 0, ui::PointerKind::mouse, buttons, nowMs));
        };
        send(&ui::CanvasGestureRecognizer::pointerDown, 0.0, ui::pointer_buttons::primary);
        send(&ui::CanvasGestureRecognizer::pointerMove, 250.0, 0);
        send(&ui::CanvasGestureRecognizer::pointerMove, 500.0, 0);
        send(&ui::CanvasGestureRecognizer::pointerUp, 500.0, 0);
    }

    static std::vector<ClipCase> clipCases()
    {
        return {
            { "paste after the selection", { 0 }, [](TimelineOverEditor& s) { s.timeline.clipGestures().pasteCopiedClipsAfterSelection(); } },
            { "paste from the editor's key", { 0 }, [](TimelineOverEditor& s) { s.timeline.clipGestures().pasteCopiedClipsFromEditorKey(); } },
            { "paste at the playhead", { 0 }, [](TimelineOverEditor& s) { s.timeline.clipGestures().pasteClipboardFromTimelineShortcut(); } },
            { "group the selected rows", { 0 },
              [](TimelineOverEditor& s) {
                  // Opened on row 2, where the view draws it.
                  const auto& rows = s.description->rows;
                  const auto row2 = std::find_if(rows.begin(), rows.end(), [](const TimelineRow& r) { return r.rowId == 2; });
                  ASSERT_NE(row2, rows.end());
                  auto& menu = s.timeline.rowMenu();
                  const auto model = menu.menuModel(row2 - rows.begin());
                  ASSERT_TRUE(model.has_value());
                  async::runDetached(menu.applyRowAction(*model, std::string("create_group")));
              } },
            { "drag the clip", { 0 }, dragClipBody },
            { "drag the selection", { 0, 1 }, dragClipBody },
        };
    }

    // The row clip 0's part of the gesture reached: its copy's, the row
    // grouped with row 2, or the one it was moved to; none when nothing was done.
    std::optional<std::int64_t> reachedByClip0(double offsetBefore, std::size_t clipsBefore)
    {
        if (project().clips.size() > clipsBefore)
            return project().clips.back()->rowId;
        for (const auto& group : project().trackGroups)
            if (group.rowIds.size() == 2 && group.rowIds.front() == 2)
                return group.rowIds.back();
        if (project().clips.at(0)->offset != offsetBefore)
            return project().clips.at(0)->rowId;
        return std::nullopt;
    }

    std::optional<std::int64_t> gestureDuringTheChange(const ClipCase& c, Change change)
    {
        answerNewRowDrops();
        project().projectFolder = temporary.path() / "project";
        const bool grouped = change == Change::groupsHeldInTheEngine;
        const std::string group = grouped ? "g" : "";
        settleRows({ testRow(1, group), testRow(2), testRow(3, group) });
        for (const std::int64_t row : { 2, 1 })
        {
            Access::AudioClipAdd add;
            add.file = kick.string();
            add.rowIndex = row;
            add.startMs = 1000.0;
            add.trimEnd = 300ms;
            add.startWaveform = false;
            EXPECT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
        }
        EXPECT_EQ(project().clips.at(0)->rowId, 3);
        state->timelineCallbacks().onCopyClip(0);
        EXPECT_TRUE(state->objects().copiedClip.has_value());
        const auto offsetBefore = project().clips.at(0)->offset;
        const auto clipsBefore = project().clips.size();
        TimelineOverEditor shown(*state);
        shown.rebuild();
        whenRebuilt = [&shown] { shown.rebuild(); };
        auto& gestures = shown.timeline.clipGestures();
        gestures.selectedClipIndices = c.selected;
        gestures.primarySelectedClipIndex = 0;

        if (grouped)
            held.insert("configureTrackGroups");
        const auto changing = Access::applyRowsToEditorState(*state, { testRow(2), testRow(3, group) }, false, true);
        if (grouped)
            EXPECT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        EXPECT_EQ(project().clips.at(0)->rowIndex, 1) << "the clip's row moved up";
        // With no groups to send, before any later turn of the loop.
        c.gesture(shown);
        EXPECT_TRUE(settle());
        held.clear();
        releaseHeld();
        EXPECT_TRUE(finish(changing).succeeded());
        EXPECT_TRUE(settle());
        const auto reached = reachedByClip0(offsetBefore, clipsBefore);
        whenRebuilt = nullptr;
        shown.timeline.dispose();
        return reached;
    }
};

TEST_F(ClipRowDuringARowChangeTest, AGestureTakingItsRowFromAClipReachesTheClipsRow)
{
    for (const auto change : { Change::groupsHeldInTheEngine, Change::noGroupsToSend })
        for (const auto& c : clipCases())
        {
            SCOPED_TRACE(std::string(c.what) + (change == Change::noGroupsToSend ? ", no groups to send" : ", groups held"));
            makeEditor();
            calls.clear();
            EXPECT_EQ(gestureDuringTheChange(c, change), std::optional<std::int64_t>(3));
        }
}

// ---- Drops ---------------------------------------------------------------------

TEST_F(EditorTimelineCallbacksTest, ASampleDroppedOnARowGoesInThereWithoutTheLoadingLayer)
{
    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
    answers["loadClipDetailed"] = success(EncodableValue(0));
    answers["getTrackDuration"] = success(EncodableValue(0.3));
    answers["preparePlaybackRoute"] = success(EncodableValue(true));
    settleRows(2);
    project().projectFolder = temporary.path() / "project";
    const auto kick = make.toneWav("Kick.wav", 0.3);

    const auto drop = state->timelineCallbacks().onDropSampleOnRow({ kick.string(), "Kick", 300.0 }, 1, 1500.0);
    ASSERT_TRUE(finish(drop).succeeded());
    ASSERT_EQ(project().clips.size(), 1u);
    EXPECT_EQ(project().clips[0]->rowIndex, 1);
    EXPECT_DOUBLE_EQ(project().clips[0]->offset, 1.5);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Add audio clip");
    for (const bool busy : busyAtRebuilds)
        EXPECT_FALSE(busy) << "no loading layer for a drop";
}

// The band under the last row offers a new row: the drop makes one at the end
// and puts the sample there; a sample the engine will not load leaves no row.
TEST_F(EditorTimelineCallbacksTest, ASampleDroppedUnderTheRowsGoesOnANewRowOfItsOwn)
{
    struct Case
    {
        const char* what;
        std::int64_t loadAnswer;
        std::size_t rowsAfter;
        std::size_t clipsAfter;
    };
    for (const auto& c : { Case { "loaded", 0, 3, 1 }, Case { "refused by the engine", 2, 2, 0 } })
    {
        SCOPED_TRACE(c.what);
        testing::TemporaryFolder temporary;
        testing::CraftedMediaFiles make { temporary.path() / "samples" };
        answers["loadClipDetailed"] = success(EncodableValue(c.loadAnswer));
        answers["getTrackDuration"] = success(EncodableValue(0.3));
        answers["preparePlaybackRoute"] = success(EncodableValue(true));
        answers["addRow"] = success(reply::wireInteger(100));
        answers["removeRow"] = success(EncodableValue(true));
        project().clips.clear();
        settleRows(2);
        project().projectFolder = temporary.path() / "project";
        const auto kick = make.toneWav("Kick.wav", 0.3);

        const auto& callbacks = state->timelineCallbacks();
        ASSERT_TRUE(callbacks.onDropSampleOnNewRow) << "the ghost row's drop goes nowhere";
        ASSERT_TRUE(finish(callbacks.onDropSampleOnNewRow({ kick.string(), "Kick", 300.0 }, 1500.0)).succeeded());
        EXPECT_EQ(project().rows.size(), c.rowsAfter) << ::testing::PrintToString(notices.texts);
        ASSERT_EQ(project().clips.size(), c.clipsAfter);
        if (c.clipsAfter == 0)
            continue;
        EXPECT_EQ(project().clips[0]->rowIndex, 2);
        EXPECT_EQ(project().clips[0]->rowId, project().rows[2].rowId);
        EXPECT_DOUBLE_EQ(project().clips[0]->offset, 1.5);
    }
}

// A drop still loading its sample (in its first run, its undo or its redo)
// is waited for by an Undo or a Redo pressed meanwhile, behind an older drop:
// the engine holds the clips the project lists and each step stays on a
// stack, naming its file. While the drop under the rows still collects its
// row and clip, an Undo does nothing (the older drop is not taken back).
TEST_F(EditorTimelineCallbacksTest, AnUndoOrRedoPressedWhileADropLoadsItsSampleWaitsForIt)
{
    struct Drop
    {
        const char* name;
        const char* step;
        std::size_t rowsAdded;
        bool undoneByAnUndoPressedAsItLoads;
        std::function<async::Task<>(AudioEditorScreenState2&, const std::filesystem::path&)> start;
    };
    const Drop drops[] = {
        { "a sample dropped on a row", "Add audio clip", 0, true,
          [](AudioEditorScreenState2& s, const std::filesystem::path& file) {
              return s.timelineCallbacks().onDropSampleOnRow({ file.string(), "Snare", 300.0 }, 1, 2500.0);
          } },
        { "a sample dropped under the rows", "Add audio on new row", 1, false,
          [](AudioEditorScreenState2& s, const std::filesystem::path& file) {
              return s.timelineCallbacks().onDropSampleOnNewRow({ file.string(), "Snare", 300.0 }, 2500.0);
          } },
    };
    const auto pressUndo = [this] { return state->objects().undoCommands->performEditorUndo(); };
    const auto pressRedo = [this] { return state->objects().undoCommands->performEditorRedo(); };
    for (const auto& drop : drops)
    {
        SCOPED_TRACE(drop.name);
        makeEditor();
        calls.clear();
        testing::TemporaryFolder temporary;
        testing::CraftedMediaFiles make { temporary.path() / "samples" };
        answerNewRowDrops();
        answers["addRow"] = success(reply::wireInteger(100));
        settleRows(2);
        project().projectFolder = temporary.path() / "project";
        const auto kick = make.toneWav("Kick.wav", 0.3);
        const auto snare = make.toneWav("Snare.wav", 0.3);
        ASSERT_TRUE(finish(state->timelineCallbacks().onDropSampleOnRow({ kick.string(), "Kick", 300.0 }, 0, 500.0)).succeeded());
        ASSERT_EQ(depth(), 1);
        const auto rowsBefore = project().rows.size();

        const auto expectTheDrop = [&](bool undone) {
            auto& manager = state->undoManager();
            EXPECT_EQ(project().clips.size(), undone ? 1u : 2u);
            EXPECT_EQ(project().rows.size(), rowsBefore + (undone ? 0 : drop.rowsAdded));
            std::set<std::int64_t> listed;
            for (const auto& clip : project().clips)
                listed.insert(clip->engineClipId);
            EXPECT_EQ(engineLoadedClipIds(), listed) << "the engine holds the clips the project lists";
            std::vector<std::string> undoSide;
            for (const auto& record : manager.undoHistoryNewestFirst())
                undoSide.push_back(record.description);
            const auto redoSide = manager.redoHistoryNewestFirst();
            if (undone)
            {
                EXPECT_EQ(undoSide, std::vector<std::string> { "Add audio clip" });
                ASSERT_EQ(redoSide.size(), 1u);
                EXPECT_EQ(redoSide[0].description, drop.step);
            }
            else
            {
                EXPECT_EQ(undoSide, (std::vector<std::string> { drop.step, "Add audio clip" }));
                EXPECT_TRUE(redoSide.empty());
            }
            EXPECT_TRUE(manager.restorableAudioFileNames().contains("Snare.wav"));
        };

        {
            SCOPED_TRACE("undo pressed while the drop loads");
            overlapOnHeldCall("loadClipDetailed", [&] { return drop.start(*state, snare); }, pressUndo);
            expectTheDrop(drop.undoneByAnUndoPressedAsItLoads);
            if (! drop.undoneByAnUndoPressedAsItLoads)
            {
                ASSERT_TRUE(finish(pressUndo()).succeeded());
                expectTheDrop(true);
            }
        }
        {
            SCOPED_TRACE("undo pressed while its redo loads");
            overlapOnHeldCall("loadClipDetailed", pressRedo, pressUndo);
            expectTheDrop(true);
        }
        ASSERT_TRUE(finish(pressRedo()).succeeded());
        {
            SCOPED_TRACE("redo pressed while its undo unloads");
            overlapOnHeldCall("unloadClips", pressUndo, pressRedo);
            expectTheDrop(false);
        }
    }
}

// The drop under the rows is one step with the row it made: its undo takes
// both away and keeps naming the clip's file, its redo brings both back;
// two drops in turn make a row each.
TEST_F(EditorTimelineCallbacksTest, ANewRowDropIsOneStepWithItsRowAndTwoDropsMakeARowEach)
{
    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
    answerNewRowDrops();
    queuedAnswers["addRow"] = { success(reply::wireInteger(100)), success(reply::wireInteger(101)),
                                success(reply::wireInteger(100)), success(reply::wireInteger(101)) };
    settleRows(2);
    const auto rowsBefore = rowIds();
    project().projectFolder = temporary.path() / "project";
    const auto kick = make.toneWav("Kick.wav", 0.3);
    const auto snare = make.toneWav("Snare.wav", 0.3);
    auto& undo = state->undoManager();
    const auto clipRowIds = [this] {
        std::vector<std::int64_t> ids;
        for (const auto& clip : project().clips)
            ids.push_back(clip->rowId);
        return ids;
    };

    // The second is dropped while the first still makes its row and clip.
    const auto& callbacks = state->timelineCallbacks();
    const auto first = callbacks.onDropSampleOnNewRow({ kick.string(), "Kick", 300.0 }, 1500.0);
    const auto second = callbacks.onDropSampleOnNewRow({ snare.string(), "Snare", 300.0 }, -200.0);
    ASSERT_TRUE(finish(first).succeeded()) << testing::failureText(first.outcome());
    ASSERT_TRUE(finish(second).succeeded()) << testing::failureText(second.outcome());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { rowsBefore[0], rowsBefore[1], 100, 101 }))
        << ::testing::PrintToString(notices.texts);
    ASSERT_EQ(clipRowIds(), (std::vector<std::int64_t> { 100, 101 }));
    // Either drop may make its row first.
    for (const auto& clip : project().clips)
        EXPECT_DOUBLE_EQ(clip->offset, clip->file.stem() == "Snare" ? 0.0 : 1.5) << clip->file << ": no clip starts before 0";
    EXPECT_EQ(depth(), 2);
    EXPECT_EQ(undo.lastAction()->description(), "Add audio on new row");
    const auto files = std::set<std::string> { project().clips[0]->file.filename().string(),
                                               project().clips[1]->file.filename().string() };

    for (int step = 0; step < 2; ++step)
    {
        const auto& undone = finish(undo.undo());
        ASSERT_TRUE(undone.succeeded()) << testing::failureText(undone);
    }
    EXPECT_EQ(rowIds(), rowsBefore) << "no empty row stays behind";
    EXPECT_TRUE(project().clips.empty());
    const auto named = undo.restorableAudioFileNames();
    for (const auto& file : files)
        EXPECT_EQ(named.count(file), 1u) << file << " is named by the steps that bring its clip back";

    for (int step = 0; step < 2; ++step)
    {
        const auto& redone = finish(undo.redo());
        ASSERT_TRUE(redone.succeeded()) << testing::failureText(redone);
    }
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { rowsBefore[0], rowsBefore[1], 100, 101 }));
    EXPECT_EQ(clipRowIds(), (std::vector<std::int64_t> { 100, 101 }));
    EXPECT_EQ(depth(), 2);

    // Saved and rebuilt (a reopened project's history), the step still
    // takes both away and brings both back under the row's own id.
    const auto command = undo.lastAction()->toPersistedUndoCommand();
    ASSERT_TRUE(command.has_value());
    const auto rebuilt = state->undo().actionFromPersistedCommand(*command);
    ASSERT_NE(rebuilt, nullptr) << command->dump();
    ASSERT_TRUE(finish(rebuilt->undo()).succeeded());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { rowsBefore[0], rowsBefore[1], 100 }));
    EXPECT_EQ(clipRowIds(), std::vector<std::int64_t> { 100 });
    queuedAnswers["addRow"] = { success(reply::wireInteger(101)) };
    const auto& redone = finish(rebuilt->redo());
    ASSERT_TRUE(redone.succeeded()) << testing::failureText(redone);
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { rowsBefore[0], rowsBefore[1], 100, 101 }));
    EXPECT_EQ(clipRowIds(), (std::vector<std::int64_t> { 100, 101 }));
}

// A row other row work adds (the display row under a last row's automation
// clips) while the drop begins is not the drop's: the drop puts its sample on
// the row it made, and its undo takes away that row alone.
TEST_F(EditorTimelineCallbacksTest, ADropBehindAnotherRowsAddTakesTheRowItMade)
{
    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
    answerNewRowDrops();
    settleRows(2);
    const auto rowsBefore = rowIds();
    project().projectFolder = temporary.path() / "project";
    const auto kick = make.toneWav("Kick.wav", 0.3);

    // The add waits for the engine's answer while the drop queues its own row behind it.
    held.insert("addRow");
    const auto adding = AudioEditorScreenState2TestAccess::addRow(*state);
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    const auto dropping = state->timelineCallbacks().onDropSampleOnNewRow({ kick.string(), "Kick", 300.0 }, 0.0);
    ASSERT_TRUE(settle());
    ASSERT_EQ(heldResults.size(), 1u) << "the drop's row waits for the add";
    held.clear();
    queuedAnswers["addRow"] = { success(reply::wireInteger(101)) };
    releaseHeld(success(reply::wireInteger(100)));
    ASSERT_TRUE(finish(adding).succeeded()) << testing::failureText(adding.outcome());
    ASSERT_TRUE(finish(dropping).succeeded()) << testing::failureText(dropping.outcome());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { rowsBefore[0], rowsBefore[1], 100, 101 }));
    ASSERT_EQ(project().clips.size(), 1u) << ::testing::PrintToString(notices.texts);
    EXPECT_EQ(project().clips[0]->rowId, 101);

    const auto& undone = finish(state->undoManager().undo());
    ASSERT_TRUE(undone.succeeded()) << testing::failureText(undone);
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { rowsBefore[0], rowsBefore[1], 100 }));
    EXPECT_TRUE(project().clips.empty());
}

// An automatic import makes its row below the selected one; an insert ahead
// of it in the rows' queue moves every place, so the row is found by its id.
TEST_F(EditorTimelineCallbacksTest, AnAutomaticImportBehindAnotherRowsInsertTakesTheRowItMade)
{
    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
    answerNewRowDrops();
    settleRows(2);
    addClip(0);
    addClip(1);
    fields().selection.selectedRowIndex = 0;
    const auto rowsBefore = rowIds();
    project().projectFolder = temporary.path() / "project";
    const auto kick = make.toneWav("Kick.wav", 0.3);

    held.insert("insertRowAbove");
    const auto inserting = AudioEditorScreenState2TestAccess::insertRowAbove(*state, 0);
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    const auto importing = AudioEditorScreenState2TestAccess::audioImport(*state).insertAudioFileAtTimeline(kick, {});
    ASSERT_TRUE(settle());
    held.clear();
    answers["insertRowBelow"] = success(reply::wireInteger(101));
    releaseHeld(success(reply::wireInteger(100)));
    ASSERT_TRUE(finish(inserting).succeeded()) << testing::failureText(inserting.outcome());
    ASSERT_TRUE(finish(importing).value()) << ::testing::PrintToString(notices.texts);
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 100, rowsBefore[0], 101, rowsBefore[1] }));
    ASSERT_EQ(project().clips.size(), 3u);
    EXPECT_EQ(project().clips[2]->rowId, 101);
}

// An editor closed while its row add waits for the engine is not written
// into when the engine answers.
TEST_F(EditorTimelineCallbacksTest, AnEditorClosedWhileARowAddWaitsForTheEngineIsLeftAlone)
{
    settleRows(2);
    held.insert("addRow");
    const auto adding = AudioEditorScreenState2TestAccess::addRow(*state);
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    state.reset();
    releaseHeld(success(reply::wireInteger(100)));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(adding.isDone());
    EXPECT_FALSE(adding.outcome().succeeded());
}

// A deletion of several rows behind an insert takes the rows chosen, found
// again by id, not what stands at their places once the insert landed.
TEST_F(EditorTimelineCallbacksTest, ADeletionOfSeveralRowsBehindAnInsertDeletesTheRowsChosen)
{
    answerNewRowDrops();
    settleRows(3);
    const auto rowsBefore = rowIds();
    held.insert("insertRowBelow");
    const auto inserting = AudioEditorScreenState2TestAccess::insertRowBelowWithUndo(*state, 0);
    ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    const auto deleting = state->rowCommands().deleteRows({ 0, 1 });
    ASSERT_TRUE(settle());
    held.clear();
    releaseHeld(success(reply::wireInteger(100)));
    ASSERT_TRUE(finish(inserting).succeeded()) << testing::failureText(inserting.outcome());
    ASSERT_TRUE(finish(deleting).succeeded()) << testing::failureText(deleting.outcome());
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 100, rowsBefore[2] }));
}

// Drops during a capture from outside (rows being deleted) wait for its end
// instead of failing, and land as steps of their own, not inside it.
TEST_F(EditorTimelineCallbacksTest, DropsDuringACaptureFromOutsideLandOnceItEndsAsStepsOfTheirOwn)
{
    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "samples" };
    answers["loadClipDetailed"] = success(EncodableValue(0));
    answers["getTrackDuration"] = success(EncodableValue(0.3));
    answers["preparePlaybackRoute"] = success(EncodableValue(true));
    answers["addRow"] = success(reply::wireInteger(100));
    settleRows(2);
    project().projectFolder = temporary.path() / "project";
    const auto kick = make.toneWav("Kick.wav", 0.3);
    auto& undo = state->undoManager();

    async::Completer<> bodyEnds;
    const auto capture = undo.captureActions([&] { return bodyEnds.task(); });
    const auto& callbacks = state->timelineCallbacks();
    const auto onRow = callbacks.onDropSampleOnRow({ kick.string(), "Kick", 300.0 }, 1, 0.0);
    const auto onNewRow = callbacks.onDropSampleOnNewRow({ kick.string(), "Kick", 300.0 }, 0.0);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(onRow.isDone());
    EXPECT_FALSE(onNewRow.isDone());
    EXPECT_TRUE(project().clips.empty());
    bodyEnds.complete();
    ASSERT_TRUE(finish(capture).succeeded());
    EXPECT_TRUE(capture.outcome().value().empty()) << "nothing of the drops joined the capture";
    ASSERT_TRUE(finish(onRow).succeeded());
    ASSERT_TRUE(finish(onNewRow).succeeded());
    EXPECT_EQ(project().clips.size(), 2u) << ::testing::PrintToString(notices.texts);
    EXPECT_EQ(project().rows.size(), 3u);
    EXPECT_EQ(depth(), 2);
}

// A toolbar "Add row" still waiting for the engine when a capture is asked
// for (a drop under the rows, a deletion of several rows) keeps its row and
// its step: the capture begins after it, and undone in turn, each step takes
// back its own rows.
TEST_F(EditorTimelineCallbacksTest, AnAddWaitingForTheEngineWhenACaptureIsAskedForKeepsItsStepBelowIt)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>(AudioEditorScreenState2&, const std::filesystem::path& sample)> start;
        std::vector<std::int64_t> rowsAfter;
        std::size_t clipsAfter;
        const char* lastStep;
    };
    const std::vector<Case> cases {
        { "a drop under the rows",
          [](AudioEditorScreenState2& editor, const std::filesystem::path& sample) {
              return editor.timelineCallbacks().onDropSampleOnNewRow({ sample.string(), "Kick", 300.0 }, 0.0);
          },
          { 1, 2, 3, 100, 101 }, 1, "Add audio on new row" },
        { "a deletion of two rows",
          [](AudioEditorScreenState2& editor, const std::filesystem::path&) { return editor.rowCommands().deleteRows({ 0, 1 }); },
          { 3, 100 }, 0, "Delete 2 rows" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeEditor();
        calls.clear();
        queuedAnswers.clear();
        testing::TemporaryFolder temporary;
        testing::CraftedMediaFiles make { temporary.path() / "samples" };
        answerNewRowDrops();
        settleRows(3);
        project().projectFolder = temporary.path() / "project";
        const auto kick = make.toneWav("Kick.wav", 0.3);

        held.insert("addRow");
        const auto adding = Access::addRowWithUndo(*state);
        ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
        const auto other = c.start(*state, kick);
        ASSERT_TRUE(settle());
        held.clear();
        queuedAnswers["addRow"] = { success(reply::wireInteger(101)) };
        queuedAnswers["insertRowAbove"] = { success(reply::wireInteger(1)), success(reply::wireInteger(2)) };
        releaseHeld(success(reply::wireInteger(100)));
        ASSERT_TRUE(finish(adding).succeeded()) << testing::failureText(adding.outcome());
        ASSERT_TRUE(finish(other).succeeded()) << testing::failureText(other.outcome());
        EXPECT_EQ(rowIds(), c.rowsAfter) << ::testing::PrintToString(notices.texts);
        EXPECT_EQ(project().clips.size(), c.clipsAfter);
        ASSERT_EQ(depth(), 2) << "the add has a step of its own";
        EXPECT_EQ(state->undoManager().lastAction()->description(), c.lastStep);

        const auto& undone = finish(state->undoManager().undo());
        ASSERT_TRUE(undone.succeeded()) << testing::failureText(undone);
        EXPECT_TRUE(project().clips.empty());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3, 100 })) << "the added row stays till its own undo";
        EncodableList engineRows;
        for (const std::int64_t id : { 1, 2, 3 })
            engineRows.push_back(EncodableValue(EncodableMap { { EncodableValue("rowId"), reply::wireInteger(id) },
                                                               { EncodableValue("name"), EncodableValue("Track") } }));
        answers["getRows"] = success(EncodableValue(engineRows));
        const auto removedBefore = callsOf("removeRow").size();
        const auto& addUndone = finish(state->undoManager().undo());
        ASSERT_TRUE(addUndone.succeeded()) << testing::failureText(addUndone);
        const auto removed = callsOf("removeRow");
        ASSERT_EQ(removed.size(), removedBefore + 1);
        EXPECT_EQ(argumentOf(removed.back(), "rowId"), EncodableValue(reply::wireInteger(100)));
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 }));
    }
}

// A row edit asked for during a capture from outside (rows being deleted)
// waits for its end instead of changing the rows and failing for want of a
// step: it lands once the capture ended, as a step of its own.
TEST_F(EditorTimelineCallbacksTest, ARowEditDuringACaptureFromOutsideLandsOnceItEndsAsAStepOfItsOwn)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>(AudioEditorScreenState2&)> edit;
        std::vector<std::int64_t> rowsAfter;
    };
    const std::vector<Case> cases {
        { "Add row", [](AudioEditorScreenState2& editor) { return Access::addRowWithUndo(editor); }, { 1, 2, 3, 100 } },
        { "Insert row below", [](AudioEditorScreenState2& editor) { return Access::insertRowBelowWithUndo(editor, 0); },
          { 1, 100, 2, 3 } },
        { "Move row", [](AudioEditorScreenState2& editor) { return editor.rowCommands().moveRow(0, 2); }, { 2, 3, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeEditor();
        answers["addRow"] = success(reply::wireInteger(100));
        answers["insertRowBelow"] = success(reply::wireInteger(100));
        settleRows(3);
        auto& undo = state->undoManager();

        async::Completer<> bodyEnds;
        const auto capture = undo.captureActions([&] { return bodyEnds.task(); });
        const auto editing = c.edit(*state);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(editing.isDone());
        EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 1, 2, 3 })) << "nothing changes while the capture runs";
        bodyEnds.complete();
        ASSERT_TRUE(finish(capture).succeeded());
        EXPECT_TRUE(capture.outcome().value().empty()) << "the edit joined the capture";
        ASSERT_TRUE(finish(editing).succeeded()) << testing::failureText(editing.outcome());
        EXPECT_EQ(rowIds(), c.rowsAfter);
        ASSERT_EQ(depth(), 1);
        EXPECT_EQ(undo.lastAction()->description(), c.name);
    }
}

} // namespace
} // namespace tramelo
