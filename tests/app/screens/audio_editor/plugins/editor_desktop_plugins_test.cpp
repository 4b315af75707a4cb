// The desktop plug-in catalogue, its rescans and the restore retry against a
// fake engine on the real channel and a preference store that keeps its writes.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_desktop_popup_surface.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"
#include "app/widgets/effects_panel/plugin_manager_dialog.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tramelo
{
namespace
{
using Strings = std::vector<std::string>;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// Keeps every write with the key the store would write the user's choices under.
struct KeptPluginPrefs
{
    struct Write
    {
        std::string key;
        DesktopPluginPrefs prefs;
        bool allowEmptyCatalog = false;
    };
    DesktopPluginPrefs stored;
    std::vector<Write> writes;
    // What happens while the preferences are read; a throw fails the read.
    std::function<void()> whileLoading = [] {};
    // A write that fails, as with an unwritable preferences file.
    bool writesFail = false;
    // Writes wait for the test while set.
    std::optional<async::Completer<>> heldWrite;

    EditorPluginPrefsStore store()
    {
        return { [this](std::optional<std::string>) {
                     whileLoading();
                     return async::Task<DesktopPluginPrefs>::completed(stored);
                 },
                 [this](std::optional<std::string> user, DesktopPluginPrefs prefs, bool allowEmpty) {
                     if (writesFail)
                         return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("preferences not writable")));
                     writes.push_back({ std::string(DesktopEditorPrefs::pluginPrefsPrefix) + "." + DesktopEditorPrefs::scope(user),
                                        std::move(prefs), allowEmpty });
                     return heldWrite.has_value() ? heldWrite->task() : async::Task<>::completed();
                 } };
    }
};

EncodableValue record(const std::string& id, const std::string& name, bool instrument = false)
{
    return EncodableValue(EncodableMap { { EncodableValue("id"), EncodableValue(id) },
                                         { EncodableValue("name"), EncodableValue(name) },
                                         { EncodableValue("format"), EncodableValue("VST3") },
                                         { EncodableValue("isInstrument"), EncodableValue(instrument) } });
}

Json entry(const std::string& id, const std::string& name)
{
    return Json { { "id", id }, { "name", name } };
}

class EditorDesktopPluginsTest : public testing::FakeEffectChainTest
{
protected:
    void SetUp() override
    {
        FakeEffectChainTest::SetUp();
        // The chain calls as the fake engine answers them; a held method waits for the test.
        engineChannel().setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            calls.push_back({ call.method(), call.arguments() });
            if (held.contains(call.method()))
                heldResults.push_back(std::move(result));
            else if (! engine.handle(call, result, hanging))
                result->reply(answerFor(call.method()));
        });
        auto services = testing::editorServiceDoubles();
        services.noticeHost = [this]() -> EditorNoticeHost* { return &host; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // The desktop build's: an earlier test's start-up may have cached what its fake engine reported.
        state->objects().platformCapabilities = PlatformCapabilities::desktop();
        for (const auto id : { 4, 7 })
        {
            TimelineRow row;
            row.rowId = id;
            state->project().rows.push_back(row);
        }
        ASSERT_TRUE(valueOf(TrameloEngine::initialise()));
        plugins = makePlugins(lifetime.token());
    }

    void TearDown() override
    {
        plugins.reset();
        state.reset();
        FakeEffectChainTest::TearDown();
    }

    // The area over the editor's state, alive while the editor's lifetime is.
    std::unique_ptr<EditorDesktopPlugins> makePlugins(async::CancellationToken editorLifetime)
    {
        return std::make_unique<EditorDesktopPlugins>(
            EditorDesktopPlugins::Session { state->project(), state->fields(), state->objects(), state->projectLoad(),
                                            state->clips(), state->notices(), editorLifetime },
            EditorDesktopPlugins::Services {
                .isShown = [] { return true; },
                .allowProjectMutation = [] { return true; },
                .refreshAudioEditorView = [](std::function<void()> update) { if (update) update(); },
                .currentUserId = [this] { return signedInUser; },
                .folderChooser = folders,
                .saveProjectLocally =
                    [this] {
                        calls.push_back({ "save", {} });
                        if (saveFails)
                            throw std::runtime_error("disk full");
                        return heldSave.has_value() ? heldSave->task() : async::Task<>::completed();
                    },
                .scheduleProjectAutosave = [] {},
                .nowMs = [] { return std::int64_t { 1'700'000'000'000 }; },
                .showGlassDialog = [this](std::unique_ptr<juce::Component> dialog, std::optional<juce::Colour>) {
                    shownDialog = std::move(dialog);
                    return dialogClosed.task();
                },
                .syncNativeAutomationForAllRows = [this] { return state->rowsArea().syncNativeAutomationForAllRows(); } },
            kept.store());
    }

    EditorDesktopPluginFields& catalogue() { return state->fields().desktopPlugins; }

    // A MIDI clip the engine holds, played by the hosted instrument "Synth".
    void addSynthClip(std::int64_t engineClipId)
    {
        AudioTrack midi;
        midi.clipKind = ClipKind::midi;
        midi.engineClipId = engineClipId;
        midi.clipId = "c" + std::to_string(engineClipId);
        midi.instrumentId = "VST3:Synth";
        midi.instrumentName = "Synth";
        state->project().clips.push_back(EditorClip(std::move(midi)));
    }

    // The manager the editor showed in its glass dialog; none when it showed none.
    widgets::DesktopPluginManagerDialog* shownManager()
    {
        settle();
        auto* surface = dynamic_cast<EditorDesktopPopupSurface*>(shownDialog.get());
        return surface == nullptr ? nullptr : dynamic_cast<widgets::DesktopPluginManagerDialog*>(&surface->getChild());
    }

    // The editor start's load: its own preferences (defaults here), then the plug-ins'.
    async::Task<> startLoad()
    {
        EditorDesktopPrefsStore none;
        none.loadWindowLayouts = [](auto) { return async::Task<DesktopEditorWindowLayouts>::completed({}); };
        none.loadShortcuts = [](auto) { return async::Task<DesktopShortcutBindings>::completed({}); };
        none.loadSliderWheelSensitivity = [](auto) { return async::Task<DesktopSliderWheelSensitivity>::completed({}); };
        preferences = std::make_unique<EditorDesktopPreferences>(
            EditorDesktopPreferences::Services { [] { return true; }, [this] { return account; },
                                                 [](std::function<void()> update) { update(); },
                                                 [this](std::exception_ptr) { ++crashReports; } },
            lifetime.token(), std::move(none));
        return loadDesktopEditorAndPluginPrefs(*preferences, *plugins, lifetime.token());
    }

    EditorDesktopPreferences::Account account { 1, std::nullopt };
    // Who the plug-ins' saves find signed in; nobody (the guest scope) unless a test signs someone in.
    std::optional<std::string> signedInUser;
    std::unique_ptr<EditorDesktopPreferences> preferences;
    int crashReports = 0;

    Strings names() const
    {
        Strings listed;
        for (const auto& plugin : state->fields().desktopPlugins.desktopPlugins)
            listed.push_back(plugin.value("name", std::string()));
        return listed;
    }

    static void progress(EncodableMap values)
    {
        values[EncodableValue("event")] = EncodableValue("pluginScanProgress");
        TrameloEngine::events().add(EngineEvent { std::move(values), {} });
    }

    testing::RecordingNoticeHost host;
    async::CancellationSource lifetime;
    std::shared_ptr<testing::ScriptedPluginFolderChooser> folders = std::make_shared<testing::ScriptedPluginFolderChooser>();
    KeptPluginPrefs kept;
    bool saveFails = false;
    std::optional<async::Completer<>> heldSave;   // the save waits for the test while set
    std::unique_ptr<juce::Component> shownDialog;
    async::Completer<std::optional<std::string>> dialogClosed { "plug-in manager" };
    std::unique_ptr<AudioEditorScreenState2> state;
    std::unique_ptr<EditorDesktopPlugins> plugins;
};

