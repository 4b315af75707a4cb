// Saved effect chains opened into the real engine plug-in and saved back:
// the engine holds the chain with its values and bypass, a save writes the
// same chain again, and a save after the engine stopped keeps every chain.
// Each test runs in a process of its own (tests/CMakeLists.txt): effects left
// in the engine's chains outlive the test's JUCE instance and crash the next
// engine start in the same process.
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/desktop_editor_prefs.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/widgets/effects_panel/plugin_manager_dialog.h"
#include "embedding/async/when_all.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_session.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;
using Strings = std::vector<std::string>;
using Value = embedding::EncodableValue;

// The hosted plug-ins' own windows open on the desktop, counted by title.
int openPluginWindows()
{
    int count = 0;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow(i); window != nullptr && window->getName().startsWith("Track FX: "))
            ++count;
    return count;
}

// The project's own persistence, noting how many plug-in windows are open
// as the exit's save writes.
class WindowCountingPersistence : public AudioProjectPersistence
{
public:
    async::Task<> saveProjectState(AudioProjectSaveMode mode, fs::path projectDir, Json document) override
    {
        if (mode == AudioProjectSaveMode::checkpoint)
            windowsAtCheckpoint.push_back(openPluginWindows());
        return real.saveProjectState(mode, std::move(projectDir), std::move(document));
    }
    async::Task<AudioProjectLoadResult> loadProjectState(fs::path projectDir) override
    {
        return real.loadProjectState(std::move(projectDir));
    }

    JsonAudioProjectPersistence real;
    std::vector<int> windowsAtCheckpoint;
};

const char* const savedChains = R"({
    "version": 6, "name": "Chains",
    "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}],
    "rowEffects": [{"row": 0, "rowId": 5, "effects": [
        {"effectId": "EQ 3-Band", "bypassed": false, "params": {"Low Gain": 3.0, "Mid Gain": 0.0, "High Gain": -2.0}},
        {"effectId": "Compressor", "bypassed": true, "params": {"Threshold": -18.0}}]}],
    "master": {"gain": 2.0, "pan": 0.5, "effects": {"effects": [
        {"effectId": "Limiter", "bypassed": false, "params": {"Ceiling": -1.0}}]}}})";

class EffectChainsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        environment.isolateUserFolders(folder.path().string());
        EditorOnTheEngineTest::SetUp();
        state->bindProjectPersistence(persistence);
        state->project().projectFolder = folder.path() / "song";
        state->saveHooks().versionHistoryEnabled = [] { return false; };
        fs::create_directories(folder.path() / "song" / "audio");
    }

    Json savedDocument() const
    {
        std::ifstream in(folder.path() / "song" / "project.json");
        return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    double parameter(std::int64_t row, std::int64_t effect, const std::string& name)
    {
        const auto descriptions = finish(TrameloEngine::getTrackPluginParameters(row, effect)).value();
        for (const auto& description : descriptions)
            if (reply::textForm(reply::entry(description, "name")) == name)
                return reply::realOr(reply::entry(description, "value"), -999.0);
        ADD_FAILURE() << "no parameter " << name;
        return -999.0;
    }

    // The test gain plug-in in a search folder; answers its id.
    std::string seedGainPluginFolder()
    {
        const auto plugs = folder.path() / "plugs";
        fs::create_directories(plugs);
        fs::copy(fs::path(testing::testPluginFolderPath()) / "Tramelo Test Gain.vst3", plugs / "Tramelo Test Gain.vst3",
                 fs::copy_options::recursive);
        return (plugs / "Tramelo Test Gain.vst3").string();
    }

    // The editor starts as in a later run of the program: the device's
    // catalogue cached by an earlier one, this process's engine never scanned.
    void startWithCachedCatalogue(const std::string& pluginId)
    {
        DesktopPluginPrefs cached;
        cached.scanPaths = { fs::path(pluginId).parent_path().string() };
        cached.cachedPlugins = { Json { { "id", pluginId }, { "name", "Tramelo Test Gain" }, { "format", "VST3" },
                                        { "isInstrument", false } } };
        ASSERT_TRUE(finish(DesktopEditorPrefs::savePluginPrefs(std::nullopt, cached, false)).succeeded());
        EditorDesktopPlugins::LoadSteps steps {
            [] { return true; },
            [](std::string, std::function<async::Task<>()> loader) -> async::Task<bool> {
                co_await loader();
                co_return true;
            },
        };
        ASSERT_TRUE(finish(state->objects().desktopPlugins->loadDesktopPluginPrefs(std::move(steps))).succeeded());
        ASSERT_TRUE(state->fields().desktopPlugins.desktopPluginsScanned);
        ASSERT_TRUE(state->objects().desktopPlugins->isKnownDesktopPluginId(pluginId));
    }

    // Opens the saved chains with the test gain plug-in between the row's two
    // effects, the plug-in known from the cached catalogue; fields are added
    // to the document.
    void openWithCachedGainPlugin(std::string& pluginId, const Json& fields = Json::object())
    {
        pluginId = seedGainPluginFolder();
        startWithCachedCatalogue(pluginId);
        ASSERT_FALSE(HasFatalFailure());
        auto document = Json::parse(savedChains);
        document.update(fields);
        auto& effects = document["rowEffects"][0]["effects"];
        effects.insert(effects.begin() + 1, Json { { "effectId", pluginId }, { "displayName", "Tramelo Test Gain" },
                                                   { "pluginOrigin", "third_party" }, { "bypassed", false },
                                                   { "params", { { "Gain", 1.5 } } } });
        std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
    }

    // Opens the document, whose row chain holds one hosted plug-in between
    // its two built-in effects that the engine cannot load; answers the
    // plug-in slot's restore entry, null when the load went otherwise.
    const HostedPluginRestoreEntry* openWithOneMissingRowSlot(const Json& document, const std::string& key)
    {
        std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
        if (! finish(Access::reloadRowsFromEngine(*state, false)).succeeded() || ! finish(state->loadProjectIfAny()).value())
            return nullptr;
        state->fields().startup.editorSessionReady = true;
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Compressor" }));
        if (state->projectLoadIssues().size() != 1u)
            return nullptr;
        EXPECT_EQ(state->projectLoadIssues()[0].title, "Row 1 FX Missing Plugin");
        return state->projectLoad().hostedPluginRestoreEntries().find(key);
    }

    // The saved chains with the hosted gain, as `slot` gives it, second in
    // the row's chain; opened, and true when the engine left it missing.
    bool openWithTheGainMissing(const char* slot)
    {
        auto document = Json::parse(savedChains);
        auto& effects = document["rowEffects"][0]["effects"];
        effects.insert(effects.begin() + 1, Json::parse(slot));
        return openWithOneMissingRowSlot(document, "rowFx|rowId:5|1|VST3:Tramelo Test Gain") != nullptr;
    }

    // Saves, and answers the row's effect ids as written ("+state" when a slot keeps its state).
    Strings savedRowEffectIds()
    {
        EXPECT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
        const auto written = savedDocument();
        Strings ids;
        for (const auto& effect : written["rowEffects"][0]["effects"])
            ids.push_back(effect["effectId"].get<std::string>() + (effect.contains("stateBase64") ? "+state" : ""));
        return ids;
    }

    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::shared_ptr<WindowCountingPersistence> persistence = std::make_shared<WindowCountingPersistence>();
};


TEST_F(EffectChainsOnTheEngineTest, AProjectOpensWithItsChainsValuesAndBypassAndSavesThemBackUnchanged)
{
    std::ofstream(folder.path() / "song" / "project.json") << savedChains;
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
    state->fields().startup.editorSessionReady = true;

    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Compressor" }));
    EXPECT_EQ(finish(TrameloEngine::getMasterEffects()).value(), (Strings { "Limiter" }));
    EXPECT_DOUBLE_EQ(parameter(0, 0, "Low Gain"), 3.0);
    EXPECT_DOUBLE_EQ(parameter(0, 0, "High Gain"), -2.0);
    EXPECT_DOUBLE_EQ(parameter(0, 1, "Threshold"), -18.0);
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(0, 0)).value());
    EXPECT_TRUE(finish(TrameloEngine::getRowEffectBypassState(0, 1)).value());
    EXPECT_TRUE(state->projectLoadIssues().empty());
    for (const auto& entry : state->projectLoad().hostedPluginRestoreEntries().all())
        EXPECT_EQ(entry.status, HostedPluginRestoreStatus::loaded) << entry.key;

    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    const auto written = savedDocument();
    const auto& effects = written["rowEffects"][0]["effects"];
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0]["effectId"], "EQ 3-Band");
    EXPECT_EQ(effects[0]["params"]["Low Gain"], 3.0);
    EXPECT_EQ(effects[0]["params"]["High Gain"], -2.0);
    EXPECT_EQ(effects[1]["effectId"], "Compressor");
    EXPECT_EQ(effects[1]["bypassed"], true);
    EXPECT_EQ(effects[1]["params"]["Threshold"], -18.0);
    EXPECT_FALSE(effects[1].contains("stateBase64"));
    const auto& master = written["master"]["effects"]["effects"];
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0]["effectId"], "Limiter");
    EXPECT_EQ(master[0]["params"]["Ceiling"], -1.0);

    // Stopped, the engine answers every chain read with nothing: the save keeps the chains.
    ASSERT_TRUE(finish(TrameloEngine::shutdown()).succeeded());
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    const auto afterStop = savedDocument();
    EXPECT_EQ(afterStop["rowEffects"], written["rowEffects"]);
    EXPECT_EQ(afterStop["master"]["effects"], written["master"]["effects"]);
}

