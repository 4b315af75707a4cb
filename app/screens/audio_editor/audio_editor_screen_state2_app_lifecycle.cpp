// The editor as an application observer: the application's going to the
// background and coming back, and changes of the window's metrics. Leaving
// the foreground holds the automatic cloud preparation still and flushes the
// comment drafts; coming back completes the foreground waiters and re-arms
// the cloud autosave.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "embedding/async/frame_scheduler.h"

namespace tramelo
{

namespace
{

// Lets every hook in the set stay optional: an empty one is skipped, where calling it directly
// would throw std::bad_function_call.
void callIfSet(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

// With no lifecycle source the editor counts as being in the foreground and observes nothing.
// Otherwise the flag is seeded from the current state before the observer is added, so the first
// change is compared with a real value.
void AudioEditorScreenState2::observeAppLifecycle()
{
    auto* lifecycle = appLifecycleHookSet.appLifecycle;
    stateFields.audioRoute.appInForeground = lifecycle == nullptr || lifecycle->isResumed();
    if (lifecycle == nullptr)
        return;
    appLifecycleObservation = lifecycle->addObserver({
        [this](ui::AppLifecycleState state) { didChangeAppLifecycleState(state); },
        [this] { didChangeMetrics(); },
    });
}

// Any state but resumed counts as having left the foreground. Hooks run on each call, while the
// foreground flag picks out the real transitions.
void AudioEditorScreenState2::didChangeAppLifecycleState(ui::AppLifecycleState state)
{
    // An editor left in the background belongs to its exit task.
    if (disposed || stateFields.cloud.editorInBackground)
        return;
    const bool resumed = state == ui::AppLifecycleState::resumed;
    const auto& hooks = appLifecycleHookSet;
    if (! resumed)
    {
        callIfSet(hooks.releaseTransportTicker);
        callIfSet(hooks.flushCommentDrafts);
    }
    else
    {
        callIfSet(hooks.refreshMicrophonePermission);
        callIfSet(hooks.resumeCloudComments);
        callIfSet(hooks.refreshAiChatConnection);
        // Taken out of the optional before it completes, so a wait that begins afterwards makes
        // its own completer.
        if (foregroundWaiter.has_value())
            std::exchange(foregroundWaiter, std::nullopt)->complete();
    }

    auto& route = stateFields.audioRoute;
    const bool wasInForeground = route.appInForeground;
    route.appInForeground = resumed;
    // Two non-resumed states in a row raise this by one, because the second finds the flag already
    // false.
    if (wasInForeground && ! resumed)
        ++route.appBackgroundGeneration;

    if (resumed)
    {
        if (! wasInForeground)
            callIfSet(hooks.refreshSharedProjectAccess);
        scheduleEditorAutoSave();
    }
    else
        quiesceEditorAutoPreparation();

    if (resumed && (stateFields.audioHold.audioPlaybackDeferred || editorSave.isAudioHeld()))
        callIfSet(hooks.tryResumeDeferredPlayback);
}

void AudioEditorScreenState2::didChangeMetrics()
{
    // The inset is read after the next frame. The editor may be gone by then, so the token is
    // tested before any member is touched.
    async::FrameScheduler::current().callAfterNextFrame([this, alive = lifetime.token()] {
        if (alive.isCancelled() || ! isShown())
            return;
        const auto& hooks = appLifecycleHookSet;
        const bool keyboardVisible = hooks.bottomViewInset && hooks.bottomViewInset() > 0.0;
        auto& comments = stateFields.comments;
        // True just for the change from visible to hidden; the hook below runs either way and is
        // told which it was.
        const bool keyboardDismissed = comments.keyboardWasVisible && ! keyboardVisible;
        comments.keyboardWasVisible = keyboardVisible;
        if (hooks.commentsKeyboardChanged)
            hooks.commentsKeyboardChanged(keyboardDismissed);
    });
}

async::Task<> AudioEditorScreenState2::awaitEditorForeground() { return awaitForegroundImpl(lifetime.token()); }

async::Task<> AudioEditorScreenState2::awaitForegroundImpl([[maybe_unused]] Alive alive)
{
    // Tested again after each wake, as the application may have left once more. The wait also ends
    // when the editor is no longer shown or an engine shutdown is pending, so returning does not
    // prove that the application is in the foreground.
    while (isShown() && ! stateFields.audioRoute.appInForeground && ! processWide().pendingEngineShutdown.has_value())
    {
        // Waiters share one completer, which a single resume completes.
        if (! foregroundWaiter.has_value())
            foregroundWaiter.emplace("editor-foreground");
        auto waiting = foregroundWaiter->task();
        co_await waiting;
    }
}

} // namespace tramelo
