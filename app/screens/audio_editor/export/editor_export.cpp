/*
 * Takes an audio export from the chosen settings through the project save, the engine's render
 * and, where needed, the media tool's conversion to the file the user saves. A run is known by its
 * token: a cancel or a newer run makes runIsCurrent false for it, and the run then drops its
 * result instead of showing it. Each run writes into a private folder held in runFolders;
 * savingRun marks the run whose file is being copied out, payloadRun the one shown in the success
 * panel. Coroutines carry the lifetime token by value as Alive, which can be asked when the editor
 * itself has gone. Engine renders queue behind one another through engineRenderDone.
 */
#include "app/screens/audio_editor/export/editor_export.h"

#include "app/core/analytics/analytics_sink.h"
#include "app/core/file_system.h"
#include "app/core/private_work_folder.h"
#include "embedding/common/required_services.h"
#include "app/ffmpeg/media_conversion.h"
#include "app/helpers/media/audio_export_plan.h"
#include "app/helpers/media/export_save_dialog.h"
#include "app/helpers/project_manager.h"
#include "app/l10n/failure_text.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/export/export_success_screen.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/media_log_lines.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/session/editor_process_wide.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/waits.h"
#include "embedding/regular_file_reader.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{
constexpr int exportSnackBarMs = 4000;
constexpr std::chrono::milliseconds exportPanelPaintDelay { 80 };

// Cuts an error's detail down to one line for a snack bar: "disk full\nat write" gives "disk
// full", and a text without a line break comes back whole.
std::string exportFirstLine(const std::string& text)
{
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

// Size of a regular file; 0 when there is none at the path.
std::uintmax_t exportFileSize(const fs::path& path)
{
    // Both queries take the error code, so a file that vanishes between them counts as size 0
    // instead of throwing on the worker.
    std::error_code error;
    if (! fs::is_regular_file(path, error))
        return 0;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

bool isLocalExportPath(const std::string& path)
{
    return path.find_first_not_of(" \t\r\n") != std::string::npos && path.find("://") == std::string::npos;
}

// Enums cross over as their exportName strings, numbers and flags unchanged. A setting added to
// AudioExportSettings reaches buildEncodeArgs only when it is copied here as well.
AudioExportPlanSettings exportPlanSettings(const AudioExportSettings& s)
{
    AudioExportPlanSettings plan;
    plan.channelMode = exportName(s.channelMode);
    plan.format = exportName(s.format);
    plan.mp3BitrateKbps = s.mp3BitrateKbps;
    plan.mp3Mode = exportName(s.mp3Mode);
    plan.mp3VbrQuality = s.mp3VbrQuality;
    plan.normalize = s.normalize;
    plan.normalizeTargetDb = s.normalizeTargetDb;
    plan.resampleQuality = exportName(s.resampleQuality);
    plan.sampleRate = s.sampleRate;
    plan.wavBitDepth = s.wavBitDepth;
    plan.wavDithering = s.wavDithering;
    return plan;
}

// The media tool's time for one conversion: its usual ten minutes, and as
// long again as the mix plays. A long mix normalised at the loudness filter's
// rate converts slower than any fixed time allows; a cancel stops it meanwhile.
std::chrono::milliseconds conversionTimeout(std::uintmax_t rawBytes, int renderRate)
{
    // The raw render holds 32-bit float stereo frames at the render rate.
    const double playedMs = static_cast<double>(rawBytes) * 1000.0 / (std::max(renderRate, 1) * 8.0);
    // At 48000 Hz a second of render takes 48000 * 8 = 384000 bytes, so 230400000 bytes play for
    // 600000 ms and add ten minutes to the default time. A rate of 0 or less counts as 1 above,
    // which avoids a division by zero.
    return FFmpegKit::defaultTimeout + std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(playedMs)));
}

std::string exportMillisText()
{
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Makes the process-wide signal on first use, so the pointer is set once this has returned. The
// token belongs to the source current at the call: when beginContainedExportProgress puts a new
// source in place, tokens handed out before stay tied to the old one.
async::CancellationToken currentExportCancelToken()
{
    auto& signal = EditorProcessWide::shared().cancelSignal;
    if (signal == nullptr)
        signal = std::make_shared<async::CancellationSource>();
    return signal->token();
}

// The one progress sink of a run: clamped, and passed on only when it grows.
struct ExportRunProgress
{
    std::function<void(double)> sink;
    double last = 0.0;

    void report(double value)
    {
        // NaN counts as 0, since clamp would let it through. The negated comparison below drops
        // equal values too: after 0.30, neither 0.30 nor 0.24 reaches the sink, so steps that
        // report slightly out of order cannot pull the bar back.
        const double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        if (! (clamped > last))
            return;
        last = clamped;
        if (sink)
            sink(clamped);
    }
};
} // namespace

int resolveRawRenderSampleRate(double deviceSampleRate, int settingsSampleRate)
{
    // A device rate outside 8000 to 192000, infinite or NaN is not used: the 0.0 that stands for a
    // failed query leads to the settings' rate, itself clamped to the same range. A device at
    // 44100 Hz gives 44100 whatever the settings ask for, and the conversion then resamples.
    if (std::isfinite(deviceSampleRate) && deviceSampleRate >= 8000.0 && deviceSampleRate <= 192000.0)
        return static_cast<int>(std::lround(deviceSampleRate));
    return std::clamp(settingsSampleRate, 8000, 192000);
}

// Prefers the tool's own last six log lines. With an empty log the text falls back to the exit
// code, and a session that has none shows 1, as in "Export failed (RC: 1)".
std::string conversionFailureText(const MediaSession& session, const std::string& exportFailed)
{
    const auto lines = mediaLogLines(session);
    if (! lines.empty())
        return lastMediaLogLines(lines, 6);
    return exportFailed + " (RC: " + std::to_string(session.returnCode.value_or(1)) + ")";
}

