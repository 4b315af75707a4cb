#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/method_result.h"
#include "embedding/standard_method_codec.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo::embedding
{

// The listening side of an event channel: sends "listen" and "cancel" and
// receives the stream's events on the message thread. Use it on the message
// thread, one listener per channel name on a side (it owns that name's
// handler while it lives).
class EventChannelListener
{
public:
    struct Callbacks
    {
        std::function<void(const EncodableValue& event)> onEvent;
        // Error events, and events whose bytes could not be decoded
        // (MethodResult::codecErrorCode).
        std::function<void(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details)> onError;
        std::function<void()> onEndOfStream;
    };

    EventChannelListener(const BinaryMessenger& messenger, std::string name,
                         const StandardMethodCodec& codec = StandardMethodCodec::getInstance());
    // Stops receiving; sends no cancel (call cancel first to end the stream).
    ~EventChannelListener();
    EventChannelListener(const EventChannelListener&) = delete;
    EventChannelListener& operator=(const EventChannelListener&) = delete;

    // Events go to the callbacks from now on; the optional result gets the
    // stream handler's answer to the listen call.
    void listen(const EncodableValue& arguments, Callbacks callbacks, std::unique_ptr<MethodResult> answer = nullptr);
    void cancel(const EncodableValue& arguments = {}, std::unique_ptr<MethodResult> answer = nullptr);

private:
    struct Receiver;

    BinaryMessenger messenger;
    std::string channelName;
    const StandardMethodCodec* codec;
    std::shared_ptr<Receiver> receiver;
};

} // namespace tramelo::embedding