TEST_F(EffectChainsOnTheEngineTest, AHostedPluginOutsideTheCatalogueKeepsItsPlaceThroughTheSave)
{
    auto document = Json::parse(savedChains);
    auto& effects = document["rowEffects"][0]["effects"];
    effects.insert(effects.begin() + 1, Json::parse(
        R"({"effectId": "VST3:Tramelo Test Gain", "displayName": "Tramelo Test Gain", "bypassed": false, "params": {"Gain": 0.5}, "stateBase64": "AAAA"})"));
    const auto* entry = openWithOneMissingRowSlot(document, "rowFx|rowId:5|1|VST3:Tramelo Test Gain");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->status, HostedPluginRestoreStatus::failed);

    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    const auto saved = savedDocument();
    const auto& written = saved["rowEffects"][0]["effects"];
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0]["effectId"], "EQ 3-Band");
    EXPECT_EQ(written[1]["effectId"], "VST3:Tramelo Test Gain");
    EXPECT_EQ(written[1]["params"], effects[1]["params"]);
    EXPECT_EQ(written[1]["stateBase64"], "AAAA");
    EXPECT_EQ(written[2]["effectId"], "Compressor");
}

TEST_F(EffectChainsOnTheEngineTest, AScannedHostedPluginOpensWithItsStateAndSavesItBackUnchanged)
{
    // The test gain plug-in in a search folder of the catalogue, scanned by the load.
    const auto plugs = folder.path() / "plugs";
    fs::create_directories(plugs);
    fs::copy(fs::path(testing::testPluginFolderPath()) / "Tramelo Test Gain.vst3", plugs / "Tramelo Test Gain.vst3",
             fs::copy_options::recursive);
    state->fields().desktopPlugins.desktopPluginSearchPaths = { plugs.string() };
    const auto pluginId = (plugs / "Tramelo Test Gain.vst3").string();

    // A state the plug-in wrote itself: its gain moved off the default.
    ASSERT_GE(finish(TrameloEngine::addRow("Bass", 2, 5)).value(), 0);
    ASSERT_TRUE(finish(state->objects().desktopPlugins->scanDesktopPlugins()).succeeded());
    ASSERT_TRUE(state->objects().desktopPlugins->isKnownDesktopPluginId(pluginId));
    ASSERT_TRUE(finish(TrameloEngine::insertTrackEffect(0, pluginId)).value());
    ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Gain", 1.5)).succeeded());
    const auto savedState = finish(TrameloEngine::getTrackEffectState(0, 0)).value();
    ASSERT_FALSE(savedState.empty());
    ASSERT_TRUE(finish(TrameloEngine::removeTrackEffect(0, 0)).succeeded());

    auto document = Json::parse(savedChains);
    auto& effects = document["rowEffects"][0]["effects"];
    effects.insert(effects.begin() + 1, Json { { "effectId", pluginId }, { "displayName", "Tramelo Test Gain" },
                                               { "bypassed", false }, { "params", { { "Gain", 1.5 } } }, { "stateBase64", savedState } });
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
    state->fields().startup.editorSessionReady = true;

    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Tramelo Test Gain", "Compressor" }));
    EXPECT_TRUE(state->projectLoadIssues().empty());
    for (const auto& entry : state->projectLoad().hostedPluginRestoreEntries().all())
        EXPECT_EQ(entry.status, HostedPluginRestoreStatus::loaded) << entry.key;
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(0, 1)).value(), savedState);

    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    const auto written = savedDocument()["rowEffects"][0]["effects"];
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1]["effectId"], pluginId);
    EXPECT_EQ(written[1]["stateBase64"], savedState);
    EXPECT_EQ(written[2]["effectId"], "Compressor");
}

TEST_F(EffectChainsOnTheEngineTest, AProjectOpenedWithACachedCatalogueLoadsItsHostedPluginInAFreshEngine)
{
    std::string pluginId;
    openWithCachedGainPlugin(pluginId);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Tramelo Test Gain", "Compressor" }));
    EXPECT_TRUE(state->projectLoadIssues().empty());
    for (const auto& entry : state->projectLoad().hostedPluginRestoreEntries().all())
        EXPECT_EQ(entry.status, HostedPluginRestoreStatus::loaded) << entry.key;
}

// A known plug-in that fails as it is made (its initialise answers an error,
// or it throws) is left out of the engine chain, which keeps the others; the
// slot is reported, and the save writes it back in its place with its values
// and state, so a later run where the plug-in works gets it back.
class FailingPluginOnTheEngineTest : public EffectChainsOnTheEngineTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(FailingPluginOnTheEngineTest, AHostedPluginFailingAsItIsMadeKeepsItsPlaceThroughTheSave)
{
    const char* how = GetParam();
    {
        const auto plugs = folder.path() / how;
        fs::create_directories(plugs);
        fs::copy(fs::path(testing::testPluginFolderPath()) / "Tramelo Test Crasher.vst3",
                 plugs / "Tramelo Test Crasher.vst3", fs::copy_options::recursive);
        const auto pluginId = (plugs / "Tramelo Test Crasher.vst3").string();
        state->fields().desktopPlugins.desktopPluginSearchPaths = { plugs.string() };
        ASSERT_TRUE(finish(state->objects().desktopPlugins->scanDesktopPlugins()).succeeded());
        ASSERT_TRUE(state->objects().desktopPlugins->isKnownDesktopPluginId(pluginId));
        environment.set("TRAMELO_TEST_CRASH_AT", how);

        auto document = Json::parse(savedChains);
        auto& effects = document["rowEffects"][0]["effects"];
        const Json failing { { "effectId", pluginId }, { "displayName", "Tramelo Test Crasher" },
                             { "pluginOrigin", "third_party" }, { "bypassed", false },
                             { "params", { { "Gain", 1.5 } } }, { "stateBase64", "4.AAAAA" } };
        effects.insert(effects.begin() + 1, failing);
        const auto* entry = openWithOneMissingRowSlot(document, "rowFx|rowId:5|1|" + pluginId);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->status, HostedPluginRestoreStatus::failed);
        EXPECT_EQ(entry->message, "The plugin could not be instantiated on this computer.");

        ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
        const auto written = savedDocument()["rowEffects"][0]["effects"];
        ASSERT_EQ(written.size(), 3u);
        EXPECT_EQ(written[0]["effectId"], "EQ 3-Band");
        EXPECT_EQ(written[1]["effectId"], pluginId);
        EXPECT_EQ(written[1]["params"], failing["params"]);
        EXPECT_EQ(written[1]["stateBase64"], failing["stateBase64"]);
        EXPECT_EQ(written[2]["effectId"], "Compressor");
        environment.set("TRAMELO_TEST_CRASH_AT", std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(InitialiseFailsOrThrows, FailingPluginOnTheEngineTest, ::testing::Values("initialise", "throw-create"));

// A hosted plug-in that fails to give its state is saved with its values and
// no state: a state block that restores nothing would take the values' place
// at the next opening, which would leave the plug-in at its defaults.
TEST_F(EffectChainsOnTheEngineTest, AHostedPluginFailingToGiveItsStateReopensWithItsSavedValues)
{
    const auto plugs = folder.path() / "plugs";
    fs::create_directories(plugs);
    fs::copy(fs::path(testing::testPluginFolderPath()) / "Tramelo Test Crasher.vst3", plugs / "Tramelo Test Crasher.vst3",
             fs::copy_options::recursive);
    const auto pluginId = (plugs / "Tramelo Test Crasher.vst3").string();
    // This editor, or a new one in its place, opens the song.
    const auto open = [&] {
        state->fields().desktopPlugins.desktopPluginSearchPaths = { plugs.string() };
        ASSERT_TRUE(finish(state->objects().desktopPlugins->scanDesktopPlugins()).succeeded());
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
        state->fields().startup.editorSessionReady = true;
        ASSERT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(),
                  (Strings { "EQ 3-Band", "Tramelo Test Crasher", "Compressor" }));
    };

    auto document = Json::parse(savedChains);
    auto& effects = document["rowEffects"][0]["effects"];
    effects.insert(effects.begin() + 1, Json { { "effectId", pluginId }, { "displayName", "Tramelo Test Crasher" },
                                               { "pluginOrigin", "third_party" }, { "bypassed", false },
                                               { "params", { { "Gain", 0.75 } } } });
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
    environment.set("TRAMELO_TEST_CRASH_AT", "fail-get-state");
    open();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NEAR(parameter(0, 1, "Gain"), 0.75, 1e-6);
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    const auto written = savedDocument()["rowEffects"][0]["effects"];
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1]["effectId"], pluginId);
    EXPECT_EQ(written[1].value("stateBase64", std::string()), "");

    // The next opening, where the plug-in works, gives the values back.
    environment.set("TRAMELO_TEST_CRASH_AT", "none");
    ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(0, 1, "Gain", 0.25)).succeeded());
    state.reset();
    state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
    state->bindProjectPersistence(persistence);
    state->project().projectFolder = folder.path() / "song";
    state->saveHooks().versionHistoryEnabled = [] { return false; };
    open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NEAR(parameter(0, 1, "Gain"), 0.75, 1e-6);
    environment.set("TRAMELO_TEST_CRASH_AT", std::nullopt);
}

