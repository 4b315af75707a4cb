#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/core/start_without_waiting.h"
#include "app/core/text_units.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/hosted_plugin_restore.h"
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/plugins/plugin_folder_chooser.h"
#include "app/screens/audio_editor/project_load_issue.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"
#include "app/screens/audio_editor/frame/editor_desktop_popup_surface.h"
#include "app/widgets/effects_panel/plugin_manager_dialog.h"
#include "app/ui/route.h"
#include "embedding/async/failure_of.h"
#include "tramelo_engine/engine_event.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tramelo
{
namespace
{
using Value = embedding::EncodableValue;

const Value* eventValue(const EngineEvent& event, const char* key)
{
    const auto found = event.values.find(Value(key));
    return found == event.values.end() || found->second.isNull() ? nullptr : &found->second;
}

std::optional<double> numberOf(const Value& value)
{
    if (const auto* number = value.getIf<int32_t>())
        return static_cast<double>(*number);
    if (const auto* number = value.getIf<int64_t>())
        return static_cast<double>(*number);
    if (const auto* real = value.getIf<double>())
        return *real;
    return std::nullopt;
}

// Any value as trimmed text: texts as they are, numbers and flags written out.
std::string trimmedTextOf(const Value& value)
{
    if (const auto* text = value.getIf<std::string>())
        return trimmed(*text);
    if (const auto* flag = value.getIf<bool>())
        return *flag ? "true" : "false";
    if (const auto number = numberOf(value))
    {
        std::ostringstream out;
        out << *number;
        return out.str();
    }
    return {};
}

std::vector<Json> withoutHiddenUnless(bool includeHidden, std::vector<Json> entries)
{
    return includeHidden ? entries : visibleDesktopPlugins(entries);
}

bool isPluginNotice(const ProjectLoadIssue& issue)
{
    return issue.title == "Master FX Missing Plugin" || issue.title == "Master FX Restored Approximately"
           || issue.title.starts_with("Row ") || issue.type == ProjectLoadIssueType::missingPlugin
           || issue.type == ProjectLoadIssueType::partialPluginRestore;
}

constexpr const char* retryingEffectMessage = "Retrying restore from saved project state.";
} // namespace

EditorDesktopPlugins::EditorDesktopPlugins(Session session, Services servicesToUse, Store storeToUse)
    : project(session.project), fields(session.fields), objects(session.objects), load(session.load), clips(session.clips),
      notices(session.notices), alive(session.alive), services(std::move(servicesToUse)), store(std::move(storeToUse))
{
    requireServices("The desktop plug-ins", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.allowProjectMutation), "allowProjectMutation" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.currentUserId), "currentUserId" },
        { services.folderChooser != nullptr, "folderChooser" },
        { static_cast<bool>(services.saveProjectLocally), "saveProjectLocally" },
        { static_cast<bool>(services.scheduleProjectAutosave), "scheduleProjectAutosave" },
        { static_cast<bool>(services.nowMs), "nowMs" },
        { static_cast<bool>(services.showGlassDialog), "showGlassDialog" },
        { static_cast<bool>(services.syncNativeAutomationForAllRows), "syncNativeAutomationForAllRows" },
        { static_cast<bool>(store.load), "store.load" },
        { static_cast<bool>(store.save), "store.save" },
    });
}

EditorDesktopPlugins::~EditorDesktopPlugins() = default;

EditorDesktopPluginFields& EditorDesktopPlugins::state() noexcept
{
    return fields.desktopPlugins;
}

const EditorDesktopPluginFields& EditorDesktopPlugins::state() const noexcept
{
    return fields.desktopPlugins;
}

DesktopPluginMarks EditorDesktopPlugins::marks() const
{
    return { state().favoriteDesktopPluginIds, state().hiddenDesktopPluginIds };
}

void EditorDesktopPlugins::change(const std::function<void()>& update)
{
    if (services.isShown())
        services.refreshAudioEditorView(update);
    else
        update();
}

bool EditorDesktopPlugins::scansSupported() const
{
    const auto& capabilities = objects.platformCapabilities;
    return capabilities.externalPluginHosting && ! capabilities.supportedPluginFormats.empty();
}

std::vector<Json> EditorDesktopPlugins::applyDesktopPluginPreferences(const std::vector<Json>& entries) const
{
    return tramelo::applyDesktopPluginPreferences(entries, marks());
}

std::vector<Json> EditorDesktopPlugins::cachedDesktopPlugins() const
{
    return visibleDesktopPlugins(applyDesktopPluginPreferences(state().desktopPlugins));
}

async::Task<std::vector<Json>> EditorDesktopPlugins::cachedDesktopPluginsForPicker() const
{
    return async::Task<std::vector<Json>>::completed(cachedDesktopPlugins());
}

bool EditorDesktopPlugins::isKnownDesktopPluginId(const std::string& pluginId) const
{
    return tramelo::isKnownDesktopPluginId(pluginId, state().desktopPlugins);
}

async::Task<std::vector<Json>> EditorDesktopPlugins::scanDesktopPlugins(bool forceRescan, bool includeHidden)
{
    return scanBody(forceRescan, includeHidden, alive);
}

