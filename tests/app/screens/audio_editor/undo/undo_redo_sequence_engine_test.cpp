// One fixed sequence of editor operations per area, one undo step each, on a
// project with rows, clips, chains, automation and a master: after every
// step the document and what the engine holds (rows, chains, clips) are
// taken; undoing all the way back gives each of them again newest first,
// and redoing all the way forward gives them again oldest first. The same
// once the history was saved with the project and rebuilt in a new editor
// and engine session.
#include "app/core/text_units.h"
#include "app/models/automation_point.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/screens/audio_editor/tempo/editor_tempo.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace tramelo
{
namespace
{
using Value = embedding::EncodableValue;
using testing::failureText;

// Row ids 5, 9, 12 and 14 sit at indexes 0 to 3, so an id used where an index is meant names
// another row or none. Only the first two rows have a mix state and a chain. Together with one
// second of audio per clip, the offsets leave gaps to work in: on row 5 clip a ends at 1.0 s and b
// starts at 1.5 s, on row 9 c ends at 1.0 s and d starts at 1.2 s.
const char* const sequenceProject = R"({
    "version": 6, "name": "Sequence", "tempoBpm": 120,
    "rows": [{"rowId": 5, "name": "Keys", "iconId": 2, "kind": "audio", "color": 1},
             {"rowId": 9, "name": "Bass", "iconId": 4, "kind": "audio", "color": 2},
             {"rowId": 12, "name": "Pads", "iconId": 1, "kind": "audio", "color": 3},
             {"rowId": 14, "name": "Extra", "iconId": 0, "kind": "audio", "color": 4}],
    "tracks": [{"clipId": "a", "fileName": "a.wav", "rowId": 5, "offset": 0.0, "sourceTempoBpm": 120},
               {"clipId": "b", "fileName": "b.wav", "rowId": 5, "offset": 1.5, "sourceTempoBpm": 120},
               {"clipId": "c", "fileName": "c.wav", "rowId": 9, "offset": 0.0, "sourceTempoBpm": 120},
               {"clipId": "d", "fileName": "d.wav", "rowId": 9, "offset": 1.2, "sourceTempoBpm": 120},
               {"clipId": "e", "fileName": "e.wav", "rowId": 12, "offset": 0.5, "sourceTempoBpm": 120},
               {"clipId": "f", "fileName": "f.wav", "rowId": 14, "offset": 0.0, "sourceTempoBpm": 120}],
    "rowStates": [
        {"row": 0, "rowId": 5, "volumeAutomation": [{"x": 0.0, "volume": 0.5}, {"x": 1000.0, "volume": 0.75}],
         "automationLanes": [{"targetId": "mix:pan", "label": "Pan", "effectIndex": -1, "paramId": "pan", "type": "mix",
                              "min": 0.0, "max": 1.0, "points": [{"x": 0.0, "volume": 0.25}]}]},
        {"row": 1, "rowId": 9, "gain": 1.5, "pan": 0.4}],
    "rowEffects": [
        {"row": 0, "rowId": 5, "effects": [
            {"effectId": "Reverb", "bypassed": false, "params": {"Mix": 30.0}},
            {"effectId": "Delay", "bypassed": false, "params": {"Mix": 13.0}}]},
        {"row": 1, "rowId": 9, "effects": [
            {"effectId": "Compressor", "bypassed": false, "params": {"Threshold": -12.0}}]}],
    "master": {"gain": 2.0, "pan": 0.5, "effects": {"effects": [
        {"effectId": "Limiter", "bypassed": false, "params": {"Threshold": 0.0}}]}}})";

// Holds the project, the captures and the walks that the tests below share. A list of captures is
// always one longer than its list of steps: captures[i] is the state before step i and captures[i
// + 1] the state after it. Undoing step i must therefore give captures[i], and redoing it
// captures[i + 1]. Every walk depends on this numbering.
class UndoRedoSequenceTest : public testing::EditorReopenTest
{
protected:
    // One edit with a name for the failure trace. The edit is a callable and not a finished call,
    // because clip and row indexes shift as earlier steps run: they have to be looked up when the
    // step's turn comes, not when the list is built.
    struct Step
    {
        // A bare pointer that owns nothing. The steps give it string literals, which outlive every
        // walk.
        const char* kind;
        // Called once per run of the steps; undo and redo go through the history and never call it
        // again. The lambdas capture the fixture, so a step list must not outlive the test.
        std::function<async::Task<>()> run;
        // A step kept in memory only: the saved history starts after it.
        bool saved = true;
    };

