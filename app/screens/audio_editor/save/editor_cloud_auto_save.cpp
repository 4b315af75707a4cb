/*
 * Turns local writes of a shared project into delayed automatic cloud saves. After a local write,
 * the draft status check asks the shared record whether it differs from the cloud, tells the
 * schedule about new edits and arms a one-shot timer. When the timer fires, the conditions are
 * tested again and the save is started through a hook of the editor's save object. The in-flight,
 * prepared and exit flags live in the session's fields, shared with the rest of the editor; the
 * timer's id is the only state kept here.
 */
#include "app/screens/audio_editor/save/editor_cloud_auto_save.h"

#include "app/config/cloud_features.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/screens/audio_editor/access/editor_access_fields.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/save/editor_save.h"
#include "embedding/async/run_detached.h"

#include <utility>

namespace tramelo
{
namespace
{

// Runs in the constructor's initialiser list, so no object exists with an empty service and the
// methods call them untested.
EditorCloudAutoSave::Services requiredCloudAutoSaveServices(EditorCloudAutoSave::Services services)
{
    requireServices("The cloud autosave", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.isSharedEditorSession), "isSharedEditorSession" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.usingCompatibilityAudio), "usingCompatibilityAudio" },
        { static_cast<bool>(services.appInForeground), "appInForeground" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
    });
    return services;
}

} // namespace

EditorCloudAutoSave::EditorCloudAutoSave(Session s, Services v)
    : session(std::move(s)), services(requiredCloudAutoSaveServices(std::move(v)))
{
}

// The hook, once bound, overrides the configured value. A hook that throws counts as "off", so the
// error never reaches the timer callback or the other callers.
bool EditorCloudAutoSave::cloudProjectsEnabled() const
{
    if (! session.save.hooks().areCloudProjectsEnabled)
        return config::cloudProjectsEnabled;
    try
    {
        return session.save.hooks().areCloudProjectsEnabled();
    }
    catch (...)
    {
        return false;
    }
}

bool EditorCloudAutoSave::isEditorBeingLeft() const noexcept
{
    const auto& cloud = session.fields.cloud;
    return cloud.editorExitInFlight || cloud.editorExitInProgress || cloud.editorInBackground;
}

// True also guarantees that the record and the schedule are non-null: `scheduleEditorAutoSave`
// dereferences the schedule on the strength of it.
bool EditorCloudAutoSave::canPrepareEditorAutoSave(bool exiting) const
{
    const auto& record = session.objects.sharedCacheRecord;
    const auto& schedule = session.objects.editorCloudAutoSave;
    if (! services.isShown() || ! services.isSharedEditorSession() || ! services.canMutateProject() || record == nullptr || schedule == nullptr)
        return false;
    // `exiting` lifts only the test for an editor being left; the application must be in the
    // foreground either way.
    if (! services.appInForeground() || (isEditorBeingLeft() && ! exiting))
        return false;
    const auto& cloud = session.fields.cloud;
    if (! session.save.readyForProjectWrites() || session.access.savingAccountCopy)
        return false;
    // A frozen mix is saved only over a frozen member, never over the original.
    if (trimmed(session.project.mixKind) == "frozen" && record->memberKind != "frozen")
        return false;
    if (! cloudProjectsEnabled())
        return false;
    // Playback that is wanted but not yet running, or whose commands are still draining, blocks
    // the save just as running playback does.
    const auto& transport = session.fields.transport;
    if (transport.isPlaying || transport.transportWantsPlaying || transport.transportCommandDrainActive || session.save.isRecordingActivity())
        return false;
    if (cloud.compatibilityAudioPreparing || services.usingCompatibilityAudio() || session.access.draftRecoveryFailureMessage.has_value()
        || schedule->isPaused())
        return false;
    return ! session.access.sharedAccessCheckRunning;
}

void EditorCloudAutoSave::cancelCloudAutoSaveTimer()
{
    if (cloudAutoSaveTimer.has_value())
        async::Scheduler::current().cancelTimer(*cloudAutoSaveTimer);
    cloudAutoSaveTimer.reset();
}

