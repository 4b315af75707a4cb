// A project edited with one step of each effect and automation kind the
// editor keeps with the project, saved and opened again in a new editor and
// engine session: undoing the steps one by one through the editor's undo
// gives back, after each, the chains the engine holds, the automation lanes
// and the saved document as they were before that step, and redoing them
// what each step had made.
#include "app/models/automation_point.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/row_mix_state.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace tramelo
{
namespace
{
using Value = embedding::EncodableValue;
using testing::failureText;

// The tests reach the editor through `state` on every use instead of keeping parts of it, because
// a reopen puts a new editor and a new engine session behind the same fixture. Edits come either
// from the editor's operations through edits(), or from command text through executeCommand().
// Both leave steps in the undo history, which the saved project then has to carry across the
// reopen.
class EffectUndoReopenTest : public testing::EditorReopenTest
{
protected:
    // Looked up through `state` on each call, so the result belongs to the editor that is open
    // now. A reference kept across a reopen would belong to the closed one.
    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }
    EditorEffectChains& chains() { return *state->objects().effectChains; }

    // A fresh read of what the steps change: each chain as the engine holds it
    // (effect, bypass, values) and each row's automation as the editor holds it.
    Json freshCapture()
    {
        // The array keeps the order of the chain, so two chains with the same effects in different
        // places compare as different.
        const auto chainJson = [](const EffectChain& chain) {
            Json out = Json::array();
            for (const auto& effect : chain)
                out.push_back(Json { { "id", effect.effectId }, { "bypassed", effect.bypassed }, { "params", effect.params } });
            return out;
        };
        Json capture = Json::object();
        // Rows are walked by position, while the row id goes along with it into the chain read and
        // into the capture. In startingProject position 1 is row id 9, so the two numbers can't
        // stand in for each other.
        for (std::size_t row = 0; row < state->project().rows.size(); ++row)
        {
            const auto rowId = state->project().rows[row].rowId;
            const auto chain = finish(chains().captureRowChain(static_cast<std::int64_t>(row), rowId));
            // EXPECT and not ASSERT, as this function returns a value and a fatal assertion can
            // only be used where the return type is void. A failed read is reported here and goes
            // into the capture as null.
            EXPECT_TRUE(chain.succeeded()) << failureText(chain);
            // at() needs a state for each row of the project, including one whose project file
            // lists none, such as row id 12 in startingProject.
            const auto& mix = state->project().rowStates.at(row);
            Json lanes = Json::array();
            for (const auto& target : mix.targetLanes)
                lanes.push_back(target.lane.toJson());
            // Clips are grouped by target id, and a key appears only with its first clip. A target
            // left with an empty list after an undo therefore compares equal to a target that was
            // never there.
            Json clips = Json::object();
            for (const auto& [targetId, list] : mix.automationClips)
                for (const auto& clip : list)
                    clips[targetId].push_back(clip.toJson());
            capture["rows"].push_back(Json { { "rowId", rowId },
                                             { "effects", chain.succeeded() ? chainJson(chain.value()) : Json() },
                                             { "volume", automationPointsToJson(mix.volumeAutomation) },
                                             { "lanes", lanes },
                                             { "clips", clips } });
        }
        const auto master = finish(chains().captureMasterChain());
        EXPECT_TRUE(master.succeeded()) << failureText(master);
        capture["master"] = master.succeeded() ? chainJson(master.value()) : Json();
        return capture;
    }

    // The value the engine reports for a parameter, by its name or id.
    static Value valueIn(const std::vector<embedding::EncodableMap>& descriptions, const std::string& parameter)
    {
        // The first description whose name or id matches wins, ignoring case. With no match the
        // failure is recorded and an empty value returned, so the caller runs on and the test
        // still ends as failed.
        for (const auto& description : descriptions)
            for (const auto* key : { "name", "id" })
                if (juce::String(reply::textForm(reply::entry(description, key))).equalsIgnoreCase(juce::String(parameter)))
                    return reply::entry(description, "value");
        ADD_FAILURE() << "no parameter " << parameter;
        return {};
    }

    // Gives the old value for a parameter edit. It has to be read before the edit changes the
    // engine; as an argument of the edit's own call it is, since arguments are evaluated before
    // the call.
    Value parameterValue(std::int64_t row, std::int64_t slot, const std::string& parameter)
    {
        return valueIn(finish(TrameloEngine::getTrackPluginParameters(row, slot)).value(), parameter);
    }

    Value masterParameterValue(std::int64_t slot, const std::string& parameter)
    {
        return valueIn(finish(TrameloEngine::getMasterPluginParameters(slot)).value(), parameter);
    }

    // A step no editor operation makes yet (the automation editor's, a bypass
    // by instance), made from its command by the editor's own reader and run
    // through the undo history as an operation would.
    async::Task<> executeCommand(const std::string& text)
    {
        auto command = parseJsonText(text);
        EXPECT_TRUE(command.ok()) << text;
        // Text that doesn't parse reaches the reader as a null command, so the value of a failed
        // parse is never taken.
        auto step = state->undo().actionFromPersistedCommand(command.ok() ? std::move(command).value() : Json(), "restored");
        EXPECT_NE(step, nullptr) << text;
        // A fatal assertion can't be used here because of the return type, so a missing step
        // becomes a failed task. The caller then sees it as a failed outcome, like that of a step
        // that ran and failed.
        if (step == nullptr)
            return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("no step")));
        return state->undoManager().execute(step);
    }

    // Returns JSON text to be spliced into a command as its oldPoints. Undo gives back whatever
    // the command names as old, so this has to be the row's automation at the moment the command
    // is made.
    std::string pointsOf(std::size_t row) const
    {
        return writeJsonText(automationPointsToJson(state->project().rowStates.at(row).volumeAutomation));
    }

    std::string lanePointsOf(std::size_t row, const std::string& targetId) const
    {
        // A row without a lane for the target gives an empty array, which is still valid JSON
        // inside a command.
        for (const auto& target : state->project().rowStates.at(row).targetLanes)
            if (target.lane.targetId == targetId)
                return writeJsonText(automationPointsToJson(target.lane.points));
        return "[]";
    }

    // Row 0 (id 5) and the master each hold EQ 3-Band, a plug-in missing on
    // this machine and a Compressor.
    void openWithAMissingPlugin()
    {
        const std::string chain = R"([
            {"effectId": "EQ 3-Band", "bypassed": false, "params": {"Low Gain": 3.0}},
            {"effectId": "VST3:Absent Gain", "displayName": "Absent Gain", "bypassed": false, "params": {"Gain": 0.5}},
            {"effectId": "Compressor", "bypassed": false, "params": {"Threshold": -18.0}}])";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before startSession() opens the project. The same chain text goes into the
        // row and the master, which lets one list of expected ids serve both.
        std::ofstream(song() / "project.json") << R"({
            "version": 6, "name": "Missing", "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}],
            "rowEffects": [{"row": 0, "rowId": 5, "effects": )" + chain + R"(}],
            "master": {"gain": 2.0, "pan": 0.5, "effects": {"effects": )" + chain + "}}}";
        startSession();
    }

    static std::vector<std::string> idsOf(const EffectChain& effects)
    {
        // Order and duplicates are kept, so comparing the ids shows a plug-in that came back twice
        // or in the wrong place.
        std::vector<std::string> ids;
        for (const auto& effect : effects)
            ids.push_back(effect.effectId);
        return ids;
    }
};