TEST(DesktopPluginCatalogOrder, HiddenLastFavouritesFirstThenNameIgnoringCaseAndBlanks)
{
    const DesktopPluginMarks marks { { "a", "zeta" }, { "a" } };
    const auto sorted = applyDesktopPluginPreferences(
        { entry("a", "A"), entry("z", "Z"), entry("alpha", "Alpha"), entry("zeta", "zeta"), entry("b", " beta") }, marks);
    Strings order;
    for (const auto& plugin : sorted)
        order.push_back(plugin["name"]);
    EXPECT_EQ(order, (Strings { "zeta", "Alpha", " beta", "Z", "A" }));
    EXPECT_TRUE(sorted.back()["favorite"] && sorted.back()["hidden"]);
    EXPECT_EQ(visibleDesktopPlugins(sorted).size(), 4u);
    // " beta" and "Beta" compare equal: neither sorts before the other.
    const auto two = applyDesktopPluginPreferences({ entry("b1", " beta"), entry("b2", "Beta") }, {});
    EXPECT_EQ(two.size(), 2u);
}

TEST(DesktopPluginCatalogOrder, ManagerFiltersAndSearch)
{
    auto sorted = applyDesktopPluginPreferences({ Json { { "id", "s" }, { "name", "Synth" }, { "isInstrument", true } },
                                                  Json { { "id", "c" }, { "name", "Comp" }, { "manufacturer", "Acme Audio" } },
                                                  Json { { "id", "h" }, { "name", "Hid" } } },
                                                { { "h", "c" }, { "h" } });
    const auto namesOf = [](const std::vector<Json>& list) {
        Strings out;
        for (const auto& plugin : list)
            out.push_back(plugin["name"]);
        return out;
    };
    using Filter = DesktopPluginBrowserFilter;
    EXPECT_EQ(namesOf(filteredDesktopPlugins(sorted, Filter::all, "")), (Strings { "Comp", "Synth" }));
    EXPECT_EQ(namesOf(filteredDesktopPlugins(sorted, Filter::instruments, "")), (Strings { "Synth" }));
    EXPECT_EQ(namesOf(filteredDesktopPlugins(sorted, Filter::effects, "")), (Strings { "Comp" }));
    EXPECT_EQ(namesOf(filteredDesktopPlugins(sorted, Filter::favorites, "")), (Strings { "Comp" })) << "never a hidden favourite";
    EXPECT_EQ(namesOf(filteredDesktopPlugins(sorted, Filter::hidden, "")), (Strings { "Hid" }));
    EXPECT_EQ(namesOf(filteredDesktopPlugins(sorted, Filter::all, "  aCME ")), (Strings { "Comp" }));
    EXPECT_TRUE(filteredDesktopPlugins(sorted, Filter::all, "s").size() == 1u) << "the id alone does not match";
    EXPECT_TRUE(filteredDesktopPlugins(sorted, Filter::all, "c ").size() == 1u);
    EXPECT_EQ(toString(Filter::favorites), "DesktopPluginBrowserFilter.favorites");
}

TEST_F(EditorDesktopPluginsTest, EveryServiceIsRequired)
{
    using Services = EditorDesktopPlugins::Services;
    const Services complete { [] { return true; }, [] { return true; }, [](std::function<void()>) {},
                              [] { return std::optional<std::string>(); }, folders,
                              [] { return async::Task<>::completed(); }, [] {}, [] { return std::int64_t { 0 }; },
                              [](std::unique_ptr<juce::Component>, std::optional<juce::Colour>) {
                                  return async::Task<std::optional<std::string>>::completed(std::nullopt);
                              },
                              [] { return async::Task<>::completed(); } };
    const std::vector<std::pair<const char*, std::function<void(Services&)>>> removals {
        { "isShown", [](Services& s) { s.isShown = nullptr; } },
        { "allowProjectMutation", [](Services& s) { s.allowProjectMutation = nullptr; } },
        { "refreshAudioEditorView", [](Services& s) { s.refreshAudioEditorView = nullptr; } },
        { "currentUserId", [](Services& s) { s.currentUserId = nullptr; } },
        { "folderChooser", [](Services& s) { s.folderChooser = nullptr; } },
        { "saveProjectLocally", [](Services& s) { s.saveProjectLocally = nullptr; } },
        { "scheduleProjectAutosave", [](Services& s) { s.scheduleProjectAutosave = nullptr; } },
        { "nowMs", [](Services& s) { s.nowMs = nullptr; } },
        { "showGlassDialog", [](Services& s) { s.showGlassDialog = nullptr; } },
        { "syncNativeAutomationForAllRows", [](Services& s) { s.syncNativeAutomationForAllRows = nullptr; } },
    };
    const EditorDesktopPlugins::Session session { state->project(), state->fields(), state->objects(), state->projectLoad(),
                                                  state->clips(), state->notices(), lifetime.token() };
    for (const auto& [missing, remove] : removals)
    {
        auto services = complete;
        remove(services);
        try
        {
            EditorDesktopPlugins made(session, services);
            ADD_FAILURE() << "made without " << missing;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

TEST_F(EditorDesktopPluginsTest, HostingOffScansNothingAndChangesNothing)
{
    state->objects().platformCapabilities.externalPluginHosting = false;
    catalogue().desktopPlugins = { entry("a", "A") };
    EXPECT_TRUE(valueOf(plugins->scanDesktopPlugins(true)).empty());
    EXPECT_EQ(names(), (Strings { "A" }));
    EXPECT_FALSE(catalogue().desktopPluginsScanned);
    EXPECT_TRUE(kept.writes.empty());
    EXPECT_TRUE(callsOf("rescanPlugins").empty());
}

// The editor's start: the saved catalogue is the catalogue, the engine's
// list is still scanned behind it (a scan finding nothing keeps the saved
// one and writes nothing), a saved detached-windows flag is written back as
// false, and the engine is told, last, that hosted windows open attached.
TEST_F(EditorDesktopPluginsTest, TheStartLoadTakesTheSavedCatalogueScansTheEngineAndAttachesTheWindows)
{
    // The engine answers its scan with an empty list: it found nothing.
    answers["scanPlugins"] = success(EncodableValue(EncodableList {}));
    kept.stored.cachedPlugins = { entry("b", "Beta"), entry("a", "Alpha") };
    kept.stored.favoritePluginIds = { "b" };
    kept.stored.hostedWindowsDetached = true;
    kept.stored.lastRescanAtMs = 42;
    ASSERT_TRUE(finish(startLoad()).succeeded());
    EXPECT_EQ(names(), (Strings { "Beta", "Alpha" }));
    EXPECT_TRUE(catalogue().desktopPluginsScanned);
    EXPECT_EQ(catalogue().desktopPluginLastRescanAtMs, 42);
    EXPECT_EQ(callsOf("scanPlugins").size(), 1u);
    ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
    EXPECT_EQ(names(), (Strings { "Beta", "Alpha" }));
    ASSERT_EQ(kept.writes.size(), 1u);
    EXPECT_FALSE(kept.writes[0].prefs.hostedWindowsDetached);
    // The scan behind the catalogue reads the engine's failures when it ends, after the start's own steps.
    const auto lastOfTheStart = std::find_if(calls.rbegin(), calls.rend(),
                                             [](const auto& call) { return call.method != "getEngineDiagnostics"; });
    ASSERT_NE(lastOfTheStart, calls.rend());
    EXPECT_EQ(lastOfTheStart->method, "setHostedPluginWindowsDetached");
    EXPECT_EQ(lastOfTheStart->arguments, EncodableValue(EncodableMap { { EncodableValue("detached"), EncodableValue(false) } }));

    // Nothing saved: the plug-ins are discovered (and that scan saves them), the windows are still attached.
    kept = {};
    calls.clear();
    state->fields().desktopPlugins = {};
    answers["scanPlugins"] = success(EncodableValue(EncodableList { record("c", "Gamma") }));
    ASSERT_TRUE(finish(startLoad()).succeeded());
    EXPECT_EQ(callsOf("scanPlugins").size(), 1u);
    EXPECT_EQ(names(), (Strings { "Gamma" }));
    ASSERT_EQ(kept.writes.size(), 1u);
    EXPECT_EQ(kept.writes[0].prefs.cachedPlugins.size(), 1u);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, "setHostedPluginWindowsDetached");
}

// The engine's first scan of a process lists the plug-ins that failed in an
// earlier process's scan and have not changed since. Whether the start shows
// a saved catalogue and scans behind it, or discovers, the manager's status
// counts those failures before any rescan.
TEST_F(EditorDesktopPluginsTest, TheStartsScanCountsTheFailuresTheEngineTookOverFromItsRecord)
{
    answers["getEngineDiagnostics"] =
        success(EncodableValue(EncodableMap { { EncodableValue("pluginScanFailureCount"), EncodableValue(2) } }));
    answers["scanPlugins"] = success(EncodableValue(EncodableList { record("VST3:Gain", "Gain") }));
    for (const bool cached : { true, false })
    {
        SCOPED_TRACE(cached ? "a saved catalogue" : "discovery");
        catalogue() = {};
        kept.stored.cachedPlugins = cached ? std::vector<Json> { entry("VST3:Gain", "Gain") } : std::vector<Json> {};
        kept.stored.lastRescanAtMs = cached ? std::optional<std::int64_t>(42) : std::nullopt;
        plugins = makePlugins(lifetime.token());
        ASSERT_TRUE(finish(startLoad()).succeeded());
        ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
        settle();
        EXPECT_EQ(catalogue().desktopPluginScanFailureCount, 2);
        widgets::DesktopPluginManagerState shown;
        shown.catalogue = catalogue().desktopPlugins;
        shown.failureCount = catalogue().desktopPluginScanFailureCount;
        EXPECT_EQ(widgets::desktopPluginManagerStatus(shown, L10nContext { Locale::parse("en"), nullptr }), "1 cached plug-ins - 2 failed validation");
    }
}

TEST_F(EditorDesktopPluginsTest, AFailedPreferencesReadIsReportedAndDiscoversNothingAndAnAccountChangeDuringItAppliesNothing)
{
    // Unread preferences say nothing of the catalogue: no discovery, the windows still attach.
    kept.whileLoading = [] { throw std::runtime_error("unreadable"); };
    answers["scanPlugins"] = success(EncodableValue(EncodableList { record("c", "Gamma") }));
    ASSERT_TRUE(finish(startLoad()).succeeded());
    EXPECT_EQ(crashReports, 1);
    EXPECT_TRUE(callsOf("scanPlugins").empty());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, "setHostedPluginWindowsDetached");

    // Another account signs in while the preferences are read: none of this start's steps go on.
    calls.clear();
    kept.stored.cachedPlugins = { entry("b", "Beta") };
    kept.stored.hostedWindowsDetached = true;
    kept.whileLoading = [this] { account = { 2, std::string("other") }; };
    ASSERT_TRUE(finish(startLoad()).succeeded());
    EXPECT_TRUE(names().empty()) << "the earlier account's catalogue was applied";
    EXPECT_TRUE(kept.writes.empty());
    EXPECT_TRUE(calls.empty()) << calls.front().method;
}

// A read that failed says nothing of what is stored: the favourites and hidden
// plug-ins held then are defaults, and a save would replace the user's own.
TEST_F(EditorDesktopPluginsTest, AfterAFailedPreferencesReadTheStoredMarksAreNotWrittenOver)
{
    signedInUser = "first";
    kept.stored.cachedPlugins = { entry("a", "Alpha"), entry("b", "Beta") };
    kept.stored.favoritePluginIds = { "b" };
    kept.stored.hiddenPluginIds = { "a" };
    kept.whileLoading = [] { throw std::runtime_error("unreadable"); };
    ASSERT_TRUE(finish(startLoad()).succeeded());
    ASSERT_EQ(crashReports, 1);

    ASSERT_TRUE(finish(plugins->toggleDesktopPluginFavorite("a")).succeeded());
    EXPECT_EQ(catalogue().favoriteDesktopPluginIds, (DesktopPluginIdSet { "a" })) << "the change holds for the session";
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("a", "Alpha"), record("c", "Gamma") }));
    ASSERT_TRUE(finish(plugins->beginDesktopPluginRescan()).succeeded());
    for (const auto& write : kept.writes)
        ADD_FAILURE() << write.key << " written with favourites " << write.prefs.favoritePluginIds.size() << ", hidden "
                      << write.prefs.hiddenPluginIds.size();

    // A retried start that reads them lets the saves go on, from what is stored.
    kept.whileLoading = [] {};
    ASSERT_TRUE(finish(startLoad()).succeeded());
    ASSERT_TRUE(finish(plugins->toggleDesktopPluginFavorite("a")).succeeded());
    ASSERT_FALSE(kept.writes.empty());
    EXPECT_EQ(kept.writes.back().prefs.favoritePluginIds, (std::set<std::string> { "a", "b" }));
    EXPECT_EQ(kept.writes.back().prefs.hiddenPluginIds, (std::set<std::string> { "a" }));
}