// A scan can outlast the editor: the token ends it as Cancelled before it
// reads this again.
async::Task<std::vector<Json>> EditorDesktopPlugins::scanBody(bool forceRescan, bool includeHidden, async::CancellationToken)
{
    if (! scansSupported())
        co_return std::vector<Json> {};
    // The newest answer writes the catalogue: an older scan ending after a
    // newer one has written would put a stale list back, while one ending
    // first still writes (a rescan's result stays even when an unforced scan
    // starts behind it). A rescan writes only while it is the running one.
    const auto generation = ++catalogScanGeneration;
    const auto rescan = state().desktopPluginScanGeneration;
    const auto paths = state().desktopPluginSearchPaths;
    auto scanning = forceRescan ? TrameloEngine::rescanPlugins(paths) : TrameloEngine::scanPlugins(paths);
    const auto reply = co_await scanning;
    // A call that failed left the engine's list unfilled: the next hosted load scans again.
    if (reply.answered)
        engineListScanned = true;
    auto& plugins = state();
    const bool rescanOver =
        forceRescan && (plugins.desktopPluginScanCancelled || rescan != plugins.desktopPluginScanGeneration);
    if (rescanOver || generation < catalogWrittenGeneration)
        co_return withoutHiddenUnless(includeHidden, plugins.desktopPlugins);

    std::vector<Json> found;
    for (const auto& record : reply.plugins)
        found.push_back(desktopPluginEntryOf(record));
    const auto scanned = applyDesktopPluginPreferences(found);
    // The engine reports no files as it scans: a rescan it answered looked at
    // them all. Kept, the catalogue would go on listing plug-ins no longer
    // found, their folder removed, and loads of them would fail. A failed
    // call still keeps the catalogue it started with.
    const bool scannedFiles = plugins.desktopPluginScanScannedCount > 0 || (forceRescan && reply.answered);
    const bool arrivedByProgress = plugins.desktopPluginScanFoundCount > 0;
    const auto resolved =
        applyDesktopPluginPreferences(resolveScannedPluginCatalog(scanned, scannedFiles, arrivedByProgress, plugins.desktopPlugins));
    // A rescan the engine did not answer scanned nothing: recorded, the
    // manager would show it as the last rescan over the list it left unchanged.
    const bool rescanFailed = forceRescan && ! reply.answered && ! arrivedByProgress;
    const bool recorded = forceRescan && ! rescanFailed && (! resolved.empty() || (scannedFiles && ! arrivedByProgress));
    catalogWrittenGeneration = generation;
    // Stored, the result stands: a Cancel from now on would put the old
    // catalogue back over the one being written to the preferences.
    // An unforced scan written while a rescan runs is what a Cancel of that
    // rescan goes back to.
    if (forceRescan)
        rescanUndo.reset();
    else if (rescanUndo.has_value())
        rescanUndo = resolved;
    change([&] {
        plugins.desktopPlugins = resolved;
        plugins.desktopPluginsScanned = true;
        if (recorded)
            plugins.desktopPluginLastRescanAtMs = services.nowMs();
    });
    // The open manager stops offering Cancel while the result is written.
    if (forceRescan)
        notifyDesktopPluginManagerModal();
    if (rescanFailed && services.isShown())
    {
        rescanFailureShown = true;
        notices.showTranslatedSnackBar(
            L10n::translate(notices.l10nContext(), "The plugin rescan failed. The plugin list is unchanged."), 4000);
    }
    // An unforced scan the engine did not answer leaves the plug-ins missing
    // from the engine's list, and from a catalogue that was empty, while
    // nothing else says so. Said once until a scan is answered: the hosted
    // loads scan again behind it.
    if (reply.answered)
        scanFailureShown = false;
    else if (! forceRescan && ! scanFailureShown && services.isShown())
    {
        scanFailureShown = true;
        // Named as the manager's button reads: "Discover" while the catalogue is empty.
        const auto* advice = resolved.empty() ? "The plugin scan failed. Press Discover in the Plugin Manager to find your plugins."
                                              : "The plugin scan failed. Rescan in the Plugin Manager to find your plugins.";
        notices.queueTranslatedSnackBar(L10n::translate(notices.l10nContext(), advice), 4000);
    }
    if (recorded)
        co_await persistDesktopPluginPrefs(resolved.empty());
    else if (! resolved.empty() && (forceRescan || ! scanned.empty()))
        co_await persistDesktopPluginPrefs();
    // The engine's first scan of a process takes over the failures of
    // unchanged files from its record: read only after a rescan (which reads
    // it itself), the count would say nothing failed after every restart.
    if (! forceRescan)
    {
        auto diagnosing = TrameloEngine::getEngineDiagnostics();
        const auto diagnostics = co_await diagnosing;
        if (generation == catalogWrittenGeneration)
            change([&] { plugins.desktopPluginScanFailureCount = diagnostics.pluginScanFailureCount; });
    }
    co_return withoutHiddenUnless(includeHidden, resolved);
}

