/*
 * Runs posted turns and timers on the thread that constructed it, with a clock that advance()
 * moves by hand. Background jobs go to the workers, whose callback counts ended jobs and wakes
 * waitForWork. One mutex guards the turns, timers, clock, labels and counters; a turn is taken out
 * under it but run after it is released, so the turn may post or start timers itself.
 */
#include "embedding/async/fake_scheduler.h"

#include <juce_core/juce_core.h>

namespace tramelo::async
{

FakeScheduler::FakeScheduler()
    : messageThread(std::this_thread::get_id()),
      workers(2,
              [this] {
                  {
                      // Counted under the lock, so a waiter cannot miss the change between testing
                      // its condition and going to sleep.
                      const std::lock_guard<std::mutex> guard(lock);
                      ++jobsEnded;
                  }
                  workArrived.notify_all();
              })
{
}

FakeScheduler::~FakeScheduler()
{
    discardPendingWork();
}

std::chrono::milliseconds FakeScheduler::now() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return time;
}

bool FakeScheduler::isMessageThread() const
{
    return std::this_thread::get_id() == messageThread;
}

void FakeScheduler::enqueue(std::function<void()> turn)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        turns.push_back(std::move(turn));
    }
    workArrived.notify_all();
}

bool FakeScheduler::waitForWork(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(lock);
    // The limit is real time, not this scheduler's clock. A job that ended without posting a turn
    // also counts as work.
    const bool arrived = workArrived.wait_for(guard, limit, [this] { return ! turns.empty() || jobsEnded != jobsEndedSeen; });
    // Marks every end so far as seen: with 3 jobs ended and 1 seen, this call returns true, and
    // the next one needs a queued turn or a fourth end.
    jobsEndedSeen = jobsEnded;
    return arrived;
}

Scheduler::TimerId FakeScheduler::startTimer(std::chrono::milliseconds delay, std::function<void()> turn)
{
    const std::lock_guard<std::mutex> guard(lock);
    const auto id = ++lastTimerId;
    // Ordered by due time, then id, so timers due together fire in the order started: two delays
    // of 50 begun at time 100 become (150, 1) and (150, 2).
    timers.emplace(std::make_pair(time + delay, id), std::move(turn));
    return id;
}

void FakeScheduler::cancelTimer(TimerId id)
{
    std::function<void()> cancelled; // destroyed outside the lock
    const std::lock_guard<std::mutex> guard(lock);
    // A linear search, because the id is only the second half of the key. An unknown or already
    // fired id changes nothing.
    for (auto timer = timers.begin(); timer != timers.end(); ++timer)
    {
        if (timer->first.second == id)
        {
            cancelled = std::move(timer->second);
            timers.erase(timer);
            return;
        }
    }
}

void FakeScheduler::runInBackground(std::string label, std::function<void()> job)
{
    {
        // Recorded before the job is handed over, so its label is already listed when the job
        // runs.
        const std::lock_guard<std::mutex> guard(lock);
        jobLabels.push_back(label);
    }
    workers.run(std::move(label), std::move(job));
}

std::vector<std::string> FakeScheduler::startedJobLabels() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return jobLabels;
}

std::size_t FakeScheduler::jobsStarted() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return jobLabels.size();
}

std::optional<std::function<void()>> FakeScheduler::takeNextTurn()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (turns.empty())
        return std::nullopt;

    auto turn = std::move(turns.front());
    turns.pop_front();
    return turn;
}

std::optional<std::function<void()>> FakeScheduler::takeTimerDueBy(std::chrono::milliseconds limit)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (timers.empty() || timers.begin()->first.first > limit)
        return std::nullopt;

    auto first = timers.begin();
    // The clock never goes back: at time 100, a timer due at 130 moves it to 130, while one due at
    // 80 leaves it at 100.
    time = std::max(time, first->first.first);
    auto turn = std::move(first->second);
    timers.erase(first);
    return turn;
}

void FakeScheduler::runPending()
{
    jassert(isMessageThread());
    // Turns posted by these turns run as well, so one that keeps posting another keeps this loop
    // going.
    while (auto turn = takeNextTurn())
        runTurn(*turn);
}

bool FakeScheduler::runOneTurn()
{
    jassert(isMessageThread());
    auto turn = takeNextTurn();
    if (! turn.has_value())
        return false;
    runTurn(*turn);
    return true;
}

void FakeScheduler::advance(std::chrono::milliseconds duration)
{
    // A negative duration counts as zero, which still runs the pending turns and the timers
    // already due.
    const auto target = now() + std::max(duration, std::chrono::milliseconds(0));

    // Turns go first, since they may start or cancel timers within the span.
    runPending();
    // One timer at a time, followed by the turns it posted. With a target of 100 and timers at 30
    // and 60, the first one sees the clock at 30, and a timer it starts with a delay of 20 fires
    // at 50, before the one at 60.
    while (auto timer = takeTimerDueBy(target))
    {
        runTurn(*timer);
        runPending();
    }

    {
        const std::lock_guard<std::mutex> guard(lock);
        // Covers the stretch after the last timer. The maximum matters when a turn called
        // advance() itself and went past this target.
        time = std::max(time, target);
    }
}

bool FakeScheduler::hasPendingTurns() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return ! turns.empty();
}

std::optional<std::chrono::milliseconds> FakeScheduler::nextTimerDue() const
{
    const std::lock_guard<std::mutex> guard(lock);
    if (timers.empty())
        return std::nullopt;
    return timers.begin()->first.first;
}

std::size_t FakeScheduler::pendingTimers() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return timers.size();
}

void FakeScheduler::discardPendingWork()
{
    // Comes before the queues are emptied, since a job still running could post another turn.
    workers.stopAll();

    // Ends only when a pass finds both queues empty.
    for (;;)
    {
        std::deque<std::function<void()>> droppedTurns;
        std::map<std::pair<std::chrono::milliseconds, TimerId>, std::function<void()>> droppedTimers;
        {
            const std::lock_guard<std::mutex> guard(lock);
            if (turns.empty() && timers.empty())
                return;
            droppedTurns.swap(turns);
            droppedTimers.swap(timers);
        }
        // Destroyed here, outside the lock: what they own may post again.
    }
}

} // namespace tramelo::async
