#pragma once

// The editor's desktop plug-in catalogue: what the engine's scans found,
// with the user's favourite and hidden marks, in catalogue order, kept
// between sessions (choices per user, catalogue per device); the forced
// rescan with its progress and cancel; the restore retry that brings saved
// chains and hosted instruments back after a rescan; and the rebuild hook
// of an open plug-in manager. Made with the editor and reached through
// EditorStateObjects. Message thread only.

#include "app/core/json_text.h"
#include "app/core/quit_flush.h"
#include "app/core/serial_task_queue.h"
#include "app/helpers/desktop_editor_prefs.h"
#include "app/helpers/effect_chains/desktop_plugin_catalog.h"
#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/completer.h"
#include "embedding/async/subscription.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorClips;
class EditorLoad;
class EditorNotices;
class PluginFolderChooser;
struct EditorDesktopPluginFields;
struct EditorStateFields;
struct EditorStateObjects;
struct EngineEvent;
struct ProjectModel;

// The preference store's plug-in operations, replaceable in tests.
struct EditorPluginPrefsStore
{
    std::function<async::Task<DesktopPluginPrefs>(std::optional<std::string>)> load = DesktopEditorPrefs::loadPluginPrefs;
    std::function<async::Task<>(std::optional<std::string>, DesktopPluginPrefs, bool)> save = DesktopEditorPrefs::savePluginPrefs;
};

class EditorDesktopPlugins
{
public:
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorLoad& load;
        EditorClips& clips;
        EditorNotices& notices;
        async::CancellationToken alive;
    };

    // All required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isShown;
        std::function<bool()> allowProjectMutation;
        // The editor's view refresh, running the change first.
        std::function<void(std::function<void()> update)> refreshAudioEditorView;
        // The signed-in user's id; none when signed out.
        std::function<std::optional<std::string>()> currentUserId;
        std::shared_ptr<PluginFolderChooser> folderChooser;
        // Saves the project locally; a failure reaches the caller.
        std::function<async::Task<>()> saveProjectLocally;
        std::function<void()> scheduleProjectAutosave;
        std::function<std::int64_t()> nowMs;   // wall clock, milliseconds since the epoch
        // Shows the plug-in manager as the editor's glass modal.
        GlassDialogPresenter showGlassDialog;
        // Sends every row's and the master's curves again: a retry that puts
        // a plug-in back moves the effects after it to other places in the
        // engine's chain, where the engine's lanes address them by place.
        std::function<async::Task<>()> syncNativeAutomationForAllRows;
    };

    using Store = EditorPluginPrefsStore;
    EditorDesktopPlugins(Session session, Services services, Store store = {});
    ~EditorDesktopPlugins();

    EditorDesktopPlugins(const EditorDesktopPlugins&) = delete;
    EditorDesktopPlugins& operator=(const EditorDesktopPlugins&) = delete;

    EditorDesktopPluginFields& state() noexcept;
    const EditorDesktopPluginFields& state() const noexcept;

    // ---- Catalogue
    // Hosting on and at least one plug-in format supported.
    bool scansSupported() const;
    // Asks the engine (a rescan when forced), resolves the result against
    // the current catalogue, stores and persists it; the entries without
    // hidden ones unless asked. Hosting off: empty, nothing changes.
    async::Task<std::vector<Json>> scanDesktopPlugins(bool forceRescan = false, bool includeHidden = false);
    // Writes the preferences as they are now; writes run one after another in
    // the order asked, so the last change is the last write.
    async::Task<> persistDesktopPluginPrefs(bool allowEmptyCatalog = false);
    std::vector<Json> applyDesktopPluginPreferences(const std::vector<Json>& entries) const;
    // The visible catalogue, each entry a copy.
    std::vector<Json> cachedDesktopPlugins() const;
    async::Task<std::vector<Json>> cachedDesktopPluginsForPicker() const;
    // Only the scanned catalogue counts, never a library path a project names.
    bool isKnownDesktopPluginId(const std::string& pluginId) const;
    async::Task<> toggleDesktopPluginFavorite(const std::string& pluginId);
    async::Task<> toggleDesktopPluginHidden(const std::string& pluginId);
    // Asks for a folder ("Choose Plug-in Folder", one picker at a time), adds it and rescans.
    async::Task<> addDesktopPluginSearchPath();
    async::Task<> removeDesktopPluginSearchPath(const std::string& path);
    // The hosted instruments the pickers list: the visible instrument entries.
    void refreshDesktopHostedInstrumentCatalog();

    // ---- Start and load
    // The editor start's load of the plug-in preferences and the first discovery; each step on its own.
    // The start's load steps as the editor's preferences run them.
    struct LoadSteps
    {
        std::function<bool()> sessionCurrent;
        // Runs one named step; true when it ran and succeeded.
        std::function<async::Task<bool>(std::string step, std::function<async::Task<>()> loader)> run;
    };
    async::Task<> loadDesktopPluginPrefs(LoadSteps steps);
    // Before a load tests its plug-in dependencies: the engine's list scanned.
    async::Task<> scanBeforeDependencyCheck(bool projectNeedsPlugins);
    // Hosted plug-ins load only from the engine's list, which every process
    // scans anew; a cached catalogue does not fill it. Ends once a scan of
    // this editor has been answered, starting an unforced one when none runs;
    // at once from then on, and when scans are not supported.
    async::Task<> hostedPluginListReady();

    // ---- Rescan
    // A forced rescan with progress; nothing while one runs, mutation is refused or hosting is off.
    async::Task<> beginDesktopPluginRescan();
    void applyDesktopPluginScanProgress(const EngineEvent& event);
    // Asks the engine to stop. While the engine's answer is still awaited the
    // rescan ends at once with the catalogue it started with, and the answer is
    // dropped whenever it comes: the engine may be waiting out a hanging
    // plug-in's time-out.
    void requestDesktopPluginScanCancel();
    // The editor is going: the rescan is abandoned for good.
    void abandonDesktopPluginScan(bool askEngine);
    // The open manager's rebuild; none when no manager is open.
    void setManagerRefresh(std::function<void()> refresh) { managerRefresh = std::move(refresh); }
    void notifyDesktopPluginManagerModal();

    // ---- The plug-in manager
    // Opens the manager over the editor; completes when it has closed. Its
    // rebuild is registered while it is open, so rescan progress reaches it.
    async::Task<> showDesktopPluginManagerDialog();

    // ---- Restore retry
    // Saves the project locally, rescans (or waits for the rescan already
    // running), then rebuilds the saved chains and hosted instruments again
    // and reports what is left. A failure on the way is shown to the user.
    // Asked again while it runs, it answers with the retry under way.
    async::Task<> retryDesktopPluginRestoreFromSavedSnapshots();
    std::int64_t activePluginRestoreNoticeCount() const;