// An editor can outlive its account's session: one whose exit save failed
// stays out of sight, its rescan running, while the user signs out and
// someone else signs in. What it writes then is the first account's choices.
TEST_F(EditorDesktopPluginsTest, ASaveAfterAnotherAccountSignedInKeepsToTheAccountThePreferencesCameFrom)
{
    account = { 1, std::string("first") };
    signedInUser = "first";
    kept.stored.cachedPlugins = { entry("a", "Alpha"), entry("b", "Beta") };
    kept.stored.favoritePluginIds = { "b" };
    kept.stored.lastRescanAtMs = 42;
    answers["scanPlugins"] = success(EncodableValue(EncodableList { record("a", "Alpha"), record("b", "Beta") }));
    ASSERT_TRUE(finish(startLoad()).succeeded());
    ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
    kept.writes.clear();

    struct Case
    {
        const char* what;
        std::optional<std::string> next;
    };
    for (const auto& c : { Case { "another account signed in", std::string("second") }, Case { "signed out", std::nullopt } })
    {
        SCOPED_TRACE(c.what);
        account = { 2, c.next };
        signedInUser = c.next;
        kept.writes.clear();
        answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("a", "Alpha"), record("c", "Gamma") }));
        ASSERT_TRUE(finish(plugins->beginDesktopPluginRescan()).succeeded());
        ASSERT_FALSE(kept.writes.empty());
        for (const auto& write : kept.writes)
        {
            EXPECT_EQ(write.key, "tramelo.desktop.plugins.v1.first") << "the first account's marks went to another scope";
            EXPECT_EQ(write.prefs.favoritePluginIds, (std::set<std::string> { "b" }));
        }
    }
}

// The account changing while the editor's plug-in preferences are read
// applies none of them: the marks the editor then holds are nobody's, and a
// later rescan must not write them over either account's own.
TEST_F(EditorDesktopPluginsTest, ASaveAfterALoadOvertakenByAnAccountChangeWritesNoMarksThatWereNeverRead)
{
    account = { 1, std::string("first") };
    signedInUser = "first";
    kept.stored.cachedPlugins = { entry("a", "Alpha"), entry("b", "Beta") };
    kept.stored.favoritePluginIds = { "b" };
    kept.stored.hiddenPluginIds = { "a" };
    kept.stored.lastRescanAtMs = 42;
    kept.whileLoading = [this] {
        account = { 2, std::string("second") };
        signedInUser = "second";
    };
    ASSERT_TRUE(finish(startLoad()).succeeded());
    ASSERT_TRUE(names().empty()) << "nothing of the overtaken load applies";
    kept.writes.clear();

    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("a", "Alpha"), record("c", "Gamma") }));
    ASSERT_TRUE(finish(plugins->beginDesktopPluginRescan()).succeeded());
    // Every account's stored marks are the ones above: a write with others replaces them.
    for (const auto& write : kept.writes)
    {
        EXPECT_EQ(write.prefs.favoritePluginIds, (std::set<std::string> { "b" })) << write.key;
        EXPECT_EQ(write.prefs.hiddenPluginIds, (std::set<std::string> { "a" })) << write.key;
    }
}

