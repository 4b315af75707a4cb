#include "engine_plugin/bridge/call_on_message_thread.h"

#include <atomic>
#include <exception>
#include <future>
#include <memory>

namespace tramelo_engine
{

bool runOnMessageThreadAndWait(const std::function<void()>& operation)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        operation();
        return true;
    }

    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    // The operation is captured by reference: the caller waits below until the
    // message has run or has been destroyed, so it outlives every use. Only the
    // message holds the promise, so a message discarded unrun breaks it and
    // the wait ends.
    const bool posted = juce::MessageManager::callAsync([promise = std::move(promise), &operation]() mutable {
        try
        {
            operation();
            promise->set_value(true);
        }
        catch (...)
        {
            // Never let an exception unwind through JUCE's dispatch loop; the
            // waiting caller answers it instead.
            promise->set_exception(std::current_exception());
        }
    });
    if (! posted)
        return false;
    return future.get();
}

bool runOnMessageThreadUnlessGivenUp(const std::function<void()>& operation, const std::function<bool()>& giveUp)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        operation();
        return true;
    }
    // The posted message touches the operation only after claiming it, and
    // signals when it is destroyed, run or not.
    enum State : int
    {
        pending,
        running,
        finished,
        givenUp
    };
    struct Hand
    {
        std::atomic<int> state { pending };
        juce::WaitableEvent gone;
        std::exception_ptr error;
    };
    auto hand = std::make_shared<Hand>();
    std::shared_ptr<void> ticket(nullptr, [hand](void*) { hand->gone.signal(); });
    const bool posted = juce::MessageManager::callAsync([hand, ticket, &operation] {
        int expected = pending;
        if (! hand->state.compare_exchange_strong(expected, running))
            return;
        try
        {
            operation();
        }
        catch (...)
        {
            // Never through JUCE's dispatch loop; the waiting caller rethrows it.
            hand->error = std::current_exception();
        }
        hand->state.store(finished);
    });
    // Only the message holds the ticket now: it goes when the message has run
    // or has been dropped unrun.
    ticket.reset();
    if (! posted)
        return false;
    constexpr int checkEveryMs = 20;
    while (! hand->gone.wait(checkEveryMs))
    {
        int expected = pending;
        if (giveUp() && hand->state.compare_exchange_strong(expected, givenUp))
            return false;
    }
    if (hand->error != nullptr)
        std::rethrow_exception(hand->error);
    return hand->state.load() == finished;
}

} // namespace tramelo_engine
