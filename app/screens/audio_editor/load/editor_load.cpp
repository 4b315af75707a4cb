// Project load: the document's header before the engine bracket; rows,
// clips, row states and automation inside one project-clip-load bracket of
// the engine; then the engine's verdict, a rollback when it refuses, and the
// transport settle and undo restore. The whole document is decoded on a
// worker before anything changes, and nothing here writes the project folder.
#include "app/screens/audio_editor/load/editor_load.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/load/project_document_decoding.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/core/debug_log.h"
#include "app/core/project_presence.h"
#include "embedding/common/required_services.h"
#include "app/core/json_fields.h"
#include "app/core/sha.h"
#include "app/core/text_units.h"
#include "app/main/framework_error.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/transport/transport_loop.h"
#include "app/models/clip_row_lookup.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/project_document_builder.h"
#include "app/screens/audio_editor/project_document_reader.h"
#include "app/screens/audio_editor/project_load_migrations.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

std::chrono::milliseconds loopNow()
{
    return async::Scheduler::current().now();
}

std::int64_t elapsedMs(std::chrono::milliseconds since)
{
    return std::max<std::int64_t>(0, (loopNow() - since).count());
}

JuceMutationResult reasonOrInternalFailure(const std::optional<JuceMutationResult>& held)
{
    return held.value_or(JuceMutationResult::internalFailure);
}

} // namespace

EditorLoad::EditorLoad(Session session, Services s)
    : openProject(session.project),
      stateFields(session.fields),
      stateObjects(session.objects),
      rowTable(session.rowTable),
      editorNotices(session.notices),
      undoHistory(session.undo),
      editorRows(session.rows),
      editorClips(session.clips),
      clipIndex(session.clipIndex),
      waveforms(session.waveforms),
      waveformDetailProvider(session.waveformDetail),
      lifetime(std::move(session.alive)),
      services(std::move(s))
{
    requireServices("The editor's project load", {
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.nowMicros), "nowMicros" },
        { static_cast<bool>(services.projectDir), "projectDir" },
        { static_cast<bool>(services.persistence), "persistence" },
        { static_cast<bool>(services.clearAutosaveDirty), "clearAutosaveDirty" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.noticeHost), "noticeHost" },
        { static_cast<bool>(services.showDialog), "showDialog" },
        { static_cast<bool>(services.hideMasterRack), "hideMasterRack" },
        { static_cast<bool>(services.refreshProjectSettingsView), "refreshProjectSettingsView" },
        { static_cast<bool>(services.ensurePlaybackRouteReady), "ensurePlaybackRouteReady" },
        { static_cast<bool>(services.keepNewerDocumentUnwritten), "keepNewerDocumentUnwritten" },
        { static_cast<bool>(services.retryDesktopPluginRestore), "retryDesktopPluginRestore" },
    });
}

const std::vector<ProjectLoadIssue>& EditorLoad::projectLoadIssues() const noexcept
{
    return loadIssues;
}

bool EditorLoad::projectPublicationFailed() const noexcept
{
    return stateFields.startup.projectClipPublicationRolledBack;
}

const HostedPluginRestoreEntries& EditorLoad::hostedPluginRestoreEntries() const noexcept
{
    return pluginRestoreEntries;
}

void EditorLoad::preserveRejectedProjectTrack(const Json& entry, std::int64_t position,
                                                           JuceMutationResult reason)
{
    tramelo::preserveRejectedProjectTrack(openProject, entry, position, reason);
}

struct EditorLoad::ProjectLoadAttempt
{
    DecodedProject decoded;
    ProjectLoadRollbackSnapshot snapshot;
    std::set<std::int64_t> ensuredRows;
    // Why the rows made before admission stopped short; a clip past them fails with it.
    std::exception_ptr rowsStopped;
    std::vector<EditorClip> restoredClips;
    std::size_t clipCountBefore = 0;
    std::chrono::milliseconds contentEnded { 0 };   // when the work inside the bracket ended
    ProjectLoadSummary summary;
    std::chrono::milliseconds started { 0 };
};

async::Task<bool> EditorLoad::loadProjectIfAny()
{
    return loadProjectBody(lifetime);
}