TEST_F(EditorDesktopPluginsTest, AnUnforcedEmptyScanKeepsTheCacheAndAForcedOneAfterScannedFilesEmptiesIt)
{
    for (int i = 0; i < 5; ++i)
        catalogue().desktopPlugins.push_back(entry("p" + std::to_string(i), "P" + std::to_string(i)));
    answers["scanPlugins"] = success(EncodableValue(EncodableList {}));
    EXPECT_EQ(valueOf(plugins->scanDesktopPlugins()).size(), 5u);
    EXPECT_EQ(catalogue().desktopPlugins.size(), 5u);
    EXPECT_TRUE(catalogue().desktopPluginsScanned);
    EXPECT_TRUE(kept.writes.empty());

    // The engine looked at files during the rescan and found nothing.
    held = { "rescanPlugins" };
    auto rescan = plugins->beginDesktopPluginRescan();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    progress({ { EncodableValue("scannedCount"), EncodableValue(3) } });
    settle();
    EXPECT_EQ(catalogue().desktopPluginScanScannedCount, 3);
    releaseHeld(success(EncodableValue(EncodableList {})));
    ASSERT_TRUE(finish(rescan).succeeded());
    EXPECT_TRUE(catalogue().desktopPlugins.empty());
    EXPECT_EQ(catalogue().desktopPluginLastRescanAtMs, 1'700'000'000'000);
    ASSERT_EQ(kept.writes.size(), 1u);
    EXPECT_TRUE(kept.writes[0].allowEmptyCatalog);
    EXPECT_TRUE(kept.writes[0].prefs.cachedPlugins.empty());
}

