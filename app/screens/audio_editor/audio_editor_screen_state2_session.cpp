// The editor's lifecycle. initState binds the session's services and
// schedules the start-up (session/editor_startup.cpp) one frame later.
// dispose never waits; its engine shutdown becomes the process's pending one, so the next
// editor's start-up waits for it and two editors never drive the engine.
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_detached.h"

namespace tramelo
{

void AudioEditorScreenState2::initState(EditorOpening openingToUse)
{
    opening = std::move(openingToUse);

    authService = opening.authService;
    if (authService != nullptr)
    {
        stateFields.access.authSessionGeneration = authService->sessionGeneration();
        authListenerId = authService->addListener([this] { accountSessionChanged(); });
    }

    appLifecycleObserver.observe();

    // A folder of the shared-project cache is never opened as the user's
    // own, also when the screen did not mark it.
    const bool insideSharedCache = SharedCloudCachePaths::isManaged(opening.projectDir);
    if (! opening.accessContext.has_value() && ! opening.sharedCache && ! insideSharedCache)
        bindAccessPolicy(DawProjectAccessPolicy::local());
    else
    {
        std::unique_ptr<DawProjectAccessPolicy> policy;
        try
        {
            policy = DawProjectAccessPolicy::shared(opening.accessContext, authService);
        }
        catch (const std::exception& error)
        {
            // Any failure to establish shared access fails closed: the start-up
            // then stops before the engine with the reason.
            stateFields.access.accessBlockedMessage = error.what();
            policy = DawProjectAccessPolicy::denied();
        }
        bindAccessPolicy(std::move(policy));
    }

    openProject.projectFolder = opening.projectDir;
    openProject.projectCreatedAtMs = services.nowMicros() / 1000;
    if (! projectPersistence.isAssigned())
        bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>(workerWriteGate()));

    drainProducerUploadsIfCapturing(insideSharedCache || opening.sharedCache);

    async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token()] {
        if (! alive.isCancelled())
            async::runDetached(editorStartup.startEditorSession());
    });
}

void AudioEditorScreenState2::accountSessionChanged()
{
    if (authService == nullptr || stateFields.cloud.editorInBackground)
        return;
    const auto generation = authService->sessionGeneration();
    if (stateFields.access.authSessionGeneration == generation)
        return;
    stateFields.access.authSessionGeneration = generation;
    if (stateObjects.accountMismatch.has_value())
        stateFields.cloud.cloudAutoSyncPaused = false;
    stateObjects.accountMismatch.reset();
    stateFields.access.accountMismatchUserId.reset();
}

void AudioEditorScreenState2::stopListeningToSignIn()
{
    if (authService != nullptr && authListenerId != 0)
        authService->removeListener(authListenerId);
    authListenerId = 0;
}

void AudioEditorScreenState2::dispose()
{
    if (disposed)
        return;
    // A fader still pressed as the screen goes never gets its release: it
    // ends here as the release would, or its live value would stay in the
    // project with no step to take it back.
    endLiveGestures();
    // From here the editor counts as gone: a running start-up ends quietly.
    disposed = true;

    stopListeningToSignIn();
    // A cloud save past its commit point finishes; one before it stops with the editor.
    const auto& cloudSave = stateFields.cloud;
    if (cloudSave.editorCloudSaveInFlight && ! cloudSave.editorCloudSaveCommitted
        && stateObjects.editorCloudSaveOperation != nullptr)
        stateObjects.editorCloudSaveOperation->cancel();
    if (editorAccess.hasPolicy())
        accessPolicy().dispose();
    ++stateFields.waveforms.waveformDetailViewportGeneration;
    waveformDetailProvider.dispose();
    appLifecycleObserver.stopObserving();
    // The meters go dark at once: nothing is left to decay on.
    editorMeters.stopMeterPolling(false);
    editorCloudAutoSave.cancelCloudAutoSaveTimer();
    editorTransport.playbackRoute().stopCallAudioResumeWatch();
    editorTempo.dropPendingProjectTempoUndo();
    editorSave.dispose();
    editorStartup.stopEngineEvents();
    // A refresh or restore still running finds nothing left to report into.
    stateFields.liveMidi.midiClipEngineRefreshGeneration.clear();
    stateFields.startup.deferredHostedInstrumentClips.clear();
    editorLoad.forgetHostedPluginRestores();

    const auto& exit = stateFields.cloud;
    const bool engineStillUp = ! exit.audioShutdownDoneByExit && ! exit.editorEngineReleased;
    // Late progress and a late scan result change nothing from here on.
    stateObjects.desktopPlugins->abandonDesktopPluginScan(engineStillUp);
    if (engineStillUp)
        async::runDetached(shutdownEngineForEditor());
}

bool AudioEditorScreenState2::rejectTransportStartWhileProjectLoading()
{
    return editorStartup.rejectTransportStartWhileProjectLoading();
}

bool AudioEditorScreenState2::rejectTransportStartWhileRendering()
{
    return editorStartup.rejectTransportStartWhileRendering();
}

void AudioEditorScreenState2::trackSuccessfulProjectOpen()
{
    editorStartup.trackSuccessfulProjectOpen();
}

void AudioEditorScreenState2::retryAudioEditorStartup()
{
    editorStartup.retryAudioEditorStartup();
}

async::Task<> AudioEditorScreenState2::editorSessionCompletion() const
{
    return editorStartup.editorSessionCompletion();
}

} // namespace tramelo