void EditorLoad::resetPerLoadCollections()
{
    loadIssues.clear();
    openProject.preservedTracks.clear();
    pluginRestoreEntries.clear();
    stateFields.startup.unavailablePluginIds.clear();
    stateFields.startup.deferredHostedInstrumentClips.clear();
    editorClips.sampleDurations().clear();
    ++stateFields.waveforms.waveformDetailViewportGeneration;
    waveformDetailProvider.clear();
    waveforms.clear();
    // The clip indexes are rebuilt by the first duration update after the clips.
    clipIndex.invalidate();
    stateFields.clips.clipOperationIndexesInitialized = false;

    auto& browser = stateFields.sampleBrowser;
    browser.sampleBrowserVisible = false;
    browser.sampleBrowserExpanded = false;
    browser.sampleDragActive = false;
    browser.desktopFileDragDurationPath.reset();
    browser.sampleBrowserViewState = SampleBrowserViewState {};
    stateFields.rightPanel.tabletRightPanelCollapsed = true;
    stateFields.rightPanel.tabletRightPanelHandleDragging = false;
    services.hideMasterRack();
    stateFields.aiLibrary.aiLibrarySnapshotSignature.reset();
    ++stateFields.aiLibrary.aiLibrarySnapshotGeneration;
}

async::Task<bool> EditorLoad::loadProjectBody(Alive alive)
{
    auto& startup = stateFields.startup;
    if (startup.loadedOnce)
        co_return true;
    if (startup.projectLoadAttempted)
        co_return false;
    startup.projectLoadAttempted = true;
    startup.isProjectLoading = true;

    ProjectLoadAttempt attempt;
    attempt.started = loopNow();
    bool loaded = false;
    try
    {
        auto running = runProjectLoad(attempt, alive);
        co_await running;
        loaded = startup.loadedOnce;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        reportProjectLoadFailure(std::current_exception());
    }

    startup.isProjectLoading = false;
    auto& summary = attempt.summary;
    summary.success = loaded;
    summary.rows = editorRows.rowCount();
    summary.activeClips = static_cast<std::int64_t>(openProject.clips.size());
    summary.preservedClips = static_cast<std::int64_t>(openProject.preservedTracks.size());
    summary.totalMs = elapsedMs(attempt.started);
    debugPrint(summary.line());
    co_return loaded;
}

void EditorLoad::reportProjectLoadFailure(std::exception_ptr error)
{
    stateFields.startup.loadedOnce = false;
    // Nothing of a half-loaded project may be written.
    services.clearAutosaveDirty();
    debugPrint(std::string(projectLoadFailedPrefix) + describeException(error));
    reportFrameworkError({ error, "audio editor project loading", "while restoring an audio project" });
    async::reportError("audio editor project loading", error);
}

async::Task<> EditorLoad::runProjectLoad(ProjectLoadAttempt& attempt, Alive alive)
{
    resetPerLoadCollections();

    // Before the document is read: from then on its audio is this copy's too.
    if (stateObjects.projectPresence == nullptr)
    {
        auto marking = async::runOnWorker("project-presence", [folder = projectDir()]() -> std::shared_ptr<ProjectPresence> {
            try
            {
                return ProjectPresence::enter(folder);
            }
            catch (const std::exception& error)
            {
                debugPrint(std::string("Could not mark the project open for other running copies: ") + error.what());
                return nullptr;
            }
        });
        stateObjects.projectPresence = co_await marking;
    }

    auto reading = persistence().loadProjectState(projectDir());
    auto read = co_await reading;
    // Before anything reads the mutation gate: the whole session sees the
    // project as one it may not change.
    const bool newerDocument = integerField(read.state, "version").value_or(1) > currentProjectDocumentVersion;
    if (newerDocument)
        services.keepNewerDocumentUnwritten();

    ProjectReadContext context([](const fs::path& file) {
        std::error_code ignored;
        return fs::is_regular_file(file, ignored);
    });
    context.projectFolder = projectDir();
    context.currentTempoBpm = openProject.tempo;
    context.currentProjectName = openProject.projectName;
    context.nowMicros = services.nowMicros();
    context.producerCaptureOffered = stateFields.producerCapture.canShowProducerCaptureUiSetting;
    context.canMutateProject = canMutateProject();
    // Handed over, not copied: copying a large project's decoded form would
    // be one long slice of the message thread.
    auto decoding = async::runOnWorker("project-load-decode", [document = std::move(read.state), context]() mutable {
        return std::make_shared<DecodedProject>(decodeProjectDocument(std::move(document), std::move(context)));
    });
    try
    {
        attempt.decoded = std::move(*co_await decoding);
    }
    catch (...)
    {
        stateFields.startup.projectDocumentUnreadable = true;
        throw;
    }

    // The recovery notice comes before every other notice of the load.
    if (read.recoveryMessage.has_value())
        if (auto message = trimmed(*read.recoveryMessage); ! message.empty())
            loadIssues.push_back({ ProjectLoadIssueType::recoveredFromBackup, "Recovered Project Backup", message });
    if (newerDocument)
        loadIssues.push_back(newerDocumentVersionIssue());

    auto rollback = captureProjectLoadRollbackSnapshot();
    attempt.snapshot = co_await rollback;
    auto header = applyProjectHeader(attempt, alive);
    co_await header;

    // Inside the bracket the engine defers chain rebuilds and schedule
    // publication to its end, so the audio thread never sees half a project.
    // Closed exactly once, also after a failure inside; when the editor went,
    // nothing of it is touched after the close.
    attempt.contentEnded = loopNow();   // stands when the bracket fails to open
    auto bracket = TrameloEngine::withinProjectClipLoad(bracketWork(alive, [&] { return restoreProjectContentInsideBracket(attempt, alive); }));
    const auto [engineResult, failure] = co_await bracket;
    attempt.summary.nativeFinalizeMs = elapsedMs(attempt.contentEnded);
    attempt.summary.nativeTransactions = 1;
    attempt.summary.nativeDetailedFinalizations = 1;
    attempt.summary.nativeResult = engineResult;

    const auto effective = failure != nullptr ? JuceMutationResult::internalFailure : engineResult;
    if (! succeeded(effective))
    {
        std::vector<Json> rawTracks(attempt.decoded.tracks().begin(), attempt.decoded.tracks().end());
        auto rollingBack = rollbackFailedProjectClipPublication(std::move(rawTracks), attempt.clipCountBefore,
                                                                attempt.restoredClips, effective,
                                                                std::move(attempt.snapshot), alive);
        co_await rollingBack;
    }
    appendPreservedProjectTrackNotice();
    if (failure != nullptr)
        std::rethrow_exception(failure);
    if (! succeeded(engineResult))
        throw EditorStateError("native_project_load_publication_failed:" + mutationResultName(engineResult));

    auto settling = settleTransportAfterProjectLoad(attempt.decoded.document, attempt.decoded.rowsMovedByMigration,
                                                    attempt.restoredClips, alive);
    co_await settling;
}

