// A hosted plug-in that is not installed when its project opens, on the real
// engine plug-in: its slot and saved state go through the save untouched, and
// once the plug-in is installed the restore retry puts it back in its slot
// with exactly the state it was saved with.
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/effect_chains/effect_chain_engine.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/support/build_paths.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;
using Strings = std::vector<std::string>;

// Runs project documents through open, save, autosave and restore retry against the real engine,
// and checks that a hosted plug-in's slot and state survive. A test usually gets a state from
// stateWrittenByThePlugin, points the search paths at a folder, builds a document whose slot names
// the plug-in by its bundle path, and opens it with openProject. It then compares three views: the
// engine's chain, the editor's load issues and restore entries, and project.json read back from
// disk. The order matters: whether the bundle is installed before the open or only before the
// retry decides what each view must show.
class PluginReturnOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, so that whatever it starts already finds the user folders
        // under the test's temporary folder. The quarantine test relies on this when it writes a
        // record below data/tramelo there.
        environment.isolateUserFolders(folder.path().string());
        EditorOnTheEngineTest::SetUp();
        // The real JSON persistence makes a save write the project.json that savedDocument reads
        // back.
        state->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        state->project().projectFolder = folder.path() / "song";
        state->saveHooks().versionHistoryEnabled = [] { return false; };
        // Creates "song" on the way to "audio". openProject needs that folder, because an ofstream
        // does not create missing directories.
        fs::create_directories(folder.path() / "song" / "audio");
    }

    // Installs a test plug-in into a folder under the test's own; answers its id there.
    std::string install(const std::string& into, const std::string& plugin = "Tramelo Test Gain")
    {
        // The id is the bundle's full path, so a test that needs it before the plug-in exists can
        // build the same path by hand and install later. Installing one plug-in twice into the
        // same folder throws, since the copy has no overwrite option.
        const auto target = folder.path() / into;
        fs::create_directories(target);
        const auto bundle = plugin + ".vst3";
        fs::copy(fs::path(testing::testPluginFolderPath()) / bundle, target / bundle, fs::copy_options::recursive);
        return (target / bundle).string();
    }

    // A state the plug-in wrote itself, its gain moved off the default, read
    // from a copy installed elsewhere and gone again before the project opens.
    std::string stateWrittenByThePlugin()
    {
        // The checks in here are EXPECT, because ASSERT cannot be used in a function that returns
        // a value.
        const auto elsewhere = install("elsewhere");
        auto& plugins = *state->objects().desktopPlugins;
        // Stays set after the return, so a test that wants its own folder searched has to replace
        // it.
        plugins.state().desktopPluginSearchPaths = { fs::path(elsewhere).parent_path().string() };
        EXPECT_TRUE(finish(plugins.scanDesktopPlugins()).succeeded());
        EXPECT_GE(finish(TrameloEngine::addRow("Bass", 2, 5)).value(), 0);
        EXPECT_TRUE(finish(TrameloEngine::insertTrackEffect(0, elsewhere)).value());
        // 1.5 is also the Gain that the tests put in the slot's params beside this state, so the
        // two agree.
        EXPECT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Gain", 1.5)).succeeded());
        auto written = finish(TrameloEngine::getTrackEffectState(0, 0)).value();
        // Takes the effect out before its bundle is deleted. The Bass row stays in the engine,
        // with an empty chain.
        EXPECT_TRUE(finish(TrameloEngine::removeTrackEffect(0, 0)).succeeded());
        fs::remove_all(fs::path(elsewhere).parent_path());
        return written;
    }

    // Writes the document into the song's folder and opens it as the editor's session start does.
    void openProject(const Json& document)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // load below reads the whole document.
        std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
        // A failed ASSERT leaves only this helper, not the test that called it. The callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
        state->fields().startup.editorSessionReady = true;
        state->setCanMutateProject(true);
    }

    // Parses the file anew on each call, so a result taken before a save does not show what that
    // save wrote.
    Json savedDocument() const
    {
        std::ifstream in(folder.path() / "song" / "project.json");
        return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    // Declared before the environment and so destroyed after it: the folder outlives the settings
    // that point into it.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
};

