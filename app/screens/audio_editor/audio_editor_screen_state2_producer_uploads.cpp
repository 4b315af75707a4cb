#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "embedding/async/run_detached.h"

namespace tramelo
{

void AudioEditorScreenState2::drainProducerUploadsIfCapturing(bool insideSharedCache)
{
    // Sessions recorded while capture was on wait for the user's consent to
    // still hold: with capture switched off nothing of them is sent.
    if (! stateFields.producerCapture.producerCaptureEnabled || ! canMutateProject() || insideSharedCache
        || ! lifecycleHookSet.drainPendingProducerUploads)
        return;
    // Errors of the drain are ignored; the sessions stay queued for a later one.
    async::runDetached(lifecycleHookSet.drainPendingProducerUploads());
}

void AudioEditorScreenState2::recordProducerManualEdit(std::string, Json)
{
    // Producer capture and its data collector come with their own change;
    // until then capture cannot be switched on and no report is kept.
}

} // namespace tramelo