async::Task<> EditorLoad::applyProjectHeader(ProjectLoadAttempt& attempt, Alive alive)
{
    auto& decoded = attempt.decoded;
    auto& document = decoded.document;
    const auto& loaded = decoded.loaded.project;
    auto& project = openProject;

    stateFields.provenance.commentMusicDigest = decoded.commentMusicDigest;
    // The name comes with the id: the frame shows the folder's name until then.
    project.projectId = ProjectManager::ensureProjectIdInJson(document);
    project.projectName = loaded.projectName;
    project.projectCreatedAtMs = loaded.projectCreatedAtMs;

    project.masterGain = loaded.masterGain;
    project.masterPan = loaded.masterPan;
    // Saved chains are kept as stored and written back by the next save.
    project.masterEffects = loaded.masterEffects;
    auto master = syncNativeMasterStaticState(project.masterGain, project.masterPan, alive);
    co_await master;

    project.libraryAccountId = loaded.libraryAccountId;
    project.cloudAccountId = loaded.cloudAccountId;
    project.cloudGroupId = loaded.cloudGroupId;
    project.cloudPublicationId = loaded.cloudPublicationId;
    project.cloudPublishedName = loaded.cloudPublishedName;
    project.cloudProjectId = loaded.cloudProjectId;
    project.cloudWorkspaceId = loaded.cloudWorkspaceId;
    project.cloudOrganizationId = loaded.cloudOrganizationId;
    project.cloudDocumentRevision = loaded.cloudDocumentRevision;
    project.cloudSourceFingerprint = loaded.cloudSourceFingerprint;
    project.cloudSyncedAt = loaded.cloudSyncedAt;
    project.familyId = loaded.familyId;
    project.mixKind = loaded.mixKind;
    project.forkedFromProjectId = loaded.forkedFromProjectId;
    project.assistantChat = loaded.assistantChat;
    project.compatibilityProjectionMetadata = loaded.compatibilityProjectionMetadata;
    project.usingCompatibilityAudio = false;
    stateFields.provenance.isBundledDemoProject = ! decoded.loaded.bundledDemoAssetPath.empty();
    stateFields.provenance.frozenPluginNamesByRow = Json::object();

    project.requiresProjectNaming = loaded.requiresProjectNaming;
    project.tempo = loaded.tempo;
    project.projectKey = loaded.projectKey;
    project.timeSignatureNumerator = loaded.timeSignatureNumerator;
    project.timeSignatureDenominator = loaded.timeSignatureDenominator;
    project.tempoStretchEnabled = loaded.tempoStretchEnabled;
    project.tempoStretchPreservePitchDefault = loaded.tempoStretchPreservePitchDefault;

    // The reader forces keyboard MIDI off without the right to change the
    // project; the engine hears the outcome either way.
    project.settings = loaded.settings;
    project.settings.useDeviceSampleRate = true;
    TrameloEngine::setDesktopKeyboardMidiForwardingEnabled(project.settings.desktopKeyboardMidiEnabled);

    auto loop = syncNativeLoopRegion();
    co_await loop;
    auto metronome = syncMetronomeTimingToEngine();
    co_await metronome;
    auto enabling = TrameloEngine::setMetronomeEnabled(project.settings.metronomeEnabled);
    co_await enabling;
    auto volume = TrameloEngine::setMetronomeVolume(project.settings.metronomeVolume);
    co_await volume;
    auto settings = applyAudioEngineSettingsToNative("projectLoad", false);
    co_await settings;

    // Carried by the next save; the load itself never writes the file.
    document["lastOpenedAt"] = services.nowMicros() / 1000;
    static_cast<void>(alive);
}