// A state of no bytes, and one of 16 MiB, written by the plug-in itself, go
// through the reopen and the save after it byte for byte.
class PluginStateSizeTest : public PluginReturnOnTheEngineTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // A 16 MiB state goes through base64 and the document more than once:
    // under the sanitizers that takes longer than the usual limit.
    template <typename T>
    const async::Outcome<T>& finish(const async::Task<T>& task)
    {
        // Hides the base fixture's finish only for code in this class and its tests. The inherited
        // helpers, openProject and stateWrittenByThePlugin, were bound to the base version and
        // keep its limit.
        EXPECT_TRUE(pumpUntil([&] { return task.isDone(); }, 120'000));
        return task.outcome();
    }

    // Returns a copy, because the task is a temporary and a reference to its outcome would dangle.
    // Inside, the named parameter is an lvalue, so the call goes to the overload above and does
    // not recurse.
    template <typename T>
    async::Outcome<T> finish(async::Task<T>&& task)
    {
        return finish(task);
    }
};

TEST_P(PluginStateSizeTest, AStateComesBackExactlyThroughTheReopenAndTheSave)
{
    // This plug-in takes its behaviour from an environment variable, which lets one bundle serve
    // both sizes.
    const auto pluginId = install("plugs", "Tramelo Test Crasher");
    auto& plugins = *state->objects().desktopPlugins;
    plugins.state().desktopPluginSearchPaths = { fs::path(pluginId).parent_path().string() };
    ASSERT_TRUE(finish(plugins.scanDesktopPlugins()).succeeded());
    ASSERT_TRUE(plugins.isKnownDesktopPluginId(pluginId));
    ASSERT_GE(finish(TrameloEngine::addRow("Bass", 2, 5)).value(), 0);
    // Set after the scan and before the insert, so the scan runs without it. It stays set through
    // the reopen, when the plug-in is loaded again.
    environment.set("TRAMELO_TEST_CRASH_AT", GetParam());
    ASSERT_TRUE(finish(TrameloEngine::insertTrackEffect(0, pluginId)).value());
    const auto written = finish(TrameloEngine::getTrackEffectState(0, 0)).value();
    // Even the state of no bytes has to come out as some text; otherwise the comparisons below
    // would hold with nothing written at all.
    ASSERT_FALSE(written.empty());
    // Empties the chain, so the effect found after the reopen can only have come from the
    // document.
    ASSERT_TRUE(finish(TrameloEngine::removeTrackEffect(0, 0)).succeeded());

    auto document = Json::parse(R"({"version": 6, "name": "States", "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}]})");
    // The params are left empty, so the state text alone carries what the plug-in gets back.
    document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 5 },
        { "effects", Json::array({ Json { { "effectId", pluginId }, { "displayName", "Tramelo Test Crasher" },
                                          { "pluginOrigin", "third_party" }, { "bypassed", false },
                                          { "params", Json::object() }, { "stateBase64", written } } }) } } });
    // Opened here, not by openProject: this fixture's waits allow for the state's size.
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());
    state->fields().startup.editorSessionReady = true;

    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Tramelo Test Crasher" }));
    EXPECT_TRUE(state->projectLoadIssues().empty());
    // Compares the text as the engine writes it again after the load, which shows that the plug-in
    // took the state in and did not just start with its default.
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(0, 0)).value(), written);
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    // Has to be a copy: savedDocument returns a temporary, and a reference into it would dangle
    // after this line.
    const auto saved = savedDocument()["rowEffects"][0]["effects"];
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["stateBase64"], written);
}

// The parameters cannot serve as test names, since GoogleTest allows no hyphen there. The
// generator calls anything but "empty-state" "huge", so a third value needs a name of its own, as
// names must be unique.
INSTANTIATE_TEST_SUITE_P(EmptyAndHuge, PluginStateSizeTest, ::testing::Values("empty-state", "huge-state"),
                         [](const auto& info) { return std::string(info.param) == "empty-state" ? "empty" : "huge"; });