// The engine reports no files as it scans: a rescan it answered with an empty
// list found nothing (its folders removed, its plug-ins uninstalled), and the
// catalogue empties. A rescan whose call failed keeps the catalogue it had.
TEST_F(EditorDesktopPluginsTest, ARescanTheEngineAnswersEmptyEmptiesTheCatalogueAndAFailedOneKeepsIt)
{
    struct Case
    {
        const char* what;
        MethodReply answer;
        bool emptied;
    };
    const Case cases[] = {
        { "an empty list", success(EncodableValue(EncodableList {})), true },
        { "a refusal", platformError(), false },
        { "no list", success(EncodableValue()), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        catalogue().desktopPlugins = { entry("a", "A"), entry("b", "B") };
        catalogue().desktopPluginLastRescanAtMs = std::nullopt;
        kept.writes.clear();
        host.current.reset();
        answers["rescanPlugins"] = c.answer;
        ASSERT_TRUE(finish(plugins->beginDesktopPluginRescan()).succeeded());
        EXPECT_EQ(catalogue().desktopPlugins.size(), c.emptied ? 0u : 2u);
        // A rescan that failed is no last rescan, and the user is told it failed.
        EXPECT_EQ(catalogue().desktopPluginLastRescanAtMs.has_value(), c.emptied);
        EXPECT_EQ(host.currentText() == "The plugin rescan failed. The plugin list is unchanged.", ! c.emptied);
        const bool savedEmpty = std::any_of(kept.writes.begin(), kept.writes.end(), [](const auto& write) {
            return write.allowEmptyCatalog && write.prefs.cachedPlugins.empty();
        });
        EXPECT_EQ(savedEmpty, c.emptied);
    }
}

// Hosted loads wait for the engine's own list: a scan call that failed left
// it unfilled, so the next load scans again; one the engine answered, even
// with nothing, is not repeated.
TEST_F(EditorDesktopPluginsTest, TheHostedLoadsScanAgainAfterAScanTheEngineDidNotAnswer)
{
    struct Case
    {
        const char* what;
        MethodReply answer;
        bool scannedAgain;
    };
    const Case cases[] = {
        { "a refusal", platformError(), true },
        { "no list", success(EncodableValue()), true },
        { "an empty list", success(EncodableValue(EncodableList {})), false },
        { "a list", success(EncodableValue(EncodableList { record("VST3:Gain", "Gain") })), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        plugins = makePlugins(lifetime.token());
        calls.clear();
        answers["scanPlugins"] = c.answer;
        ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
        ASSERT_EQ(callsOf("scanPlugins").size(), 1u);
        answers["scanPlugins"] = success(EncodableValue(EncodableList { record("VST3:Gain", "Gain") }));
        ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
        EXPECT_EQ(callsOf("scanPlugins").size(), c.scannedAgain ? 2u : 1u);
        ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
        EXPECT_EQ(callsOf("scanPlugins").size(), c.scannedAgain ? 2u : 1u) << "an answered scan is not repeated";
    }
}

// The start's scan, discovering or behind a saved catalogue, that the engine
// did not answer leaves the plug-ins missing: the user is told, once while
// the hosted loads' scans fail again, and again only after one was answered.
// The advice names the button the manager then shows.
TEST_F(EditorDesktopPluginsTest, TheUserHearsOfAnUnforcedScanTheEngineDidNotAnswer)
{
    const std::string failed = "The plugin scan failed. Rescan in the Plugin Manager to find your plugins.";
    const std::string failedEmpty = "The plugin scan failed. Press Discover in the Plugin Manager to find your plugins.";
    struct Case
    {
        const char* what;
        MethodReply answer;
        bool cached;
        bool told;
    };
    const Case cases[] = {
        { "a refused discovery", platformError(), false, true },
        { "a discovery without a list", success(EncodableValue()), false, true },
        { "a refused scan behind a saved catalogue", platformError(), true, true },
        { "a discovery that found nothing", success(EncodableValue(EncodableList {})), false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        host = {};
        catalogue() = {};
        kept.stored.cachedPlugins = c.cached ? std::vector<Json> { entry("VST3:Gain", "Gain") } : std::vector<Json> {};
        plugins = makePlugins(lifetime.token());
        answers["scanPlugins"] = c.answer;
        ASSERT_TRUE(finish(startLoad()).succeeded());
        ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
        settle();
        const auto& advice = c.cached ? failed : failedEmpty;
        EXPECT_EQ(host.texts, c.told ? Strings { advice } : Strings {});
        // The hosted loads scan again; a second failure is not said again.
        ASSERT_TRUE(finish(plugins->hostedPluginListReady()).succeeded());
        settle();
        EXPECT_EQ(host.texts, c.told ? Strings { advice } : Strings {});
        if (! c.told)
            continue;
        dialogClosed = async::Completer<std::optional<std::string>> { "plug-in manager" };
        auto showing = plugins->showDesktopPluginManagerDialog();
        auto* manager = shownManager();
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(host.texts.size(), 1u);
        EXPECT_NE(host.texts.front().find(manager->actionLabel().toStdString()), std::string::npos)
            << "the manager's button reads " << manager->actionLabel();
        dialogClosed.complete(std::nullopt);
        ASSERT_TRUE(finish(showing).succeeded());
        shownDialog.reset();
    }
    // Once a scan was answered, a later failure is news again.
    host = {};
    plugins = makePlugins(lifetime.token());
    answers["scanPlugins"] = success(EncodableValue(EncodableList { record("VST3:Gain", "Gain") }));
    ASSERT_TRUE(finish(plugins->scanDesktopPlugins()).succeeded());
    answers["scanPlugins"] = platformError();
    ASSERT_TRUE(finish(plugins->scanDesktopPlugins()).succeeded());
    ASSERT_TRUE(finish(plugins->scanDesktopPlugins()).succeeded());
    settle();
    EXPECT_EQ(host.texts, Strings { failed });
    EXPECT_EQ(names(), (Strings { "Gain" })) << "the failed scans keep the catalogue";
}

TEST_F(EditorDesktopPluginsTest, OnlyTheScannedCatalogueMakesAnIdKnown)
{
    testing::TemporaryFolder folder;
    const auto library = folder / "Gain.vst3";
    std::ofstream(library) << "x";
    catalogue().desktopPlugins = { entry("VST3:Reverb", "Reverb") };
    EXPECT_TRUE(plugins->isKnownDesktopPluginId("  vst3:REVERB "));
    EXPECT_FALSE(plugins->isKnownDesktopPluginId(library.string())) << "a library a project names is never loaded";
    EXPECT_FALSE(plugins->isKnownDesktopPluginId("   "));
}

TEST_F(EditorDesktopPluginsTest, FavouriteTwiceRestoresTheOrderAndWritesTwiceUnderTheGuestKey)
{
    catalogue().desktopPlugins = plugins->applyDesktopPluginPreferences({ entry("a", "Alpha"), entry("z", "Zed") });
    ASSERT_TRUE(finish(plugins->toggleDesktopPluginFavorite(" z ")).succeeded());
    EXPECT_EQ(names(), (Strings { "Zed", "Alpha" }));
    ASSERT_TRUE(finish(plugins->toggleDesktopPluginFavorite("z")).succeeded());
    EXPECT_EQ(names(), (Strings { "Alpha", "Zed" }));
    ASSERT_EQ(kept.writes.size(), 2u);
    EXPECT_EQ(kept.writes[0].key, "tramelo.desktop.plugins.v1.guest");
    EXPECT_EQ(kept.writes[0].prefs.favoritePluginIds, (std::set<std::string> { "z" }));
    EXPECT_EQ(kept.writes[1].key, "tramelo.desktop.plugins.v1.guest");
    EXPECT_TRUE(kept.writes[1].prefs.favoritePluginIds.empty());
    ASSERT_TRUE(finish(plugins->toggleDesktopPluginHidden("  ")).succeeded());
    EXPECT_EQ(kept.writes.size(), 2u) << "a blank id is ignored";
}

// Each toggle starts a save on the worker threads; one that overtook the
// save before it left that earlier choice in the file.
TEST_F(EditorDesktopPluginsTest, QuickTogglesReachTheStoreOneAfterAnotherAndTheLastHoldsBoth)
{
    catalogue().desktopPlugins = plugins->applyDesktopPluginPreferences({ entry("a", "Alpha"), entry("z", "Zed") });
    kept.heldWrite.emplace("plug-in preferences write");
    auto first = plugins->toggleDesktopPluginFavorite("a");
    auto second = plugins->toggleDesktopPluginFavorite("z");
    pumpPending();
    ASSERT_EQ(kept.writes.size(), 1u) << "the second save waits for the one writing now";
    kept.heldWrite->complete();
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    ASSERT_EQ(kept.writes.size(), 2u);
    EXPECT_EQ(kept.writes[1].prefs.favoritePluginIds, (std::set<std::string> { "a", "z" }));
}

TEST_F(EditorDesktopPluginsTest, SearchFoldersAreComparedInNormalForm)
{
    catalogue().desktopPluginSearchPaths = { "/x/plugins" };
    auto adding = plugins->addDesktopPluginSearchPath();
    // The editor's picker guard asks after the next frame.
    ASSERT_TRUE(runUntil([&] {
        frames.renderFrame();
        return folders->pending.size() == 1u;
    }));
    EXPECT_EQ(folders->titles[0], "Choose Plug-in Folder");
    // One picker at a time.
    EXPECT_TRUE(finish(plugins->addDesktopPluginSearchPath()).succeeded());
    EXPECT_EQ(folders->pending.size(), 1u);
    folders->answer(std::filesystem::path("/x/./plugins/"));
    ASSERT_TRUE(finish(adding).succeeded());
    EXPECT_EQ(catalogue().desktopPluginSearchPaths, (Strings { "/x/plugins" }));
    EXPECT_TRUE(callsOf("rescanPlugins").empty());
    EXPECT_TRUE(kept.writes.empty());

    ASSERT_TRUE(finish(plugins->removeDesktopPluginSearchPath("/x/plugins/")).succeeded());
    EXPECT_TRUE(catalogue().desktopPluginSearchPaths.empty());
    EXPECT_EQ(callsOf("rescanPlugins").size(), 1u);
}

TEST_F(EditorDesktopPluginsTest, ASecondRescanWhileOneRunsDoesNothingAndCancelPutsTheCatalogueBack)
{
    catalogue().desktopPlugins = { entry("old", "Old") };
    held = { "rescanPlugins" };
    auto first = plugins->beginDesktopPluginRescan();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    EXPECT_TRUE(finish(plugins->beginDesktopPluginRescan()).succeeded());
    EXPECT_EQ(callsOf("rescanPlugins").size(), 1u);

    progress({ { EncodableValue("plugin"), record("VST3:A", "A") } });
    progress({ { EncodableValue("plugin"), EncodableValue(EncodableMap { { EncodableValue("id"), EncodableValue("VST3:B") },
                                                                        { EncodableValue("name"), EncodableValue("B") },
                                                                        { EncodableValue("format"), EncodableValue("AudioUnit") } }) } });
    settle();
    EXPECT_EQ(names(), (Strings { "A", "B", "Old" }));
    EXPECT_EQ(catalogue().desktopPluginScanFoundCount, 2);
    EXPECT_EQ(catalogue().desktopPluginScanCurrentFormat, "AU");

    plugins->requestDesktopPluginScanCancel();
    settle();
    EXPECT_EQ(callsOf("cancelPluginScan").size(), 1u);
    progress({ { EncodableValue("plugin"), record("VST3:C", "C") } });
    releaseHeld(success(EncodableValue(EncodableList { record("VST3:A", "A") })));
    ASSERT_TRUE(finish(first).succeeded());
    EXPECT_EQ(names(), (Strings { "Old" }));
    EXPECT_TRUE(kept.writes.empty());
    EXPECT_FALSE(catalogue().desktopPluginLastRescanAtMs.has_value());
    EXPECT_FALSE(catalogue().desktopPluginRescanRunning);
}

TEST_F(EditorDesktopPluginsTest, AFinishedRescanStoresTheFailureCountAndAnOlderScanEndingLaterWritesNothing)
{
    held = { "scanPlugins" };
    auto older = plugins->scanDesktopPlugins();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    held.clear();
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("VST3:New", "New") }));
    answers["getEngineDiagnostics"] = success(EncodableValue(EncodableMap { { EncodableValue("pluginScanFailureCount"), EncodableValue(1) } }));
    ASSERT_TRUE(finish(plugins->beginDesktopPluginRescan()).succeeded());
    EXPECT_EQ(names(), (Strings { "New" }));
    EXPECT_EQ(catalogue().desktopPluginScanFailureCount, 1);
    const auto writes = kept.writes.size();

    answers["getEngineDiagnostics"] = success(EncodableValue(EncodableMap { { EncodableValue("pluginScanFailureCount"), EncodableValue(5) } }));
    releaseHeld(success(EncodableValue(EncodableList { record("VST3:Stale", "Stale") })));
    ASSERT_TRUE(finish(older).succeeded());
    EXPECT_EQ(names(), (Strings { "New" }));
    EXPECT_EQ(kept.writes.size(), writes);
    EXPECT_EQ(catalogue().desktopPluginScanFailureCount, 1);
}

// Scans are answered in the order they were asked: an unforced scan started
// while a rescan runs (a project load's) answers after it, and the rescan's
// result, an emptied catalogue here, stays with its time and its write.
TEST_F(EditorDesktopPluginsTest, ARescanAnsweredBeforeAnUnforcedScanStartedBehindItKeepsItsResult)
{
    catalogue().desktopPlugins = { entry("old", "Old") };
    held = { "rescanPlugins", "scanPlugins" };
    auto rescan = plugins->beginDesktopPluginRescan();
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 1u; }));
    auto unforced = plugins->scanDesktopPlugins();
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 2u; }));
    heldResults[0]->reply(success(EncodableValue(EncodableList {})));
    ASSERT_TRUE(finish(rescan).succeeded());
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(catalogue().desktopPluginLastRescanAtMs, 1'700'000'000'000);
    ASSERT_FALSE(kept.writes.empty());
    EXPECT_TRUE(kept.writes.back().allowEmptyCatalog && kept.writes.back().prefs.cachedPlugins.empty());

    const auto writes = kept.writes.size();
    heldResults[1]->reply(success(EncodableValue(EncodableList {})));
    heldResults.clear();
    ASSERT_TRUE(finish(unforced).succeeded());
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(kept.writes.size(), writes);
}

