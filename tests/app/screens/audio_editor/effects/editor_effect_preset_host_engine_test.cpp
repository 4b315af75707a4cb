// A chain preset loaded over a hosted plug-in on the real engine plug-in,
// through the editor's own callbacks: the load is one undo step, and its
// undo brings the plug-in back with the state it had.
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/effects/master_effects_page.h"
#include "app/widgets/effects_panel/master_effects_panel_state.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/widgets/effects_panel/minimal_panel_inputs.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/support/build_paths.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;
using Strings = std::vector<std::string>;
using Row = std::int64_t;

// Test fixture that points the user folders into a temporary one and builds row panels wired to
// the editor state's own callbacks. A preset load in these tests therefore runs from panel through
// editor to engine, and its results are read back from the engine and from the saved project.
class EffectPresetsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // The machine's plug-in folders and preferences take no part.
        environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
        environment.set("XDG_CONFIG_HOME", (folder.path() / "config").string());
        environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
        environment.set("HOME", (folder.path() / "home").string());
        // Runs last, so that whatever the base fixture starts already sees the redirected
        // variables.
        EditorOnTheEngineTest::SetUp();
    }

    // Reads one value by exact, case-sensitive name from the engine's parameter list for an effect
    // slot. A missing name records a failure and yields -999.0, far from any value these tests
    // expect; a value that can't be read as a number yields the same.
    double parameter(Row row, std::int64_t effect, const std::string& name)
    {
        const auto descriptions = finish(TrameloEngine::getTrackPluginParameters(row, effect)).value();
        for (const auto& description : descriptions)
            if (reply::textForm(reply::entry(description, "name")) == name)
                return reply::realOr(reply::entry(description, "value"), -999.0);
        // ADD_FAILURE rather than ASSERT, because a fatal assertion can't be used in a function
        // that returns a value.
        ADD_FAILURE() << "no parameter " << name;
        return -999.0;
    }

    // The row panel's inputs from the editor's callbacks, as the timeline hands them over.
    widgets::RowEffectsPanelInputs inputsFrom(const TimelineCallbacks& c)
    {
        // The empty name loader is a placeholder that the next line overwrites. The callbacks set
        // below are all the editor's own, so its undo recording and saved chains take part in what
        // the panel does.
        auto in = testing::minimalPanelInputs([] { return Strings {}; });
        in.loadEffectNames = c.loadRowEffects;
        in.loadEffectIds = c.loadRowEffectIds;
        in.loadEffectBypass = c.loadRowEffectBypass;
        in.loadEffectInstanceIds = c.loadRowEffectInstanceIds;
        in.onRemoveEffect = c.onRemoveRowEffect;
        in.onEffectParamLive = c.onRowEffectParamLive;
        in.beginGraphMutationBatch = c.beginEffectGraphBatch;
        in.endGraphMutationBatch = c.endEffectGraphBatch;
        in.captureSavedEffects = c.captureRowPresetChain;
        in.restoreSavedEffects = c.restoreRowPresetChain;
        in.onInsertPresetEffect = c.onInsertRowPresetEffect;
        in.onPresetLoaded = c.onRowPresetLoaded;
        return in;
    }

    // Dialogs that confirm every preset.
    static widgets::RowEffectsPanelDialogs confirmingDialogs()
    {
        // The three dialogs given here are inert: the first answers false at once and the others
        // do nothing. Only the preset confirmation set below answers true.
        widgets::RowEffectsPanelDialogs dialogs { [](const std::string&) { return async::Task<bool>::completed(false); },
                                                  [](widgets::AddEffectDialogRequest) {}, [](const Strings&, std::chrono::milliseconds) {} };
        dialogs.confirmPreset = [](const std::string&, const std::string&) { return async::Task<bool>::completed(true); };
        // The returned closing function is an empty lambda rather than an empty std::function,
        // which would throw when called.
        dialogs.showPresetProgress = [] { return std::function<void()>([] {}); };
        return dialogs;
    }

    // A panel on row 0 that confirms every preset.
    std::unique_ptr<widgets::RowEffectsPanelState> confirmingPanel()
    {
        auto panel = std::make_unique<widgets::RowEffectsPanelState>(inputsFrom(state->timelineCallbacks()), widgets::EffectChainScope::row(0),
                                                                     confirmingDialogs(), [] {});
        panel->start();
        // Loading goes on after start(), so the queue is pumped until the row's chain has been
        // read; a preset load would otherwise begin on a panel that is still loading.
        EXPECT_TRUE(pumpUntil([&] { return ! panel->isLoading(); }));
        return panel;
    }

    // Declared before the environment and so destroyed after it: the folder still exists while the
    // variables that point into it are being torn down.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
};