void EditorCloudAutoSave::scheduleEditorAutoSave()
{
    if (session.save.isAudioHeld() || ! services.isSharedEditorSession())
        return;
    // Cancelled before the conditions are tested: if they fail, or the schedule gives no delay,
    // nothing stays armed. Otherwise the new delay replaces the old one, so two timers never run
    // side by side.
    cancelCloudAutoSaveTimer();
    if (! canPrepareEditorAutoSave() || session.fields.cloud.editorCloudSaveInFlight)
        return;
    const auto delay = session.objects.editorCloudAutoSave->delay();
    if (! delay.has_value())
        return;
    // The token is copied into the callback and tested before any member is touched, since `this`
    // may be gone by then.
    cloudAutoSaveTimer = async::Scheduler::current().postAfter(*delay, [this, alive = session.alive] {
        if (alive.isCancelled())
            return;
        // The timer has fired, so its id is forgotten first and `timerArmed()` turns false even if
        // no save follows.
        cloudAutoSaveTimer.reset();
        // What held when the timer was armed may have changed since.
        if (! canPrepareEditorAutoSave() || session.fields.cloud.editorCloudSaveInFlight || ! session.save.hooks().saveEditorToCloud)
            return;
        // The cloud save reports its own failures.
        async::runDetached(session.save.hooks().saveEditorToCloud(true, false));
    });
}

void EditorCloudAutoSave::quiesceEditorAutoPreparation()
{
    // A running save counts here only if it is automatic; any other cloud save is left to finish.
    const auto& cloud = session.fields.cloud;
    const bool automaticSaveRunning = cloud.editorCloudSaveInFlight && cloud.editorCloudSaveAutomatic;
    if (! services.isSharedEditorSession() && ! automaticSaveRunning)
        return;
    cancelCloudAutoSaveTimer();
    // A save that has prepared its upload goes on: stopping it then would
    // leave the cloud halfway.
    if (automaticSaveRunning && ! cloud.editorCloudSavePrepared && session.objects.editorCloudSaveOperation != nullptr)
        session.objects.editorCloudSaveOperation->cancel();
}

async::Task<> EditorCloudAutoSave::refreshEditorDeviceDraftStatus()
{
    return deviceDraftStatusImpl(session.alive);
}

async::Task<> EditorCloudAutoSave::deviceDraftStatusImpl([[maybe_unused]] async::CancellationToken alive)
{
    // Copied, so that it can be compared after the wait with the record the session holds then.
    const auto record = session.objects.sharedCacheRecord;
    auto& cloud = session.fields.cloud;
    if (! services.isShown() || ! services.isSharedEditorSession() || record == nullptr || cloud.editorCloudSaveInFlight)
        co_return;
    auto asking = record->hasLocalChanges(false);
    const bool localChanges = co_await asking;
    // The answer is stale once the editor went, the record was replaced or a cloud save began.
    if (! services.isShown() || session.objects.sharedCacheRecord != record || cloud.editorCloudSaveInFlight)
        co_return;

    // Edits the local autosave has not written yet count as well, though only changes found in the
    // record reach the schedule below.
    cloud.editorDeviceDraftDirty = localChanges || session.save.autosaveCoordinator().isDirty();
    services.refreshAudioEditorView();
    const auto& schedule = session.objects.editorCloudAutoSave;
    // Tells the schedule once per edit generation. With the project at 5 and the last report at 4,
    // `changed()` runs and 5 is noted; another local write at 5 does not repeat it, unless the
    // schedule no longer counts the music as unsaved.
    if (localChanges && ! cloud.compatibilityAudioPreparing && schedule != nullptr
        && (cloud.deviceDraftStatusGeneration != cloud.projectChangeGeneration || ! schedule->musicHasUnsavedChanges()))
    {
        cloud.deviceDraftStatusGeneration = cloud.projectChangeGeneration;
        schedule->changed();
    }
    scheduleEditorAutoSave();
}

} // namespace tramelo
