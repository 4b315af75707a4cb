/*
 * Turns a CodecError thrown while decoding into an error that carries its text; exceptions of
 * other types pass through.
 */
#include "embedding/channel_decoding.h"

#include "embedding/codec_error.h"
#include "embedding/method_result.h"

namespace tramelo::embedding
{

std::optional<MethodCall> decodeCallOrAnswerError(const StandardMethodCodec& codec, std::span<const uint8_t> message,
                                                  const BinaryReply& reply)
{
    try
    {
        return codec.decodeMethodCall(message);
    }
    catch (const CodecError& e)
    {
        // Calling an empty std::function would throw std::bad_function_call out of this handler.
        if (reply)
            reply(codec.encodeErrorEnvelope(MethodResult::codecErrorCode, e.what()));
        // The reply is one-shot and now used, so a caller that gets nullopt must not answer again.
        return std::nullopt;
    }
}

MethodReply decodeReplyOrError(const StandardMethodCodec& codec, std::span<const uint8_t> reply)
{
    try
    {
        return codec.decodeReply(reply);
    }
    catch (const CodecError& e)
    {
        return MethodReply::makeError(MethodResult::codecErrorCode, e.what());
    }
}

} // namespace tramelo::embedding
