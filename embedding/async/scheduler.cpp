#include "embedding/async/scheduler.h"

#include "embedding/async/error_hook.h"
#include "embedding/async/juce_scheduler.h"
#include "embedding/async/task_context.h"

#include <algorithm>
#include <atomic>

namespace tramelo::async
{
namespace
{
std::atomic<Scheduler*> installedScheduler { nullptr };
}

Scheduler::~Scheduler()
{
    // Never leave a dangling scheduler installed.
    Scheduler* self = this;
    installedScheduler.compare_exchange_strong(self, nullptr);
}

Scheduler& Scheduler::current()
{
    if (auto* scheduler = installedScheduler.load(std::memory_order_acquire))
        return *scheduler;

    static JuceScheduler processScheduler;
    return processScheduler;
}

Scheduler* Scheduler::install(Scheduler* scheduler) noexcept
{
    return installedScheduler.exchange(scheduler, std::memory_order_acq_rel);
}

void Scheduler::post(std::function<void()> function)
{
    enqueue(std::move(function));
}

Scheduler::TimerId Scheduler::postAfter(std::chrono::milliseconds delay, std::function<void()> function)
{
    return startTimer(std::max(delay, std::chrono::milliseconds(0)), std::move(function));
}

void Scheduler::atEndOfTurn(std::function<void()> function)
{
    if (endOfTurnHooks != nullptr && isMessageThread())
        endOfTurnHooks->push_back(std::move(function));
    else
        post(std::move(function));
}

void Scheduler::runTurn(const std::function<void()>& function) noexcept
{
    std::vector<std::function<void()>> hooks;
    auto* const outerHooks = std::exchange(endOfTurnHooks, &hooks);
    const TaskContext::Scope noContext(nullptr);

    runGuarded("scheduled call", function);

    // Hooks added by hooks still belong to this turn.
    for (size_t i = 0; i < hooks.size(); ++i)
    {
        auto hook = std::move(hooks[i]);
        runGuarded("end-of-turn hook", hook);
    }

    endOfTurnHooks = outerHooks;
}

} // namespace tramelo::async