// A plug-in that crashed an earlier run as it was loaded opens quarantined:
// its slot is kept and reported, and the retry lifts the quarantine and
// restores it with its state.
TEST_F(PluginReturnOnTheEngineTest, TheRetryLiftsAQuarantineAndRestoresThePluginWithItsState)
{
    const auto savedState = stateWrittenByThePlugin();
    ASSERT_FALSE(savedState.empty());
    ASSERT_FALSE(HasFatalFailure());
    const auto pluginId = install("plugs");
    auto& plugins = *state->objects().desktopPlugins;
    plugins.state().desktopPluginSearchPaths = { fs::path(pluginId).parent_path().string() };
    ASSERT_TRUE(finish(plugins.scanDesktopPlugins()).succeeded());
    // Shows that the plug-in is installed and known, so only the quarantine can keep it out of the
    // chain below.
    ASSERT_TRUE(plugins.isKnownDesktopPluginId(pluginId));
    // The record the engine's start leaves for a crash during a load.
    const auto guard = juce::File(folder.path().string()).getChildFile("data/tramelo/PluginHostGuard");
    // Rebuilds the engine's file name for the record: the lower-cased id, hashed to 64 bits and
    // written in hex. The two casts change the type but not the bits.
    const auto key = static_cast<juce::uint64>(juce::String(pluginId).toLowerCase().hashCode64());
    const auto record = guard.getChildFile("quarantined-" + juce::String::toHexString(static_cast<juce::int64>(key)) + ".txt");
    ASSERT_TRUE(guard.createDirectory());
    ASSERT_TRUE(record.replaceWithText(juce::String(pluginId) + "\r\nprevious-crash\r\n2026-12-31T10:00:00\r\n"));
    // Ties the hand-made record to the engine: if the file's name or place no longer matched what
    // the engine looks for, the test would stop here and not go on with a plug-in that loads
    // normally.
    ASSERT_TRUE(finish(TrameloEngine::isPluginQuarantined(pluginId)).value());

    const Json slot { { "effectId", pluginId }, { "displayName", "Tramelo Test Gain" }, { "pluginOrigin", "third_party" },
                      { "bypassed", false }, { "params", { { "Gain", 1.5 } } }, { "stateBase64", savedState } };
    auto document = Json::parse(R"({"version": 6, "name": "Quarantine", "nameConfirmed": true,
        "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}]})");
    document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 5 }, { "effects", Json::array({ slot }) } } });
    ASSERT_NO_FATAL_FAILURE(openProject(document));

    EXPECT_TRUE(finish(TrameloEngine::getTrackEffectsForRow(0)).value().empty());
    ASSERT_EQ(state->projectLoadIssues().size(), 1u);
    // Titles count rows from one, so row index 0 is "Row 1".
    EXPECT_EQ(state->projectLoadIssues()[0].title, "Row 1 FX Missing Plugin");
    // The key joins the chain, the row, the slot and the plug-in. The row part is the document's
    // rowId, 5, not its index; the 0 after it is the slot's place in the chain.
    const auto* entry = state->projectLoad().hostedPluginRestoreEntries().find("rowFx|rowId:5|0|" + pluginId);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->status, HostedPluginRestoreStatus::failed);
    EXPECT_EQ(entry->message, effectQuarantinedReason);

    ASSERT_TRUE(finish(plugins.retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    // Lifting the quarantine deletes the record itself, so a later look at the folder finds
    // nothing against this plug-in.
    EXPECT_FALSE(record.exists());
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "Tramelo Test Gain" }));
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(0, 0)).value(), savedState);
    EXPECT_TRUE(state->projectLoadIssues().empty());
    EXPECT_EQ(plugins.activePluginRestoreNoticeCount(), 0);
}

// A knob turned in the plug-in's own window never passes through the editor:
// the save reads the state the plug-in holds then, not the one it opened with.
TEST_F(PluginReturnOnTheEngineTest, ASaveWritesTheStateThePluginHoldsThenNotTheOneItOpenedWith)
{
    const auto opened = stateWrittenByThePlugin();
    ASSERT_FALSE(HasFatalFailure());
    const auto pluginId = install("plugs");
    auto& plugins = *state->objects().desktopPlugins;
    plugins.state().desktopPluginSearchPaths = { fs::path(pluginId).parent_path().string() };
    ASSERT_TRUE(finish(plugins.scanDesktopPlugins()).succeeded());
    auto document = Json::parse(R"({"version": 6, "name": "Knob", "nameConfirmed": true,
        "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}]})");
    document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 5 }, { "effects", Json::array({ Json {
        { "effectId", pluginId }, { "displayName", "Tramelo Test Gain" }, { "pluginOrigin", "third_party" },
        { "bypassed", false }, { "params", { { "Gain", 1.5 } } }, { "stateBase64", opened } } }) } } });
    ASSERT_NO_FATAL_FAILURE(openProject(document));
    // The starting point: the plug-in really holds the opened state, so a difference found later
    // comes from the knob.
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectState(0, 0)).value(), opened);

    // Goes straight to the engine, past the editor's chain edits, as a turn in the plug-in's
    // window would. Gain moves from the saved 1.5 to 0.5.
    ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Gain", 0.5)).succeeded());
    const auto turned = finish(TrameloEngine::getTrackEffectState(0, 0)).value();
    // Without a real difference, the last check could not tell the live state from the opened one.
    ASSERT_NE(turned, opened);
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    const auto saved = savedDocument()["rowEffects"][0]["effects"];
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["stateBase64"], turned);
}

