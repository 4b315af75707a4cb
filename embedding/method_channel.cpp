/*
 * Carries method calls over a messenger in both directions. An outgoing call is encoded and sent,
 * and its reply bytes are later decoded into the caller's MethodResult. An incoming message is
 * decoded first; the handler then gets a one-shot result that encodes its answer into the
 * messenger's reply function. The installed callbacks capture the codec pointer and never the
 * channel, so they keep working after the MethodChannel is destroyed.
 */
#include "embedding/method_channel.h"

#include "embedding/channel_decoding.h"

#include <optional>

namespace tramelo::embedding
{
namespace
{
// The handler side's result: encodes the answer and sends it back through the
// messenger's reply function. Destroyed unanswered, it answers the error
// unansweredErrorCode so the caller never waits forever.
class ReplyingMethodResult : public MethodResult
{
public:
    ReplyingMethodResult(BinaryReply replyFunction, const StandardMethodCodec& methodCodec, std::string method)
        : reply(std::move(replyFunction)), codec(methodCodec), methodName(std::move(method))
    {
    }

    ~ReplyingMethodResult() override
    {
        // This has to happen in this destructor: by the time the base destructor runs, onError,
        // the codec reference and the reply function of this class are gone.
        if (! isAnswered())
            error(unansweredErrorCode, "\"" + methodName + "\" was released without an answer");
    }

protected:
    void onSuccess(const EncodableValue& value) override { send(codec.encodeSuccessEnvelope(value)); }

    void onError(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) override
    {
        send(codec.encodeErrorEnvelope(code, message, details));
    }

    void onNotImplemented() override { send({}); }

private:
    void send(std::vector<uint8_t> bytes)
    {
        if (reply)
            reply(std::move(bytes));
        // Dropping the function once it has been used releases whatever it captured, even if the
        // handler keeps the result for longer.
        reply = nullptr;
    }

    BinaryReply reply;
    // Held by reference, so the codec must also outlive a result that a handler keeps for a later
    // answer.
    const StandardMethodCodec& codec;
    std::string methodName;
};
} // namespace

MethodChannel::MethodChannel(const BinaryMessenger& channelMessenger, std::string name, const StandardMethodCodec& methodCodec)
    : messenger(channelMessenger), channelName(std::move(name)), codec(&methodCodec)
{
}

void MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments, std::unique_ptr<MethodResult> result) const
{
    auto message = codec->encodeMethodCall(MethodCall(method, std::move(arguments)));
    if (result == nullptr)
    {
        messenger.send(channelName, std::move(message));
        return;
    }

    // std::function needs a copyable callable, hence the shared owner.
    std::shared_ptr<MethodResult> sharedResult = std::move(result);
    messenger.send(channelName, std::move(message),
                   [sharedResult, methodCodec = codec](std::span<const uint8_t> replyBytes) {
                       sharedResult->reply(decodeReplyOrError(*methodCodec, replyBytes));
                   });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    if (! handler)
    {
        messenger.setMessageHandler(channelName, nullptr);
        return;
    }

    messenger.setMessageHandler(
        channelName,
        [callHandler = std::move(handler), methodCodec = codec](std::span<const uint8_t> message, BinaryReply reply) {
            // The reply function is still needed here to answer a malformed call, so it is moved
            // into the result only after decoding has succeeded.
            const std::optional<MethodCall> call = decodeCallOrAnswerError(*methodCodec, message, reply);
            if (! call.has_value())
                return;
            // An exception from the handler destroys the result it owned,
            // which then answers unansweredErrorCode.
            callHandler(*call, std::make_unique<ReplyingMethodResult>(std::move(reply), *methodCodec, call->method()));
        });
}

} // namespace tramelo::embedding