async::Task<> EditorDesktopPlugins::persistDesktopPluginPrefs(bool allowEmptyCatalog)
{
    // Marks never read for any account, or held while this one's read failed,
    // would replace what is stored; the device's catalogue is written by the
    // next scan of a current editor.
    if (marksOfNoAccount || pluginPrefsUnread)
        return async::Task<>::completed();
    const auto& plugins = state();
    DesktopPluginPrefs prefs;
    prefs.favoritePluginIds = { plugins.favoriteDesktopPluginIds.begin(), plugins.favoriteDesktopPluginIds.end() };
    prefs.hiddenPluginIds = { plugins.hiddenDesktopPluginIds.begin(), plugins.hiddenDesktopPluginIds.end() };
    prefs.scanPaths = plugins.desktopPluginSearchPaths;
    prefs.cachedPlugins = plugins.desktopPlugins;
    prefs.hostedWindowsDetached = false;
    prefs.lastRescanAtMs = plugins.desktopPluginLastRescanAtMs;
    // The marks are those of the account the preferences were read for: an
    // editor can outlive its session (an exit whose save failed waits out of
    // sight, its rescan running), and the next account's would be overwritten.
    auto user = prefsUser.has_value() ? *prefsUser : services.currentUserId();
    // Copies only: the write may start after the editor went.
    return saves.enqueue<void>([save = store.save, user = std::move(user), prefs = std::move(prefs), allowEmptyCatalog] {
        return save(user, prefs, allowEmptyCatalog);
    });
}

async::Task<> EditorDesktopPlugins::toggleDesktopPluginFavorite(const std::string& pluginId)
{
    return toggleMark(&EditorDesktopPluginFields::favoriteDesktopPluginIds, pluginId, alive);
}

async::Task<> EditorDesktopPlugins::toggleDesktopPluginHidden(const std::string& pluginId)
{
    return toggleMark(&EditorDesktopPluginFields::hiddenDesktopPluginIds, pluginId, alive);
}

async::Task<> EditorDesktopPlugins::toggleMark(DesktopPluginIdSet EditorDesktopPluginFields::*marked, std::string pluginId,
                                               async::CancellationToken)
{
    const auto id = trimmed(pluginId);
    if (id.empty())
        co_return;
    change([&] {
        togglePluginId(state().*marked, id);
        state().desktopPlugins = applyDesktopPluginPreferences(state().desktopPlugins);
    });
    co_await persistDesktopPluginPrefs();
    refreshDesktopHostedInstrumentCatalog();
}

async::Task<> EditorDesktopPlugins::addDesktopPluginSearchPath()
{
    return addSearchPathBody(alive);
}

async::Task<> EditorDesktopPlugins::addSearchPathBody(async::CancellationToken lifetime)
{
    // Through the editor's one picker at a time: a request while any picker is open is dropped.
    auto choosing = clips.audioImport().runFilePickerRequest<std::filesystem::path>(
        [this] { return services.folderChooser->chooseFolder(notices.translated("Choose Plug-in Folder")); });
    const auto chosen = co_await choosing;
    if (! chosen.has_value())
        co_return;
    const auto path = normalizedPluginSearchPath(chosen->string());
    auto& paths = state().desktopPluginSearchPaths;
    if (path.empty() || std::find(paths.begin(), paths.end(), path) != paths.end())
        co_return;
    change([&] { paths.push_back(path); });
    co_await persistAndRescanAfterFolderChange(lifetime);
}

async::Task<> EditorDesktopPlugins::removeDesktopPluginSearchPath(const std::string& path)
{
    const auto normal = normalizedPluginSearchPath(path);
    if (normal.empty())
        co_return;
    change([&] {
        std::erase_if(state().desktopPluginSearchPaths,
                      [&normal](const std::string& listed) { return normalizedPluginSearchPath(listed) == normal; });
    });
    co_await persistAndRescanAfterFolderChange(alive);
}

async::Task<> EditorDesktopPlugins::persistAndRescanAfterFolderChange(async::CancellationToken)
{
    co_await persistDesktopPluginPrefs();
    // A rescan already running searches the folders as they were: the changed
    // ones are searched once it has ended, instead of the rescan being refused.
    // How it ended is its caller's to report; the rescan here still runs.
    co_await async::failureOf(runningRescanEnded());
    co_await beginDesktopPluginRescan();
    refreshDesktopHostedInstrumentCatalog();
}

async::Task<> EditorDesktopPlugins::runningRescanEnded() const
{
    return rescanEnded.has_value() ? rescanEnded->task() : async::Task<>::completed();
}

void EditorDesktopPlugins::rescanHasEnded(std::exception_ptr failure)
{
    if (rescanEnded.has_value())
    {
        if (failure)
            rescanEnded->fail(std::move(failure));
        else
            rescanEnded->complete();
    }
    rescanEnded.reset();
}