std::function<async::Task<>()> EditorLoad::bracketWork(Alive alive, std::function<async::Task<>()> work)
{
    // The work reaches into the editor and the load's frames, which are gone
    // once the lifetime ends: it is asked first, with a token of its own.
    return [alive = std::move(alive), work = std::move(work)] {
        alive.throwIfCancelled();
        return work();
    };
}

async::Task<> EditorLoad::syncNativeMasterStaticState(double gain, double pan, [[maybe_unused]] Alive alive)
{
    co_await TrameloEngine::setMasterGain(gain);
    co_await TrameloEngine::setMasterPan(pan);
    co_await TrameloEngine::setMasterGainAutomationPoints({});
    co_await TrameloEngine::setMasterPanAutomationPoints({});
    co_await TrameloEngine::clearMasterEffectAutomation();
}

async::Task<> EditorLoad::syncNativeLoopRegion()
{
    const auto& settings = openProject.settings;
    const auto& recording = stateFields.recording;
    const bool recordingAllowsLoop = ! recording.recordingStartPending
                                     && (! recording.isRecordingAudio || stateFields.midiRecording.isRecordingMidi);
    const auto loop = playedTransportLoop(settings.loopEnabled, settings.loopStartMs, settings.loopEndMs);
    co_await TrameloEngine::setLoopRegion(loop.isActive() && recordingAllowsLoop,
                                          static_cast<double>(loop.startMs) / 1000.0,
                                          static_cast<double>(loop.endMs) / 1000.0);
}

async::Task<> EditorLoad::syncMetronomeTimingToEngine()
{
    return syncMetronomeTimingBody(lifetime);
}

async::Task<> EditorLoad::syncMetronomeTimingBody([[maybe_unused]] Alive alive)
{
    co_await TrameloEngine::setMetronomeBpm(openProject.tempo);
    co_await TrameloEngine::setMetronomeTimeSignature(openProject.timeSignatureNumerator,
                                                      openProject.timeSignatureDenominator);
}

async::Task<bool> EditorLoad::applyAudioEngineSettingsToNative(std::string reason, bool notifyOnFailure)
{
    return applyEngineSettingsBody(std::move(reason), notifyOnFailure, lifetime);
}

async::Task<bool> EditorLoad::applyEngineSettingsBody(std::string reason, bool notifyOnFailure, Alive alive)
{
    if (engineSettingsApplyInFlight)
        co_return false;
    engineSettingsApplyInFlight = true;
    struct ClearInFlight
    {
        EditorLoad& state;
        Alive alive;
        ~ClearInFlight()
        {
            // Ended by the editor going: there is no flag or popup left.
            if (alive.isCancelled())
                return;
            state.engineSettingsApplyInFlight = false;
            state.refreshEditorAndSettingsPopup();
        }
    } clearInFlight { *this, alive };
    // The popup's menus read the flag and, at the end, the size the device adopted.
    refreshEditorAndSettingsPopup();

    auto& settings = openProject.settings;
    co_await TrameloEngine::setMidiInputChannelFilter(settings.midiInputChannel);
    if (stateFields.recording.isRecordingAudio)
    {
        if (notifyOnFailure)
            editorNotices.showSmallNotice(editorNotices.translated("Stop recording before changing audio device settings"));
        co_return false;
    }
    const auto& devices = stateFields.audioDevices;
    const auto inputs = devices.inputDeviceChannelCount <= 0
                            ? std::int64_t { 0 }
                            : std::max<std::int64_t>(1, std::min(devices.inputDeviceChannelCount,
                                                                 devices.inputChannelStart + devices.inputChannelCount));
    const bool configured = co_await TrameloEngine::configureAudioDevice(settings.sampleRate, settings.bufferSize,
                                                                         inputs, reason);
    if (! configured)
    {
        if (notifyOnFailure)
            editorNotices.showSmallNotice(editorNotices.translated("Could not apply audio device settings"));
        co_return false;
    }
    const auto diagnostics = co_await TrameloEngine::getEngineDiagnostics();
    const auto rate = static_cast<std::int64_t>(std::llround(diagnostics.sampleRate));
    const Json rateValue = rate;
    const Json sizeValue = diagnostics.bufferSize;
    const bool rateListed = normalizeDawSampleRate(&rateValue) == rate;
    const bool sizeListed = normalizeDawBufferSize(&sizeValue) == diagnostics.bufferSize;
    // The device may run at another allowed rate or size: the editor adopts it.
    if ((rateListed && rate != settings.sampleRate) || (sizeListed && diagnostics.bufferSize != settings.bufferSize))
    {
        if (rateListed)
            settings.sampleRate = rate;
        if (sizeListed)
            settings.bufferSize = diagnostics.bufferSize;
    }
    // The prepared recording inputs were made for the old device settings.
    stateFields.recordingReadiness.preparedInputChannelStart.reset();
    stateFields.recordingReadiness.preparedInputChannelCount.reset();
    co_return true;
}

