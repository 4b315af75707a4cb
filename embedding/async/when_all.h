#pragma once

#include "embedding/async/task.h"

#include <exception>
#include <tuple>
#include <vector>

namespace tramelo::async
{

// Awaits tasks already in flight together: every one runs to its end, then
// the result is all their values in order, or the failure of the first
// failed one in order (the others' failures count as handled).
template <typename T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks)
{
    std::vector<T> values;
    values.reserve(tasks.size());
    std::exception_ptr firstFailure;

    for (auto& task : tasks)
    {
        try
        {
            values.push_back(co_await task);
        }
        catch (...)
        {
            if (firstFailure == nullptr)
                firstFailure = std::current_exception();
        }
    }

    if (firstFailure != nullptr)
        std::rethrow_exception(firstFailure);
    co_return values;
}

inline Task<> whenAll(std::vector<Task<>> tasks)
{
    std::exception_ptr firstFailure;
    for (auto& task : tasks)
    {
        try
        {
            co_await task;
        }
        catch (...)
        {
            if (firstFailure == nullptr)
                firstFailure = std::current_exception();
        }
    }

    if (firstFailure != nullptr)
        std::rethrow_exception(firstFailure);
}

namespace detail
{
// Finishes when the task does, whatever its outcome; the outcome stays on the task.
template <typename T>
Task<> finishOf(Task<T> task)
{
    try
    {
        co_await task;
    }
    catch (...)
    {
    }
}
} // namespace detail

namespace detail
{
// Takes a tuple: g++ 12 cannot compile a coroutine with a parameter pack.
template <typename... T>
Task<std::tuple<T...>> whenAllOf(std::tuple<Task<T>...> tasks)
{
    co_await whenAll(std::apply([](const auto&... each) { return std::vector<Task<>> { finishOf(each)... }; }, tasks));

    const auto firstFailure = std::apply(
        [](const auto&... each) {
            std::exception_ptr first;
            const auto note = [&first](const auto& task) {
                if (first == nullptr && ! task.outcome().succeeded())
                    first = task.outcome().error();
            };
            (note(each), ...);
            return first;
        },
        tasks);

    if (firstFailure != nullptr)
        std::rethrow_exception(firstFailure);
    co_return std::apply([](const auto&... each) { return std::tuple<T...>(each.outcome().value()...); }, tasks);
}
} // namespace detail

// Tasks of different (non-void) types: their values as a tuple.
template <typename... T>
Task<std::tuple<T...>> whenAll(Task<T>... tasks)
{
    static_assert((! std::is_void_v<T> && ...), "use the vector form for Task<void>");
    return detail::whenAllOf<T...>(std::tuple<Task<T>...>(std::move(tasks)...));
}

} // namespace tramelo::async
