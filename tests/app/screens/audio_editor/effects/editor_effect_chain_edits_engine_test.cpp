// The editor's chain edits on the engine plug-in over the virtual device,
// with built-in effects: a seeded run of edits on two rows and the master,
// then every step undone and redone, passes through the chains the edits
// made, in reverse, and the saved chains keep up with the engine's; switches
// and choices reach the engine as their kinds; a Delay keeps its tempo sync;
// a reopened project undoes its last chain step; a long chain of mixed kinds
// pastes, undoes, bypasses and reopens exactly.
// Each fixture runs in a process of its own (tests/CMakeLists.txt): the
// engine frees removed or moved effects late, and a later session in the
// same process can crash on them.
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Value = embedding::EncodableValue;
using Strings = std::vector<std::string>;
constexpr std::int64_t master = -1;   // the chain index standing for the master

class EffectChainEditsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void addRows(std::initializer_list<std::int64_t> ids)
    {
        for (const auto id : ids)
        {
            TimelineRow row;
            row.rowId = id;
            state->project().rows.push_back(row);
            state->project().rowStates.emplace_back();
        }
        state->rows().syncRowLocalStateToRowCount();
    }

    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }

    static Json chainJson(const EffectChain& chain)
    {
        Json out = Json::array();
        for (const auto& effect : chain)
            out.push_back(Json { { "id", effect.effectId }, { "bypassed", effect.bypassed }, { "params", effect.params } });
        return out;
    }

    // A chain as the engine holds it: id, bypass and the saved values.
    std::string chainText(std::int64_t chain)
    {
        auto& chains = *state->objects().effectChains;
        if (chain == master)
            return writeJsonText(chainJson(finish(chains.captureMasterChain()).value()));
        return writeJsonText(chainJson(finish(chains.captureRowChain(chain, state->project().rows[chain].rowId)).value()));
    }

    std::string savedText(std::int64_t chain)
    {
        if (chain == master)
            return writeJsonText(chainJson(state->project().masterEffects));
        return writeJsonText(chainJson(state->project().rowEffects[state->project().rows[chain].rowId]));
    }

    std::string chainsText() { return chainText(0) + " | " + chainText(1) + " | " + chainText(master); }

    // The saved chains catch up with the engine's (their refresh may follow the step).
    void expectSavedChainsFollowTheEngine()
    {
        for (const auto chain : { std::int64_t { 0 }, std::int64_t { 1 }, master })
        {
            const auto fresh = chainText(chain);
            EXPECT_TRUE(pumpUntil([&] { return savedText(chain) == fresh; })) << chain << ": " << savedText(chain) << " vs " << fresh;
        }
    }

    std::vector<embedding::EncodableMap> parametersOf(std::int64_t chain, std::int64_t slot)
    {
        return finish(chain == master ? TrameloEngine::getMasterPluginParameters(slot)
                                      : TrameloEngine::getTrackPluginParameters(chain, slot))
            .value();
    }

    // The value the engine reports for a parameter, by its name or id.
    Value parameterValue(std::int64_t chain, std::int64_t slot, const std::string& parameter)
    {
        std::string listed;
        const auto descriptions = parametersOf(chain, slot);
        for (const auto& description : descriptions)
        {
            listed += reply::textForm(reply::entry(description, "name")) + " ";
            for (const auto* key : { "name", "id" })
                if (juce::String(reply::textForm(reply::entry(description, key))).equalsIgnoreCase(juce::String(parameter)))
                    return reply::entry(description, "value");
        }
        ADD_FAILURE() << "no parameter " << parameter << " among " << listed;
        return {};
    }

    Strings idsOf(std::int64_t chain)
    {
        return finish(chain == master ? TrameloEngine::getMasterEffectIds() : TrameloEngine::getTrackEffectIdsForRow(chain)).value();
    }

    // The effect of row 0 the right panel's FX tab shows: "none" without focus, "?" on no effect.
    std::string focusedEffect()
    {
        const auto focus = state->rightPanel().focusedRowEffect();
        const auto ids = idsOf(0);
        if (! focus.has_value())
            return "none";
        return focus->index >= 0 && focus->index < static_cast<std::int64_t>(ids.size()) ? ids[static_cast<std::size_t>(focus->index)] : "?";
    }

    // Opens row 0's effect at the index (closing the page open before, so
    // the open never collapses the panel), once the panel knows its instance.
    void focusEffect(std::int64_t index)
    {
        auto& panel = state->rightPanel();
        if (const auto open = panel.focusedRowEffect())
            panel.rowEffectPageClosed(open->row, open->index);
        panel.openRowEffect(0, index);
        ASSERT_TRUE(pumpUntil([&] { return state->fields().rightPanel.tabletSelectedRowFxInstanceId.has_value(); }));
    }

    static RowEffectsSnapshot builtInChain(std::int64_t row, std::int64_t rowId, std::initializer_list<const char*> names)
    {
        RowEffectsSnapshot chain { row, rowId, {} };
        for (const auto* name : names)
            chain.effects.push_back(EffectSnapshot::make(name, false, Json::object(), name));
        return chain;
    }
};