void EditorDesktopPlugins::refreshDesktopHostedInstrumentCatalog()
{
    std::vector<Json> instruments;
    if (objects.platformCapabilities.externalPluginHosting)
        for (const auto& entry : cachedDesktopPlugins())
        {
            const auto id = desktopPluginId(entry);
            const auto name = trimmed(entry.value("name", std::string()));
            if (id.empty() || name.empty() || ! desktopPluginIsInstrument(entry))
                continue;
            instruments.push_back(Json { { "id", id },
                                         { "name", name },
                                         { "category", "instrument" },
                                         { "pickerCategory", "On Device" },
                                         { "format", entry.value("format", std::string()) },
                                         { "manufacturer", entry.value("manufacturer", std::string()) },
                                         { "isInstrument", true },
                                         { "isExternalPlugin", true },
                                         { "favorite", desktopPluginFavorite(entry) },
                                         { "hidden", desktopPluginHidden(entry) } });
        }
    state().desktopHostedInstrumentCatalog = std::move(instruments);
}

async::Task<> EditorDesktopPlugins::loadDesktopPluginPrefs(LoadSteps steps)
{
    if (! steps.sessionCurrent || ! steps.run)
        throw std::invalid_argument("The plug-in preferences load needs its session check and step runner");
    return loadDesktopPluginPrefsBody(std::move(steps), alive);
}

// The token among the parameters ends the body as Cancelled after any wait
// that outlived the editor, before it reads this again.
async::Task<> EditorDesktopPlugins::loadDesktopPluginPrefsBody(LoadSteps steps, async::CancellationToken)
{
    std::optional<DesktopPluginPrefs> loaded;
    const auto user = services.currentUserId();
    co_await steps.run("plugin preferences", [this, &loaded, user]() -> async::Task<> {
        auto reading = store.load(user);
        loaded = co_await reading;
    });
    // An account change during the load applies nothing.
    if (! steps.sessionCurrent())
    {
        marksOfNoAccount = ! prefsUser.has_value();
        co_return;
    }
    // A read before for the same user holds what was stored, whatever this read did.
    const bool sameUser = prefsUser.has_value() && *prefsUser == user;
    pluginPrefsUnread = ! loaded.has_value() && (! sameUser || pluginPrefsUnread);
    prefsUser = user;
    marksOfNoAccount = false;
    if (loaded.has_value())
        change([&] {
            auto& plugins = state();
            plugins.favoriteDesktopPluginIds = { loaded->favoritePluginIds.begin(), loaded->favoritePluginIds.end() };
            plugins.hiddenDesktopPluginIds = { loaded->hiddenPluginIds.begin(), loaded->hiddenPluginIds.end() };
            plugins.desktopPluginSearchPaths = loaded->scanPaths;
            plugins.desktopPlugins = applyDesktopPluginPreferences(loaded->cachedPlugins);
            plugins.desktopPluginsScanned = ! plugins.desktopPlugins.empty();
            plugins.desktopPluginLastRescanAtMs =
                plugins.desktopPlugins.empty() ? std::nullopt : loaded->lastRescanAtMs;
        });
    refreshDesktopHostedInstrumentCatalog();
    // Without its preferences no empty catalogue is known to be empty: no discovery then.
    if (loaded.has_value() && scansSupported() && state().desktopPlugins.empty())
    {
        co_await steps.run("plugin discovery", [this]() -> async::Task<> { co_await scanDesktopPlugins(); });
        if (alive.isCancelled())
            co_return;
        refreshDesktopHostedInstrumentCatalog();
    }
    else if (loaded.has_value() && scansSupported())
        // The cached catalogue shows at once; the engine's list is scanned
        // behind it, and the hosted loads wait for that scan.
        hostedPluginListReady();
    if (loaded.has_value() && loaded->hostedWindowsDetached)
        co_await steps.run("plugin preferences", [this] { return persistDesktopPluginPrefs(); });
    if (alive.isCancelled())
        co_return;
    // Hosted plug-in windows open attached to the editor, whatever an earlier version left.
    co_await steps.run("plugin window settings", [] { return TrameloEngine::setHostedPluginWindowsDetached(); });
}

async::Task<> EditorDesktopPlugins::scanBeforeDependencyCheck(bool projectNeedsPlugins)
{
    return scanBeforeDependencyCheckBody(projectNeedsPlugins, alive);
}

async::Task<> EditorDesktopPlugins::scanBeforeDependencyCheckBody(bool projectNeedsPlugins, async::CancellationToken)
{
    if (! projectNeedsPlugins || ! objects.platformCapabilities.externalPluginHosting)
        co_return;
    co_await hostedPluginListReady();
}

async::Task<> EditorDesktopPlugins::hostedPluginListReady()
{
    if (engineListScanned || ! scansSupported())
        return async::Task<>::completed();
    if (! listScan.isValid() || listScan.isDone())
        listScan = listScanBody(alive);
    return listScan;
}

async::Task<> EditorDesktopPlugins::listScanBody(async::CancellationToken)
{
    const auto scanned = co_await async::failureOf(scanDesktopPlugins());
    refreshDesktopHostedInstrumentCatalog();
    // The loads waiting for the engine's list go on: only the catalogue's write failed.
    if (scanned.error)
        debugPrint("Plugin discovery failed: " + async::describeError(scanned.error));
}

// ---- Rescan

async::Task<> EditorDesktopPlugins::beginDesktopPluginRescan()
{
    return rescanBody(alive);
}

