/*
 * Runs one job until an attempt succeeds. A retry waits for the next frame and attempts the job;
 * success settles the completer, and a failure goes to the error step with a callback that leads
 * back to retry.
 */
#include "app/screens/audio_editor/editor_exit_task.h"

#include "embedding/async/frame_scheduler.h"

namespace tramelo
{

std::shared_ptr<EditorExitTask> EditorExitTask::create(Run run, OnError onError)
{
    return std::shared_ptr<EditorExitTask>(new EditorExitTask(std::move(run), std::move(onError)));
}

EditorExitTask::EditorExitTask(Run runToUse, OnError onErrorToUse) : run(std::move(runToUse)), onError(std::move(onErrorToUse)) {}

void EditorExitTask::retry()
{
    if (running || isDone())
        return;
    // Set before the frame arrives, so a second retry in between is ignored.
    running = true;
    async::FrameScheduler::current().callAfterNextFrame([self = shared_from_this()] { self->attempt(); });
}

void EditorExitTask::attempt()
{
    async::Task<> attempting;
    try
    {
        attempting = run();
    }
    catch (...)
    {
        attempting = async::Task<>::failed(std::current_exception());
    }
    attempting.onComplete([self = shared_from_this()](const async::Outcome<void>& outcome) {
        // Cleared before the error step, which may call retry at once.
        self->running = false;
        if (outcome.succeeded())
        {
            self->done.complete();
            return;
        }
        // A cancelled attempt means its editor went: nobody is left to ask.
        if (outcome.wasCancelled() || ! self->onError)
            return;
        // Weak, so a stored retry does not keep the task alive.
        std::weak_ptr<EditorExitTask> weak = self;
        self->onError(outcome.error(), [weak] {
            if (const auto task = weak.lock())
                task->retry();
        });
    });
}

} // namespace tramelo
