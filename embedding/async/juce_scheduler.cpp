#include "embedding/async/juce_scheduler.h"

#include "embedding/debug_output.h"

#include <juce_events/juce_events.h>

namespace tramelo::async
{

class JuceScheduler::OneShotTimer final : public juce::Timer
{
public:
    OneShotTimer(JuceScheduler& ownerToUse, TimerId idToUse, std::function<void()> turnToRun)
        : owner(ownerToUse), id(idToUse), turn(std::move(turnToRun))
    {
    }

    std::function<void()> takeTurn() { return std::move(turn); }

    void timerCallback() override
    {
        stopTimer();
        owner.fire(id); // deletes this; JUCE allows that inside the callback
    }

private:
    JuceScheduler& owner;
    const TimerId id;
    std::function<void()> turn;
};

JuceScheduler::JuceScheduler()
    : liveness(std::make_shared<JuceScheduler*>(this)),
      workers(std::max(2, juce::SystemStats::getNumCpus() - 1))
{
}

JuceScheduler::~JuceScheduler()
{
    liveness.reset();
    workers.stopAll();
    timers.clear();
}

std::chrono::milliseconds JuceScheduler::now() const
{
    return std::chrono::milliseconds(static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes()));
}

bool JuceScheduler::isMessageThread() const
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

void JuceScheduler::enqueue(std::function<void()> turn)
{
    const std::weak_ptr<JuceScheduler*> alive = liveness;
    ++postedTurns;
    const bool posted = juce::MessageManager::callAsync([alive, turn = std::move(turn)] {
        if (auto self = alive.lock())
        {
            --(*self)->postedTurns;
            (*self)->runTurn(turn);
        }
    });

    if (! posted)
    {
        --postedTurns;
        writeDebugOutput("JuceScheduler: no message loop; a posted call was dropped\n");
    }
}

Scheduler::TimerId JuceScheduler::startTimer(std::chrono::milliseconds delay, std::function<void()> turn)
{
    jassert(isMessageThread());
    const auto id = ++lastTimerId;
    auto timer = std::make_unique<OneShotTimer>(*this, id, std::move(turn));
    timer->startTimer(static_cast<int>(std::min<std::int64_t>(delay.count(), std::numeric_limits<int>::max())));
    timers.emplace(id, std::move(timer));
    return id;
}

void JuceScheduler::cancelTimer(TimerId id)
{
    jassert(isMessageThread());
    timers.erase(id);
}

void JuceScheduler::cancelAllTimers()
{
    jassert(isMessageThread());
    timers.clear();
}

void JuceScheduler::fire(TimerId id)
{
    const auto found = timers.find(id);
    if (found == timers.end())
        return;

    const auto turn = found->second->takeTurn();
    timers.erase(found);
    runTurn(turn);
}

void JuceScheduler::runInBackground(std::string label, std::function<void()> job)
{
    workers.run(std::move(label), std::move(job));
}

} // namespace tramelo::async