// Numbers, switches and choice texts, on two rows and the master.
TEST_F(EffectChainEditsOnTheEngineTest, ASeededRunOfEditsUndoesAndRedoesToTheSameChains)
{
    addRows({ 1, 2 });
    std::mt19937 random(100);
    const char* effects[] = { "Reverb", "Delay", "Compressor", "Distortion" };
    std::vector<std::string> stages { chainsText() };
    for (int step = 0; step < 16; ++step)
    {
        const auto pickChain = static_cast<std::int64_t>(random() % 3);
        const auto chain = pickChain == 2 ? master : pickChain;
        const auto ids = idsOf(chain);
        const auto count = static_cast<std::int64_t>(ids.size());
        const auto pick = count == 0 ? 0u : random() % 5;
        const auto index = count == 0 ? 0 : static_cast<std::int64_t>(random() % static_cast<unsigned>(count));
        const auto name = count == 0 ? std::string() : ids[static_cast<std::size_t>(index)];
        SCOPED_TRACE("step " + std::to_string(step) + " kind " + std::to_string(pick) + " chain " + std::to_string(chain));
        const bool onMaster = chain == master;
        async::Task<> edit = async::Task<>::completed();
        if (pick == 0)
        {
            const std::string effect = effects[random() % 4];
            edit = onMaster ? edits().insertMasterEffect(effect) : edits().insertRowEffect(chain, effect);
        }
        else if (pick == 1)
            edit = onMaster ? edits().bypassMasterEffect(index, true) : edits().bypassRowEffect(chain, index, true);
        else if (pick == 2 && count > 1)
            edit = onMaster ? edits().reorderMasterEffects(index, (index + 1) % count)
                            : edits().reorderRowEffects(chain, index, (index + 1) % count);
        else if (pick == 3)
            edit = onMaster ? edits().removeMasterEffect(index, name, false) : edits().removeRowEffect(chain, index, name, false);
        else if (pick == 4)
        {
            std::string parameter = name == "Compressor" ? "Threshold" : name == "Delay" ? "Feedback" : "Mix";
            Value after(-5.0 - static_cast<double>(random() % 20));
            if (name == "Reverb" || name == "Delay")
                after = Value(static_cast<double>(random() % 90));
            if (name == "Distortion" && random() % 2 == 0)
            {
                parameter = "Shape Tilt";
                after = Value(! parameterValue(chain, index, parameter).as<bool>());
            }
            else if (name == "Distortion")
            {
                parameter = "Distortion Type";
                after = Value("Mode " + std::to_string(2 + random() % 3));
            }
            const auto before = parameterValue(chain, index, parameter);
            edit = onMaster ? edits().masterEffectParamCommitted(index, parameter, before, after)
                            : edits().rowEffectParamCommitted(chain, index, parameter, before, after);
        }
        ASSERT_TRUE(finish(edit).succeeded());
        stages.push_back(chainsText());
        expectSavedChainsFollowTheEngine();
    }
    const auto depth = state->undoManager().undoDepth();
    ASSERT_GT(depth, 8);
    EXPECT_NE(stages.back().find("Mode "), std::string::npos) << "no choice text was committed";

    std::vector<std::string> undone { chainsText() };
    for (int i = 0; i < depth; ++i)
    {
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded()) << i;
        undone.push_back(chainsText());
    }
    EXPECT_EQ(undone.back(), stages.front());
    expectSavedChainsFollowTheEngine();
    for (int i = 0; i < depth; ++i)
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded()) << i;
    EXPECT_EQ(chainsText(), stages.back());
    expectSavedChainsFollowTheEngine();
    // Every chain seen on the way back is one the edits made.
    for (const auto& seen : undone)
        EXPECT_NE(std::find(stages.begin(), stages.end(), seen), stages.end()) << seen;
}

