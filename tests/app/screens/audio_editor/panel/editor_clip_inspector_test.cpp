// The clip inspector's state on the fake engine: which clip it shows as the
// selection and the clip list change, the live values and their undo steps,
// renames, reverse and normalise (with the real media tool on generated
// files), and the capture deck's label.
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/clips/clip_sample_peak.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/back_to_back_captures.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

namespace tramelo
{
namespace
{

using Access = AudioEditorScreenState2TestAccess;
using Origin = TimelineSelectionChangeOrigin;
using embedding::EncodableValue;

// Runs the whole editor state on the fake engine, with the services that matter here answered by
// the fixture's members. A test reaches the inspector through the right panel, and reads results
// from the project model, the panel fields, the recorded engine calls and the undo history.
class EditorClipInspectorTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        // Read at each call, so a test can set up clips as an editor and then become a viewer by
        // clearing canChange.
        services.canMutateProject = [this] { return canChange; };
        services.refreshAudioEditorView = [this] { ++rebuilds; };
        services.timelineController = [this] { return &controller; };
        services.noticeHost = [this] { return &notices; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // The rows must be in place before any clip is opened: opening selects the clip's row, and
        // with three rows the highest index is 2.
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, testing::testRows(3), false, true)).succeeded());
    }

    void TearDown() override
    {
        // The state goes first, while the engine fixture and the members its services refer to are
        // still alive.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Puts a clip straight into the model, with no undo step and no engine call. The returned
    // handle shares its track with the one in the project, so tests can watch later changes
    // through it. Engine ids count up from 10: the first clip gets 10, the second 11. They follow
    // the current size, so a clip added after a removal can get an id that was used before.
    EditorClip addClip(const std::string& id, std::int64_t row = 0, std::string label = {}, ClipKind kind = ClipKind::audio)
    {
        AudioTrack track;
        track.clipId = id;
        track.rowIndex = row;
        track.label = std::move(label);
        track.clipKind = kind;
        track.engineClipId = static_cast<std::int64_t>(project().clips.size()) + 10;
        EditorClip clip(std::move(track));
        project().clips.push_back(clip);
        return clip;
    }

    // Takes the clip out of the model behind the inspector's back, so a test has to report the
    // selection change itself.
    void removeClip(const std::string& id)
    {
        std::erase_if(project().clips, [&](const EditorClip& clip) { return clip->clipId == id; });
    }

    // Work scheduled for the next frame runs here, followed by the tasks it started. A failed
    // ASSERT leaves this helper but not the calling test.
    void nextFrame()
    {
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    EditorClipInspector& inspector() { return state->rightPanel().clipInspector(); }
    EditorRightPanelFields& fields() { return state->fields().rightPanel; }
    ProjectModel& project() { return state->project(); }
    int depth() const { return state->undoManager().undoDepth(); }
    std::string nameField() { return state->clips().tabletAudioClipNameField().text; }
    // Needs at least one step in the history. Tests compare the whole JSON text, so the order of
    // keys and the way numbers are written count as well.
    std::string lastCommand() const { return state->undoManager().lastAction()->toPersistedUndoCommand()->dump(); }

    bool canChange = true;
    int rebuilds = 0;
    AudioCanvasTimelineController controller;
    testing::RecordingNoticeHost notices;
    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(EditorClipInspectorTest, OpeningShowsTheDisplayNameAndTheClipsRowAndClosingClearsIt)
{
    struct Case
    {
        const char* label;
        ClipKind kind;
        const char* shown;
    };
    addClip("a", 9, "", ClipKind::audio);
    addClip("m", 1, "  ", ClipKind::midi);
    addClip("t", 0, "  Take 3 ");
    std::int64_t index = 0;
    // The index runs along with the cases, so they must keep the order in which the clips were
    // added above. A blank label falls back to the name of the clip's kind, and others are shown
    // trimmed.
    for (const auto& c : { Case { "", ClipKind::audio, "Audio Clip" }, Case { "  ", ClipKind::midi, "MIDI Clip" },
                           Case { "  Take 3 ", ClipKind::audio, "Take 3" } })
    {
        SCOPED_TRACE(c.shown);
        // Both flags start opposite to what opening must leave, so the checks below cannot pass on
        // values left from before.
        fields().tabletRightPanelCollapsed = true;
        fields().tabletAudioClipRenaming = true;
        // The master rack would stand over the clip's options.
        state->rightPanel().showMasterInRightPanel();
        inspector().openTabletAudioClipOptions(index);
        EXPECT_FALSE(state->rightPanel().masterShown());
        EXPECT_EQ(state->rightPanel().body(), RightPanelBody::inspector);
        EXPECT_EQ(nameField(), c.shown);
        EXPECT_EQ(fields().openClipInspectorClipId, project().clips[static_cast<std::size_t>(index)]->clipId);
        EXPECT_EQ(fields().tabletRightPanelTab, "inspector");
        EXPECT_FALSE(fields().tabletRightPanelCollapsed);
        EXPECT_FALSE(fields().tabletAudioClipRenaming);
        EXPECT_EQ(inspector().tabletAudioClipOptionsIndex(), index);
        // Opening a clip yields false here; beginning a rename yields true once a frame has
        // passed.
        EXPECT_EQ(inspector().takeNameFieldFocusRequest(), false);
        ++index;
    }
    // The clip opened last in the loop, "t", sits on row 0.
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 0);
    inspector().openTabletAudioClipOptions(0);
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 2) << "row 9 of three rows is the last";

    inspector().closeTabletAudioClipOptions();
    EXPECT_FALSE(fields().openClipInspectorClipId.has_value());
    EXPECT_EQ(nameField(), "");
    EXPECT_EQ(inspector().tabletAudioClipOptionsIndex(), std::nullopt);
}