// The methods below call these services without testing them, so a new service that is used that
// way needs its line here too. The successServices line tests the pointers first, because && stops
// before a null one is read through.
EditorExport::EditorExport(Session s, Services v) : session(s), services(std::move(v))
{
    requireServices("The editor's export",
                    { { static_cast<bool>(services.isMounted), "isMounted" },
                      { static_cast<bool>(services.refresh), "refresh" },
                      { static_cast<bool>(services.sessionCurrent), "sessionCurrent" },
                      { static_cast<bool>(services.savesBeforeExport), "savesBeforeExport" },
                      { static_cast<bool>(services.saveProject), "saveProject" },
                      { static_cast<bool>(services.isPlaying), "isPlaying" },
                      { static_cast<bool>(services.togglePlayPause), "togglePlayPause" },
                      { static_cast<bool>(services.hideMasterRack), "hideMasterRack" },
                      { static_cast<bool>(services.collapseRightPanel), "collapseRightPanel" },
                      { static_cast<bool>(services.buildNativeExportClipSnapshotJson), "buildNativeExportClipSnapshotJson" },
                      { static_cast<bool>(services.engineUpdatesSettled), "engineUpdatesSettled" },
                      { static_cast<bool>(services.renderProjectMix), "renderProjectMix" },
                      { static_cast<bool>(services.showAudioExportSettingsSheet), "showAudioExportSettingsSheet" },
                      { services.saveChooser != nullptr, "saveChooser" },
                      { static_cast<bool>(services.debugPrint), "debugPrint" },
                      { services.successServices != nullptr && services.successServices->fileActions != nullptr
                            && services.successServices->preview.makePlayer && services.successServices->preview.extractWaveform,
                        "successServices" },
                      { static_cast<bool>(services.restorableAudioFileNames), "restorableAudioFileNames" } });
}

EditorExport::~EditorExport()
{
    // First of all, so that coroutines resumed later find their Alive token cancelled before they
    // would touch a member of this object.
    lifetime.cancel();
    if (ellipsisStop.has_value())
        ellipsisStop->cancel();
    try
    {
        // A run still going has no one left to take its file: its media tool
        // stops now rather than at its time-out, writing into a folder that goes.
        // A file being saved where the user chose is theirs already: its copy
        // ends whole, and its run removes the folder once it has been read.
        if (auto& signal = EditorProcessWide::shared().cancelSignal; signal != nullptr && ! runFolders.empty())
        {
            // The copy to the user's target listens to this same signal, so a save by the latest
            // run must not cancel it. An empty savingRun compares unequal to the token, which
            // means a run still rendering or converting is cancelled here.
            if (savingRun != own().containedExportRunToken)
                signal->cancel();
            // The next editor's exports start on a signal of their own.
            signal = std::make_shared<async::CancellationSource>();
        }
        // The order matters: the payload goes first, because its removal checks whether the user
        // saved into that folder and takes it out of runFolders. The folder of a running save is
        // then dropped from the map without being removed, since exportBody holds it and removes
        // it after the copy. What remains can be deleted outright.
        clearContainedExportPayload();
        if (savingRun.has_value())
            runFolders.erase(*savingRun);
        for (const auto& [token, folder] : std::exchange(runFolders, {}))
            async::runDetached(async::runOnWorker("export folder removal", [folder = folder] { folder->remove(); }));
    }
    catch (...)
    {
        // A scheduler already gone at shutdown: the folders stay in the private cache.
    }
}

std::string EditorExport::translated(const std::string& english) const
{
    return session.notices.translated(english);
}

// The file the user chose, in their language, with the reason when it is one
// they can act on; the system's wording would name the hidden sibling.
std::string EditorExport::saveFailureText(const std::exception_ptr& failure) const
{
    // Rethrown so that the catch clauses can choose a text by type. The empty catch-all at the end
    // lets every other error fall through to the log line and the general text below.
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const ExportTargetInUse& error)
    {
        return L10n::translateWithParams(session.notices.l10nContext(), "“{path}” is a file this project uses. Choose another name.",
                                         { { "path", error.target().string() } });
    }
    catch (const ExportSaveFailure& error)
    {
        // An empty reason means the error number is not one the user can act on, so the sentence
        // is given without its second part.
        const auto reason = fileWriteFailureReason(error.errorNumber());
        L10nParams params { { "path", error.target().string() } };
        if (reason.empty())
            return L10n::translateWithParams(session.notices.l10nContext(), "Could not save “{path}”.", params);
        params.emplace_back("reason", translated(std::string(reason)));
        return L10n::translateWithParams(session.notices.l10nContext(), "Could not save “{path}”. {reason}", params);
    }
    catch (const NotARegularFileError&)
    {
        // The copy opens the render without following a link: something else stands at its path now.
        return translated("The rendered mix could not be read.");
    }
    catch (...)
    {
    }
    // Anything else speaks the system's or the chooser's English, with paths: the log keeps it.
    services.debugPrint("Export save failed: " + async::describeError(failure));
    return tableFailureText(session.notices.l10nContext(), failure).value_or(translated("The export could not be saved."));
}

std::string EditorExport::exportErrorText(const std::string& detail) const
{
    return translated("Export error") + ": " + exportFirstLine(detail);
}

// Takes the English text and translates it here, so callers must not translate first. A duration
// of 0 or less stands for the usual 4000 ms.
void EditorExport::snack(const std::string& english, int durationMs) const
{
    session.notices.showTranslatedSnackBar(translated(english), durationMs > 0 ? durationMs : exportSnackBarMs);
}

// Shows the reason itself, so a caller that gets true just returns. exportBody asks twice, since
// recording can begin during its waits.
bool EditorExport::refusedWhileRecording() const
{
    if (! session.fields.recordingRuns())
        return false;
    snack("Stop recording before exporting.");
    return true;
}

// Every condition must hold: the editor is mounted, no cancel was asked for, and no newer run has
// begun. It reads members, so code that may resume after the editor has gone must ask its Alive
// token first, as discardFailedRun does.
bool EditorExport::runIsCurrent(std::int64_t token) const
{
    return services.isMounted() && ! own().containedExportCancelled && own().containedExportRunToken == token;
}

