#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace tramelo_engine
{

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