async::Task<> EditorDesktopPlugins::rescanBody(async::CancellationToken lifetime)
{
    auto& plugins = state();
    if (abandoned || ! services.allowProjectMutation() || plugins.desktopPluginRescanRunning
        || ! objects.platformCapabilities.externalPluginHosting)
        co_return;
    const auto generation = ++plugins.desktopPluginScanGeneration;
    plugins.desktopPluginScanCancelled = false;
    rescanFailureShown = false;
    rescanHasEnded();
    rescanEnded.emplace("plugin rescan");
    // The rescan's caller gets its failure: one nobody waited for here is no second report.
    rescanEnded->task().detach();
    const auto before = plugins.desktopPlugins;
    // Kept before the manager hears of the start: until the result is stored, Cancel undoes the rescan.
    rescanUndo = before;
    change([&] {
        plugins.desktopPluginRescanRunning = true;
        plugins.desktopPluginScanScannedCount = 0;
        plugins.desktopPluginScanFoundCount = 0;
        plugins.desktopPluginScanCurrentName.clear();
        plugins.desktopPluginScanCurrentFormat.clear();
    });
    notifyDesktopPluginManagerModal();
    progressSubscription.cancel();
    progressSubscription = TrameloEngine::pluginScanProgressEvents([this](const EngineEvent& event) {
        applyDesktopPluginScanProgress(event);
    });

    bool superseded = false;
    auto steps = [](EditorDesktopPlugins* self, std::int64_t current, std::vector<Json> undo, bool* stop,
                    async::CancellationToken) -> async::Task<> {
        auto scanning = self->scanDesktopPlugins(true, true);
        co_await scanning;
        auto& state = self->state();
        // A cancel while the answer was awaited ended this rescan already.
        if (current != state.desktopPluginScanGeneration)
        {
            *stop = true;
            co_return;
        }
        // A newer scan wrote the catalogue before this one could: from here
        // Cancel has nothing to undo, and the open manager stops offering it.
        if (std::exchange(self->rescanUndo, std::nullopt).has_value())
            self->notifyDesktopPluginManagerModal();
        if (! self->services.isShown())
            co_return;
        if (state.desktopPluginScanCancelled)
        {
            self->progressSubscription.cancel();
            self->change([&] { state.desktopPlugins = std::move(undo); });
            self->refreshDesktopHostedInstrumentCatalog();
            co_return;
        }
        auto diagnosing = TrameloEngine::getEngineDiagnostics();
        const auto diagnostics = co_await diagnosing;
        if (! self->services.isShown())
            co_return;
        self->change([&] { state.desktopPluginScanFailureCount = diagnostics.pluginScanFailureCount; });
        self->refreshDesktopHostedInstrumentCatalog();
    };
    const auto failure = co_await async::failureOf(steps(this, generation, before, &superseded, lifetime));
    if (superseded)
        co_return;
    co_await closeRescan(generation, failure.error, lifetime);
}

async::Task<> EditorDesktopPlugins::closeRescan(std::int64_t generation, std::exception_ptr stepsFailure,
                                                async::CancellationToken)
{
    auto& plugins = state();
    if (generation != plugins.desktopPluginScanGeneration)
        co_return;
    rescanUndo.reset();
    progressSubscription.cancel();
    // The rescan ends however the write ends: left running, it would refuse
    // every later rescan.
    std::exception_ptr writeFailure;
    if (! plugins.desktopPluginScanCancelled && ! plugins.desktopPlugins.empty())
        writeFailure = (co_await async::failureOf(persistDesktopPluginPrefs())).error;
    const auto failure = writeFailure ? writeFailure : stepsFailure;
    change([&] { plugins.desktopPluginRescanRunning = false; });
    // A retry waiting for this rescan stops on its failure as it would on its own rescan's.
    rescanHasEnded(failure);
    notifyDesktopPluginManagerModal();
    if (failure)
        std::rethrow_exception(failure);
}

void EditorDesktopPlugins::applyDesktopPluginScanProgress(const EngineEvent& event)
{
    auto& plugins = state();
    if (! services.isShown() || plugins.desktopPluginScanCancelled)
        return;
    services.refreshAudioEditorView([&] {
        if (const auto* scanned = eventValue(event, "scannedCount"))
            if (const auto count = numberOf(*scanned); count && std::isfinite(*count))
                plugins.desktopPluginScanScannedCount = static_cast<std::int64_t>(std::trunc(*count));
        if (const auto* current = eventValue(event, "currentPlugin"))
            if (auto name = trimmedTextOf(*current); ! name.empty())
                plugins.desktopPluginScanCurrentName = std::move(name);
        if (const auto* format = eventValue(event, "format"))
            if (auto text = trimmedTextOf(*format); ! text.empty())
                plugins.desktopPluginScanCurrentFormat = std::move(text);
        const auto* plugin = eventValue(event, "plugin");
        const auto* record = plugin != nullptr ? plugin->getIf<embedding::EncodableMap>() : nullptr;
        const auto normalised = record != nullptr ? TrameloEngine::normalizeScannedPlugin(*record) : std::nullopt;
        if (! normalised.has_value())
            return;
        auto entry = desktopPluginEntryOf(*normalised);
        ++plugins.desktopPluginScanFoundCount;
        plugins.desktopPluginScanCurrentName = entry.value("name", std::string());
        const auto format = trimmed(entry.value("format", std::string()));
        plugins.desktopPluginScanCurrentFormat = format == "AudioUnit" ? "AU" : format;
        const auto id = desktopPluginId(entry);
        auto merged = plugins.desktopPlugins;
        std::erase_if(merged, [&id](const Json& listed) { return desktopPluginId(listed) == id; });
        merged.push_back(std::move(entry));
        plugins.desktopPlugins = applyDesktopPluginPreferences(merged);
    });
    notifyDesktopPluginManagerModal();
}