    // The order matters: the base sets up the folder, the audio files and the document are written
    // into it, and only then does a session open the project. A session started earlier would open
    // it without them.
    void SetUp() override
    {
        EditorReopenTest::SetUp();
        for (const auto* name : { "a", "b", "c", "d", "e", "f" })
        {
            // Gives each file a tone of its own, 50 Hz apart: a is 200 Hz, b is 250 Hz and f is
            // 200 + 5 * 50 = 450 Hz.
            const float frequency = 200.0f + 50.0f * static_cast<float>(name[0] - 'a');
            // 44'100 frames at 44'100 Hz make exactly one second of audio. The positions in the
            // clip steps, such as a cut at 1700 ms in a clip that starts at 1200 ms, are chosen
            // for that length.
            ASSERT_TRUE(tramelo_engine::testing::writeTestWav(
                juce::File((song() / "audio" / (std::string(name) + ".wav")).string()), 2, 44'100, 44'100.0,
                [frequency](int, int frame) { return 0.4f * std::sin(6.2831853f * frequency * static_cast<float>(frame) / 44'100.0f); }));
        }
        // The stream is a temporary, destroyed at the end of this statement, which flushes and
        // closes the file. A named stream would still hold the text in its buffer when the session
        // starts reading.
        std::ofstream(song() / "project.json") << sequenceProject;
        startSession();
        settleSavedChains();
    }

    // The saved chains as read back from the engine (every value, the display
    // names), as the editor keeps them once a chain was touched: the steps'
    // changes then stand out from that first read.
    void settleSavedChains()
    {
        // The rows and the master are refreshed by separate calls, and both must be done before
        // the first capture. Otherwise the first effect step would bring this refresh along, and
        // undoing that step would not lead back to the capture taken before it.
        ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
        ASSERT_TRUE(finish(chains().refreshPersistedMasterEffectSnapshot()).succeeded());
    }

    // This and the next three accessors go through state on each call and keep no reference. Step
    // lambdas and walks can thus be used on both sides of a reopen, which a reference stored in a
    // lambda could not promise.
    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }
    EditorEffectChains& chains() { return *state->objects().effectChains; }
    EditorRowCommands& rowCommands() { return state->rowCommands(); }
    EditorClipInspector& inspector() { return state->rightPanel().clipInspector(); }

    // Gives the clip's index at this moment. Deletions, glues and undone steps move clips within
    // the list, so the result is good for one call and must not be kept from one step to the next.
    std::int64_t clip(const std::string& clipId) const { return clipIndex(clipId); }

    // Turns the lasting row id into the row's present index. Once a row is inserted above row 5,
    // row(5) gives 1 where it gave 0 before, so the steps can go on naming rows by id while the
    // order changes around them.
    std::int64_t row(std::int64_t rowId) const { return Access::rowIndexForId(*state, rowId); }

    // What the engine holds that the steps change: its rows in order, every
    // chain (effect, bypass, values) and a playable clip for every editor clip.
    Json engineCapture()
    {
        // Turns a chain into comparable JSON. A chain that could not be read fails the test here
        // and comes out as an empty array, so the capture is still complete and the caller need
        // not handle the failure.
        const auto chainJson = [](const async::Outcome<EffectChain>& chain) {
            EXPECT_TRUE(chain.succeeded()) << failureText(chain);
            Json out = Json::array();
            if (chain.succeeded())
                for (const auto& effect : chain.value())
                    out.push_back(Json { { "id", effect.effectId }, { "bypassed", effect.bypassed }, { "params", effect.params } });
            return out;
        };
        Json capture = Json::object();
        // Asked from the engine and not from the editor's project, so that an undo which puts back
        // only the document shows up as a difference. The order of the array is the engine's row
        // order, which makes a wrongly placed row visible too.
        const auto rows = finish(TrameloEngine::getRows());
        EXPECT_TRUE(rows.succeeded()) << failureText(rows);
        capture["rows"] = Json::array();
        if (rows.succeeded())
            for (const auto& entry : rows.value())
                capture["rows"].push_back(Json { { "rowId", reply::textForm(reply::entry(entry, "rowId")) },
                                                 { "name", reply::textForm(reply::entry(entry, "name")) },
                                                 { "iconId", reply::textForm(reply::entry(entry, "iconId")) } });
        // The chain is asked for by index and row id together, in the editor's row order. The
        // entry has no array to begin with: the first push_back on a null JSON value makes it one.
        for (std::size_t index = 0; index < state->project().rows.size(); ++index)
            capture["chains"].push_back(chainJson(
                finish(chains().captureRowChain(static_cast<std::int64_t>(index), state->project().rows[index].rowId))));
        // A lead's own chain, which its row calls do not reach.
        for (std::size_t index = 0; index < state->project().rows.size(); ++index)
            if (trackGroupLedBy(state->project().trackGroups, state->project().rows[index].rowId) != nullptr)
            {
                // Only the effect names are taken for a lead's own chain, not their values or
                // bypass states. They are kept under the row id, so a lead that has moved to
                // another index is still compared with itself.
                const auto names = finish(TrameloEngine::getTrackEffectsForRow(static_cast<std::int64_t>(index), true));
                EXPECT_TRUE(names.succeeded()) << failureText(names);
                capture["ownChains"][std::to_string(state->project().rows[index].rowId)]
                    = names.succeeded() ? Json(names.value()) : Json();
            }
        capture["master"] = chainJson(finish(chains().captureMasterChain()));
        // Remembers the engine clip ids met so far in this capture, so that two editor clips
        // cannot both count as playable through one engine clip.
        std::set<std::int64_t> engineIds;
        Json clips = Json::array();
        for (const auto& editorClip : state->project().clips)
        {
            const auto duration = finish(TrameloEngine::getTrackDuration(editorClip->engineClipId));
            // A clip is playable when its engine id is new in this capture and the engine reports
            // a length above zero. If two clips both hold engine id 7, the first comes out true
            // and the second false. A failed duration call counts as not playable instead of
            // ending the capture.
            const bool playable = engineIds.insert(editorClip->engineClipId).second && duration.succeeded()
                                  && duration.value() > 0.0;
            // The engine id itself stays out of the capture. It belongs to one engine session, and
            // a capture from before a reopen has to be comparable with one taken after it.
            clips.push_back(Json { { "clipId", editorClip->clipId }, { "playable", playable } });
        }
        capture["clips"] = clips;
        return capture;
    }

    // Joins what would be saved with what the engine holds. An undo that repairs only one of the
    // two sides then differs from the earlier capture. Taking it asks the engine many questions
    // but is meant to change nothing, as it runs between every two steps.
    Json capture() { return Json { { "document", testing::projectDocumentOf(*state) }, { "engine", engineCapture() } }; }

    // Runs the steps, each of which must record exactly one step; the capture
    // before the first and after each.
    std::vector<Json> runSteps(const std::vector<Step>& steps)
    {
        // The capture from before the first step goes in first, so n steps give n + 1 captures and
        // the undo of step 0 has a state to be compared with.
        std::vector<Json> captures { capture() };
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.kind);
            // Success is read from the growth of the undo stack. This needs a stack that is not
            // yet full: at its limit the depth stays the same when a step is added. The fixed
            // lists are all shorter than that limit of 30, the longest having 22 steps.
            const auto depth = state->undoManager().undoDepth();
            const auto& outcome = finish(step.run());
            EXPECT_TRUE(outcome.succeeded()) << failureText(outcome);
            // The edit's task may finish before its undo step is recorded, as with the inspector
            // drags, which hand back a completed task. So the event loop is pumped until the stack
            // grows or the time limit is reached.
            EXPECT_TRUE(pumpUntil([&] { return state->undoManager().undoDepth() > depth; }, 10'000)) << "no step was recorded";
            // The wait above ends as soon as the depth is larger; this line then demands that it
            // grew by exactly one. An edit that records two steps would shift every later index
            // against the captures.
            EXPECT_EQ(state->undoManager().undoDepth(), depth + 1);
            captures.push_back(capture());
            // A step that changes nothing would make its undo and redo comparisons pass without
            // proving anything, so two neighbouring captures have to differ.
            EXPECT_NE(differences(captures[captures.size() - 2], captures.back()), "") << "the step changed nothing";
        }
        return captures;
    }

    // Undoes every step, then redoes every step, comparing after each.
    void walkBackAndForth(const std::vector<Step>& steps, const std::vector<Json>& captures, std::size_t first = 0)
    {
        // The stack must hold exactly the steps from first on. With 22 steps and first = 14 that
        // is 8. A different depth would put each comparison below against the capture of another
        // step.
        ASSERT_EQ(state->undoManager().undoDepth(), static_cast<int>(steps.size() - first));
        // The decrement sits in the condition, so the body sees i from the last step down to
        // first, and the unsigned counter never goes below first. With 3 steps and first = 1 it
        // visits 2 and then 1.
        for (std::size_t i = steps.size(); i-- > first;)
        {
            SCOPED_TRACE(std::string("undo of ") + steps[i].kind);
            const auto redoDepth = state->undoManager().redoDepth();
            const auto& undone = finish(state->objects().undoCommands->performEditorUndo());
            ASSERT_TRUE(undone.succeeded()) << failureText(undone);
            // A successful outcome alone does not show that a step was undone. The step must also
            // have arrived on the redo stack, otherwise the next pass would undo the same step
            // under another name.
            ASSERT_EQ(state->undoManager().redoDepth(), redoDepth + 1) << "the step undid without failing";
            // The state before step i is expected, not the one after it, hence captures[i] without
            // an offset.
            EXPECT_EQ(differences(captures[i], capture()), "");
        }
        // Starts where the undo pass ended, so the first redo repeats the oldest step that was
        // undone, and the walk leaves the project in its newest state. The save in the full check
        // relies on that.
        for (std::size_t i = first; i < steps.size(); ++i)
        {
            SCOPED_TRACE(std::string("redo of ") + steps[i].kind);
            const auto undoDepth = state->undoManager().undoDepth();
            const auto& redone = finish(state->objects().undoCommands->performEditorRedo());
            ASSERT_TRUE(redone.succeeded()) << failureText(redone);
            // The counterpart of the check while undoing: the redone step has to be back on the
            // undo stack, exactly one more than before.
            ASSERT_EQ(state->undoManager().undoDepth(), undoDepth + 1) << "the step redid without failing";
            EXPECT_EQ(differences(captures[i + 1], capture()), "");
        }
    }

    // The whole check: in the session, then after saving and reopening.
    void check(const std::vector<Step>& steps)
    {
        // A fatal assertion returns only from the function it stands in. If one failed in a helper
        // that the test called before this, such as the settling of the chains, the test body
        // carries on, so the state is looked at here before any step runs.
        if (HasFatalFailure())
            return;
        // The captures are taken once and serve both walks. After a failed step they no longer
        // match the step list, which is why nothing is walked when the run has failed.
        const auto captures = runSteps(steps);
        if (HasFailure())
            return;
        {
            SCOPED_TRACE("in the session");
            walkBackAndForth(steps, captures);
        }
        if (HasFailure())
            return;
        // The in-session walk has just redone everything, so the newest state is what gets saved.
        // The document that the call returns is not needed here, only the save itself.
        savedDocument();
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        SCOPED_TRACE("after reopening");
        // Finds the index after the last step that lives in memory only; steps before it cannot
        // come back either, as undoing to them would have to pass through it. In the row test the
        // unsaved duplication is step 13 of 22, which gives firstSaved = 14 and a rebuilt history
        // of 22 - 14 = 8 steps.
        std::size_t firstSaved = 0;
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (! steps[i].saved)
                firstSaved = i + 1;
        ASSERT_EQ(state->undoManager().undoDepth(), static_cast<int>(steps.size() - firstSaved))
            << "every step after the last one kept in memory is rebuilt from its command";
        // Compared before the walk, so that a fault in saving or opening the project is told apart
        // from a fault in a rebuilt step.
        EXPECT_EQ(differences(captures.back(), capture()), "") << "the project opens as it was saved";
        walkBackAndForth(steps, captures, firstSaved);
    }

    // Runs the steps, undoes the newest undoneBeforeSave of them, saves and
    // reopens: the rebuilt history must hold exactly keptUndo and keptRedo
    // steps next to the project, and stepping through all of them must give
    // the states the user had, in order.
    void checkReopenedRun(const std::vector<Step>& steps, std::size_t undoneBeforeSave, int keptUndo, int keptRedo)
    {
        if (HasFatalFailure())
            return;
        const auto captures = runSteps(steps);
        // Stops at the first failure. The outcome is only an expectation, so without the test in
        // the loop condition it would go on undoing from an unknown state.
        for (std::size_t i = 0; i < undoneBeforeSave && ! HasFailure(); ++i)
            EXPECT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
        if (HasFailure())
            return;
        // The index of the capture the project is saved in. With 3 steps of which 2 were undone it
        // is 1: the saved history has one step behind the project and two ahead of it.
        const auto point = steps.size() - undoneBeforeSave;
        savedDocument();
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        // Fatal, unlike the two depth checks after it. From a wrong starting state every later
        // comparison would be wrong as well, whereas a wrong depth still leaves a history worth
        // walking.
        ASSERT_EQ(differences(captures[point], capture()), "") << "the project opens as it was saved";
        EXPECT_EQ(state->undoManager().undoDepth(), keptUndo);
        EXPECT_EQ(state->undoManager().redoDepth(), keptRedo);
        // Every rebuilt step is walked, so a step left out shows as a wrong state.
        keptUndo = std::min(state->undoManager().undoDepth(), static_cast<int>(point));
        // The depths actually found replace the expected ones, cut to the steps that exist on
        // either side of point. This keeps every index below within steps and captures even if the
        // rebuilt stacks are longer than they should be.
        keptRedo = std::min(state->undoManager().redoDepth(), static_cast<int>(steps.size() - point));
        // Takes one step and compares the result with captures[expected]. It returns whether both
        // went well, so that the loops can stop at the first wrong state instead of reporting each
        // one that follows from it.
        const auto step = [&](bool undo, std::size_t expected) {
            const auto& outcome = finish(undo ? state->objects().undoCommands->performEditorUndo()
                                              : state->objects().undoCommands->performEditorRedo());
            EXPECT_TRUE(outcome.succeeded()) << failureText(outcome);
            const auto wrong = differences(captures[expected], capture());
            EXPECT_EQ(wrong, "");
            return outcome.succeeded() && wrong.empty();
        };
        bool fine = true;
        // Counts from 1 because the i-th undo leads to captures[point - i]: from point 5 the first
        // undo has to give captures[4], and it undoes steps[4].
        for (int i = 1; i <= keptUndo && fine; ++i)
        {
            SCOPED_TRACE(std::string("undo of ") + steps[point - static_cast<std::size_t>(i)].kind);
            fine = step(true, point - static_cast<std::size_t>(i));
        }
        // Redoes the steps just undone and then those undone before the save, in one run. With
        // point = 1, one kept undo and two kept redos, i goes over 0, 1 and 2 and the expected
        // captures are 1, 2 and 3, so the walk crosses the saved state and ends at the newest one.
        for (std::size_t i = point - static_cast<std::size_t>(keptUndo); i < point + static_cast<std::size_t>(keptRedo) && fine; ++i)
        {
            SCOPED_TRACE(std::string("redo of ") + steps[i].kind);
            fine = step(false, i + 1);
        }
    }

    // Lets steps built from plain calls, such as the slider drags, fit the shape of a step. The
    // task is complete at once and says nothing about whether the undo step has been recorded; the
    // runners wait for that themselves.
    static async::Task<> done() { return async::Task<>::completed(); }

    // A drag of the master rack's gain or pan from one value to another.
    async::Task<> dragMaster(bool pan, double from, double to)
    {
        // The panel gets the same three calls as from a real drag: the start with the old value,
        // one change, and the end with the new value. The three have to produce a single undo step
        // between them, which the runner checks.
        auto& panel = state->rightPanel();
        if (pan)
        {
            panel.masterPanChangeStart(from);
            panel.masterPanChanged(to);
            panel.masterPanChangeEnd(to);
        }
        else
        {
            panel.masterGainChangeStart(from);
            panel.masterGainChanged(to);
            panel.masterGainChangeEnd(to);
        }
        return done();
    }
};

TEST_F(UndoRedoSequenceTest, RowAndMixStepsUndoAndRedoExactly)
{
    // The steps build on one another. The group has to exist before it is renamed, collapsed and
    // left, and the values given as old ones, such as gain 1.5 of row 9 or master gain 2.0, are
    // those of the project at that point. The duplication is marked as kept in memory only, so
    // after the reopening just the steps behind it are walked. The copy has no fixed id and is
    // found as the row directly below its source, row(5) + 1.
    check({
        { "row gain", [&] { return rowCommands().commitRowGainFromUi(row(9), 1.5, 0.8); } },
        { "row pan", [&] { return rowCommands().commitRowPanFromUi(row(5), 0.5, 0.2); } },
        { "mute", [&] { return Access::setRowMutedFromUi(*state, row(12), true); } },
        { "solo", [&] { return Access::setRowSoloedFromUi(*state, row(5), true); } },
        { "rename row", [&] { return Access::renameRowWithUndo(*state, row(9), "Low"); } },
        { "row colour", [&] { return Access::setRowColor(*state, row(12), 7); } },
        { "row icon", [&] { return rowCommands().setRowIcon(row(14), 6); } },
        { "group", [&] { return Access::createRowGroup(*state, { row(12), row(14) }, std::string("Low end")); } },
        { "rename group", [&] { return rowCommands().renameRowGroup(state->project().trackGroups.at(0).id, "Bottom"); } },
        { "collapse group", [&] { return Access::toggleRowGroupCollapsed(*state, state->project().trackGroups.at(0).id); } },
        { "add row", [&] { return rowCommands().addRow(); } },
        { "insert row above", [&] { return rowCommands().insertRowAbove(row(5)); } },
        { "insert row below", [&] { return rowCommands().insertRowBelow(row(9)); } },
        { "duplicate row", [&] { return rowCommands().duplicateRows({ row(5) }); }, false },
        { "mute the copy", [&] { return Access::setRowMutedFromUi(*state, row(5) + 1, true); } },
        { "move row", [&] { return rowCommands().moveRow(row(9), 0); } },
        { "master gain", [&] { return dragMaster(false, 2.0, 1.2); } },
        { "master pan", [&] { return dragMaster(true, 0.5, 0.7); } },
        { "volume automation", [&] {
              // The old curve is read from the project when the step runs, at the index row 5 has
              // by then, after rows were inserted, copied and moved. The new curve has its two
              // points at 0 and 500 ms, in place of 0 and 1000 ms.
              return rowCommands().commitRowVolumeAutomation(row(5), state->project().rowStates.at(static_cast<std::size_t>(row(5))).volumeAutomation,
                                                             { AutomationPoint { 0.0, 0.2 }, AutomationPoint { 500.0, 1.0 } });
          } },
        { "leave group", [&] { return Access::removeRowFromGroup(*state, row(14)); } },
        { "delete row", [&] { return Access::deleteRowWithUndo(*state, row(14)); } },
        { "delete rows", [&] { return rowCommands().deleteRows({ row(9), row(12) }); } },
    });
}

TEST_F(UndoRedoSequenceTest, ClipStepsUndoAndRedoExactly)
{
    // Positions are milliseconds on the timeline, while a clip's own offset is in seconds. The
    // second move puts clip e at 600 ms on row 14, where clip f lies from 0 to 1000 ms, so it
    // lands on top of another clip. Later steps meet clips that earlier ones moved, trimmed or
    // changed in pitch, so an undo has more than the opened values to bring back.
    check({
        { "move clip", [&] { return state->clips().handleMoveClips({ { clip("b"), 2500.0, row(5) } }); } },
        { "move clip to another row", [&] { return state->clips().handleMoveClips({ { clip("e"), 600.0, row(14) } }); } },
        { "trim", [&] {
              // The old trims and the offset come from the clip as it is now. The trims are stored
              // in microseconds, so 1'000'000 becomes 1000.0 ms, and the offset in seconds is
              // multiplied by 1000. The call wants all of them in milliseconds, next to the new
              // trims of 100 and 800.
              const auto& trimmed = *state->project().clips.at(static_cast<std::size_t>(clip("c")));
              const auto ms = [](std::chrono::microseconds t) { return static_cast<double>(t.count()) / 1000.0; };
              return state->clips().commitTimelineClipTrim(clip("c"), 100.0, 800.0, ms(trimmed.trimStartRequested),
                                                           ms(trimmed.trimEndRequested), trimmed.offset * 1000.0);
          } },
        { "cut", [&] { return Access::handleCutClipAt(*state, clip("d"), 1700.0); } },
        { "paste", [&] {
              // The copy must add no undo step, as the runner allows one for the whole edit. The
              // paste's bool is dropped to fit the type of a step; a paste that did nothing is
              // still caught, because no step would be recorded.
              state->clips().handleCopyClip(clip("a"));
              return state->clips().handlePasteClipAt(row(12), 3000.0).then([](bool) {});
          } },
        { "clip gain", [&] {
              // The inspector names its clip by id and not by index. The start, the drag and the
              // end must all name the same clip for the drag to become one step.
              inspector().clipGainDragStarted("a");
              inspector().clipGainDragged("a", 1.0);
              inspector().clipGainDragEnded("a");
              return done();
          } },
        { "clip pitch", [&] {
              // The same three calls as for the gain, here down to five semitones below.
              inspector().clipPitchDragStarted("a");
              inspector().clipPitchDragged("a", -5.0);
              inspector().clipPitchDragEnded("a");
              return done();
          } },
        { "normalise", [&] { return inspector().handleToggleClipNormalize(clip("d"), true); } },
        { "step duplicate", [&] { return state->clips().handleStepDuplicateClips({ clip("e") }, 4000.0).then([](bool) {}); } },
        { "reverse", [&] { return inspector().setAudioClipReversedFromPanel(clip("f"), true); } },
        { "rename clip", [&] { return inspector().renameAudioClipFromPanel("f", "Lead"); } },
        { "stretch", [&] { return Access::applyExactClipStretch(*state, clip("e"), 1500.0).then([](bool) {}); } },
        { "glue", [&] { return Access::handleGlueClips(*state, { clip("a"), clip("b") }); } },
        { "delete clip", [&] { return Access::handleDeleteClip(*state, clip("f")); } },
        { "delete clips", [&] { return Access::handleDeleteClips(*state, { clip("c") }); } },
    });
}

// Clip edits at their edges, in the "cut" crossfade mode: a drop before 0, a
// drop onto a clip of another row, cuts just past the 50 ms a part keeps, a
// cut of a reversed clip, a paste three hours in, a glue over a gap of clips
// of two sample rates, a stretch held at its tempo limit, a trim to the
// shortest clip and a deletion of clips far apart.
TEST_F(UndoRedoSequenceTest, ClipStepsAtTheirEdgesUndoAndRedoExactly)
{
    // Clip g has 48'000 frames at 48'000 Hz: one second like the others, but at another sample
    // rate. That makes the later glue of e and g join audio of two rates.
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File((song() / "audio" / "g.wav").string()), 2, 48'000, 48'000.0,
                                                      [](int, int frame) { return 0.3f * std::sin(0.05f * static_cast<float>(frame)); }));
    // The first session already runs on the unchanged project, so the document is written again
    // with the extra clip and the crossfade mode, and then opened in a new engine session. The
    // chains are settled once more, since that was done for the earlier session only.
    auto document = parseJsonText(sequenceProject).value();
    document["tracks"].push_back(Json { { "clipId", "g" }, { "fileName", "g.wav" }, { "rowId", 12 }, { "offset", 2.0 } });
    document["ui"] = Json { { "crossfadeMode", "cut" } };
    std::ofstream(song() / "project.json") << writeJsonText(document);
    reopenInANewEngineSession();
    settleSavedChains();
    // Without this, a mode that was not read from the document would leave the steps running in
    // another crossfade mode, and the test could pass without having tried this one.
    ASSERT_EQ(state->project().settings.crossfadeMode, "cut");

    // Collects the present indexes of all clips on a row. It serves to name the parts of a cut
    // clip, since the id given to a new part is not known beforehand.
    const auto onRow = [this](std::int64_t rowId) {
        std::vector<std::int64_t> indices;
        for (std::size_t i = 0; i < state->project().clips.size(); ++i)
            if (state->project().clips[i]->rowId == rowId)
                indices.push_back(static_cast<std::int64_t>(i));
        return indices;
    };
    // The numbers sit right at the limits. The cut at 51 ms leaves a first part 1 ms longer than
    // the 50 ms minimum, and the one at 949 ms leaves 1000 - 949 = 51 ms at the end. Clip b
    // dropped at 1500 ms on row 9 falls on clip d, which starts at 1200 ms. Cutting the reversed
    // clip at 300 ms leaves the two parts that are glued again further down.
    check({
        { "move before 0", [&] { return state->clips().handleMoveClips({ { clip("e"), -250.0, row(12) } }); } },
        { "move onto a clip of another row", [&] { return state->clips().handleMoveClips({ { clip("b"), 1500.0, row(9) } }); } },
        { "cut just past the start", [&] { return Access::handleCutClipAt(*state, clip("a"), 51.0); } },
        { "cut just before the end", [&] { return Access::handleCutClipAt(*state, clip("c"), 949.0); } },
        { "reverse", [&] { return inspector().setAudioClipReversedFromPanel(clip("f"), true); } },
        { "cut a reversed clip", [&] { return Access::handleCutClipAt(*state, clip("f"), 300.0); } },
        { "paste three hours in", [&] {
              // 3.0 * 3600'000 is 10'800'000 ms. A position this large shows whether time survives
              // the document, the undo command and the engine without loss.
              state->clips().handleCopyClip(clip("a"));
              return state->clips().handlePasteClipAt(row(12), 3.0 * 3600'000.0).then([](bool) {});
          } },
        { "glue over a gap across rates", [&] { return Access::handleGlueClips(*state, { clip("e"), clip("g") }); } },
        { "glue reversed parts", [&] { return Access::handleGlueClips(*state, onRow(14)); } },
        { "stretch to the tempo limit", [&] {
              // The target of 36'000'000 ms, ten hours, lies far beyond what the tempo limit lets
              // a short clip reach. The commit takes no length of its own, so the resize has to
              // come first within the same step.
              state->clips().handleStretchClipResize(clip("a"), 36'000'000.0);
              return state->clips().handleStretchClipResizeCommit(clip("a"));
          } },
        { "trim to the shortest", [&] {
              // The new trims of 100 and 150 ms leave exactly 50 ms of the clip. The old end is
              // read from the clip, because the earlier cut near its end has already changed it.
              const auto& trimmed = *state->project().clips.at(static_cast<std::size_t>(clip("c")));
              return state->clips().commitTimelineClipTrim(clip("c"), 100.0, 150.0, 0.0,
                                                           static_cast<double>(trimmed.trimEndRequested.count()) / 1000.0,
                                                           trimmed.offset * 1000.0, 100.0);
          } },
        { "delete clips far apart", [&] {
              // New clips are appended to the list, so the highest index names one that an earlier
              // step made. Together with clip d it gives a deletion of two clips from distant
              // places.
              return Access::handleDeleteClips(*state, { clip("d"), static_cast<std::int64_t>(state->project().clips.size()) - 1 });
          } },
    });
}

// A glue and a cut undone before the save name files and clips only their
// redo brings back: the save keeps the glued render, and after reopening both
// redo to the project as it was before their undo.
TEST_F(UndoRedoSequenceTest, StepsUndoneBeforeASaveRedoAfterReopening)
{
    // The glue takes a and b out of the list and adds its render at the end; the cut then adds its
    // second part behind that. This is why the render's clip is looked for at size - 2 a few lines
    // below.
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { clip("a"), clip("b") })).succeeded());
    ASSERT_TRUE(finish(Access::handleCutClipAt(*state, clip("c"), 400.0)).succeeded());
    ASSERT_EQ(state->undoManager().undoDepth(), 2);
    const auto done = capture();
    // The path has to be taken now. After the two undos no clip of the project uses the render,
    // and only the history still knows it.
    const auto glued = state->project().clips.at(state->project().clips.size() - 2)->file;
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    // The state that will be saved: both steps undone, hence equal to the project before the glue.
    // After the reopening it must come back unchanged before anything is redone.
    const auto undone = capture();
    savedDocument();
    // At this moment no live clip needs the render, so a save that kept only files in use would
    // have removed it, and the redo after reopening would have nothing to play.
    EXPECT_TRUE(std::filesystem::is_regular_file(glued)) << glued;
    reopenInANewEngineSession();
    ASSERT_EQ(state->undoManager().redoDepth(), 2);
    EXPECT_EQ(differences(undone, capture()), "");
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
    EXPECT_EQ(differences(done, capture()), "");
}

