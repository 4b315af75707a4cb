#pragma once

// The editor's mix export: the request (settings, the shared editor's save,
// the analytics), the render by the engine and the media tool's conversion,
// the progress of the contained export panel with its cancel, and the save
// dialog. Each run works in a private folder of its own, removed once the
// run is done with its files; a saved export's folder goes with the panel's
// payload. Message thread only.

#include "app/screens/audio_editor/audio_export_settings.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tramelo
{

class EditorChrome;
class EditorNotices;
class ExportSaveChooser;
struct ExportSuccessServices;
struct MediaSession;
class PrivateWorkFolder;
struct ProjectModel;

// The engine's render rate: the device's rate rounded when it lies in
// 8000..192000 Hz, else the settings' rate clamped to that range.
int resolveRawRenderSampleRate(double deviceSampleRate, int settingsSampleRate);

// What a failed media-tool run shows: its last six non-blank log lines, else
// "Export failed" (translated) and its return code.
std::string conversionFailureText(const MediaSession& session, const std::string& exportFailed);

class EditorExport
{
public:
    static constexpr std::uintmax_t minimumExportBytes = 1000;
    static constexpr std::chrono::milliseconds progressPollInterval { 120 };
    static constexpr std::chrono::milliseconds ellipsisInterval { 500 };
    static constexpr int errorSnackBarMs = 5000;
    static constexpr int toolFailureSnackBarMs = 8000;

    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorChrome& chrome;
        EditorNotices& notices;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        std::function<bool()> isMounted;
        // A state update, then the editor's rebuild.
        std::function<void(std::function<void()> update)> refresh;
        // The project session is current: its access policy validated and not
        // invalidated, and no loss of shared access being handled.
        std::function<bool()> sessionCurrent;
        // A shared project opened as its editor, not playing compatibility audio.
        std::function<bool()> savesBeforeExport;
        // The project save with its failures passed on.
        std::function<async::Task<>()> saveProject;
        std::function<bool()> isPlaying;
        std::function<async::Task<>()> togglePlayPause;
        // Hides the master rack of the right panel.
        std::function<void()> hideMasterRack;
        // The right panel's own collapse, which also ends a held edge-handle gesture.
        std::function<void()> collapseRightPanel;
        // The clip snapshot of the whole mix, every clip live from time 0.
        std::function<std::string()> buildNativeExportClipSnapshotJson;
        // Completes once the edits, undos and redos under way have reached the engine.
        std::function<async::Task<>()> engineUpdatesSettled;
        // Runs a render with the engine playing the project's own mix (the
        // global effect bypass lifted for it); its written path.
        std::function<async::Task<std::string>(std::function<async::Task<std::string>()> render)> renderProjectMix;
        // The export settings sheet: the chosen settings, none when closed without.
        std::function<async::Task<std::optional<AudioExportSettings>>()> showAudioExportSettingsSheet;
        std::shared_ptr<ExportSaveChooser> saveChooser;
        // "Failed to open export dialog: ..." and the like.
        std::function<void(const std::string&)> debugPrint;
        // The success panel's preview player, waveform and desktop actions.
        std::shared_ptr<const ExportSuccessServices> successServices;
        // The audio folder's names that undo or redo steps may bring back.
        std::function<std::set<std::string>()> restorableAudioFileNames;
    };

    EditorExport(Session session, Services services);
    // Clears the payload: the folders of the finished and running exports go.
    ~EditorExport();
    EditorExport(const EditorExport&) = delete;
    EditorExport& operator=(const EditorExport&) = delete;

    // The whole export; without settings the settings sheet asks for them.
    async::Task<> exportAndNavigate(std::optional<AudioExportSettings> selectedSettingsOverride = std::nullopt);
    // Renders and, when the engine cannot write the file itself, converts;
    // the finished file, or the empty text once the failure was shown.
    async::Task<std::string> exportAudioOnly(std::function<void(double)> onProgress);

    // Lets the engine finish every pending update of the editor's state
    // before a render reads it; reports 0.08 to 0.14 on the way.
    async::Task<> prepareNativeEngineStateForExport(std::function<void(double)> onProgress);
    // The clip snapshot of the whole mix, every clip live from time 0.
    std::string buildNativeExportClipSnapshotJson() const;
    // The engine's render of the project's mix: what the mixer shows, whatever the global bypass plays.
    async::Task<std::string> renderProjectMix(std::function<async::Task<std::string>()> render);

    // ---- The contained panel
    std::int64_t beginContainedExportProgress();
    void cancelContainedExportProgress();
    void clearContainedExportPayload();
    void openTabletExportPanel();
    // The frame's and the right panel's Export button (after the owner's share choice).
    void exportButtonTapped();
    bool isTabletExportControlActive() const;
    bool ellipsisTimerRunning() const noexcept { return ellipsisStop.has_value(); }
    void stopContainedExportEllipsisTimer();
    // The panel's settings: every given field replaces the current one.
    void applySettings(const std::function<void(AudioExportSettings&)>& change);
    // The panel's "Start export": the current settings, without the sheet.
    async::Task<> startFromPanel();
    // The success panel's "Export again": the settings show; the payload stays until the next start.
    void exportAgain();
    const ExportSuccessServices& successServices() const noexcept { return *services.successServices; }
    // A message of the success views, translated, as the editor's snack bar.
    void showSuccessMessage(const std::string& english) const { snack(english); }
    // Sets the sheet's flag around the sheet (also when it fails to open).
    async::Task<std::optional<AudioExportSettings>> showAudioExportSettingsSheet();

    // Each run's private folder is made in here (tests point it elsewhere).
    void setWorkFolderParentForTesting(std::filesystem::path parent) { workParent = std::move(parent); }

private:
    using Alive = async::CancellationToken;
    async::Task<> exportBody(std::optional<AudioExportSettings> override, Alive alive);
    async::Task<> prepareBody(std::function<void(double)> onProgress, Alive alive);
    async::Task<std::string> exportAudioOnlyBody(std::function<void(double)> onProgress, std::int64_t token, Alive alive);
    async::Task<> pickSettings(std::optional<AudioExportSettings>& picked);
    async::Task<> ellipsisLoop(async::CancellationToken stop);
    // Static: they run on after the editor is gone, until their next wait sees alive cancelled.
    static async::Task<> reportEngineProgress(double span, std::function<void(double)> onProgress, Alive alive,
                                              bool renderEnded);
    static async::Task<> pollNativeProgress(std::shared_ptr<bool> stop, double span, std::function<void(double)> onProgress,
                                            Alive alive);
    // The run's end when it may not show its result: its folder goes, off the
    // message thread; the task ends once it is gone.
    async::Task<> discardRun(std::int64_t token);
    // A run that ends without a saved file: its folder goes before the panel
    // turns idle and the failure shows, so a new start never meets its files.
    // False when the run stopped being current meanwhile.
    async::Task<bool> discardFailedRun(std::int64_t token, Alive alive);
    // token: the run it renders for; once that run is cancelled or superseded
    // while it waits for an older render, it asks the engine for nothing.
    async::Task<std::string> runNativeExportMixWithProgress(std::string snapshotJson, int mp3BitrateKbps,
                                                            std::function<void(double)> onProgress, std::string outputPath,
                                                            int sampleRate, double progressEnd, int wavBitDepth,
                                                            bool wavDithering, std::int64_t token, Alive alive);
    // renderRate: the rate the raw render was made at.
    async::Task<std::string> convertMixWithExportSettings(std::string inputPath, AudioExportSettings settings, int renderRate,
                                                          std::filesystem::path folder, Alive alive);
    // The token among the parameters keeps a folder made after the editor went out of its list.
    async::Task<std::filesystem::path> makeRunFolder(std::int64_t token, Alive alive);
    async::Task<> removeRunFolder(std::int64_t token);
    void startContainedExportEllipsisTimer();
    bool runIsCurrent(std::int64_t token) const;
    void snack(const std::string& english, int durationMs = 0) const;
    // A take loses its input while the engine renders offline: tells the user and is true then.
    bool refusedWhileRecording() const;
    std::string translated(const std::string& english) const;
    std::string saveFailureText(const std::exception_ptr& failure) const;
    // "Export error: " and the first line of why.
    std::string exportErrorText(const std::string& detail) const;

    EditorExportFields& own() noexcept { return session.fields.exportPanel; }
    const EditorExportFields& own() const noexcept { return session.fields.exportPanel; }

    Session session;
    Services services;
    // Stops the dots' loop; none while it does not run.
    std::optional<async::CancellationSource> ellipsisStop;
    std::filesystem::path workParent;
    // Run token → its private folder, until the run is done with it.
    std::map<std::int64_t, std::shared_ptr<PrivateWorkFolder>> runFolders;
    // The run whose folder holds the panel's payload.
    std::optional<std::int64_t> payloadRun;
    // The run whose file is being saved where the user chose: the editor
    // going meanwhile neither stops that copy nor takes the folder it reads.
    std::optional<std::int64_t> savingRun;
    // The engine renders one export at a time: a newer render waits for this.
    async::Task<> engineRenderDone = async::Task<>::completed();
    async::CancellationSource lifetime;
};

} // namespace tramelo