// A folder added while a rescan runs is searched by a rescan once that one
// has ended, instead of the rescan it asks for being refused; a restore retry
// pressed meanwhile restores against the running rescan's result, not the
// catalogue it started from.
TEST_F(EditorDesktopPluginsTest, AFolderChangeAndARetryDuringARescanWaitForItsEnd)
{
    int attempts = 0;
    state->clips().hooks().refreshMidiClipEngineNow = [&attempts](EditorClip, std::string) {
        ++attempts;
        return async::Task<bool>::completed(true);
    };
    addSynthClip(11);
    catalogue().desktopPlugins = { entry("old", "Old") };
    catalogue().desktopPluginsScanned = true;

    held = { "rescanPlugins" };
    auto rescan = plugins->beginDesktopPluginRescan();
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 1u; }));
    auto adding = plugins->addDesktopPluginSearchPath();
    ASSERT_TRUE(runUntil([&] {
        frames.renderFrame();
        return ! folders->pending.empty();
    }));
    folders->answer(std::filesystem::path("/x/new"));
    auto retry = plugins->retryDesktopPluginRestoreFromSavedSnapshots();
    settle();
    EXPECT_EQ(callsOf("rescanPlugins").size(), 1u);
    EXPECT_FALSE(retry.isDone());

    held.clear();
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("VST3:Synth", "Synth", true) }));
    releaseHeld(success(EncodableValue(EncodableList { record("VST3:Synth", "Synth", true) })));
    ASSERT_TRUE(finish(rescan).succeeded());
    ASSERT_TRUE(finish(adding).succeeded());
    ASSERT_TRUE(finish(retry).succeeded());
    const auto rescans = callsOf("rescanPlugins");
    ASSERT_EQ(rescans.size(), 2u) << "the added folder is searched";
    const auto& searched = *rescans[1].arguments.getIf<EncodableMap>()->at(EncodableValue("searchPaths")).getIf<EncodableList>();
    EXPECT_EQ(searched, (EncodableList { EncodableValue("/x/new") }));
    EXPECT_EQ(attempts, 1) << "the instrument the rescan found is loaded";
    EXPECT_EQ(host.currentText(), "Desktop plugins restored from the saved project snapshots.");
}

// Cancel while a finished rescan writes its result to the preferences: the
// result stands, as the preferences have it, with its time. The open manager
// stops offering Cancel then, instead of showing one that does nothing.
TEST_F(EditorDesktopPluginsTest, ACancelDuringAFinishedRescansWriteKeepsItsResult)
{
    catalogue().desktopPlugins = { entry("old", "Old") };
    auto showing = plugins->showDesktopPluginManagerDialog();
    auto* manager = shownManager();
    ASSERT_NE(manager, nullptr);
    held = { "rescanPlugins" };
    kept.heldWrite.emplace("preferences write");
    auto rescan = plugins->beginDesktopPluginRescan();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    settle();
    EXPECT_TRUE(manager->actionShown()) << "Cancel while the engine's answer is out";
    EXPECT_EQ(manager->actionLabel(), "Cancel");
    held.clear();
    releaseHeld(success(EncodableValue(EncodableList { record("VST3:New", "New") })));
    ASSERT_TRUE(runUntil([&] { return ! kept.writes.empty(); }));
    settle();
    EXPECT_TRUE(manager->progressShown());
    EXPECT_FALSE(manager->actionShown()) << "a Cancel that could undo nothing";
    manager->pressAction();
    plugins->requestDesktopPluginScanCancel();
    settle();
    kept.heldWrite->complete();
    kept.heldWrite.reset();
    ASSERT_TRUE(finish(rescan).succeeded());
    EXPECT_EQ(names(), (Strings { "New" }));
    EXPECT_EQ(catalogue().desktopPluginLastRescanAtMs, 1'700'000'000'000);
    for (const auto& write : kept.writes)
        EXPECT_EQ(write.prefs.cachedPlugins.size(), 1u);
    EXPECT_FALSE(catalogue().desktopPluginRescanRunning);
    EXPECT_TRUE(callsOf("cancelPluginScan").empty());
    EXPECT_TRUE(manager->actionShown());
    EXPECT_EQ(manager->actionLabel(), "Rescan");
    dialogClosed.complete(std::nullopt);
    ASSERT_TRUE(finish(showing).succeeded());
}

// An unforced scan answered while a rescan waits is what a Cancel of the
// rescan goes back to, not the catalogue from before the rescan.
TEST_F(EditorDesktopPluginsTest, ACancelledRescanGoesBackToAnUnforcedScanWrittenDuringIt)
{
    catalogue().desktopPlugins = { entry("old", "Old") };
    held = { "rescanPlugins" };
    auto rescan = plugins->beginDesktopPluginRescan();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    answers["scanPlugins"] = success(EncodableValue(EncodableList { record("VST3:Newer", "Newer") }));
    ASSERT_TRUE(finish(plugins->scanDesktopPlugins()).succeeded());
    EXPECT_EQ(names(), (Strings { "Newer" }));
    plugins->requestDesktopPluginScanCancel();
    settle();
    held.clear();
    releaseHeld(success(EncodableValue(EncodableList { record("VST3:Rescanned", "Rescanned") })));
    finish(rescan);
    EXPECT_EQ(names(), (Strings { "Newer" }));
    EXPECT_FALSE(catalogue().desktopPluginRescanRunning);
}

// A rescan whose preferences cannot be written still ends: it stayed
// "running" for good, and every later rescan was refused.
TEST_F(EditorDesktopPluginsTest, ARescanWhosePreferencesCannotBeWrittenStillEnds)
{
    kept.writesFail = true;
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("VST3:New", "New") }));
    EXPECT_FALSE(finish(plugins->beginDesktopPluginRescan()).succeeded());
    EXPECT_FALSE(catalogue().desktopPluginRescanRunning);
    const auto rescans = callsOf("rescanPlugins").size();
    finish(plugins->beginDesktopPluginRescan());
    EXPECT_EQ(callsOf("rescanPlugins").size(), rescans + 1) << "the next rescan runs";
}

// The folder dialog is the editor's one file picker (the kit's chooser),
// not a second, stock one.
TEST_F(EditorDesktopPluginsTest, TheFolderChooserAsksTheEditorsFilePicker)
{
    auto picker = std::make_shared<testing::ScriptedFilePicker>();
    const auto chooser = makePluginFolderChooser(picker);
    auto choosing = chooser->chooseFolder("Add Plugin Folder");
    EXPECT_EQ(picker->opened, 1);
    EXPECT_EQ(picker->lastTitle, "Add Plugin Folder");
    picker->answer(std::filesystem::path("/home/me/vst3"));
    EXPECT_EQ(finish(choosing).value(), std::filesystem::path("/home/me/vst3"));
    EXPECT_THROW(makePluginFolderChooser(nullptr), std::invalid_argument);
}

TEST_F(EditorDesktopPluginsTest, TheOpenManagerFollowsTheRescanUntilItCloses)
{
    auto showing = plugins->showDesktopPluginManagerDialog();
    auto* manager = shownManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->actionLabel(), "Discover");

    held = { "rescanPlugins" };
    manager->pressAction();
    ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
    progress({ { EncodableValue("scannedCount"), EncodableValue(4) }, { EncodableValue("plugin"), record("VST3:A", "A") } });
    settle();
    EXPECT_EQ(manager->statusText(), juce::String::fromUTF8("4 scanned · 1 found"));
    EXPECT_EQ(manager->actionLabel(), "Cancel");

    dialogClosed.complete(std::nullopt);
    ASSERT_TRUE(finish(showing).succeeded());
    shownDialog.reset();
    // A rebuild after the close finds no manager to rebuild.
    releaseHeld(success(EncodableValue(EncodableList { record("VST3:A", "A") })));
    settle();
    EXPECT_FALSE(catalogue().desktopPluginRescanRunning);
}