// A step on a row the project lacks as it reopens is rebuilt when the steps
// between it and the project bring the row back: the whole history comes
// back, and every undo or redo lands on a state the user had.
TEST_F(UndoRedoSequenceTest, AStepOnADeletedRowIsRebuiltWithTheUndoHistory)
{
    // Row 14 is at index 3 while its gain and mute steps run, and the project is saved with three
    // rows, indexes 0 to 2. Judged by the saved rows alone, those two steps would point at
    // nothing. Nothing is undone before the save, so all 5 steps must return as undo steps and
    // none as redo steps.
    checkReopenedRun({
                         { "row pan", [&] { return rowCommands().commitRowPanFromUi(row(5), 0.5, 0.2); } },
                         { "gain of the last row", [&] { return rowCommands().commitRowGainFromUi(row(14), 2.0, 0.9); } },
                         { "mute the last row", [&] { return Access::setRowMutedFromUi(*state, row(14), true); } },
                         { "delete the last row", [&] { return Access::deleteRowWithUndo(*state, row(14)); } },
                         { "row gain", [&] { return rowCommands().commitRowGainFromUi(row(9), 1.5, 0.8); } },
                     },
                     0, 5, 0);
}

TEST_F(UndoRedoSequenceTest, AStepOnARowNotYetAddedIsRebuiltWithTheRedoHistory)
{
    // The id of an added row is not known beforehand, but the row is appended, so the last index
    // names it. It is worked out when the step runs; worked out while the list is built, it would
    // name row 14 instead.
    const auto newest = [&] { return static_cast<std::int64_t>(state->project().rows.size()) - 1; };
    // All four steps are undone before the save, so the project is saved without the added row
    // while the history still acts on it. Point is 0 here: there is nothing to undo, and four
    // redos lead from captures[0] to captures[4].
    checkReopenedRun({
                         { "add row", [&] { return rowCommands().addRow(); } },
                         { "gain of the added row", [&] { return rowCommands().commitRowGainFromUi(newest(), 2.0, 0.9); } },
                         { "mute the added row", [&] { return Access::setRowMutedFromUi(*state, newest(), true); } },
                         { "row pan", [&] { return rowCommands().commitRowPanFromUi(row(5), 0.5, 0.2); } },
                     },
                     4, 0, 4);
}