// The row ids 5, 9 and 12 differ from the positions 0, 1 and 2, so a step that mixed up the two
// would miss its row. Row 12 starts without effects and receives the paste; no row starts with a
// lane for mix:gain, the target of the clip step.
const char* const startingProject = R"({
    "version": 6, "name": "Effect steps", "tempoBpm": 120,
    "rows": [{"rowId": 5, "name": "Keys", "iconId": 2, "kind": "audio"},
             {"rowId": 9, "name": "Bass", "iconId": 4, "kind": "audio"},
             {"rowId": 12, "name": "Pads", "iconId": 1, "kind": "audio"}],
    "rowStates": [
        {"row": 0, "rowId": 5, "volumeAutomation": [{"x": 0.0, "volume": 0.5}, {"x": 1000.0, "volume": 0.75}],
         "automationLanes": [{"targetId": "mix:pan", "label": "Pan", "effectIndex": -1, "paramId": "pan", "type": "mix",
                              "min": 0.0, "max": 1.0, "points": [{"x": 0.0, "volume": 0.25}]}]},
        {"row": 1, "rowId": 9,
         "automationLanes": [{"targetId": "mix:pan", "label": "Pan", "effectIndex": -1, "paramId": "pan", "type": "mix",
                              "min": 0.0, "max": 1.0, "points": [{"x": 0.0, "volume": 0.5}, {"x": 2000.0, "volume": 0.9}]}]}],
    "rowEffects": [
        {"row": 0, "rowId": 5, "effects": [
            {"effectId": "Reverb", "bypassed": false, "params": {"Mix": 30.0}},
            {"effectId": "Delay", "bypassed": false, "params": {"Mix": 13.0}}]},
        {"row": 1, "rowId": 9, "effects": [
            {"effectId": "Compressor", "bypassed": false, "params": {"Threshold": -12.0}}]}],
    "master": {"gain": 2.0, "pan": 0.5, "effects": {"effects": [
        {"effectId": "Limiter", "bypassed": false, "params": {"Threshold": 0.0}}]}}})";

