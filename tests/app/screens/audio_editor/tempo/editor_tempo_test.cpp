// The tempo area's changes on fake time: the rescale of a tempo change and
// what it pushes and records, the interactive bursts that fold into one undo
// step, the key and stretch-mode steps, the serialised engine push, and the
// snapshot that brings clips back by id.
#include "tests/app/screens/audio_editor/tempo/editor_tempo_fixture.h"

#include "app/screens/audio_editor/tempo/project_tempo_rules.h"

namespace tramelo
{
namespace
{

using testing::EditorTempoTest;
using std::chrono::milliseconds;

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
        EXPECT_EQ(pushes, (std::vector<std::string> { "loop", "metronome 60.000000 4/4", "clips" }));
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