// The effect open on the right panel's FX tab stays the one the user opened
// while chain steps change the chain around it: an undo brings back an
// effect before it, a reorder moves it; a step that takes it away takes the
// focus with it.
TEST_F(EffectChainEditsOnTheEngineTest, TheRightPanelsFocusedEffectFollowsItsEffectThroughChainSteps)
{
    addRows({ 1 });
    for (const char* effect : { "EQ 3-Band", "Compressor", "Delay" })
        ASSERT_TRUE(finish(edits().insertRowEffect(0, effect)).succeeded());
    const auto focused = [this] { return focusedEffect(); };
    state->rightPanel().openRowEffect(0, 2);
    ASSERT_EQ(focused(), "Delay");

    ASSERT_TRUE(finish(edits().removeRowEffect(0, 0, "EQ 3-Band", false)).succeeded());
    EXPECT_TRUE(pumpUntil([&] { return focused() == "Delay"; })) << focused();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(idsOf(0), (Strings { "EQ 3-Band", "Compressor", "Delay" }));
    EXPECT_TRUE(pumpUntil([&] { return focused() == "Delay"; })) << focused();
    ASSERT_TRUE(finish(edits().reorderRowEffects(0, 2, 0)).succeeded());
    EXPECT_TRUE(pumpUntil([&] { return focused() == "Delay"; })) << focused();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_TRUE(pumpUntil([&] { return focused() == "Delay"; })) << focused();
    // Undone once more, the Delay's insert takes the Delay away.
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(idsOf(0), (Strings { "EQ 3-Band", "Compressor" }));
    EXPECT_TRUE(pumpUntil([&] { return focused() == "none"; })) << focused();
}