void EditorDesktopPlugins::requestDesktopPluginScanCancel()
{
    auto& plugins = state();
    // A rescan whose result is stored is ending on its own.
    if (! plugins.desktopPluginRescanRunning || ! rescanUndo.has_value())
        return;
    change([&] { plugins.desktopPluginScanCancelled = true; });
    // The engine finishes the file it is on, a hanging one only at its
    // time-out; the rescan does not wait for that. Moving the generation on
    // makes its late answer that of a superseded rescan: nothing of it is
    // stored or written.
    ++plugins.desktopPluginScanGeneration;
    progressSubscription.cancel();
    change([&] {
        plugins.desktopPlugins = std::move(*rescanUndo);
        plugins.desktopPluginRescanRunning = false;
    });
    rescanUndo.reset();
    rescanHasEnded();
    refreshDesktopHostedInstrumentCatalog();
    notifyDesktopPluginManagerModal();
    startWithoutWaiting(TrameloEngine::cancelPluginScan(), "Plugin scan cancel");
}

void EditorDesktopPlugins::abandonDesktopPluginScan(bool askEngine)
{
    abandoned = true;
    const bool running = state().desktopPluginRescanRunning;
    state().desktopPluginScanCancelled = true;
    progressSubscription.cancel();
    managerRefresh = nullptr;
    rescanHasEnded();
    // Only a scan that runs has anything to stop.
    if (askEngine && running)
        startWithoutWaiting(TrameloEngine::cancelPluginScan(), "Plugin scan cancel");
}

void EditorDesktopPlugins::notifyDesktopPluginManagerModal()
{
    if (! managerRefresh)
        return;
    try
    {
        managerRefresh();
    }
    catch (...)
    {
        managerRefresh = nullptr;
    }
}

// ---- The plug-in manager

async::Task<> EditorDesktopPlugins::showDesktopPluginManagerDialog()
{
    return showManagerBody(alive);
}

async::Task<> EditorDesktopPlugins::showManagerBody(async::CancellationToken)
{
    if (! services.isShown())
        co_return;
    auto closing = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    widgets::DesktopPluginManagerActions actions {
        .read =
            [this] {
                const auto& plugins = state();
                return widgets::DesktopPluginManagerState { plugins.desktopPlugins,
                                                            plugins.desktopPluginRescanRunning,
                                                            plugins.desktopPluginScanScannedCount,
                                                            plugins.desktopPluginScanFailureCount,
                                                            plugins.desktopPluginLastRescanAtMs,
                                                            plugins.desktopPluginScanCurrentName,
                                                            plugins.desktopPluginScanCurrentFormat,
                                                            plugins.desktopPluginSearchPaths,
                                                            plugins.desktopPluginRescanRunning && ! rescanUndo.has_value() };
            },
        .rescan = [this] { startWithoutWaiting(beginDesktopPluginRescan(), "Plugin rescan"); },
        .cancelRescan = [this] { requestDesktopPluginScanCancel(); },
        .toggleFavorite = [this](std::string id) { return toggleDesktopPluginFavorite(id); },
        .toggleHidden = [this](std::string id) { return toggleDesktopPluginHidden(id); },
        .addFolder = [this] { return addDesktopPluginSearchPath(); },
        .removeFolder = [this](std::string path) { return removeDesktopPluginSearchPath(path); },
        .close =
            [closing] {
                if (*closing != nullptr)
                    ui::Route::popFrom(**closing);
            },
    };
    auto dialog = std::make_unique<widgets::DesktopPluginManagerDialog>(std::move(actions), notices.l10nContext());
    const juce::Component::SafePointer<widgets::DesktopPluginManagerDialog> shown(dialog.get());
    *closing = dialog.get();
    EditorDesktopPopupSurface::Options frame;
    frame.width = static_cast<float>(widgets::DesktopPluginManagerDialog::width);
    frame.height = static_cast<float>(widgets::DesktopPluginManagerDialog::height);
    auto surface = std::make_unique<EditorDesktopPopupSurface>(std::move(dialog), frame);
    setManagerRefresh([shown] {
        if (shown != nullptr)
            shown->rebuild();
    });
    auto showing = async::failureOf(services.showGlassDialog(std::move(surface), std::nullopt));
    const auto failure = co_await showing;
    // Also when showing failed: a rebuild after the dialog went finds nothing to call.
    managerRefresh = nullptr;
    if (failure.error)
        std::rethrow_exception(failure.error);
}

// ---- Restore retry

std::int64_t EditorDesktopPlugins::activePluginRestoreNoticeCount() const
{
    return load.activePluginRestoreNoticeCount();
}

