#pragma once

#include "embedding/async/scheduler.h"
#include "embedding/async/worker_pool.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tramelo::async
{

// A scheduler for tests. Posted turns wait in a queue until the test runs
// them; time stands still until advance() moves it, firing due timers in
// due order without any real waiting. Worker jobs still run on real threads,
// so jobsInFlight() tells a test when it must wait for them. The thread that
// creates it is its message thread.
class FakeScheduler final : public Scheduler
{
public:
    FakeScheduler();
    ~FakeScheduler() override;

    std::chrono::milliseconds now() const override;
    bool isMessageThread() const override;
    void cancelTimer(TimerId id) override;
    void runInBackground(std::string label, std::function<void()> job) override;

    // Runs queued turns, and those they queue, until none is left.
    void runPending();
    // Runs the oldest queued turn alone; false when none is queued. For a
    // test that must act between two particular turns.
    bool runOneTurn();

    // Moves time forward by the duration. Each timer that falls due fires at
    // its own time (ties in the order they were set), and the turns it queues
    // run before the next one fires.
    void advance(std::chrono::milliseconds duration);

    bool hasPendingTurns() const;
    std::optional<std::chrono::milliseconds> nextTimerDue() const;
    // Timers set and neither fired nor cancelled.
    std::size_t pendingTimers() const;
    int jobsInFlight() const noexcept { return workers.jobsInFlight(); }

    // The label of every worker job started so far, in order: what a test
    // reads to see that work went off the message thread.
    std::vector<std::string> startedJobLabels() const;
    // How many, without copying them.
    std::size_t jobsStarted() const;

    // Blocks until a turn is queued or a worker job ends (either since the
    // last call), or the limit passes; returns whether one of them happened.
    // A test waiting for jobs blocks here instead of spinning a core.
    bool waitForWork(std::chrono::milliseconds limit);

    // For teardown: waits for running jobs, then drops queued turns and timers
    // unrun (dropping them may queue more, which is dropped too).
    void discardPendingWork();

protected:
    void enqueue(std::function<void()> turn) override;
    TimerId startTimer(std::chrono::milliseconds delay, std::function<void()> turn) override;

private:
    std::optional<std::function<void()>> takeNextTurn();
    std::optional<std::function<void()>> takeTimerDueBy(std::chrono::milliseconds limit);

    const std::thread::id messageThread;
    mutable std::mutex lock;
    std::chrono::milliseconds time { 0 };
    std::deque<std::function<void()>> turns;
    // Keyed by (due time, id): ids rise, so ties keep the order they were set in.
    std::map<std::pair<std::chrono::milliseconds, TimerId>, std::function<void()>> timers;
    TimerId lastTimerId = 0;
    std::condition_variable workArrived;
    std::uint64_t jobsEnded = 0;
    std::uint64_t jobsEndedSeen = 0;
    std::vector<std::string> jobLabels;
    WorkerPool workers;
};

} // namespace tramelo::async