async::Task<EditorLoad::ProjectLoadRollbackSnapshot> EditorLoad::captureProjectLoadRollbackSnapshot()
{
    ProjectLoadRollbackSnapshot snapshot;
    snapshot.rowLayout = editorRows.captureRowLayoutSnapshot();
    snapshot.rowUiById = editorRows.captureRowUiStateById();
    snapshot.masterGain = openProject.masterGain;
    snapshot.masterPan = openProject.masterPan;
    snapshot.selectedRowId = editorRows.rowIdAt(stateFields.selection.selectedRowIndex);
    // Saved captures: the slots of plug-ins missing here come back with a rollback too.
    auto& chains = *stateObjects.effectChains;
    const auto rowCount = static_cast<std::int64_t>(openProject.rows.size());
    for (std::int64_t index = 0; index < rowCount && index < static_cast<std::int64_t>(openProject.rows.size()); ++index)
    {
        auto capturing = chains.captureSavedRowEffects(index);
        auto row = co_await capturing;
        if (row.rowId >= 0)
            snapshot.rowEffects[row.rowId] = std::move(row.effects);
    }
    auto capturingMaster = chains.captureSavedMasterEffects();
    snapshot.masterEffects = (co_await capturingMaster).effects;
    co_return snapshot;
}

async::Task<> EditorLoad::restoreProjectContentInsideBracket(ProjectLoadAttempt& attempt, Alive alive)
{
    // The engine's finalisation is timed from here, however the content ends.
    struct MarkEnd
    {
        std::chrono::milliseconds& at;
        ~MarkEnd() { at = loopNow(); }
    } markEnd { attempt.contentEnded };

    auto& decoded = attempt.decoded;
    openProject.trackGroups = decoded.loaded.project.trackGroups;
    editorRows.forgetSentTrackGroups();
    attempt.clipCountBefore = openProject.clips.size();

    auto& summary = attempt.summary;
    const auto rowsStarted = loopNow();
    auto rows = restoreRowsFromProjectJson(decoded.savedRows, decoded.tracks(), alive);
    co_await rows;
    summary.rowRestoreMs = elapsedMs(rowsStarted);

    const auto clipsStarted = loopNow();
    auto clips = admitSavedClips(attempt, alive);
    co_await clips;
    summary.clipAdmissionMs = elapsedMs(clipsStarted);

    const auto syncStarted = loopNow();
    std::vector<std::int64_t> every(openProject.clips.size());
    for (std::size_t i = 0; i < every.size(); ++i)
        every[i] = static_cast<std::int64_t>(i);
    auto batch = editorClips.syncDeferredClipTimelineBatchToEngine(std::move(every), true);
    co_await batch;
    auto fades = editorClips.syncAllClipFadesToEngine();
    co_await fades;
    editorClips.updateOverallDurationIfNeeded({}, {}, true);
    stateFields.clips.clipOperationIndexesInitialized = true;
    summary.deferredSyncMs = elapsedMs(syncStarted);

    auto states = restoreSavedRowStates(attempt, alive);
    co_await states;

    // Each saved chain follows its row to the row's index and id now and is
    // rebuilt in the engine; what does not rebuild stays saved and becomes a notice.
    const auto effectsStarted = loopNow();
    openProject.rowEffects.clear();
    openProject.leadRowOwnEffects.clear();
    std::vector<RowEffectsSnapshot> rowChains;
    for (const auto& [index, chain] : decoded.loaded.rowEffectsByRow)
        if (index < openProject.rows.size())
            rowChains.push_back({ static_cast<std::int64_t>(index), openProject.rows[index].rowId, chain });
    // A lead row's saved chain goes to its group's chain, as its row calls
    // do; the chain of its own beside it goes to the row itself.
    std::vector<RowEffectsSnapshot> ownChains;
    for (const auto& [index, chain] : decoded.loaded.leadRowOwnEffectsByRow)
        if (index < openProject.rows.size() && trackGroupLedBy(openProject.trackGroups, openProject.rows[index].rowId) != nullptr)
            ownChains.push_back({ static_cast<std::int64_t>(index), openProject.rows[index].rowId, chain });
    // The plug-ins the project needs are tested against the catalogue: a scan first while it is unknown.
    const auto namesPlugin = [](const EffectChain& chain) {
        return std::any_of(chain.begin(), chain.end(), [](const EffectSnapshot& slot) { return slot.pluginOrigin == "third_party"; });
    };
    const bool needsPlugins =
        namesPlugin(decoded.loaded.project.masterEffects)
        || std::any_of(rowChains.begin(), rowChains.end(), [&](const RowEffectsSnapshot& row) { return namesPlugin(row.effects); })
        || std::any_of(ownChains.begin(), ownChains.end(), [&](const RowEffectsSnapshot& row) { return namesPlugin(row.effects); })
        || ! stateFields.startup.deferredHostedInstrumentClips.empty();
    auto scanning = stateObjects.desktopPlugins->scanBeforeDependencyCheck(needsPlugins);
    co_await scanning;
    alive.throwIfCancelled();
    auto effects = restoreSavedEffectChainsDuringProjectLoad(std::move(rowChains), std::move(ownChains),
                                                             decoded.loaded.project.masterEffects, alive);
    co_await effects;
    auto instruments = restoreDeferredHostedInstrumentLoadsDuringProjectLoad(alive);
    co_await instruments;
    summary.effectsRestoreMs = elapsedMs(effectsStarted);

    if (services.refreshAutomationTargetsForAllRows)
    {
        auto refreshing = services.refreshAutomationTargetsForAllRows(false);
        co_await refreshing;
    }
    // The saved curves play as saved: every row's and the master's reach the engine.
    auto automating = editorRows.syncNativeAutomationForAllRows();
    co_await automating;
}