// The engine answers a rescan only when the file it is on ends, a hanging
// plug-in's at its time-out: Cancel in the manager must not wait for that. The
// rescan ends at once with its old catalogue, and the late answer changes
// nothing, also while a rescan started after the cancel runs.
TEST_F(EditorDesktopPluginsTest, CancelInTheManagerEndsTheRescanAtOnceAndItsLateAnswerChangesNothing)
{
    catalogue().desktopPlugins = { entry("old", "Old") };
    auto showing = plugins->showDesktopPluginManagerDialog();
    auto* manager = shownManager();
    ASSERT_NE(manager, nullptr);

    held = { "rescanPlugins" };
    manager->pressAction();
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 1u; }));
    progress({ { EncodableValue("plugin"), record("VST3:A", "A") } });
    settle();
    ASSERT_EQ(manager->actionLabel(), "Cancel");
    EXPECT_EQ(names(), (Strings { "A", "Old" }));

    manager->pressAction();
    settle();
    EXPECT_EQ(manager->actionLabel(), "Rescan") << "the engine's answer is still out";
    EXPECT_FALSE(manager->progressShown());
    EXPECT_EQ(manager->statusText(), "1 cached plug-ins");
    EXPECT_EQ(names(), (Strings { "Old" }));
    EXPECT_EQ(callsOf("cancelPluginScan").size(), 1u);
    progress({ { EncodableValue("plugin"), record("VST3:C", "C") } });
    settle();
    EXPECT_EQ(names(), (Strings { "Old" })) << "a late progress event";

    manager->pressAction();
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 2u; }));
    EXPECT_EQ(manager->actionLabel(), "Cancel");
    heldResults[0]->reply(success(EncodableValue(EncodableList { record("VST3:Stale", "Stale") })));
    settle();
    EXPECT_EQ(names(), (Strings { "Old" })) << "the cancelled rescan's answer";
    EXPECT_TRUE(catalogue().desktopPluginRescanRunning) << "the cancelled rescan ended the one after it";
    EXPECT_TRUE(kept.writes.empty());
    EXPECT_FALSE(catalogue().desktopPluginLastRescanAtMs.has_value());

    heldResults[1]->reply(success(EncodableValue(EncodableList { record("VST3:New", "New") })));
    heldResults.clear();
    settle();
    EXPECT_EQ(names(), (Strings { "New" }));
    EXPECT_EQ(manager->actionLabel(), "Rescan");
    EXPECT_FALSE(kept.writes.empty());

    dialogClosed.complete(std::nullopt);
    ASSERT_TRUE(finish(showing).succeeded());
}

TEST_F(EditorDesktopPluginsTest, RetryAttemptsAFailingInstrumentOnceForTwoClipsAfterSavingFirst)
{
    int attempts = 0;
    state->clips().hooks().refreshMidiClipEngineNow = [&attempts](EditorClip, std::string) {
        ++attempts;
        return async::Task<bool>::completed(false);
    };
    for (const auto engineId : { 11, 12 })
        addSynthClip(engineId);
    state->projectLoad().addLoadIssue({ ProjectLoadIssueType::missingAudio, "Missing audio", "a.wav" });
    state->projectLoad().addLoadIssue({ ProjectLoadIssueType::missingPlugin, "Row 1 FX Missing Plugin", "x" });
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("VST3:Synth", "Synth", true) }));

    ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    EXPECT_EQ(attempts, 1);
    const auto methods = methodsCalled();
    const auto save = std::find(methods.begin(), methods.end(), "save");
    const auto firstClear = std::find(methods.begin(), methods.end(), "clearPluginQuarantine");
    ASSERT_NE(firstClear, methods.end());
    EXPECT_LT(save, firstClear);
    Strings titles;
    for (const auto& issue : state->projectLoadIssues())
        titles.push_back(issue.title);
    EXPECT_EQ(titles, (Strings { "Missing audio", "Instrument Plugin Missing", "Instrument Plugin Missing" }));
    for (const auto& entry : state->projectLoad().hostedPluginRestoreEntries().all())
        EXPECT_EQ(entry.status, HostedPluginRestoreStatus::failed) << entry.key;
    EXPECT_EQ(state->projectLoad().hostedPluginRestoreEntries().all().size(), 2u);
    EXPECT_EQ(host.currentText(), "Plugin restore retried. Remaining issues: 2.");
}

// The recovery dialog can be opened and its retry pressed again while the
// first retry still waits for its rescan: the press joins the retry under way
// instead of restoring the same chains and instruments a second time, which
// would list every remaining problem twice and count it twice.
TEST_F(EditorDesktopPluginsTest, ARetryPressedAgainWhileOneRunsJoinsIt)
{
    int attempts = 0;
    state->clips().hooks().refreshMidiClipEngineNow = [&attempts](EditorClip, std::string) {
        ++attempts;
        return async::Task<bool>::completed(false);
    };
    addSynthClip(11);
    state->project().rowEffects[7] = { EffectSnapshot::make("Reverb", false, Json::object()) };
    state->projectLoad().addLoadIssue({ ProjectLoadIssueType::missingAudio, "Missing audio", "a.wav" });
    state->projectLoad().addLoadIssue({ ProjectLoadIssueType::missingPlugin, "Instrument Plugin Missing", "x" });
    const auto found = success(EncodableValue(EncodableList { record("VST3:Synth", "Synth", true) }));

    held = { "rescanPlugins" };
    auto first = plugins->retryDesktopPluginRestoreFromSavedSnapshots();
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 1u; }));
    auto second = plugins->retryDesktopPluginRestoreFromSavedSnapshots();
    settle();
    EXPECT_FALSE(second.isDone()) << "the second press ends with the retry it joined";
    held.clear();
    answers["rescanPlugins"] = found;
    releaseHeld(found);
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());

    EXPECT_EQ(callsOf("save").size(), 1u);
    EXPECT_EQ(callsOf("rescanPlugins").size(), 1u);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(engine.namesOf(engine.rows[1]), (Strings { "Reverb" }));
    Strings titles;
    for (const auto& issue : state->projectLoadIssues())
        titles.push_back(issue.title);
    EXPECT_EQ(titles, (Strings { "Missing audio", "Instrument Plugin Missing" }));
    EXPECT_EQ(host.currentText(), "Plugin restore retried. Remaining issues: 1.");

    // Once it has ended, the retry runs again.
    ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    EXPECT_EQ(callsOf("save").size(), 2u);
    EXPECT_EQ(attempts, 2);
}

// The engine's lanes address effects by their place in its chain: once the
// retry has put a missing plug-in back before an automated effect, that
// effect's curve is sent again for its new place.
TEST_F(EditorDesktopPluginsTest, RetrySendsTheCurvesAgainForThePlacesThePluginPutBackMoved)
{
    const auto gone = EffectSnapshot::make("/plugs/Gone.vst3", false, Json::object(), "Gone", "third_party");
    state->project().rowEffects[7] = { gone, EffectSnapshot::make("Reverb", false, Json::object()) };
    state->objects().unavailableEffectSnapshots.insert(gone);
    engine.rows[1] = { { "Reverb", "Reverb", "live-1" } };
    state->project().rowStates.resize(2);
    AutomationTargetLane reverbMix;
    reverbMix.lane.targetId = "fxid:Reverb%230:Mix";
    reverbMix.lane.paramId = "Mix";
    reverbMix.lane.effectIndex = 1;
    reverbMix.lane.points = { { 0.0, 0.25 } };
    state->project().rowStates[1].targetLanes = { reverbMix };
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("/plugs/Gone.vst3", "Gone") }));

    ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    ASSERT_EQ(engine.namesOf(engine.rows[1]), (Strings { "/plugs/Gone.vst3", "Reverb" }));
    const auto sent = callsOf("setTrackEffectAutomationPoints");
    ASSERT_FALSE(sent.empty()) << "the curves were not sent again";
    const auto& arguments = sent.back().arguments.as<EncodableMap>();
    EXPECT_EQ(arguments.at(EncodableValue("row")), EncodableValue(1));
    EXPECT_EQ(arguments.at(EncodableValue("effect")), EncodableValue(1));
    EXPECT_EQ(arguments.at(EncodableValue("paramId")), EncodableValue("Mix"));
}