// Deleting the only row clears it and keeps its id: a saved step on that row
// after the deletion is rebuilt with the redo history.
TEST_F(UndoRedoSequenceTest, AStepOnTheOnlyRowADeletionClearedIsRebuiltWithTheRedoHistory)
{
    // The first deletion leaves row 14 as the only row, at index 0. Two of the three steps are
    // undone before the save, so the project is saved with just that row still uncleared, and one
    // undo and two redo steps are expected around it.
    checkReopenedRun({
                         { "delete rows", [&] { return rowCommands().deleteRows({ row(5), row(9), row(12) }); } },
                         { "delete the only row", [&] { return Access::deleteRowWithUndo(*state, row(14)); } },
                         { "mute the only row", [&] { return Access::setRowMutedFromUi(*state, row(14), true); } },
                     },
                     2, 1, 2);
}

// A row duplication copies its clips as they stood when it was asked for:
// its redo, after a later trim went to a clip that a deletion's undo then
// brought back as a new object, copies the untrimmed clip again.
TEST_F(UndoRedoSequenceTest, ADuplicatedRowRedoesWithItsClipsAsCopied)
{
    // In the session the walk undoes the deletion, the trim and the duplication before it redoes
    // the duplication, which is the moment the copied clips are compared. The duplication is not
    // saved, so after the reopening only the trim and the deletion are walked.
    check({
        { "duplicate row", [&] { return rowCommands().duplicateRows({ row(5) }); }, false },
        { "trim the source", [&] {
              // The reference is used only to read the old values for the call. The clip object
              // behind it is replaced later on, when undoing the deletion brings the clip back as
              // a new one, so it must not be kept beyond this step.
              const auto& trimmed = *state->project().clips.at(static_cast<std::size_t>(clip("a")));
              const auto ms = [](std::chrono::microseconds t) { return static_cast<double>(t.count()) / 1000.0; };
              return state->clips().commitTimelineClipTrim(clip("a"), 200.0, 700.0, ms(trimmed.trimStartRequested),
                                                           ms(trimmed.trimEndRequested), trimmed.offset * 1000.0);
          } },
        { "delete the source", [&] { return Access::handleDeleteClip(*state, clip("a")); } },
    });
}

// A duplication redone after the project's folder was renamed copies its
// clips from their files under the new name.
TEST_F(UndoRedoSequenceTest, ADuplicatedRowRedoneAfterAFolderRenameCopiesItsClips)
{
    const auto before = state->project().clips.size();
    ASSERT_TRUE(finish(rowCommands().duplicateRows({ row(5) })).succeeded());
    // The number of clips the duplication added. It is required to be above zero, otherwise the
    // count after the redo would also match if nothing at all had been copied.
    const auto copied = state->project().clips.size() - before;
    ASSERT_GT(copied, 0u);
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), before);

    const auto renamed = folder.path() / "renamed";
    // The folder is renamed on disk first; then the project is pointed at it, and then the editor
    // is told of the change. The history was recorded under the old folder, so the redo has to
    // carry its file paths over to the new one.
    std::filesystem::rename(song(), renamed);
    state->project().projectFolder = renamed;
    Access::projectFolderRenamed(*state, renamed, song());
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), before + copied);
    // Every clip is checked, the old ones as well as the copies. The file must exist and lie two
    // levels below the new folder, as in renamed/audio/a.wav, so the parent of its parent has to
    // be the renamed folder.
    for (const auto& clip : state->project().clips)
        EXPECT_TRUE(std::filesystem::is_regular_file(clip->file) && clip->file.parent_path().parent_path() == renamed)
            << clip->clipId << " " << clip->file;
}

// A save that gathers a source under another name (a " #1" copy) renames
// the live clip's file: the duplication's redo copies from that file.
TEST_F(UndoRedoSequenceTest, ADuplicatedRowRedoneAfterItsSourceWasGatheredCopiesTheGatheredFile)
{
    const auto before = state->project().clips.size();
    ASSERT_TRUE(finish(rowCommands().duplicateRows({ row(5) })).succeeded());
    const auto copied = state->project().clips.size() - before;
    // The duplication is undone before the file changes its name, so what the redo knows was
    // recorded while the file still had the old one.
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), before);

    // A reference to the live clip, so that the new path set below is seen by the redo. The copy,
    // the removal and the new path together stand for what such a save does to a clip.
    auto& source = *state->project().clips.at(static_cast<std::size_t>(clip("a")));
    const auto gathered = song() / "audio" / "a #1.wav";
    std::filesystem::copy_file(source.file, gathered);
    // With the old file gone, a redo that still used the path from the time of the duplication
    // would have nothing to copy from.
    std::filesystem::remove(source.file);
    source.file = gathered;
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), before + copied);
    for (const auto& clip : state->project().clips)
        EXPECT_TRUE(std::filesystem::is_regular_file(clip->file)) << clip->clipId << " " << clip->file;
}

// A new session numbers its rows on from the project's: a row made there
// can take the id of a copy that only the history still holds. Once the
// copy came back and went again, the new row still starts with no chain.
TEST_F(UndoRedoSequenceTest, ARowMadeUnderTheIdOfADeletedCopyKeepsNoneOfItsChain)
{
    ASSERT_TRUE(finish(rowCommands().duplicateRows({ row(9) })).succeeded());
    // The copy is inserted directly below its source, so its index is that of row 9 plus one. Its
    // id is kept, since the rest of the test depends on that id being given out a second time.
    const auto copy = state->project().rows.at(static_cast<std::size_t>(row(9)) + 1).rowId;
    ASSERT_FALSE(state->project().rowEffects.at(copy).empty()) << "the copy has the source's chain";
    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, row(copy))).succeeded());
    savedDocument();
    reopenInANewEngineSession();
    ASSERT_FALSE(HasFatalFailure());
    // The row is made in the new session, where only the history still remembers the copy. The
    // capture after this step is the state that the undos and redos below have to arrive at again.
    const auto captures = runSteps({ { "insert row", [&] { return rowCommands().insertRowAbove(row(9)); } } });
    ASSERT_FALSE(HasFailure());
    // The test proves something only if the id really is reused. If row ids were numbered in
    // another way, this line would fail rather than let the test pass without meaning.
    ASSERT_EQ(state->project().rows.at(static_cast<std::size_t>(row(9)) - 1).rowId, copy) << "the copy's id is given again";
    auto& commands = *state->objects().undoCommands;
    // The first undo takes the new row away, the second brings the deleted copy back under the
    // same id together with its chain. The two redos then delete the copy and make the new row
    // again, which must not pick up the chain the copy left behind.
    for (const bool undo : { true, true, false, false })
        ASSERT_TRUE(finish(undo ? commands.performEditorUndo() : commands.performEditorRedo()).succeeded());
    EXPECT_EQ(differences(captures.back(), capture()), "");
}

TEST_F(UndoRedoSequenceTest, EffectAndTempoStepsUndoAndRedoExactly)
{
    // The indexes follow the chains as they change. Row 5 starts as Reverb, Delay; after the
    // reorder it is Delay, Reverb, so the bypass hits Delay and the removal at index 1 names
    // Reverb. The master goes from Limiter to Limiter, Compressor, then to Compressor, Limiter;
    // the value step therefore changes the Limiter at index 1 and the removal takes the Compressor
    // at index 0.
    check({
        { "insert effect", [&] { return edits().insertRowEffect(row(9), "Delay"); } },
        { "reorder effects", [&] { return edits().reorderRowEffects(row(5), 0, 1); } },
        { "bypass effect", [&] { return edits().bypassRowEffect(row(5), 0, true); } },
        { "effect value", [&] { return edits().rowEffectParamCommitted(row(9), 0, "Threshold", Value(-12.0), Value(-20.0)); } },
        { "remove effect", [&] { return edits().removeRowEffect(row(5), 1, "Reverb", false); } },
        { "paste effects", [&] {
              // The paste is started only when the copy has finished, as the copied chain may not
              // be there before that. Row 12 has no chain in the project, so all it holds
              // afterwards comes from row 9.
              return edits().copyRowEffects(row(9)).then([this] { return edits().pasteRowEffects(row(12)); });
          } },
        { "clear effects", [&] { return edits().clearRowEffects(row(5)); } },
        { "row preset", [&] {
              // A preset step needs both sides. The chain as it stands is captured first; the new
              // one is built with the same row and row id, so that both snapshots speak of the
              // same row.
              return chains().captureSavedRowEffects(row(12)).then([this](RowEffectsSnapshot before) {
                  RowEffectsSnapshot after { before.row, before.rowId,
                                             { EffectSnapshot::make("EQ 3-Band", false, Json { { "Low Gain", 2.0 } }) } };
                  return edits().rowPresetCommitted(std::move(before), std::move(after));
              });
          } },
        { "insert master effect", [&] { return edits().insertMasterEffect("Compressor"); } },
        { "reorder master effects", [&] { return edits().reorderMasterEffects(0, 1); } },
        { "bypass master effect", [&] { return edits().bypassMasterEffect(0, true); } },
        { "master effect value", [&] { return edits().masterEffectParamCommitted(1, "Threshold", Value(0.0), Value(-4.0)); } },
        { "remove master effect", [&] { return edits().removeMasterEffect(0, "Compressor", false); } },
        { "master preset", [&] {
              // The master has no row to name, so its snapshot holds just a list of effects. The
              // new one has two effects, one of them bypassed, so that the bypass state has to
              // survive the undo and redo as well.
              return chains().captureSavedMasterEffects().then([this](MasterEffectsSnapshot before) {
                  MasterEffectsSnapshot after { { EffectSnapshot::make("Limiter", false, Json { { "Threshold", -3.0 } }),
                                                  EffectSnapshot::make("Compressor", true, Json { { "Threshold", -20.0 } }) } };
                  return edits().masterPresetCommitted(std::move(before), std::move(after));
              });
          } },
        { "clear master effects", [&] { return edits().clearMasterEffects({}); } },
        { "tempo", [&] { return state->tempo().applyProjectTempoChange(96.0, true); } },
        { "metre", [&] {
              // Setting the metre only leaves a change pending; the commit that follows turns it
              // into the undo step. Without the commit the runner would wait in vain for a step.
              state->tempo().setProjectTimeSignatureFromUi(3, 4);
              return state->tempo().commitPendingProjectTempoUndo();
          } },
        { "key", [&] { return state->tempo().setProjectKeyFromUi("C major"); } },
        { "stretch mode", [&] { return Access::enableTempoFollowForProjectAudio(*state, true).then([](std::int64_t) {}); } },
    });
}

