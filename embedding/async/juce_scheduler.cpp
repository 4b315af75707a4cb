#include "embedding/async/juce_scheduler.h"

#include "embedding/debug_output.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace tramelo::async
{

JuceScheduler::JuceScheduler()
    : liveness(std::make_shared<JuceScheduler*>(this)),
      workers(std::max(2, juce::SystemStats::getNumCpus() - 1))
{
}

JuceScheduler::~JuceScheduler()
{
    liveness.reset();
    workers.stopAll();
    dropDelayedTurns();
}

std::chrono::milliseconds JuceScheduler::now() const
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes()));
}

bool JuceScheduler::isMessageThread() const
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

namespace
{
// Counts a posted turn until it runs or its message goes unrun (dropped
// with its loop), whichever comes first.
class PostedTurnMark
{
public:
    explicit PostedTurnMark(std::shared_ptr<std::atomic<int>> countToUse) : count(std::move(countToUse)) { ++*count; }
    ~PostedTurnMark() { release(); }
    PostedTurnMark(const PostedTurnMark&) = delete;
    PostedTurnMark& operator=(const PostedTurnMark&) = delete;

    void release() noexcept
    {
        if (auto counted = std::exchange(count, nullptr))
            --*counted;
    }

private:
    std::shared_ptr<std::atomic<int>> count;
};
} // namespace

void JuceScheduler::enqueue(std::function<void()> turn)
{
    const std::weak_ptr<JuceScheduler*> alive = liveness;
    auto mark = std::make_shared<PostedTurnMark>(postedTurns);
    const bool posted = juce::MessageManager::callAsync([alive, mark, turn = std::move(turn)] {
        mark->release();
        if (auto self = alive.lock())
            (*self)->runTurn(turn);
    });

    if (! posted)
        writeDebugOutput("JuceScheduler: no message loop; a posted call was dropped\n");
}

Scheduler::TimerId JuceScheduler::startTimer(std::chrono::milliseconds delay, std::function<void()> turn)
{
    jassert(isMessageThread());
    const auto id = ++lastTimerId;
    // No loop could ring it, and the loop that comes next is another's: kept,
    // it would wait there for ever, ahead of that loop's own turns.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        writeDebugOutput("JuceScheduler: no message loop; a delayed call was dropped\n");
        return id;
    }
    // As juce::Timer did: no delay under a millisecond, so a turn that starts
    // a timer at once never runs again within the same wake, and none beyond
    // what an int of milliseconds holds, so the time cannot overflow.
    const auto bounded = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 1, std::numeric_limits<int>::max());
    const auto due = LoopAlarm::Clock::now() + std::chrono::milliseconds(bounded);
    timers.emplace(id, DelayedTurn { due, std::move(turn) });
    const bool earliest = byDue.empty() || due < byDue.begin()->first;
    byDue.emplace(due, id);
    if (earliest)
        alarm.setFor(due);
    return id;
}

void JuceScheduler::cancelTimer(TimerId id)
{
    jassert(isMessageThread());
    // A cancelled earliest turn leaves the alarm set; its ring finds nothing due and sets it anew.
    if (const auto found = timers.find(id); found != timers.end())
    {
        byDue.erase({ found->second.due, id });
        timers.erase(found);
    }
}

void JuceScheduler::cancelAllTimers()
{
    jassert(isMessageThread());
    dropDelayedTurns();
    alarm.release();
}

void JuceScheduler::dropDelayedTurns()
{
    timers.clear();
    byDue.clear();
}

// The ring takes its place at the end of the message queue, as a juce::Timer's
// message did: whatever was posted before it, whichever descriptor the loop
// looks at first, runs first.
void JuceScheduler::queueDueTurns()
{
    const std::weak_ptr<JuceScheduler*> alive = liveness;
    juce::MessageManager::callAsync([alive] {
        if (auto self = alive.lock())
            (*self)->runDueTurns();
    });
}

void JuceScheduler::runDueTurns()
{
    // Only what is due now: what these turns start waits for a later ring.
    const auto now = LoopAlarm::Clock::now();
    std::vector<TimerId> due;
    for (auto it = byDue.begin(); it != byDue.end() && it->first <= now; ++it)
        due.push_back(it->second);
    for (const auto id : due)
    {
        // An earlier turn of this ring may have cancelled it.
        const auto found = timers.find(id);
        if (found == timers.end())
            continue;
        auto turn = std::move(found->second.turn);
        byDue.erase({ found->second.due, id });
        timers.erase(found);
        runTurn(turn);
    }
    armForEarliest();
}

void JuceScheduler::armForEarliest()
{
    if (byDue.empty())
        alarm.clear();
    else
        alarm.setFor(byDue.begin()->first);
}

void JuceScheduler::runInBackground(std::string label, std::function<void()> job)
{
    workers.run(std::move(label), std::move(job));
}

} // namespace tramelo::async
