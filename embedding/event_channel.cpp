/*
 * Serves the sending side of an event channel: the installed message handler turns "listen" and
 * "cancel" calls into calls on the stream handler, and a sink encodes its events back onto the
 * same channel. Handler and sinks share one StreamState, whose live number decides whether a sink
 * may still send. The messenger's handler holds that state strongly and sinks hold it weakly, so a
 * sink also goes quiet once the handler is gone.
 */
#include "embedding/event_channel.h"

#include "embedding/channel_decoding.h"

#include <atomic>

namespace tramelo::embedding
{
namespace
{
// Which stream of the channel is live: 0 for none, else the number of the
// listen that opened it. A sink only sends while its own stream is live.
struct StreamState
{
    // Atomic because sinks read and clear it, and they may do so away from the message thread.
    std::atomic<uint64_t> liveStream { 0 };
    uint64_t lastStream = 0; // message thread only
};

class ChannelEventSink : public EventSink
{
public:
    ChannelEventSink(BinaryMessenger channelMessenger, std::string name, const StandardMethodCodec& methodCodec,
                     std::weak_ptr<StreamState> streamState, uint64_t streamNumber)
        : messenger(std::move(channelMessenger)), channelName(std::move(name)), codec(methodCodec),
          state(std::move(streamState)), stream(streamNumber)
    {
    }

protected:
    void onSuccess(const EncodableValue& event) override
    {
        if (isLive())
            messenger.send(channelName, codec.encodeSuccessEnvelope(event));
    }

    void onError(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) override
    {
        if (isLive())
            messenger.send(channelName, codec.encodeErrorEnvelope(code, message, details));
    }

    void onEndOfStream() override
    {
        const auto alive = state.lock();
        uint64_t expected = stream;
        // Clears the slot only if this stream still holds it, so a second call sends nothing, and
        // sink 1 cannot end stream 2.
        if (alive != nullptr && alive->liveStream.compare_exchange_strong(expected, 0))
            messenger.send(channelName, {});
    }

private:
    bool isLive() const
    {
        const auto alive = state.lock();
        return alive != nullptr && alive->liveStream.load() == stream;
    }

    BinaryMessenger messenger;
    std::string channelName;
    // Held by reference, so the codec must outlive every sink.
    const StandardMethodCodec& codec;
    std::weak_ptr<StreamState> state;
    uint64_t stream;
};

std::vector<uint8_t> encodeAnswer(const StandardMethodCodec& codec, const std::optional<StreamHandlerError>& error)
{
    if (error.has_value())
        return codec.encodeErrorEnvelope(error->code, error->message, error->details);
    return codec.encodeSuccessEnvelope();
}
} // namespace

EventChannel::EventChannel(const BinaryMessenger& channelMessenger, std::string name, const StandardMethodCodec& methodCodec)
    : messenger(channelMessenger), channelName(std::move(name)), codec(&methodCodec)
{
}

void EventChannel::setStreamHandler(std::unique_ptr<StreamHandler> handler) const
{
    if (handler == nullptr)
    {
        messenger.setMessageHandler(channelName, nullptr);
        return;
    }

    // Shared ownership makes the lambda below copyable, which a captured unique_ptr would prevent.
    std::shared_ptr<StreamHandler> streamHandler = std::move(handler);
    auto state = std::make_shared<StreamState>();
    messenger.setMessageHandler(
        channelName,
        [streamHandler, state, channelMessenger = messenger, name = channelName, methodCodec = codec](
            std::span<const uint8_t> message, BinaryReply reply) {
            const std::optional<MethodCall> call = decodeCallOrAnswerError(*methodCodec, message, reply);
            if (! call.has_value())
                return;

            if (call->method() == "listen")
            {
                // One live stream at a time: the older one is cancelled first,
                // and its sink goes quiet.
                if (state->liveStream.exchange(0) != 0)
                    streamHandler->cancel({});
                // Numbers start at 1, keeping 0 free for no stream, and are not reused, so an old
                // sink never matches a later listen.
                const uint64_t stream = ++state->lastStream;
                // Set before listen runs, so that events the handler sends from inside that call
                // already go out.
                state->liveStream.store(stream);
                auto sink = std::make_unique<ChannelEventSink>(channelMessenger, name, *methodCodec, state, stream);
                const auto error = streamHandler->listen(call->arguments(), std::move(sink));
                if (error.has_value())
                {
                    // A refused listen leaves no live stream. If the sink already ended it, the
                    // slot holds 0 and stays as it is.
                    uint64_t expected = stream;
                    state->liveStream.compare_exchange_strong(expected, 0);
                }
                reply(encodeAnswer(*methodCodec, error));
            }
            else if (call->method() == "cancel")
            {
                // Cleared first, so whatever the handler sends while cancelling is dropped. The
                // handler is called even when no stream was live.
                state->liveStream.store(0);
                reply(encodeAnswer(*methodCodec, streamHandler->cancel(call->arguments())));
            }
            else
            {
                // An empty reply tells the caller that the method is not implemented.
                reply({});
            }
        });
}

} // namespace tramelo::embedding
