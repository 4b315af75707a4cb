#include "embedding/async/task_state.h"

#include "embedding/async/error_hook.h"
#include "embedding/async/scheduler.h"

namespace tramelo::async::detail
{

TaskStateBase::~TaskStateBase()
{
    if (failure != nullptr && ! observed && ! isCancellation(failure))
        reportError(name.empty() ? std::string("task") : "task '" + name + "'", failure);
}

void TaskStateBase::whenDone(std::function<void()> continuation)
{
    observed = true;
    if (! done)
    {
        continuations.push_back(std::move(continuation));
        return;
    }

    Scheduler::current().post([self = shared_from_this(), continuation = std::move(continuation)] { continuation(); });
}

void TaskStateBase::whenSettledRelay(std::function<void()> relay)
{
    observed = true;
    if (done)
        runGuarded("task relay", relay);
    else
        relays.push_back(std::move(relay));
}

void TaskStateBase::finish(std::exception_ptr error)
{
    done = true;
    failure = std::move(error);

    // One turn per continuation, in the order they were added; the posted call
    // keeps this state alive until it has run.
    auto& scheduler = Scheduler::current();
    for (auto& continuation : std::exchange(continuations, {}))
        scheduler.post([self = shared_from_this(), continuation = std::move(continuation)] { continuation(); });
    // A relay may let go of the last other reference to this state.
    if (! relays.empty())
    {
        const auto self = shared_from_this();
        for (auto& relay : std::exchange(relays, {}))
            runGuarded("task relay", relay);
    }
}

} // namespace tramelo::async::detail