TEST_F(EditorClipInspectorTest, AReplacedClipMovesTheInspectorAndADeletedOneClosesItAfterTheNextFrame)
{
    addClip("a");
    inspector().openTabletAudioClipOptions(0);
    // An undo replaced the clip: the timeline reconciles the selection onto the new one.
    removeClip("a");
    addClip("b", 1, "Bass");
    // Index 0 now belongs to "b". The shown clip is gone from the model, so the inspector
    // schedules a resolution instead of moving at once.
    inspector().retargetOpenClipInspectorToSelection(0, Origin::reconciliation);
    EXPECT_EQ(fields().openClipInspectorClipId, "a") << "nothing before the frame";
    EXPECT_TRUE(fields().missingClipInspectorResolutionScheduled);
    nextFrame();
    EXPECT_EQ(fields().openClipInspectorClipId, "b");
    EXPECT_EQ(nameField(), "Bass");
    EXPECT_FALSE(fields().missingClipInspectorResolutionScheduled);

    removeClip("b");
    // With -1 there is no selected clip to move to, so the same delayed resolution closes the
    // inspector.
    inspector().retargetOpenClipInspectorToSelection(-1, Origin::interaction);
    EXPECT_EQ(fields().openClipInspectorClipId, "b");
    nextFrame();
    EXPECT_FALSE(fields().openClipInspectorClipId.has_value());

    // A resolution cancelled by an open finds nothing to do.
    addClip("c");
    inspector().openTabletAudioClipOptions(0);
    inspector().scheduleMissingClipInspectorResolution("c");
    inspector().openTabletAudioClipOptions(0);
    nextFrame();
    EXPECT_EQ(fields().openClipInspectorClipId, "c");
}

TEST_F(EditorClipInspectorTest, TheScheduledResolutionAppliesOnlyWhileThePendingClipIsShownAndGone)
{
    struct Case
    {
        std::optional<std::string> shown, pending;
        bool exists;
        bool applies;
    };
    // Only the first row applies. The others each fail one condition: the clip still exists,
    // another clip is shown, nothing is shown, or nothing is pending.
    for (const auto& c : { Case { "a", "a", false, true }, Case { "a", "a", true, false }, Case { "b", "a", false, false },
                           Case { std::nullopt, "a", false, false }, Case { "a", std::nullopt, false, false } })
        EXPECT_EQ(audioEditorShouldApplyScheduledMissingClipResolution(c.shown, c.pending, c.exists), c.applies)
            << c.shown.value_or("-") << " " << c.pending.value_or("-") << " " << c.exists;
}

TEST_F(EditorClipInspectorTest, ASelectionChangeWhileTheGainIsDraggedCommitsThePreviousClipsStepFirst)
{
    addClip("a");
    addClip("b", 2);
    inspector().openTabletAudioClipOptions(0);
    // The start of the drag keeps the value that undo will return to, here the clip's initial gain
    // of 2.0.
    inspector().clipGainDragStarted("a");
    inspector().clipGainDragged("a", 1.5);
    // A second live value in the same drag. It is cut to 3.0 for both the model and the engine,
    // and makes no step of its own.
    inspector().clipGainDragged("a", 9.0);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(project().clips[0]->gain, 3.0) << "live values are bounded to 0..3";
    EXPECT_EQ(argumentOf(callsOf("setClipGain").back(), "gain"), EncodableValue(3.0));

    // Moving to another clip ends the open gesture. The step has to be recorded for "a" before the
    // inspector forgets which clip was being dragged.
    inspector().retargetOpenClipInspectorToSelection(1, Origin::interaction);
    EXPECT_EQ(fields().openClipInspectorClipId, "b");
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 2);
    EXPECT_FALSE(fields().tabletClipGainGestureClipId.has_value());
    // The commit runs as a task of its own, so the test waits for the step instead of expecting it
    // on return.
    EXPECT_TRUE(runUntil([&] { return depth() == 1; }));
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Change clip gain");
    // One step spans the whole drag, from 2.0 to 3.0. The 1.5 passed on the way is not recorded.
    EXPECT_EQ(lastCommand(), R"({"type":"clipGain","clipIndex":0,"clipId":"a","oldGain":2.0,"newGain":3.0})");

    // The end of the drag that no longer belongs to the shown clip records nothing more.
    inspector().clipGainDragEnded("a");
    ASSERT_TRUE(settle());
    EXPECT_EQ(depth(), 1);
}

