#pragma once

#include "embedding/async/completer.h"

#include <chrono>

namespace tramelo::async
{

// The task's outcome, or a TimeoutError once the limit passes first. The work
// behind the task goes on after a time-out and its late result is dropped, so
// it must not use the caller's locals. An outcome in time resumes the awaiter
// in the turn awaiting the task itself would, with no turn of its own between.
template <typename T>
Task<T> withTimeout(Task<T> task, std::chrono::milliseconds limit)
{
    const Completer<T> race("time-out");
    auto& scheduler = Scheduler::current();
    const auto timer = scheduler.postAfter(limit, [race, limit] {
        race.fail(std::make_exception_ptr(TimeoutError(limit)));
    });

    // The task may settle after the scheduler holding the timer has gone.
    race.follow(task, [timer, &scheduler, alive = scheduler.lifetime()] {
        if (! alive.expired())
            scheduler.cancelTimer(timer);
    });
    return race.task();
}

} // namespace tramelo::async
