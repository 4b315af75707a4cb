/*
 * Moves finished recording work onto the message thread: a poster queues a message, which takes
 * the worker's tasks and runs them there. The poster holds only a weak reference to the
 * dispatcher, so it can be copied to other threads and outlive it.
 */
#include "engine_plugin/bridge/recording_task_dispatcher.h"

#include "engine_plugin/bridge/recording_worker.h"

#include <juce_events/juce_events.h>

namespace tramelo_engine
{

RecordingTaskDispatcher::RecordingTaskDispatcher(RecordingWorker& taskWorker, std::function<void()> check)
    : worker(taskWorker), readinessCheck(std::move(check)), liveness(std::make_shared<Liveness>(Liveness { this }))
{
}

RecordingTaskDispatcher::~RecordingTaskDispatcher()
{
    // Messages still queued find the token gone (it is only read on the
    // message thread, where this destructor runs).
    liveness.reset();
}

RecordingTaskDispatcher::Poster RecordingTaskDispatcher::makePoster() const
{
    std::weak_ptr<Liveness> token = liveness;
    return [token](bool checkReadiness) {
        juce::MessageManager::callAsync([token, checkReadiness] {
            if (const auto alive = token.lock())
                alive->dispatcher->handleTaskMessage(checkReadiness);
        });
    };
}

void RecordingTaskDispatcher::handleTaskMessage(bool checkReadiness)
{
    // The list is emptied before any task runs, so a task appended meanwhile waits for a later
    // message.
    auto tasks = worker.takeTasks();
    for (auto& task : tasks)
        if (task)
            task();
    if (checkReadiness && readinessCheck)
        readinessCheck();
}

} // namespace tramelo_engine
