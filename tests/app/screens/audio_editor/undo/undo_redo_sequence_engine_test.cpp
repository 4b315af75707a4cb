// One fixed sequence of editor operations per area, one undo step each, on a
// project with rows, clips, chains, automation and a master: after every
// step the document and what the engine holds (rows, chains, clips) are
// taken; undoing all the way back gives each of them again newest first,
// and redoing all the way forward gives them again oldest first. The same
// once the history was saved with the project and rebuilt in a new editor
// and engine session.
#include "app/models/automation_point.h"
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

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>

namespace tramelo
{
namespace
{
using Value = embedding::EncodableValue;
using testing::failureText;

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

class UndoRedoSequenceTest : public testing::EditorReopenTest
{
protected:
    struct Step
    {
        const char* kind;
        std::function<async::Task<>()> run;
        // A step kept in memory only: the saved history starts after it.
        bool saved = true;
    };

    void SetUp() override
    {
        EditorReopenTest::SetUp();
        for (const auto* name : { "a", "b", "c", "d", "e", "f" })
        {
            const float frequency = 200.0f + 50.0f * static_cast<float>(name[0] - 'a');
            ASSERT_TRUE(tramelo_engine::testing::writeTestWav(
                juce::File((song() / "audio" / (std::string(name) + ".wav")).string()), 2, 44'100, 44'100.0,
                [frequency](int, int frame) { return 0.4f * std::sin(6.2831853f * frequency * static_cast<float>(frame) / 44'100.0f); }));
        }
        std::ofstream(song() / "project.json") << sequenceProject;
        startSession();
        settleSavedChains();
    }

    // The saved chains as read back from the engine (every value, the display
    // names), as the editor keeps them once a chain was touched: the steps'
    // changes then stand out from that first read.
    void settleSavedChains()
    {
        ASSERT_TRUE(finish(chains().refreshAllPersistedEffectSnapshots()).succeeded());
        ASSERT_TRUE(finish(chains().refreshPersistedMasterEffectSnapshot()).succeeded());
    }

    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }
    EditorEffectChains& chains() { return *state->objects().effectChains; }
    EditorRowCommands& rowCommands() { return state->rowCommands(); }
    EditorClipInspector& inspector() { return state->rightPanel().clipInspector(); }

    std::int64_t clip(const std::string& clipId) const { return clipIndex(clipId); }

    std::int64_t row(std::int64_t rowId) const { return Access::rowIndexForId(*state, rowId); }

    // What the engine holds that the steps change: its rows in order, every
    // chain (effect, bypass, values) and a playable clip for every editor clip.
    Json engineCapture()
    {
        const auto chainJson = [](const async::Outcome<EffectChain>& chain) {
            EXPECT_TRUE(chain.succeeded()) << failureText(chain);
            Json out = Json::array();
            if (chain.succeeded())
                for (const auto& effect : chain.value())
                    out.push_back(Json { { "id", effect.effectId }, { "bypassed", effect.bypassed }, { "params", effect.params } });
            return out;
        };
        Json capture = Json::object();
        const auto rows = finish(TrameloEngine::getRows());
        EXPECT_TRUE(rows.succeeded()) << failureText(rows);
        capture["rows"] = Json::array();
        if (rows.succeeded())
            for (const auto& entry : rows.value())
                capture["rows"].push_back(Json { { "rowId", reply::textForm(reply::entry(entry, "rowId")) },
                                                 { "name", reply::textForm(reply::entry(entry, "name")) },
                                                 { "iconId", reply::textForm(reply::entry(entry, "iconId")) } });
        for (std::size_t index = 0; index < state->project().rows.size(); ++index)
            capture["chains"].push_back(chainJson(
                finish(chains().captureRowChain(static_cast<std::int64_t>(index), state->project().rows[index].rowId))));
        capture["master"] = chainJson(finish(chains().captureMasterChain()));
        std::set<std::int64_t> engineIds;
        Json clips = Json::array();
        for (const auto& editorClip : state->project().clips)
        {
            const auto duration = finish(TrameloEngine::getTrackDuration(editorClip->engineClipId));
            const bool playable = engineIds.insert(editorClip->engineClipId).second && duration.succeeded()
                                  && duration.value() > 0.0;
            clips.push_back(Json { { "clipId", editorClip->clipId }, { "playable", playable } });
        }
        capture["clips"] = clips;
        return capture;
    }

    Json capture() { return Json { { "document", testing::projectDocumentOf(*state) }, { "engine", engineCapture() } }; }

    // Runs the steps, each of which must record exactly one step; the capture
    // before the first and after each.
    std::vector<Json> runSteps(const std::vector<Step>& steps)
    {
        std::vector<Json> captures { capture() };
        for (const auto& step : steps)
        {
            SCOPED_TRACE(step.kind);
            const auto depth = state->undoManager().undoDepth();
            const auto& outcome = finish(step.run());
            EXPECT_TRUE(outcome.succeeded()) << failureText(outcome);
            EXPECT_TRUE(pumpUntil([&] { return state->undoManager().undoDepth() > depth; }, 10'000)) << "no step was recorded";
            EXPECT_EQ(state->undoManager().undoDepth(), depth + 1);
            captures.push_back(capture());
            EXPECT_NE(differences(captures[captures.size() - 2], captures.back()), "") << "the step changed nothing";
        }
        return captures;
    }

    // Undoes every step, then redoes every step, comparing after each.
    void walkBackAndForth(const std::vector<Step>& steps, const std::vector<Json>& captures, std::size_t first = 0)
    {
        ASSERT_EQ(state->undoManager().undoDepth(), static_cast<int>(steps.size() - first));
        for (std::size_t i = steps.size(); i-- > first;)
        {
            SCOPED_TRACE(std::string("undo of ") + steps[i].kind);
            const auto redoDepth = state->undoManager().redoDepth();
            const auto& undone = finish(state->objects().undoCommands->performEditorUndo());
            ASSERT_TRUE(undone.succeeded()) << failureText(undone);
            ASSERT_EQ(state->undoManager().redoDepth(), redoDepth + 1) << "the step undid without failing";
            EXPECT_EQ(differences(captures[i], capture()), "");
        }
        for (std::size_t i = first; i < steps.size(); ++i)
        {
            SCOPED_TRACE(std::string("redo of ") + steps[i].kind);
            const auto undoDepth = state->undoManager().undoDepth();
            const auto& redone = finish(state->objects().undoCommands->performEditorRedo());
            ASSERT_TRUE(redone.succeeded()) << failureText(redone);
            ASSERT_EQ(state->undoManager().undoDepth(), undoDepth + 1) << "the step redid without failing";
            EXPECT_EQ(differences(captures[i + 1], capture()), "");
        }
    }

    // The whole check: in the session, then after saving and reopening.
    void check(const std::vector<Step>& steps)
    {
        if (HasFatalFailure())
            return;
        const auto captures = runSteps(steps);
        if (HasFailure())
            return;
        {
            SCOPED_TRACE("in the session");
            walkBackAndForth(steps, captures);
        }
        if (HasFailure())
            return;
        savedDocument();
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        SCOPED_TRACE("after reopening");
        std::size_t firstSaved = 0;
        for (std::size_t i = 0; i < steps.size(); ++i)
            if (! steps[i].saved)
                firstSaved = i + 1;
        ASSERT_EQ(state->undoManager().undoDepth(), static_cast<int>(steps.size() - firstSaved))
            << "every step after the last one kept in memory is rebuilt from its command";
        EXPECT_EQ(differences(captures.back(), capture()), "") << "the project opens as it was saved";
        walkBackAndForth(steps, captures, firstSaved);
    }

    static async::Task<> done() { return async::Task<>::completed(); }

    // A drag of the master rack's gain or pan from one value to another.
    async::Task<> dragMaster(bool pan, double from, double to)
    {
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
    check({
        { "move clip", [&] { return state->clips().handleMoveClips({ { clip("b"), 2500.0, row(5) } }); } },
        { "move clip to another row", [&] { return state->clips().handleMoveClips({ { clip("e"), 600.0, row(14) } }); } },
        { "trim", [&] {
              const auto& trimmed = *state->project().clips.at(static_cast<std::size_t>(clip("c")));
              const auto ms = [](std::chrono::microseconds t) { return static_cast<double>(t.count()) / 1000.0; };
              return state->clips().commitTimelineClipTrim(clip("c"), 100.0, 800.0, ms(trimmed.trimStartRequested),
                                                           ms(trimmed.trimEndRequested), trimmed.offset * 1000.0);
          } },
        { "cut", [&] { return Access::handleCutClipAt(*state, clip("d"), 1700.0); } },
        { "paste", [&] {
              state->clips().handleCopyClip(clip("a"));
              return state->clips().handlePasteClipAt(row(12), 3000.0).then([](bool) {});
          } },
        { "clip gain", [&] {
              inspector().clipGainDragStarted("a");
              inspector().clipGainDragged("a", 1.0);
              inspector().clipGainDragEnded("a");
              return done();
          } },
        { "clip pitch", [&] {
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
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File((song() / "audio" / "g.wav").string()), 2, 48'000, 48'000.0,
                                                      [](int, int frame) { return 0.3f * std::sin(0.05f * static_cast<float>(frame)); }));
    auto document = parseJsonText(sequenceProject).value();
    document["tracks"].push_back(Json { { "clipId", "g" }, { "fileName", "g.wav" }, { "rowId", 12 }, { "offset", 2.0 } });
    document["ui"] = Json { { "crossfadeMode", "cut" } };
    std::ofstream(song() / "project.json") << writeJsonText(document);
    reopenInANewEngineSession();
    settleSavedChains();
    ASSERT_EQ(state->project().settings.crossfadeMode, "cut");

    const auto onRow = [this](std::int64_t rowId) {
        std::vector<std::int64_t> indices;
        for (std::size_t i = 0; i < state->project().clips.size(); ++i)
            if (state->project().clips[i]->rowId == rowId)
                indices.push_back(static_cast<std::int64_t>(i));
        return indices;
    };
    check({
        { "move before 0", [&] { return state->clips().handleMoveClips({ { clip("e"), -250.0, row(12) } }); } },
        { "move onto a clip of another row", [&] { return state->clips().handleMoveClips({ { clip("b"), 1500.0, row(9) } }); } },
        { "cut just past the start", [&] { return Access::handleCutClipAt(*state, clip("a"), 51.0); } },
        { "cut just before the end", [&] { return Access::handleCutClipAt(*state, clip("c"), 949.0); } },
        { "reverse", [&] { return inspector().setAudioClipReversedFromPanel(clip("f"), true); } },
        { "cut a reversed clip", [&] { return Access::handleCutClipAt(*state, clip("f"), 300.0); } },
        { "paste three hours in", [&] {
              state->clips().handleCopyClip(clip("a"));
              return state->clips().handlePasteClipAt(row(12), 3.0 * 3600'000.0).then([](bool) {});
          } },
        { "glue over a gap across rates", [&] { return Access::handleGlueClips(*state, { clip("e"), clip("g") }); } },
        { "glue reversed parts", [&] { return Access::handleGlueClips(*state, onRow(14)); } },
        { "stretch to the tempo limit", [&] {
              state->clips().handleStretchClipResize(clip("a"), 36'000'000.0);
              return state->clips().handleStretchClipResizeCommit(clip("a"));
          } },
        { "trim to the shortest", [&] {
              const auto& trimmed = *state->project().clips.at(static_cast<std::size_t>(clip("c")));
              return state->clips().commitTimelineClipTrim(clip("c"), 100.0, 150.0, 0.0,
                                                           static_cast<double>(trimmed.trimEndRequested.count()) / 1000.0,
                                                           trimmed.offset * 1000.0, 100.0);
          } },
        { "delete clips far apart", [&] {
              return Access::handleDeleteClips(*state, { clip("d"), static_cast<std::int64_t>(state->project().clips.size()) - 1 });
          } },
    });
}

// A glue and a cut undone before the save name files and clips only their
// redo brings back: the save keeps the glued render, and after reopening both
// redo to the project as it was before their undo.
TEST_F(UndoRedoSequenceTest, StepsUndoneBeforeASaveRedoAfterReopening)
{
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { clip("a"), clip("b") })).succeeded());
    ASSERT_TRUE(finish(Access::handleCutClipAt(*state, clip("c"), 400.0)).succeeded());
    ASSERT_EQ(state->undoManager().undoDepth(), 2);
    const auto done = capture();
    const auto glued = state->project().clips.at(state->project().clips.size() - 2)->file;
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    const auto undone = capture();
    savedDocument();
    EXPECT_TRUE(std::filesystem::is_regular_file(glued)) << glued;
    reopenInANewEngineSession();
    ASSERT_EQ(state->undoManager().redoDepth(), 2);
    EXPECT_EQ(differences(undone, capture()), "");
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
    EXPECT_EQ(differences(done, capture()), "");
}

// A row duplication copies its clips as they stood when it was asked for:
// its redo, after a later trim went to a clip that a deletion's undo then
// brought back as a new object, copies the untrimmed clip again.
TEST_F(UndoRedoSequenceTest, ADuplicatedRowRedoesWithItsClipsAsCopied)
{
    check({
        { "duplicate row", [&] { return rowCommands().duplicateRows({ row(5) }); }, false },
        { "trim the source", [&] {
              const auto& trimmed = *state->project().clips.at(static_cast<std::size_t>(clip("a")));
              const auto ms = [](std::chrono::microseconds t) { return static_cast<double>(t.count()) / 1000.0; };
              return state->clips().commitTimelineClipTrim(clip("a"), 200.0, 700.0, ms(trimmed.trimStartRequested),
                                                           ms(trimmed.trimEndRequested), trimmed.offset * 1000.0);
          } },
        { "delete the source", [&] { return Access::handleDeleteClip(*state, clip("a")); } },
    });
}

TEST_F(UndoRedoSequenceTest, EffectAndTempoStepsUndoAndRedoExactly)
{
    check({
        { "insert effect", [&] { return edits().insertRowEffect(row(9), "Delay"); } },
        { "reorder effects", [&] { return edits().reorderRowEffects(row(5), 0, 1); } },
        { "bypass effect", [&] { return edits().bypassRowEffect(row(5), 0, true); } },
        { "effect value", [&] { return edits().rowEffectParamCommitted(row(9), 0, "Threshold", Value(-12.0), Value(-20.0)); } },
        { "remove effect", [&] { return edits().removeRowEffect(row(5), 1, "Reverb", false); } },
        { "paste effects", [&] {
              return edits().copyRowEffects(row(9)).then([this] { return edits().pasteRowEffects(row(12)); });
          } },
        { "clear effects", [&] { return edits().clearRowEffects(row(5)); } },
        { "row preset", [&] {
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
              return chains().captureSavedMasterEffects().then([this](MasterEffectsSnapshot before) {
                  MasterEffectsSnapshot after { { EffectSnapshot::make("Limiter", false, Json { { "Threshold", -3.0 } }),
                                                  EffectSnapshot::make("Compressor", true, Json { { "Threshold", -20.0 } }) } };
                  return edits().masterPresetCommitted(std::move(before), std::move(after));
              });
          } },
        { "clear master effects", [&] { return edits().clearMasterEffects({}); } },
        { "tempo", [&] { return state->tempo().applyProjectTempoChange(96.0, true); } },
        { "metre", [&] {
              state->tempo().setProjectTimeSignatureFromUi(3, 4);
              return state->tempo().commitPendingProjectTempoUndo();
          } },
        { "key", [&] { return state->tempo().setProjectKeyFromUi("C major"); } },
        { "stretch mode", [&] { return Access::enableTempoFollowForProjectAudio(*state, true).then([](std::int64_t) {}); } },
    });
}

} // namespace
} // namespace tramelo