TEST_F(EffectUndoReopenTest, EachOfTheElevenStepsUndoesAfterReopeningToTheCaptureFromBeforeItAndRedoesAgain)
{
    std::ofstream(song() / "project.json") << startingProject;
    startSession();
    // A fatal assertion inside a called function ends only that function, so the test has to ask
    // for it and stop by itself.
    if (HasFatalFailure())
        return;

    // Before each step: the fresh capture and the saved document.
    std::vector<std::pair<Json, Json>> before;
    // Runs parallel to `before`: before[i] is the project as it was just ahead of the step named
    // kinds[i]. Each step therefore needs exactly one remember() in front of it.
    std::vector<std::string> kinds;
    // A kind is added only once its step has succeeded. The assertion leaves just this lambda, so
    // after a failure the later steps still run until the HasFatalFailure() check behind them.
    const auto step = [&](const char* kind, async::Task<> running) {
        const auto& outcome = finish(running);
        ASSERT_TRUE(outcome.succeeded()) << kind << ": " << failureText(outcome);
        kinds.push_back(kind);
    };
    // C++ doesn't fix which of the two arguments is evaluated first. For the folding of clips by
    // the save this makes no difference, because the only step that makes clips comes after the
    // last remember().
    const auto remember = [&] { before.emplace_back(freshCapture(), savedDocument()); };

    remember();
    step("rowEffectBypass", edits().bypassRowEffect(0, 1, true));
    remember();
    // The old value is what the engine reports for the first effect of row 0, not the 30.0 written
    // in the project file.
    step("rowEffectParam", edits().rowEffectParamCommitted(0, 0, "Mix", parameterValue(0, 0, "Mix"), Value(40.0)));
    remember();
    {
        // The row goes from one effect, the Compressor, to two others. The bypass by instance
        // further down depends on this result: it needs EQ 3-Band in slot 1 of this row.
        const auto presetBefore = finish(chains().captureSavedRowEffects(1)).value();
        RowEffectsSnapshot presetAfter { 1, 9, { EffectSnapshot::make("Reverb", false, Json { { "Mix", 60.0 } }),
                                                 EffectSnapshot::make("EQ 3-Band", false, Json { { "Low Gain", 2.0 } }) } };
        step("trackPreset", edits().rowPresetCommitted(presetBefore, presetAfter));
    }
    remember();
    step("masterEffectParam",
         edits().masterEffectParamCommitted(0, "Threshold", masterParameterValue(0, "Threshold"), Value(-6.0)));
    remember();
    // Copying isn't counted as a step: it gets no remember() and no kind, and the undo depth of 11
    // below leaves no room for it. The paste goes into the empty row 2, so its undo has to leave
    // that row without effects.
    ASSERT_TRUE(finish(edits().copyRowEffects(0)).succeeded());
    step("rowEffectsSnapshot", edits().pasteRowEffects(2));
    remember();
    {
        const auto master = finish(chains().captureSavedMasterEffects()).value();
        MasterEffectsSnapshot preset { { EffectSnapshot::make("Limiter", false, Json { { "Threshold", -3.0 } }),
                                         EffectSnapshot::make("Compressor", true, Json { { "Threshold", -20.0 } }) } };
        step("masterPreset", edits().masterPresetCommitted(master, preset));
    }
    remember();
    // Follows the master preset, so undoing it has to rebuild a chain of two effects, the Limiter
    // and the Compressor, with their values.
    step("masterEffectsSnapshot", edits().clearMasterEffects({}));
    remember();
    {
        // The instance id is read from the running engine and stored in the command. The effect id
        // and occurrence beside it also name the slot: occurrence 0 of EQ 3-Band in the chain
        // Reverb, EQ 3-Band is slot 1. The size is asserted first because instances[1] is read
        // without a bounds check.
        const auto instances = finish(TrameloEngine::getTrackEffectInstanceIdsForRow(1)).value();
        ASSERT_EQ(instances.size(), 2u);
        step("rowEffectInstanceBypass", executeCommand(writeJsonText(Json { { "type", "rowEffectInstanceBypass" },
                                                                            { "row", 1 },
                                                                            { "effectInstanceId", instances[1] },
                                                                            { "effectId", "EQ 3-Band" },
                                                                            { "effectOccurrence", 0 },
                                                                            { "oldState", false },
                                                                            { "newState", true } })));
    }
    remember();
    // The old points are the two from the project file, 0.5 at 0 and 0.75 at 1000. The command
    // names the row both by position 0 and by its id 5.
    step("rowAutomation", executeCommand(R"({"type": "rowAutomation", "row": 0, "stableRowId": 5, "oldPoints": )" + pointsOf(0)
                                         + R"(, "newPoints": [{"x": 0.0, "volume": 0.2}, {"x": 500.0, "volume": 1.0}]})"));
    remember();
    step("targetAutomation", executeCommand(R"({"type": "targetAutomation", "row": 1, "stableRowId": 9, "targetId": "mix:pan",
                                                "oldPoints": )" + lanePointsOf(1, "mix:pan")
                                            + R"(, "newPoints": [{"x": 0.0, "volume": 0.1}, {"x": 3000.0, "volume": 0.6}]})"));
    remember();
    // This has to stay the last step. A save folds clips into their lane, so a remember() after it
    // would no longer hold the clips as the step made them. The points run from 0 to 1000, the
    // length of the clip, and not from its start at 250.
    step("targetAutomationClips", executeCommand(R"({"type": "targetAutomationClips", "row": 0, "targetId": "mix:gain",
        "oldClips": [], "newClips": [{"id": "ride", "targetId": "mix:gain", "label": "Ride", "row": 0, "lane": 0,
                                      "startMs": 250.0, "lengthMs": 1000.0, "muted": false,
                                      "points": [{"x": 0.0, "volume": 0.3}, {"x": 1000.0, "volume": 0.8}]}]})"));
    // Catches a failure from any of the steps above before the sizes and indexes below are relied
    // on.
    if (HasFatalFailure())
        return;
    ASSERT_EQ(kinds.size(), 11u);
    ASSERT_EQ(state->undoManager().undoDepth(), 11);
    ASSERT_EQ(state->undoManager().persistableUndoRecords().size(), 11u) << "every step carries a command";
    // The save folds the automation clips into their lane, as every save does.
    const auto lastDocument = savedDocument();
    // Has to come after the save: taken earlier, it would show clips and lane as they were before
    // the folding, and wouldn't match the project read back from the file.
    const auto lastCapture = freshCapture();

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->undoManager().undoDepth(), 11) << "every step is rebuilt from its command";
    EXPECT_EQ(differences(lastCapture, freshCapture()), "") << "the project opens as it was saved";
    EXPECT_EQ(differences(lastDocument, savedDocument()), "");

    // The newest step goes first: i = 10 undoes the clip step and compares with before[10]. The
    // index is signed so that it can fall to -1 and end the loop.
    for (int i = 10; i >= 0; --i)
    {
        SCOPED_TRACE("undo of " + kinds[static_cast<std::size_t>(i)]);
        // A successful outcome alone isn't taken as proof that the step was undone; it must also
        // have moved over to the redo side, making that one deeper.
        const auto redoDepth = state->undoManager().redoDepth();
        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
        ASSERT_EQ(state->undoManager().redoDepth(), redoDepth + 1) << "the step undid without failing";
        const auto& [capture, document] = before[static_cast<std::size_t>(i)];
        EXPECT_EQ(differences(capture, freshCapture()), "");
        EXPECT_EQ(differences(document, savedDocument()), "");
    }
    EXPECT_EQ(state->undoManager().undoDepth(), 0);

    // And forward again: each redo gives what the step had made.
    for (std::size_t i = 0; i < kinds.size(); ++i)
    {
        SCOPED_TRACE("redo of " + kinds[i]);
        const auto undoDepth = state->undoManager().undoDepth();
        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
        ASSERT_EQ(state->undoManager().undoDepth(), undoDepth + 1) << "the step redid without failing";
        // Redoing step i must give the project as remembered ahead of step i + 1, so i = 0
        // compares with before[1]. The last step, i = 10, has no before[11] and uses the pair
        // taken after all the steps.
        const bool last = i + 1 == kinds.size();
        // Saved first: the save folds the last step's clips into their lane, as it did before the reopen.
        EXPECT_EQ(differences(last ? lastDocument : before[i + 1].second, savedDocument()), "");
        EXPECT_EQ(differences(last ? lastCapture : before[i + 1].first, freshCapture()), "");
    }
}

