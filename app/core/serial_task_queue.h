#pragma once

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <functional>
#include <optional>
#include <type_traits>

namespace tramelo
{

// Operations that run strictly one after another, in the order they were
// queued. The tail waits for each operation whatever its end, so a failure
// never blocks the operations behind it. Message thread only.
class SerialTaskQueue
{
public:
    // Starts the operation once everything queued before it has ended; the
    // task answers the operation's own result or failure.
    template <typename T>
    async::Task<T> enqueue(std::function<async::Task<T>()> operation, async::CancellationToken alive = {})
    {
        auto running = runAfter<T>(tail, std::move(operation), alive);
        tail = settled(running);
        return running;
    }

    // Ends once everything queued so far has ended, whatever its end.
    async::Task<> settled()
    {
        return enqueue<void>([] { return async::Task<>::completed(); });
    }

private:
    template <typename T>
    static async::Task<T> runAfter(std::optional<async::Task<>> previous, std::function<async::Task<T>()> operation,
                                   [[maybe_unused]] async::CancellationToken alive)
    {
        if (previous.has_value())
            co_await *previous;
        auto running = operation();
        if constexpr (std::is_void_v<T>)
            co_await running;
        else
            co_return co_await running;
    }

    template <typename T>
    static async::Task<> settled(async::Task<T> running)
    {
        try
        {
            co_await running;
        }
        catch (...)
        {
        }
    }

    std::optional<async::Task<>> tail;
};

} // namespace tramelo
