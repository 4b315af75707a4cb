#pragma once

#include "embedding/release_on_later_turn.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tramelo_engine
{

// One operation handed from a thread that waits for it to the message thread,
// which runs it unless the waiter gave up before it began. Exactly one side
// wins: the message thread's claim or the waiter's giving up.
class MessageThreadHandOff
{
public:
    // Message thread: runs the operation unless the waiter gave up or it has
    // run already; what it throws goes to the waiter. True when it ran.
    bool runUnlessGivenUp(const std::function<void()>& operation);

    // The operation will not run (its message was dropped): ends the wait.
    void abandon() { done.signal(); }

    // Waiting thread: waits for the run, asking giveUp every 20 ms while the
    // operation has not begun. True when it ran; false when given up or
    // abandoned. What the operation threw is rethrown here.
    bool wait(const std::function<bool()>& giveUp);

private:
    enum State : int
    {
        pending,
        running,
        finished,
        givenUp
    };
    std::atomic<int> state { pending };
    juce::WaitableEvent done;
    std::exception_ptr error;
};

// Runs the operation on the message thread and waits for it. True when it
// ran; false when it could not be posted (no manager, a stopped loop). A
// message discarded unrun throws std::future_error (broken promise) here; an
// exception the operation throws on the message thread is rethrown here.
bool runOnMessageThreadAndWait(const std::function<void()>& operation);

// The same from a thread the message thread may itself be waiting for: while
// the operation has not begun, giveUp is asked every 20 ms, and once it
// answers true the operation is dropped (false; it never runs later). False
// too for a message discarded unrun.
bool runOnMessageThreadUnlessGivenUp(const std::function<void()>& operation, const std::function<bool()>& giveUp);

// Destroys what it owns on the message thread, which hosted plug-ins expect:
// at once when called there, else posted without waiting (the message thread
// may itself be waiting for the caller). With no message loop to post to, here.
template <typename T>
void destroyOnMessageThread(std::unique_ptr<T> owned)
{
    if (owned == nullptr)
        return;
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread())
        return;
    tramelo::releaseOnLaterTurn(std::move(owned));
}

// The deleter of an owner that may let go off the message thread.
struct DestroyOnMessageThread
{
    template <typename T>
    void operator()(T* object) const
    {
        destroyOnMessageThread(std::unique_ptr<T>(object));
    }
};

// Every engine operation of a channel method runs through this: directly on
// the message thread, otherwise posted and awaited. When it cannot be posted
// the result type's default value (false, 0, empty, zeros) is answered.
template <typename Operation>
auto callOnMessageThread(Operation&& operation) -> std::invoke_result_t<Operation&>
{
    using Result = std::invoke_result_t<Operation&>;
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        return operation();

    if constexpr (std::is_void_v<Result>)
    {
        runOnMessageThreadAndWait([&operation] { operation(); });
    }
    else
    {
        Result slot {};
        runOnMessageThreadAndWait([&operation, &slot] { slot = operation(); });
        return slot;
    }
}

} // namespace tramelo_engine
