#include "embedding/event_channel_listener.h"

#include "embedding/channel_decoding.h"
#include "embedding/method_channel.h"

namespace tramelo::embedding
{

// Owned by the listener and weakly held by the installed handler, so events
// that arrive after the listener is gone are dropped.
struct EventChannelListener::Receiver
{
    // Shared so that a callback that calls listen() keeps running on the
    // callbacks it belongs to while the new ones take their place.
    std::shared_ptr<const Callbacks> callbacks = std::make_shared<const Callbacks>();
};

EventChannelListener::EventChannelListener(const BinaryMessenger& channelMessenger, std::string name,
                                           const StandardMethodCodec& methodCodec)
    : messenger(channelMessenger), channelName(std::move(name)), codec(&methodCodec),
      receiver(std::make_shared<Receiver>())
{
    std::weak_ptr<Receiver> weakReceiver = receiver;
    messenger.setMessageHandler(channelName, [weakReceiver, methodCodec = codec](std::span<const uint8_t> message, BinaryReply) {
        const auto alive = weakReceiver.lock();
        if (alive == nullptr)
            return;
        const auto running = alive->callbacks;
        const Callbacks& callbacks = *running;
        const MethodReply event = decodeReplyOrError(*methodCodec, message);
        switch (event.kind)
        {
            case MethodReply::Kind::success:
                if (callbacks.onEvent)
                    callbacks.onEvent(event.value);
                break;
            case MethodReply::Kind::error:
                if (callbacks.onError)
                    callbacks.onError(event.errorCode, event.errorMessage, event.errorDetails);
                break;
            case MethodReply::Kind::notImplemented: // the empty message ends the stream
                if (callbacks.onEndOfStream)
                    callbacks.onEndOfStream();
                break;
        }
    });
}

EventChannelListener::~EventChannelListener()
{
    messenger.setMessageHandler(channelName, nullptr);
}

void EventChannelListener::listen(const EncodableValue& arguments, Callbacks callbacks, std::unique_ptr<MethodResult> answer)
{
    receiver->callbacks = std::make_shared<const Callbacks>(std::move(callbacks));
    MethodChannel(messenger, channelName, *codec).invokeMethod("listen", arguments, std::move(answer));
}

void EventChannelListener::cancel(const EncodableValue& arguments, std::unique_ptr<MethodResult> answer)
{
    MethodChannel(messenger, channelName, *codec).invokeMethod("cancel", arguments, std::move(answer));
}

} // namespace tramelo::embedding
