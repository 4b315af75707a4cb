#include "engine_plugin/bridge/call_on_message_thread.h"

#include "engine_plugin/hosting/plugin_process_watch.h"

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
            releaseKeptPluginProcessing();
            promise->set_exception(std::current_exception());
        }
    });
    if (! posted)
        return false;
    return future.get();
}

bool MessageThreadHandOff::runUnlessGivenUp(const std::function<void()>& operation)
{
    int expected = pending;
    if (! state.compare_exchange_strong(expected, running))
        return false;
    try
    {
        operation();
    }
    catch (...)
    {
        // Never through JUCE's dispatch loop; the waiter rethrows it.
        releaseKeptPluginProcessing();
        error = std::current_exception();
    }
    state.store(finished);
    done.signal();
    return true;
}

bool MessageThreadHandOff::wait(const std::function<bool()>& giveUp)
{
    constexpr int checkEveryMs = 20;
    while (! done.wait(checkEveryMs))
    {
        int expected = pending;
        if (giveUp() && state.compare_exchange_strong(expected, givenUp))
            return false;
    }
    if (error != nullptr)
        std::rethrow_exception(error);
    return state.load() == finished;
}

bool runOnMessageThreadUnlessGivenUp(const std::function<void()>& operation, const std::function<bool()>& giveUp)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        operation();
        return true;
    }
    // The posted message touches the operation only after claiming it, and
    // ends the wait when it is destroyed, run or not.
    auto hand = std::make_shared<MessageThreadHandOff>();
    std::shared_ptr<void> ticket(nullptr, [hand](void*) { hand->abandon(); });
    const bool posted = juce::MessageManager::callAsync([hand, ticket, &operation] { hand->runUnlessGivenUp(operation); });
    // Only the message holds the ticket now: it goes when the message has run
    // or has been dropped unrun.
    ticket.reset();
    if (! posted)
        return false;
    return hand->wait(giveUp);
}

} // namespace tramelo_engine
