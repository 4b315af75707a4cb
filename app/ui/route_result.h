#pragma once

#include "embedding/async/completer.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::ui
{

// The answer a route (a dialog, a dropdown) gives when it closes: a value,
// or none when it was dismissed. Callers attach what should happen next with
// then(); a callback attached after completion runs at once.
template <typename T>
class RouteResult
{
public:
    using Value = std::optional<T>;

    RouteResult() : state(std::make_shared<State>()) {}

    static RouteResult completed(Value v)
    {
        RouteResult r;
        r.complete(std::move(v));
        return r;
    }

    bool isComplete() const noexcept { return state->value.has_value(); }
    // The answer; none while incomplete or when dismissed.
    Value get() const { return state->value.value_or(Value {}); }

    const RouteResult& then(std::function<void(Value)> fn) const
    {
        if (state->value.has_value())
            fn(*state->value);
        else
            state->waiting.push_back(std::move(fn));
        return *this;
    }

    // The answer as an awaitable task: co_await result.task().
    async::Task<Value> task() const
    {
        async::Completer<Value> done("route result", false);
        auto awaited = done.task();
        then([done](Value v) { done.complete(std::move(v)); });
        return awaited;
    }

    // Completes once; later calls are ignored.
    void complete(Value v) const
    {
        if (state->value.has_value())
            return;
        state->value = std::move(v);
        for (auto waiting = std::exchange(state->waiting, {}); auto& fn : waiting)
            fn(*state->value);
    }

private:
    struct State
    {
        std::optional<Value> value;
        std::vector<std::function<void(Value)>> waiting;
    };
    std::shared_ptr<State> state;
};

} // namespace tramelo::ui
