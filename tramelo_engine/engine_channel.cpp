/*
 * Carries engine method calls over the messenger held in the shared client state, either as values
 * or as bytes encoded beforehand. The task form is built on the callback form, and both sending
 * paths look the messenger up on each call and answer at once when it is not connected. Failures
 * stay inside the reply until successValue reads it and throws.
 */
#include "tramelo_engine/engine_channel.h"

#include "embedding/async/completer.h"
#include "embedding/method_channel.h"
#include "embedding/method_result_functions.h"
#include "tramelo_engine/engine_client_state.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_platform_error.h"

namespace tramelo
{

async::Task<embedding::MethodReply> EngineChannel::invoke(const std::string& method, embedding::EncodableValue arguments)
{
    const async::Completer<embedding::MethodReply> answered("method call \"" + method + "\" on \"" + methodChannelName + "\"");
    send(method, std::move(arguments), [answered](embedding::MethodReply reply) { answered.complete(std::move(reply)); });
    return answered.task();
}

void EngineChannel::send(const std::string& method, embedding::EncodableValue arguments,
                         std::function<void(embedding::MethodReply)> onReply)
{
    const auto& messenger = engineClientState().messenger;
    if (! messenger.isConnected())
    {
        // Runs before send returns, so callers must be ready for their callback by then.
        // successValue turns this reply into the same EngineMissingImplementationError as a method
        // the engine does not implement.
        onReply(embedding::MethodReply::makeNotImplemented());
        return;
    }
    embedding::MethodChannel(messenger, methodChannelName)
        .invokeMethod(method, std::move(arguments), embedding::MethodResultFunctions::forReply(std::move(onReply)));
}

// Takes the bytes by value, so RepeatedEngineCall can keep its encoded copy and send it again.
void EngineChannel::sendEncoded(std::vector<uint8_t> call, embedding::BinaryReply onReplyBytes)
{
    const auto& messenger = engineClientState().messenger;
    if (! messenger.isConnected())
    {
        // This path hands over raw bytes, so an empty reply takes the place of send's
        // not-implemented one.
        onReplyBytes({});
        return;
    }
    messenger.send(methodChannelName, std::move(call), std::move(onReplyBytes));
}

std::vector<uint8_t> EngineChannel::encodeCall(const std::string& method, embedding::EncodableValue arguments)
{
    return embedding::StandardMethodCodec::getInstance().encodeMethodCall(embedding::MethodCall(method, std::move(arguments)));
}

// The result refers into the reply and must not outlive it; PendingEngineCall::settle converts it
// while the reply is alive.
const embedding::EncodableValue& EngineChannel::successValue(const embedding::MethodReply& reply, const std::string& method)
{
    switch (reply.kind)
    {
        case embedding::MethodReply::Kind::error:
            throw EnginePlatformError(reply.errorCode, reply.errorMessage, reply.errorDetails);
        case embedding::MethodReply::Kind::notImplemented:
            throw EngineMissingImplementationError(method, methodChannelName);
        case embedding::MethodReply::Kind::success:
            break;
    }
    return reply.value;
}

} // namespace tramelo