// A preset, a paste and a clear rebuild the row's whole chain, and so do
// their undo and redo, as live steps and as steps read back from a saved
// history: the effect the panel showed is gone, and the focus goes with it
// rather than stay on its place, where another effect (or none) now stands.
TEST_F(EffectChainEditsOnTheEngineTest, AStepThatRebuildsTheChainTakesTheFocusAwayWithItsEffect)
{
    addRows({ 1, 2 });
    auto& chains = *state->objects().effectChains;
    const auto firstChain = [] { return builtInChain(0, 1, { "EQ 3-Band", "Compressor", "Delay" }); };
    while (finish(TrameloEngine::getRows()).value().size() < 2)
        ASSERT_GE(finish(TrameloEngine::addRow("Row", 0)).value(), 0);
    for (const char* effect : { "Reverb", "Distortion", "Compressor" })
        ASSERT_TRUE(finish(edits().insertRowEffect(1, effect)).succeeded());
    ASSERT_EQ(idsOf(1), (Strings { "Reverb", "Distortion", "Compressor" }));
    ASSERT_TRUE(finish(edits().copyRowEffects(1)).succeeded());
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> step;
        bool emptiesTheChain;
    };
    const std::vector<Case> cases {
        { "preset", [&] {
             const auto before = finish(chains.captureSavedRowEffects(0)).value();
             return edits().rowPresetCommitted(before, builtInChain(0, 1, { "Delay", "Reverb", "EQ 3-Band" }));
         }, false },
        { "paste", [&] { return edits().pasteRowEffects(0); }, false },
        { "clear", [&] { return edits().clearRowEffects(0); }, true },
    };
    for (const bool savedForm : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + (savedForm ? " read back" : " live"));
            ASSERT_TRUE(finish(chains.restoreSavedRowEffects(firstChain())).succeeded());
            focusEffect(2);
            ASSERT_EQ(focusedEffect(), "Delay");
            ASSERT_TRUE(finish(c.step()).succeeded());
            if (savedForm)
                ASSERT_TRUE(replaceLastStepByItsSavedForm());
            EXPECT_TRUE(pumpUntil([&] { return focusedEffect() == "none"; })) << focusedEffect();

            if (! c.emptiesTheChain)
                focusEffect(1);
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            ASSERT_EQ(idsOf(0), (Strings { "EQ 3-Band", "Compressor", "Delay" }));
            EXPECT_TRUE(pumpUntil([&] { return focusedEffect() == "none"; })) << focusedEffect();

            focusEffect(1);
            ASSERT_EQ(focusedEffect(), "Compressor");
            ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
            EXPECT_TRUE(pumpUntil([&] { return focusedEffect() == "none"; })) << focusedEffect();
        }
}

// A chain step read back from a saved history moves the focus with its
// effect on undo and redo, as the live step does.
TEST_F(EffectChainEditsOnTheEngineTest, TheFocusFollowsItsEffectThroughAStepReadBackFromTheSavedHistory)
{
    addRows({ 1 });
    for (const char* effect : { "EQ 3-Band", "Compressor", "Delay" })
        ASSERT_TRUE(finish(edits().insertRowEffect(0, effect)).succeeded());
    focusEffect(2);
    ASSERT_TRUE(finish(edits().reorderRowEffects(0, 2, 0)).succeeded());
    EXPECT_TRUE(pumpUntil([&] { return focusedEffect() == "Delay"; })) << focusedEffect();
    ASSERT_TRUE(replaceLastStepByItsSavedForm());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(idsOf(0), (Strings { "EQ 3-Band", "Compressor", "Delay" }));
    EXPECT_TRUE(pumpUntil([&] { return focusedEffect() == "Delay"; })) << focusedEffect();
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    ASSERT_EQ(idsOf(0), (Strings { "Delay", "EQ 3-Band", "Compressor" }));
    EXPECT_TRUE(pumpUntil([&] { return focusedEffect() == "Delay"; })) << focusedEffect();
}

class EffectValueKindsOnTheEngineTest : public EffectChainEditsOnTheEngineTest
{
};

