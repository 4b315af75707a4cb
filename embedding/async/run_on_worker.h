#pragma once

#include "embedding/async/completer.h"

#include <memory>
#include <string>
#include <type_traits>

namespace tramelo::async
{

// Runs the job on a worker thread and settles, on the message thread, with
// what it returns or throws. The label names the job in failure reports.
// A cancelled task still waits for the job to end (the job may be using the
// task's data); a job that should stop early polls a CancellationToken itself.
template <typename F>
Task<std::invoke_result_t<F&>> runOnWorker(std::string label, F job)
{
    using Result = std::invoke_result_t<F&>;

    Completer<Result> completer(label, false);
    auto task = completer.task();
    // Shared so that move-only jobs fit a std::function.
    try
    {
        Scheduler::current().runInBackground(std::move(label),
                                             [shared = std::make_shared<F>(std::move(job)), completer]() mutable {
                                                 completer.settle(Outcome<Result>::capture(*shared));
                                             });
    }
    catch (...)
    {
        // No worker could take it (the system refused a thread): the task
        // fails like a job that threw, rather than the caller, which may be
        // a click handler with nothing to catch it.
        completer.fail(std::current_exception());
    }
    return task;
}

} // namespace tramelo::async