// The autosave keeps a missing plug-in's slot too: the recovery copy it
// writes is what a crash leaves to reopen.
TEST_F(PluginReturnOnTheEngineTest, AnAutosaveKeepsAMissingPluginsSlotAndState)
{
    // Only a path: nothing is installed there, and no plug-in reads the slot's state in this test.
    // The state text just has to come back unchanged.
    const auto pluginId = (folder.path() / "plugs" / "Tramelo Test Gain.vst3").string();
    const Json slot { { "effectId", pluginId }, { "displayName", "Tramelo Test Gain" }, { "pluginOrigin", "third_party" },
                      { "bypassed", false }, { "params", { { "Gain", 1.5 } } }, { "stateBase64", "4.AAAAA" } };
    auto document = Json::parse(R"({"version": 6, "name": "Autosave", "nameConfirmed": true,
        "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}]})");
    // The built-in EQ comes first, which puts the missing slot at index 1 in the document while
    // the engine holds one effect.
    document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 5 }, { "effects", Json::array({
        Json { { "effectId", "EQ 3-Band" }, { "bypassed", false }, { "params", { { "Low Gain", 3.0 } } } }, slot }) } } });
    document["master"] = Json { { "effects", { { "effects", Json::array({ slot }) } } } };
    ASSERT_NO_FATAL_FAILURE(openProject(document));
    // One issue for each chain: the same slot is missing from the row and from the master.
    ASSERT_EQ(state->projectLoadIssues().size(), 2u);

    ASSERT_TRUE(finish(EditorSaveTestAccess::performAutosaveWrite(*state)).succeeded());
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(JsonAudioProjectPersistence::recoveryDirectoryFor(folder.path() / "song") / "autosave"))
        copies.push_back(entry.path());
    // Just one autosave has run, so a single copy is expected and copies[0] is that one.
    ASSERT_EQ(copies.size(), 1u);
    std::ifstream in(copies[0]);
    const auto written = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    const auto& row = written["rowEffects"][0]["effects"];
    ASSERT_EQ(row.size(), 2u);
    // Compares the whole slot, so a lost display name, origin or param fails here as well as a
    // lost state.
    EXPECT_EQ(row[1], slot);
    const auto& master = written["master"]["effects"]["effects"];
    ASSERT_EQ(master.size(), 1u);
    EXPECT_EQ(master[0], slot);
}

// An effect added while the plug-in was missing stays where the user put it
// when the retry brings the plug-in back into its own slot.
TEST_F(PluginReturnOnTheEngineTest, TheRetryKeepsAnEffectAddedWhileThePluginWasMissing)
{
    const auto savedState = stateWrittenByThePlugin();
    ASSERT_FALSE(HasFatalFailure());
    const auto plugs = folder.path() / "plugs";
    // The folder exists and is searched, but stays empty until the install below.
    fs::create_directories(plugs);
    const auto pluginId = (plugs / "Tramelo Test Gain.vst3").string();
    auto& plugins = *state->objects().desktopPlugins;
    plugins.state().desktopPluginSearchPaths = { plugs.string() };
    auto document = Json::parse(R"({"version": 6, "name": "Edited", "nameConfirmed": true,
        "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}]})");
    document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 5 }, { "effects", Json::array({
        Json { { "effectId", "EQ 3-Band" }, { "bypassed", false }, { "params", { { "Low Gain", 3.0 } } } },
        Json { { "effectId", pluginId }, { "displayName", "Tramelo Test Gain" }, { "pluginOrigin", "third_party" },
               { "bypassed", false }, { "params", { { "Gain", 1.5 } } }, { "stateBase64", savedState } } }) } } });
    ASSERT_NO_FATAL_FAILURE(openProject(document));
    // From here the engine and the document count differently: the engine has EQ at 0 only, the
    // document has EQ at 0 and the missing plug-in at 1.
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band" }));

    // Goes through the editor's edits and not the engine, since the editor is what knows of the
    // missing slot. Limiter lands at engine index 1, behind that slot.
    ASSERT_TRUE(finish(state->objects().effectChainEdits->insertRowEffect(0, "Limiter")).succeeded());
    ASSERT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Limiter" }));
    install("plugs");
    // No scan is asked for after the install: the retry has to find the new bundle by itself.
    ASSERT_TRUE(finish(plugins.retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());

    // The plug-in takes index 1 and Limiter moves from 1 to 2. Putting the plug-in at the end
    // would give EQ, Limiter, Gain.
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectsForRow(0)).value(), (Strings { "EQ 3-Band", "Tramelo Test Gain", "Limiter" }));
    EXPECT_EQ(finish(TrameloEngine::getTrackEffectState(0, 1)).value(), savedState);
    EXPECT_TRUE(state->projectLoadIssues().empty());
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    const auto written = savedDocument()["rowEffects"][0]["effects"];
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1]["effectId"], pluginId);
    EXPECT_EQ(written[2]["effectId"], "Limiter");
}

