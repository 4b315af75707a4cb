#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace tramelo_engine
{

// Held by value or unique_ptr only: juce::ThreadPool has no virtual destructor.
// The one-thread pool of the recording methods' slow work, with the tasks
// its jobs leave for the message thread. Tasks dropped unrun release their
// method results, which then answer an "unanswered" error themselves.
class RecordingWorker final : public juce::ThreadPool
{
public:
    using Task = std::function<void()>;

    RecordingWorker();
    ~RecordingWorker();

    // Any thread: appends under the lock.
    void appendTask(Task task);
    // Message thread: takes the whole list in one exchange.
    std::vector<Task> takeTasks();

    // A prepared session was confirmed to the application and not used up.
    std::atomic<bool> preparedRecordingHeld { false };

private:
    std::mutex pendingTasksMutex;
    std::vector<Task> pendingTasks;
};

} // namespace tramelo_engine
