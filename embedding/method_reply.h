#pragma once

#include "embedding/encodable_value.h"

#include <optional>
#include <string>

namespace tramelo::embedding
{

// The answer to one method call as the caller receives it. notImplemented
// covers both "no handler on the channel" and "the handler does not implement
// the method": the wire carries the same empty reply for both.
struct MethodReply
{
    enum class Kind
    {
        success,
        error,
        notImplemented
    };

    Kind kind = Kind::notImplemented;
    EncodableValue value; // success only
    std::string errorCode;
    std::optional<std::string> errorMessage;
    EncodableValue errorDetails;

    static MethodReply makeSuccess(EncodableValue value)
    {
        MethodReply reply;
        reply.kind = Kind::success;
        reply.value = std::move(value);
        return reply;
    }

    static MethodReply makeError(std::string code, std::optional<std::string> message = {}, EncodableValue details = {})
    {
        MethodReply reply;
        reply.kind = Kind::error;
        reply.errorCode = std::move(code);
        reply.errorMessage = std::move(message);
        reply.errorDetails = std::move(details);
        return reply;
    }

    static MethodReply makeNotImplemented() { return {}; }

    friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

} // namespace tramelo::embedding
