#pragma once

#include "embedding/method_call.h"
#include "embedding/method_reply.h"
#include "embedding/standard_message_codec.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tramelo::embedding
{

// The standard method codec: a call is the encoded name then the encoded
// arguments; a reply is an envelope, 0 + value for success, 1 + code +
// message (or null) + details for an error. An empty reply means "not
// implemented". These are public so other areas can test through the exact
// bytes a channel carries.
class StandardMethodCodec
{
public:
    static const StandardMethodCodec& getInstance() noexcept;

    std::vector<uint8_t> encodeMethodCall(const MethodCall& call) const;
    // Throws CodecError when the bytes are not a call (the name must be a string).
    MethodCall decodeMethodCall(std::span<const uint8_t> message) const;

    std::vector<uint8_t> encodeSuccessEnvelope(const EncodableValue& result = {}) const;
    std::vector<uint8_t> encodeErrorEnvelope(const std::string& code,
                                             const std::optional<std::string>& message = {},
                                             const EncodableValue& details = {}) const;
    // Bytes for any reply, the empty not-implemented reply included.
    std::vector<uint8_t> encodeReply(const MethodReply& reply) const;

    // Empty bytes give notImplemented; throws CodecError for a malformed envelope.
    MethodReply decodeReply(std::span<const uint8_t> reply) const;
    // A success reply holding a list of 32- or 64-bit floats, read straight
    // into doubles (the live visuals' frames, many a second); nothing for any
    // other reply, a malformed one included: decodeReply reads those.
    std::optional<std::vector<double>> decodeRealListSuccess(std::span<const uint8_t> reply) const;

    const StandardMessageCodec& messageCodec() const noexcept { return StandardMessageCodec::getInstance(); }
};

} // namespace tramelo::embedding
