#pragma once

#include "embedding/async/scheduler.h"
#include "embedding/async/worker_pool.h"

#include <atomic>
#include <map>
#include <memory>

namespace tramelo::async
{

// The application's scheduler: turns are juce::MessageManager::callAsync
// messages, timers are one-shot juce::Timers, jobs run on a thread pool.
// Create and destroy it on the message thread while JUCE is initialised.
class JuceScheduler final : public Scheduler
{
public:
    JuceScheduler();
    ~JuceScheduler() override;

    std::chrono::milliseconds now() const override;
    bool isMessageThread() const override;
    void cancelTimer(TimerId id) override;
    // Drops every pending delayed turn while JUCE's timer thread still exists:
    // a timer left over when it goes would be stale for the next one.
    void cancelAllTimers();
    void runInBackground(std::string label, std::function<void()> job) override;

    // Turns posted and not yet run, or worker jobs whose completion is still
    // to be posted: a quit waits for them while the loop still turns, since
    // once it stops a completion posted from a worker is dropped there, and
    // the frame waiting for it with it (message thread). A job counts until
    // what it posted is queued, so there is no gap between the two.
    bool hasWorkInFlight() const noexcept { return postedTurns > 0 || workers.jobsInFlight() > 0; }

protected:
    void enqueue(std::function<void()> turn) override;
    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> turn) override;

private:
    class OneShotTimer;

    void fire(TimerId id);

    // Posted messages check this before touching a scheduler that may be gone.
    std::shared_ptr<JuceScheduler*> liveness;
    std::map<TimerId, std::unique_ptr<OneShotTimer>> timers;
    TimerId lastTimerId = 0;
    std::atomic<int> postedTurns { 0 };
    WorkerPool workers;
};

} // namespace tramelo::async