private:
    // The bodies take the editor's lifetime token: a wait that outlives the
    // editor ends them as Cancelled before they read this again.
    async::Task<> loadDesktopPluginPrefsBody(LoadSteps steps, async::CancellationToken alive);
    async::Task<std::vector<Json>> scanBody(bool forceRescan, bool includeHidden, async::CancellationToken alive);
    async::Task<> scanBeforeDependencyCheckBody(bool projectNeedsPlugins, async::CancellationToken alive);
    async::Task<> listScanBody(async::CancellationToken alive);
    async::Task<> rescanBody(async::CancellationToken alive);
    async::Task<> addSearchPathBody(async::CancellationToken alive);
    async::Task<> showManagerBody(async::CancellationToken alive);
    async::Task<> retryBody(async::CancellationToken alive);
    DesktopPluginMarks marks() const;
    void change(const std::function<void()>& update);
    async::Task<> toggleMark(DesktopPluginIdSet EditorDesktopPluginFields::*marked, std::string pluginId,
                             async::CancellationToken alive);
    // Ends the rescan with its closing write's failure, else its steps':
    // its waiters get the failure its caller gets.
    async::Task<> closeRescan(std::int64_t generation, std::exception_ptr stepsFailure, async::CancellationToken alive);
    // The retry's rescan and restores, once the project is saved.
    async::Task<> retryAfterSave(async::CancellationToken alive);
    async::Task<> retryRowChains(async::CancellationToken alive);
    async::Task<> retryMasterChain(async::CancellationToken alive);
    async::Task<> retryMidiInstruments(async::CancellationToken alive);
    async::Task<> persistAndRescanAfterFolderChange(async::CancellationToken alive);
    // Ends as the running rescan ends, failed when it failed; at once when none runs.
    async::Task<> runningRescanEnded() const;
    void rescanHasEnded(std::exception_ptr failure = nullptr);

    ProjectModel& project;
    EditorStateFields& fields;
    EditorStateObjects& objects;
    EditorLoad& load;
    EditorClips& clips;
    EditorNotices& notices;
    async::CancellationToken alive;
    Services services;
    Store store;
    // Writes go to a pool of workers: queued, none overtakes an earlier one.
    SerialTaskQueue saves;
    // A save still queued at quit would never start once the loop ends.
    QuitFlush::Registration quitFlushRegistration = QuitFlush::shared().add([this] { return saves.settled(); });
    async::Subscription progressSubscription;
    // The catalogue the running rescan started with, kept until its result is
    // stored: from then on the result stands and a Cancel does nothing.
    std::optional<std::vector<Json>> rescanUndo;
    std::function<void()> managerRefresh;
    // Scans started, forced or not, and the newest of them that has written
    // the catalogue: an older answer arriving after it writes nothing.
    std::int64_t catalogScanGeneration = 0;
    std::int64_t catalogWrittenGeneration = 0;
    // Settled when the running rescan ends, cancelled or not.
    std::optional<async::Completer<>> rescanEnded;
    // The restore retry under way. The recovery dialog can be opened and its
    // retry pressed again during the rescan: a second run would restore the
    // same chains and list every remaining problem twice.
    std::optional<async::Task<>> runningRetry;
    // The user was told the latest rescan got no answer from the engine: what
    // follows it waits its turn instead of hiding that notice.
    bool rescanFailureShown = false;
    // The user was told an unforced scan got no answer, and no scan has been answered since.
    bool scanFailureShown = false;
    // The unforced scan hosted loads wait for, and whether the engine has
    // answered any scan of this editor with its list (a failed call does not count).
    async::Task<> listScan;
    bool engineListScanned = false;
    bool abandoned = false;
    // The user the preferences were read for (none: signed out), once read.
    std::optional<std::optional<std::string>> prefsUser;
    // The read was overtaken by an account change before any read applied:
    // the marks held are nobody's, so none are saved.
    bool marksOfNoAccount = false;
    // The read of that user's preferences failed: the marks and folders held
    // are defaults, and writing them would replace the stored ones.
    bool pluginPrefsUnread = false;
};

class EditorDesktopPreferences;

// The editor start's preferences: shortcuts, windows and sensitivity, then
// the plug-in choices and catalogue with the first discovery.
async::Task<> loadDesktopEditorAndPluginPrefs(EditorDesktopPreferences& preferences, EditorDesktopPlugins& plugins,
                                               async::CancellationToken editorLifetime);

} // namespace tramelo