// Rows A, B and C (ids 5, 6, 7) with a Gain, an EQ and a Limiter, open for edits.
class ThreeRowsOnTheEngineTest : public EffectChainsOnTheEngineTest
{
protected:
    // missingSlotOnC: C's saved chain also holds a hosted plug-in this machine lacks, after its Limiter.
    void openThreeRows(bool missingSlotOnC = false)
    {
        const std::string missing = missingSlotOnC ? R"(, {"effectId": "VST3:Tramelo Test Gain", "displayName": "Tramelo Test Gain",
                                                         "bypassed": false, "params": {"Gain": 0.5}, "stateBase64": "AAAA"})"
                                                   : "";
        std::ofstream(folder.path() / "song" / "project.json") << R"({
            "version": 6, "name": "Three",
            "rows": [{"rowId": 5, "name": "A", "kind": "audio"}, {"rowId": 6, "name": "B", "kind": "audio"},
                     {"rowId": 7, "name": "C", "kind": "audio"}],
            "rowEffects": [{"row": 0, "rowId": 5, "effects": [{"effectId": "Gain", "bypassed": false, "params": {}}]},
                           {"row": 1, "rowId": 6, "effects": [{"effectId": "EQ 3-Band", "bypassed": false, "params": {}}]},
                           {"row": 2, "rowId": 7, "effects": [{"effectId": "Limiter", "bypassed": false, "params": {"Ceiling": -1.0}})"
                                                        + missing + "]}]}";
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
        state->fields().startup.editorSessionReady = true;
        state->setCanMutateProject(true);
    }
};

// A row change asked for while a row's chain is rebuilt. The rebuild calls
// the engine by row index, one call after another: a row deleted, added or
// moved above it meanwhile sent its later calls to the row that took its
// place (emptying that row's chain, or adding to it and setting its
// effects), and left its own row short.
struct RowChangeDuringRestore
{
    const char* name;
    std::function<async::Task<>(EditorRowCommands&)> change;
};

class RowChangeDuringRestoreOnTheEngineTest : public ThreeRowsOnTheEngineTest,
                                              public ::testing::WithParamInterface<RowChangeDuringRestore>
{
};

TEST_P(RowChangeDuringRestoreOnTheEngineTest, WaitsForTheRebuildAndLeavesEveryOtherRowsChainAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(openThreeRows());

    const EffectChain chain { EffectSnapshot::make("Compressor", true, Json { { "Threshold", -30.0 } }, "Compressor"),
                              EffectSnapshot::make("Chorus", false, Json::object(), "Chorus") };
    auto restoring = state->objects().effectChains->restoreSavedRowEffects(RowEffectsSnapshot { 1, 6, chain });
    auto changing = GetParam().change(state->rowCommands());
    ASSERT_TRUE(finish(std::move(changing)).succeeded());
    ASSERT_TRUE(finish(std::move(restoring)).succeeded());

    const auto indexOf = [this](std::int64_t rowId) -> std::int64_t {
        const auto& rows = state->project().rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rowId == rowId)
                return static_cast<std::int64_t>(i);
        return -1;
    };
    const auto rebuilt = indexOf(6);
    const auto beside = indexOf(7);
    ASSERT_GE(rebuilt, 0);
    ASSERT_GE(beside, 0);
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(rebuilt)).value(), (Strings { "Compressor", "Chorus" }));
    EXPECT_TRUE(finish(TrameloEngine::getRowEffectBypassState(rebuilt, 0)).value());
    EXPECT_DOUBLE_EQ(parameter(rebuilt, 0, "Threshold"), -30.0);
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(beside)).value(), (Strings { "Limiter" }));
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(beside, 0)).value());
    EXPECT_DOUBLE_EQ(parameter(beside, 0, "Ceiling"), -1.0);
    if (const auto above = indexOf(5); above >= 0)
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(above)).value(), (Strings { "Gain" }));
}

INSTANTIATE_TEST_SUITE_P(
    AboveTheRebuiltRow, RowChangeDuringRestoreOnTheEngineTest,
    ::testing::Values(RowChangeDuringRestore { "Deleted", [](EditorRowCommands& rows) { return rows.deleteRows({ 0 }); } },
                      RowChangeDuringRestore { "Added", [](EditorRowCommands& rows) { return rows.insertRowAbove(0); } },
                      RowChangeDuringRestore { "MovedBelow", [](EditorRowCommands& rows) { return rows.moveRow(0, 2); } }),
    [](const ::testing::TestParamInfo<RowChangeDuringRestore>& info) { return std::string(info.param.name); });

// An effect edit asked for while a step of the history changes rows waits
// for that step (undo, redo or a jump over several); the step's later row
// change must not wait for the edit in turn.
struct EffectEditDuringRowSteps
{
    const char* name;
    // What the three rows go through before the step.
    std::function<async::Task<>(AudioEditorScreenState2&)> before;
    std::function<async::Task<>(AudioEditorScreenState2&)> step;
    std::size_t rowsAfter;
    // A row change asked for after the edit that is not the step's (a clip's new row).
    std::function<async::Task<>(AudioEditorScreenState2&)> rowChangeMeanwhile = {};
};

class EffectEditDuringRowStepsOnTheEngineTest : public ThreeRowsOnTheEngineTest,
                                               public ::testing::WithParamInterface<EffectEditDuringRowSteps>
{
};

TEST_P(EffectEditDuringRowStepsOnTheEngineTest, EndsWithTheStep)
{
    ASSERT_NO_FATAL_FAILURE(openThreeRows());
    ASSERT_TRUE(finish(GetParam().before(*state)).succeeded());

    auto stepping = GetParam().step(*state);
    auto bypassing = state->objects().effectChainEdits->bypassRowEffect(0, 0, true);
    auto meanwhile = GetParam().rowChangeMeanwhile ? GetParam().rowChangeMeanwhile(*state) : async::Task<>::completed();
    EXPECT_TRUE(finish(std::move(stepping)).succeeded());
    EXPECT_TRUE(finish(std::move(bypassing)).succeeded());
    EXPECT_TRUE(finish(std::move(meanwhile)).succeeded());
    EXPECT_EQ(state->project().rows.size(), GetParam().rowsAfter);
}

async::Task<> deleteTheFirstTwoRows(AudioEditorScreenState2& state)
{
    return state.rowCommands().deleteRows({ 0, 1 });
}

async::Task<> deleteTheFirstTwoRowsAndUndo(AudioEditorScreenState2& state)
{
    auto deleting = state.rowCommands().deleteRows({ 0, 1 });
    co_await deleting;
    auto undoing = state.undoManager().undo();
    co_await undoing;
}

async::Task<> deleteTheFirstRowTwice(AudioEditorScreenState2& state)
{
    auto deleting = state.rowCommands().deleteRows({ 0 });
    co_await deleting;
    auto again = state.rowCommands().deleteRows({ 0 });
    co_await again;
}