TEST_F(EffectPresetsOnTheEngineTest, UndoingALoadedPresetBringsBackAHostedPluginWithItsState)
{
    const auto plugs = folder.path() / "plugs";
    fs::create_directories(plugs);
    // The plug-in is copied into a folder of its own, which becomes the only search path, so the
    // scan doesn't depend on what else the build folder holds. The copy is recursive because a
    // .vst3 can be a bundle directory.
    fs::copy(fs::path(testing::testPluginFolderPath()) / "Tramelo Test Gain.vst3", plugs / "Tramelo Test Gain.vst3", fs::copy_options::recursive);
    state->fields().desktopPlugins.desktopPluginSearchPaths = { plugs.string() };
    const auto pluginId = (plugs / "Tramelo Test Gain.vst3").string();

    ASSERT_GE(finish(TrameloEngine::addRow("Bass", 2, 5)).value(), 0);
    // The row was added straight on the engine, so the editor has to reread the rows before it
    // knows of it.
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(state->objects().desktopPlugins->scanDesktopPlugins()).succeeded());
    ASSERT_TRUE(finish(TrameloEngine::insertTrackEffect(0, pluginId)).value());
    const auto defaultGain = parameter(0, 0, "Gain");
    ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Gain", 0.25)).succeeded());
    const auto gain = parameter(0, 0, "Gain");
    // The value read back is compared with the default, not with the 0.25 that was set. The gap
    // matters: a plug-in that the undo brought back fresh would show the default gain and fail the
    // last check.
    ASSERT_GT(std::abs(gain - defaultGain), 0.01);
    const auto pluginState = finish(TrameloEngine::getTrackEffectState(0, 0)).value();
    // An empty state would let the comparison after the undo pass without proving anything.
    ASSERT_FALSE(pluginState.empty());
    // The plug-in was inserted and turned directly on the engine, so the row's persisted snapshot
    // is refreshed by hand before the panel is built.
    ASSERT_TRUE(finish(state->objects().effectChains->refreshPersistedEffectSnapshotForRow(0)).succeeded());
    state->fields().startup.editorSessionReady = true;

    auto panel = confirmingPanel();
    ASSERT_TRUE(panel->offersPresets());

    ASSERT_TRUE(finish(panel->loadPreset("Echoes")).succeeded());
    auto& undo = state->undoManager();
    // The load's task can finish before its undo step is recorded, so the step is waited for
    // separately.
    ASSERT_TRUE(pumpUntil([&] { return undo.undoDepth() > 0; }));
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Reverb", "Delay" }));
    EXPECT_NEAR(parameter(0, 0, "Room Size"), 40.0, 1e-4);
    EXPECT_NEAR(parameter(0, 1, "Feedback"), 30.0, 1e-4);
    // One step for the whole load: the inserts recorded none of their own.
    EXPECT_EQ(undo.undoDepth(), 1);
    EXPECT_EQ(undo.undoHistoryNewestFirst().at(0).description, "Load track preset");

    ASSERT_TRUE(finish(undo.undo()).succeeded());
    // The engine lists the plug-in by its name, although it was inserted by its path.
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Tramelo Test Gain" }));
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(0, 0)).value(), pluginState);
    EXPECT_NEAR(parameter(0, 0, "Gain"), gain, 1e-4);
    // Disposed while the editor state behind its callbacks is still alive.
    panel->dispose();
}

