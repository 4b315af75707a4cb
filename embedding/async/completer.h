#pragma once

#include "embedding/async/task.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tramelo::async
{

// The producer side of a one-shot result: a shared waiter. Any number of
// tasks may await task(); the first settlement wins and later ones are
// ignored. Copies share one producer, so it fits copyable callback types; when
// the last copy goes unsettled, waiters fail with AbandonedError rather than
// hang. May be settled from any thread (the result is posted to the message
// thread); create it on the message thread.
template <typename T = void>
class Completer
{
public:
    using Stored = typename Outcome<T>::Stored;

    // A pure signal lets a cancelled awaiter stop waiting at once. Results of
    // work that may still use the awaiter's data (callback-style APIs) must
    // not, so they pass wakesEarlyOnCancel = false.
    explicit Completer(std::string label = {}, bool wakesEarlyOnCancel = true)
        : producer(std::make_shared<Producer>(
            std::make_shared<detail::TaskState<T>>(std::move(label), wakesEarlyOnCancel)))
    {
    }

    Task<T> task() const { return Task<T>(producer->state); }

    void complete(Stored value = {}) const { settle(Outcome<T>::success(std::move(value))); }
    void fail(std::exception_ptr error) const { settle(Outcome<T>::failure(std::move(error))); }
    void settle(Outcome<T> outcome) const { producer->settle(std::move(outcome)); }

    // Settles with the source's outcome in the call that settles the source
    // (at once if it has), after running beforeSettling: this completer's
    // waiters resume in the turn the source's own waiters do, not a turn
    // later. Message thread only.
    void follow(const Task<T>& source, std::function<void()> beforeSettling = {}) const
    {
        if (! source.isValid())
            throw std::logic_error("follow of an empty Task");
        source.state->whenSettledRelay([target = producer, settled = source.state.get(), beforeSettling = std::move(beforeSettling)] {
            if (beforeSettling)
                beforeSettling();
            target->settle(settled->result());
        });
    }

    bool isSettled() const noexcept { return producer->settled.load(std::memory_order_acquire); }

private:
    struct Producer
    {
        explicit Producer(std::shared_ptr<detail::TaskState<T>> stateToSettle) : state(std::move(stateToSettle)) {}

        ~Producer()
        {
            // The state is the message thread's: whether anybody waits is asked
            // there, and the last reference to it (and to the result it keeps)
            // is let go there, after the settlement posted before.
            try
            {
                auto& scheduler = Scheduler::current();
                const bool wasSettled = settled.load(std::memory_order_acquire);
                if (scheduler.isMessageThread())
                {
                    if (! wasSettled)
                        failIfAwaited(state);
                }
                else if (wasSettled)
                    scheduler.post([released = std::move(state)] {});
                else
                    scheduler.post([abandoned = std::move(state)] { failIfAwaited(abandoned); });
            }
            catch (...)
            {
            }
        }

        // Nobody else holds or awaits the task: nobody could ever see the abandonment.
        static void failIfAwaited(const std::shared_ptr<detail::TaskState<T>>& abandoned)
        {
            if (abandoned.use_count() > 1 || abandoned->hasWaiters())
                abandoned->settle(Outcome<T>::failure(std::make_exception_ptr(AbandonedError(abandoned->label()))));
        }

        void settle(Outcome<T> outcome)
        {
            if (settled.exchange(true, std::memory_order_acq_rel))
                return;

            auto& scheduler = Scheduler::current();
            if (scheduler.isMessageThread())
                state->settle(std::move(outcome));
            else
                scheduler.post([target = state, outcome = std::move(outcome)]() mutable { target->settle(std::move(outcome)); });
        }

        std::shared_ptr<detail::TaskState<T>> state;
        std::atomic<bool> settled { false };
    };

    std::shared_ptr<Producer> producer;
};

} // namespace tramelo::async