// The chain a slot is in: how the document holds it, and how the engine
// reads it back.
struct ChainCase
{
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    const char* missingNotice;
    // Returns a reference into the document passed in, so the test uses it both to fill the chain
    // and to read it back. It needs a non-const document, because operator[] then creates a key
    // that is not there: "ownEffects" first appears that way.
    Json& (*effectsOf)(Json& document);
    // A plain function pointer, so the lambdas in the table capture nothing and have row 0 written
    // into them.
    async::Task<std::vector<std::string>> (*names)();
    // The index counts the effects the engine holds, which leaves out a missing slot.
    async::Task<std::string> (*stateAt)(std::int64_t effect);
    async::Task<bool> (*bypassAt)(std::int64_t effect);
    bool bassLeadsAGroup = false;   // with Pads under it: the row's own chain is apart from the group's
};

// The extra true in the last case asks the engine for the lead row's own chain. Its notice has the
// same title as the plain row's.
const ChainCase chainCases[] = {
    { "row", "Row 1 FX Missing Plugin", [](Json& d) -> Json& { return d["rowEffects"][0]["effects"]; },
      [] { return TrameloEngine::getTrackEffectsForRow(0); },
      [](std::int64_t e) { return TrameloEngine::getTrackEffectState(0, e); },
      [](std::int64_t e) { return TrameloEngine::getRowEffectBypassState(0, e); } },
    { "master", "Master FX Missing Plugin", [](Json& d) -> Json& { return d["master"]["effects"]["effects"]; },
      &TrameloEngine::getMasterEffects, &TrameloEngine::getMasterEffectState,
      &TrameloEngine::getMasterEffectBypassState },
    { "leadOwn", "Row 1 FX Missing Plugin", [](Json& d) -> Json& { return d["rowEffects"][0]["ownEffects"]; },
      [] { return TrameloEngine::getTrackEffectsForRow(0, true); },
      [](std::int64_t e) { return TrameloEngine::getTrackEffectState(0, e, true); },
      [](std::int64_t e) { return TrameloEngine::getRowEffectBypassState(0, e, true); }, true },
};

class PluginReturnToChainTest : public PluginReturnOnTheEngineTest, public ::testing::WithParamInterface<ChainCase>
{
};