// A capture (a deletion of several rows) refuses steps from outside it. A
// master fader or a clip's gain or pitch let go meanwhile is recorded once
// the capture ends, instead of keeping its new value with no step.
TEST_F(EditorClipInspectorTest, AGestureLetGoDuringACaptureIsRecordedOnceTheCaptureEnds)
{
    addClip("a");
    auto& panel = state->rightPanel();
    // The value is read through a function because it is checked several times: before the
    // gesture, during the capture and after the undo.
    struct Case
    {
        const char* name;
        std::function<void()> gesture;
        std::function<double()> value;
        double before, after;
        const char* step;
    };
    // The before values are those of the untouched project and clip. Each round undoes its change,
    // so the same table serves twice.
    const std::vector<Case> cases {
        { "master gain",
          [&] {
              panel.masterGainChangeStart(2.0);
              panel.masterGainChanged(2.5);
              panel.masterGainChangeEnd(2.5);
          },
          [&] { return project().masterGain; }, 2.0, 2.5, "Change master gain" },
        { "master pan",
          [&] {
              panel.masterPanChangeStart(0.5);
              panel.masterPanChanged(0.25);
              panel.masterPanChangeEnd(0.25);
          },
          [&] { return project().masterPan; }, 0.5, 0.25, "Change master pan" },
        { "clip gain",
          [&] {
              inspector().clipGainDragStarted("a");
              inspector().clipGainDragged("a", 1.0);
              inspector().clipGainDragEnded("a");
          },
          [&] { return project().clips[0]->gain; }, 2.0, 1.0, "Change clip gain" },
        { "clip pitch",
          [&] {
              inspector().clipPitchDragStarted("a");
              inspector().clipPitchDragged("a", 3.0);
              inspector().clipPitchDragEnded("a");
          },
          [&] { return project().clips[0]->pitchSemitones; }, 0.0, 3.0, "Change clip pitch" },
    };
    inspector().openTabletAudioClipOptions(0);
    // The second round starts another capture as soon as the first ends. A step waiting for the
    // first one must neither be lost nor end up inside the next.
    for (const bool anotherCapture : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(anotherCapture ? "another capture begun as soon as the first ends" : "one capture");
            // Confirms that the previous round's undo restored the value, since the gesture needs
            // a real change to record.
            ASSERT_DOUBLE_EQ(c.value(), c.before);
            // Keeps the capture open until it is completed below, so the whole gesture falls
            // inside it.
            async::Completer<> bodyEnds;
            const auto capture = state->undoManager().captureActions([&] { return bodyEnds.task(); });
            c.gesture();
            ASSERT_TRUE(settle());
            // The new value already applies while its step is still held back.
            EXPECT_EQ(depth(), 0);
            EXPECT_DOUBLE_EQ(c.value(), c.after);

            std::optional<async::Task<>> second;
            // Set up before the first capture is released, so that it can begin the moment that
            // one ends.
            if (anotherCapture)
                second = testing::captureOnceEnded(capture, state->undoManager());
            bodyEnds.complete();
            ASSERT_TRUE(finish(capture).succeeded());
            if (second)
                ASSERT_TRUE(finish(*second).succeeded());
            ASSERT_TRUE(settle());
            // Fatal, because a missing step would leave lastAction and the undo below with nothing
            // to work on.
            ASSERT_EQ(depth(), 1);
            EXPECT_EQ(state->undoManager().lastAction()->description(), c.step);
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            EXPECT_DOUBLE_EQ(c.value(), c.before);
            // The undo leaves a step that could be redone. Clearing lets the next case count from
            // an empty history.
            state->undoManager().clear();
        }
    }
}

TEST_F(EditorClipInspectorTest, PitchTextStepsAndTheTopStepRecordsNothing)
{
    // One decimal and an explicit sign. -0.04 rounds to zero but keeps its minus because the value
    // lies below zero, while -0.0 is treated as plain zero.
    for (const auto& [value, text] : std::vector<std::pair<double, std::string>> {
             { 0.0, "+0.0st" }, { -0.5, "-0.5st" }, { -3.5, "-3.5st" }, { 12.0, "+12.0st" },
             // A negative zero (a document may hold one) is zero, with one sign.
             { -0.0, "+0.0st" }, { -0.04, "-0.0st" } })
        EXPECT_EQ(clipPitchValueText(value), text);

    addClip("a");
    inspector().openTabletAudioClipOptions(0);
    // One press moves the pitch by half a semitone: 0.0 becomes 0.5.
    inspector().stepClipPitch("a", 1);
    EXPECT_TRUE(runUntil([&] { return depth() == 1; }));
    EXPECT_EQ(lastCommand(), R"({"type":"clipPitch","clipIndex":0,"clipId":"a","oldPitch":0.0,"newPitch":0.5})");

    // Written straight to the model. The step up from 12.0 is cut back to 12.0, so there is no
    // change to record.
    project().clips[0]->pitchSemitones = 12.0;
    inspector().stepClipPitch("a", 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(depth(), 1);
    EXPECT_DOUBLE_EQ(project().clips[0]->pitchSemitones, 12.0);
    // A gesture without a change still has to end, or the clip would stay marked as being
    // adjusted.
    EXPECT_FALSE(fields().tabletClipPitchGestureClipId.has_value());
}

// A value beyond the slider's range (a document's pitch is read as written;
// the engine plays it bounded) is where a gesture starts: its move to the
// bound is one step that undo takes back, not a change with no step.
TEST_F(EditorClipInspectorTest, AGestureFromAValueBeyondTheRangeIsAStepUndoTakesBack)
{
    struct Case
    {
        const char* name;
        // Writes the value past the inspector, as loading a document would, so that no bound is
        // applied before the gesture.
        std::function<void(AudioTrack&)> beyond;
        std::function<void()> gesture;
        std::function<double(const AudioTrack&)> value;
        double before, after;
        const char* command;
    };
    // The step down from 14.0 would give 13.5, which is cut to 12.0. The recorded old value must
    // be the 14.0 the clip held and not its bounded form, or undo would not bring it back.
    const std::vector<Case> cases {
        { "a pitch step down from 14", [](AudioTrack& t) { t.pitchSemitones = 14.0; }, [&] { inspector().stepClipPitch("a", -1); },
          [](const AudioTrack& t) { return t.pitchSemitones; }, 14.0, 12.0,
          R"({"type":"clipPitch","clipIndex":0,"clipId":"a","oldPitch":14.0,"newPitch":12.0})" },
        { "a pitch drag from -13 released at the bound", [](AudioTrack& t) { t.pitchSemitones = -13.0; },
          [&] {
              inspector().clipPitchDragStarted("a");
              inspector().clipPitchDragged("a", -12.0);
              inspector().clipPitchDragEnded("a");
          },
          [](const AudioTrack& t) { return t.pitchSemitones; }, -13.0, -12.0,
          R"({"type":"clipPitch","clipIndex":0,"clipId":"a","oldPitch":-13.0,"newPitch":-12.0})" },
        { "a gain drag from 3.5", [](AudioTrack& t) { t.gain = 3.5; },
          [&] {
              inspector().clipGainDragStarted("a");
              inspector().clipGainDragged("a", 3.0);
              inspector().clipGainDragEnded("a");
          },
          [](const AudioTrack& t) { return t.gain; }, 3.5, 3.0, R"({"type":"clipGain","clipIndex":0,"clipId":"a","oldGain":3.5,"newGain":3.0})" },
    };
    addClip("a");
    inspector().openTabletAudioClipOptions(0);
    // The history is not cleared between cases, so the expected depth grows by one with each.
    int steps = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& clip = *project().clips[0];
        // Sets its own starting value, because the case before ends with a redo and leaves the
        // clip changed.
        c.beyond(clip);
        c.gesture();
        ASSERT_TRUE(runUntil([&] { return depth() == steps + 1; }));
        steps = depth();
        EXPECT_EQ(lastCommand(), c.command);
        EXPECT_DOUBLE_EQ(c.value(clip), c.after);
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_DOUBLE_EQ(c.value(clip), c.before);
        // Ending on a redo puts the step back in the history, which the next case's expected depth
        // relies on.
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_DOUBLE_EQ(c.value(clip), c.after);
    }
}

