#pragma once

#include "embedding/binary_messenger.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tramelo::embedding
{

// The handler tables of both sides of a link. Internal to the messenger.
struct MessengerLinkState
{
    using SharedHandler = std::shared_ptr<const BinaryMessageHandler>;

    // Copied out under the lock and called outside it, so a handler may
    // replace itself or others while it runs.
    SharedHandler find(int side, const std::string& channel)
    {
        const std::scoped_lock guard(lock);
        const auto found = handlers[side].find(channel);
        return found != handlers[side].end() ? found->second : nullptr;
    }

    // Returns the replaced handler so the caller destroys it outside the lock.
    SharedHandler replace(int side, const std::string& channel, SharedHandler handler)
    {
        const std::scoped_lock guard(lock);
        SharedHandler previous;
        if (const auto found = handlers[side].find(channel); found != handlers[side].end())
        {
            previous = std::move(found->second);
            handlers[side].erase(found);
        }
        if (handler != nullptr)
            handlers[side].emplace(channel, std::move(handler));
        return previous;
    }

    std::mutex lock;
    std::map<std::string, SharedHandler> handlers[2];
};

} // namespace tramelo::embedding
