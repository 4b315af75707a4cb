#pragma once

#include "embedding/binary_messenger.h"

#include <memory>

namespace tramelo::embedding
{

// The two ends of the channel transport in one process: the application's
// side and the platform side the plug-ins register on. It stands in for the
// UI toolkit's engine, which carries channel messages between its language
// and native plug-ins. Destroy it on the message thread; whatever is still in
// flight is dropped.
class MessengerLink
{
public:
    MessengerLink();
    ~MessengerLink();
    MessengerLink(const MessengerLink&) = delete;
    MessengerLink& operator=(const MessengerLink&) = delete;

    const BinaryMessenger& application() const noexcept { return applicationSide; }
    const BinaryMessenger& platform() const noexcept { return platformSide; }

private:
    std::shared_ptr<MessengerLinkState> state;
    BinaryMessenger applicationSide;
    BinaryMessenger platformSide;
};

} // namespace tramelo::embedding
