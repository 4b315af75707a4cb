#include "app/core/json_text.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/effects_clipboard_entry.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/outcome_failure_text.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/juce_mutation_result.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{
namespace
{

using testing::testRow;
using Access = AudioEditorScreenState2TestAccess;

// A row, clip, tempo or clip inspector step goes on after each of its waits
// (a compound's member after the members before it), and the editor can
// close (a quit) in any turn between them: then the step ends Cancelled and
// reaches nothing of the editor any more. Each case closes the editor after each turn
// of the step in turn, so every gap between a wait settling and the step
// resuming is tried, down to the one between a row queue's operation
// settling and the step that awaited it. Without the guards the closed
// editor's view is refreshed or the engine asked (a plain build shows it, or
// crashes on the freed editor); a sanitizer build also reports the reads.
struct StepOutlivingTheEditor;

class RowStepOutlivingTheEditorTest : public testing::FakeEngineTest,
                                      public ::testing::WithParamInterface<StepOutlivingTheEditor>
{
public:
    EditorUndoActionPtr rebuilt(std::string_view text)
    {
        auto command = parseJsonText(text);
        EXPECT_TRUE(command.ok()) << text;
        auto action = state->undo().actionFromPersistedCommand(command.ok() ? std::move(command).value() : Json(), "saved");
        EXPECT_NE(action, nullptr) << text;
        return action;
    }

    // The live deletion of the middle row, as the history holds it.
    EditorUndoActionPtr deletedMiddleRow()
    {
        EXPECT_TRUE(finish(Access::deleteRowWithUndo(*state, 1)).succeeded());
        return state->undoManager().lastAction();
    }

    EditorUndoActionPtr deletedAndRestoredMiddleRow()
    {
        auto step = deletedMiddleRow();
        undone();
        return step;
    }

    AudioEditorScreenState2& stateUnderTest() { return *state; }

    // The first row's chain and the master's as the engine reports them, for
    // the effect steps to find their slots in; a re-inserted effect shows at
    // the chain's end from the second read of its names on.
    void reportChains()
    {
        const auto texts = [](std::vector<std::string> items) {
            EncodableList list;
            for (auto& item : items)
                list.emplace_back(EncodableValue(std::move(item)));
            return success(EncodableValue(std::move(list)));
        };
        queuedAnswers["getTrackEffectsForRow"] = { texts({ "Reverb", "Delay" }) };
        answers["getTrackEffectsForRow"] = texts({ "Reverb", "Delay", "Delay" });
        answers["getTrackEffectIdsForRow"] = texts({ "Reverb", "Delay" });
        answers["getTrackEffectInstanceIdsForRow"] = texts({ "i1", "i2" });
        answers["getMasterEffects"] = texts({ "Reverb" });
        answers["getMasterEffectIds"] = texts({ "Reverb" });
        answers["insertTrackEffect"] = success(EncodableValue(true));
        answers["insertMasterEffect"] = success(EncodableValue(true));
        answers["getRowEffectBypassState"] = success(EncodableValue(true));
    }

    void undone()
    {
        auto undoing = state->undoManager().undo();
        EXPECT_TRUE(finish(undoing).succeeded()) << testing::failureText(undoing.outcome());
    }

    // The live step of a drag of the master rack's gain, as the history holds it.
    EditorUndoActionPtr draggedMasterGain()
    {
        auto& panel = state->rightPanel();
        panel.masterGainChangeStart(1.0);
        panel.masterGainChanged(0.5);
        panel.masterGainChangeEnd(0.5);
        EXPECT_TRUE(settle());
        return state->undoManager().lastAction();
    }

    // The live cut of the first clip, undone: its redo pastes the right part, then trims the left.
    EditorUndoActionPtr cutFirstClipAndUndone()
    {
        loadClips();
        auto step = recorded(state->clips().handleCutClipAt(0, 500.0));
        answers["unloadClips"] = success(embedding::EncodableValue(1));
        undone();
        return step;
    }

    // Both clips of the middle row duplicated after them in one step, undone or not.
    EditorUndoActionPtr duplicatedBothClips(bool andUndone)
    {
        loadClips();
        answers["unloadClips"] = success(embedding::EncodableValue(1));
        auto duplicating = state->clips().handleStepDuplicateClips({ 0, 1 }, 2000.0);
        EXPECT_TRUE(finish(duplicating).succeeded()) << testing::failureText(duplicating.outcome());
        auto step = state->undoManager().lastAction();
        if (andUndone)
            undone();
        return step;
    }

    // The middle row's clips as the engine holds them, in a project folder.
    void loadClips()
    {
        // A deleted clip's step brings it back from the project's own audio folder.
        const auto folder = std::filesystem::path(::testing::TempDir()) / "steps_outliving_the_editor";
        std::filesystem::create_directories(folder / "audio");
        std::ofstream(folder / "audio" / "c.wav") << "RIFF";
        state->project().projectFolder = folder;
        std::int64_t engineClipId = 10;
        for (auto& clip : state->project().clips)
            clip->engineClipId = engineClipId++;
    }

    // The step a live edit just recorded.
    EditorUndoActionPtr recorded(async::Task<> editing)
    {
        EXPECT_TRUE(finish(editing).succeeded()) << testing::failureText(editing.outcome());
        return state->undoManager().lastAction();
    }

protected:
    void TearDown() override
    {
        state.reset();
        // A waveform decode the last editor left on a worker ends in a turn
        // of its own: dropped unrun by the teardown, the waits on it would
        // keep each other alive past the test.
        EXPECT_TRUE(settle());
        FakeEngineTest::TearDown();
    }

    void openEditor()
    {
        auto services = testing::editorServiceDoubles();
        services.refreshAudioEditorView = [this] { ++viewRefreshes; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        state->undo().effectRefresh().hooks().refreshRowEffectsPanel = [this](std::int64_t) { ++viewRefreshes; };
        const auto applied = Access::applyRowsToEditorState(*state, { testRow(1), testRow(2), testRow(3) }, false);
        ASSERT_TRUE(finish(applied).succeeded());
        // A clip the load kept aside on the middle row: a deletion takes it
        // with the row, after the row's removal settled.
        state->project().preservedTracks["kept"] = {
            0, Json::parse(R"({"clipId":"kept","fileName":"kept.wav","rowId":2,"rowIndex":1})"), JuceMutationResult::missingMedia
        };
        // Two clips on it, so that a restore goes on to the second after the first's wait.
        for (const std::string clipId : { "a", "b" })
        {
            AudioTrack clip;
            clip.rowId = 2;
            clip.rowIndex = 1;
            clip.clipId = clipId;
            clip.file = "/media/" + clipId + ".wav";
            clip.sourceLength = std::chrono::seconds(1);
            clip.trimEndRequested = clip.sourceLength;
            state->project().clips.push_back(EditorClip(clip));
        }
        answers["removeRow"] = success(embedding::EncodableValue(true));
        answers["insertRowAbove"] = success(reply::wireInteger(2));
        answers["loadClipDetailed"] = success(embedding::EncodableValue(0));
        answers["getTrackDuration"] = success(embedding::EncodableValue(1.0));
    }

    // Starts the work on a new editor and closes the editor after each turn
    // of it in turn, so that every gap between a wait settling and the work
    // resuming is tried.
    // A chain rebuild closed inside its engine graph batch still ends the
    // batch (an open one would hold the engine's graph changes back for
    // good): that one late call is let through when asked.
    void closeInEveryTurn(const std::function<async::Task<>()>& start, bool batchEndGoesOn = false)
    {
        bool ranToItsEnd = false;
        for (int turns = 0; turns < 1000 && ! ranToItsEnd; ++turns)
        {
            SCOPED_TRACE("closed after turn " + std::to_string(turns));
            openEditor();
            const auto running = start();
            for (int turn = 0; turn < turns && ! running.isDone(); ++turn)
                runOneTurn();
            if (running.isDone())
            {
                EXPECT_TRUE(running.outcome().succeeded()) << testing::failureText(running.outcome());
                ranToItsEnd = true;
                continue;
            }
            state.reset();
            // Calls on their way (sent while the editor was open, or by its
            // closing) reach the engine before the count; no turn runs meanwhile.
            drainMessageLoop();
            const auto callsAfterClosing = calls.size();
            const auto refreshesAfterClosing = viewRefreshes;
            ASSERT_TRUE(runUntil([&running] { return running.isDone(); }));
            // Closed before the work's last resumption only, it ends as it would have.
            const auto& outcome = running.outcome();
            EXPECT_TRUE(outcome.wasCancelled() || outcome.succeeded()) << testing::failureText(outcome);
            std::string askedLate;
            for (auto call = callsAfterClosing; call < calls.size(); ++call)
                askedLate += calls[call].method + " ";
            if (! batchEndGoesOn || askedLate != "endGraphMutationBatch ")
                EXPECT_EQ(askedLate, "") << "the engine was asked on behalf of a closed editor";
            EXPECT_EQ(viewRefreshes, refreshesAfterClosing) << "the closed editor's view was refreshed";
        }
        EXPECT_TRUE(ranToItsEnd);
    }

    // The oldest queued turn, else the channel replies waiting to be delivered.
    void runOneTurn()
    {
        if (! scheduler.runOneTurn())
            drainMessageLoop();
    }

    int viewRefreshes = 0;
    std::unique_ptr<AudioEditorScreenState2> state;
    // The step under way: the closed editor's history no longer holds it.
    EditorUndoActionPtr runningStep;
};

struct StepOutlivingTheEditor
{
    const char* name;
    // Brings the open editor to where the step can run, and gives the step.
    std::function<EditorUndoActionPtr(RowStepOutlivingTheEditorTest&)> prepare;
    bool undo = false;
};

TEST_P(RowStepOutlivingTheEditorTest, ClosingTheEditorInAnyTurnEndsTheStep)
{
    const auto& each = GetParam();
    closeInEveryTurn([this, &each] {
        runningStep = each.prepare(*this);
        if (runningStep == nullptr)
            return async::Task<>::failed(std::make_exception_ptr(std::logic_error("no step")));
        return each.undo ? runningStep->undo() : runningStep->redo();
    });
}

// The first run of a live move of two clips: closed under it, the move rolls
// nothing back into the closed editor.
TEST_F(RowStepOutlivingTheEditorTest, ClosingTheEditorInAnyTurnOfAMoveOfTwoClipsEndsTheMove)
{
    closeInEveryTurn([this] {
        loadClips();
        return state->clips().handleMoveClips({ { 0, 250.0, 1 }, { 1, 750.0, 1 } });
    });
}

// A live effect edit goes on from a later turn once its step ran (its
// record, the saved chain's refresh): closed in between, it ends there.
// Edits that capture the chain first go on from the capture's reply, and
// one over a chain with missing slots builds its step from it.
TEST_F(RowStepOutlivingTheEditorTest, ClosingTheEditorInAnyTurnOfALiveEffectEditEndsTheEdit)
{
    const auto copied = [](AudioEditorScreenState2& editor) {
        editor.objects().effectsClipboard = EffectsClipboardEntry { { EffectSnapshot::make("Gain", false, Json::object(), "Gain") },
                                                                    {}, {}, std::nullopt };
    };
    // The first row's saved chain with two slots missing on this computer.
    const auto missingSlots = [](AudioEditorScreenState2& editor) {
        const auto x = EffectSnapshot::make("/plugins/X.vst3", false, Json::object(), "X", "third_party");
        const auto y = EffectSnapshot::make("/plugins/Y.vst3", false, Json::object(), "Y", "third_party");
        editor.project().rowEffects[1] = { x, y };
        editor.objects().unavailableEffectSnapshots.insert(x);
        editor.objects().unavailableEffectSnapshots.insert(y);
    };
    struct Edit
    {
        const char* name;
        std::function<async::Task<>(AudioEditorScreenState2&, EditorEffectChainEdits&)> start;
        bool batchEndGoesOn = false;
    };
    const std::vector<Edit> edits {
        { "bypass", [](AudioEditorScreenState2&, EditorEffectChainEdits& chain) { return chain.bypassRowEffect(0, 0, true); } },
        { "reorder", [](AudioEditorScreenState2&, EditorEffectChainEdits& chain) { return chain.reorderRowEffects(0, 0, 1); } },
        { "row remove", [](AudioEditorScreenState2&, EditorEffectChainEdits& chain) { return chain.removeRowEffect(0, 0, "Gain", false); } },
        { "row paste",
          [copied](AudioEditorScreenState2& editor, EditorEffectChainEdits& chain) {
              copied(editor);
              return chain.pasteRowEffects(0);
          },
          true },
        { "master paste",
          [copied](AudioEditorScreenState2& editor, EditorEffectChainEdits& chain) {
              copied(editor);
              return chain.pasteMasterEffects({});
          },
          true },
        { "row copy", [](AudioEditorScreenState2&, EditorEffectChainEdits& chain) { return chain.copyRowEffects(0); } },
        { "master copy", [](AudioEditorScreenState2&, EditorEffectChainEdits& chain) { return chain.copyMasterEffects(); } },
        { "row clear", [](AudioEditorScreenState2&, EditorEffectChainEdits& chain) { return chain.clearRowEffects(0); } },
        { "master clear", [](AudioEditorScreenState2&, EditorEffectChainEdits& chain) { return chain.clearMasterEffects({}); } },
        { "reorder of missing slots",
          [missingSlots](AudioEditorScreenState2& editor, EditorEffectChainEdits& chain) {
              missingSlots(editor);
              return chain.reorderRowProjectEffectSlots(0, 0, 1);
          } },
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        closeInEveryTurn([this, &edit] { return edit.start(*state, *state->objects().effectChainEdits); }, edit.batchEndGoesOn);
    }
}

StepOutlivingTheEditor saved(const char* name, const char* command)
{
    return { name, [command](RowStepOutlivingTheEditorTest& test) { return test.rebuilt(command); } };
}

// Rebuilt once the setting is ready.
StepOutlivingTheEditor savedAfter(void (RowStepOutlivingTheEditorTest::*setUp)(), const char* name, const char* command,
                                  bool undo)
{
    return { name,
             [setUp, command](RowStepOutlivingTheEditorTest& test) {
                 (test.*setUp)();
                 return test.rebuilt(command);
             },
             undo };
}

// On clips the engine has loaded.
StepOutlivingTheEditor savedOnLoadedClips(const char* name, const char* command, bool undo = false)
{
    return savedAfter(&RowStepOutlivingTheEditorTest::loadClips, name, command, undo);
}

// Over the chains reportChains() gives.
StepOutlivingTheEditor savedOnChains(const char* name, const char* command, bool undo = false)
{
    return savedAfter(&RowStepOutlivingTheEditorTest::reportChains, name, command, undo);
}

StepOutlivingTheEditor live(const char* name, std::function<async::Task<>(AudioEditorScreenState2&)> edit)
{
    return { name,
             [edit](RowStepOutlivingTheEditorTest& test) {
                 test.loadClips();
                 return test.recorded(edit(test.stateUnderTest()));
             },
             true };
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RowStepOutlivingTheEditorTest,
    ::testing::Values(
        StepOutlivingTheEditor { "DeletionRedo", [](RowStepOutlivingTheEditorTest& test) { return test.deletedAndRestoredMiddleRow(); } },
        StepOutlivingTheEditor { "DeletionUndo", [](RowStepOutlivingTheEditorTest& test) { return test.deletedMiddleRow(); }, true },
        saved("SavedDeletionRedo", R"({"type":"deleteRow","currentRowId":2,"fallbackIndex":1,"snapshot":{}})"),
        saved("SavedRowGain", R"({"type":"rowGain","row":1,"oldGain":2.0,"newGain":1.0})"),
        saved("SavedMasterPan", R"({"type":"masterPan","oldPan":0.5,"newPan":0.2})"),
        saved("SavedTargetAutomation", R"({"type":"targetAutomation","row":1,"stableRowId":2,"targetId":"fx:0:mix",
                                           "oldPoints":[],"newPoints":[{"x":0.0,"volume":0.25}]})"),
        saved("SavedAutomationClips",
              R"({"type":"targetAutomationClips","row":1,"targetId":"volume","oldClips":[],"newClips":[]})"),
        saved("SavedSelectionAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"rowSelection","previousRowId":1,"newRowId":3}]})"),
        savedOnLoadedClips("SavedClipDeletionUndo",
                           R"({"type":"clipPresenceDelete","fallbackIndex":0,
                               "clip":{"clipId":"c","fileName":"c.wav","rowId":2,"rowIndex":1}})",
                           true),
        savedOnLoadedClips("SavedClipTrim", R"({"type":"trimClip","clipId":"a","oldOffset":0.0,"newOffset":0.25,
                                                "oldTrimStartMs":0,"newTrimStartMs":100,
                                                "oldTrimEndMs":1000,"newTrimEndMs":1000})"),
        savedOnLoadedClips("SavedClipMove", R"({"type":"moveClip","clipId":"a","oldOffset":0.0,"newOffset":0.5,
                                                "oldRow":1,"newRow":1})"),
        savedOnLoadedClips("SavedClipStretchAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"clipStretch","clipId":"a","oldSnapshot":{},
                                               "newSnapshot":{"stretchToProjectTempo":true,"sourceTempoBpm":100.0}}]})"),
        savedOnLoadedClips("SavedStretchModeAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"tempoStretchUiMode","before":{},"after":{"enabled":true}}]})"),
        savedOnLoadedClips("SavedTempoAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"projectTempo","before":{"tempo":120.0},"after":{"tempo":90.0}}]})"),
        savedOnLoadedClips("SavedKeyAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"projectKey","before":"","after":"C"}]})"),
        savedOnLoadedClips("SavedClipPitch", R"({"type":"clipPitch","clipId":"a","oldPitch":0.0,"newPitch":3.0})"),
        savedOnLoadedClips("SavedClipReverse",
                           R"({"type":"clipReverse","clipId":"a","oldReversed":false,"newReversed":true})"),
        // A clip value, trim or move step after a member that waited finds its clip
        // in the list only while the editor lives.
        savedOnLoadedClips("SavedClipGainAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"clipGain","clipId":"a","oldGain":1.0,"newGain":2.0}]})"),
        savedOnLoadedClips("SavedClipTrimAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"trimClip","clipId":"a","oldOffset":0.0,"newOffset":0.25,
                                               "oldTrimStartMs":0,"newTrimStartMs":100,
                                               "oldTrimEndMs":1000,"newTrimEndMs":1000}]})"),
        savedOnLoadedClips("SavedClipMoveAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"moveClip","clipId":"a","oldOffset":0.0,"newOffset":0.5,
                                               "oldRow":1,"newRow":1}]})"),
        // An effect step that looked its slot up, or a compound's effect member
        // after a member that waited, sends the engine nothing for a closed
        // editor: the editor's close shut that engine session down.
        savedOnChains("SavedRowEffectInsert", R"({"type":"rowEffectInsert","row":0,"pathOrName":"Reverb",
                                                  "inserted":true,"insertedIndex":2})"),
        savedOnChains("SavedMasterEffectInsert", R"({"type":"masterEffectInsert","pathOrName":"Reverb",
                                                     "inserted":true,"insertedIndex":1})"),
        savedOnChains("SavedRowEffectRemove", R"({"type":"rowEffectRemove","row":0,"effectIndex":1,"pathOrName":"Delay"})"),
        savedOnChains("SavedRowEffectRemoveUndo", R"({"type":"rowEffectRemove","row":0,"effectIndex":0,"pathOrName":"Delay"})",
                      true),
        savedOnChains("SavedRowEffectInstanceRemoveUndo", R"({"type":"rowEffectInstanceRemove","row":0,"effectIndex":1,
                                                              "effectInstanceId":"i2","effectOccurrence":0,
                                                              "removedEffect":{"effectId":"Delay","bypassed":false,
                                                                               "params":{}}})",
                      true),
        savedOnChains("SavedMasterEffectRemoveUndo", R"({"type":"masterEffectRemove","effectIndex":0,"pathOrName":"Reverb",
                                                         "removedEffect":{"effectId":"Reverb","bypassed":true,
                                                                          "params":{}}})",
                      true),
        savedOnChains("SavedRowEffectParam", R"({"type":"rowEffectParam","row":0,"effectIndex":1,"effectId":"Delay",
                                                 "effectInstanceId":"i2","effectOccurrence":0,"paramId":"mix",
                                                 "oldValue":0.2,"newValue":0.5})"),
        savedOnChains("SavedMasterEffectParam", R"({"type":"masterEffectParam","effectIndex":0,"effectId":"Reverb",
                                                    "paramId":"mix","oldValue":0.2,"newValue":0.5})"),
        savedOnChains("SavedRowEffectInstanceBypass", R"({"type":"rowEffectInstanceBypass","row":0,"effectInstanceId":"i2",
                                                          "effectId":"Delay","effectOccurrence":0,
                                                          "oldState":false,"newState":true})"),
        savedOnChains("SavedEffectReorderAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"rowEffectReorder","row":0,"from":0,"to":1}]})"),
        savedOnChains("SavedEffectBypassesUndoneAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowEffectBypass","row":0,"effectIndex":0,"oldState":false,"newState":true},
                                              {"type":"masterEffectBypass","effectIndex":0,"oldState":false,"newState":true},
                                              {"type":"masterEffectReorder","from":0,"to":1},
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5}]})",
                      true),
        // A gain or pan member after another member's wait sends nothing once
        // the editor closed (a late master value would start the engine's next
        // session off unity).
        saved("SavedMixAfterAGain", R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5},
                                              {"type":"rowPan","row":1,"oldPan":0.5,"newPan":0.2},
                                              {"type":"masterGain","oldGain":2.0,"newGain":1.0},
                                              {"type":"masterPan","oldPan":0.5,"newPan":0.2}]})"),
        StepOutlivingTheEditor { "SavedMixUndoneAfterAGain",
                                 [](RowStepOutlivingTheEditorTest& test) {
                                     return test.rebuilt(R"({"type":"compound","description":"Mix","actions":[
                                              {"type":"masterPan","oldPan":0.5,"newPan":0.2},
                                              {"type":"masterGain","oldGain":2.0,"newGain":1.0},
                                              {"type":"rowPan","row":1,"oldPan":0.5,"newPan":0.2},
                                              {"type":"rowGain","row":0,"oldGain":2.0,"newGain":1.5}]})");
                                 },
                                 true },
        // The live cut trims its left part after the paste of its right part waited.
        StepOutlivingTheEditor { "LiveCutRedo", [](RowStepOutlivingTheEditorTest& test) { return test.cutFirstClipAndUndone(); } },
        // Undone, a move of two clips moves the first back after the second's turn.
        live("LiveMoveOfTwoClipsUndo",
             [](AudioEditorScreenState2& state) {
                 return state.clips().handleMoveClips({ { 0, 250.0, 1 }, { 1, 750.0, 1 } });
             }),
        // Each clip of a duplicate of two is added back, or taken out, after the other's wait.
        StepOutlivingTheEditor { "LiveDuplicateOfTwoClipsRedo",
                                 [](RowStepOutlivingTheEditorTest& test) { return test.duplicatedBothClips(true); } },
        StepOutlivingTheEditor { "LiveDuplicateOfTwoClipsUndo",
                                 [](RowStepOutlivingTheEditorTest& test) { return test.duplicatedBothClips(false); }, true },
        // Undone, the master fader's step shows the value once the engine took it.
        StepOutlivingTheEditor { "LiveMasterGainUndo", [](RowStepOutlivingTheEditorTest& test) { return test.draggedMasterGain(); },
                                 true },
        live("LiveTempoUndo", [](AudioEditorScreenState2& state) { return state.tempo().applyProjectTempoChange(90.0, true); }),
        live("LiveClipReverseUndo", [](AudioEditorScreenState2& state) {
            return state.rightPanel().clipInspector().setAudioClipReversedFromPanel(0, true);
        })),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tramelo