async::Task<> EditorDesktopPlugins::retryDesktopPluginRestoreFromSavedSnapshots()
{
    if (runningRetry.has_value() && ! runningRetry->isDone())
        return *runningRetry;
    runningRetry = retryBody(alive);
    return *runningRetry;
}

async::Task<> EditorDesktopPlugins::retryBody(async::CancellationToken lifetime)
{
    if (! services.allowProjectMutation() || ! services.isShown() || ! objects.platformCapabilities.externalPluginHosting)
        co_return;
    // The retry loads plug-ins that may have crashed the process before: the
    // project is saved first, so such a crash loses nothing.
    auto saving = [](EditorDesktopPlugins* self) -> async::Task<> { co_await self->services.saveProjectLocally(); };
    const auto saved = co_await async::failureOf(saving(this));
    if (saved.error)
    {
        debugPrint("Plugin restore retry stopped: " + async::describeError(saved.error));
        notices.showSmallNotice("The project could not be saved, so the plugin restore was not retried.");
        co_return;
    }
    // Started from a dialog that is gone by now: a failure that went on up
    // would reach only the log, and the user would be left waiting for a result.
    const auto retried = co_await async::failureOf(retryAfterSave(lifetime));
    if (retried.error)
    {
        debugPrint("Plugin restore retry failed: " + async::describeError(retried.error));
        if (services.isShown())
            notices.showSmallNotice("The plugin restore retry failed. Try again.");
    }
}

async::Task<> EditorDesktopPlugins::retryAfterSave(async::CancellationToken lifetime)
{
    // The chains are restored against the catalogue of a whole rescan: one
    // already running is waited for instead of restoring against the old list.
    if (state().desktopPluginRescanRunning)
        co_await runningRescanEnded();
    else
        co_await beginDesktopPluginRescan();
    if (! services.isShown())
        co_return;

    fields.startup.unavailablePluginIds.clear();
    std::vector<ProjectLoadIssue> kept;
    for (const auto& issue : load.projectLoadIssues())
        if (! isPluginNotice(issue))
            kept.push_back(issue);
    const auto keptCount = kept.size();
    // The restores below add their notices after the kept ones.
    change([&] {
        load.forgetHostedPluginRestores();
        load.replaceLoadIssues(std::move(kept));
    });
    co_await retryRowChains(lifetime);
    co_await retryMasterChain(lifetime);
    co_await retryMidiInstruments(lifetime);
    co_await services.syncNativeAutomationForAllRows();
    const auto remaining = load.projectLoadIssues().size() - keptCount;
    change([] {});
    co_await objects.effectChains->refreshAllPersistedEffectSnapshots();
    services.scheduleProjectAutosave();
    if (! services.isShown())
        co_return;
    const auto context = notices.l10nContext();
    const auto result = remaining > 0
                            ? L10n::translateWithParams(context, "Plugin restore retried. Remaining issues: {count}.",
                                                        { { "count", std::to_string(remaining) } })
                        : fields.provenance.sourceRequiresUnhostedPlugins
                            ? L10n::translate(context, "Some instruments remain unavailable. Saved settings are kept.")
                            : L10n::translate(context, "Desktop plugins restored from the saved project snapshots.");
    // The list the chains were restored against is the one the rescan could
    // not renew: the user reads that before the result, not the result alone.
    if (rescanFailureShown)
        notices.queueTranslatedSnackBar(result, 4000);
    else
        notices.showTranslatedSnackBar(result, 4000);
}

namespace
{
// The effects' chain restore with the retry's rule: a plug-in slot counts as
// missing by its plug-in alone, a built-in one never.
EffectRestoreOptions retryRestoreOptions(const EditorEffectChains& chains)
{
    EffectRestoreOptions options;
    options.isUnavailable = [&chains](const EffectSnapshot& effect) {
        return effect.pluginOrigin == "third_party" && chains.pluginUnavailable(effect.effectId);
    };
    return options;
}
} // namespace

async::Task<> EditorDesktopPlugins::retryRowChains(async::CancellationToken)
{
    auto& chains = *objects.effectChains;
    // A group lead's own chain is retried after its row's, as the load restores them.
    std::vector<std::pair<RowEffectsSnapshot, RowChain>> snapshots;
    const auto collect = [&](const std::map<std::int64_t, EffectChain>& stored, RowChain chain) {
        for (const auto& [rowId, effects] : stored)
        {
            const auto row = std::find_if(project.rows.begin(), project.rows.end(), [id = rowId](const auto& r) { return r.rowId == id; });
            if (row != project.rows.end())
                snapshots.push_back({ { static_cast<std::int64_t>(row - project.rows.begin()), rowId, effects }, chain });
        }
    };
    collect(project.rowEffects, RowChain::called);
    collect(project.leadRowOwnEffects, RowChain::leadOwn);
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) { return a.first.row < b.first.row; });
    for (auto& [snapshot, chain] : snapshots)
    {
        for (const auto& effect : snapshot.effects)
            co_await TrameloEngine::clearPluginQuarantine(effect.effectId);
        chains.registerPendingRowEffectRestores(snapshot, chain);
        for (std::size_t i = 0; i < snapshot.effects.size(); ++i)
            chains.updateHostedPluginRestoreStatus(
                hostedRowEffectRestoreKey(i, snapshot.effects[i], snapshot.row, snapshot.rowId, chain), retryingEffectMessage,
                HostedPluginRestoreStatus::loading);
        const auto row = snapshot.row;
        const auto label = "Row " + std::to_string(row + 1) + " FX";
        auto restoring = chain == RowChain::leadOwn ? chains.restoreLeadRowOwnEffects(std::move(snapshot), retryRestoreOptions(chains))
                                                    : chains.restoreSavedRowEffects(std::move(snapshot), retryRestoreOptions(chains));
        const auto result = co_await restoring;
        chains.recordEffectRestoreIssues(result, label);
        // An open panel keeps the chain it read: it would go on showing the slots as missing.
        objects.fxPanelRegistrations->refreshRowPanels(row);
    }
}