// ---- The contained panel

std::int64_t EditorExport::beginContainedExportProgress()
{
    // Before the new token: the payload of the last successful run is still on disk until now, and
    // its folder is found through payloadRun.
    clearContainedExportPayload();
    // Raising the number is what makes an older run stale. If run 4 is still rendering, this hands
    // out 5, and runIsCurrent(4) is false from here on although nothing was cancelled.
    const auto token = ++own().containedExportRunToken;
    // A source that was cancelled stays cancelled, so a run started after a cancel needs a new one
    // or its conversion and its save would stop at once.
    EditorProcessWide::shared().cancelSignal = std::make_shared<async::CancellationSource>();
    own().containedExportCancelled = false;
    own().containedExportEllipsisPhase = 0;
    startContainedExportEllipsisTimer();
    services.refresh([this] {
        session.fields.rightPanel.tabletRightPanelTab = "export";
        session.fields.rightPanel.tabletRightPanelCollapsed = false;
        session.chrome.chromeFields().containedExportStage = ContainedExportStage::exporting;
        own().containedExportProgress = 0.0;
    });
    return token;
}

// Only flags and signals: the running coroutine finds out at its next runIsCurrent check and gives
// back its folder itself. The token is not raised, so the cancelled run still counts as the latest
// one and clears its own active settings.
void EditorExport::cancelContainedExportProgress()
{
    own().containedExportCancelled = true;
    // Called for its side effect: it creates the signal when there is none, so the next line has a
    // source to cancel.
    currentExportCancelToken();
    EditorProcessWide::shared().cancelSignal->cancel();
    stopContainedExportEllipsisTimer();
    if (services.isMounted())
        services.refresh([this] {
            session.chrome.chromeFields().containedExportStage = ContainedExportStage::idle;
            own().containedExportProgress = 0.0;
        });
}

// Resets the panel alone. The rendered and saved paths and the run's folder stay until
// beginContainedExportProgress or the destructor clears them.
void EditorExport::exportAgain()
{
    services.refresh([this] {
        session.chrome.chromeFields().containedExportStage = ContainedExportStage::idle;
        own().containedExportProgress = 0.0;
    });
}

void EditorExport::clearContainedExportPayload()
{
    // The fields are emptied before the worker starts, so a second call finds nothing left and
    // returns early. The worker gets copies and a share of the folder but not this object, which
    // may be destroyed before the removal is done.
    auto rendered = std::exchange(own().containedExportRenderedPath, std::nullopt);
    auto saved = std::exchange(own().containedExportSavedPath, std::nullopt);
    own().containedExportFileName.reset();
    std::shared_ptr<PrivateWorkFolder> folder;
    if (payloadRun.has_value())
    {
        if (const auto found = runFolders.find(*payloadRun); found != runFolders.end())
        {
            folder = found->second;
            runFolders.erase(found);
        }
        payloadRun.reset();
    }
    if (! rendered.has_value() && folder == nullptr)
        return;
    // The same file is judged by identity: a saved path spelled otherwise
    // (a link, "..") may still be the rendered file.
    async::runDetached(async::runOnWorker("export payload removal", [rendered, saved, folder] {
        // A comparison that fails, for instance because a file is gone, counts as different files.
        // With the render at /cache/run/a.wav and the saved copy at /home/a.wav the render is
        // removed; when both paths lead to one file it stays.
        std::error_code error;
        const bool savedIsRendered
            = rendered.has_value() && saved.has_value() && fs::equivalent(*rendered, *saved, error) && ! error;
        if (rendered.has_value() && isLocalExportPath(*rendered) && ! savedIsRendered)
            fs::remove(*rendered, error);
        if (folder == nullptr)
            return;
        // Never the folder the user saved into.
        if (saved.has_value() && isLocalExportPath(*saved))
        {
            const auto savedFolder = fs::path(*saved).parent_path();
            if (fs::equivalent(savedFolder, folder->path(), error) && ! error)
            {
                // The saved file lies in the run's own folder, so removing the folder would delete
                // the user's export with it.
                folder->keep();
                return;
            }
        }
        folder->remove();
    }));
}

// Not a coroutine: the folder leaves the map in the call itself, before any wait. A second discard
// of the same token, or one for a run that made no folder, therefore ends at once with nothing to
// do.
async::Task<> EditorExport::removeRunFolder(std::int64_t token)
{
    const auto found = runFolders.find(token);
    if (found == runFolders.end())
        return async::Task<>::completed();
    auto folder = found->second;
    runFolders.erase(found);
    return async::runOnWorker("export folder removal", [folder] { folder->remove(); });
}

// The folder of the run shown in the success panel is spared, because containedExportRenderedPath
// still points into it. clearContainedExportPayload takes that one away later.
async::Task<> EditorExport::discardRun(std::int64_t token)
{
    if (payloadRun == token)
        return async::Task<>::completed();
    return removeRunFolder(token);
}

// Waits for the folder's removal, then tells the caller whether this run may still change the
// panel and show a notice. False means the editor has gone, or a cancel or a newer run came in
// between. The lifetime is tested first because runIsCurrent reads members.
async::Task<bool> EditorExport::discardFailedRun(std::int64_t token, Alive alive)
{
    auto removing = discardRun(token);
    co_await removing;
    co_return ! alive.isCancelled() && runIsCurrent(token);
}

void EditorExport::startContainedExportEllipsisTimer()
{
    // Ends an earlier loop before a new one starts, as two running together would step the phase
    // twice per interval. Each loop gets a source of its own through emplace.
    stopContainedExportEllipsisTimer();
    ellipsisStop.emplace();
    async::runDetached(ellipsisLoop(ellipsisStop->token()));
}

void EditorExport::stopContainedExportEllipsisTimer()
{
    if (! ellipsisStop.has_value())
        return;
    ellipsisStop->cancel();
    ellipsisStop.reset();
}