// A switch and a choice text, live and committed, on a row and on the master:
// the engine takes each as its kind and reads it back, and undoing a commit
// puts the old value back.
TEST_F(EffectValueKindsOnTheEngineTest, SwitchesAndChoiceTextsReachTheEngineAndTheirUndoPutsTheOldValueBack)
{
    addRows({ 1 });
    for (const auto chain : { std::int64_t { 0 }, master })
    {
        SCOPED_TRACE(chain == master ? "master" : "row");
        const bool onMaster = chain == master;
        const auto live = [&](const std::string& id, Value value) {
            return onMaster ? edits().masterEffectParamLive(0, id, value) : edits().rowEffectParamLive(chain, 0, id, value);
        };
        const auto commit = [&](const std::string& id, Value before, Value after) {
            return onMaster ? edits().masterEffectParamCommitted(0, id, before, after)
                            : edits().rowEffectParamCommitted(chain, 0, id, before, after);
        };
        ASSERT_TRUE(finish(onMaster ? edits().insertMasterEffect("Distortion") : edits().insertRowEffect(chain, "Distortion")).succeeded());
        ASSERT_EQ(parameterValue(chain, 0, "Shape Tilt"), Value(true));
        ASSERT_EQ(parameterValue(chain, 0, "Distortion Type"), Value("Mode 1"));

        ASSERT_TRUE(finish(live("Shape Tilt", Value(false))).succeeded());
        EXPECT_EQ(parameterValue(chain, 0, "Shape Tilt"), Value(false));
        ASSERT_TRUE(finish(live("Distortion Type", Value("Mode 2"))).succeeded());
        EXPECT_EQ(parameterValue(chain, 0, "Distortion Type"), Value("Mode 2"));

        ASSERT_TRUE(finish(commit("Shape Tilt", Value(true), Value(false))).succeeded());
        ASSERT_TRUE(finish(commit("Distortion Type", Value("Mode 1"), Value("Mode 3"))).succeeded());
        EXPECT_EQ(parameterValue(chain, 0, "Shape Tilt"), Value(false));
        EXPECT_EQ(parameterValue(chain, 0, "Distortion Type"), Value("Mode 3"));

        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(parameterValue(chain, 0, "Distortion Type"), Value("Mode 1"));
        EXPECT_EQ(parameterValue(chain, 0, "Shape Tilt"), Value(false));
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(parameterValue(chain, 0, "Shape Tilt"), Value(true));
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(parameterValue(chain, 0, "Distortion Type"), Value("Mode 3"));
        EXPECT_EQ(parameterValue(chain, 0, "Shape Tilt"), Value(false));
    }
}

// A project saved and opened again in a second editor, as after a restart.
class EffectChainReopenOnTheEngineTest : public EffectChainEditsOnTheEngineTest
{
protected:
    void SetUp() override
    {
        environment.isolateUserFolders(folder.path().string());
        fs::create_directories(folder.path() / "song" / "audio");
        std::ofstream(folder.path() / "song" / "project.json") << document;
        EffectChainEditsOnTheEngineTest::SetUp();
        open();
    }

    // This editor, or a new one in its place, opens the song.
    void open()
    {
        state->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        state->project().projectFolder = folder.path() / "song";
        state->saveHooks().versionHistoryEnabled = [] { return false; };
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
        state->fields().startup.editorSessionReady = true;
    }

    void reopen()
    {
        state.reset();
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        open();
    }

    void save() { ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded()); }

    std::string rowChainText() { return chainText(0); }

    std::string document = R"({"version": 6, "name": "Chains",
        "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}]})";
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
};

// The Delay's tempo sync and note value are not on its page, yet a removal
// undone and a save opened again keep them.
TEST_F(EffectChainReopenOnTheEngineTest, ADelayKeepsItsTempoSyncAndTheReopenedProjectUndoesItsLastChainStep)
{
    ASSERT_TRUE(finish(edits().insertRowEffect(0, "Delay")).succeeded());
    ASSERT_TRUE(finish(edits().rowEffectParamCommitted(0, 0, "BPM Sync", Value(false), Value(true))).succeeded());
    ASSERT_TRUE(finish(edits().rowEffectParamCommitted(0, 0, "Subdivision", Value("Quarter"), Value("8th"))).succeeded());
    ASSERT_TRUE(finish(edits().removeRowEffect(0, 0, "Delay", false)).succeeded());
    ASSERT_TRUE(idsOf(0).empty());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(idsOf(0), (Strings { "Delay" }));
    EXPECT_EQ(parameterValue(0, 0, "BPM Sync"), Value(true));
    EXPECT_EQ(parameterValue(0, 0, "Subdivision"), Value("8th"));
    // An eighth at 120 bpm, once the engine has played a block.
    EXPECT_TRUE(pumpUntil([&] { return parameterValue(0, 0, "Delay Time") == Value(250.0); }));

    ASSERT_TRUE(finish(edits().insertRowEffect(0, "Distortion")).succeeded());
    ASSERT_TRUE(finish(edits().rowEffectParamCommitted(0, 1, "Distortion Type", Value("Mode 1"), Value("Mode 3"))).succeeded());
    const auto beforeLastStep = rowChainText();
    ASSERT_TRUE(finish(edits().reorderRowEffects(0, 1, 0)).succeeded());
    const auto afterLastStep = rowChainText();
    ASSERT_NE(afterLastStep, beforeLastStep);
    save();

    reopen();
    EXPECT_EQ(idsOf(0), (Strings { "Distortion", "Delay" }));
    EXPECT_EQ(parameterValue(0, 1, "BPM Sync"), Value(true));
    EXPECT_EQ(parameterValue(0, 1, "Subdivision"), Value("8th"));
    EXPECT_EQ(rowChainText(), afterLastStep);
    ASSERT_GT(state->undoManager().undoDepth(), 0);
    EXPECT_EQ(state->undoManager().undoHistoryNewestFirst()[0].description, "Reorder track effect");

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(rowChainText(), beforeLastStep);
    const auto fresh = rowChainText();
    EXPECT_TRUE(pumpUntil([&] { return savedText(0) == fresh; })) << savedText(0);
}