// A hosted plug-in missing on this machine stays in the saved chain through
// a load; its undo and redo bring it back as often as it was there.
TEST_F(EffectPresetsOnTheEngineTest, AMissingPluginIsKeptOnceThroughALoadItsUndoAndItsRedo)
{
    auto persistence = std::make_shared<JsonAudioProjectPersistence>();
    state->bindProjectPersistence(persistence);
    state->project().projectFolder = folder.path() / "song";
    fs::create_directories(folder.path() / "song" / "audio");
    // The absent plug-in sits between two built-in effects, so saved and engine positions differ:
    // the Compressor is at index 2 in the saved chain but at index 1 in the engine's.
    const auto chain = R"([
        {"effectId": "EQ 3-Band", "bypassed": false, "params": {"Low Gain": 3.0}},
        {"effectId": "VST3:Absent Gain", "displayName": "Absent Gain", "bypassed": false, "params": {"Gain": 0.5}, "stateBase64": "AAAA"},
        {"effectId": "Compressor", "bypassed": false, "params": {"Threshold": -18.0}}])";
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before it is loaded. The row is index 0 to the engine, while its saved chain is
    // keyed by row id 5.
    std::ofstream(folder.path() / "song" / "project.json")
        << std::string(R"({"version": 6, "name": "Missing", "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}],)")
               + R"("rowEffects": [{"row": 0, "rowId": 5, "effects": )" + chain + "}], "
               + R"("master": {"gain": 1.0, "pan": 0.5, "effects": {"effects": )" + chain + "}}}";
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
    state->fields().startup.editorSessionReady = true;

    const auto ids = [](const EffectChain& effects) {
        Strings out;
        for (const auto& effect : effects)
            out.push_back(effect.effectId);
        return out;
    };
    // Declared before the panels and so destroyed after them, since the master panel's inputs hold
    // its token.
    async::CancellationSource page;
    // The chains are functions, not values, because they are read again after every step; the load
    // is one too, so each panel is built only when its case runs.
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> load;
        std::function<Strings()> engineChain;
        std::function<EffectChain()> savedChain;
    };
    // Kept outside the cases because the panels must outlive the lambdas that make them: the load,
    // undo and redo all run after those return.
    std::unique_ptr<widgets::RowEffectsPanelState> rowPanel;
    std::unique_ptr<widgets::MasterEffectsPanelState> masterPanel;
    const Case cases[] = {
        { "a row",
          [&] {
              rowPanel = confirmingPanel();
              EXPECT_TRUE(rowPanel->offersPresets());
              return rowPanel->loadPreset("Echoes");
          },
          [this] { return finish(TrameloEngine::getTrackEffectsForRow(0)).value(); },
          [this] { return state->project().rowEffects.at(5); } },
        { "the master",
          [&] {
              masterPanel = std::make_unique<widgets::MasterEffectsPanelState>(masterEffectsPageInputs(*state, page.token()), confirmingDialogs(), [] {});
              masterPanel->start();
              EXPECT_TRUE(pumpUntil([&] { return ! masterPanel->chain().isLoading(); }));
              EXPECT_TRUE(masterPanel->offersPresets());
              return masterPanel->loadPreset("Echoes");
          },
          [this] { return finish(TrameloEngine::getMasterEffects()).value(); },
          [this] { return state->project().masterEffects; } },
    };
    const Strings opened { "EQ 3-Band", "VST3:Absent Gain", "Compressor" };
    // The load replaces the effects the engine plays and keeps the absent one, which moves from
    // index 1 to the front.
    const Strings loaded { "VST3:Absent Gain", "Reverb", "Delay" };
    auto& undo = state->undoManager();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ids(c.savedChain()), opened);
        // Both cases share one undo manager, so the wait below is for growth beyond this depth,
        // not for a fixed number.
        const auto depth = undo.undoDepth();
        ASSERT_TRUE(finish(c.load()).succeeded());
        ASSERT_TRUE(pumpUntil([&] { return undo.undoDepth() > depth; }));
        EXPECT_EQ(c.engineChain(), (Strings { "Reverb", "Delay" }));
        EXPECT_EQ(ids(c.savedChain()), loaded);

        ASSERT_TRUE(finish(undo.undo()).succeeded());
        EXPECT_EQ(c.engineChain(), (Strings { "EQ 3-Band", "Compressor" }));
        EXPECT_EQ(ids(c.savedChain()), opened);
        ASSERT_TRUE(finish(undo.redo()).succeeded());
        EXPECT_EQ(ids(c.savedChain()), loaded);
        ASSERT_TRUE(finish(undo.undo()).succeeded());
        // Comparing the whole list also catches duplicates: an absent plug-in added once more by
        // the redo or this second undo would give four ids instead of three.
        EXPECT_EQ(ids(c.savedChain()), opened);
        // The missing plug-in keeps its saved state.
        EXPECT_EQ(c.savedChain().at(1).stateBase64, "AAAA");
    }
    // Reached only when both cases have run through, so both pointers are set.
    rowPanel->dispose();
    masterPanel->dispose();
}

} // namespace
} // namespace tramelo