INSTANTIATE_TEST_SUITE_P(
    RowChangingSteps, EffectEditDuringRowStepsOnTheEngineTest,
    ::testing::Values(
        EffectEditDuringRowSteps { "UndoOfTwoRowDeletions", deleteTheFirstTwoRows,
                                   [](AudioEditorScreenState2& state) { return state.undoManager().undo().then([](const EditorUndoActionPtr&) {}); },
                                   3 },
        EffectEditDuringRowSteps { "RedoOfTwoRowDeletions", deleteTheFirstTwoRowsAndUndo,
                                   [](AudioEditorScreenState2& state) { return state.undoManager().redo().then([](const EditorUndoActionPtr&) {}); },
                                   1 },
        EffectEditDuringRowSteps { "JumpBackOverTwoRowDeletions", deleteTheFirstRowTwice,
                                   [](AudioEditorScreenState2& state) {
                                       const auto oldest = state.undoManager().undoHistoryNewestFirst().back();
                                       return state.undoManager().undoToRecord(oldest).then([](const EditorUndoActionPtr&) {});
                                   },
                                   3 },
        EffectEditDuringRowSteps { "UndoOfTwoRowDeletionsWhileAClipAddsARow", deleteTheFirstTwoRows,
                                   [](AudioEditorScreenState2& state) { return state.undoManager().undo().then([](const EditorUndoActionPtr&) {}); },
                                   4,
                                   [](AudioEditorScreenState2& state) {
                                       return Access::ensureRowIndexExists(state, 2).then([](bool) {});
                                   } }),
    [](const ::testing::TestParamInfo<EffectEditDuringRowSteps>& info) { return std::string(info.param.name); });

// A chain edit asked for while a jump back runs over row A's chain clear and
// a later deletion of rows B and C: the jump's later step rebuilds A's chain
// in a turn of that chain, and the edit, whose step waits for the jump, must
// not hold that turn meanwhile. It lands on the chain the jump brought back.
struct ChainEditDuringAJump
{
    const char* name;
    std::function<async::Task<>(EditorEffectChainEdits&)> edit;
    Strings chainAfter;
    bool firstBypassed = false;
    // The Compressor's place and threshold, when the edit sets it.
    std::optional<std::pair<std::int64_t, double>> threshold = {};
};

class ClearedChainUnderADeletionOnTheEngineTest : public ThreeRowsOnTheEngineTest
{
protected:
    // A gets a Compressor after its Gain, C's chain goes to the clipboard,
    // A's chain is cleared and B and C are deleted; answers the clear's record.
    ProjectUndoSnapshotRecord clearAThenDeleteBAndC()
    {
        openThreeRows();
        EXPECT_TRUE(finish(edits().insertRowEffect(0, "Compressor")).succeeded());
        EXPECT_TRUE(finish(edits().copyRowEffects(2)).succeeded());
        EXPECT_TRUE(finish(edits().clearRowEffects(0)).succeeded());
        EXPECT_TRUE(finish(state->rowCommands().deleteRows({ 1, 2 })).succeeded());
        EXPECT_TRUE(finish(TrameloEngine::getTrackEffectsForRow(0)).value().empty());
        const auto history = state->undoManager().undoHistoryNewestFirst();
        EXPECT_EQ(history.size(), 3u);
        return history.size() > 1 ? history[1] : ProjectUndoSnapshotRecord {};
    }

    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }
};

class ChainEditDuringAJumpOnTheEngineTest : public ClearedChainUnderADeletionOnTheEngineTest,
                                           public ::testing::WithParamInterface<ChainEditDuringAJump>
{
};

TEST_P(ChainEditDuringAJumpOnTheEngineTest, EndsAfterTheJumpOnTheChainItBroughtBack)
{
    const auto cleared = clearAThenDeleteBAndC();
    ASSERT_FALSE(HasFailure());

    auto jumping = state->undoManager().undoToRecord(cleared);
    auto editing = GetParam().edit(edits());
    EXPECT_TRUE(finish(std::move(jumping)).succeeded());
    EXPECT_TRUE(finish(std::move(editing)).succeeded());

    ASSERT_EQ(state->project().rows.size(), 3u);
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), GetParam().chainAfter);
    if (! GetParam().chainAfter.empty())
        EXPECT_EQ(finish(TrameloEngine::getRowEffectBypassState(0, 0)).value(), GetParam().firstBypassed);
    if (const auto& threshold = GetParam().threshold)
        EXPECT_DOUBLE_EQ(parameter(0, threshold->first, "Threshold"), threshold->second);
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(2)).value(), (Strings { "Limiter" }));
}

INSTANTIATE_TEST_SUITE_P(
    EveryChainEdit, ChainEditDuringAJumpOnTheEngineTest,
    ::testing::Values(
        ChainEditDuringAJump { "Bypass", [](EditorEffectChainEdits& e) { return e.bypassRowEffect(0, 0, true); },
                               { "Gain", "Compressor" }, true },
        ChainEditDuringAJump { "ParameterCommitted",
                               [](EditorEffectChainEdits& e) {
                                   return e.rowEffectParamCommitted(0, 1, "Threshold", Value(0.0), Value(-18.0));
                               },
                               { "Gain", "Compressor" }, false, std::pair<std::int64_t, double> { 1, -18.0 } },
        ChainEditDuringAJump { "ParameterLive",
                               [](EditorEffectChainEdits& e) { return e.rowEffectParamLive(0, 1, "Threshold", Value(-24.0)); },
                               { "Gain", "Compressor" }, false, std::pair<std::int64_t, double> { 1, -24.0 } },
        ChainEditDuringAJump { "Reorder", [](EditorEffectChainEdits& e) { return e.reorderRowEffects(0, 0, 1); },
                               { "Compressor", "Gain" } },
        // Held edits keep the order they were asked in.
        ChainEditDuringAJump { "ReorderThenBypass",
                               [](EditorEffectChainEdits& e) {
                                   auto reordering = e.reorderRowEffects(0, 0, 1);
                                   auto bypassing = e.bypassRowEffect(0, 0, true);
                                   return async::whenAll(std::vector<async::Task<>> { reordering, bypassing });
                               },
                               { "Compressor", "Gain" }, true },
        ChainEditDuringAJump { "Remove", [](EditorEffectChainEdits& e) { return e.removeRowEffect(0, 0, "Gain", false); },
                               { "Compressor" } },
        ChainEditDuringAJump { "Insert", [](EditorEffectChainEdits& e) { return e.insertRowEffect(0, "Chorus"); },
                               { "Gain", "Compressor", "Chorus" } },
        ChainEditDuringAJump { "Clear", [](EditorEffectChainEdits& e) { return e.clearRowEffects(0); }, {} },
        ChainEditDuringAJump { "Paste", [](EditorEffectChainEdits& e) { return e.pasteRowEffects(0); }, { "Limiter" } }),
    [](const ::testing::TestParamInfo<ChainEditDuringAJump>& info) { return std::string(info.param.name); });

// The master's chain edits take the same way: asked while a jump back runs
// over the master's clear and a later deletion of rows B and C, they wait for
// the jump, whose later step rebuilds the master's chain.
struct MasterEditDuringAJump
{
    const char* name;
    std::function<async::Task<>(EditorEffectChainEdits&)> edit;
    Strings chainAfter;
    bool firstBypassed = false;
};

class MasterEditDuringAJumpOnTheEngineTest : public ClearedChainUnderADeletionOnTheEngineTest,
                                             public ::testing::WithParamInterface<MasterEditDuringAJump>
{
};

TEST_P(MasterEditDuringAJumpOnTheEngineTest, EndsAfterTheJumpOnTheChainItBroughtBack)
{
    ASSERT_NO_FATAL_FAILURE(openThreeRows());
    ASSERT_TRUE(finish(edits().insertMasterEffect("Limiter")).succeeded());
    ASSERT_TRUE(finish(edits().copyRowEffects(1)).succeeded());
    ASSERT_TRUE(finish(edits().clearMasterEffects({})).succeeded());
    ASSERT_TRUE(finish(state->rowCommands().deleteRows({ 1, 2 })).succeeded());
    const auto history = state->undoManager().undoHistoryNewestFirst();
    ASSERT_EQ(history.size(), 3u);

    auto jumping = state->undoManager().undoToRecord(history[1]);
    auto editing = GetParam().edit(edits());
    EXPECT_TRUE(finish(std::move(jumping)).succeeded());
    EXPECT_TRUE(finish(std::move(editing)).succeeded());

    ASSERT_EQ(state->project().rows.size(), 3u);
    EXPECT_EQ(finish(TrameloEngine::getMasterEffects()).value(), GetParam().chainAfter);
    if (! GetParam().chainAfter.empty())
        EXPECT_EQ(finish(TrameloEngine::getMasterEffectBypassState(0)).value(), GetParam().firstBypassed);
}