class LongChainReopenOnTheEngineTest : public EffectChainReopenOnTheEngineTest
{
protected:
    LongChainReopenOnTheEngineTest()
    {
        document = R"({"version": 6, "name": "Chains", "rows": [
            {"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"},
            {"rowId": 6, "name": "Keys", "iconId": 2, "kind": "audio"}]})";
    }

    // A chain as the engine plays it: each slot's id, bypass and the value of
    // every parameter it reports, saved or not.
    std::string engineChainText(std::int64_t chain)
    {
        std::string out;
        const auto ids = idsOf(chain);
        for (std::size_t slot = 0; slot < ids.size(); ++slot)
        {
            const auto at = static_cast<std::int64_t>(slot);
            const bool bypassed = finish(chain == master ? TrameloEngine::getMasterEffectBypassState(at)
                                                         : TrameloEngine::getRowEffectBypassState(chain, at))
                                      .value();
            out += ids[slot] + (bypassed ? " (off) {" : " {");
            for (const auto& description : parametersOf(chain, at))
            {
                const auto value = reply::entry(description, "value");
                out += reply::textForm(reply::entry(description, "id")) + "="
                       + (value.is<double>() ? writeJsonText(Json(value.as<double>())) : reply::textForm(value)) + " ";
            }
            out += "}\n";
        }
        return out;
    }

    // The chain once the engine has settled: a synced Delay restored after
    // its last block shows its synced time when its write-back next runs on
    // the message thread.
    std::string settledChainText(std::int64_t chain, const std::string& expected)
    {
        pumpUntil([&] { return engineChainText(chain) == expected; });
        return engineChainText(chain);
    }

    // Every saved parameter of the slot to a value of its own kind away from
    // where it stands, as one committed step.
    void commitOtherValues(std::int64_t slot, std::mt19937& random)
    {
        const auto captured = finish(state->objects().effectChains->captureRowChain(0, state->project().rows[0].rowId)).value();
        ASSERT_LT(static_cast<std::size_t>(slot), captured.size());
        const auto& saved = captured[static_cast<std::size_t>(slot)].params;
        std::vector<EffectParamChange> changes;
        for (const auto& description : parametersOf(0, slot))
        {
            const auto name = reply::textForm(reply::entry(description, "name"));
            if (! saved.contains(name))
                continue;
            const auto type = reply::textForm(reply::entry(description, "type"));
            const auto before = reply::entry(description, "value");
            Value after;
            if (type == "float")
            {
                const double low = reply::realOr(reply::entry(description, "min"), 0.0);
                const double high = reply::realOr(reply::entry(description, "max"), 1.0);
                after = Value(low + (high - low) * static_cast<double>(random() % 1000) / 999.0);
            }
            else if (type == "bool")
                after = Value(! before.as<bool>());
            else if (const auto other = reply::textForm(reply::entry(description, "choice_1")); ! other.empty())
                after = Value(other);
            else
                continue;
            changes.push_back(EffectParamChange { name, before, after });
        }
        ASSERT_FALSE(changes.empty()) << slot;
        ASSERT_TRUE(finish(edits().rowEffectParamsCommitted(0, slot, changes, "Set effect values")).succeeded());
    }
};