// A jump over effect steps and the row changes after them: each step's
// saved chain is read while the next step adds or removes rows in the
// engine. Every row keeps its own chain, in the session and in the save.
class JumpOverRowStepsTest : public UndoRedoSequenceTest, public ::testing::WithParamInterface<const char*>
{
protected:
    std::vector<Step> steps()
    {
        // The runs are looked up by the test parameter, and a name that is not in the map makes
        // at() throw. In each run an effect step and a row step follow each other, so that a row's
        // index differs between the two. Deleting row 5, for example, moves row 9 from index 1 to
        // 0, so a chain read or written by a stale index would end up on a neighbour.
        const std::map<std::string, std::vector<Step>> runs {
            { "PasteOnARowAddedAbove",
              { { "insert row above", [&] { return rowCommands().insertRowAbove(row(5)); } },
                { "paste effects", [&] {
                      // Index 0 is the row that the step before has just inserted above row 5. It
                      // has no id known beforehand, so its place names it.
                      return edits().copyRowEffects(row(9)).then([this] { return edits().pasteRowEffects(0); });
                  } } } },
            { "EffectBelowADeletedRow",
              { { "delete row", [&] { return Access::deleteRowWithUndo(*state, row(5)); } },
                { "insert effect", [&] { return edits().insertRowEffect(row(9), "Delay"); } } } },
            { "EffectAboveARowAddedAfter",
              { { "insert effect", [&] { return edits().insertRowEffect(row(9), "Reverb"); } },
                { "insert row above", [&] { return rowCommands().insertRowAbove(row(5)); } } } },
        };
        return runs.at(GetParam());
    }
};

TEST_P(JumpOverRowStepsTest, KeepsEachRowsSavedChain)
{
    const auto captures = runSteps(steps());
    ASSERT_FALSE(HasFailure());
    auto& commands = *state->objects().undoCommands;
    // The last entry of a list with the newest first is the oldest step, so choosing it undoes
    // everything in one jump. Single undos would give each step time to settle; the jump starts
    // the next step while the chain of the one before may still be read.
    const auto& back = finish(commands.selectUndoHistoryEntry(state->undoManager().undoHistoryNewestFirst().back()));
    ASSERT_TRUE(back.succeeded()) << failureText(back);
    EXPECT_EQ(differences(captures.front(), capture()), "") << "jumped back over every step";
    // The redo list begins with the step that was undone last, which is the next to be redone. Its
    // last entry is therefore the newest step, and choosing it redoes all of them in one jump.
    const auto& forward = finish(commands.selectRedoHistoryEntry(state->undoManager().redoHistoryNewestFirst().back()));
    ASSERT_TRUE(forward.succeeded()) << failureText(forward);
    EXPECT_EQ(differences(captures.back(), capture()), "") << "jumped forward over every step";
    savedDocument();
    reopenInANewEngineSession();
    ASSERT_FALSE(HasFatalFailure());
    // The jumps change the saved chains too, not just those in the engine. A chain kept under the
    // wrong row can look right while the session runs, so the project is opened again and compared
    // once more.
    EXPECT_EQ(differences(captures.back(), capture()), "") << "the project opens as it was saved";
}

// These names must match the keys in steps() exactly, since the lookup there throws for any other.
INSTANTIATE_TEST_SUITE_P(RowSteps, JumpOverRowStepsTest,
                         ::testing::Values("PasteOnARowAddedAbove", "EffectBelowADeletedRow", "EffectAboveARowAddedAfter"));

} // namespace

namespace
{

// Long random sequences of mixed edits, each drawn from what the project
// allows at that moment. A failing seed prints the whole sequence it ran;
// the same seed runs the same sequence again.
class RandomUndoSequenceTest : public UndoRedoSequenceTest, public ::testing::WithParamInterface<std::uint32_t>
{
protected:
    // A drawn edit together with its description. The text is put together while drawing, so its
    // indexes and ids describe the project before the edit runs, which is what one needs to follow
    // a printed sequence.
    struct Operation
    {
        std::string text;
        std::function<async::Task<>()> run;
    };

    // The undo stack's limit: older steps fall off.
    static constexpr int stackLimit = 30;