async::Task<> EditorDesktopPlugins::retryMasterChain(async::CancellationToken)
{
    auto& chains = *objects.effectChains;
    MasterEffectsSnapshot master { project.masterEffects };
    if (master.effects.empty())
        co_return;
    for (const auto& effect : master.effects)
        co_await TrameloEngine::clearPluginQuarantine(effect.effectId);
    chains.registerPendingMasterEffectRestores(master);
    for (std::size_t i = 0; i < master.effects.size(); ++i)
        chains.updateHostedPluginRestoreStatus(hostedMasterEffectRestoreKey(i, master.effects[i]), retryingEffectMessage,
                                               HostedPluginRestoreStatus::loading);
    auto restoring = chains.restoreSavedMasterEffects(std::move(master), retryRestoreOptions(chains));
    const auto result = co_await restoring;
    chains.recordEffectRestoreIssues(result, "Master FX");
    objects.fxPanelRegistrations->masterFxPanelReload();
}

async::Task<> EditorDesktopPlugins::retryMidiInstruments(async::CancellationToken)
{
    auto& unavailable = fields.startup.unavailablePluginIds;
    const auto copies = project.clips;
    for (const auto& held : copies)
    {
        const AudioTrack& clip = *held;
        if (! clip.isMidi() || clip.engineClipId < 0 || ! load.instrumentIdUsesExternalPlugin(clip.instrumentId))
            continue;
        const auto& hooks = clips.hooks();
        const auto engineInstrumentId =
            hooks.liveMidiEngineInstrumentId ? hooks.liveMidiEngineInstrumentId(clip.instrumentId) : clip.instrumentId;
        co_await TrameloEngine::clearPluginQuarantine(engineInstrumentId);
        const auto label = isBlank(clip.instrumentName) ? clip.instrumentId : clip.instrumentName;
        HostedPluginRestoreEntry entry;
        entry.key = hostedMidiInstrumentRestoreKey(clip);
        entry.scope = HostedPluginRestoreScope::midiInstrument;
        entry.status = HostedPluginRestoreStatus::loading;
        entry.title = "Instrument: " + label;
        entry.message = "Retrying instrument restore from saved project state.";
        entry.rowIndex = clip.rowIndex;
        entry.rowId = clip.rowId;
        entry.clip = clip.engineClipId;
        entry.pluginId = engineInstrumentId;
        load.setHostedPluginRestoreEntry(entry);

        bool restored = false;
        if (load.hostedInstrumentMayLoad(clip.instrumentId) && hooks.refreshMidiClipEngineNow)
        {
            const auto name = trimmed(clip.instrumentName);
            auto refreshing = hooks.refreshMidiClipEngineNow(
                held, "Could not load " + (name.empty() ? std::string("this instrument") : name) + " for live MIDI playback.");
            restored = co_await refreshing;
        }
        if (load.hostedPluginRestoreEntries().find(entry.key) != nullptr)
            load.setHostedPluginRestoreEntry(restored ? entry.copyWith("Restored successfully.", HostedPluginRestoreStatus::loaded)
                                                      : entry.copyWith("The instrument plugin could not be instantiated on this computer.",
                                                                       HostedPluginRestoreStatus::failed));
        if (restored)
            continue;
        unavailable.insert(clip.instrumentId);
        load.addLoadIssue({ ProjectLoadIssueType::missingPlugin, "Instrument Plugin Missing",
                          label + " (" + clip.instrumentId + ")\n"
                              + "The MIDI clip and saved plugin state were kept, but the live instrument could not be restored." });
    }
}

async::Task<> loadDesktopEditorAndPluginPrefs(EditorDesktopPreferences& preferences, EditorDesktopPlugins& plugins,
                                               async::CancellationToken)
{
    // Every step answers to the account the start began with.
    const auto account = preferences.currentAccount();
    co_await preferences.loadDesktopEditorPrefs();
    if (! preferences.isCurrent(account))
        co_return;
    co_await plugins.loadDesktopPluginPrefs({
        [&preferences, account] { return preferences.isCurrent(account); },
        [&preferences, account](std::string step, std::function<async::Task<>()> loader) {
            return preferences.runLoadStep(account, std::move(step), std::move(loader));
        },
    });
}

} // namespace tramelo