// Sixteen effects of mixed kinds, two kinds twice, every saved value moved
// and every third one bypassed: the chain pastes onto another row and onto
// the master exactly, those pastes undo and redo, a removal's and a move's
// undo give the chain back, the global bypass puts back every flag, and
// two saves and reopenings keep all three chains as the engine played them.
TEST_F(LongChainReopenOnTheEngineTest, ASixteenEffectChainPastesUndoesAndReopensExactly)
{
    ASSERT_EQ(state->project().rows.size(), 2u);
    const Strings kinds { "Reverb", "Delay", "Compressor", "Distortion", "EQ Parametric", "EQ 3-Band", "Limiter", "Chorus",
                          "Reverb", "Stereo Pro", "Time Shaper", "De-Esser", "Delay", "Transient Shaper", "Pitch Shift", "Gain" };
    for (const auto& kind : kinds)
        ASSERT_TRUE(finish(edits().insertRowEffect(0, kind)).succeeded()) << kind;
    ASSERT_EQ(idsOf(0), kinds);
    std::mt19937 random(5);
    for (std::int64_t slot = 0; slot < 16; ++slot)
    {
        commitOtherValues(slot, random);
        ASSERT_FALSE(HasFatalFailure());
        if (slot % 3 == 1)
            ASSERT_TRUE(finish(edits().bypassRowEffect(0, slot, true)).succeeded());
    }
    const auto played = engineChainText(0);
    const auto saved = chainText(0);

    ASSERT_TRUE(finish(edits().copyRowEffects(0)).succeeded());
    ASSERT_TRUE(finish(edits().pasteRowEffects(1)).succeeded());
    ASSERT_TRUE(finish(edits().pasteMasterEffects([] {})).succeeded());
    EXPECT_EQ(settledChainText(1, played), played);
    EXPECT_EQ(settledChainText(master, played), played);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(engineChainText(master), "");
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(engineChainText(1), "");
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_EQ(settledChainText(1, played), played);
    EXPECT_EQ(settledChainText(master, played), played);

    // The second Reverb and the master's Chorus removed, the last effect moved to the front: each undone.
    const std::function<async::Task<>()> steps[] = {
        [&] { return edits().removeRowEffect(0, 8, "Reverb", false); },
        [&] { return edits().removeMasterEffect(7, "Chorus", false); },
        [&] { return edits().reorderRowEffects(0, 15, 0); },
        [&] { return edits().reorderMasterEffects(1, 12); },
    };
    for (const auto& step : steps)
    {
        ASSERT_TRUE(finish(step()).succeeded());
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(settledChainText(0, played), played);
        EXPECT_EQ(settledChainText(master, played), played);
    }

    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
    for (const auto chain : { std::int64_t { 0 }, std::int64_t { 1 }, master })
    {
        const auto text = engineChainText(chain);
        std::size_t off = 0;
        for (auto at = text.find(" (off) {"); at != std::string::npos; at = text.find(" (off) {", at + 1))
            ++off;
        EXPECT_EQ(off, kinds.size()) << chain;
    }
    ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
    for (const auto chain : { std::int64_t { 0 }, std::int64_t { 1 }, master })
        EXPECT_EQ(settledChainText(chain, played), played) << chain;

    for (int reopening = 0; reopening < 2; ++reopening)
    {
        SCOPED_TRACE(reopening);
        save();
        reopen();
        for (const auto chain : { std::int64_t { 0 }, std::int64_t { 1 }, master })
            EXPECT_EQ(settledChainText(chain, played), played) << chain;
        EXPECT_EQ(chainText(0), saved);
    }
}

} // namespace
} // namespace tramelo