    // The base opens the session first, so the project is the same for every seed; only the drawn
    // edits differ. The file to be imported is placed outside the song folder, so an import has to
    // bring it into the project.
    void SetUp() override
    {
        UndoRedoSequenceTest::SetUp();
        random.seed(GetParam());
        std::filesystem::create_directories(incoming());
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File((incoming() / "take.wav").string()), 2, 44'100, 22'050.0,
                                                          [](int, int frame) { return 0.3f * std::sin(0.03f * static_cast<float>(frame)); }));
    }

    // Prints the sequence only when the test has already failed. It does so before the base tears
    // the session down, and numbers the edits from 1, whereas captures and traces count from 0.
    void TearDown() override
    {
        if (HasFailure())
        {
            std::string text;
            for (std::size_t i = 0; i < ran.size(); ++i)
                text += "\n  " + std::to_string(i + 1) + ". " + ran[i];
            ADD_FAILURE() << "seed " << GetParam() << " ran:" << text;
        }
        UndoRedoSequenceTest::TearDown();
    }

    std::filesystem::path incoming() const { return folder.path() / "incoming"; }

    // The count must be at least 1: with 0, count - 1 would wrap around to the largest value.
    // Callers therefore test for an empty list before drawing from it. The sequence of a seed
    // depends on the order and number of the draws, so one draw added or moved gives every
    // existing seed another sequence.
    std::size_t below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }
    // Whole milliseconds, so that the printed sequence is exact.
    double between(double low, double high) { return std::round(std::uniform_real_distribution<double>(low, high)(random)); }

    const std::vector<EditorClip>& clips() const { return state->project().clips; }
    std::int64_t rowCount() const { return static_cast<std::int64_t>(state->project().rows.size()); }
    // Needs at least one row. The drawn deletions see to that, as they are skipped once only two
    // rows are left.
    std::int64_t anyRow() { return static_cast<std::int64_t>(below(static_cast<std::size_t>(rowCount()))); }
    // Needs at least one clip, and unlike rows the clips can run out. Each caller checks for that
    // first.
    std::int64_t anyClip() { return static_cast<std::int64_t>(below(clips().size())); }
    const RowMixState& mixOf(std::int64_t row) const
    {
        // The list of mix states can be shorter than the list of rows; the project above, for one,
        // gives states for two of its four rows. A row beyond its end is read as having default
        // values.
        static const RowMixState defaults;
        const auto& states = state->project().rowStates;
        return static_cast<std::size_t>(row) < states.size() ? states[static_cast<std::size_t>(row)] : defaults;
    }
    const EffectChain& chainOf(std::int64_t row) const
    {
        // Chains are kept by row id, so the index is translated first. A row without an entry
        // gives a shared empty chain, which lets callers treat having no entry and having no
        // effects alike.
        static const EffectChain none;
        const auto& chains = state->project().rowEffects;
        const auto found = chains.find(state->project().rows.at(static_cast<std::size_t>(row)).rowId);
        return found == chains.end() ? none : found->second;
    }
    std::string clipName(std::int64_t index) const { return "clip " + clips().at(static_cast<std::size_t>(index))->clipId; }
    std::string rowName(std::int64_t index) const
    {
        return "row " + std::to_string(index) + " (id " + std::to_string(state->project().rows.at(static_cast<std::size_t>(index)).rowId) + ")";
    }
    double startMs(std::int64_t index) const { return clipTimelineStartMs(*clips().at(static_cast<std::size_t>(index))); }
    double lengthMs(std::int64_t index) const
    {
        // The length on the timeline depends on the tempo as well as on the trims, so the editor's
        // present tempo context is passed in. The length of the audio alone would be wrong for
        // stretched clips.
        return clipTimelineDurationMs(*clips().at(static_cast<std::size_t>(index)), state->clips().clipTempoContext());
    }

    // Rows holding at least two clips, for a glue.
    std::vector<std::vector<std::int64_t>> clipsByRow() const
    {
        std::vector<std::vector<std::int64_t>> rows;
        // An ordered map, so the rows come out sorted by id in every run. The draw that follows
        // picks by position, and a changing order would make the same seed glue different clips.
        std::map<std::int64_t, std::vector<std::int64_t>> byRow;
        for (std::size_t i = 0; i < clips().size(); ++i)
            byRow[clips()[i]->rowId].push_back(static_cast<std::int64_t>(i));
        for (auto& [rowId, indices] : byRow)
            if (indices.size() >= 2)
                rows.push_back(indices);
        return rows;
    }

    // A drag of the clip inspector's gain or pitch slider to the value.
    Operation inspectorDrag(std::int64_t c, bool pitch, double value)
    {
        // The clip's id is taken while drawing and captured, because the inspector names clips by
        // id. The three calls start, move and end the drag, each on the gain or the pitch slider,
        // and give one undo step in all.
        return Operation { std::string(pitch ? "pitch of " : "gain of ") + clipName(c) + " to " + std::to_string(value),
                           [this, id = clips().at(static_cast<std::size_t>(c))->clipId, pitch, value] {
                               auto& panel = inspector();
                               pitch ? panel.clipPitchDragStarted(id) : panel.clipGainDragStarted(id);
                               pitch ? panel.clipPitchDragged(id, value) : panel.clipGainDragged(id, value);
                               pitch ? panel.clipPitchDragEnded(id) : panel.clipGainDragEnded(id);
                               return done();
                           } };
    }

    std::optional<Operation> clipOperation()
    {
        // An empty result means that this edit is not possible now, and the caller draws again.
        // All the drawing functions use it this way, so an edit which would record no step is
        // never run.
        if (clips().empty())
            return std::nullopt;
        // Drawn before the kind of edit is known, so every kind uses up this draw, even the
        // import, which does not need a clip.
        const auto c = anyClip();
        const auto& clip = *clips().at(static_cast<std::size_t>(c));
        // Twelve kinds with equal chances: 0 to 10 have their own case and 11 falls to the
        // default, the import.
        switch (below(12))
        {
            case 0:
            {
                const auto to = between(0.0, 6000.0);
                const auto row = anyRow();
                return Operation { "move " + clipName(c) + " to " + std::to_string(to) + " ms on " + rowName(row),
                                   [this, c, to, row] { return state->clips().handleMoveClips({ { c, to, row } }); } };
            }
            case 1:
            {
                const auto ms = [](std::chrono::microseconds t) { return static_cast<double>(t.count()) / 1000.0; };
                const double oldStart = ms(clip.trimStartRequested);
                const double oldEnd = ms(clip.trimEndRequested);
                // A clip shorter than 300 ms is left alone. At 300 ms the start moves by at most
                // 100 ms and the end by at most 67 of the remaining 200, which still leaves 133
                // ms, well above the 50 ms a clip must keep.
                if (oldEnd - oldStart < 300.0)
                    return std::nullopt;
                // The start moves by at least 10 ms, so the trim always changes something and
                // records a step, even if the draw for the end gives 0.
                const double newStart = oldStart + between(10.0, (oldEnd - oldStart) / 3.0);
                const double newEnd = oldEnd - between(0.0, (oldEnd - newStart) / 3.0);
                const double offsetMs = clip.offset * 1000.0;
                return Operation { "trim " + clipName(c) + " to " + std::to_string(newStart) + ".." + std::to_string(newEnd) + " ms",
                                   [this, c, newStart, newEnd, oldStart, oldEnd, offsetMs] {
                                       return state->clips().commitTimelineClipTrim(c, newStart, newEnd, oldStart, oldEnd, offsetMs);
                                   } };
            }
            case 2:
            {
                // The target lies between 60 and 160 percent of the present length: a draw of 75
                // on a clip of 1000 ms gives 750 ms.
                const auto target = std::round(lengthMs(c) * between(60.0, 160.0) / 100.0);
                return Operation { "stretch " + clipName(c) + " to " + std::to_string(target) + " ms",
                                   [this, c, target] { return Access::applyExactClipStretch(*state, c, target).then([](bool) {}); } };
            }
            case 3:
            {
                // The split falls between 25 and 75 percent of the clip, so with 400 ms or more
                // each part keeps at least 100 ms, twice the shortest part allowed.
                if (lengthMs(c) < 400.0)
                    return std::nullopt;
                const auto at = startMs(c) + std::round(lengthMs(c) * between(25.0, 75.0) / 100.0);
                return Operation { "split " + clipName(c) + " at " + std::to_string(at) + " ms",
                                   [this, c, at] { return Access::handleCutClipAt(*state, c, at); } };
            }
            case 4:
            {
                const auto rows = clipsByRow();
                if (rows.empty())
                    return std::nullopt;
                // Copied out of the list, since rows is gone by the time the lambda runs. All
                // clips of the chosen row are glued, however far apart they are.
                auto glued = rows[below(rows.size())];
                std::string text = "glue";
                for (const auto index : glued)
                    text += " " + clipName(index);
                return Operation { text, [this, glued] { return Access::handleGlueClips(*state, glued); } };
            }
            case 5:
                return Operation { "delete " + clipName(c), [this, c] { return Access::handleDeleteClip(*state, c); } };
            case 6:
            {
                if (clips().size() < 2)
                    return std::nullopt;
                // When the second draw hits the same clip, the whole edit is given up and drawn
                // anew, so the deletion always names two different clips.
                auto other = anyClip();
                if (other == c)
                    return std::nullopt;
                return Operation { "delete " + clipName(c) + " and " + clipName(other),
                                   [this, c, other] { return Access::handleDeleteClips(*state, { c, other }); } };
            }
            case 7:
            {
                const auto row = anyRow();
                const auto at = between(0.0, 8000.0);
                return Operation { "copy " + clipName(c) + ", paste on " + rowName(row) + " at " + std::to_string(at) + " ms",
                                   [this, c, row, at] {
                                       state->clips().handleCopyClip(c);
                                       return state->clips().handlePasteClipAt(row, at).then([](bool) {});
                                   } };
            }
            case 8:
            {
                // Drawn as whole hundredths from 0.00 to 3.00. A value equal to the present one is
                // refused, because a drag that ends where the clip already stands would leave the
                // runner waiting for a step.
                const auto gain = between(0.0, 300.0) / 100.0;
                if (gain == clip.gain)
                    return std::nullopt;
                return inspectorDrag(c, false, gain);
            }
            case 9:
            {
                const bool reversed = ! clip.isReversed;
                return Operation { std::string(reversed ? "reverse " : "unreverse ") + clipName(c),
                                   [this, c, reversed] { return inspector().setAudioClipReversedFromPanel(c, reversed); } };
            }
            case 10:
            {
                // Whole semitones from -12 to 12. The value the clip already has is refused for
                // the same reason as with the gain.
                const auto pitch = between(-12.0, 12.0);
                if (pitch == clip.pitchSemitones)
                    return std::nullopt;
                return inspectorDrag(c, true, pitch);
            }
            default:
            {
                const auto row = anyRow();
                const auto at = between(0.0, 8000.0);
                return Operation { "import take.wav on " + rowName(row) + " at " + std::to_string(at) + " ms", [this, row, at] {
                                       // The request is filled when the edit runs, with the row
                                       // index drawn before. Nothing happens between the draw and
                                       // the run, so that index still names the row in the printed
                                       // text.
                                       Access::AudioFileImport request;
                                       request.file = incoming() / "take.wav";
                                       request.row.index = row;
                                       request.startMs = at;
                                       request.uploadMethod = "import";
                                       return Access::insertAudioFileOnRow(*state, std::move(request)).then([](bool) {});
                                   } };
            }
        }
    }

    std::optional<Operation> rowOperation()
    {
        const auto r = anyRow();
        // Kept in a variable because cases 8 and 9 share their code and need to know which of the
        // two was drawn.
        const auto choice = below(13);
        switch (choice)
        {
            case 0:
                return Operation { "add row", [this] { return rowCommands().addRow(); } };
            case 1:
                return Operation { "insert row above " + rowName(r), [this, r] { return rowCommands().insertRowAbove(r); } };
            case 2:
                return Operation { "duplicate " + rowName(r), [this, r] { return rowCommands().duplicateRows({ r }); } };
            case 3:
                // Stops at two rows, so the special case in which deleting the only row clears it
                // cannot come up here, and there are always two rows to draw from for a group.
                if (rowCount() <= 2)
                    return std::nullopt;
                return Operation { "delete " + rowName(r), [this, r] { return Access::deleteRowWithUndo(*state, r); } };
            case 4:
            {
                // One of a thousand names. The one the row already has is refused, since a rename
                // to the same name is no change.
                const auto name = "Row " + std::to_string(below(1000));
                if (name == state->project().rows.at(static_cast<std::size_t>(r)).name)
                    return std::nullopt;
                return Operation { "rename " + rowName(r) + " to " + name, [this, r, name] { return Access::renameRowWithUndo(*state, r, name); } };
            }
            case 5:
            {
                const auto color = static_cast<std::int64_t>(below(8));
                if (color == state->project().rows.at(static_cast<std::size_t>(r)).color)
                    return std::nullopt;
                return Operation { "colour " + rowName(r) + " " + std::to_string(color),
                                   [this, r, color] { return Access::setRowColor(*state, r, color); } };
            }
            case 6:
            {
                // Always the opposite of the present state, so the edit changes something whatever
                // the row's state is.
                const bool muted = ! mixOf(r).muted;
                return Operation { std::string(muted ? "mute " : "unmute ") + rowName(r),
                                   [this, r, muted] { return Access::setRowMutedFromUi(*state, r, muted); } };
            }
            case 7:
            {
                const bool soloed = ! mixOf(r).soloed;
                return Operation { std::string(soloed ? "solo " : "unsolo ") + rowName(r),
                                   [this, r, soloed] { return Access::setRowSoloedFromUi(*state, r, soloed); } };
            }
            case 8:
            case 9:
            {
                const bool pan = choice == 9;
                // The old value is handed to the commit, so it has to be the one the user would
                // see at this moment. For a row without a mix state it is the default.
                auto from = pan ? mixOf(r).pan : mixOf(r).gain;
                // A group's lead row shows and moves its group's value.
                if (const auto* group = trackGroupLedBy(state->project().trackGroups, state->project().rows.at(static_cast<std::size_t>(r)).rowId))
                    from = pan ? group->pan : group->gain;
                // Pan is drawn from 0.00 to 1.00 and gain from 0.00 to 3.00, both in whole
                // hundredths. The comparison comes after the group's value was put in, so for a
                // lead row it is that value which must differ.
                const auto to = between(0.0, pan ? 100.0 : 300.0) / 100.0;
                if (to == from)
                    return std::nullopt;
                return Operation { std::string(pan ? "pan of " : "gain of ") + rowName(r) + " to " + std::to_string(to),
                                   [this, r, from, to, pan] {
                                       return pan ? rowCommands().commitRowPanFromUi(r, from, to)
                                                  : rowCommands().commitRowGainFromUi(r, from, to);
                                   } };
            }
            case 10:
            {
                const auto other = anyRow();
                // Row calls on a group's lead row reach the group's chain, not
                // the row's own: the lead (the upper row) may keep effects of
                // its own, the other row has none, and the sequences leave the
                // chains of grouped rows alone.
                if (other == r || ! chainOf(std::max(r, other)).empty())
                    return std::nullopt;
                return Operation { "group " + rowName(r) + " with " + rowName(other),
                                   [this, r, other] { return Access::createRowGroup(*state, { r, other }, std::string("Group")); } };
            }
            case 11:
                if (state->project().rows.at(static_cast<std::size_t>(r)).groupId.empty())
                    return std::nullopt;
                return Operation { "take " + rowName(r) + " out of its group", [this, r] { return Access::removeRowFromGroup(*state, r); } };
            default:
            {
                if (state->project().trackGroups.empty())
                    return std::nullopt;
                // The id is copied and captured instead of the group's position, and the printed
                // text shows the same id.
                const auto group = state->project().trackGroups.at(below(state->project().trackGroups.size())).id;
                return Operation { "fold or unfold group " + group,
                                   [this, group] { return Access::toggleRowGroupCollapsed(*state, group); } };
            }
        }
    }

    std::optional<Operation> effectOperation()
    {
        static const char* const builtIns[] = { "Delay", "Reverb", "Compressor", "EQ 3-Band", "Limiter" };
        const auto r = anyRow();
        // Rows in a group are passed over altogether, in line with the rule for forming groups:
        // effects are drawn just for rows whose calls reach their own chain.
        if (! state->project().rows.at(static_cast<std::size_t>(r)).groupId.empty())
            return std::nullopt;
        const auto& chain = chainOf(r);
        // For an empty chain no number is drawn and e is a placeholder 0. Of the cases below only
        // the insertion can go on then, and it does not use e.
        const auto e = chain.empty() ? 0 : static_cast<std::int64_t>(below(chain.size()));
        switch (below(5))
        {
            case 0:
            {
                const std::string effect = builtIns[below(std::size(builtIns))];
                return Operation { "insert " + effect + " on " + rowName(r), [this, r, effect] { return edits().insertRowEffect(r, effect); } };
            }
            case 1:
            {
                if (chain.empty())
                    return std::nullopt;
                // Copied, because chain refers to the project's own data, which the removal
                // changes while it runs.
                const auto name = chain[static_cast<std::size_t>(e)].effectId;
                return Operation { "remove effect " + std::to_string(e) + " of " + rowName(r),
                                   [this, r, e, name] { return edits().removeRowEffect(r, e, name, false); } };
            }
            case 2:
            {
                if (chain.size() < 2)
                    return std::nullopt;
                // Drawn from the same positions as e. An equal one is refused, as moving an effect
                // to its own place is no change.
                const auto to = static_cast<std::int64_t>(below(chain.size()));
                if (to == e)
                    return std::nullopt;
                return Operation { "move effect " + std::to_string(e) + " of " + rowName(r) + " to " + std::to_string(to),
                                   [this, r, e, to] { return edits().reorderRowEffects(r, e, to); } };
            }
            case 3:
            {
                if (chain.empty())
                    return std::nullopt;
                const bool bypassed = ! chain[static_cast<std::size_t>(e)].bypassed;
                return Operation { std::string(bypassed ? "bypass" : "enable") + " effect " + std::to_string(e) + " of " + rowName(r),
                                   [this, r, e, bypassed] { return edits().bypassRowEffect(r, e, bypassed); } };
            }
            default:
            {
                if (chain.empty())
                    return std::nullopt;
                std::vector<std::pair<std::string, double>> numbers;
                // Only numeric parameters are collected, since the new value is worked out by
                // arithmetic. An effect without any gives no edit.
                for (const auto& [key, value] : chain[static_cast<std::size_t>(e)].params.items())
                    if (value.is_number())
                        numbers.emplace_back(key, value.get<double>());
                if (numbers.empty())
                    return std::nullopt;
                const auto [param, from] = numbers[below(numbers.size())];
                // Half of the old value, which differs from it for every value but 0; for 0 a
                // fixed -3 is used. A threshold of -12 becomes -6, and one of 0 becomes -3.
                const auto to = from == 0.0 ? -3.0 : from * 0.5;
                return Operation { "set " + param + " of effect " + std::to_string(e) + " of " + rowName(r) + " to " + std::to_string(to),
                                   [this, r, e, param, from, to] { return edits().rowEffectParamCommitted(r, e, param, Value(from), Value(to)); } };
            }
        }
    }

    Operation nextOperation()
    {
        // Draws until an edit is possible. This comes to an end because adding a row is possible
        // in every state, so each round has some chance of success.
        for (;;)
        {
            std::optional<Operation> drawn;
            switch (below(3))
            {
                case 0: drawn = clipOperation(); break;
                case 1: drawn = rowOperation(); break;
                default: drawn = effectOperation(); break;
            }
            if (drawn.has_value())
                return std::move(*drawn);
        }
    }

    // Runs one operation, which must record one step.
    void runOperation(Operation operation)
    {
        // Noted before the edit runs, so that the edit which fails is the last line of the printed
        // sequence.
        ran.push_back(operation.text);
        SCOPED_TRACE(operation.text);
        auto& history = state->undoManager();
        // Once the stack holds 30 steps its depth no longer grows, as the oldest falls off when a
        // new one comes. So the wait below looks for another newest action instead of a greater
        // depth, and also for the end of any step still under way, before the next capture is
        // taken.
        const auto before = history.lastAction();
        const auto depth = history.undoDepth();
        const auto& outcome = finish(operation.run());
        ASSERT_TRUE(outcome.succeeded()) << failureText(outcome);
        ASSERT_TRUE(pumpUntil([&] { return history.lastAction() != before && ! history.anyStepUnderWay(); }, 10'000))
            << "no step was recorded";
        // At depth 12 this expects 13, at depth 30 it stays 30. A new edit must also empty the
        // redo stack, since the steps there belong to a state that no longer follows.
        EXPECT_EQ(history.undoDepth(), std::min(depth + 1, stackLimit));
        EXPECT_EQ(history.redoDepth(), 0);
    }

    // One undo or redo, which must move one step to the other stack.
    void step(bool undo)
    {
        auto& history = state->undoManager();
        // The depth of the stack that receives the step. It is the one to watch, as a step that
        // fails without an error outcome would not turn up there.
        const auto otherDepth = undo ? history.redoDepth() : history.undoDepth();
        const auto& stepped = finish(undo ? state->objects().undoCommands->performEditorUndo()
                                          : state->objects().undoCommands->performEditorRedo());
        ASSERT_TRUE(stepped.succeeded()) << failureText(stepped);
        ASSERT_EQ(undo ? history.redoDepth() : history.undoDepth(), otherDepth + 1) << "the step failed silently";
    }

    // The same, giving the expected capture.
    void stepOnce(bool undo, const Json& expected)
    {
        step(undo);
        // A fatal assertion in step() returns only from step(), so it is looked for here. Without
        // that, the comparison would add a second failure with the same cause.
        if (! HasFatalFailure())
            EXPECT_EQ(differences(expected, capture()), "");
    }

    // Undoes from captures[from] down to captures[to], then redoes up to captures[upTo].
    void walk(const std::vector<Json>& captures, std::size_t from, std::size_t to, std::size_t upTo)
    {
        // The texts in ran and the captures share their numbering: edit i leads from captures[i]
        // to captures[i + 1]. This holds only as long as nothing but edits is added to ran, so a
        // test that notes its undos there too cannot use this walk.
        for (std::size_t i = from; i-- > to;)
        {
            SCOPED_TRACE("undo of " + ran.at(i));
            stepOnce(true, captures[i]);
            if (HasFailure())
                return;
        }
        // Starts at the lowest state reached and may go beyond the state the walk began in. With
        // upTo equal to to nothing is redone, and the project stays in the undone state.
        for (std::size_t i = to; i < upTo; ++i)
        {
            SCOPED_TRACE("redo of " + ran.at(i));
            stepOnce(false, captures[i + 1]);
            if (HasFailure())
                return;
        }
    }

    // The names of the stack's newest records that carry a command, at most limit.
    static std::vector<std::string> persistedRun(const std::vector<ProjectUndoSnapshotRecord>& newestFirst, std::size_t limit)
    {
        std::vector<std::string> names;
        // Stops at the first record without a command. Such a step exists in memory only, and the
        // steps behind it cannot be reached after a reopening, even if they carry commands
        // themselves: of command, command, none, command just the first two count.
        while (names.size() < newestFirst.size() && names.size() < limit && newestFirst[names.size()].command.has_value())
            names.push_back(newestFirst[names.size()].description);
        return names;
    }

    // How many of the saved names the rebuilt records repeat from the newest on.
    static std::size_t matchingRun(const std::vector<std::string>& saved, const std::vector<ProjectUndoSnapshotRecord>& rebuilt)
    {
        // Counts from the newest on and stops at the first name that differs. If A, B, C were
        // saved and A, C came back, the result is 1 and not 2, as C would be undone from a state
        // that still contains B.
        std::size_t count = 0;
        while (count < saved.size() && count < rebuilt.size() && rebuilt[count].description == saved[count])
            ++count;
        return count;
    }

    // Seeded in SetUp from the test parameter. Every draw goes through this one generator, so a
    // run can be repeated from its seed alone, given the same standard library, whose
    // distributions are not fixed by the C++ standard.
    std::mt19937 random;
    // The texts of everything run so far, for the traces and for the list printed after a failure.
    std::vector<std::string> ran;
};

TEST_P(RandomUndoSequenceTest, UndoesAndRedoesAllAndAgainAfterReopening)
{
    // Between 30 and 80 edits, so the stack is always filled to its limit of 30, and the longer
    // runs push their oldest steps off it.
    const auto length = 30 + below(51);
    std::vector<Json> captures { capture() };
    for (std::size_t i = 0; i < length; ++i)
    {
        runOperation(nextOperation());
        if (HasFailure())
            return;
        captures.push_back(capture());
    }
    const auto depth = static_cast<std::size_t>(state->undoManager().undoDepth());
    ASSERT_EQ(depth, std::min<std::size_t>(length, stackLimit));
    // The index of the oldest state an undo can still reach. After 57 edits 30 steps are left, so
    // it is 27, and the captures before it are out of reach.
    const auto oldest = length - depth;
    {
        SCOPED_TRACE("in the session");
        walk(captures, length, oldest, length);
    }
    if (HasFailure())
        return;

    // A save at a random point of the history: every clip a step can bring
    // back is named by the history and its file stays in the audio folder.
    const auto point = oldest + below(depth + 1);
    // The last argument equals the target, so this only undoes and leaves the project at
    // captures[point]. The steps above point wait on the redo stack when the project is saved.
    walk(captures, length, point, point);
    if (HasFailure())
        return;
    // Taken before the save, because it is the save that decides by these names which files
    // without a live clip stay in the audio folder.
    const auto named = state->undoManager().restorableAudioFileNames();
    savedDocument();
    // Runs over every state that undo or redo can still reach, from oldest to length, and not just
    // the saved one. Each file such a state names must still be on disk after the save.
    for (std::size_t i = oldest; i <= length; ++i)
        for (const auto& track : captures[i]["document"]["tracks"])
        {
            const auto fileName = track.value("fileName", std::string());
            SCOPED_TRACE("state " + std::to_string(i) + ": " + fileName);
            EXPECT_TRUE(std::filesystem::is_regular_file(song() / "audio" / fileName)) << "the save removed it";
            // A file used in another state must be named by the history or belong to a clip that
            // is live now. For the saved state itself this need not be asked, since its clips are
            // the live ones.
            if (i != point)
                EXPECT_TRUE(named.count(fileName) != 0 || std::any_of(clips().begin(), clips().end(), [&](const EditorClip& clip) {
                                return clip->file.filename() == fileName;
                            })) << "no step names it";
        }
    // The part of each stack that can be expected back, read before the reopening gives the
    // history a new session. Row duplications may cut it short.
    const auto savedUndo = persistedRun(state->undoManager().undoHistoryNewestFirst(), depth);
    const auto savedRedo = persistedRun(state->undoManager().redoHistoryNewestFirst(), stackLimit);
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    SCOPED_TRACE("after reopening at step " + std::to_string(point));
    EXPECT_EQ(differences(captures[point], capture()), "") << "the project opens as it was saved";
    // A step on a row index the project lacks as it opens is not rebuilt (the
    // history reader judges rows then) and ends the rebuilt history there: what
    // is rebuilt is the saved history up to that step, walked whole.
    const auto undoWalk = matchingRun(savedUndo, state->undoManager().undoHistoryNewestFirst());
    const auto redoWalk = matchingRun(savedRedo, state->undoManager().redoHistoryNewestFirst());
    // What was matched must be all that was rebuilt. A greater depth would mean that a step in the
    // middle was left out and older ones were joined on behind it.
    EXPECT_EQ(undoWalk, static_cast<std::size_t>(state->undoManager().undoDepth())) << "an undo step is gone between rebuilt ones";
    EXPECT_EQ(redoWalk, static_cast<std::size_t>(state->undoManager().redoDepth())) << "a redo step is gone between rebuilt ones";
    // A rebuilt history that ends early is reported but does not fail the test. The index into the
    // names is valid because the branch picks the undo list only if its count fell short, and
    // otherwise the redo list, whose count then did.
    if (undoWalk != savedUndo.size() || redoWalk != savedRedo.size())
        std::cout << "seed " << GetParam() << ": after reopening " << undoWalk << " of " << savedUndo.size()
                  << " undo and " << redoWalk << " of " << savedRedo.size() << " redo steps stand as saved, cut at \""
                  << (undoWalk != savedUndo.size() ? savedUndo[undoWalk] : savedRedo[redoWalk]) << "\"\n";
    // With point = 40, 10 matched undo steps and 5 matched redo steps this goes down to
    // captures[30] and then up to captures[45]. The matched counts are used, so every step walked
    // is one whose text and capture are known.
    walk(captures, point, point - undoWalk, point + redoWalk);
}

// 5, 28, 36 and 60 found a row duplication's redo copying its clips as a later step had left them.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomUndoSequenceTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 28u, 36u, 60u));

// Edits that make, split, join and remove clips and rows and copy chains,
// with undo and redo drawn among them: after every step each clip, row,
// group and saved effect slot has an id no other holds, the engine holds the
// editor's rows under the same ids in the same order, a clip's row id is its
// row's and a slot's engine instance is on its row. A save and a reopen keep
// every id naming what it named.
class IdentitySequenceTest : public RandomUndoSequenceTest
{
protected:
    std::optional<Operation> identityOperation()
    {
        // Six kinds with equal chances. Three are made here because they give out new ids for
        // clips or slots; the other three pass on to the general drawing functions.
        switch (below(6))
        {
            case 0:
            {
                if (clips().empty())
                    return std::nullopt;
                // Nothing keeps the two draws apart, so the same clip may be named twice. The ids
                // have to stay unique in that case too.
                const auto first = anyClip();
                const auto second = anyClip();
                const auto at = between(0.0, 8000.0);
                return Operation { "step duplicate " + clipName(first) + " and " + clipName(second) + " to " + std::to_string(at) + " ms",
                                   [this, first, second, at] {
                                       return state->clips().handleStepDuplicateClips({ first, second }, at).then([](bool) {});
                                   } };
            }
            case 1:
            {
                if (clips().size() < 2)
                    return std::nullopt;
                const auto first = anyClip();
                const auto second = anyClip();
                const auto row = anyRow();
                const auto at = between(0.0, 8000.0);
                // A copy of clips on two rows reaches past the last row from some lanes.
                state->clips().handleCopyClips({ first, second });
                // The answer depends on what was copied, hence the copy while drawing. The lambda
                // copies again, so the edit carries all it needs and matches its printed text.
                if (! state->clips().canPasteCopiedClipAtRow(row))
                    return std::nullopt;
                return Operation { "copy " + clipName(first) + " and " + clipName(second) + ", paste on " + rowName(row) + " at "
                                       + std::to_string(at) + " ms",
                                   [this, first, second, row, at] {
                                       state->clips().handleCopyClips({ first, second });
                                       return state->clips().handlePasteClipAt(row, at).then([](bool) {});
                                   } };
            }
            case 2: return rowOperation();
            case 3: return effectOperation();
            case 4:
            {
                const auto from = anyRow();
                const auto to = anyRow();
                // Refuses a row pasted on itself, an empty source and rows in a group. For a
                // grouped row the call may reach the group's chain instead of the row's own.
                if (from == to || chainOf(from).empty() || ! state->project().rows.at(static_cast<std::size_t>(to)).groupId.empty()
                    || ! state->project().rows.at(static_cast<std::size_t>(from)).groupId.empty())
                    return std::nullopt;
                return Operation { "paste effects of " + rowName(from) + " on " + rowName(to), [this, from, to] {
                                       return edits().copyRowEffects(from).then([this, to] { return edits().pasteRowEffects(to); });
                                   } };
            }
            default: return clipOperation();
        }
    }

    // What is wrong with the ids now; empty when nothing.
    std::string identityFaults()
    {
        // The faults are gathered in a text instead of being asserted one by one, so a failure
        // shows all that is wrong at that moment. Often several ids break together, and the
        // combination tells which edit mixed them up.
        std::string faults;
        const auto& project = state->project();
        std::set<std::int64_t> rowIds;
        for (const auto& row : project.rows)
            if (row.rowId <= 0 || ! rowIds.insert(row.rowId).second)
                faults += "\n  row id " + std::to_string(row.rowId) + " is held twice or is no id";
        std::set<std::string> clipIds;
        std::set<std::int64_t> engineIds;
        for (const auto& clip : project.clips)
        {
            if (trimmed(clip->clipId).empty() || ! clipIds.insert(clip->clipId).second)
                faults += "\n  clip id \"" + clip->clipId + "\" is held twice or is blank";
            // Unlike a row id, an engine clip id of 0 is valid; only negative ones stand for none.
            if (clip->engineClipId < 0 || ! engineIds.insert(clip->engineClipId).second)
                faults += "\n  engine clip id " + std::to_string(clip->engineClipId) + " of " + clip->clipId + " is held twice or is none";
            // The range is tested first, and the short-circuit keeps an index outside the list
            // from being used. After that the clip's two ways of naming its row, by index and by
            // id, must agree.
            if (clip->rowIndex < 0 || clip->rowIndex >= rowCount()
                || project.rows[static_cast<std::size_t>(clip->rowIndex)].rowId != clip->rowId)
                faults += "\n  clip " + clip->clipId + " names row id " + std::to_string(clip->rowId) + " at index "
                          + std::to_string(clip->rowIndex) + ", which holds another row";
        }
        // These entries are kept beside the live clips under their ids. An id in both places would
        // leave it open which of the two a step means.
        for (const auto& [id, preserved] : project.preservedTracks)
            if (clipIds.count(id) != 0)
                faults += "\n  set-aside clip " + id + " shares its id with a live clip";
        std::set<std::string> groupIds;
        for (const auto& group : project.trackGroups)
            if (group.id.empty() || ! groupIds.insert(group.id).second)
                faults += "\n  group id \"" + group.id + "\" is held twice or is blank";
        for (const auto& row : project.rows)
            if (! row.groupId.empty() && groupIds.count(row.groupId) == 0)
                faults += "\n  row " + std::to_string(row.rowId) + " names group " + row.groupId + ", which is not there";
        // A saved slot is its row's alone, and so is its engine instance.
        std::map<std::string, std::int64_t> instanceRows;
        // Maps each slot to the first row found holding it. try_emplace leaves an existing entry
        // as it is, so when a slot turns up again, at->second still names the earlier row for the
        // message. The same slot twice in one row is caught as well.
        std::map<EffectSlotIdentity, std::int64_t> slotRows;
        for (std::size_t index = 0; index < project.rows.size(); ++index)
        {
            const auto rowId = project.rows[index].rowId;
            const auto saved = project.rowEffects.find(rowId);
            if (saved == project.rowEffects.end())
                continue;
            // Asked once per row that has a saved chain. If the engine does not answer, the check
            // ends at once with the faults found so far, as the instances could not be compared
            // anyway.
            const auto live = finish(TrameloEngine::getTrackEffectInstanceIdsForRow(static_cast<std::int64_t>(index)));
            if (! live.succeeded())
                return faults + "\n  the engine's instances of row " + std::to_string(rowId) + " could not be read";
            for (const auto& slot : saved->second)
            {
                if (const auto [at, fresh] = slotRows.try_emplace(slot.identity, rowId); ! fresh)
                    faults += "\n  a saved slot of row " + std::to_string(rowId) + " is also one of row " + std::to_string(at->second);
                // A slot without an instance id has nothing to look up in the engine. Its identity
                // has already been checked above.
                if (slot.runtimeInstanceId.empty())
                    continue;
                if (const auto [at, fresh] = instanceRows.try_emplace(slot.runtimeInstanceId, rowId); ! fresh)
                    faults += "\n  instance " + slot.runtimeInstanceId + " is held by rows " + std::to_string(at->second)
                              + " and " + std::to_string(rowId);
                // Finds an instance id that is unique but belongs to another row or to an effect
                // the engine has removed. Calls that use it would reach the wrong effect or none.
                if (std::find(live.value().begin(), live.value().end(), slot.runtimeInstanceId) == live.value().end())
                    faults += "\n  row " + std::to_string(rowId) + " keeps instance " + slot.runtimeInstanceId
                              + ", which the engine's row does not hold";
            }
        }
        const auto engineRows = finish(TrameloEngine::getRows());
        if (! engineRows.succeeded())
            return faults + "\n  the engine's rows could not be read";
        std::vector<std::string> editorOrder;
        std::vector<std::string> engineOrder;
        for (const auto& row : project.rows)
            editorOrder.push_back(std::to_string(row.rowId));
        for (const auto& entry : engineRows.value())
            engineOrder.push_back(reply::textForm(reply::entry(entry, "rowId")));
        // Whole lists are compared, so both a missing row and a different order count as a fault.
        // Both sides are turned into text, as the engine's reply is read in that form.
        if (editorOrder != engineOrder)
        {
            faults += "\n  the engine's rows are";
            for (const auto& id : engineOrder)
                faults += " " + id;
            faults += ", the editor's";
            for (const auto& id : editorOrder)
                faults += " " + id;
        }
        return faults;
    }

    // Each clip id with the file, start, trims and row id it names.
    std::map<std::string, std::string> clipIdentities() const
    {
        // Leaves out the engine clip ids, which a new session may give out differently. The offset
        // in seconds is printed with six decimals, that is to the microsecond, so a slightly moved
        // clip is noticed.
        std::map<std::string, std::string> named;
        for (const auto& clip : clips())
            named[clip->clipId] = clip->file.filename().string() + " at " + std::to_string(clip->offset) + " trims "
                                  + std::to_string(clip->trimStartRequested.count()) + ".."
                                  + std::to_string(clip->trimEndRequested.count()) + " on row " + std::to_string(clip->rowId);
        return named;
    }

    void runIdentityOperation()
    {
        std::optional<Operation> drawn;
        while (! drawn.has_value())
            drawn = identityOperation();
        // Goes through the general runner, so these edits too must record exactly one step and
        // empty the redo stack.
        runOperation(std::move(*drawn));
    }

    void undoOrRedo(bool undo)
    {
        // Noted in the printed sequence, as the ids depend on the undos and redos between the
        // edits. A list of edits alone would not reproduce the failure.
        ran.push_back(undo ? "undo" : "redo");
        step(undo);
    }
};

TEST_P(IdentitySequenceTest, IdsStayUniqueAndNameTheSameThings)
{
    // Between 40 and 80 actions, undos and redos included.
    const auto length = 40 + below(41);
    for (std::size_t i = 0; i < length; ++i)
    {
        const auto& history = state->undoManager();
        // Of ten equally likely values, 0 and 1 undo and 2 and 3 redo. If there is nothing to
        // undo, 0 and 1 fall through to the redo branch, and if that is empty too, a new edit
        // runs. An edit after an undo throws away the redo steps, so ids given out by them become
        // free while the project moves on.
        const auto choice = below(10);
        if (choice < 2 && history.undoDepth() > 0)
            undoOrRedo(true);
        else if (choice < 4 && history.redoDepth() > 0)
            undoOrRedo(false);
        else
            runIdentityOperation();
        if (HasFailure())
            return;
        // Checked after every single action, so the last line of the sequence is the one that
        // broke an id. The captures are not compared here.
        ASSERT_EQ(identityFaults(), "") << "after " << ran.back();
    }
    // Taken before the save and compared after the reopening: each clip id must still stand for
    // the same file, start, trims and row. Unique ids alone would not show that two clips had
    // swapped theirs.
    const auto before = clipIdentities();
    savedDocument();
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    SCOPED_TRACE("after reopening");
    ASSERT_EQ(identityFaults(), "");
    EXPECT_EQ(clipIdentities(), before);
    // The rebuilt history steps on ids the new session gave out.
    for (int i = 0; i < 6 && state->undoManager().undoDepth() > 0; ++i)
    {
        // Up to six undos, fewer if the rebuilt history is shorter. Each brings back things
        // recorded under ids of the earlier session, which must not meet ids in use now.
        undoOrRedo(true);
        if (HasFailure())
            return;
        ASSERT_EQ(identityFaults(), "") << "after undo " << i + 1;
    }
    for (int i = 0; i < 3; ++i)
    {
        // New edits on top of the undone history, because the new session now gives out ids of its
        // own. One that a clip, row or slot already holds would show up in the check that follows.
        runIdentityOperation();
        if (HasFailure())
            return;
        ASSERT_EQ(identityFaults(), "") << "after " << ran.back();
    }
}

// The end of the range is not included, so these are seeds 1 to 12. They run other sequences than
// the same seeds in the test above, since the draws are used differently here.
INSTANTIATE_TEST_SUITE_P(Seeds, IdentitySequenceTest, ::testing::Range(1u, 13u));

} // namespace
} // namespace tramelo