// Three rounds on one chain: open and save with the plug-in missing, retry and save with it still
// missing, then install, retry and save. The middle round shows that a retry in vain costs the
// slot nothing.
TEST_P(PluginReturnToChainTest, APluginInstalledAfterTheOpenIsRestoredByTheRetryWithItsSavedState)
{
    const auto& chain = GetParam();
    const auto savedState = stateWrittenByThePlugin();
    ASSERT_FALSE(savedState.empty());
    ASSERT_FALSE(HasFatalFailure());

    // Where the plug-in will be installed: searched, empty when the project opens.
    const auto plugs = folder.path() / "plugs";
    fs::create_directories(plugs);
    const auto pluginId = (plugs / "Tramelo Test Gain.vst3").string();
    auto& plugins = *state->objects().desktopPlugins;
    plugins.state().desktopPluginSearchPaths = { plugs.string() };

    const Json slot { { "effectId", pluginId }, { "displayName", "Tramelo Test Gain" }, { "pluginOrigin", "third_party" },
                      { "bypassed", false }, { "params", { { "Gain", 1.5 } } }, { "stateBase64", savedState } };
    auto document = Json::parse(R"({
        "version": 6, "name": "Return", "nameConfirmed": true,
        "rows": [{"rowId": 5, "name": "Bass", "iconId": 2, "kind": "audio"}],
        "rowEffects": [{"row": 0, "rowId": 5, "effects": []}],
        "master": {"effects": {"effects": []}}})");
    if (chain.bassLeadsAGroup)
    {
        // Both rows carry g1 and Bass is first in its rowIds, so Bass leads. The group's own
        // effects are empty, which keeps them apart from the chain under test.
        document["rows"][0]["groupId"] = "g1";
        document["rows"].push_back({ { "rowId", 6 }, { "name", "Pads" }, { "iconId", 1 }, { "kind", "audio" }, { "groupId", "g1" } });
        document["trackGroups"] = Json::parse(R"([{"id": "g1", "name": "Low end", "rowIds": [5, 6], "effects": []}])");
        document["rowEffects"].push_back({ { "row", 1 }, { "rowId", 6 }, { "effects", Json::array() } });
    }
    chain.effectsOf(document) = Json::parse(R"([
        {"effectId": "EQ 3-Band", "bypassed": false, "params": {"Low Gain": 3.0}},
        {"effectId": "Compressor", "bypassed": true, "params": {"Threshold": -18.0}}])");
    auto& effects = chain.effectsOf(document);
    // Gives EQ, missing plug-in, Compressor. With an effect on each side, a slot restored at
    // either end would show, and the Compressor's bypass marks it when its index changes.
    effects.insert(effects.begin() + 1, slot);
    ASSERT_NO_FATAL_FAILURE(openProject(document));

    ASSERT_EQ(finish(chain.names()).value(), (Strings { "EQ 3-Band", "Compressor" }));
    ASSERT_EQ(state->projectLoadIssues().size(), 1u);
    EXPECT_EQ(state->projectLoadIssues()[0].title, chain.missingNotice);
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    // Not const, because effectsOf takes a document it may change.
    auto saved = savedDocument();
    EXPECT_EQ(chain.effectsOf(saved)[1], slot) << "the missing slot is saved as it was opened";

    // A retry while the plug-in is still missing keeps the slot, and says so.
    ASSERT_TRUE(finish(plugins.retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    EXPECT_EQ(finish(chain.names()).value(), (Strings { "EQ 3-Band", "Compressor" }));
    ASSERT_EQ(state->projectLoadIssues().size(), 1u);
    EXPECT_EQ(state->projectLoadIssues()[0].title, chain.missingNotice);
    EXPECT_EQ(plugins.activePluginRestoreNoticeCount(), 1);
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    saved = savedDocument();
    // Three entries show that the vain retry neither dropped the slot nor added a second one.
    EXPECT_EQ(chain.effectsOf(saved).size(), 3u);
    EXPECT_EQ(chain.effectsOf(saved)[1], slot) << "the slot a retry could not restore is saved as it was";

    // Lands at the very path used as pluginId above, which is how the retry can match the bundle
    // to the slot.
    install("plugs");
    ASSERT_TRUE(finish(plugins.retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());

    EXPECT_EQ(finish(chain.names()).value(), (Strings { "EQ 3-Band", "Tramelo Test Gain", "Compressor" }));
    EXPECT_EQ(finish(chain.stateAt(1)).value(), savedState);
    // The Compressor was at engine index 1 while the plug-in was missing and is at 2 now.
    EXPECT_TRUE(finish(chain.bypassAt(2)).value()) << "the slots after it keep their place and bypass";
    EXPECT_TRUE(state->projectLoadIssues().empty());
    EXPECT_EQ(plugins.activePluginRestoreNoticeCount(), 0);
    for (const auto& entry : state->projectLoad().hostedPluginRestoreEntries().all())
        EXPECT_EQ(entry.status, HostedPluginRestoreStatus::loaded) << entry.key;

    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    saved = savedDocument();
    const auto& written = chain.effectsOf(saved);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0]["effectId"], "EQ 3-Band");
    EXPECT_EQ(written[1]["effectId"], pluginId);
    // The plug-in is live again in this save, and its state still equals the text it was first
    // saved with.
    EXPECT_EQ(written[1]["stateBase64"], savedState);
    EXPECT_EQ(written[2]["effectId"], "Compressor");
    EXPECT_EQ(written[2]["bypassed"], true);
}

// Runs the test once for each entry of chainCases, so a new chain needs only a new entry there.
INSTANTIATE_TEST_SUITE_P(EachChain, PluginReturnToChainTest, ::testing::ValuesIn(chainCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tramelo