INSTANTIATE_TEST_SUITE_P(
    EveryMasterChainEdit, MasterEditDuringAJumpOnTheEngineTest,
    ::testing::Values(
        MasterEditDuringAJump { "Bypass", [](EditorEffectChainEdits& e) { return e.bypassMasterEffect(0, true); }, { "Limiter" }, true },
        MasterEditDuringAJump { "ParameterCommitted",
                                [](EditorEffectChainEdits& e) { return e.masterEffectParamCommitted(0, "Ceiling", Value(0.0), Value(-3.0)); },
                                { "Limiter" } },
        MasterEditDuringAJump { "Remove", [](EditorEffectChainEdits& e) { return e.removeMasterEffect(0, "Limiter", false); }, {} },
        MasterEditDuringAJump { "Insert", [](EditorEffectChainEdits& e) { return e.insertMasterEffect("Chorus"); }, { "Limiter", "Chorus" } },
        MasterEditDuringAJump { "Clear", [](EditorEffectChainEdits& e) { return e.clearMasterEffects({}); }, {} },
        MasterEditDuringAJump { "Paste", [](EditorEffectChainEdits& e) { return e.pasteMasterEffects({}); }, { "EQ 3-Band" } }),
    [](const ::testing::TestParamInfo<MasterEditDuringAJump>& info) { return std::string(info.param.name); });

// An edit waiting behind other work of its chain as the jump begins: at its
// turn it goes back to wait for the jump, whose rebuild of the chain is
// queued behind it.
TEST_F(ClearedChainUnderADeletionOnTheEngineTest, AnEditQueuedBeforeTheJumpBeganLetsTheJumpRebuildItsChainFirst)
{
    const auto cleared = clearAThenDeleteBAndC();
    ASSERT_FALSE(HasFailure());

    auto reading = state->objects().effectChains->refreshPersistedEffectSnapshotForRow(0);
    auto bypassing = edits().bypassRowEffect(0, 1, true);
    auto jumping = state->undoManager().undoToRecord(cleared);
    EXPECT_TRUE(finish(std::move(reading)).succeeded());
    EXPECT_TRUE(finish(std::move(jumping)).succeeded());
    EXPECT_TRUE(finish(std::move(bypassing)).succeeded());

    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Gain", "Compressor" }));
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(0, 0)).value());
    EXPECT_TRUE(finish(TrameloEngine::getRowEffectBypassState(0, 1)).value());
    EXPECT_EQ(state->undoManager().undoHistoryNewestFirst().front().description, "Bypass track effect");
}

// A row's chain edit asked for while a history step changes rows lands on
// the row the user pressed, wherever the step leaves it; one whose row the
// step deletes is dropped. Rows A (Gain), B (EQ) and C (Limiter, a missing
// plug-in's slot, then a Compressor); B's chain is on the clipboard.
struct EditOfARowAStepMoves
{
    const char* name;
    std::function<async::Task<>(EditorEffectChainEdits&, const ProjectModel&)> edit;
    // C's chain as the engine plays it and as saved after the edit.
    Strings engineAfter;
    Strings savedAfter;
    bool firstBypassed = false;
    std::optional<double> compressorThreshold = {};
    bool recordsAStep = true;
};

class EditOfARowAStepMovesOnTheEngineTest : public ThreeRowsOnTheEngineTest,
                                            public ::testing::WithParamInterface<EditOfARowAStepMoves>
{
protected:
    // Leaves C alone, at row 0.
    void deleteAAndB()
    {
        ASSERT_NO_FATAL_FAILURE(openThreeRows(true));
        auto& edits = *state->objects().effectChainEdits;
        ASSERT_TRUE(finish(edits.insertRowEffect(2, "Compressor")).succeeded());
        ASSERT_TRUE(finish(edits.copyRowEffects(1)).succeeded());
        ASSERT_TRUE(finish(state->rowCommands().deleteRows({ 0, 1 })).succeeded());
        ASSERT_EQ(state->project().rows.size(), 1u);
        ASSERT_EQ(savedIdsOf(7), (Strings { "Limiter", missingId, "Compressor" }));
    }

    Strings savedIdsOf(std::int64_t rowId) const
    {
        Strings ids;
        if (const auto found = state->project().rowEffects.find(rowId); found != state->project().rowEffects.end())
            for (const auto& effect : found->second)
                ids.push_back(effect.effectId);
        return ids;
    }

    static constexpr const char* missingId = "VST3:Tramelo Test Gain";
};

TEST_P(EditOfARowAStepMovesOnTheEngineTest, LandsOnThatRowWhereTheUndoLeavesIt)
{
    ASSERT_NO_FATAL_FAILURE(deleteAAndB());
    auto undoing = state->undoManager().undo();
    ASSERT_EQ(state->project().rows.at(0).rowId, 7) << "C is row 0 as the edit is asked";
    auto editing = GetParam().edit(*state->objects().effectChainEdits, state->project());
    ASSERT_TRUE(finish(std::move(undoing)).succeeded());
    ASSERT_TRUE(finish(std::move(editing)).succeeded());

    ASSERT_EQ(state->project().rows.size(), 3u);
    ASSERT_EQ(state->project().rows[2].rowId, 7);
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Gain" }));
    EXPECT_EQ(savedIdsOf(5), (Strings { "Gain" }));
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(1)).value(), (Strings { "EQ 3-Band" }));
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(2)).value(), GetParam().engineAfter);
    EXPECT_EQ(savedIdsOf(7), GetParam().savedAfter);
    if (! GetParam().engineAfter.empty())
        EXPECT_EQ(finish(TrameloEngine::getRowEffectBypassState(2, 0)).value(), GetParam().firstBypassed);
    if (const auto threshold = GetParam().compressorThreshold)
        EXPECT_DOUBLE_EQ(parameter(2, 1, "Threshold"), *threshold);

    // Its undo gives C its chain back, and A keeps its own.
    if (! GetParam().recordsAStep)
        return;
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Gain" }));
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(2)).value(), (Strings { "Limiter", "Compressor" }));
    auto kept = savedIdsOf(7);
    std::erase(kept, missingId);
    EXPECT_EQ(kept, (Strings { "Limiter", "Compressor" }));
}

TEST_P(EditOfARowAStepMovesOnTheEngineTest, IsDroppedWhenTheRedoDeletesThatRow)
{
    ASSERT_NO_FATAL_FAILURE(deleteAAndB());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    const auto history = state->undoManager().undoHistoryNewestFirst().size();
    const auto threshold = parameter(2, 1, "Threshold");

    auto redoing = state->undoManager().redo();
    ASSERT_EQ(state->project().rows.at(0).rowId, 5) << "A is row 0 as the edit is asked";
    auto editing = GetParam().edit(*state->objects().effectChainEdits, state->project());
    ASSERT_TRUE(finish(std::move(redoing)).succeeded());
    ASSERT_TRUE(finish(std::move(editing)).succeeded());

    ASSERT_EQ(state->project().rows.size(), 1u);
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Limiter", "Compressor" }));
    EXPECT_FALSE(finish(TrameloEngine::getRowEffectBypassState(0, 0)).value());
    EXPECT_DOUBLE_EQ(parameter(0, 1, "Threshold"), threshold);
    EXPECT_EQ(savedIdsOf(7), (Strings { "Limiter", missingId, "Compressor" }));
    EXPECT_EQ(state->undoManager().undoHistoryNewestFirst().size(), history + 1) << "the redo's step alone";
}

// C's saved slots as the panel lists them when the edit is asked.
EffectSnapshot savedSlotOfC(const ProjectModel& project, const std::string& effectId)
{
    for (const auto& effect : project.rowEffects.at(7))
        if (effect.effectId == effectId)
            return effect;
    return {};
}