async::Task<> EditorExport::ellipsisLoop(async::CancellationToken stop)
{
    while (true)
    {
        auto waiting = async::delay(ellipsisInterval);
        co_await waiting;
        // The phase runs 0, 1, 2 and back to 0, since (2 + 1) % 3 is 0. Outside the exporting
        // stage the loop keeps waiting without refreshing the screen.
        if (services.isMounted() && session.chrome.chromeFields().containedExportStage == ContainedExportStage::exporting)
            services.refresh([this] { own().containedExportEllipsisPhase = (own().containedExportEllipsisPhase + 1) % 3; });
    }
}

void EditorExport::openTabletExportPanel()
{
    if (! services.isMounted())
        return;
    services.hideMasterRack();
    services.refresh([this] {
        session.fields.rightPanel.tabletRightPanelTab = "export";
        session.fields.rightPanel.tabletRightPanelCollapsed = false;
        auto& stage = session.chrome.chromeFields().containedExportStage;
        // A finished export stays on view when the panel is opened again; any other stage goes
        // back to idle.
        if (stage != ContainedExportStage::success)
            stage = ContainedExportStage::idle;
    });
}

void EditorExport::exportButtonTapped()
{
    const auto& panel = session.fields.rightPanel;
    switch (exportButtonStep(panel.tabletRightPanelTab, panel.tabletRightPanelCollapsed,
                             session.chrome.chromeFields().containedExportStage))
    {
        case ExportButtonStep::collapsePanel: services.collapseRightPanel(); return;
        // A case of its own because openTabletExportPanel would set the exporting stage back to
        // idle. This one brings the panel into view and leaves the run's stage and progress as
        // they are.
        case ExportButtonStep::showRunningExport:
            services.hideMasterRack();
            services.refresh([this] {
                session.fields.rightPanel.tabletRightPanelTab = "export";
                session.fields.rightPanel.tabletRightPanelCollapsed = false;
            });
            return;
        case ExportButtonStep::openExportPanel: openTabletExportPanel(); return;
    }
}

// Lit while the settings sheet is open, or while the panel is expanded and shows the export tab or
// has an export running. With the sheet closed, a collapsed panel gives false even during a run.
bool EditorExport::isTabletExportControlActive() const
{
    const auto& panel = session.fields.rightPanel;
    return own().exportSettingsSheetOpen
           || (! panel.tabletRightPanelCollapsed
               && (panel.tabletRightPanelTab == "export"
                   || session.chrome.chromeFields().containedExportStage == ContainedExportStage::exporting));
}

// Works on a copy and stores it only after correction, so no out-of-range value is kept. The
// change is captured by reference, which relies on refresh running its callback before it returns.
void EditorExport::applySettings(const std::function<void(AudioExportSettings&)>& change)
{
    services.refresh([this, &change] {
        auto next = own().audioExportSettings;
        change(next);
        // After the change, so that a newly chosen format decides which sample rate fits.
        next.sampleRate = normalizeExportSampleRateForFormat(next.format, next.sampleRate);
        // NaN is replaced before the clamp, which would hand it back unchanged. A target of -5
        // becomes -2, 0 becomes -0.3, and NaN becomes -1.
        next.normalizeTargetDb = std::isnan(next.normalizeTargetDb) ? -1.0 : std::clamp(next.normalizeTargetDb, -2.0, -0.3);
        own().audioExportSettings = next;
    });
}

// Passing settings along is what keeps exportBody from opening the sheet, which it does only
// without an override.
async::Task<> EditorExport::startFromPanel()
{
    return exportAndNavigate(normalizeAudioExportSettings(own().audioExportSettings));
}

