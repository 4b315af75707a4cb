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
    void runInBackground(std::string label, std::function<void()> job) override;

    // Turns posted and not yet run: a quit waits for them to run while the
    // loop still turns (message thread).
    bool hasPostedTurns() const noexcept { return postedTurns > 0; }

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
