#pragma once

#include "embedding/async/outcome.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::async::detail
{

// What the handles of one task share: its outcome once settled and the
// continuations waiting for it. Message thread only; producers elsewhere post
// their result there first.
class TaskStateBase : public std::enable_shared_from_this<TaskStateBase>
{
public:
    TaskStateBase(std::string labelToUse, bool interruptibleWait)
        : name(std::move(labelToUse)), interruptible(interruptibleWait)
    {
    }

    // Reports a failure that nobody awaited, inspected or handled.
    virtual ~TaskStateBase();

    TaskStateBase(const TaskStateBase&) = delete;
    TaskStateBase& operator=(const TaskStateBase&) = delete;

    bool isDone() const noexcept { return done; }
    // Whether a continuation or a relay waits for the settlement (an
    // awaiting frame holds the state only through its continuation).
    bool hasWaiters() const noexcept { return ! continuations.empty() || ! relays.empty(); }
    const std::string& label() const noexcept { return name; }

    // Whether a cancelled awaiter may stop waiting at once. Only for pure
    // waits (timers, one-shot signals): nothing of the awaiter's stays in use
    // behind them, unlike a worker job or a child task that may still be
    // using the awaiter's locals.
    bool isInterruptible() const noexcept { return interruptible; }

    // Runs the continuation as a later turn once settled (the next turn if it
    // already is), never inside the settling call. Counts as observing it.
    void whenDone(std::function<void()> continuation);
    // Runs the relay inside the settling call, after the continuations are
    // posted (at once if already settled). Only for passing the outcome on
    // to another task, whose waiters then resume in the turn this one's
    // would: never for a caller's code, which must not run in the settler's
    // stack. Counts as observing it.
    void whenSettledRelay(std::function<void()> relay);
    void markObserved() noexcept { observed = true; }

protected:
    void finish(std::exception_ptr error);

private:
    const std::string name;
    const bool interruptible;
    bool done = false;
    bool observed = false;
    std::exception_ptr failure;
    std::vector<std::function<void()>> continuations;
    std::vector<std::function<void()>> relays;
};

template <typename T>
class TaskState final : public TaskStateBase
{
public:
    using TaskStateBase::TaskStateBase;

    // The first settlement wins; later ones (a result arriving after its
    // time-out) are ignored.
    void settle(Outcome<T> result)
    {
        if (isDone())
            return;
        outcome.emplace(std::move(result));
        finish(outcome->error());
    }

    const Outcome<T>& result() const { return *outcome; }

private:
    std::optional<Outcome<T>> outcome;
};

} // namespace tramelo::async::detail
