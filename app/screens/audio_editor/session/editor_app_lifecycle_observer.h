#pragma once

// The editor as an observer of the application's lifecycle: the application
// going to the background and coming back, and changes of the window's
// metrics. Leaving the foreground holds the automatic cloud preparation still
// and flushes the comment drafts; coming back completes the foreground
// waiters and re-arms the cloud autosave. Message thread only.

#include "app/screens/audio_editor/editor_app_lifecycle.h"
#include "app/ui/app_lifecycle.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/completer.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tramelo
{

class EditorAppLifecycleObserver
{
public:
    // Whether the application is in front, as last observed.
    struct Foreground
    {
        bool appInForeground = true;
        // Counts the departures to the background.
        std::int64_t appBackgroundGeneration = 0;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        // The editor no longer answers the lifecycle (disposed, or left in
        // the background to its exit task).
        std::function<bool()> ignoresLifecycle;
        // Playback waits for the foreground (deferred, or the audio is held).
        std::function<bool()> playbackWaiting;
        // An engine shutdown of the process is pending: nobody waits for the foreground.
        std::function<bool()> engineShutdownPending;
        // The cloud autosave of a shared editor session: re-armed, or held still.
        std::function<void()> scheduleEditorAutoSave;
        std::function<void()> quiesceEditorAutoPreparation;
        // The editor's lifetime.
        async::CancellationToken alive;
    };

    explicit EditorAppLifecycleObserver(Services services);

    EditorAppLifecycleHooks& hooks() noexcept { return lifecycleHooks; }
    Foreground& foreground() noexcept { return state; }
    const Foreground& foreground() const noexcept { return state; }

    // Starts observing the hooks' lifecycle (none: the application counts as
    // in the foreground throughout); stopObserving ends it.
    void observe();
    void stopObserving() { observation.reset(); }

    void didChangeAppLifecycleState(ui::AppLifecycleState lifecycleState);
    void didChangeMetrics();
    // Completes when the application is in the foreground again; recording flows wait on it.
    async::Task<> awaitForeground();

private:
    async::Task<> awaitForegroundImpl(async::CancellationToken alive);

    Services services;
    EditorAppLifecycleHooks lifecycleHooks;
    Foreground state;
    ui::AppLifecycle::Observation observation;
    std::optional<async::Completer<>> foregroundWaiter;
    bool keyboardWasVisible = false;
};

} // namespace tramelo
