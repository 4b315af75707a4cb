#pragma once

#include "embedding/async/loop_alarm.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/worker_pool.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace tramelo::async
{

// The application's scheduler: turns are juce::MessageManager::callAsync
// messages, delayed turns ring one alarm on the message loop, jobs run on a
// thread pool.
// Create and destroy it on the message thread while JUCE is initialised.
class JuceScheduler final : public Scheduler
{
public:
    JuceScheduler();
    ~JuceScheduler() override;

    std::chrono::milliseconds now() const override;
    bool isMessageThread() const override;
    void cancelTimer(TimerId id) override;
    // Drops every pending delayed turn and leaves the message loop, so a next
    // loop (a test's fresh message manager) starts with none.
    void cancelAllTimers();
    void runInBackground(std::string label, std::function<void()> job) override;

    // Turns posted and not yet run, or worker jobs whose completion is still
    // to be posted: a quit waits for them while the loop still turns, since
    // once it stops a completion posted from a worker is dropped there, and
    // the frame waiting for it with it (message thread). A job counts until
    // what it posted is queued, so there is no gap between the two.
    // A turn dropped unrun with its loop counts no more.
    bool hasWorkInFlight() const noexcept { return *postedTurns > 0 || workers.jobsInFlight() > 0; }

protected:
    void enqueue(std::function<void()> turn) override;
    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> turn) override;

private:
    using Due = std::pair<LoopAlarm::Clock::time_point, TimerId>;

    struct DelayedTurn
    {
        LoopAlarm::Clock::time_point due;
        std::function<void()> turn;
    };

    void queueDueTurns();
    void dropDelayedTurns();
    void runDueTurns();
    void armForEarliest();

    // Posted messages check this before touching a scheduler that may be gone.
    std::shared_ptr<JuceScheduler*> liveness;
    std::map<TimerId, DelayedTurn> timers;
    // The same turns by time, then by start: those due together run in the order they were started.
    std::set<Due> byDue;
    // Turns still pending when their loop goes can never ring, and their owners went with it.
    LoopAlarm alarm { [this] { queueDueTurns(); }, [this] { dropDelayedTurns(); } };
    TimerId lastTimerId = 0;
    // Shared with the posted messages, which may outlive the scheduler.
    std::shared_ptr<std::atomic<int>> postedTurns = std::make_shared<std::atomic<int>>(0);
    WorkerPool workers;
};

} // namespace tramelo::async
