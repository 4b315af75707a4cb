/*
 * Turns foreground and background changes of the application into calls on the editor's services
 * and hooks, and keeps the foreground flag up to date. observe() seeds that flag and subscribes;
 * didChangeAppLifecycleState then moves it and runs the work tied to each direction.
 * awaitForeground shares one completer with that handler: the waiting side makes it, the resume
 * takes it away and completes it. Services are checked at construction and called directly,
 * whereas hooks may be unset and are tested first.
 */
#include "app/screens/audio_editor/session/editor_app_lifecycle_observer.h"

#include "embedding/common/required_services.h"
#include "embedding/async/frame_scheduler.h"

#include <utility>

namespace tramelo
{

namespace
{

void callIfSet(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

EditorAppLifecycleObserver::Services requiredLifecycleServices(EditorAppLifecycleObserver::Services services)
{
    requireServices("The editor's lifecycle observer", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.ignoresLifecycle), "ignoresLifecycle" },
        { static_cast<bool>(services.playbackWaiting), "playbackWaiting" },
        { static_cast<bool>(services.engineShutdownPending), "engineShutdownPending" },
        { static_cast<bool>(services.scheduleEditorAutoSave), "scheduleEditorAutoSave" },
        { static_cast<bool>(services.quiesceEditorAutoPreparation), "quiesceEditorAutoPreparation" },
    });
    return services;
}

} // namespace

EditorAppLifecycleObserver::EditorAppLifecycleObserver(Services s) : services(requiredLifecycleServices(std::move(s))) {}

void EditorAppLifecycleObserver::observe()
{
    auto* lifecycle = lifecycleHooks.appLifecycle;
    state.appInForeground = lifecycle == nullptr || lifecycle->isResumed();
    if (lifecycle == nullptr)
        return;
    observation = lifecycle->addObserver({
        [this](ui::AppLifecycleState changed) { didChangeAppLifecycleState(changed); },
        [this] { didChangeMetrics(); },
    });
}

void EditorAppLifecycleObserver::didChangeAppLifecycleState(ui::AppLifecycleState lifecycleState)
{
    // An editor left in the background belongs to its exit task.
    if (services.ignoresLifecycle())
        return;
    // Only resumed counts as the foreground; each other state is handled as a departure.
    const bool resumed = lifecycleState == ui::AppLifecycleState::resumed;
    const auto& hooks = lifecycleHooks;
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
        // The member is emptied before the completion, so a later wait makes a fresh completer
        // instead of finding a finished one.
        if (foregroundWaiter.has_value())
            std::exchange(foregroundWaiter, std::nullopt)->complete();
    }

    const bool wasInForeground = state.appInForeground;
    state.appInForeground = resumed;
    // Two background states in a row after a resume raise the count by one, not two.
    if (wasInForeground && ! resumed)
        ++state.appBackgroundGeneration;

    if (resumed)
    {
        if (! wasInForeground)
            callIfSet(hooks.refreshSharedProjectAccess);
        services.scheduleEditorAutoSave();
    }
    else
        services.quiesceEditorAutoPreparation();

    if (resumed && services.playbackWaiting())
        callIfSet(hooks.tryResumeDeferredPlayback);
}

void EditorAppLifecycleObserver::didChangeMetrics()
{
    // The token is captured by value and read before anything reached through this, as the editor
    // may be gone by the next frame.
    async::FrameScheduler::current().callAfterNextFrame([this, alive = services.alive] {
        if (alive.isCancelled() || ! services.isShown())
            return;
        const auto& hooks = lifecycleHooks;
        const bool keyboardVisible = hooks.bottomViewInset && hooks.bottomViewInset() > 0.0;
        // True once per dismissal: insets of 300, 0, 0 give false, true, false.
        const bool keyboardDismissed = keyboardWasVisible && ! keyboardVisible;
        keyboardWasVisible = keyboardVisible;
        if (hooks.commentsKeyboardChanged)
            hooks.commentsKeyboardChanged(keyboardDismissed);
    });
}

async::Task<> EditorAppLifecycleObserver::awaitForeground() { return awaitForegroundImpl(services.alive); }

async::Task<> EditorAppLifecycleObserver::awaitForegroundImpl([[maybe_unused]] async::CancellationToken alive)
{
    // The loop also ends for an editor that is gone or a pending engine shutdown, so a return does
    // not prove that the application is in front.
    while (services.isShown() && ! state.appInForeground && ! services.engineShutdownPending())
    {
        if (! foregroundWaiter.has_value())
            foregroundWaiter.emplace("editor-foreground");
        auto waiting = foregroundWaiter->task();
        co_await waiting;
    }
}

} // namespace tramelo