async::Task<> EditorLoad::restoreSavedEffectChainsDuringProjectLoad(std::vector<RowEffectsSnapshot> rowChains,
                                                                   std::vector<RowEffectsSnapshot> ownChains,
                                                                   EffectChain masterEffects, Alive alive)
{
    auto& chains = *stateObjects.effectChains;
    // The load retries what its plug-ins now allow: a slot counts as missing
    // only by its plug-in, never because an earlier restore left it out.
    EditorEffectChains::RestoreOptions options;
    options.isUnavailable = [&chains](const EffectSnapshot& effect) {
        return effect.pluginOrigin == "third_party" && chains.pluginUnavailable(effect.effectId);
    };
    options.logger = [](const std::string& line) { debugPrint(line); };
    const auto loading = [this](const std::vector<HostedPluginRestoreEntry>& before) {
        for (const auto& entry : before)
            setHostedPluginRestoreEntry(entry.copyWith("Restoring plugin from saved project state.", HostedPluginRestoreStatus::loading));
    };
    const auto entriesOf = [this](HostedPluginRestoreScope scope, std::int64_t rowId) {
        std::vector<HostedPluginRestoreEntry> found;
        for (const auto& entry : pluginRestoreEntries.all())
            if (entry.scope == scope && (scope != HostedPluginRestoreScope::rowEffect || entry.rowId == rowId))
                found.push_back(entry);
        return found;
    };
    for (auto& snapshot : rowChains)
    {
        const auto count = snapshot.effects.size();
        openProject.rowEffects[snapshot.rowId] = snapshot.effects;
        debugPrint("[ProjectLoad] restore row FX row=" + std::to_string(snapshot.row) + " count=" + std::to_string(count));
        chains.registerPendingRowEffectRestores(snapshot);
        loading(entriesOf(HostedPluginRestoreScope::rowEffect, snapshot.rowId));
        const auto label = "Row " + std::to_string(snapshot.row + 1) + " FX";
        const auto row = snapshot.row;
        auto restoring = chains.restoreSavedRowEffects(std::move(snapshot), options);
        const auto result = co_await restoring;
        alive.throwIfCancelled();
        debugPrint("[ProjectLoad] restored row FX row=" + std::to_string(row) + " failures=" + std::to_string(result.failures.size()));
        chains.recordEffectRestoreIssues(result, label);
    }
    for (auto& snapshot : ownChains)
    {
        const auto label = "Row " + std::to_string(snapshot.row + 1) + " FX";
        auto restoring = chains.restoreLeadRowOwnEffects(std::move(snapshot), options);
        const auto result = co_await restoring;
        alive.throwIfCancelled();
        chains.recordEffectRestoreIssues(result, label);
    }
    MasterEffectsSnapshot master { std::move(masterEffects) };
    debugPrint("[ProjectLoad] restore master FX count=" + std::to_string(master.effects.size()));
    chains.registerPendingMasterEffectRestores(master);
    loading(entriesOf(HostedPluginRestoreScope::masterEffect, -1));
    auto restoringMaster = chains.restoreSavedMasterEffects(std::move(master), options);
    const auto result = co_await restoringMaster;
    alive.throwIfCancelled();
    debugPrint("[ProjectLoad] restored master FX failures=" + std::to_string(result.failures.size()));
    chains.recordEffectRestoreIssues(result, "Master FX");
}