async::Task<std::optional<AudioExportSettings>> EditorExport::showAudioExportSettingsSheet()
{
    if (services.isMounted())
        services.refresh([this] { own().exportSettingsSheetOpen = true; });
    // The sheet is a route above the editor's: an exit meanwhile leaves it up.
    const auto alive = lifetime.token();
    // The error is held back until the open flag has been cleared; otherwise a sheet that failed
    // to open would leave the export control lit.
    std::exception_ptr failure;
    std::optional<AudioExportSettings> chosen;
    try
    {
        auto showing = services.showAudioExportSettingsSheet();
        chosen = co_await showing;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Has to come before any member is used: the sheet can outlive the editor, and the local copy
    // of the token is all that may be read then.
    alive.throwIfCancelled();
    if (services.isMounted())
        services.refresh([this] { own().exportSettingsSheetOpen = false; });
    if (failure)
        std::rethrow_exception(failure);
    co_return chosen;
}

// Writes to the caller's variable, which must outlive the task; exportBody passes one from its own
// frame and awaits the task there. When the sheet throws, the variable stays empty for the second
// try.
async::Task<> EditorExport::pickSettings(std::optional<AudioExportSettings>& picked)
{
    auto showing = showAudioExportSettingsSheet();
    picked = co_await showing;
}

// ---- The run

async::Task<> EditorExport::exportAndNavigate(std::optional<AudioExportSettings> selectedSettingsOverride)
{
    return exportBody(std::move(selectedSettingsOverride), lifetime.token());
}

// Until beginContainedExportProgress hands out a token there is nothing to undo, and the early
// ends simply return. After it, each return has to give the run's folder back through discardRun,
// discardFailedRun or the held folder, or else pass it to the success panel by setting payloadRun.
async::Task<> EditorExport::exportBody(std::optional<AudioExportSettings> override, Alive alive)
{
    if (! services.sessionCurrent() || refusedWhileRecording())
        co_return;
    auto chosen = std::move(override);
    if (! chosen.has_value())
    {
        auto picking = pickSettings(chosen);
        auto firstTry = async::failureOf(picking);
        const auto first = co_await firstTry;
        if (first.error)
        {
            services.debugPrint("Failed to open export dialog: " + async::describeError(first.error));
            if (! services.isMounted())
                co_return;
            // The second try starts from default settings, so the ones stored before are gone even
            // if the sheet fails again.
            services.refresh([this] { own().audioExportSettings = AudioExportSettings {}; });
            auto retrying = pickSettings(chosen);
            auto secondTry = async::failureOf(retrying);
            const auto second = co_await secondTry;
            if (second.error)
            {
                services.debugPrint("Retry open export dialog failed: " + async::describeError(second.error));
                if (services.isMounted())
                    snack("Could not open export options.");
                co_return;
            }
        }
    }
    // An empty choice means the sheet was closed without starting an export, so the run ends
    // without a notice.
    if (! services.isMounted() || ! services.sessionCurrent() || ! chosen.has_value())
        co_return;

    if (services.savesBeforeExport())
    {
        auto saving = services.saveProject();
        auto savingFailure = async::failureOf(saving);
        const auto saved = co_await savingFailure;
        if (saved.error)
        {
            // A project that could not be saved is not exported. The panel has not changed yet, so
            // the notice is all there is to show.
            session.notices.showSmallNotice(session.notices.failureDetail(saved.error));
            co_return;
        }
        if (! services.isMounted() || ! services.sessionCurrent())
            co_return;
    }

    // A take may have started while the sheet was up or the project saved.
    if (refusedWhileRecording())
        co_return;
    const auto settings = normalizeAudioExportSettings(*chosen);
    const auto exportType = exportName(settings.format);
    const auto started = async::Scheduler::current().now();
    analytics::track("export_started", Json { { "project_id", session.project.projectId },
                                              { "export_type", exportType },
                                              { "track_count", session.project.clips.size() } });
    const auto token = beginContainedExportProgress();
    // exportAudioOnlyBody reads activeExportSettings first, so changes made through applySettings
    // while the run goes on touch audioExportSettings and leave this run alone.
    services.refresh([this, &settings] {
        own().audioExportSettings = settings;
        own().activeExportSettings = settings;
    });

    // Gives the panel, just switched to its exporting stage, a frame and 80 ms more to appear
    // before playback stops and the render begins.
    auto framing = async::nextFrame();
    co_await framing;
    if (services.isMounted())
    {
        auto pausing = async::delay(exportPanelPaintDelay);
        co_await pausing;
    }
    if (! runIsCurrent(token))
    {
        // Cleared only by the run that is still the latest. A newer run has stored its own
        // settings here, and a reset by the older one would take them away.
        if (own().containedExportRunToken == token && services.isMounted())
            services.refresh([this] { own().activeExportSettings.reset(); });
        async::runDetached(discardRun(token));
        co_return;
    }
    // The service is a toggle: calling it while nothing plays would start playback instead of
    // stopping it.
    if (services.isPlaying())
    {
        auto stopping = services.togglePlayPause();
        co_await stopping;
    }

    auto rendering = exportAudioOnlyBody(
        [this, token](double value) {
            const double clamped = std::clamp(value, 0.0, 1.0);
            // An engine render goes on after a cancel or a newer start, and its late values must
            // not move the bar of the run now on show.
            if (runIsCurrent(token))
                services.refresh([this, clamped] { own().containedExportProgress = clamped; });
        },
        token, alive);
    const auto path = co_await rendering;
    // Compares the token alone and leaves the cancelled flag out: a cancelled run that is still
    // the latest has to stop the ellipsis and clear its settings, while an overtaken one must
    // leave both to the newer run.
    const bool current = own().containedExportRunToken == token;
    if (current)
        stopContainedExportEllipsisTimer();
    const bool allowed = services.isMounted() && services.sessionCurrent();
    if (allowed && current)
        services.refresh([this] { own().activeExportSettings.reset(); });
    if (! allowed || ! runIsCurrent(token))
    {
        async::runDetached(discardRun(token));
        co_return;
    }

    const auto toIdle = [this] {
        services.refresh([this] {
            session.chrome.chromeFields().containedExportStage = ContainedExportStage::idle;
            own().containedExportProgress = 0.0;
        });
    };
    // An empty path is how exportAudioOnlyBody reports a failure; cancelled and overtaken runs
    // have already left above.
    if (path.empty())
    {
        analytics::track("export_failed", Json { { "project_id", session.project.projectId },
                                                 { "error_code", "cancelled_or_failed" },
                                                 { "error_message", nullptr },
                                                 { "success", false } });
        auto discarding = discardFailedRun(token, alive);
        if (! co_await discarding)
            co_return;
        toIdle();
        // The render has said why already: that stays up for its time, this follows.
        session.notices.queueTranslatedSnackBar(translated("Export canceled or failed."), exportSnackBarMs);
        co_return;
    }

    // Analytics gets the size of the rendered file, and the elapsed time is taken before the save
    // dialog opens, so the user's time in the dialog is not counted.
    auto measuring = async::runOnWorker("export size", [path] { return exportFileSize(path); });
    const auto size = co_await measuring;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(async::Scheduler::current().now() - started);
    analytics::track("export_completed", Json { { "project_id", session.project.projectId },
                                                { "export_type", exportType },
                                                { "duration_ms", elapsed.count() },
                                                { "file_size", size },
                                                { "success", true } });
    auto extension = fs::path(path).extension().string();
    const auto fileName = ExportSaveDialog::buildSuggestedFileName(session.project.projectName, extension);
    ExportSaveDialog dialog(services.saveChooser);
    const auto found = runFolders.find(token);
    // Shared ownership kept in this frame: if the editor closes during the save, its destructor
    // drops the folder from runFolders without deleting it, and this copy is what the code after
    // the wait removes.
    const auto savedFrom = found != runFolders.end() ? found->second : nullptr;
    savingRun = token;
    // A mix saved over the audio a clip plays, over a file an undo step
    // brings back, or over the document, would replace what the project
    // reads with no undo to bring it back.
    std::vector<fs::path> filesInUse;
    // Together with the document and the restorable names below, this is the list saveExportedFile
    // gets to check the target against. A project without a folder adds its clips' files only.
    for (const auto& clip : session.project.clips)
        filesInUse.push_back(clip->file);
    if (! session.project.projectFolder.empty())
    {
        filesInUse.push_back(ProjectManager::projectJsonFile(session.project.projectFolder));
        const auto audio = ProjectManager::audioDir(session.project.projectFolder);
        for (const auto& name : services.restorableAudioFileNames())
            filesInUse.push_back(audio / name);
    }
    auto saving = dialog.saveExportedFile(translated("Save export"), path, fileName, std::move(filesInUse), currentExportCancelToken());
    std::optional<fs::path> savedPath;
    std::exception_ptr saveFailure;
    try
    {
        savedPath = co_await saving;
    }
    catch (...)
    {
        saveFailure = std::current_exception();
    }
    if (alive.isCancelled())
    {
        // The editor went during the save, which has read the run's file now.
        if (savedFrom != nullptr)
            async::runDetached(async::runOnWorker("export folder removal", [savedFrom] { savedFrom->remove(); }));
        co_return;
    }
    // Members may be used from here on, since the lifetime was tested just above. While savingRun
    // is set, the destructor leaves this folder alone.
    savingRun.reset();
    // A cancel or a newer run during the dialog or the copy: the copy stopped and the target kept its bytes.
    if (! services.isMounted() || ! runIsCurrent(token))
    {
        async::runDetached(discardRun(token));
        co_return;
    }
    // A cancellation is not treated as an error: it falls through to the next branch, where the
    // path is still empty, and gets the same plain text as a dialog closed without a choice.
    if (saveFailure && ! async::isCancellation(saveFailure))
    {
        auto discarding = discardFailedRun(token, alive);
        if (! co_await discarding)
            co_return;
        toIdle();
        session.notices.showTranslatedSnackBar(translated("Export failed") + ": " + saveFailureText(saveFailure),
                                               errorSnackBarMs);
        co_return;
    }
    if (! savedPath.has_value())
    {
        auto discarding = discardFailedRun(token, alive);
        if (! co_await discarding)
            co_return;
        toIdle();
        snack("Export canceled or failed.");
        co_return;
    }
    // From now on discardRun leaves this folder alone. It lives as long as the success panel may
    // use the rendered file, that is until the next run begins or the editor is destroyed.
    payloadRun = token;
    services.refresh([this, &path, &savedPath, &fileName] {
        session.fields.rightPanel.tabletRightPanelTab = "export";
        session.fields.rightPanel.tabletRightPanelCollapsed = false;
        session.chrome.chromeFields().containedExportStage = ContainedExportStage::success;
        own().containedExportProgress = 1.0;
        own().containedExportRenderedPath = path;
        own().containedExportSavedPath = savedPath->string();
        // The name the file was saved under, which the chooser may have changed from the suggestion.
        const auto savedName = savedPath->filename().string();
        own().containedExportFileName = savedName.empty() ? fileName : savedName;
    });
}

async::Task<std::filesystem::path> EditorExport::makeRunFolder(std::int64_t token, [[maybe_unused]] Alive alive)
{
    // Copied so that the worker does not read a member of an editor that may close meanwhile. An
    // empty parent selects the work folder's default place.
    auto parent = workParent;
    // Held by this run while it lives: a run that a crash or a kill ended
    // leaves its folder to the next work folder's sweep.
    auto making = async::runOnWorker("export folder", [parent] {
        return parent.empty() ? PrivateWorkFolder::create(PrivateWorkFolder::exportRunPrefix)
                              : PrivateWorkFolder::create(parent, PrivateWorkFolder::exportRunPrefix);
    });
    auto folder = co_await making;
    // Registered under the run's token, which is how the discards and the destructor find it
    // again.
    runFolders[token] = folder;
    co_return folder->path();
}

async::Task<std::string> EditorExport::exportAudioOnly(std::function<void(double)> onProgress)
{
    // Starts no run of its own but works under the latest token, so a cancel that still stands
    // ends it with an empty path.
    return exportAudioOnlyBody(std::move(onProgress), own().containedExportRunToken, lifetime.token());
}

// Returns the finished file's path, or an empty string when the run failed or was dropped;
// failures are told to the user in here. Progress is shared out in fixed parts: preparation up to
// 0.24, the render up to 0.88 when its file is final or 0.72 when a conversion follows, then the
// rest up to 1.0.
async::Task<std::string> EditorExport::exportAudioOnlyBody(std::function<void(double)> onProgress, std::int64_t token,
                                                           Alive alive)
{
    if (session.project.clips.empty())
    {
        snack("No audio tracks selected");
        co_return std::string();
    }
    // The engine's render and the tool's conversion run on after the editor
    // closes: their progress then reports into nothing.
    auto progress = std::make_shared<ExportRunProgress>(ExportRunProgress { [alive, onProgress = std::move(onProgress)](double value) {
        if (! alive.isCancelled())
            onProgress(value);
    } });
    const auto report = [progress](double value) { progress->report(value); };
    report(0.02);
    const auto settings = normalizeAudioExportSettings(own().activeExportSettings.value_or(own().audioExportSettings));
    report(0.06);
    auto preparing = prepareNativeEngineStateForExport(report);
    co_await preparing;
    // Taken once the engine has settled, so the clips described here match what the engine holds
    // for the render.
    const auto snapshot = services.buildNativeExportClipSnapshotJson();
    report(0.10);
    double deviceRate = 0.0;
    {
        auto asking = TrameloEngine::getHostSampleRate();
        auto failure = async::failureOf(asking);
        const auto asked = co_await failure;
        // A failed query leaves the rate at 0.0, which resolveRawRenderSampleRate turns into the
        // settings' rate, so the export goes on without the device's answer.
        if (! asked.error && asking.outcome().succeeded())
            deviceRate = asking.outcome().value();
    }
    const int renderRate = resolveRawRenderSampleRate(deviceRate, settings.sampleRate);
    report(0.16);

    // The engine's file is final only when the plan allows a native WAV and no resampling is due.
    // Settings of 48000 Hz on a 48000 Hz device can go direct; 44100 Hz on the same device gives a
    // raw render at 48000 Hz and a conversion.
    const bool direct = AudioExportPlan::canUseNativeWavExport(exportName(settings.format), exportName(settings.channelMode),
                                                               settings.normalize)
                        && settings.sampleRate == renderRate;
    std::exception_ptr failure;
    std::string result;
    try
    {
        auto making = makeRunFolder(token, alive);
        const auto folder = co_await making;
        report(0.24);
        const auto time = exportMillisText();
        const auto target = folder / ((direct ? "audio_export_" : "audio_export_raw_") + time + ".wav");
        // The raw render is made as 32-bit without dithering, at the device's rate. The chosen bit
        // depth, dithering and sample rate reach the media tool through exportPlanSettings
        // instead, so they are not applied twice.
        auto rendering = direct ? runNativeExportMixWithProgress(snapshot, settings.mp3BitrateKbps, report, target.string(),
                                                                 settings.sampleRate, 0.88, settings.wavBitDepth,
                                                                 settings.wavDithering, token, alive)
                                : runNativeExportMixWithProgress(snapshot, settings.mp3BitrateKbps, report, target.string(),
                                                                 renderRate, 0.72, 32, false, token, alive);
        const auto written = co_await rendering;
        // The engine renders on after a cancel or a newer start: nobody takes
        // this result, so it is neither converted nor reported; the run's
        // folder goes with the run.
        if (! runIsCurrent(token))
            co_return std::string();
        report(direct ? 0.96 : 0.80);
        if (written.empty())
        {
            snack("Export failed");
            co_return std::string();
        }
        auto measuring = async::runOnWorker("export size", [written] { return exportFileSize(written); });
        const auto size = co_await measuring;
        if (size < minimumExportBytes)
        {
            snack("Export failed: Output file missing or too small.");
            co_return std::string();
        }
        if (direct)
        {
            report(1.0);
            co_return written;
        }
        auto converting = EditorChrome::runProgressPulse<std::string>(
            [this, written, settings, renderRate, folder, alive] {
                return convertMixWithExportSettings(written, settings, renderRate, folder, alive);
            },
            report);
        // An empty result means the conversion was cancelled or has told the user already. The raw
        // file is removed in that case too, and the empty path is passed on.
        result = co_await converting;
        report(1.0);
        // The raw render is a quarter of a gigabyte per ten minutes: it goes
        // once converted, and before the run ends: a removal of the run's
        // folder meanwhile would find it gone under it and leave the folder.
        auto removingRaw = async::runOnWorker("export raw removal", [written] {
            std::error_code ignored;
            fs::remove(written, ignored);
        });
        co_await removingRaw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Before the failure is looked at, because notices and log belong to an editor that is no
    // longer there.
    if (alive.isCancelled())
        co_return std::string();
    if (failure)
    {
        const auto text = async::describeError(failure);
        if (! direct)
            services.debugPrint("Full export error: " + text);
        session.notices.showTranslatedSnackBar(exportErrorText(session.notices.failureDetail(failure)), errorSnackBarMs);
        co_return std::string();
    }
    co_return result;
}

async::Task<> EditorExport::prepareNativeEngineStateForExport(std::function<void(double)> onProgress)
{
    return prepareBody(std::move(onProgress), lifetime.token());
}

async::Task<> EditorExport::prepareBody(std::function<void(double)> onProgress, Alive alive)
{
    // The engine's view of the project is kept current as it changes, except
    // for the step still in its engine calls (an undo bringing clips back one
    // by one): the render would leave out what it has not sent yet.
    onProgress(0.08);
    auto settling = services.engineUpdatesSettled();
    co_await settling;
    // prepareBody is awaited outside exportAudioOnlyBody's try block, so this exception ends the
    // whole run of a closed editor instead of turning into an error notice.
    alive.throwIfCancelled();
    onProgress(0.12);
    onProgress(0.14);
}

std::string EditorExport::buildNativeExportClipSnapshotJson() const
{
    return services.buildNativeExportClipSnapshotJson();
}

async::Task<std::string> EditorExport::renderProjectMix(std::function<async::Task<std::string>()> render)
{
    // The render is handed over as a callable, not as a started task, so the engine is not asked
    // to render until the service calls it.
    return services.renderProjectMix(std::move(render));
}

// One read of the engine's fraction done, reported from 0.24 over the span; a failed read is skipped.
async::Task<> EditorExport::reportEngineProgress(double span, std::function<void(double)> onProgress, Alive,
                                                 bool renderEnded)
{
    auto reading = TrameloEngine::getExportProgress();
    auto failure = async::failureOf(reading);
    const auto read = co_await failure;
    if (read.error)
        co_return;
    // NaN counts as 1.0, so a poll during the render skips it and the last reading takes it as
    // finished. With a span of 0.48 a fraction of 0.5 gives 0.24 + 0.24 = 0.48.
    const double fraction = std::isnan(reading.outcome().value()) ? 1.0 : std::clamp(reading.outcome().value(), 0.0, 1.0);
    // Until its worker begins this render the engine still holds the last
    // export's final 1.0; the render's own end is read once its call returns.
    if (fraction >= 1.0 && ! renderEnded)
        co_return;
    onProgress(0.24 + span * fraction);
}

async::Task<> EditorExport::pollNativeProgress(std::shared_ptr<bool> stop, double span, std::function<void(double)> onProgress,
                                               Alive alive)
{
    // Each wait ends the poll with Cancelled once the editor is gone.
    while (! *stop)
    {
        auto reading = reportEngineProgress(span, onProgress, alive, false);
        co_await reading;
        // Asked again because the render may have ended during the reading; without this the
        // caller would wait one more interval for the poll to finish. The flag is a plain bool
        // shared by two coroutines, so both must resume on the same thread.
        if (*stop)
            break;
        auto waiting = async::delay(progressPollInterval);
        co_await waiting;
    }
}

async::Task<std::string> EditorExport::runNativeExportMixWithProgress(std::string snapshotJson, int mp3BitrateKbps,
                                                                      std::function<void(double)> onProgress,
                                                                      std::string outputPath, int sampleRate,
                                                                      double progressEnd, int wavBitDepth,
                                                                      bool wavDithering, std::int64_t token, Alive alive)
{
    const double span = std::max(0.0, progressEnd - 0.24);
    onProgress(0.24);
    // The engine reports the progress of one export: a newer run waits for the older render.
    auto previous = engineRenderDone;
    // Each run puts its own task in engineRenderDone before its first wait and then waits for the
    // one it found there. Run 3, started while run 2 still waits for run 1, thus queues behind run
    // 2. Each way out from here must complete it, or the next run would wait without end.
    async::Completer<> done("export render");
    engineRenderDone = done.task();
    // An error left by the older render is swallowed here, because it concerns that run and must
    // not end this one.
    auto waitingForOlder = async::failureOf(previous);
    co_await waitingForOlder;
    // Cancelled meanwhile: a render nobody takes would only hold up the next run.
    if (! runIsCurrent(token))
    {
        done.complete();
        co_return std::string();
    }

    auto stop = std::make_shared<bool>(false);
    auto polling = pollNativeProgress(stop, span, onProgress, alive);
    ExportMixRequest request;
    request.outPath = outputPath;
    request.clipSnapshotJson = std::move(snapshotJson);
    request.sampleRate = sampleRate;
    request.wavBitDepth = wavBitDepth;
    request.wavDithering = wavDithering;
    request.mp3BitrateKbps = mp3BitrateKbps;
    std::string written;
    std::exception_ptr failure;
    try
    {
        auto rendering = renderProjectMix([request] { return TrameloEngine::exportMix(request); });
        written = co_await rendering;
    }
    catch (...)
    {
        // Held rather than thrown on, since the poll has to be stopped and the next run let go
        // whether the render worked or not.
        failure = std::current_exception();
    }
    *stop = true;
    done.complete();
    // Leaves by an exception, so exportAudioOnlyBody goes straight to its own lifetime test and
    // skips the checks that read members. The render's own error goes first if there is one.
    if (alive.isCancelled())
        std::rethrow_exception(failure ? failure : std::make_exception_ptr(async::Cancelled()));
    // The poll is waited for so that it is over before the closing reading, and its own failure is
    // ignored. That reading accepts a fraction of 1.0, which brings the bar to progressEnd.
    auto endingPoll = async::failureOf(polling);
    co_await endingPoll;
    auto lastReading = reportEngineProgress(span, onProgress, alive, true);
    co_await lastReading;
    if (failure)
        std::rethrow_exception(failure);
    co_return written;
}

async::Task<std::string> EditorExport::convertMixWithExportSettings(std::string inputPath, AudioExportSettings settings,
                                                                    int renderRate, std::filesystem::path folder, Alive alive)
{
    // The format's name doubles as the file extension, so a new format must have a name that works
    // as one.
    const auto extension = exportName(settings.format);
    const auto output = folder / ("audio_export_" + exportMillisText() + "." + extension);
    const auto encode = AudioExportPlan::buildEncodeArgs(exportPlanSettings(settings));
    // Fetched before the worker starts, so the shared pointer is not read from another thread, and
    // the conversion keeps listening to this source when a later run replaces it.
    const auto cancel = currentExportCancelToken();
    // Shown after "Export error: ", so in the user's language; translated here, on the message thread.
    const auto unreadable = translated("The rendered mix could not be read.");
    auto converting = async::runOnWorker("export conversion", [inputPath, encode, extension, output, renderRate, cancel, unreadable] {
        const auto input = MediaToolInput::open(inputPath);
        if (! input.has_value())
            throw std::runtime_error(unreadable);
        // The output is never larger than the 32-bit render resampled up to the 192 kHz ceiling.
        const auto rawBytes = input->file().size();
        const std::uintmax_t budget = std::max<std::uintmax_t>(rawBytes, 1) * 8 + (1u << 20);
        return MediaConversion::exportTo(*input, encode, extension, output, budget, conversionTimeout(rawBytes, renderRate),
                                         cancel);
    });
    MediaConversionResult converted;
    std::exception_ptr failure;
    try
    {
        converted = co_await converting;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // The results are judged in a fixed order: editor gone, exception, cancel, write error, the
    // tool's own failure, and last the file itself. The first that applies decides the text, and
    // the editor and cancel cases stay silent.
    if (alive.isCancelled())
        co_return std::string();
    if (failure)
    {
        session.notices.showTranslatedSnackBar(exportErrorText(session.notices.failureDetail(failure)), exportSnackBarMs);
        co_return std::string();
    }
    // The user asked for this end, and the panel is already idle, so no notice follows.
    if (converted.session.cancelled)
        co_return std::string();
    // The tool's log would say it in English, and a full disk it may even answer with success.
    if (converted.writeErrorNumber != 0)
    {
        session.notices.showTranslatedSnackBar(
            exportErrorText(translated(std::string(fileWriteFailureReason(converted.writeErrorNumber)))), exportSnackBarMs);
        co_return std::string();
    }
    if (! converted.session.succeeded())
    {
        // Shows the tool's log lines as they are, with the translated heading used only when the
        // log is empty.
        session.notices.showTranslatedSnackBar(conversionFailureText(converted.session, translated("Export failed")),
                                               toolFailureSnackBarMs);
        co_return std::string();
    }
    auto measuring = async::runOnWorker("export size", [output] { return exportFileSize(output); });
    const auto size = co_await measuring;
    // A successful exit is not enough: the outcome must say converted, and the file must exist
    // with at least minimumExportBytes. A missing file is measured as 0 and fails the same test.
    if (converted.outcome != MediaConversionOutcome::converted || size < minimumExportBytes)
    {
        snack("Export failed: Output file missing or too small.");
        co_return std::string();
    }
    co_return output.string();
}

} // namespace tramelo