// A plug-in missing on this machine is in the chain the preset's step holds
// from before; the step read back after reopening keeps it once, in its
// place, on a row and on the master.
TEST_F(EffectUndoReopenTest, APresetStepReadBackKeepsAMissingPluginOnceInItsPlace)
{
    openWithAMissingPlugin();
    if (HasFatalFailure())
        return;
    struct Case
    {
        const char* chain;
        // Reads the chain through `state` when called and returns a copy, so the same case works
        // before and after the reopen. The row's chain is found under its id 5, not its position
        // 0.
        std::function<EffectChain()> saved;
        // As the panel loads a preset: saved captures around engine-only edits.
        std::function<void()> loadPreset;
    };
    const Case cases[] = {
        { "a row", [&] { return state->project().rowEffects.at(5); },
          [&] {
              const auto before = finish(chains().captureSavedRowEffects(0)).value();
              // Index 0 is removed twice: first EQ 3-Band goes, then the Compressor, which has
              // moved up to 0. The missing plug-in isn't counted among these indexes and stays, so
              // the chain ends as Absent Gain, Reverb.
              for (int i = 0; i < 2; ++i)
                  ASSERT_TRUE(finish(edits().removeRowEffect(0, 0, "", true)).succeeded());
              ASSERT_TRUE(finish(edits().insertRowEffect(0, "Reverb", true)).succeeded());
              const auto after = finish(chains().captureSavedRowEffects(0)).value();
              ASSERT_TRUE(finish(edits().rowPresetCommitted(before, after)).succeeded());
          } },
        { "the master", [&] { return state->project().masterEffects; },
          [&] {
              const auto before = finish(chains().captureSavedMasterEffects()).value();
              for (int i = 0; i < 2; ++i)
                  ASSERT_TRUE(finish(edits().removeMasterEffect(0, "", true)).succeeded());
              ASSERT_TRUE(finish(edits().insertMasterEffect("Reverb", true)).succeeded());
              const auto after = finish(chains().captureSavedMasterEffects()).value();
              // Of all the edits in this closure only the committed preset leaves an undo step.
              ASSERT_TRUE(finish(edits().masterPresetCommitted(before, after)).succeeded());
          } },
    };
    const std::vector<std::string> opened { "EQ 3-Band", "VST3:Absent Gain", "Compressor" };
    const std::vector<std::string> loaded { "VST3:Absent Gain", "Reverb" };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chain);
        ASSERT_EQ(idsOf(c.saved()), opened);
        c.loadPreset();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(idsOf(c.saved()), loaded);
    }
    // Called for the save it makes, which the reopen reads back; the returned document isn't
    // needed.
    savedDocument();

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    // One step for the row's preset and one for the master's.
    ASSERT_EQ(state->undoManager().undoDepth(), 2);
    for (const auto& c : cases)
        ASSERT_EQ(idsOf(c.saved()), loaded) << c.chain;
    // Newest first: the master's step, then the row's.
    for (auto c = std::rbegin(cases); c != std::rend(cases); ++c)
    {
        SCOPED_TRACE(c->chain);
        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
        EXPECT_EQ(idsOf(c->saved()), opened);
        // Slot 1 is the missing plug-in again, and its stored value has to survive as well. The
        // default of 0.0 makes a lost "Gain" fail the comparison with 0.5.
        EXPECT_EQ(c->saved().at(1).params.value("Gain", 0.0), 0.5);
    }
    // Runs forwards, since the row's step was undone last and is therefore the first to be redone.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chain);
        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
        EXPECT_EQ(idsOf(c.saved()), loaded);
    }
}