async::Task<> EditorLoad::ensureTrackRowReady(ProjectLoadAttempt& attempt, std::int64_t rowIndex,
                                                           Alive alive)
{
    if (attempt.ensuredRows.contains(rowIndex))
        co_return;
    // The engine is not asked again for a row it already refused or failed to make.
    if (attempt.rowsStopped != nullptr && rowIndex >= editorRows.rowCount())
        std::rethrow_exception(attempt.rowsStopped);
    auto ensuring = editorRows.ensureRowIndexExists(rowIndex);
    if (! co_await ensuring)
        throw EditorStateError("project_row_restore_failed");
    attempt.ensuredRows.insert(rowIndex);
    static_cast<void>(alive);
}

async::Task<> EditorLoad::admitSavedClips(ProjectLoadAttempt& attempt, Alive alive)
{
    auto& decoded = attempt.decoded;
    auto& loaded = decoded.loaded.project;
    // The reader kept the entries it could not admit; every other entry, in
    // list order, is one of its decoded clips.
    for (auto& [key, kept] : loaded.preservedTracks)
        openProject.preservedTracks[key] = kept;
    std::set<std::int64_t> preservedPositions;
    for (const auto& [key, kept] : loaded.preservedTracks)
        preservedPositions.insert(kept.position);

    // Where each decoded clip goes: its entry's list position and its row.
    struct Placement
    {
        std::int64_t position;
        std::int64_t rowIndex;
    };
    std::vector<Placement> placements;
    const ClipRowLookup savedRowOf(loaded.rows);
    std::int64_t highestRow = -1;
    const auto count = static_cast<std::int64_t>(decoded.tracks().size());
    for (std::int64_t position = 0; position < count && placements.size() < loaded.clips.size(); ++position)
    {
        if (preservedPositions.contains(position))
            continue;
        const auto& candidate = *loaded.clips[placements.size()];
        // The reader kept aside the clips whose position names no row it may make.
        const auto rowIndex = static_cast<std::int64_t>(
            savedRowOf.find(candidate.rowId, candidate.rowIndex).value_or(static_cast<std::size_t>(candidate.rowIndex)));
        placements.push_back({ position, rowIndex });
        highestRow = std::max(highestRow, rowIndex);
    }

    // Every row a clip needs, made before the first admission: the editor
    // takes them in one install, where a clip at a time would install the
    // whole row list once per new row. The rows come out as the clips would
    // have made them one by one; a clip past where they stopped fails there.
    if (highestRow >= editorRows.rowCount())
    {
        try
        {
            auto making = editorRows.ensureRowIndexExists(highestRow);
            if (! co_await making)
                attempt.rowsStopped = std::make_exception_ptr(EditorStateError("project_row_restore_failed"));
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            // A failure after every row went in (the rows' install itself)
            // fails the load here: no clip would meet it later.
            if (editorRows.rowCount() > highestRow)
                throw;
            attempt.rowsStopped = std::current_exception();
        }
    }

    for (std::size_t next = 0; next < placements.size(); ++next)
    {
        const auto [position, rowIndex] = placements[next];
        const auto& entry = decoded.tracks()[static_cast<std::size_t>(position)];
        auto candidate = *loaded.clips[next];
        auto ready = ensureTrackRowReady(attempt, rowIndex, alive);
        co_await ready;

        // MIDI clips wait for the editor's MIDI admission; until then they
        // are kept as saved and retried at every open.
        if (candidate.isMidi())
        {
            preserveRejectedProjectTrack(entry, position, JuceMutationResult::internalFailure);
            continue;
        }

        const auto before = openProject.clips.size();
        auto held = std::make_shared<std::optional<JuceMutationResult>>();
        EditorClips::AudioClipAdd add;
        add.file = candidate.file;
        add.rowIndex = rowIndex;
        add.startMs = candidate.offset * 1000.0;
        add.label = candidate.label;
        add.trimStart = candidate.trimStartRequested;
        if (candidate.trimEndRequested > candidate.trimStartRequested)
            add.trimEnd = candidate.trimEndRequested;
        add.startWaveform = false;
        add.rowAlreadyEnsured = true;
        add.notifyUi = false;
        add.updateProjectDuration = false;
        add.assumeFreshEngineDefaults = true;
        add.onAdmissionResult = [held](JuceMutationResult result) { *held = result; };
        add.settings = std::move(candidate);
        auto adding = editorClips.addAudioTrackFromProjectFile(std::move(add));
        co_await adding;
        if (openProject.clips.size() > before)
            attempt.restoredClips.push_back(openProject.clips.back());
        else
            preserveRejectedProjectTrack(entry, position, reasonOrInternalFailure(*held));
    }
    anchorPreservedProjectTracksToRows(openProject, loaded.rows);
}

