#include "engine_plugin/bridge/recording_worker.h"

namespace tramelo_engine
{

RecordingWorker::RecordingWorker() : juce::ThreadPool(1)
{
}

RecordingWorker::~RecordingWorker()
{
    // A running job completes (and may still append); queued ones are dropped.
    removeAllJobs(true, -1);
    const std::lock_guard<std::mutex> lock(pendingTasksMutex);
    pendingTasks.clear();
}

void RecordingWorker::appendTask(Task task)
{
    const std::lock_guard<std::mutex> lock(pendingTasksMutex);
    pendingTasks.push_back(std::move(task));
}

std::vector<RecordingWorker::Task> RecordingWorker::takeTasks()
{
    std::vector<Task> taken;
    const std::lock_guard<std::mutex> lock(pendingTasksMutex);
    taken.swap(pendingTasks);
    return taken;
}

} // namespace tramelo_engine
