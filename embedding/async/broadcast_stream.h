#pragma once

#include "embedding/async/error_hook.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/subscription.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tramelo::async
{

// Values delivered to every current subscriber, in the order added. add() may
// be called from any thread; delivery is a later turn on the message thread,
// never inside add(). A subscriber cancelled before its turn in a delivery
// (even by another subscriber of the same value) is skipped; what a subscriber
// throws goes to the error hook and the others still get the value. Values
// still undelivered when the stream goes are dropped.
template <typename T>
class BroadcastStream
{
public:
    BroadcastStream() = default;
    BroadcastStream(const BroadcastStream&) = delete;
    BroadcastStream& operator=(const BroadcastStream&) = delete;

    void add(T value)
    {
        Scheduler::current().post([weakState = std::weak_ptr<State>(state), value = std::move(value)] {
            if (auto alive = weakState.lock())
                alive->deliver(value);
        });
    }

    // Message thread only.
    Subscription subscribe(std::function<void(const T&)> onValue)
    {
        auto subscriber = std::make_shared<Subscriber>(Subscriber { std::move(onValue), true });
        state->subscribers.push_back(subscriber);

        return Subscription([weakState = std::weak_ptr<State>(state), subscriber] {
            subscriber->active = false;
            if (auto alive = weakState.lock())
                std::erase(alive->subscribers, subscriber);
        });
    }

    size_t subscriberCount() const noexcept { return state->subscribers.size(); }

private:
    struct Subscriber
    {
        std::function<void(const T&)> onValue;
        bool active;
    };

    struct State
    {
        void deliver(const T& value)
        {
            // A copy: subscribing or cancelling during delivery must not disturb the walk,
            // and a subscriber's function must outlive its own cancellation.
            const auto receivers = subscribers;
            for (const auto& subscriber : receivers)
                if (subscriber->active)
                    runGuarded("stream subscriber", [&] { subscriber->onValue(value); });
        }

        std::vector<std::shared_ptr<Subscriber>> subscribers;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace tramelo::async
