#include "engine_plugin/bridge/call_on_message_thread.h"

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

} // namespace tramelo_engine