// The slot of a missing plug-in removed from a chain, saved and opened again:
// the step read back puts it back in its place, on a row and on the master.
TEST_F(EffectUndoReopenTest, AMissingPluginsRemovalReadBackPutsItBack)
{
    openWithAMissingPlugin();
    if (HasFatalFailure())
        return;
    // Both lambdas read through `state` at each call, so after the reopen they show the new
    // editor's chains.
    const auto rowChain = [this] { return state->project().rowEffects.at(5); };
    const auto masterChain = [this] { return state->project().masterEffects; };
    const std::vector<std::string> opened { "EQ 3-Band", "VST3:Absent Gain", "Compressor" };
    const std::vector<std::string> removed { "EQ 3-Band", "Compressor" };
    // The edit is given the saved entry itself, here the one at place 1, and not a slot number.
    // The row's removal comes before the master's, which makes the master's the first to be
    // undone.
    ASSERT_TRUE(finish(edits().removeUnavailableRowEffect(0, rowChain().at(1))).succeeded());
    ASSERT_TRUE(finish(edits().removeUnavailableMasterEffect(masterChain().at(1))).succeeded());
    ASSERT_EQ(idsOf(rowChain()), removed);
    ASSERT_EQ(idsOf(masterChain()), removed);
    savedDocument();

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->undoManager().undoDepth(), 2);
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    EXPECT_EQ(idsOf(masterChain()), opened) << "the master";
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    EXPECT_EQ(idsOf(rowChain()), opened) << "a row";
    // Saves once more after the undos, to see that the plug-in is back in its place in the
    // document too and not just in the open project.
    const auto document = savedDocument();
    EXPECT_EQ(document.at("master").at("effects").at("effects").at(1).at("effectId"), "VST3:Absent Gain");
}

} // namespace
} // namespace tramelo