async::Task<> EditorLoad::restoreSavedRowStates(ProjectLoadAttempt& attempt, Alive alive)
{
    const auto& loaded = attempt.decoded.loaded.project;
    const auto count = std::min({ loaded.rowStates.size(), openProject.rows.size(), openProject.rowStates.size() });
    for (std::size_t i = 0; i < count; ++i)
    {
        openProject.rowStates[i] = loaded.rowStates[i];
        auto& row = openProject.rows[i];
        if (i < loaded.rows.size())
        {
            const auto& saved = loaded.rows[i];
            row.roleOverride = saved.roleOverride;
            row.groupId = saved.groupId;
            row.inputDeviceName = saved.inputDeviceName;
            row.inputChannelStart = saved.inputChannelStart;
            row.inputChannelCount = saved.inputChannelCount;
        }
        const auto index = static_cast<std::int64_t>(i);
        co_await TrameloEngine::setRowGain(index, openProject.rowStates[i].gain);
        co_await TrameloEngine::setRowPan(index, openProject.rowStates[i].pan);
    }
    auto audible = editorRows.recomputeAudibleState();
    co_await audible;
    auto display = editorRows.ensureLoadedAutomationDisplayRowsExist();
    co_await display;
    static_cast<void>(alive);
}

async::Task<> EditorLoad::settleTransportAfterProjectLoad(const Json& document, bool rowsMovedByMigration,
                                                          std::vector<EditorClip> restoredClips, Alive alive)
{
    stateFields.transport.transportPosition = std::chrono::microseconds(0);
    co_await TrameloEngine::setTransportSeconds(0.001);
    co_await TrameloEngine::setTransportSeconds(0.0);
    co_await TrameloEngine::setMetronomeTransportMs(0.0);
    // The loaded project plays at once from here, on a route readied for it.
    auto route = services.ensurePlaybackRouteReady("projectLoad");
    co_await route;
    auto stabilizing = editorRows.stabilizeAutomationTargetsAfterProjectLoad();
    co_await stabilizing;
    // The saved steps name rows by their places and ids as saved, which a
    // migration that moved the rows gave to others: rebuilt, they would undo
    // onto the wrong rows.
    if (rowsMovedByMigration)
        undoHistory.leaveSavedHistoryOut("the rows were moved by their migration");
    else
    {
        auto history = undoHistory.restore(document, lifetime);
        co_await history;
    }
    if (! isShown())
        co_return;   // abandoned: the editor went away during the load

    auto& startup = stateFields.startup;
    auto& provenance = stateFields.provenance;
    provenance.sourceRequiresUnhostedPlugins = provenance.sourceRequiresUnhostedPlugins || ! startup.unavailablePluginIds.empty()
                                               || ! stateObjects.unavailableEffectSnapshots.empty();
    stateFields.access.listenOnlyBaselineUndoDepth = static_cast<std::int64_t>(undoHistory.manager().undoDepth());
    stateFields.access.listenOnlyInMemoryDirty = false;
    startup.loadedOnce = true;
    refreshAudioEditorView();
    startWaveformExtractionAfterNextFrame(restoredClips);
    startup.loadedProjectTrackCount = static_cast<std::int64_t>(ProjectManager::extractTrackCount(document));
    static_cast<void>(alive);
}

void EditorLoad::startWaveformExtractionAfterNextFrame(std::vector<EditorClip> restoredClips)
{
    // Admission deferred the waveforms; they start once the loaded project has been drawn.
    async::FrameScheduler::current().callAfterNextFrame([this, restoredClips = std::move(restoredClips), alive = lifetime] {
        if (alive.isCancelled() || ! isShown())
            return;
        for (const auto& clip : restoredClips)
            waveforms.startWaveformExtraction(clip);
        // Row effect views made before the chains were restored read them again.
        if (const auto& registrations = stateObjects.fxPanelRegistrations)
            for (std::int64_t row = 0; row < editorRows.rowCount(); ++row)
                registrations->rowFxRefresh(row);
    });
}

void EditorLoad::appendPreservedProjectTrackNotice()
{
    if (auto notice = preservedProjectTrackNotice(openProject.preservedTracks))
        loadIssues.push_back(std::move(*notice));
}

} // namespace tramelo