INSTANTIATE_TEST_SUITE_P(
    EveryRowChainEdit, EditOfARowAStepMovesOnTheEngineTest,
    ::testing::Values(
        EditOfARowAStepMoves { "Bypass", [](EditorEffectChainEdits& e, const ProjectModel&) { return e.bypassRowEffect(0, 0, true); },
                               { "Limiter", "Compressor" }, { "Limiter", "VST3:Tramelo Test Gain", "Compressor" }, true },
        EditOfARowAStepMoves { "ParameterCommitted",
                               [](EditorEffectChainEdits& e, const ProjectModel&) {
                                   return e.rowEffectParamCommitted(0, 1, "Threshold", Value(0.0), Value(-18.0));
                               },
                               { "Limiter", "Compressor" }, { "Limiter", "VST3:Tramelo Test Gain", "Compressor" }, false, -18.0 },
        EditOfARowAStepMoves { "ParametersCommitted",
                               [](EditorEffectChainEdits& e, const ProjectModel&) {
                                   return e.rowEffectParamsCommitted(0, 1, { EffectParamChange { "Threshold", Value(0.0), Value(-6.0) } },
                                                                     "Reset Compressor");
                               },
                               { "Limiter", "Compressor" }, { "Limiter", "VST3:Tramelo Test Gain", "Compressor" }, false, -6.0 },
        EditOfARowAStepMoves { "ParameterLive",
                               [](EditorEffectChainEdits& e, const ProjectModel&) { return e.rowEffectParamLive(0, 1, "Threshold", Value(-24.0)); },
                               { "Limiter", "Compressor" }, { "Limiter", "VST3:Tramelo Test Gain", "Compressor" }, false, -24.0, false },
        // A reorder of the live effects alone knows nothing of the missing
        // slot: the read-back keeps it before the next saved effect it pairs
        // with, the Compressor. The panel moves effects through the saved
        // slots (SlotsReordered) while a missing one shows.
        EditOfARowAStepMoves { "Reorder", [](EditorEffectChainEdits& e, const ProjectModel&) { return e.reorderRowEffects(0, 0, 1); },
                               { "Compressor", "Limiter" }, { "VST3:Tramelo Test Gain", "Compressor", "Limiter" } },
        EditOfARowAStepMoves { "Remove",
                               [](EditorEffectChainEdits& e, const ProjectModel&) { return e.removeRowEffect(0, 1, "Compressor", false); },
                               { "Limiter" }, { "Limiter", "VST3:Tramelo Test Gain" } },
        EditOfARowAStepMoves { "Insert", [](EditorEffectChainEdits& e, const ProjectModel&) { return e.insertRowEffect(0, "Chorus"); },
                               { "Limiter", "Compressor", "Chorus" }, { "Limiter", "VST3:Tramelo Test Gain", "Compressor", "Chorus" } },
        EditOfARowAStepMoves { "Clear", [](EditorEffectChainEdits& e, const ProjectModel&) { return e.clearRowEffects(0); }, {}, {} },
        EditOfARowAStepMoves { "Paste", [](EditorEffectChainEdits& e, const ProjectModel&) { return e.pasteRowEffects(0); },
                               { "EQ 3-Band" }, { "EQ 3-Band" } },
        EditOfARowAStepMoves { "PresetCommitted",
                               [](EditorEffectChainEdits& e, const ProjectModel& project) {
                                   return e.rowPresetCommitted(RowEffectsSnapshot { 0, 7, project.rowEffects.at(7) },
                                                               RowEffectsSnapshot { 0, 7, { EffectSnapshot::make("Chorus", false, Json::object(), "Chorus") } });
                               },
                               { "Chorus" }, { "Chorus" } },
        EditOfARowAStepMoves { "UnavailableSlotRemoved",
                               [](EditorEffectChainEdits& e, const ProjectModel& project) {
                                   return e.removeUnavailableRowEffect(0, savedSlotOfC(project, "VST3:Tramelo Test Gain"));
                               },
                               { "Limiter", "Compressor" }, { "Limiter", "Compressor" } },
        EditOfARowAStepMoves { "SlotsReordered",
                               [](EditorEffectChainEdits& e, const ProjectModel&) { return e.reorderRowProjectEffectSlots(0, 0, 2); },
                               { "Compressor", "Limiter" }, { "VST3:Tramelo Test Gain", "Compressor", "Limiter" } }),
    [](const ::testing::TestParamInfo<EditOfARowAStepMoves>& info) { return std::string(info.param.name); });

// A copy of a row plays the source's chain (its values and the hosted
// plug-in's state), its clips from the same files and its mix; the undo takes
// the copy alone away, and the redo makes it again whole.
TEST_F(EffectChainsOnTheEngineTest, ADuplicatedRowTakesTheChainClipsAndMixAndItsUndoOnlyTheCopy)
{
    std::string pluginId;
    openWithCachedGainPlugin(pluginId);
    ASSERT_FALSE(HasFatalFailure());
    state->fields().startup.editorSessionReady = true;
    state->setCanMutateProject(true);
    const auto file = folder.path() / "song" / "audio" / "bass.wav";
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, 44'100, 44'100.0,
                                                      [](int, int frame) { return 0.25f * std::sin(static_cast<float>(frame) * 0.05f); }));
    Access::AudioClipAdd add;
    add.file = file;
    add.rowIndex = 0;
    add.startMs = 250.0;
    add.startWaveform = false;
    ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    auto& project = state->project();
    auto& mix = project.rowStates.at(0);
    mix.gain = 1.25;
    mix.pan = 0.25;
    mix.muted = true;
    const auto chain = Strings { "EQ 3-Band", "Tramelo Test Gain", "Compressor" };
    // Turned in the plug-in's own window: the engine's chain moves on, the saved one does not.
    ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(0, 1, "Gain", 0.5)).succeeded());
    const auto pluginState = finish(TrameloEngine::getTrackEffectState(0, 1)).value();
    ASSERT_FALSE(pluginState.empty());
    const auto sourceId = project.rows.at(0).rowId;
    const auto engineRows = [this] { return finish(TrameloEngine::getRows()).value().size(); };
    const auto clipsOn = [&](std::int64_t row) {
        std::vector<EditorClip> on;
        for (const auto& clip : project.clips)
            if (clip->rowIndex == row)
                on.push_back(clip);
        return on;
    };

    ASSERT_TRUE(finish(state->rowCommands().duplicateRows({ 0 })).succeeded());
    for (const bool redone : { false, true })
    {
        SCOPED_TRACE(redone ? "after its redo" : "after the copy");
        ASSERT_EQ(project.rows.size(), 2u);
        EXPECT_EQ(engineRows(), 2u);
        EXPECT_EQ(project.rows[0].rowId, sourceId);
        EXPECT_EQ(project.rows[1].name, "Bass Copy");
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(1)).value(), chain);
        EXPECT_EQ(parameter(1, 0, "Low Gain"), 3.0);
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(1, 1)).value(), pluginState);
        EXPECT_EQ(finish(TrameloEngine::getRowEffectBypassState(1, 2)).value(), true);
        const auto copied = clipsOn(1);
        ASSERT_EQ(copied.size(), 1u);
        EXPECT_EQ(copied[0]->file, file);
        EXPECT_EQ(copied[0]->offset, 0.25);
        EXPECT_NE(copied[0]->clipId, clipsOn(0).at(0)->clipId);
        EXPECT_GT(finish(TrameloEngine::getTrackDuration(copied[0]->engineClipId)).value(), 0.0);
        const auto& copiedMix = project.rowStates.at(1);
        EXPECT_EQ(copiedMix.gain, 1.25);
        EXPECT_EQ(copiedMix.pan, 0.25);
        EXPECT_TRUE(copiedMix.muted);

        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_EQ(project.rows.size(), 1u);
        EXPECT_EQ(project.rows[0].rowId, sourceId);
        EXPECT_EQ(engineRows(), 1u);
        EXPECT_EQ(project.clips.size(), 1u);
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), chain) << "the source keeps its chain";
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(0, 1)).value(), pluginState);
        if (! redone)
            ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    }

    // A row deleted after such a turn comes back with it, also from the
    // step as a reopened project's history holds it.
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(1, 1, "Gain", 0.8)).succeeded());
    const auto turned = finish(TrameloEngine::getTrackEffectState(1, 1)).value();
    ASSERT_NE(turned, pluginState);
    for (const bool readBack : { false, true })
    {
        SCOPED_TRACE(readBack ? "the deletion read back from the saved history" : "the deletion as made");
        ASSERT_TRUE(finish(state->rowCommands().deleteRows({ 1 })).succeeded());
        ASSERT_EQ(engineRows(), 1u);
        if (readBack)
            ASSERT_TRUE(replaceLastStepByItsSavedForm());
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_EQ(engineRows(), 2u);
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(1)).value(), chain);
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(1, 1)).value(), turned);
        ASSERT_EQ(clipsOn(1).size(), 1u);
        EXPECT_EQ(clipsOn(1)[0]->file, file);
    }
}

// Two rows playing the chain with the hosted plug-in, the second a copy of
// the first; the history starts empty.
class DeletedChainedRowOnTheEngineTest : public EffectChainsOnTheEngineTest
{
protected:
    void SetUp() override
    {
        EffectChainsOnTheEngineTest::SetUp();
        std::string pluginId;
        openWithCachedGainPlugin(pluginId);
        ASSERT_FALSE(HasFatalFailure());
        state->fields().startup.editorSessionReady = true;
        state->setCanMutateProject(true);
        ASSERT_TRUE(finish(state->rowCommands().duplicateRows({ 0 })).succeeded());
        ASSERT_EQ(state->project().rows.size(), 2u);
        state->undoManager().clear();
    }

    std::string pluginState(std::int64_t row) { return finish(TrameloEngine::getTrackEffectState(row, 1)).value(); }

    // Turns the copy's plug-in as its own window would; answers its state then.
    std::string turnCopy(double gain)
    {
        EXPECT_TRUE(finish(TrameloEngine::setTrackEffect(1, 1, "Gain", gain)).succeeded());
        return pluginState(1);
    }

    const Strings chain { "EQ 3-Band", "Tramelo Test Gain", "Compressor" };
};

