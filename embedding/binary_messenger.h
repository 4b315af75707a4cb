#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tramelo::embedding
{

struct MessengerLinkState;

// Called with the reply bytes; an empty reply means nothing handled the
// message ("not implemented"). The bytes are handed over, so a large reply
// reaches its caller without a copy; a callback may read them as a span.
using BinaryReply = std::function<void(std::vector<uint8_t> reply)>;
// A handler gets the message and a one-shot reply function it may call later,
// from any thread. A reply function dropped without being called answers with
// the empty reply.
using BinaryMessageHandler = std::function<void(std::span<const uint8_t> message, BinaryReply reply)>;

// One side of a MessengerLink: sends go to the other side's handler of the
// same channel name, handlers installed here receive the other side's sends.
// A cheap copyable handle; once its link is destroyed every operation does
// nothing and pending replies are dropped.
//
// Delivery always goes through the JUCE message thread as a posted message
// (juce::MessageManager::callAsync): a handler never runs inside the sender's
// stack, replies reach the reply callback the same way, and a send or a reply
// from another thread lands on the message thread. Each post holds only a weak
// reference to the link, so nothing runs for a destroyed link. Messages sent
// from one thread are handled in the order they were sent.
class BinaryMessenger
{
public:
    BinaryMessenger() = default; // detached: sends are dropped

    void send(const std::string& channel, std::vector<uint8_t> message, BinaryReply onReply = nullptr) const;

    // Replaces the channel's handler on this side; an empty handler removes it.
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) const;

    bool isConnected() const noexcept { return ! link.expired(); }

private:
    friend class MessengerLink;
    BinaryMessenger(std::weak_ptr<MessengerLinkState> linkState, int sideIndex) noexcept
        : link(std::move(linkState)), side(sideIndex)
    {
    }

    std::weak_ptr<MessengerLinkState> link;
    int side = 0;
};

} // namespace tramelo::embedding