TEST_F(EditorClipInspectorTest, UndoAndRedoOfEachCommitSendTheValueAndShowIt)
{
    addClip("a");
    // The method and key name the engine call and argument that must carry the value. The shown
    // function reads the same value from the clip, so engine and model are checked side by side.
    struct Case
    {
        const char* name;
        std::function<void()> commit;
        const char* method;
        const char* key;
        std::function<EncodableValue()> shown;
        EncodableValue before, after;
        const char* command;
    };
    // This handle shares the track in the project, so the functions below see each change made
    // through the inspector.
    const auto clip = project().clips[0];
    const std::vector<Case> cases {
        { "gain",
          [&] {
              inspector().clipGainDragStarted("a");
              inspector().clipGainDragged("a", 1.0);
              inspector().clipGainDragEnded("a");
          },
          "setClipGain", "gain", [&] { return EncodableValue(clip->gain); }, EncodableValue(2.0), EncodableValue(1.0),
          R"({"type":"clipGain","clipIndex":0,"clipId":"a","oldGain":2.0,"newGain":1.0})" },
        { "pitch",
          [&] {
              inspector().clipPitchDragStarted("a");
              // Beyond the range on purpose: -20.0 is cut to -12.0, and the command and the engine
              // both get the bounded value.
              inspector().clipPitchDragged("a", -20.0);
              inspector().clipPitchDragEnded("a");
          },
          "setClipPitch", "semitones", [&] { return EncodableValue(clip->pitchSemitones); }, EncodableValue(0.0),
          EncodableValue(-12.0), R"({"type":"clipPitch","clipIndex":0,"clipId":"a","oldPitch":0.0,"newPitch":-12.0})" },
        { "reverse", [&] { startWithoutWaiting(inspector().setAudioClipReversedFromPanel(0, true), "reverse"); },
          "setClipReversed", "reversed", [&] { return EncodableValue(clip->isReversed); }, EncodableValue(false),
          EncodableValue(true), R"({"type":"clipReverse","clipIndex":0,"clipId":"a","oldReversed":false,"newReversed":true})" },
    };
    int steps = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.commit();
        EXPECT_TRUE(runUntil([&] { return depth() == steps + 1; }));
        ++steps;
        EXPECT_EQ(lastCommand(), c.command);
        EXPECT_EQ(c.shown(), c.after);
        // Forgets the calls made by the commit, so that exactly one call can be asked of the undo,
        // and again of the redo.
        calls.clear();
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_EQ(callsOf(c.method).size(), 1u);
        EXPECT_EQ(argumentOf(callsOf(c.method)[0], c.key), c.before);
        EXPECT_EQ(c.shown(), c.before);
        calls.clear();
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        ASSERT_EQ(callsOf(c.method).size(), 1u);
        EXPECT_EQ(argumentOf(callsOf(c.method)[0], c.key), c.after);
        EXPECT_EQ(c.shown(), c.after);
    }

    // Normalisation: disabling sends an extra gain of 1.0; its undo the clip's gain again.
    clip->normalizeVolume = true;
    // Above the bound of 64. The old snapshot takes the bounded 64.0, and that is what undo sends
    // and stores in place of 80.0.
    clip->normalizeGain = 80.0;
    calls.clear();
    ASSERT_TRUE(finish(inspector().handleToggleClipNormalize(0, false)).succeeded());
    EXPECT_EQ(depth(), steps + 1);
    EXPECT_EQ(lastCommand(), R"({"type":"clipNormalize","clipIndex":0,"clipId":"a",)"
                             R"("oldSnapshot":{"normalizeVolume":true,"normalizeGain":64.0},)"
                             R"("newSnapshot":{"normalizeVolume":false,"normalizeGain":1.0}})");
    EXPECT_EQ(argumentOf(callsOf("setClipExtraGainLinear").at(0), "gain"), EncodableValue(1.0));
    EXPECT_FALSE(clip->normalizeVolume);
    calls.clear();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    // The undo sends the old gain to the engine, not merely the switch's old position.
    EXPECT_EQ(argumentOf(callsOf("setClipExtraGainLinear").at(0), "gain"), EncodableValue(64.0));
    EXPECT_TRUE(clip->normalizeVolume);
    EXPECT_DOUBLE_EQ(clip->normalizeGain, 64.0);
}