// The undo of a deleted row gives back the chain the row played when the
// last redo took it away, a turn between an undo and the redo included:
// also from the step a reopened project reads back, and the record a save
// writes after that redo says the same.
TEST_F(DeletedChainedRowOnTheEngineTest, ItsUndoGivesBackTheChainTurnedBeforeTheRedoAlsoAfterReopening)
{
    auto& history = state->undoManager();
    struct Case
    {
        const char* what;
        bool reopenBeforeUndo;
        bool reopenAfterRedo;
        double gain;
    };
    const Case cases[] = {
        { "the step as made, saved after its redo", false, true, 0.9 },
        { "the step read back, undone and redone", true, false, 0.3 },
        { "the step read back, saved again after its redo", true, true, 0.6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(finish(state->rowCommands().deleteRows({ 1 })).succeeded());
        if (c.reopenBeforeUndo)
            ASSERT_TRUE(replaceLastStepByItsSavedForm());
        ASSERT_TRUE(finish(history.undo()).succeeded());
        const auto turned = turnCopy(c.gain);
        ASSERT_TRUE(finish(history.redo()).succeeded());
        ASSERT_EQ(state->project().rows.size(), 1u);
        if (c.reopenAfterRedo)
            ASSERT_TRUE(replaceLastStepByItsSavedForm());
        ASSERT_TRUE(finish(history.undo()).succeeded());
        ASSERT_EQ(state->project().rows.size(), 2u);
        EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(1)).value(), chain);
        EXPECT_EQ(pluginState(1), turned);
        history.clear();
    }
}

// A redo that finds the step's row gone deletes the row now at its old
// place; that row's chain is not the deleted row's, and the undo brings back
// the deleted row's own.
TEST_F(DeletedChainedRowOnTheEngineTest, ARedoThatFindsItsRowGoneKeepsTheRowsOwnChain)
{
    auto& history = state->undoManager();
    const auto turned = turnCopy(0.8);
    ASSERT_NE(pluginState(0), turned);
    ASSERT_TRUE(finish(state->rowCommands().deleteRows({ 1 })).succeeded());
    ASSERT_TRUE(finish(history.undo()).succeeded());
    // Gone outside the history.
    ASSERT_TRUE(finish(TrameloEngine::removeRow(state->project().rows.at(1).rowId)).value());
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_EQ(state->project().rows.size(), 1u);

    ASSERT_TRUE(finish(history.redo()).succeeded());
    ASSERT_TRUE(finish(history.undo()).succeeded());
    ASSERT_EQ(state->project().rows.size(), 2u);
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(1)).value(), chain);
    EXPECT_EQ(pluginState(1), turned);
}

// A row that plays no chain and never had one saved comes back from the
// undo of its deletion without a saved chain either.
TEST_F(DeletedChainedRowOnTheEngineTest, ARowWithoutAChainComesBackWithoutOne)
{
    ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 2)).value());
    const auto rowId = state->project().rows.at(2).rowId;
    ASSERT_TRUE(finish(TrameloEngine::getTrackEffectsForRow(2)).value().empty());
    ASSERT_FALSE(state->project().rowEffects.contains(rowId));
    ASSERT_TRUE(finish(state->rowCommands().deleteRows({ 2 })).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(state->project().rows.size(), 3u);
    EXPECT_FALSE(state->project().rowEffects.contains(rowId));
    EXPECT_TRUE(finish(TrameloEngine::getTrackEffectsForRow(2)).value().empty());
}

// A hosted plug-in whose value moved and which is switched off: its removal
// undone gives it back with its state and bypass in its place, and so does a
// paste of the chain onto the master and a master removal undone.
TEST_F(EffectChainsOnTheEngineTest, AHostedPluginComesBackWithItsStateAndBypassFromARemovalAndAPaste)
{
    std::string pluginId;
    openWithCachedGainPlugin(pluginId);
    ASSERT_FALSE(HasFatalFailure());
    auto& edits = *state->objects().effectChainEdits;
    ASSERT_TRUE(finish(edits.rowEffectParamCommitted(0, 1, "Gain", embedding::EncodableValue(1.5), embedding::EncodableValue(0.8))).succeeded());
    ASSERT_TRUE(finish(edits.bypassRowEffect(0, 1, true)).succeeded());
    const auto hostedState = finish(TrameloEngine::getTrackEffectState(0, 1)).value();
    ASSERT_FALSE(hostedState.empty());
    const Strings chain { "EQ 3-Band", "Tramelo Test Gain", "Compressor" };
    const auto expectHostedBack = [&](std::int64_t master, std::int64_t slot) {
        const bool onMaster = master != 0;
        EXPECT_EQ(finish(onMaster ? TrameloEngine::getMasterEffects() : TrameloEngine::getTrackEffectsForRow(0)).value(), chain);
        EXPECT_EQ(finish(onMaster ? TrameloEngine::getMasterEffectState(slot) : TrameloEngine::getTrackEffectState(0, slot)).value(), hostedState);
        EXPECT_TRUE(finish(onMaster ? TrameloEngine::getMasterEffectBypassState(slot) : TrameloEngine::getRowEffectBypassState(0, slot)).value());
        EXPECT_TRUE(finish(onMaster ? TrameloEngine::getMasterEffectBypassState(2) : TrameloEngine::getRowEffectBypassState(0, 2)).value());
    };

    ASSERT_TRUE(finish(edits.removeRowEffect(0, 1, pluginId, false)).succeeded());
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Compressor" }));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    expectHostedBack(0, 1);

    ASSERT_TRUE(finish(edits.copyRowEffects(0)).succeeded());
    ASSERT_TRUE(finish(edits.pasteMasterEffects([] {})).succeeded());
    expectHostedBack(1, 1);
    ASSERT_TRUE(finish(edits.removeMasterEffect(1, pluginId, false)).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    expectHostedBack(1, 1);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());   // the paste
    EXPECT_EQ(finish(TrameloEngine::getMasterEffects()).value(), (Strings { "Limiter" }));
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    expectHostedBack(1, 1);
}

// A missing plug-in's slot between a row's effects is kept with its values
// and state through the chain's edits around it, a paste of the chain onto
// the master and the undo of each, and every save writes it in its place.
TEST_F(EffectChainsOnTheEngineTest, AMissingPluginsSlotOutlivesTheEditsAroundItAndThePasteOfItsChain)
{
    auto document = Json::parse(savedChains);
    auto& effects = document["rowEffects"][0]["effects"];
    const auto missing = Json::parse(
        R"({"effectId": "VST3:Tramelo Test Gain", "displayName": "Tramelo Test Gain", "bypassed": true, "params": {"Gain": 0.5}, "stateBase64": "AAAA"})");
    effects.insert(effects.begin() + 1, missing);
    ASSERT_NE(openWithOneMissingRowSlot(document, "rowFx|rowId:5|1|VST3:Tramelo Test Gain"), nullptr);
    auto& edits = *state->objects().effectChainEdits;
    const auto savedIds = [&](const Json& chain) {
        Strings ids;
        for (const auto& effect : chain)
        {
            ids.push_back(effect["effectId"].get<std::string>());
            if (effect["effectId"] == missing["effectId"])
            {
                EXPECT_EQ(effect["params"], missing["params"]);
                EXPECT_EQ(effect["stateBase64"], missing["stateBase64"]);
                EXPECT_EQ(effect["bypassed"], true);
            }
        }
        return ids;
    };
    const auto saveAndRead = [&]() -> std::pair<Strings, Strings> {
        EXPECT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
        const auto written = savedDocument();
        return { savedIds(written["rowEffects"][0]["effects"]), savedIds(written["master"]["effects"]["effects"]) };
    };
    const std::string id = missing["effectId"];

    ASSERT_TRUE(finish(edits.insertRowEffect(0, "Delay")).succeeded());
    ASSERT_TRUE(finish(edits.bypassRowEffect(0, 2, true)).succeeded());
    ASSERT_TRUE(finish(edits.rowEffectParamCommitted(0, 1, "Threshold", embedding::EncodableValue(-18.0), embedding::EncodableValue(-9.0))).succeeded());
    ASSERT_TRUE(finish(edits.reorderRowEffects(0, 2, 0)).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Delay", "EQ 3-Band", "Compressor" }));
    EXPECT_EQ(saveAndRead().first, (Strings { "Delay", "EQ 3-Band", id, "Compressor" }));

    ASSERT_TRUE(finish(edits.removeRowEffect(0, 1, "EQ 3-Band", false)).succeeded());
    EXPECT_EQ(saveAndRead().first, (Strings { "Delay", id, "Compressor" }));
    ASSERT_TRUE(finish(edits.copyRowEffects(0)).succeeded());
    ASSERT_TRUE(finish(edits.pasteMasterEffects([] {})).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getMasterEffects()).value(), (Strings { "Delay", "Compressor" }));
    EXPECT_EQ(saveAndRead(), (std::pair<Strings, Strings> { { "Delay", id, "Compressor" }, { "Delay", id, "Compressor" } }));

    for (int step = 0; step < 6; ++step)
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded()) << step;
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Compressor" }));
    EXPECT_EQ(finish(TrameloEngine::getMasterEffects()).value(), (Strings { "Limiter" }));
    EXPECT_EQ(saveAndRead(), (std::pair<Strings, Strings> { { "EQ 3-Band", id, "Compressor" }, { "Limiter" } }));
}