TEST_F(EditorDesktopPluginsTest, RetryRestoringEverythingSaysSoAndAFailedSaveStopsIt)
{
    state->project().rowEffects[7] = { EffectSnapshot::make("Reverb", false, Json::object()) };
    saveFails = true;
    ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    EXPECT_TRUE(callsOf("rescanPlugins").empty());
    EXPECT_TRUE(callsOf("clearPluginQuarantine").empty());
    EXPECT_EQ(host.currentText(), "The project could not be saved, so the plugin restore was not retried.");

    // The open panels show what the retry rebuilt, not the missing slots they showed before it.
    async::CancellationSource panelsAlive;
    auto& panels = *state->objects().fxPanelRegistrations;
    Strings refreshed;
    panels.rowFxRefresh.set([&refreshed](std::int64_t row) { refreshed.push_back("row " + std::to_string(row)); }, panelsAlive.token());
    panels.tabletRowFxRefresh.set([&refreshed](std::int64_t row) { refreshed.push_back("page " + std::to_string(row)); },
                                  panelsAlive.token());
    panels.masterFxPanelReload.set([&refreshed] { refreshed.push_back("master"); }, panelsAlive.token());
    state->project().masterEffects = { EffectSnapshot::make("Delay", false, Json::object()) };
    saveFails = false;
    ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    EXPECT_EQ(engine.namesOf(engine.rows[1]), (Strings { "Reverb" }));
    EXPECT_EQ(engine.namesOf(engine.master), (Strings { "Delay" }));
    EXPECT_EQ(refreshed, (Strings { "row 1", "page 1", "master" }));
    EXPECT_EQ(host.currentText(), "Desktop plugins restored from the saved project snapshots.");
    EXPECT_EQ(plugins->activePluginRestoreNoticeCount(), 0);
}

// The retry runs from a dialog that has closed: a rescan whose catalogue
// cannot be written stops it, and the user is told so instead of waiting. A
// retry pressed while a rescan runs waits for that one, and its failure stops
// the retry as its own would, also when only the rescan's closing write fails.
TEST_F(EditorDesktopPluginsTest, ARetryWhoseRescanFailsSaysSo)
{
    struct Case
    {
        const char* what;
        bool waitsForRunningRescan;
        bool onlyClosingWriteFails;
    };
    const Case cases[] = {
        { "its own rescan", false, false },
        { "a running rescan whose result cannot be written", true, false },
        { "a running rescan whose closing write fails", true, true },
    };
    const auto found = success(EncodableValue(EncodableList { record("VST3:New", "New") }));
    state->project().rowEffects[7] = { EffectSnapshot::make("Reverb", false, Json::object()) };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls.clear();
        host.current.reset();
        kept.writes.clear();
        kept.writesFail = false;
        answers["rescanPlugins"] = found;
        if (! c.waitsForRunningRescan)
        {
            kept.writesFail = true;
            ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
        }
        else
        {
            held = { "rescanPlugins" };
            auto rescan = plugins->beginDesktopPluginRescan();
            ASSERT_TRUE(runUntil([&] { return heldResults.size() == 1u; }));
            auto retry = plugins->retryDesktopPluginRestoreFromSavedSnapshots();
            settle();
            ASSERT_FALSE(retry.isDone());
            held.clear();
            if (c.onlyClosingWriteFails)
                kept.heldWrite.emplace("preferences write");
            else
                kept.writesFail = true;
            releaseHeld(found);
            if (c.onlyClosingWriteFails)
            {
                // The result's own write goes through; the one closing the rescan fails.
                ASSERT_TRUE(runUntil([&] { return kept.writes.size() == 1u; }));
                kept.writesFail = true;
                kept.heldWrite->complete();
                kept.heldWrite.reset();
            }
            EXPECT_FALSE(finish(rescan).succeeded());
            ASSERT_TRUE(finish(retry).succeeded());
            EXPECT_FALSE(catalogue().desktopPluginRescanRunning);
        }
        EXPECT_EQ(callsOf("rescanPlugins").size(), 1u);
        EXPECT_TRUE(callsOf("clearPluginQuarantine").empty()) << "no chain is restored";
        EXPECT_EQ(host.currentText(), "The plugin restore retry failed. Try again.");
    }
}

// A rescan the engine does not answer leaves the list as it was, and the
// retry goes on restoring against it; its result follows the rescan's
// failure notice instead of replacing it, so the failure is not read as success.
TEST_F(EditorDesktopPluginsTest, ARetryAfterAnUnansweredRescanShowsItsResultAfterTheFailure)
{
    const char* const failed = "The plugin rescan failed. The plugin list is unchanged.";
    const char* const restored = "Desktop plugins restored from the saved project snapshots.";
    for (const bool waitsForRunningRescan : { false, true })
    {
        SCOPED_TRACE(waitsForRunningRescan ? "a running rescan it waited for" : "its own rescan");
        host = {};
        catalogue().desktopPlugins = { entry("old", "Old") };
        answers["rescanPlugins"] = platformError();
        if (waitsForRunningRescan)
        {
            held = { "rescanPlugins" };
            auto rescan = plugins->beginDesktopPluginRescan();
            ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
            auto retry = plugins->retryDesktopPluginRestoreFromSavedSnapshots();
            settle();
            held.clear();
            releaseHeld(platformError());
            ASSERT_TRUE(finish(rescan).succeeded());
            ASSERT_TRUE(finish(retry).succeeded());
        }
        else
            ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
        EXPECT_EQ(names(), (Strings { "Old" }));
        EXPECT_EQ(host.texts, (Strings { failed, restored }));
        EXPECT_EQ(host.cutShort, Strings {});
    }
    // After a rescan that was answered the result shows at once, over what showed before.
    host = {};
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("VST3:New", "New") }));
    ASSERT_TRUE(finish(plugins->retryDesktopPluginRestoreFromSavedSnapshots()).succeeded());
    EXPECT_EQ(host.texts, (Strings { restored }));
    EXPECT_EQ(host.hides, 1);
}

// The editor can go while one of the area's operations waits: what the wait
// finishes afterwards must neither change the catalogue nor reach the engine,
// the preferences or the notices.
TEST_F(EditorDesktopPluginsTest, AnOperationThatOutlivesTheEditorEndsCancelledAndTouchesNothing)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> start;     // runs until the wait the test holds
        std::function<void()> release;            // ends that wait after the editor went
    };
    answers["rescanPlugins"] = success(EncodableValue(EncodableList { record("VST3:New", "New") }));
    const auto diagnostics = success(EncodableValue(EncodableMap { { EncodableValue("pluginScanFailureCount"), EncodableValue(3) } }));
    const Case cases[] = {
        { "rescan, during the engine's diagnostics",
          [&] {
              held = { "getEngineDiagnostics" };
              return plugins->beginDesktopPluginRescan();
          },
          [&] { releaseHeld(diagnostics); } },
        { "restore retry, during its save",
          [&] {
              heldSave.emplace("save");
              return plugins->retryDesktopPluginRestoreFromSavedSnapshots();
          },
          [&] { heldSave->complete(); } },
        { "folder add, during the folder chooser",
          [&] { return plugins->addDesktopPluginSearchPath(); },
          [&] { folders->answer(std::filesystem::path("/x/new")); } },
    };
    const auto touched = [this] {
        const auto& fields = catalogue();
        return writeJsonText(Json { { "plugins", names() },
                                    { "paths", fields.desktopPluginSearchPaths },
                                    { "running", fields.desktopPluginRescanRunning },
                                    { "failures", fields.desktopPluginScanFailureCount },
                                    { "calls", calls.size() },
                                    { "writes", kept.writes.size() },
                                    { "notices", host.texts.size() } });
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        async::CancellationSource editor;
        catalogue() = {};
        plugins = makePlugins(editor.token());
        auto running = each.start();
        ASSERT_TRUE(runUntil([&] {
            frames.renderFrame();
            return ! heldResults.empty() || heldSave.has_value() || ! folders->pending.empty();
        }));
        const auto before = touched();
        editor.cancel();
        each.release();
        EXPECT_TRUE(finish(running).wasCancelled());
        settle();
        EXPECT_EQ(touched(), before) << "neither the catalogue, the engine, the preferences nor the notices";
        heldSave.reset();
        held.clear();
    }
}

} // namespace
} // namespace tramelo
