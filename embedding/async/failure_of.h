#pragma once

#include "embedding/async/async_error.h"
#include "embedding/async/task.h"

#include <exception>

namespace tramelo::async
{

// Awaits the task and hands back how it failed, or null when it succeeded, so
// the caller can look again at its own state before handling the failure. A
// cancellation is not a failure to handle: it goes on up.
struct TaskFailure
{
    std::exception_ptr error; // null when the task succeeded
};

template <typename T>
Task<TaskFailure> failureOf(Task<T> task)
{
    std::exception_ptr failure;
    try
    {
        co_await task;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    co_return TaskFailure { failure };
}

} // namespace tramelo::async
