// The tempo area's changes on fake time: the rescale of a tempo change and
// what it pushes and records, the interactive bursts that fold into one undo
// step, the key and stretch-mode steps, the serialised engine push, and the
// snapshot that brings clips back by id.
#include "tests/app/screens/audio_editor/tempo/editor_tempo_fixture.h"

#include "app/models/automation_target_id.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "app/screens/audio_editor/tempo/project_tempo_rules.h"
#include "tests/app/screens/audio_editor/back_to_back_captures.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"

#include <algorithm>

namespace tramelo
{
namespace
{

using testing::EditorTempoTest;
using std::chrono::milliseconds;

// A capture's body: once the wait ends, it runs the step when there is one.
async::Task<> executeAfter(async::Task<> wait, EditorUndoManager& manager, EditorUndoActionPtr step,
                           [[maybe_unused]] async::CancellationToken alive)
{
    co_await wait;
    if (step != nullptr)
        co_await manager.execute(step);
}

// A project with two clips (audio and MIDI), one row with volume, plug-in and
// automation-clip automation, and a loop.
class EditorTempoChangeTest : public EditorTempoTest
{
protected:
    void SetUp() override
    {
        EditorTempoTest::SetUp();
        addClip(2.0, "a");
        auto midi = addClip(4.0, "b", { { 500.0, 0.2 } });
        midi->clipKind = ClipKind::midi;
        RowMixState row;
        row.volumeAutomation = { { 0.0, 0.75 }, { 1500.0, 0.5 } };
        AutomationTargetLane lane;
        lane.lane.targetId = "fx:0:cutoff";
        lane.lane.points = { { 250.0, 0.1 } };
        row.targetLanes.push_back(lane);
        AutomationClipSnapshot automationClip;
        automationClip.startMs = 1000.0;
        automationClip.lengthMs = 2000.0;
        automationClip.points = { { 100.0, 0.3 } };
        row.automationClips.push_back({ "fx:0:cutoff", { automationClip } });
        project.rowStates.push_back(row);
        project.settings.loopStartMs = 1000;
        project.settings.loopEndMs = 3000;
    }
};

TEST_F(EditorTempoChangeTest, HalvingTheTempoDoublesEveryTimeAndTheLoopOnlyWhenItIsOn)
{
    for (const bool loopOn : { true, false })
    {
        SCOPED_TRACE(loopOn ? "loop on" : "loop off");
        project.tempo = 120.0;
        project.settings.loopEnabled = loopOn;
        project.settings.loopStartMs = 1000;
        project.settings.loopEndMs = 3000;
        project.clips[0]->offset = 2.0;
        project.clips[1]->offset = 4.0;
        project.clips[0]->volumeAutomation = { { 0.0, 1.0 }, { 1000.0, 0.5 } };
        project.clips[1]->volumeAutomation = { { 500.0, 0.2 } };
        auto& row = project.rowStates[0];
        row.volumeAutomation = { { 0.0, 0.75 }, { 1500.0, 0.5 } };
        row.targetLanes[0].lane.points = { { 250.0, 0.1 } };
        auto& clip = row.automationClips[0].second[0];
        clip.startMs = 1000.0;
        clip.lengthMs = 2000.0;
        clip.points = { { 100.0, 0.3 } };
        pushes.clear();

        finish(tempo->applyProjectTempoChange(60.0));

        EXPECT_EQ(project.tempo, 60.0);
        EXPECT_EQ(project.clips[0]->offset, 4.0);
        EXPECT_EQ(project.clips[1]->offset, 8.0);
        EXPECT_EQ(project.clips[0]->volumeAutomation, (AutomationPoints { { 0.0, 1.0 }, { 2000.0, 0.5 } }));
        EXPECT_EQ(project.clips[1]->volumeAutomation, (AutomationPoints { { 1000.0, 0.2 } }));
        EXPECT_EQ(row.volumeAutomation, (AutomationPoints { { 0.0, 0.75 }, { 3000.0, 0.5 } }));
        EXPECT_EQ(row.targetLanes[0].lane.points, (AutomationPoints { { 500.0, 0.1 } }));
        EXPECT_EQ(clip.startMs, 2000.0);
        EXPECT_EQ(clip.lengthMs, 4000.0);
        EXPECT_EQ(clip.points, (AutomationPoints { { 200.0, 0.3 } }));
        EXPECT_EQ(project.settings.loopStartMs, loopOn ? 2000 : 1000);
        EXPECT_EQ(project.settings.loopEndMs, loopOn ? 6000 : 3000);
        // The loop, then one pass of metronome and clip batch, with the new tempo.
        EXPECT_EQ(pushes, (std::vector<std::string> { "loop", "metronome 60.000000 4/4", "clips", "automation" }));
    }
    EXPECT_EQ(autosaves, 2);
    EXPECT_EQ(undo.manager().undoDepth(), 0);
}

TEST_F(EditorTempoChangeTest, ATempoWithinATenThousandthIsNoChangeAndOutOfRangeTemposAreBound)
{
    project.tempo = 120.00004;
    finish(tempo->applyProjectTempoChange(120.00001, true));
    EXPECT_EQ(project.tempo, 120.00004);
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(pushes.empty());
    EXPECT_EQ(autosaves, 0);
    EXPECT_EQ(undo.manager().undoDepth(), 0);

    finish(tempo->applyProjectTempoChange(5.0));
    EXPECT_EQ(project.tempo, 20.0);
    finish(tempo->applyProjectTempoChange(5000.0));
    EXPECT_EQ(project.tempo, 999.0);
}

TEST_F(EditorTempoChangeTest, ALoopEndingBeforeItsStartEndsAtTheNewStart)
{
    project.settings.loopEnabled = true;
    project.settings.loopStartMs = 3000;
    project.settings.loopEndMs = 1000;
    finish(tempo->applyProjectTempoChange(100.0));
    EXPECT_EQ(project.settings.loopStartMs, 3600);
    EXPECT_EQ(project.settings.loopEndMs, 3600);
}

TEST_F(EditorTempoChangeTest, NothingChangesWhenTheProjectMayNotOrTheEditorIsNotShown)
{
    for (const auto& [mutate, show] : { std::pair { false, true }, std::pair { true, false } })
    {
        canMutate = mutate;
        shown = show;
        finish(tempo->applyProjectTempoChange(60.0, true));
        tempo->setProjectTempoFromUi(90.0);
        tempo->setProjectTimeSignatureFromUi(3, 4);
        finish(tempo->setProjectKeyFromUi("C major"));
        finish(tempo->setTempoStretchUiMode(true, true));
        scheduler.advance(milliseconds(500));
        ASSERT_TRUE(settle());
        EXPECT_EQ(project.tempo, 120.0);
        EXPECT_EQ(project.timeSignatureNumerator, 4);
        EXPECT_EQ(project.projectKey, "");
        EXPECT_FALSE(project.tempoStretchEnabled);
        EXPECT_TRUE(pushes.empty());
        EXPECT_EQ(undo.manager().undoDepth(), 0);
    }
}

TEST_F(EditorTempoChangeTest, ARecordedChangeIsOneStepWhoseUndoAndRedoRestoreTheSnapshots)
{
    project.settings.loopEnabled = true;
    const auto before = tempo->captureProjectTempoSnapshot();
    finish(tempo->applyProjectTempoChange(60.0, true));
    const auto after = tempo->captureProjectTempoSnapshot();
    EXPECT_EQ(undoDescriptions(), (std::vector<std::string> { "Change tempo settings" }));

    finish(undo.manager().undo());
    EXPECT_EQ(tempo->captureProjectTempoSnapshot(), before);
    finish(undo.manager().redo());
    EXPECT_EQ(tempo->captureProjectTempoSnapshot(), after);
}

} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{

using testing::EditorTempoTest;
using std::chrono::milliseconds;

// ---- The pending step

class EditorTempoBurstTest : public EditorTempoTest
{
protected:
    void SetUp() override
    {
        EditorTempoTest::SetUp();
        addClip(1.0, "a");
    }

    // Lets the commit timer fire (and anything it starts finish).
    void quiet()
    {
        scheduler.advance(EditorTempo::undoCommitDelay);
        ASSERT_TRUE(settle());
    }
    void wait(milliseconds time)
    {
        scheduler.advance(time);
        ASSERT_TRUE(settle());
    }
    // A recorded change whose engine push is held while meanwhile runs; the
    // push is released before it is handed back.
    async::Task<> recordedChangeWithPushHeld(double bpm, const std::function<void()>& meanwhile,
                                             const std::function<void()>& whileStillHeld = {})
    {
        holdPushes = true;
        auto changing = tempo->applyProjectTempoChange(bpm, true);
        EXPECT_TRUE(runUntil([&] { return ! held.empty(); }));
        meanwhile();
        EXPECT_TRUE(settle());
        EXPECT_FALSE(changing.isDone());
        if (whileStillHeld)
            whileStillHeld();
        holdPushes = false;
        releaseHeld();
        return changing;
    }
};

TEST_F(EditorTempoBurstTest, EditsLessThan450msApartAreOneStepWhoseUndoRestoresTheFirstTempo)
{
    tempo->setProjectTempoFromUi(119.0);
    wait(milliseconds(200));
    tempo->setProjectTempoFromUi(118.0);
    wait(milliseconds(200));
    tempo->setProjectTimeSignatureFromUi(3, 4);
    wait(milliseconds(200));
    tempo->setProjectTempoFromUi(117.0);
    wait(milliseconds(449));
    EXPECT_EQ(undo.manager().undoDepth(), 0);
    EXPECT_TRUE(tempo->hasPendingProjectTempoUndo());
    wait(milliseconds(1));

    EXPECT_EQ(undoDescriptions(), (std::vector<std::string> { "Change tempo settings" }));
    EXPECT_FALSE(tempo->hasPendingProjectTempoUndo());
    EXPECT_EQ(project.tempo, 117.0);
    EXPECT_DOUBLE_EQ(project.clips[0]->offset, 120.0 / 117.0);
    finish(undo.manager().undo());
    EXPECT_EQ(project.tempo, 120.0);
    EXPECT_EQ(project.timeSignatureNumerator, 4);
    EXPECT_DOUBLE_EQ(project.clips[0]->offset, 1.0);
    finish(undo.manager().redo());
    EXPECT_EQ(project.tempo, 117.0);
    EXPECT_EQ(project.timeSignatureNumerator, 3);
}

TEST_F(EditorTempoBurstTest, AWheelRunKeepsTheLoopOnItsBeatInsteadOfAddingUpItsRoundings)
{
    struct Run
    {
        double to;
        std::int64_t start, end;
    };
    // A loop of whole bars at 120 BPM, one wheel item at a time; each
    // rounding on its own would end 120 -> 60 at 3999..11998.
    for (const auto& run : { Run { 60.0, 4000, 12000 }, Run { 200.0, 1200, 3600 }, Run { 90.0, 2667, 8000 } })
    {
        SCOPED_TRACE(run.to);
        project.tempo = 120.0;
        project.settings.loopEnabled = true;
        project.settings.loopStartMs = 2000;
        project.settings.loopEndMs = 6000;
        const double step = run.to < 120.0 ? -1.0 : 1.0;
        for (double bpm = 120.0 + step; bpm != run.to + step; bpm += step)
        {
            tempo->setProjectTempoFromUi(bpm);
            wait(milliseconds(20));
        }
        quiet();
        EXPECT_EQ(project.settings.loopStartMs, run.start);
        EXPECT_EQ(project.settings.loopEndMs, run.end);
        finish(undo.manager().undo());
        EXPECT_EQ(project.settings.loopStartMs, 2000);
        EXPECT_EQ(project.settings.loopEndMs, 6000);
    }

    // A loop moved between two changes goes from where it was put.
    tempo->setProjectTempoFromUi(100.0);
    project.settings.loopStartMs = 1000;
    tempo->setProjectTempoFromUi(50.0);
    EXPECT_EQ(project.settings.loopStartMs, 2000);
    EXPECT_EQ(project.settings.loopEndMs, 14400);
}

TEST_F(EditorTempoBurstTest, ABurstThatEndsWhereItStartedIsNoStepAndAMetreChangeAloneIsOne)
{
    tempo->setProjectTempoFromUi(121.0);
    wait(milliseconds(100));
    tempo->setProjectTempoFromUi(120.0);
    quiet();
    EXPECT_EQ(undo.manager().undoDepth(), 0);

    tempo->setProjectTimeSignatureFromUi(6, 8);
    // The same metre again, and an unusable beat unit for 4, change nothing more.
    tempo->setProjectTimeSignatureFromUi(6, 8);
    quiet();
    EXPECT_EQ(undoDescriptions(), (std::vector<std::string> { "Change tempo settings" }));
    EXPECT_EQ(project.timeSignatureDenominator, 8);
    EXPECT_EQ(pushesOf("metronome"), 3U);
    tempo->setProjectTimeSignatureFromUi(6, 5);
    EXPECT_EQ(project.timeSignatureDenominator, 4);
}

TEST_F(EditorTempoBurstTest, AKeyChangeDuringABurstRecordsTheTempoStepFirst)
{
    tempo->setProjectTempoFromUi(100.0);
    finish(tempo->setProjectKeyFromUi("c#m"));
    EXPECT_EQ(project.projectKey, "C# minor");
    EXPECT_EQ(undoDescriptions(), (std::vector<std::string> { "Change project key", "Change tempo settings" }));
    // The committed run leaves no timer behind.
    quiet();
    EXPECT_EQ(undo.manager().undoDepth(), 2);

    finish(undo.manager().undo());
    EXPECT_EQ(project.projectKey, "");
    finish(undo.manager().undo());
    EXPECT_EQ(project.tempo, 120.0);
    // The same key in another spelling is no change.
    finish(undo.manager().redo());
    finish(tempo->setProjectKeyFromUi("Gb"));
    finish(tempo->setProjectKeyFromUi("F#"));
    EXPECT_EQ(project.projectKey, "F# major");
    EXPECT_EQ(undo.manager().undoDepth(), 2);
}

TEST_F(EditorTempoBurstTest, ACommitBeforeUndoMakesTheRunThatStepAndDroppingTheRunRecordsNothing)
{
    tempo->setProjectTempoFromUi(90.0);
    finish(tempo->commitPendingProjectTempoUndo());
    finish(undo.manager().undo());
    EXPECT_EQ(project.tempo, 120.0);
    EXPECT_EQ(undo.manager().redoDepth(), 1);

    tempo->setProjectTempoFromUi(80.0);
    tempo->dropPendingProjectTempoUndo();
    quiet();
    EXPECT_EQ(undo.manager().undoDepth(), 0);
    EXPECT_EQ(project.tempo, 80.0);

    // Without the right to change the project the run stays pending.
    tempo->setProjectTempoFromUi(70.0);
    canMutate = false;
    quiet();
    EXPECT_TRUE(tempo->hasPendingProjectTempoUndo());
    canMutate = true;
    finish(tempo->commitPendingProjectTempoUndo());
    EXPECT_EQ(undo.manager().undoDepth(), 1);
}

// A recorded change first commits the run still in its window, and that
// waits for an undo under way. Whatever happened meanwhile is looked at
// again: with the rights gone, the editor closed or the tempo already there,
// the change ends without touching the project, the engine or the history.
TEST_F(EditorTempoBurstTest, ARecordedChangeWaitingForAnUndoChangesNothingWhenItIsNoLongerWanted)
{
    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        { "the rights go", [this] { canMutate = false; } },
        { "the editor closes", [this] { lifetime.cancel(); shown = false; } },
        { "another path sets the tempo", [this] { finish(tempo->applyProjectTempoChange(96.0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        tempo.reset();
        lifetime = async::CancellationSource();
        canMutate = true;
        shown = true;
        project.tempo = 120.0;
        project.clips[0]->offset = 1.0;
        undo.manager().clear();
        tempo = makeTempo();

        const auto earlier = testing::scriptedStep("earlier", std::make_shared<std::vector<std::string>>());
        finish(undo.manager().addWithoutExecute(earlier));
        async::Completer<> undoEnds;
        earlier->hold = undoEnds.task();
        const auto undoing = undo.manager().undo();
        tempo->setProjectTempoFromUi(125.0);
        const auto changing = tempo->applyProjectTempoChange(96.0, true);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(changing.isDone());
        ASSERT_FALSE(undoing.isDone());

        c.meanwhile();
        const auto left = tempo->captureProjectTempoSnapshot();
        const auto changes = stateChanges;
        const auto saves = autosaves;
        pushes.clear();
        undoEnds.complete();
        ASSERT_TRUE(runUntil([&] { return changing.isDone() && undoing.isDone(); }));
        EXPECT_TRUE(changing.outcome().succeeded());
        quiet();

        EXPECT_EQ(tempo->captureProjectTempoSnapshot(), left);
        EXPECT_EQ(stateChanges, changes);
        EXPECT_EQ(autosaves, saves);
        EXPECT_TRUE(pushes.empty());
        // Only the wheel's run, recorded as it was when the change began.
        EXPECT_EQ(undoDescriptions(), (std::vector<std::string> { "Change tempo settings" }));
    }
}

// A wheel turn made while a recorded change waits on its engine push comes
// after that change: undo takes it back first, then the recorded change.
TEST_F(EditorTempoBurstTest, AWheelTurnDuringARecordedChangesPushIsTheLaterStep)
{
    holdPushes = true;
    const auto changing = tempo->applyProjectTempoChange(96.0, true);
    ASSERT_TRUE(runUntil([&] { return ! held.empty(); }));
    ASSERT_EQ(project.tempo, 96.0);
    tempo->setProjectTempoFromUi(100.0);
    ASSERT_FALSE(changing.isDone());
    holdPushes = false;
    releaseHeld();
    ASSERT_TRUE(runUntil([&] { return changing.isDone(); }));
    quiet();
    ASSERT_EQ(undoDescriptions(), (std::vector<std::string> { "Change tempo settings", "Change tempo settings" }));

    for (const double expected : { 96.0, 120.0 })
    {
        finish(undo.manager().undo());
        EXPECT_EQ(project.tempo, expected);
    }
    EXPECT_DOUBLE_EQ(project.clips[0]->offset, 1.0);
    for (const double expected : { 96.0, 100.0 })
    {
        finish(undo.manager().redo());
        EXPECT_EQ(project.tempo, expected);
    }
    EXPECT_DOUBLE_EQ(project.clips[0]->offset, 1.2);
}

// What lands on the history while a recorded change waits on its engine push
// takes its turn after it: an undo takes that change back, a second recorded
// change goes above it, and a wheel run that opened while the change waited
// for an undo ends where the change begins. Each walk undoes every tempo
// step and then redoes them all.
TEST_F(EditorTempoBurstTest, WhatComesDuringARecordedChangeIsOrderedAfterIt)
{
    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
        std::vector<double> undos, redos;
    };
    async::Completer<> undoEnds;
    std::optional<async::Task<>> second;
    std::optional<async::Task<EditorUndoActionPtr>> undoing;
    const Case cases[] = {
        { "an undo during the push",
          [&] { undoing = undo.manager().undo(); },
          { 110.0, 120.0 }, { 110.0, 96.0 } },
        { "a second recorded change during the push",
          [&] { second = tempo->applyProjectTempoChange(80.0, true); },
          { 96.0, 110.0, 120.0 }, { 110.0, 96.0, 80.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        project.tempo = 120.0;
        project.clips[0]->offset = 1.0;
        undo.manager().clear();
        second.reset();
        undoing.reset();
        finish(tempo->applyProjectTempoChange(110.0, true));

        // What was begun during the push waits for it: the engine is still
        // being sent 96 and must not be sent another state meanwhile.
        const auto changing = recordedChangeWithPushHeld(96.0, c.meanwhile, [&] {
            EXPECT_EQ(project.tempo, 96.0);
            EXPECT_FALSE(second.has_value() && second->isDone());
            EXPECT_FALSE(undoing.has_value() && undoing->isDone());
        });
        ASSERT_TRUE(runUntil([&] {
            return changing.isDone() && (! second || second->isDone()) && (! undoing || undoing->isDone());
        }));
        quiet();

        // The undo made during the push is the first of the walk.
        for (std::size_t i = 0; i < c.undos.size(); ++i)
        {
            if (i > 0 || ! undoing)
                finish(undo.manager().undo());
            EXPECT_EQ(project.tempo, c.undos[i]);
        }
        EXPECT_FALSE(undo.manager().canUndo());
        EXPECT_DOUBLE_EQ(project.clips[0]->offset, 1.0);
        for (const double expected : c.redos)
        {
            finish(undo.manager().redo());
            EXPECT_EQ(project.tempo, expected);
        }
        EXPECT_FALSE(undo.manager().canRedo());
    }

    // A wheel turn while the change's commit of an earlier run waits on an
    // undo is a run of its own, from where that run ended to where the change begins.
    project.tempo = 120.0;
    undo.manager().clear();
    tempo->setProjectTempoFromUi(110.0);
    finish(tempo->commitPendingProjectTempoUndo());
    const auto earlier = testing::scriptedStep("earlier", std::make_shared<std::vector<std::string>>());
    finish(undo.manager().addWithoutExecute(earlier));
    earlier->hold = undoEnds.task();
    const auto undoingEarlier = undo.manager().undo();
    tempo->setProjectTempoFromUi(112.0);
    const auto changing = tempo->applyProjectTempoChange(96.0, true);
    ASSERT_TRUE(settle());
    tempo->setProjectTempoFromUi(105.0);
    undoEnds.complete();
    ASSERT_TRUE(runUntil([&] { return changing.isDone() && undoingEarlier.isDone(); }));
    quiet();
    ASSERT_EQ(project.tempo, 96.0);
    for (const double expected : { 105.0, 112.0, 110.0, 120.0 })
    {
        finish(undo.manager().undo());
        EXPECT_EQ(project.tempo, expected);
    }
    for (const double expected : { 110.0, 112.0, 105.0, 96.0 })
    {
        finish(undo.manager().redo());
        EXPECT_EQ(project.tempo, expected);
    }
}

// An edit that moves a clip as a drag does, straight on the project.
class ClipMoveStep : public EditorUndoAction
{
public:
    ClipMoveStep(EditorClip moved, double fromSec, double toSec) : clip(std::move(moved)), from(fromSec), to(toSec) {}
    async::Task<> redo() override
    {
        clip->offset = to;
        return async::Task<>::completed();
    }
    async::Task<> undo() override
    {
        clip->offset = from;
        return async::Task<>::completed();
    }
    std::string description() const override { return "Move clip"; }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    EditorClip clip;
    double from;
    double to;
};

// An edit begun while a recorded change waits on its engine push is recorded
// above that change, however it reaches the history: a wheel run whose
// window closes during the push, or an edit run then. Each walk undoes both
// steps, then redoes them.
TEST_F(EditorTempoBurstTest, EditsBegunDuringARecordedChangesPushAreRecordedAboveIt)
{
    struct State
    {
        double tempo;
        double offset;
    };
    struct Case
    {
        const char* name;
        std::function<void()> meanwhile;
        std::vector<State> undos, redos;
    };
    std::optional<async::Task<>> moving;
    const Case cases[] = {
        { "a wheel run recorded by its timer during the push",
          [&] {
              tempo->setProjectTempoFromUi(100.0);
              wait(EditorTempo::undoCommitDelay);
          },
          { { 96.0, 1.25 }, { 120.0, 1.0 } }, { { 96.0, 1.25 }, { 100.0, 1.2 } } },
        { "a clip moved during the push",
          [&] { moving = undo.manager().execute(std::make_shared<ClipMoveStep>(project.clips[0], 1.25, 3.0)); },
          { { 96.0, 1.25 }, { 120.0, 1.0 } }, { { 96.0, 1.25 }, { 96.0, 3.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        project.tempo = 120.0;
        project.clips[0]->offset = 1.0;
        undo.manager().clear();
        moving.reset();

        const auto changing = recordedChangeWithPushHeld(96.0, c.meanwhile);
        ASSERT_TRUE(runUntil([&] { return changing.isDone() && (! moving || moving->isDone()); }));
        quiet();
        ASSERT_EQ(undo.manager().undoDepth(), 2);

        for (const auto& expected : c.undos)
        {
            finish(undo.manager().undo());
            EXPECT_EQ(project.tempo, expected.tempo);
            EXPECT_DOUBLE_EQ(project.clips[0]->offset, expected.offset);
        }
        for (const auto& expected : c.redos)
        {
            finish(undo.manager().redo());
            EXPECT_EQ(project.tempo, expected.tempo);
            EXPECT_DOUBLE_EQ(project.clips[0]->offset, expected.offset);
        }
    }
}

// A wheel turn made while a recorded change waits for an undo is the run the
// change records first in its turn, ending where the change begins.
TEST_F(EditorTempoBurstTest, AWheelTurnWhileARecordedChangeWaitsItsTurnIsTheStepBelowIt)
{
    const auto earlier = testing::scriptedStep("earlier", std::make_shared<std::vector<std::string>>());
    finish(undo.manager().addWithoutExecute(earlier));
    async::Completer<> undoEnds;
    earlier->hold = undoEnds.task();
    const auto undoing = undo.manager().undo();
    const auto changing = tempo->applyProjectTempoChange(96.0, true);
    ASSERT_TRUE(settle());
    tempo->setProjectTempoFromUi(105.0);
    undoEnds.complete();
    ASSERT_TRUE(runUntil([&] { return changing.isDone() && undoing.isDone(); }));
    quiet();
    ASSERT_EQ(project.tempo, 96.0);
    for (const double expected : { 105.0, 120.0 })
    {
        finish(undo.manager().undo());
        EXPECT_EQ(project.tempo, expected);
    }
    for (const double expected : { 105.0, 96.0 })
    {
        finish(undo.manager().redo());
        EXPECT_EQ(project.tempo, expected);
    }
}

// A recorded change made by a capture's work goes to the capture, not the
// history. One from outside a running capture, or waiting its turn when a
// capture begins, is refused before it changes anything.
TEST_F(EditorTempoBurstTest, ARecordedChangeBelongsToItsCaptureAndOneFromOutsideChangesNothing)
{
    const auto captured = undo.manager().captureActions([this] { return tempo->applyProjectTempoChange(96.0, true); });
    ASSERT_TRUE(runUntil([&] { return captured.isDone(); }));
    ASSERT_TRUE(captured.outcome().succeeded()) << async::describeError(captured.outcome().error());
    ASSERT_EQ(captured.outcome().value().size(), 1u);
    EXPECT_EQ(captured.outcome().value()[0]->description(), "Change tempo settings");
    EXPECT_EQ(project.tempo, 96.0);
    EXPECT_EQ(undo.manager().undoDepth(), 0);

    struct Case
    {
        const char* name;
        bool captureWhileWaiting;
    };
    const Case cases[] = {
        { "made during a capture", false },
        { "waiting its turn when a capture begins", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        async::Completer<> planEnds;
        async::Completer<> undoEnds;
        std::optional<async::Task<std::vector<EditorUndoActionPtr>>> capture;
        std::optional<async::Task<EditorUndoActionPtr>> undoing;
        const auto startCapture = [&] { capture = undo.manager().captureActions([&planEnds] { return planEnds.task(); }); };
        if (c.captureWhileWaiting)
        {
            const auto earlier = testing::scriptedStep("earlier", std::make_shared<std::vector<std::string>>());
            finish(undo.manager().addWithoutExecute(earlier));
            earlier->hold = undoEnds.task();
            undoing = undo.manager().undo();
        }
        else
        {
            startCapture();
        }
        const auto changes = stateChanges;
        pushes.clear();
        const auto changing = tempo->applyProjectTempoChange(110.0, true);
        if (c.captureWhileWaiting)
        {
            ASSERT_TRUE(settle());
            startCapture();
            undoEnds.complete();
        }
        ASSERT_TRUE(runUntil([&] { return changing.isDone(); }));
        ASSERT_FALSE(changing.outcome().succeeded());
        EXPECT_EQ(async::describeError(changing.outcome().error()), "undo_action_capture_external_mutation");
        EXPECT_EQ(project.tempo, 96.0);
        EXPECT_EQ(stateChanges, changes);
        EXPECT_TRUE(pushes.empty());

        planEnds.complete();
        ASSERT_TRUE(runUntil([&] { return capture->isDone() && (! undoing || undoing->isDone()); }));
        EXPECT_TRUE(capture->outcome().value().empty());
    }
}

// While a wheel turn's push runs, a recorded change's push and its undo's
// return at once; the running push's next pass sends the state the undo left.
TEST_F(EditorTempoBurstTest, AnUndoDuringAnotherPushLeavesTheEngineWhereTheProjectIs)
{
    holdPushes = true;
    tempo->setProjectTempoFromUi(100.0);
    ASSERT_TRUE(runUntil([&] { return ! held.empty(); }));
    finish(tempo->applyProjectTempoChange(96.0, true));
    ASSERT_EQ(undoDescriptions(), (std::vector<std::string> { "Change tempo settings", "Change tempo settings" }));
    const auto undoing = undo.manager().undo();
    ASSERT_TRUE(runUntil([&] { return undoing.isDone(); }));
    ASSERT_EQ(project.tempo, 100.0);
    pushes.clear();
    holdPushes = false;
    releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pushes, (std::vector<std::string> { "clips", "automation", "metronome 100.000000 4/4", "clips", "automation" }));
    EXPECT_DOUBLE_EQ(project.clips[0]->offset, 1.2);
}

// A capture refuses steps from outside it. A wheel run begun before the
// capture becomes its step as the capture begins: its timer, an undo pressed
// meanwhile or a recorded change from outside take nothing more, and the
// run's step stays below the capture's own step when the capture's caller
// records one.
TEST_F(EditorTempoBurstTest, AWheelRunOpenWhenACaptureBeginsBecomesItsStepFirst)
{
    struct Case
    {
        const char* name;
        bool captureRecordsAStep;
        std::function<void()> meanwhile;
        std::vector<std::string> steps;   // newest first
    };
    std::optional<async::Task<>> changing;
    std::optional<async::Task<EditorUndoActionPtr>> undoing;
    const Case cases[] = {
        { "its timer alone", false, [] {}, { "Change tempo settings" } },
        { "its timer, then the capture's step", true, [] {}, { "captured", "Change tempo settings" } },
        { "an undo pressed during the capture", false,
          [&] {
              changing = tempo->commitPendingProjectTempoUndo();
              undoing = undo.manager().undo();
          },
          { "Change tempo settings" } },
        { "a recorded change from outside", false, [&] { changing = tempo->applyProjectTempoChange(80.0, true); },
          { "Change tempo settings" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        project.tempo = 120.0;
        project.clips[0]->offset = 1.0;
        undo.manager().clear();
        changing.reset();
        undoing.reset();
        const auto logged = debug.text().size();

        tempo->setProjectTempoFromUi(100.0);
        async::Completer<> bodyEnds;
        const auto step = c.captureRecordsAStep
                              ? testing::scriptedStep("captured", std::make_shared<std::vector<std::string>>())
                              : nullptr;
        const auto capture = undo.manager().captureActions(
            [&] { return executeAfter(bodyEnds.task(), undo.manager(), step, lifetime.token()); });
        c.meanwhile();
        wait(EditorTempo::undoCommitDelay * 2);
        EXPECT_FALSE(tempo->hasPendingProjectTempoUndo()) << "the run ended as the capture began";
        EXPECT_EQ(undo.manager().undoDepth(), 1);

        bodyEnds.complete();
        ASSERT_TRUE(runUntil([&] { return capture.isDone(); }));
        const auto captured = capture.outcome().value();
        if (! captured.empty())
            finish(undo.manager().addWithoutExecute(captured.front()));
        quiet();
        EXPECT_EQ(debug.text().substr(logged), "");
        if (changing)
            EXPECT_TRUE(changing->isDone());
        if (undoing)
            EXPECT_EQ(undoing->outcome().value(), nullptr);
        EXPECT_FALSE(tempo->hasPendingProjectTempoUndo());
        EXPECT_EQ(undoDescriptions(), c.steps);
        EXPECT_EQ(project.tempo, 100.0);
        while (undo.manager().canUndo())
            finish(undo.manager().undo());
        EXPECT_EQ(project.tempo, 120.0);
        EXPECT_DOUBLE_EQ(project.clips[0]->offset, 1.0);
    }
}

// A wheel run begun while a capture runs from outside it cannot record then:
// its timer keeps it open and records it once the capture has ended, with no
// further input, also when another capture begins in the turn the first ends.
TEST_F(EditorTempoBurstTest, AWheelRunBegunDuringACaptureFromOutsideIsRecordedOnceItEnds)
{
    enum class Next
    {
        none,
        endingATurnLater,
        heldOpen,
    };
    struct Case
    {
        const char* name;
        Next next; // a capture begun in the turn the first one ends
    };
    const Case cases[] = {
        { "the capture ends alone", Next::none },
        { "another begins as it ends, ending a turn later", Next::endingATurnLater },
        { "another begins as it ends and stays open", Next::heldOpen },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        project.tempo = 120.0;
        undo.manager().clear();
        async::Completer<> bodyEnds;
        auto capture = undo.manager().captureActions(
            [&] { return executeAfter(bodyEnds.task(), undo.manager(), nullptr, lifetime.token()); });
        async::Completer<> secondEnds;
        std::optional<async::Task<>> captures;
        if (c.next != Next::none)
            captures = testing::captureOnceEnded(capture, undo.manager(),
                                                 c.next == Next::heldOpen ? secondEnds.task() : async::Task<>::completed());
        tempo->setProjectTempoFromUi(100.0);
        wait(EditorTempo::undoCommitDelay * 2);
        EXPECT_TRUE(tempo->hasPendingProjectTempoUndo()) << "held while the capture runs";
        EXPECT_EQ(undo.manager().undoDepth(), 0);

        bodyEnds.complete();
        ASSERT_TRUE(runUntil([&] { return capture.isDone(); }));
        if (c.next == Next::heldOpen)
        {
            ASSERT_TRUE(runUntil([&] { return undo.manager().isCapturing(); }));
            ASSERT_TRUE(settle());
            secondEnds.complete();
        }
        if (captures)
            ASSERT_TRUE(runUntil([&] { return captures->isDone(); }));
        ASSERT_TRUE(runUntil([&] { return undo.manager().undoDepth() == 1 && ! tempo->hasPendingProjectTempoUndo(); }))
            << "recorded once the captures ended";
        wait(EditorTempo::undoCommitDelay * 2);
        EXPECT_EQ(undoDescriptions(), std::vector<std::string> { "Change tempo settings" });
        finish(undo.manager().undo());
        EXPECT_EQ(project.tempo, 120.0);
        finish(undo.manager().redo());
        EXPECT_EQ(project.tempo, 100.0);
    }
}

// The key and the stretch mode change the project before they record their
// step: from outside a running capture they are refused before they change it.
TEST_F(EditorTempoBurstTest, AKeyOrStretchModeChangeFromOutsideACaptureChangesNothing)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> change;
    };
    const Case cases[] = {
        { "the key", [this] { return tempo->setProjectKeyFromUi("C minor"); } },
        { "the stretch mode", [this] { return tempo->setTempoStretchUiMode(true, true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        async::Completer<> bodyEnds;
        const auto capture = undo.manager().captureActions([&] { return bodyEnds.task(); });
        const auto changes = stateChanges;
        pushes.clear();
        const auto changing = c.change();
        ASSERT_TRUE(runUntil([&] { return changing.isDone(); }));
        ASSERT_FALSE(changing.outcome().succeeded());
        EXPECT_EQ(async::describeError(changing.outcome().error()), "undo_action_capture_external_mutation");
        EXPECT_EQ(stateChanges, changes);
        EXPECT_EQ(project.projectKey, "");
        EXPECT_FALSE(project.tempoStretchEnabled);
        EXPECT_TRUE(pushes.empty());
        bodyEnds.complete();
        ASSERT_TRUE(runUntil([&] { return capture.isDone(); }));
    }
}

// A stretch-mode change whose engine push is still under way when a capture
// begins is recorded once the capture ends, not refused with the mode left
// changed.
TEST_F(EditorTempoBurstTest, AStretchModeChangePushingWhenACaptureBeginsIsRecordedOnceItEnds)
{
    holdPushes = true;
    const auto changing = tempo->setTempoStretchUiMode(true, true);
    ASSERT_TRUE(runUntil([&] { return ! held.empty(); }));
    async::Completer<> bodyEnds;
    const auto capture = undo.manager().captureActions([&] { return bodyEnds.task(); });
    holdPushes = false;
    releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(changing.isDone());
    EXPECT_TRUE(project.tempoStretchEnabled);

    bodyEnds.complete();
    ASSERT_TRUE(runUntil([&] { return capture.isDone() && changing.isDone(); }));
    ASSERT_TRUE(changing.outcome().succeeded()) << async::describeError(changing.outcome().error());
    EXPECT_EQ(undo.manager().undoDepth(), 1);
    finish(undo.manager().undo());
    EXPECT_FALSE(project.tempoStretchEnabled);
}

// ---- The stretch mode

TEST_F(EditorTempoTest, AStretchModeChangeIsOneStepUnlessEverythingAlreadyMatches)
{
    project.tempoStretchEnabled = true;
    auto keeps = addClip(0.0, "a");
    auto resamples = addClip(1.0, "b");
    auto fixed = addClip(2.0, "c");
    auto midi = addClip(3.0, "d");
    keeps->stretchToProjectTempo = resamples->stretchToProjectTempo = true;
    keeps->tempoStretchPreservePitch = true;
    midi->clipKind = ClipKind::midi;

    finish(tempo->setTempoStretchUiMode(true, true));
    EXPECT_EQ(undoDescriptions(), (std::vector<std::string> { "Change stretch mode" }));
    EXPECT_EQ(tempo->tempoStretchUiMode(), TempoStretchUiMode::stretch);
    EXPECT_TRUE(resamples->tempoStretchPreservePitch);
    EXPECT_FALSE(fixed->tempoStretchPreservePitch);
    EXPECT_FALSE(midi->tempoStretchPreservePitch);
    EXPECT_EQ(pushes, (std::vector<std::string> { "clips" }));

    finish(undo.manager().undo());
    EXPECT_EQ(tempo->tempoStretchUiMode(), TempoStretchUiMode::resample);
    EXPECT_FALSE(resamples->tempoStretchPreservePitch);
    EXPECT_TRUE(keeps->tempoStretchPreservePitch);

    // Resample with the clips that follow all resampling already: nothing.
    keeps->tempoStretchPreservePitch = false;
    finish(tempo->setTempoStretchUiMode(true, false));
    EXPECT_EQ(undo.manager().undoDepth(), 0);

    // Off keeps the keep-pitch default for the way back.
    project.tempoStretchPreservePitchDefault = true;
    keeps->tempoStretchPreservePitch = resamples->tempoStretchPreservePitch = true;
    finish(tempo->setTempoStretchUiMode(false, project.tempoStretchPreservePitchDefault));
    EXPECT_EQ(tempo->tempoStretchUiMode(), TempoStretchUiMode::off);
    EXPECT_TRUE(project.tempoStretchPreservePitchDefault);
}

// ---- The serialised push

TEST_F(EditorTempoTest, RequestsDuringARunningPushReturnAtOnceAndCostExactlyOneMorePass)
{
    addClip(1.0, "a");
    holdPushes = true;
    auto first = tempo->queueTempoEngineSync();
    ASSERT_TRUE(settle());
    EXPECT_EQ(pushes, (std::vector<std::string> { "metronome 120.000000 4/4" }));
    for (int i = 0; i < 5; ++i)
    {
        auto later = tempo->queueTempoEngineSync();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(later.isDone());
    }
    project.tempo = 90.0;
    releaseHeld();
    ASSERT_TRUE(first.isDone());
    EXPECT_EQ(pushes, (std::vector<std::string> { "metronome 120.000000 4/4", "clips", "automation", "metronome 90.000000 4/4",
                                                  "clips", "automation" }));
}

TEST_F(EditorTempoTest, AFailedPushGoesToTheDebugSinkAndTheNextRequestRunsAgain)
{
    addClip(1.0, "a");
    failNextPush = true;
    pushes.clear();
    // The loop push fails; then a failed metronome push of a later interactive edit.
    tempo->setProjectTempoFromUi(100.0);
    ASSERT_TRUE(settle());
    EXPECT_NE(debug.text().find("Loop region push failed: engine gone"), std::string::npos);
    failNextPush = true;
    auto failing = tempo->queueTempoEngineSync();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(failing.isDone() && ! failing.outcome().succeeded());
    tempo->setProjectTempoFromUi(110.0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(pushes.back(), "automation");
    failNextPush = true;
    tempo->setProjectTimeSignatureFromUi(3, 4);
    ASSERT_TRUE(settle());
    EXPECT_NE(debug.text().find("Metronome timing push failed: engine gone"), std::string::npos);
}

TEST_F(EditorTempoTest, AChangeTheEngineRefusesIsStillSaved)
{
    // The project holds the change whatever the engine did with it: the
    // quit only writes what is marked changed, so an unsaved one was lost.
    struct Case
    {
        const char* what;
        const char* failingPush;
        // Starts the change; answers whether it has ended.
        std::function<std::function<bool()>()> change;
    };
    const auto started = [](auto task) { return std::function<bool()>([task] { return task.isDone(); }); };
    const std::vector<Case> cases {
        { "a wheel turn", "metronome", [this] {
             tempo->setProjectTempoFromUi(100.0);
             return std::function<bool()>([] { return true; });
         } },
        { "a typed tempo", "clips", [&] { return started(tempo->applyProjectTempoChange(90.0, true)); } },
        { "a stretch mode", "clips", [&] { return started(tempo->setTempoStretchUiMode(true, true)); } },
        { "an undo of a tempo step", "metronome", [&] { return started(undo.manager().undo()); } },
    };
    addClip(1.0, "a")->stretchToProjectTempo = true;
    finish(tempo->applyProjectTempoChange(140.0, true));
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        autosaves = 0;
        failPushesOf = each.failingPush;
        const auto before = tempo->captureProjectTempoSnapshot();
        const bool stretchBefore = project.tempoStretchEnabled;
        const auto ended = each.change();
        ASSERT_TRUE(runUntil(ended));
        ASSERT_TRUE(settle());
        failPushesOf.clear();
        EXPECT_TRUE(tempo->captureProjectTempoSnapshot() != before || project.tempoStretchEnabled != stretchBefore);
        EXPECT_EQ(autosaves, 1);
    }
}

// ---- Snapshots against clips that moved in the list

TEST_F(EditorTempoTest, ATempoStepLeavesAClipAddedLaterAndFindsReorderedClipsById)
{
    for (int i = 0; i < 5; ++i)
        addClip(static_cast<double>(i), "clip" + std::to_string(i));
    finish(tempo->applyProjectTempoChange(60.0, true));
    addClip(20.0, "sixth");
    // Another step re-orders the clips: the third goes to the end.
    std::rotate(project.clips.begin() + 2, project.clips.begin() + 3, project.clips.end());

    finish(undo.manager().undo());
    for (const auto& clip : project.clips)
    {
        SCOPED_TRACE(clip->clipId);
        if (clip->clipId == "sixth")
            EXPECT_EQ(clip->offset, 20.0);
        else
            EXPECT_EQ(clip->offset, static_cast<double>(clip->clipId.back() - '0'));
    }

    // A snapshot of an older history has no ids: it goes by position.
    auto snapshot = captureProjectTempoSnapshot(project);
    snapshot.clipIds.clear();
    snapshot.clipOffsetsSec = { 9.0 };
    applyProjectTempoSnapshotValues(project, snapshot);
    EXPECT_EQ(project.clips[0]->offset, 9.0);
    EXPECT_EQ(project.clips[1]->offset, 1.0);
}

// A lane the row no longer has comes back playable: its effect and
// parameter from its id, and a gain lane with the gain range.
TEST_F(EditorTempoChangeTest, ALaneTheRowNoLongerHasComesBackDescribedByItsId)
{
    auto snapshot = captureProjectTempoSnapshot(project);
    snapshot.rowPluginAutomation[0][rowMixAutomationTargetId("gain")] = { { 0.0, 0.9 } };
    project.rowStates[0].targetLanes.clear();
    applyProjectTempoSnapshotValues(project, snapshot);

    struct Case
    {
        std::string targetId;
        std::int64_t effectIndex;
        std::string paramId;
        double max;
    };
    for (const Case& expected : { Case { "fx:0:cutoff", 0, "cutoff", 1.0 }, Case { rowMixAutomationTargetId("gain"), -1, "gain", 3.0 } })
    {
        SCOPED_TRACE(expected.targetId);
        const auto& lanes = project.rowStates[0].targetLanes;
        const auto lane = std::find_if(lanes.begin(), lanes.end(),
                                       [&](const auto& each) { return each.lane.targetId == expected.targetId; });
        ASSERT_NE(lane, lanes.end());
        EXPECT_EQ(lane->lane.effectIndex, expected.effectIndex);
        EXPECT_EQ(lane->lane.paramId, expected.paramId);
        EXPECT_EQ(lane->lane.max, expected.max);
        EXPECT_FALSE(lane->lane.points.empty());
    }
}

TEST_F(EditorTempoTest, AClipTheLoadKeptAsideKeepsItsBeatThroughATempoStepItsUndoAndItsRedo)
{
    addClip(2.0, "a");
    const auto saved = Json::parse(R"({"clipId":"gone","fileName":"gone.wav","offset":3,"trimStartMs":0,"trimEndMs":1500,
                                       "automation":[{"x":500,"volume":0.4}],
                                       "midiNotes":[{"id":"n","pitch":60,"startBeat":2,"lengthBeats":1}]})");
    const auto unplaced = Json::parse(R"({"clipId":"nowhere","fileName":"nowhere.wav"})");
    preserveRejectedProjectTrack(project, saved, 1, JuceMutationResult::missingMedia);
    preserveRejectedProjectTrack(project, unplaced, 2, JuceMutationResult::missingMedia);
    const auto entry = [this](const std::string& key) { return project.preservedTracks.at(key).entry; };

    finish(tempo->applyProjectTempoChange(60.0, true));
    auto doubled = saved;
    doubled["offset"] = 6.0;
    doubled["automation"][0]["x"] = 1000.0;
    EXPECT_EQ(entry("gone"), doubled);
    EXPECT_EQ(entry("nowhere"), unplaced);

    finish(undo.manager().undo());
    EXPECT_EQ(entry("gone"), saved);
    EXPECT_EQ(project.clips[0]->offset, 2.0);
    finish(undo.manager().redo());
    EXPECT_EQ(entry("gone"), doubled);
    EXPECT_EQ(entry("nowhere"), unplaced);
}

TEST_F(EditorTempoTest, TheTwoStepsAreWrittenAsCommandsAndRebuiltFromThem)
{
    addClip(2.0, "a");
    tempo->registerPersistedUndoKinds();
    finish(tempo->applyProjectTempoChange(60.0, true));
    finish(tempo->setProjectKeyFromUi("Bbm"));
    const auto records = undo.manager().undoHistoryNewestFirst();
    ASSERT_EQ(records.size(), 2U);
    const auto keyCommand = records[0].command;
    const auto tempoCommand = records[1].command;
    ASSERT_TRUE(keyCommand.has_value() && tempoCommand.has_value());
    EXPECT_EQ(*keyCommand, Json::parse(R"({"type":"projectKey","before":"","after":"Bb minor"})"));
    EXPECT_EQ((*tempoCommand)["type"], "projectTempo");
    EXPECT_EQ((*tempoCommand)["before"]["clipIds"], Json::parse(R"(["a"])"));

    const auto rebuiltTempo = undo.actionFromPersistedCommand(*tempoCommand);
    const auto rebuiltKey = undo.actionFromPersistedCommand(Json::parse(R"({"type":"projectKey","before":"d min","after":7})"));
    ASSERT_NE(rebuiltTempo, nullptr);
    ASSERT_NE(rebuiltKey, nullptr);
    EXPECT_EQ(rebuiltTempo->description(), "Change tempo settings");
    EXPECT_EQ(rebuiltTempo->toPersistedUndoCommand(), tempoCommand);
    EXPECT_EQ(*rebuiltKey->toPersistedUndoCommand(), Json::parse(R"({"type":"projectKey","before":"D minor","after":""})"));

    finish(rebuiltTempo->undo());
    EXPECT_EQ(project.tempo, 120.0);
    EXPECT_EQ(project.clips[0]->offset, 2.0);
    finish(rebuiltKey->undo());
    EXPECT_EQ(project.projectKey, "D minor");
}

} // namespace
} // namespace tramelo
