#pragma once

// The project load: turns the project folder into the live session once per
// editor (the document's header, then rows, clips, row states and
// automation inside one engine clip-load bracket, then the engine's
// verdict), the hosted plug-in instruments it restores, and the notices of
// what it could not bring back. Message thread only.

#include "app/core/json_text.h"
#include "app/models/effect_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "app/screens/audio_editor/hosted_plugin_restore.h"
#include "app/screens/audio_editor/project_load_issue.h"
#include "app/screens/audio_editor/row_layout_snapshot_action.h"
#include "app/screens/audio_editor/rows/row_snapshots.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"
#include "tramelo_engine/juce_mutation_result.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tramelo
{

class AudioProjectPersistence;
class ClipOperationIndex;
class ClipWaveformExtractor;
class EditorClips;
class EditorNoticeHost;
class EditorNotices;
class EditorRowTable;
class EditorRows;
class EditorUndoHistory;
class WaveformDetailProvider;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

namespace widgets
{
class ProjectRecoveryLauncherCard;
}

class EditorLoad
{
public:
    // The open session the load fills; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorRowTable& rowTable;
        EditorNotices& notices;
        EditorUndoHistory& undo;
        EditorRows& rows;
        EditorClips& clips;
        ClipOperationIndex& clipIndex;
        ClipWaveformExtractor& waveforms;
        WaveformDetailProvider& waveformDetail;
        // The editor's lifetime: work left waiting after it ends as Cancelled.
        async::CancellationToken alive;
    };

    struct Services
    {
        // ---- Required: a missing one throws std::invalid_argument.
        std::function<void()> refreshAudioEditorView;
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        std::function<bool()> canMutateProject;
        std::function<std::int64_t()> nowMicros;   // wall clock, microseconds since the epoch
        // The open project's folder (throws before it is set).
        std::function<std::filesystem::path()> projectDir;
        std::function<AudioProjectPersistence&()> persistence;
        // The loaded project is the saved one: nothing for the autosave to write.
        std::function<void()> clearAutosaveDirty;
        // The session plays the project's rendered compatibility audio (listen-only).
        std::function<bool()> usingCompatibilityAudio;
        // The host of the editor's notices; it answers null while there is none.
        std::function<EditorNoticeHost*()> noticeHost;
        // Shows the recovery dialog.
        EditorDialogPresenter showDialog;
        // Hides the master rack in the right panel: a newly loaded project opens without it.
        std::function<void()> hideMasterRack;
        // Rebuilds the open project settings popup alone (nothing while none is open).
        std::function<void()> refreshProjectSettingsView;
        // Readies the playback route for the given reason; false when it could not.
        std::function<async::Task<bool>(std::string reason)> ensurePlaybackRouteReady;
        // The document comes from a newer version of the program: from now on
        // nothing may change or write the project (a save would drop what
        // this version does not know).
        std::function<void()> keepNewerDocumentUnwritten;

        // ---- Optional, as the editor's own service of the same name (unset: nothing to do).
        std::function<async::Task<>(bool syncNativeWhenDone)> refreshAutomationTargetsForAllRows;

        // ---- Required: the recovery dialog's retry of the project's desktop plug-ins.
        std::function<async::Task<>()> retryDesktopPluginRestore;
    };

    EditorLoad(Session session, Services services);

    EditorLoad(const EditorLoad&) = delete;
    EditorLoad& operator=(const EditorLoad&) = delete;

    using Alive = async::CancellationToken;

    // Turns the project folder into the live session, once per editor: the
    // document's header, then rows, clips, row states and automation inside
    // one engine clip-load bracket, then the engine's verdict. True when the
    // project is loaded (also on a later call); false when this or an
    // earlier attempt failed. Never throws; never writes the project folder.
    async::Task<bool> loadProjectIfAny();
    // The notices of the last load, in the order they were found.
    const std::vector<ProjectLoadIssue>& projectLoadIssues() const noexcept;
    // Once after a successful load: the load's notice as a snack bar.
    void showProjectLoadRecoveryNoticeIfNeeded();
    // Every notice of the last load and every hosted plug-in restore that has
    // not loaded, in a dialog.
    void showProjectRecoveryDialog();
    // Hosted plug-in restores that have not loaded.
    std::int64_t activePluginRestoreNoticeCount() const;
    // The load's issues plus the restores that have not loaded.
    std::int64_t totalProjectRecoveryNoticeCount() const;
    // The project settings card that opens the recovery dialog, its badge
    // counting the notices as they stand now.
    std::unique_ptr<widgets::ProjectRecoveryLauncherCard> buildProjectRecoveryLauncher();
    // Set when a refused clip publication was rolled back: the editor must close.
    bool projectPublicationFailed() const noexcept;
    // Re-points clip files into the new folder's audio folder after a rename.
    void remapProjectAudioPaths(const std::filesystem::path& newProjectDir, const std::filesystem::path& oldProjectDir);
    // Where the restore of each saved hosted plug-in stands, for the recovery views.
    const HostedPluginRestoreEntries& hostedPluginRestoreEntries() const noexcept;

    // Keeps a clip entry the load could not admit, to be written back at its place.
    void preserveRejectedProjectTrack(const Json& entry, std::int64_t position, JuceMutationResult reason);
    // Stores an entry under its key: without a rebuild while the view is not
    // shown or a load runs, else with one (and the project settings' redraw).
    void setHostedPluginRestoreEntry(HostedPluginRestoreEntry entry);
    template <typename Predicate>
    void removeHostedPluginRestoreEntries(Predicate remove)
    {
        pluginRestoreEntries.removeIf(remove);
    }
    // The instrument id names an external plug-in (by its form, the load's
    // list or the hosted instrument catalogue).
    bool instrumentIdUsesExternalPlugin(const std::string& instrumentId) const;
    // On dispose: a plug-in restore still running finds no entry left to report into.
    void forgetHostedPluginRestores() noexcept { pluginRestoreEntries.clear(); }
    // A notice of the running load (a clip's plug-in state, ...).
    void addLoadIssue(ProjectLoadIssue issue) { loadIssues.push_back(std::move(issue)); }
    // The restore retry's notices: the kept ones of the load, then its own.
    void replaceLoadIssues(std::vector<ProjectLoadIssue> issues) { loadIssues = std::move(issues); }

    // Pushes the loop region to the engine; the transport's start pushes it too.
    async::Task<> syncNativeLoopRegion();
    // The metronome's tempo, then its numerator and denominator.
    async::Task<> syncMetronomeTimingToEngine();
    // Applies the sample rate, buffer size, MIDI channel and input channels
    // to the device and adopts what it runs at; false at once while another
    // apply runs, and on a refusal (with its notice when asked).
    async::Task<bool> applyAudioEngineSettingsToNative(std::string reason, bool notifyOnFailure = true);
    bool engineSettingsApplyRunning() const noexcept { return engineSettingsApplyInFlight; }

    // Whether a hosted plug-in instrument may load here: not unavailable,
    // hosting allowed, the catalogue scanned and the id one of its plug-ins.
    bool isKnownDesktopPluginId(const std::string& pluginId) const;
    bool hostedInstrumentMayLoad(const std::string& instrumentId) const;

private:
    friend struct AudioEditorScreenState2TestAccess;
    struct ProjectLoadRollbackSnapshot
    {
        RowLayoutSnapshot rowLayout;
        std::map<std::int64_t, RowUiStateSnapshot> rowUiById;
        std::map<std::int64_t, EffectChain> rowEffects;
        EffectChain masterEffects;
        double masterGain = 2.0;
        double masterPan = 0.5;
        std::int64_t selectedRowId = -1;
    };
    struct ProjectLoadAttempt;
    async::Task<bool> loadProjectBody(Alive alive);
    async::Task<> runProjectLoad(ProjectLoadAttempt& attempt, Alive alive);
    void resetPerLoadCollections();
    async::Task<ProjectLoadRollbackSnapshot> captureProjectLoadRollbackSnapshot();
    async::Task<> applyProjectHeader(ProjectLoadAttempt& attempt, Alive alive);
    async::Task<> restoreProjectContentInsideBracket(ProjectLoadAttempt& attempt, Alive alive);
    async::Task<> restoreRowsFromProjectJson(std::vector<Json> rows, Json clips, Alive alive);
    // Every saved row chain, then the master, rebuilt with restore entries and load issues.
    async::Task<> restoreSavedEffectChainsDuringProjectLoad(std::vector<RowEffectsSnapshot> rowChains,
                                                            std::vector<RowEffectsSnapshot> ownChains, EffectChain masterEffects,
                                                            Alive alive);
    async::Task<> ensureTrackRowReady(ProjectLoadAttempt& attempt, std::int64_t rowIndex, Alive alive);
    async::Task<> admitSavedClips(ProjectLoadAttempt& attempt, Alive alive);
    async::Task<> restoreSavedRowStates(ProjectLoadAttempt& attempt, Alive alive);
    // Inside the bracket of a rollback: the refused clips leave the engine and
    // the rows, chains and master of the snapshot go back.
    async::Task<> rebuildAfterRefusedPublication(const std::vector<std::int64_t>& engineIds,
                                                 const std::vector<EditorClip>& published,
                                                 std::vector<EditorClip>& restoredClips,
                                                 const ProjectLoadRollbackSnapshot& snapshot, Alive alive);
    async::Task<> rollbackFailedProjectClipPublication(std::vector<Json> rawTracks, std::size_t firstLoadedClip,
                                                       std::vector<EditorClip>& restoredClips,
                                                       JuceMutationResult result,
                                                       ProjectLoadRollbackSnapshot snapshot, Alive alive);
    void restoreProjectLoadRowUi(const std::map<std::int64_t, RowUiStateSnapshot>& byRowId);
    void appendPreservedProjectTrackNotice();
    async::Task<> settleTransportAfterProjectLoad(const Json& document, bool rowsMovedByMigration,
                                                  std::vector<EditorClip> restoredClips, Alive alive);
    void startWaveformExtractionAfterNextFrame(std::vector<EditorClip> restoredClips);
    void reportProjectLoadFailure(std::exception_ptr error);
    // Engine pushes of the header, each awaited in turn; they stop when the editor goes.
    static async::Task<> syncNativeMasterStaticState(double gain, double pan, Alive alive);
    // The work of a project clip load bracket, run once the engine has opened
    // it: an editor gone by then is not restored into (the bracket still closes).
    static std::function<async::Task<>()> bracketWork(Alive alive, std::function<async::Task<>()> work);
    // The bodies take the editor's lifetime token, so that one left waiting
    // on the engine ends (Cancelled) instead of resuming into a destroyed state.
    async::Task<> syncMetronomeTimingBody(Alive alive);
    async::Task<bool> applyEngineSettingsBody(std::string reason, bool notifyOnFailure, Alive alive);
    // Hosted plug-ins: restore entries and the deferred instruments of MIDI
    // clips, instantiated near the end of the load.
    async::Task<> restoreDeferredHostedInstrumentLoadsDuringProjectLoad(Alive alive);
    std::vector<ProjectLoadIssue> loadIssues;
    HostedPluginRestoreEntries pluginRestoreEntries;
    bool engineSettingsApplyInFlight = false;

    bool isShown() const { return services.isShown(); }
    bool canMutateProject() const { return services.canMutateProject(); }
    void refreshAudioEditorView() { services.refreshAudioEditorView(); }
    void refreshEditorAndSettingsPopup()
    {
        services.refreshAudioEditorView();
        services.refreshProjectSettingsView();
    }
    std::filesystem::path projectDir() const { return services.projectDir(); }
    AudioProjectPersistence& persistence() { return services.persistence(); }

    ProjectModel& openProject;
    EditorStateFields& stateFields;
    EditorStateObjects& stateObjects;
    EditorRowTable& rowTable;
    EditorNotices& editorNotices;
    EditorUndoHistory& undoHistory;
    EditorRows& editorRows;
    EditorClips& editorClips;
    ClipOperationIndex& clipIndex;
    ClipWaveformExtractor& waveforms;
    WaveformDetailProvider& waveformDetailProvider;
    async::CancellationToken lifetime;
    Services services;
};

} // namespace tramelo
