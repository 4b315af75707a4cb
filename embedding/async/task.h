#pragma once

#include "embedding/async/cancellation_token.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/outcome.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task_context.h"
#include "embedding/async/task_state.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace tramelo::async
{

template <typename T>
class Task;
template <typename T>
class Completer;

namespace detail
{
template <typename T>
class TaskPromise;
template <typename T>
class TaskPromiseCommon;
template <typename U>
class TaskAwaiter;
} // namespace detail

// Asynchronous work that settles on the message thread with a value or a
// failure, and keeps it. Written as a coroutine returning Task<T>:
//   - the body starts at once and runs until its first co_await;
//   - co_await accepts only Tasks (timers, worker jobs, callbacks and waiters
//     all give one), and the task always resumes in a later turn of the loop,
//     never inside the stack that settled what it awaited;
//   - after each wait the task checks the CancellationToken it took as a
//     parameter, if any, and ends with Cancelled;
//   - the task-local context in force when it started comes back after each wait;
//   - an exception leaving the body becomes the task's failure.
// Handles are cheap to copy and any number of them may await or inspect the
// same task. A failure nobody awaited or inspected goes to the error hook when
// the last handle goes. Message thread only.
template <typename T = void>
class Task
{
public:
    using promise_type = detail::TaskPromise<T>;
    using Stored = typename Outcome<T>::Stored;

    // An empty handle; awaiting it fails with std::logic_error.
    Task() = default;

    static Task completed(Stored value = {}) { return settledWith(Outcome<T>::success(std::move(value))); }
    static Task failed(std::exception_ptr error) { return settledWith(Outcome<T>::failure(std::move(error))); }

    bool isValid() const noexcept { return state != nullptr; }
    bool isDone() const noexcept { return state != nullptr && state->isDone(); }

    // How a finished task ended (std::logic_error before it has); reading it
    // counts as handling a failure.
    const Outcome<T>& outcome() const
    {
        if (! isDone())
            throw std::logic_error("the task has not finished");
        state->markObserved();
        return state->result();
    }

    // Lets the task run on with nobody waiting for it: its failure counts as
    // handled, and no turn is spent on its end.
    void detach() const
    {
        if (state == nullptr)
            throw std::logic_error("detach on an empty Task");
        state->markObserved();
    }

    // Calls back in a later turn once the task has finished, in the task
    // context in force now. What the callback throws goes to the error hook.
    void onComplete(std::function<void(const Outcome<T>&)> callback) const
    {
        if (state == nullptr)
            throw std::logic_error("onComplete on an empty Task");

        // A raw pointer: the state keeps its own continuations, and keeps
        // itself alive while one runs.
        state->whenDone([settled = state.get(), callback = std::move(callback), context = TaskContext::current()] {
            const TaskContext::Scope inContext(context);
            runGuarded("task callback", [&] { callback(settled->result()); });
        });
    }

    // A task of what the callback returns for this task's value (a returned
    // Task is awaited in turn). A failure skips the callback and passes on;
    // what the callback throws becomes the new task's failure.
    template <typename F>
    auto then(F callback) const;

private:
    friend class detail::TaskPromiseCommon<T>;
    friend class detail::TaskAwaiter<T>;
    friend class Completer<T>;

    explicit Task(std::shared_ptr<detail::TaskState<T>> sharedState) : state(std::move(sharedState)) {}

    static Task settledWith(Outcome<T> outcome)
    {
        auto settled = std::make_shared<detail::TaskState<T>>(std::string(), false);
        settled->settle(std::move(outcome));
        return Task(std::move(settled));
    }

    std::shared_ptr<detail::TaskState<T>> state;
};

namespace detail
{

// What every task coroutine carries: the token it checks and its context.
class PromiseBase
{
public:
    PromiseBase() : context(TaskContext::current()), outer(context) {}

    // The coroutine's parameters: a CancellationToken among them becomes the task's.
    template <typename... Args>
    explicit PromiseBase(const Args&... args) : token(findToken(args...)), context(TaskContext::current()), outer(context)
    {
    }

    std::suspend_never initial_suspend() noexcept { return {}; }

    std::suspend_never final_suspend() noexcept
    {
        leaveContext();
        return {};
    }

    template <typename U>
    TaskAwaiter<U> await_transform(Task<U> task)
    {
        return TaskAwaiter<U>(std::move(task), *this);
    }

    // Suspending keeps the task's context and gives back the resumer's; resuming swaps them back.
    void leaveContext() noexcept
    {
        context = TaskContext::current();
        TaskContext::setCurrent(std::move(outer));
    }

    void enterContext() noexcept
    {
        outer = TaskContext::current();
        TaskContext::setCurrent(context);
    }

    const CancellationToken token;

private:
    template <typename... Args>
    static CancellationToken findToken(const Args&... args)
    {
        CancellationToken found;
        const auto take = [&found](const auto& argument) {
            if constexpr (std::is_same_v<std::decay_t<decltype(argument)>, CancellationToken>)
                found = argument;
        };
        (take(args), ...);
        return found;
    }

    TaskContext::Values context;
    TaskContext::Values outer;
};

template <typename T>
class TaskPromiseCommon : public PromiseBase
{
public:
    using PromiseBase::PromiseBase;

    // A frame destroyed before it finished (its own wait could never end):
    // whoever awaits it fails instead of waiting for ever.
    ~TaskPromiseCommon()
    {
        if (! state->isDone() && state->hasWaiters())
            state->settle(Outcome<T>::failure(std::make_exception_ptr(AbandonedError(state->label()))));
    }

    Task<T> get_return_object() { return Task<T>(state); }
    void unhandled_exception() noexcept { state->settle(Outcome<T>::failure(std::current_exception())); }

protected:
    std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>(std::string(), false);
};

template <typename T>
class TaskPromise final : public TaskPromiseCommon<T>
{
public:
    using TaskPromiseCommon<T>::TaskPromiseCommon;

    void return_value(T value) { this->state->settle(Outcome<T>::success(std::move(value))); }
};

template <>
class TaskPromise<void> final : public TaskPromiseCommon<void>
{
public:
    using TaskPromiseCommon<void>::TaskPromiseCommon;

    void return_void() { state->settle(Outcome<void>::success()); }
};

template <typename U>
class TaskAwaiter
{
public:
    TaskAwaiter(Task<U> awaitedTask, PromiseBase& awaitingPromise)
        : awaited(std::move(awaitedTask)), promise(awaitingPromise)
    {
    }

    // Never true for a real task: even a finished one resumes in a later turn.
    bool await_ready() const noexcept { return ! awaited.isValid(); }

    // The frame lets go of the awaited state while it waits, and the state's
    // continuation holds the only strong reference to the resumer. A wait
    // that nobody can end any more (its producer, or the loop that would run
    // its continuation, gone) then frees the resumer, which frees the frame,
    // instead of frame and state keeping each other alive for ever.
    void await_suspend(std::coroutine_handle<> handle)
    {
        auto resumer = std::make_shared<Resumer>(handle, *this);
        promise.leaveContext();

        const auto state = std::move(awaited.state);
        suspended = true;
        state->whenDone([resumer, settled = state.get()] {
            resumer->resumeSettled(std::static_pointer_cast<TaskState<U>>(settled->shared_from_this()));
        });

        if (state->isInterruptible() && promise.token.canBeCancelled())
            wakeOnCancel = promise.token.onCancel([weakResumer = std::weak_ptr<Resumer>(resumer)] {
                if (auto strong = weakResumer.lock())
                    Scheduler::current().post([strong] { strong->resume(); });
            });
    }

    U await_resume()
    {
        if (! suspended)
            throw std::logic_error("awaited an empty Task");

        wakeOnCancel.reset();
        promise.enterContext();
        promise.token.throwIfCancelled();

        const auto& outcome = awaited.state->result();
        if constexpr (std::is_void_v<U>)
            outcome.rethrowIfFailed();
        else
            return outcome.value();
    }

private:
    // Resumes at most once: a cancellation and the settlement may both ask.
    // Destroyed without having resumed, nothing can resume the frame any
    // more, so it destroys the frame, which unwinds its locals as a
    // cancellation would. Only on the thread the frame waits on: a state
    // dropped on a worker leaves its frame to the process.
    struct Resumer
    {
        Resumer(std::coroutine_handle<> handleToResume, TaskAwaiter& waiting)
            : handle(handleToResume), awaiter(&waiting), thread(std::this_thread::get_id())
        {
        }

        Resumer(const Resumer&) = delete;
        Resumer& operator=(const Resumer&) = delete;

        ~Resumer()
        {
            if (handle && std::this_thread::get_id() == thread)
                std::exchange(handle, {}).destroy();
        }

        void resumeSettled(std::shared_ptr<TaskState<U>> settled)
        {
            if (! handle)
                return;
            awaiter->awaited.state = std::move(settled);
            resume();
        }

        void resume()
        {
            if (handle)
                std::exchange(handle, {}).resume();
        }

        std::coroutine_handle<> handle;
        TaskAwaiter* awaiter;
        std::thread::id thread;
    };

    Task<U> awaited;
    PromiseBase& promise;
    bool suspended = false;
    CancellationToken::Registration wakeOnCancel;
};

template <typename R>
struct Unwrapped
{
    using type = R;
};

template <typename U>
struct Unwrapped<Task<U>>
{
    using type = U;
};

template <typename R>
inline constexpr bool isTask = false;

template <typename U>
inline constexpr bool isTask<Task<U>> = true;

template <typename T, typename F>
struct ThenResult
{
    using Raw = typename std::conditional_t<std::is_void_v<T>, std::invoke_result<F&>, std::invoke_result<F&, T>>::type;
    using type = typename Unwrapped<Raw>::type;
};

template <typename T, typename F>
Task<typename ThenResult<T, F>::type> continueWith(Task<T> source, F callback)
{
    using Raw = typename ThenResult<T, F>::Raw;

    if constexpr (std::is_void_v<T>)
    {
        co_await source;
        if constexpr (isTask<Raw>)
            co_return co_await callback();
        else
            co_return callback();
    }
    else
    {
        auto value = co_await source;
        if constexpr (isTask<Raw>)
            co_return co_await callback(std::move(value));
        else
            co_return callback(std::move(value));
    }
}

} // namespace detail

template <typename T>
template <typename F>
auto Task<T>::then(F callback) const
{
    return detail::continueWith(*this, std::move(callback));
}

} // namespace tramelo::async
