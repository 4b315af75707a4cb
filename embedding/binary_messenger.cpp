#include "embedding/binary_messenger.h"

#include "embedding/debug_output.h"
#include "embedding/messenger_link_state.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>
#include <string_view>

namespace tramelo::embedding
{
namespace
{
// An exception must not unwind into JUCE's dispatch loop.
template <typename Function>
void runGuarded(std::string_view what, std::string_view channel, Function&& function) noexcept
{
    try
    {
        function();
    }
    catch (const std::exception& e)
    {
        writeDebugOutput(std::string(what) + " of \"" + std::string(channel) + "\" threw: " + e.what() + "\n");
    }
    catch (...)
    {
        writeDebugOutput(std::string(what) + " of \"" + std::string(channel) + "\" threw an unknown exception\n");
    }
}

// Posts to the message thread. When no message manager runs (shutdown), the
// work is dropped: there is no thread left to deliver it on.
void postToMessageThread(std::function<void()> work)
{
    juce::MessageManager::callAsync(std::move(work));
}

// The caller's side of one message in flight: delivers the reply once, and
// the empty reply when the handler drops its reply function unanswered.
class PendingReply
{
public:
    PendingReply(std::weak_ptr<MessengerLinkState> linkState, std::string channel, BinaryReply onReply)
        : link(std::move(linkState)), channelName(std::move(channel)), callback(std::move(onReply))
    {
    }

    ~PendingReply() { deliver({}); }

    void deliver(std::vector<uint8_t> reply)
    {
        if (delivered.exchange(true))
            return;
        postToMessageThread([weakLink = link, name = channelName, onReply = std::move(callback), bytes = std::move(reply)]() mutable {
            if (const auto alive = weakLink.lock())
                runGuarded("Reply callback", name, [&] { onReply(std::move(bytes)); });
        });
    }

private:
    std::weak_ptr<MessengerLinkState> link;
    std::string channelName;
    BinaryReply callback;
    std::atomic<bool> delivered { false };
};
} // namespace

void BinaryMessenger::send(const std::string& channel, std::vector<uint8_t> message, BinaryReply onReply) const
{
    if (link.expired())
        return;

    std::shared_ptr<PendingReply> pending;
    if (onReply)
        pending = std::make_shared<PendingReply>(link, channel, std::move(onReply));

    postToMessageThread([weakLink = link, target = 1 - side, channel, bytes = std::move(message), pending]() mutable {
        const auto alive = weakLink.lock();
        if (alive == nullptr)
            return;

        const auto handler = alive->find(target, channel);
        if (handler == nullptr)
        {
            if (pending != nullptr)
                pending->deliver({});
            return;
        }

        BinaryReply reply = [pending](std::vector<uint8_t> replyBytes) {
            if (pending != nullptr)
                pending->deliver(std::move(replyBytes));
        };
        // Release this message's own reference, so a handler that drops its
        // reply function answers empty right away.
        pending.reset();
        runGuarded("Handler", channel, [&] { (*handler)(bytes, std::move(reply)); });
    });
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) const
{
    const auto alive = link.lock();
    if (alive == nullptr)
        return;
    MessengerLinkState::SharedHandler shared;
    if (handler)
        shared = std::make_shared<const BinaryMessageHandler>(std::move(handler));
    // The replaced handler dies here, outside the table's lock.
    auto previous = alive->replace(side, channel, std::move(shared));
}

} // namespace tramelo::embedding
