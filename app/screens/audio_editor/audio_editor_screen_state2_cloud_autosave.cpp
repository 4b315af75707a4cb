// The editor's side of a shared project's cloud autosave: when the cloud
// save timer is armed, when an automatic cloud save may be prepared, how it
// is stopped when the editor must hold still, and the device draft's status
// after every local write. The cloud save itself lives elsewhere; the cloud
// project features are off in this build, so none of this runs for real
// until they come, and a local project never gets here at all.
#include "app/config/cloud_features.h"
#include "app/core/text_units.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "embedding/async/run_detached.h"

namespace tramelo
{

bool AudioEditorScreenState2::cloudProjectsEnabled() const
{
    if (! editorSave.hooks().areCloudProjectsEnabled)
        return config::cloudProjectsEnabled;
    try
    {
        return editorSave.hooks().areCloudProjectsEnabled();
    }
    catch (...)
    {
        return false;
    }
}

bool AudioEditorScreenState2::isEditorBeingLeft() const noexcept
{
    const auto& cloud = stateFields.cloud;
    return cloud.editorExitInFlight || cloud.editorExitInProgress || cloud.editorInBackground;
}

bool AudioEditorScreenState2::canPrepareEditorAutoSave(bool exiting) const
{
    const auto& record = stateObjects.sharedCacheRecord;
    const auto& schedule = stateObjects.editorCloudAutoSave;
    if (! isShown() || ! isSharedEditorSession() || ! canMutateProject() || record == nullptr || schedule == nullptr)
        return false;
    if (! appLifecycleObserver.foreground().appInForeground || (isEditorBeingLeft() && ! exiting))
        return false;
    const auto& cloud = stateFields.cloud;
    if (! editorSave.readyForProjectWrites() || stateFields.access.savingAccountCopy)
        return false;
    // A frozen mix is saved only over a frozen member, never over the original.
    if (trimmed(openProject.mixKind) == "frozen" && record->memberKind != "frozen")
        return false;
    if (! cloudProjectsEnabled())
        return false;
    const auto& transport = stateFields.transport;
    if (transport.isPlaying || transport.wantedPlaying || transport.transportCommandInFlight || editorSave.isRecordingActivity())
        return false;
    if (cloud.compatibilityAudioPreparing || usingCompatibilityAudio || cloud.draftRecoveryFailureMessage.has_value()
        || schedule->isPaused())
        return false;
    return ! cloud.sharedAccessCheckRunning;
}

void AudioEditorScreenState2::cancelCloudAutoSaveTimer()
{
    if (cloudAutoSaveTimer.has_value())
        async::Scheduler::current().cancelTimer(*cloudAutoSaveTimer);
    cloudAutoSaveTimer.reset();
}

void AudioEditorScreenState2::scheduleEditorAutoSave()
{
    if (editorSave.isAudioHeld() || ! isSharedEditorSession())
        return;
    cancelCloudAutoSaveTimer();
    if (! canPrepareEditorAutoSave() || stateFields.cloud.editorCloudSaveInFlight)
        return;
    const auto delay = stateObjects.editorCloudAutoSave->delay();
    if (! delay.has_value())
        return;
    cloudAutoSaveTimer = async::Scheduler::current().postAfter(*delay, [this, alive = lifetime.token()] {
        if (alive.isCancelled())
            return;
        cloudAutoSaveTimer.reset();
        // What held when the timer was armed may have changed since.
        if (! canPrepareEditorAutoSave() || stateFields.cloud.editorCloudSaveInFlight || ! editorSave.hooks().saveEditorToCloud)
            return;
        // The cloud save reports its own failures.
        async::runDetached(editorSave.hooks().saveEditorToCloud(true, false));
    });
}

void AudioEditorScreenState2::quiesceEditorAutoPreparation()
{
    const auto& cloud = stateFields.cloud;
    const bool automaticSaveRunning = cloud.editorCloudSaveInFlight && cloud.editorCloudSaveAutomatic;
    if (! isSharedEditorSession() && ! automaticSaveRunning)
        return;
    cancelCloudAutoSaveTimer();
    // A save that has prepared its upload goes on: stopping it then would
    // leave the cloud halfway.
    if (automaticSaveRunning && ! cloud.editorCloudSavePrepared && stateObjects.editorCloudSaveOperation != nullptr)
        stateObjects.editorCloudSaveOperation->cancel();
}

async::Task<> AudioEditorScreenState2::refreshEditorDeviceDraftStatus()
{
    return deviceDraftStatusImpl(lifetime.token());
}

async::Task<> AudioEditorScreenState2::deviceDraftStatusImpl([[maybe_unused]] Alive alive)
{
    const auto record = stateObjects.sharedCacheRecord;
    auto& cloud = stateFields.cloud;
    if (! isShown() || ! isSharedEditorSession() || record == nullptr || cloud.editorCloudSaveInFlight)
        co_return;
    auto asking = record->hasLocalChanges(false);
    const bool localChanges = co_await asking;
    // The answer is stale once the editor went, the record was replaced or a cloud save began.
    if (! isShown() || stateObjects.sharedCacheRecord != record || cloud.editorCloudSaveInFlight)
        co_return;

    cloud.editorDeviceDraftDirty = localChanges || editorSave.autosaveCoordinator().isDirty();
    refreshAudioEditorView();
    const auto& schedule = stateObjects.editorCloudAutoSave;
    if (localChanges && ! cloud.compatibilityAudioPreparing && schedule != nullptr
        && (cloud.deviceDraftStatusGeneration != cloud.projectChangeGeneration || ! schedule->musicHasUnsavedChanges()))
    {
        cloud.deviceDraftStatusGeneration = cloud.projectChangeGeneration;
        schedule->changed();
    }
    scheduleEditorAutoSave();
}

} // namespace tramelo
