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
std::atomic<bool> processSchedulerClosed { false };
std::atomic<bool> processSchedulerMade { false };

// What objects destroyed at exit, after the process scheduler, post to: it
// drops their work instead of calling into a destroyed scheduler.
class ClosedScheduler final : public Scheduler
{
public:
    std::chrono::milliseconds now() const override { return std::chrono::milliseconds(0); }
    bool isMessageThread() const override { return false; }
    void cancelTimer(TimerId) override {}
    void runInBackground(std::string, std::function<void()>) override {}

protected:
    void enqueue(std::function<void()>) override {}
    TimerId startTimer(std::chrono::milliseconds, std::function<void()>) override { return 0; }
};

struct ProcessScheduler
{
    ProcessScheduler() { processSchedulerMade.store(true, std::memory_order_release); }
    // Closed before the scheduler's own members go: what they drop may post.
    ~ProcessScheduler() { processSchedulerClosed.store(true, std::memory_order_release); }

    JuceScheduler scheduler;
};

ProcessScheduler& processScheduler()
{
    static ProcessScheduler process;
    return process;
}
} // namespace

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

    if (processSchedulerClosed.load(std::memory_order_acquire))
    {
        // Never destroyed: it must outlive every object destroyed at exit.
        static auto* const closed = new ClosedScheduler();
        return *closed;
    }
    return processScheduler().scheduler;
}

void Scheduler::cancelProcessTimers()
{
    if (processSchedulerMade.load(std::memory_order_acquire) && ! processSchedulerClosed.load(std::memory_order_acquire))
        processScheduler().scheduler.cancelAllTimers();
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