// Deleting the only row leaves a fresh "Track 1" under the same row id. The
// deleted row's missing plug-in goes with the row: a save writes none of it
// on the fresh row; the deletion's undo brings it back in its place.
TEST_F(EffectChainsOnTheEngineTest, TheOnlyRowDeletedTakesItsMissingPluginsSlotWithIt)
{
    ASSERT_TRUE(openWithTheGainMissing(
        R"({"effectId": "VST3:Tramelo Test Gain", "displayName": "Tramelo Test Gain", "bypassed": false, "params": {"Gain": 0.5}})"));

    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
    ASSERT_EQ(state->project().rows.size(), 1u);
    ASSERT_EQ(state->project().rows[0].name, "Track 1");
    EXPECT_TRUE(finish(TrameloEngine::getTrackEffectsForRow(0)).value().empty());
    EXPECT_EQ(savedRowEffectIds(), Strings {});

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Compressor" }));
    EXPECT_EQ(savedRowEffectIds(), (Strings { "EQ 3-Band", "VST3:Tramelo Test Gain", "Compressor" }));
}

TEST_F(EffectChainsOnTheEngineTest, AHostedPluginPickedRightAfterAStartWithACachedCatalogueIsInserted)
{
    std::ofstream(folder.path() / "song" / "project.json") << savedChains;
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
    state->fields().startup.editorSessionReady = true;
    state->setCanMutateProject(true);
    // Picked while the start's scan may still run.
    const auto pluginId = seedGainPluginFolder();
    startWithCachedCatalogue(pluginId);

    ASSERT_TRUE(finish(state->objects().effectChainEdits->insertRowEffect(0, pluginId)).succeeded());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Compressor", "Tramelo Test Gain" }));
}

// A hosted plug-in's window still open while the editor is left could change
// the plug-in after the exit's save had read it: the change would play and
// never be saved. The exit writes the project with every such window closed.
// Alone in its process (tests/CMakeLists.txt): JUCE stays connected to the
// X server of the first window it shows.
using PluginWindowsOnTheEngineTest = EffectChainsOnTheEngineTest;

TEST_F(PluginWindowsOnTheEngineTest, LeavingTheEditorClosesThemBeforeItsSave)
{
    // Before JUCE's window system comes up: it keeps the display it first connects to.
    if (! testing::XvfbSession::forProcess().isRunning())
        GTEST_SKIP() << "Xvfb is not installed (Debian: xvfb)";
    std::string pluginId;
    openWithCachedGainPlugin(pluginId, Json { { "nameConfirmed", true } });
    ASSERT_FALSE(HasFatalFailure());
    state->fields().startup.editorSessionReady = true;
    state->setCanMutateProject(true);
    state->objects().platformCapabilities.nativePluginEditor = true;
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Tramelo Test Gain", "Compressor" }));
    ASSERT_TRUE(finish(TrameloEngine::openTrackPluginEditor(0, 1)).value());
    ASSERT_EQ(openPluginWindows(), 1);

    ASSERT_TRUE(finish(state->handleBackPressed()).succeeded());
    EXPECT_EQ(routePops, 1) << "the editor was left";
    EXPECT_EQ(persistence->windowsAtCheckpoint, std::vector<int> { 0 }) << "saved once, with no plug-in window open";
    const auto saved = savedDocument()["rowEffects"][0]["effects"];
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1]["effectId"], pluginId);
}

TEST_F(EffectChainsOnTheEngineTest, ARescanListsTheTestPluginsAndCountsTheCrasherAsAFailedValidation)
{
    const auto copy = [this](const char* name, const char* into) {
        const auto target = folder.path() / into;
        fs::create_directories(target);
        fs::copy(fs::path(testing::testPluginFolderPath()) / (std::string(name) + ".vst3"), target / (std::string(name) + ".vst3"),
                 fs::copy_options::recursive);
        return target.string();
    };
    const auto good = copy("Tramelo Test Gain", "good");
    copy("Tramelo Test Instrument", "good");
    state->setCanMutateProject(true);
    auto& plugins = *state->objects().desktopPlugins;
    const auto shown = [&plugins] {
        const auto& fields = plugins.state();
        widgets::DesktopPluginManagerState manager;
        manager.catalogue = fields.desktopPlugins;
        manager.failureCount = fields.desktopPluginScanFailureCount;
        return widgets::desktopPluginManagerStatus(manager, L10nContext { Locale::parse("en"), nullptr });
    };

    plugins.state().desktopPluginSearchPaths = { good };
    ASSERT_TRUE(finish(plugins.beginDesktopPluginRescan()).succeeded());
    Strings names;
    for (const auto& entry : plugins.state().desktopPlugins)
        names.push_back(entry["name"]);
    EXPECT_EQ(names, (Strings { "Tramelo Test Gain", "Tramelo Test Instrument" }));
    EXPECT_EQ(shown(), "2 cached plug-ins");

    // A crasher whose module crashes as it is loaded: the scanning child dies on it.
    environment.set("TRAMELO_TEST_CRASH_AT", "load");
    plugins.state().desktopPluginSearchPaths.push_back(copy("Tramelo Test Crasher", "crashing"));
    ASSERT_TRUE(finish(plugins.beginDesktopPluginRescan()).succeeded());
    EXPECT_EQ(plugins.state().desktopPlugins.size(), 2u);
    EXPECT_EQ(shown(), "2 cached plug-ins - 1 failed validation");
}

// Undone, redone and undone again, with a save after each: the deleted row's
// missing plug-in is gone from the fresh row and back with each undo.
TEST_F(EffectChainsOnTheEngineTest, TheOnlyRowsDeletionKeepsItsMissingSlotThroughUndoRedoUndoWithSavesBetween)
{
    ASSERT_TRUE(openWithTheGainMissing(
        R"({"effectId": "VST3:Tramelo Test Gain", "displayName": "Tramelo Test Gain", "bypassed": false, "params": {"Gain": 0.5}, "stateBase64": "AAAA"})"));
    const Strings whole { "EQ 3-Band", "VST3:Tramelo Test Gain+state", "Compressor" };
    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
    EXPECT_EQ(savedRowEffectIds(), Strings {});
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(savedRowEffectIds(), whole);
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_EQ(state->project().rows[0].name, "Track 1");
    EXPECT_EQ(savedRowEffectIds(), Strings {});
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(savedRowEffectIds(), whole);
}

// The panel reorders a chain with a missing slot through its project slots:
// the focused effect follows that step as it follows a plain reorder.
TEST_F(EffectChainsOnTheEngineTest, TheRightPanelsFocusedEffectFollowsAReorderOfAChainWithAMissingSlot)
{
    ASSERT_TRUE(openWithTheGainMissing(
        R"({"effectId": "VST3:Tramelo Test Gain", "displayName": "Tramelo Test Gain", "bypassed": false, "params": {"Gain": 0.5}})"));
    auto& panel = state->rightPanel();
    const auto focused = [&]() -> std::string {
        const auto focus = panel.focusedRowEffect();
        const auto ids = finish(TrameloEngine::getTrackEffectIdsForRow(0)).value();
        if (! focus.has_value())
            return "none";
        return focus->index >= 0 && focus->index < static_cast<std::int64_t>(ids.size()) ? ids[static_cast<std::size_t>(focus->index)] : "?";
    };
    panel.openRowEffect(0, 1);
    ASSERT_EQ(focused(), "Compressor");
    ASSERT_TRUE(pumpUntil([&] { return state->fields().rightPanel.tabletSelectedRowFxInstanceId.has_value(); }));
    ASSERT_TRUE(finish(state->objects().effectChainEdits->reorderRowProjectEffectSlots(0, 2, 0)).succeeded());
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectIdsForRow(0)).value(), (Strings { "Compressor", "EQ 3-Band" }));
    EXPECT_TRUE(pumpUntil([&] { return focused() == "Compressor"; })) << focused();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectIdsForRow(0)).value(), (Strings { "EQ 3-Band", "Compressor" }));
    EXPECT_TRUE(pumpUntil([&] { return focused() == "Compressor"; })) << focused();
}

} // namespace
} // namespace tramelo