// A saved history's steps, rebuilt when the project opens again, find their
// clip by its id though another clip now sits at their index, and undo and
// redo reach the engine and the clip as the recorded steps did.
TEST_F(EditorClipInspectorTest, RebuiltStepsOfASavedHistoryUndoTheirClipByItsId)
{
    // Takes index 0, the index each command below names, and moves "a" to index 1. A step that
    // trusted its index would change this clip.
    addClip("other");
    const auto clip = addClip("a", 0, "Kick");
    struct Case
    {
        const char* command;
        const char* method; // the engine call, or none for the label
        // Each predicate looks at the clip after one direction of the step, undo for the old value
        // and redo for the new.
        std::function<bool()> showsOld, showsNew;
    };
    const std::vector<Case> cases {
        { R"({"type":"clipGain","clipIndex":0,"clipId":"a","oldGain":1.5,"newGain":0.5})", "setClipGain",
          [&] { return clip->gain == 1.5; }, [&] { return clip->gain == 0.5; } },
        { R"({"type":"clipPitch","clipIndex":0,"clipId":"a","oldPitch":2.0,"newPitch":-1.5})", "setClipPitch",
          [&] { return clip->pitchSemitones == 2.0; }, [&] { return clip->pitchSemitones == -1.5; } },
        { R"({"type":"clipReverse","clipIndex":0,"clipId":"a","oldReversed":true,"newReversed":false})", "setClipReversed",
          [&] { return clip->isReversed; }, [&] { return ! clip->isReversed; } },
        { R"({"type":"clipLabel","clipIndex":0,"clipId":"a","oldLabel":"Kick","newLabel":"Snare"})", nullptr,
          [&] { return clip->label == "Kick"; }, [&] { return clip->label == "Snare"; } },
        { R"({"type":"clipNormalize","clipIndex":0,"clipId":"a","oldSnapshot":{"normalizeVolume":true,"normalizeGain":3.0},)"
          R"("newSnapshot":{"normalizeVolume":false,"normalizeGain":1.0}})",
          "setClipExtraGainLinear", [&] { return clip->normalizeVolume && clip->normalizeGain == 3.0; },
          [&] { return ! clip->normalizeVolume; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        // The step is built from the saved text and run directly, so the undo manager's history
        // plays no part.
        const auto step = state->undo().actionFromPersistedCommand(Json::parse(c.command), "restored");
        ASSERT_NE(step, nullptr);
        calls.clear();
        // Undo comes first although the clip never held the new value. This works because a step
        // writes its stored value whatever the clip holds now.
        ASSERT_TRUE(finish(step->undo()).succeeded());
        EXPECT_TRUE(c.showsOld());
        // A label lives in the model alone, so its case names no engine call to look for.
        if (c.method != nullptr)
        {
            ASSERT_EQ(callsOf(c.method).size(), 1u);
            // The engine id shows which clip was addressed: 11 for "a", where "other" has 10.
            EXPECT_EQ(argumentOf(callsOf(c.method)[0], "clip"), EncodableValue(static_cast<std::int32_t>(clip->engineClipId)));
        }
        // The clip at the recorded index keeps its id and its empty label.
        EXPECT_EQ(project().clips[0]->clipId, "other");
        EXPECT_EQ(project().clips[0]->label, "");
        ASSERT_TRUE(finish(step->redo()).succeeded());
        EXPECT_TRUE(c.showsNew());
    }
}

// A saved history is outside input: a normalise gain beyond the clip's
// bound reaches the engine bounded as the clip stores it.
TEST_F(EditorClipInspectorTest, ARebuiltNormaliseStepBeyondTheBoundPlaysWhatTheClipShows)
{
    const auto clip = addClip("a");
    const auto step = state->undo().actionFromPersistedCommand(
        Json::parse(R"({"type":"clipNormalize","clipIndex":0,"clipId":"a","oldSnapshot":{"normalizeVolume":false,"normalizeGain":1.0},)"
                    R"("newSnapshot":{"normalizeVolume":true,"normalizeGain":80.0}})"),
        "restored");
    ASSERT_NE(step, nullptr);
    calls.clear();
    // The redo brings in the new snapshot's 80.0, which becomes 64.0. The clip and the engine must
    // get the same number, or what is heard would differ from what is shown.
    ASSERT_TRUE(finish(step->redo()).succeeded());
    EXPECT_DOUBLE_EQ(clip->normalizeGain, 64.0);
    ASSERT_EQ(callsOf("setClipExtraGainLinear").size(), 1u);
    EXPECT_EQ(argumentOf(callsOf("setClipExtraGainLinear")[0], "gain"), EncodableValue(64.0));
}

TEST_F(EditorClipInspectorTest, RenamesRecordOneStepPerChangeAndTheFieldShowsTheDisplayNameAfterwards)
{
    addClip("a", 0, "Old");
    inspector().openTabletAudioClipOptions(0);
    inspector().beginTabletAudioClipRename();
    EXPECT_TRUE(fields().tabletAudioClipRenaming);
    // The request to focus the name field is made with the next frame, so it is read after one has
    // passed.
    nextFrame();
    EXPECT_EQ(inspector().takeNameFieldFocusRequest(), true);

    // A switch while renaming renames with the draft, and the field's submit follows.
    auto first = inspector().renameAudioClipFromPanel("a", " New ");
    auto second = inspector().finishTabletAudioClipRename("a", "New");
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(project().clips[0]->label, "New");
    EXPECT_EQ(lastCommand(), R"({"type":"clipLabel","clipIndex":0,"clipId":"a","oldLabel":"Old","newLabel":"New"})");
    EXPECT_FALSE(fields().tabletAudioClipRenaming);
    // The ids noted while a rename runs must be gone once both calls have finished.
    EXPECT_TRUE(fields().renamedClipIds.empty());

    // A blank text changes nothing; the field shows the name again.
    inspector().beginTabletAudioClipRename();
    // The draft puts blanks in the field, so the check below shows that the name was put back and
    // not merely left alone.
    inspector().clipNameDraftChanged("   ");
    ASSERT_TRUE(finish(inspector().finishTabletAudioClipRename("a", "   ")).succeeded());
    EXPECT_EQ(depth(), 1);
    EXPECT_EQ(nameField(), "New");

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(project().clips[0]->label, "Old");
    EXPECT_EQ(nameField(), "Old") << "the undo refreshes the shown clip's field";

    // An unnamed clip's field shows its kind's name: finishing without a
    // change writes no label (it would stay in the language of the moment).
    addClip("u", 0, "  ");
    inspector().openTabletAudioClipOptions(1);
    inspector().beginTabletAudioClipRename();
    ASSERT_EQ(nameField(), "Audio Clip");
    // Submits the fallback name exactly as the field shows it. That counts as no change, so the
    // stored label keeps its two blanks.
    ASSERT_TRUE(finish(inspector().finishTabletAudioClipRename("u", nameField())).succeeded());
    EXPECT_EQ(depth(), 0) << "the undone rename was the only step";
    EXPECT_EQ(project().clips[1]->label, "  ");
    EXPECT_FALSE(fields().tabletAudioClipRenaming);

    // The new text is trimmed before it is compared, and a blank result means no rename. The
    // stored label is compared as it stands, so " Old" to "Old" is a change.
    EXPECT_EQ(audioEditorNormalizedClipInspectorRename("Old", " Old "), std::nullopt);
    EXPECT_EQ(audioEditorNormalizedClipInspectorRename("Old", "\t"), std::nullopt);
    EXPECT_EQ(audioEditorNormalizedClipInspectorRename(" Old", "Old"), "Old");
}

TEST_F(EditorClipInspectorTest, AViewerOpensSwitchesAndClosesButNothingChanges)
{
    addClip("a", 0, "A");
    addClip("b", 1);
    // Set after the clips are added. From here on the inspector may show things but not change
    // them.
    canChange = false;
    inspector().openTabletAudioClipOptions(0);
    inspector().retargetOpenClipInspectorToSelection(1, Origin::interaction);
    EXPECT_EQ(fields().openClipInspectorClipId, "b");
    // Moves back from "b" to "a" by id, without going through a selection change.
    inspector().switchOpenClipInspectorTarget("b", "a");
    EXPECT_EQ(fields().openClipInspectorClipId, "a");

    // Opening and switching are done, so a call recorded after this point would come from one of
    // the attempted changes.
    calls.clear();
    inspector().clipGainDragStarted("a");
    inspector().clipGainDragged("a", 1.0);
    inspector().clipGainDragEnded("a");
    inspector().stepClipPitch("a", 1);
    inspector().beginTabletAudioClipRename();
    inspector().clipNameDraftChanged("B");
    ASSERT_TRUE(finish(inspector().renameAudioClipFromPanel("a", "B")).succeeded());
    ASSERT_TRUE(finish(inspector().setAudioClipReversedFromPanel(0, true)).succeeded());
    ASSERT_TRUE(finish(inspector().handleToggleClipNormalize(0, false)).succeeded());
    // The live setters can be called without a gesture, so they need the permission check as well.
    ASSERT_TRUE(finish(inspector().setClipPitchLive(0, 3.0)).succeeded());
    ASSERT_TRUE(settle());
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(depth(), 0);
    EXPECT_FALSE(fields().tabletAudioClipRenaming);
    EXPECT_FALSE(fields().tabletClipGainGestureClipId.has_value());
    EXPECT_EQ(nameField(), "A");
    const auto& clip = *project().clips[0];
    // Compares the four values a viewer might have changed with the ones the clip started with.
    EXPECT_EQ(std::tie(clip.gain, clip.pitchSemitones, clip.isReversed, clip.label), std::make_tuple(2.0, 0.0, false, std::string("A")));

    inspector().closeTabletAudioClipOptions();
    EXPECT_FALSE(fields().openClipInspectorClipId.has_value());
}

TEST_F(EditorClipInspectorTest, AnUnloadedClipTakesNoLiveValueAndItsStepsSkipIt)
{
    addClip("a");
    // An engine id of -1 marks a clip the engine does not hold. Live values and steps have nothing
    // to address, so the model stays as it was too.
    project().clips[0]->engineClipId = -1;
    calls.clear();
    ASSERT_TRUE(finish(inspector().setClipGainLive(0, 1.0)).succeeded());
    ASSERT_TRUE(finish(inspector().handleToggleClipNormalize(0, false)).succeeded());
    ASSERT_TRUE(finish(inspector().setAudioClipReversedFromPanel(0, true)).succeeded());
    EXPECT_DOUBLE_EQ(project().clips[0]->gain, 2.0);
    EXPECT_FALSE(project().clips[0]->isReversed);
    EXPECT_TRUE(calls.empty());
    // The three tasks succeed all the same: skipping an unloaded clip is not reported as a
    // failure.
    EXPECT_EQ(depth(), 0) << "a step that changes nothing takes no place in the history";
}

TEST_F(EditorClipInspectorTest, TheTimelinesCallbacksOpenTheInspectorAndItFollowsTheirSelection)
{
    addClip("a");
    addClip("b", 1);
    auto callbacks = state->timelineCallbacks();
    // Checked before use, since calling an empty std::function throws.
    ASSERT_TRUE(callbacks.onOpenClipOptions && callbacks.onSetClipReversed && callbacks.onClipGainLive && callbacks.onClipPitchLive
                && callbacks.onToggleClipNormalize);
    callbacks.onOpenClipOptions(0);
    EXPECT_EQ(fields().openClipInspectorClipId, "a");
    // The set of selected indices comes first and the primary one second. The inspector follows to
    // clip 1 at once, because the clip it showed still exists.
    callbacks.onSelectionChanged({ 1 }, 1, Origin::interaction);
    EXPECT_EQ(fields().openClipInspectorClipId, "b");
    // This callback hands back nothing to wait on, so the step is awaited through the history's
    // depth.
    callbacks.onSetClipReversed(1, true);
    EXPECT_TRUE(runUntil([&] { return depth() == 1; }));
    EXPECT_TRUE(project().clips[1]->isReversed);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Reverse clip");
}

TEST_F(EditorClipInspectorTest, TheCaptureDeckNamesTheSelectedClips)
{
    addClip("a", 0, "  Lead  ");
    addClip("b", 1, " ");
    // The selection is written directly, which allows pairs that do not agree, such as a primary
    // clip with an empty set.
    auto& selection = state->fields().selection;
    struct Case
    {
        std::vector<std::int64_t> selected;
        std::int64_t primary;
        const char* label;
    };
    // With an empty set the primary clip is named: clip 1 has a blank label, so the text is
    // "Selected clip". Index 7 lies beyond the two clips and there is no primary, which counts as
    // nothing selected.
    for (const auto& c : { Case { {}, -1, "No clip selected" }, Case { { 0, 1 }, 1, "2 clips selected" },
                           Case { { 0 }, 0, "Lead" }, Case { {}, 1, "Selected clip" }, Case { { 7 }, -1, "No clip selected" } })
    {
        selection.selectedClipIndices = c.selected;
        selection.primarySelectedClipIndex = c.primary;
        EXPECT_EQ(inspector().captureDeckSelectedClipLabel(), c.label);
    }
}

// ---- Normalising with the real media tool

class EditorClipNormalizeTest : public EditorClipInspectorTest
{
protected:
    void TearDown() override
    {
        // A test that wrote no file has no folder, and remove_all accepts that.
        std::filesystem::remove_all(folder);
        EditorClipInspectorTest::TearDown();
    }

    // One second of a 48 kHz tone whose peak is the amplitude.
    std::filesystem::path toneFile(const std::string& name, float amplitude)
    {
        // Called for each file, and creating a folder that already exists is harmless.
        std::filesystem::create_directories(folder);
        const auto file = folder / name;
        // The sine is sampled at a rate that puts a sample on its crest within the first 16000, so
        // one second reaches the full amplitude. An amplitude of 0 gives a silent file.
        EXPECT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 1, 48000, 48000.0, [amplitude](int, int i) {
            return amplitude * static_cast<float>(std::sin(2.0 * 3.141592653589793 * 441.0 * i / 48000.0));
        }));
        return file;
    }

    // Adds a clip whose source and trim end are both one second, matching toneFile's length. The
    // path is taken as given, so a folder or a link can stand in for a file.
    EditorClip clipOf(std::filesystem::path file)
    {
        auto clip = addClip("n" + std::to_string(project().clips.size()));
        clip->file = std::move(file);
        clip->sourceLength = std::chrono::seconds(1);
        clip->trimEndRequested = std::chrono::seconds(1);
        return clip;
    }

    // The fixture's address is part of the name, so fixtures alive at the same time in one process
    // do not share a folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path()
                                   / ("clip_normalize_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())
                                      + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
};

TEST_F(EditorClipNormalizeTest, AHalfScalePeakNormalisesToAboutTwoAndSilenceOrAForeignSourceShowsTheNotice)
{
    // A peak of 0.5 asks for a gain of 1 / 0.5 = 2. The tool reports tenths of a decibel, so -6.0
    // dB is read as about 0.501 and the gain as about 1.995, which the 0.01 tolerance allows.
    const auto clip = clipOf(toneFile("half.wav", 0.5f));
    ASSERT_TRUE(finish(inspector().handleToggleClipNormalize(0, true)).succeeded());
    ASSERT_EQ(depth(), 1);
    EXPECT_TRUE(clip->normalizeVolume);
    EXPECT_NEAR(clip->normalizeGain, 2.0, 0.01);
    const auto sent = argumentOf(callsOf("setClipExtraGainLinear").at(0), "gain");
    EXPECT_NEAR(sent.as<double>(), 2.0, 0.01);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Normalize clip volume");

    // A link, a folder and a protocol name never reach the tool.
    std::filesystem::create_symlink(folder / "half.wav", folder / "link.wav");
    for (const auto& file : { toneFile("silent.wav", 0.0f), folder / "link.wav", folder, std::filesystem::path("http://example.com/a.wav") })
    {
        SCOPED_TRACE(file.string());
        // Drops the notice of the round before, which has the same text and would otherwise
        // satisfy the check below.
        notices.current.reset();
        const auto other = clipOf(file);
        // The clip just added is the last one, and the project keeps growing through the loop.
        const auto index = static_cast<std::int64_t>(project().clips.size()) - 1;
        ASSERT_TRUE(finish(inspector().handleToggleClipNormalize(index, true)).succeeded());
        EXPECT_EQ(notices.currentText(), "Could not normalize this clip yet.");
        EXPECT_FALSE(other->normalizeVolume);
        // The one step is still that of the first clip; a failed measurement adds nothing to the
        // history.
        EXPECT_EQ(depth(), 1);
    }
}

// A double press on the switch: the second press, made while the first
// still measures, asks for the same change. One step comes of it, so one
// undo turns the clip back.
TEST_F(EditorClipNormalizeTest, TwoPressesDuringOneMeasurementMakeOneStep)
{
    const auto clip = clipOf(toneFile("half.wav", 0.5f));
    const auto first = inspector().handleToggleClipNormalize(0, true);
    // Started without waiting for the first, so both ask for the change while the clip is still
    // not normalised.
    const auto second = inspector().handleToggleClipNormalize(0, true);
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    EXPECT_EQ(depth(), 1);
    EXPECT_TRUE(clip->normalizeVolume);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_FALSE(clip->normalizeVolume);
    // Nothing is left after one undo. A second step would have kept the history from being empty.
    EXPECT_EQ(depth(), 0);
}

TEST(ClipSamplePeakTest, TheLastMaxVolumeLineGivesTheLinearPeak)
{
    // A missing peak stands for a log from which no level can be taken.
    struct Case
    {
        std::vector<std::string> logs;
        int code;
        std::optional<double> peak;
    };
    // The last line wins, so -6.0 dB gives 10^(-0.3), about 0.501. Upper case and a plus sign are
    // accepted. Silence at -inf gives no peak, while -200 dB would be 10^-10 and is raised to the
    // floor of 0.000001.
    for (const auto& c : std::vector<Case> {
             { { "[Parsed_volumedetect_0] max_volume: -20.0 dB\n[Parsed_volumedetect_0] max_volume: -6.0 dB\nend" }, 0,
               std::pow(10.0, -6.0 / 20.0) },
             { { "MAX_VOLUME: +0.0 DB" }, 0, 1.0 },
             { { "max_volume: -inf dB" }, 0, std::nullopt },
             { { "max_volume: -200 dB" }, 0, 0.000001 },
             { { "no", "match" }, 1, std::nullopt },
         })
    {
        MediaSession session;
        session.logs = c.logs;
        session.returnCode = c.code;
        const auto peak = clipSamplePeakFromVolumedetect(session, "x.wav");
        // Fatal, because the expected peak is dereferenced below as soon as one was measured.
        ASSERT_EQ(peak.has_value(), c.peak.has_value()) << c.logs[0];
        if (peak.has_value())
            EXPECT_NEAR(*peak, *c.peak, 1e-9) << c.logs[0];
    }
}

TEST(ClipSamplePeakTest, TheWindowIsTheTrimmedPartAndTheArgumentsKeepTheirOrder)
{
    AudioTrack clip;
    // 2000400 microseconds count as 2000 whole milliseconds. The end asked for, 9 s, is cut to
    // that 2.0 s, and starting at 0.5 s leaves 1.5 s.
    clip.sourceLength = std::chrono::microseconds(2000400);
    clip.trimStartRequested = std::chrono::milliseconds(500);
    clip.trimEndRequested = std::chrono::seconds(9);
    auto window = clipPeakWindow(clip);
    EXPECT_DOUBLE_EQ(window.startSec, 0.5);
    EXPECT_DOUBLE_EQ(window.lengthSec, 1.5) << "the end is the source's, in whole milliseconds";
    // A start beyond the source is moved to its end at 2.0 s. The length then keeps a minimum of
    // one millisecond instead of becoming zero.
    clip.trimStartRequested = std::chrono::seconds(5);
    window = clipPeakWindow(clip);
    EXPECT_DOUBLE_EQ(window.startSec, 2.0);
    EXPECT_DOUBLE_EQ(window.lengthSec, 0.001);

    // -ss and -t stand before the input, where ffmpeg applies them to reading it, so only the
    // trimmed part is measured. The source's own arguments go in between as one unbroken group,
    // and the null output discards the decoded sound, leaving the log as the result.
    EXPECT_EQ(volumedetectArguments({ 0.5, 1.25 }, { "-f", "wav", "-i", "file:/proc/self/fd/3" }),
              (std::vector<std::string> { "-hide_banner", "-nostdin", "-ss", "0.500000", "-t", "1.250000", "-f", "wav", "-i",
                                          "file:/proc/self/fd/3", "-vn", "-filter:a", "volumedetect", "-f", "null", "-" }));
}

} // namespace
} // namespace tramelo
