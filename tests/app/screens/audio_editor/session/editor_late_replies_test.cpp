// An editor closed while its work waits on the engine: every reply that
// comes after the close, an answer or a refusal, reaches nothing of it (the
// address sanitizer's run reports any touch of the editor that went).
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;

// The editor is a local of the test body while the folder belongs to the fixture, so the project's
// files are still there when late replies arrive.
class EditorLateRepliesTest : public testing::FakeEngineTest
{
protected:
    // Every call waits: the editor goes before any is answered.
    void holdEveryCall()
    {
        // Keeping the result object leaves the call open until the test answers it; the recorded
        // method and arguments play no part in that.
        engineChannel().setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            calls.push_back({ call.method(), call.arguments() });
            heldResults.push_back(std::move(result));
        });
    }

    // Builds an editor that looks loaded without running the start-up: folder, rows and clips are
    // put in place by hand and the start-up fields set as a finished session leaves them. Nothing
    // here waits for the engine, which matters because holdEveryCall answers no one.
    std::unique_ptr<AudioEditorScreenState2> openEditor()
    {
        auto services = testing::editorServiceDoubles();
        services.canMutateProject = [] { return true; };
        auto state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        state->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        fs::create_directories(folder.path() / "audio");
        std::ofstream(folder.path() / "audio" / "a.wav") << "RIFF";
        state->project().projectFolder = folder.path();
        Access::installRowList(*state, testing::testRows(3), false);
        // Clip c0 lies in row 0 at offset 0 with engine id 1, clip c1 in row 1 at offset 1 with
        // engine id 2. Both play the same file, and row 2 gets no clip.
        for (std::int64_t i = 0; i < 2; ++i)
        {
            AudioTrack clip;
            clip.clipId = "c" + std::to_string(i);
            clip.file = folder.path() / "audio" / "a.wav";
            clip.rowIndex = i;
            clip.engineClipId = i + 1;
            clip.offset = static_cast<double>(i);
            clip.sourceLength = std::chrono::seconds(4);
            state->project().clips.push_back(clip);
        }
        auto& startup = state->fields().startup;
        startup.loadedOnce = true;
        startup.editorSessionReady = true;
        startup.editorLoading = false;
        return state;
    }

    // Starts each kind of edit the timeline and the frame ask for.
    static void startEdits(AudioEditorScreenState2& state)
    {
        // The calls follow one another with no turn of the loop between them, so many edits are in
        // flight together on the same rows and clips.
        auto c = state.timelineCallbacks();
        // Attaches a completion callback that ignores the outcome: a refused or cancelled edit is
        // as good as a finished one here, and no edit is awaited before the next starts.
        const auto start = [](auto task) { task.onComplete([](const auto&) {}); };
        c.onRowGainLive(0, 1.5);
        c.onRowGainCommitted(0, 2.0, 1.5);
        start(c.onRowPanLive(1, 0.2));
        c.onRowPanCommitted(1, 0.5, 0.2);
        c.onRowVolumeAutomationCommitted(0, { { 0.0, 0.75 } }, { { 0.0, 0.5 } });
        start(c.onMoveClip(0, 500.0, 1));
        c.onTrimClipCommitted(1, 100.0, 3000.0, 0.0, 4000.0, 1000.0, std::nullopt);
        c.onCutClipAt(0, 200.0);
        start(c.onDeleteClip(1));
        c.onCopyClip(0);
        start(c.onPasteClipAt(2, 2500.0));
        c.onAddRow();
        c.onInsertRowBelow(0);
        c.onRenameRow(2, "Renamed");
        c.onSetRowColor(1, 0xff00ff00u);
        c.onMoveRow(0, 2);
        start(c.onDeleteRow(2));
        c.onLoopRegionChanged(0, 1000);
        c.onLoopEnabledChanged(true);
        start(c.onStartClipLoopPreview(0, 0.0));
        start(c.onSyncRowAutomation(0, Json()));
        start(state.tempo().applyProjectTempoChange(130.0, true));
        start(state.transport().togglePlayPause());
        start(state.undoManager().undo());
        start(state.rowCommands().toggleSelectedRowMuteFromShortcut());
        start(state.rowCommands().toggleSelectedRowSoloFromShortcut());
        start(state.rowCommands().duplicateRows({ 0 }));
        start(state.rowCommands().moveRows({ 1 }, 1));
        start(state.rowCommands().setRowIcon(0, 3));
        c.onCreateRowGroup({ 0, 1 }, "Group", std::nullopt);
        start(c.onGlueClips({ 0, 1 }));
        start(c.onStepDuplicateClips({ 0 }, 3000.0));
        auto& edits = *state.objects().effectChainEdits;
        start(edits.insertRowEffect(0, "Reverb"));
        start(edits.insertMasterEffect("Compressor"));
        start(edits.bypassRowEffect(0, 0, true));
        start(edits.copyRowEffects(0));
        start(edits.clearMasterEffects({}));
        start(edits.toggleGlobalFxBypass(true));
        start(state.tempo().setProjectKeyFromUi("C major"));
        state.tempo().setProjectTempoFromUi(90.0);
        state.tempo().setProjectTimeSignatureFromUi(3, 4);
        start(state.tempo().setTempoStretchUiMode(true, true));
    }

    testing::TemporaryFolder folder;
};

// Runs 24 cases, success and error replies with 0 to 11 rounds each. With 0 the editor goes while
// its first calls wait; with 3, three batches are released and settled first, so an edit that
// makes several calls in turn is caught at a later one.
TEST_F(EditorLateRepliesTest, RepliesAfterTheEditorClosedReachNothing)
{
    // The editor goes after some rounds of answers, each edit at another of its steps.
    for (const bool refused : { false, true })
        for (int answeredBefore = 0; answeredBefore < 12; ++answeredBefore)
        {
            SCOPED_TRACE(std::string(refused ? "refused" : "answered") + " after " + std::to_string(answeredBefore));
            holdEveryCall();
            auto state = openEditor();
            startEdits(*state);
            ASSERT_TRUE(settle());
            // One reply serves every held call whatever its method, so the successful one carries
            // an empty value even to callers that asked for rows or an id.
            const auto reply = refused ? platformError() : MethodReply::makeSuccess({});
            for (int round = 0; round < answeredBefore && ! heldResults.empty(); ++round)
            {
                releaseHeld(reply);
                ASSERT_TRUE(settle());
            }
            // dispose and the destruction follow each other with no turn of the loop between, so
            // the replies still held arrive after the editor's memory is released.
            state->dispose();
            state.reset();
            // Answers bring further calls; each is answered in its turn.
            for (int round = 0; round < 50 && ! heldResults.empty(); ++round)
            {
                releaseHeld(reply);
                ASSERT_TRUE(settle());
            }
            // The cap of 50 rounds keeps a caller that asks again after each answer from looping
            // forever; calls still waiting by then fail the case here.
            EXPECT_TRUE(heldResults.empty());
            // The list belongs to the fixture and would otherwise grow through all the cases.
            calls.clear();
        }
}

} // namespace
} // namespace tramelo
