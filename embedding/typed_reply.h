#pragma once

#include "embedding/method_reply.h"

#include <optional>
#include <string>
#include <type_traits>

namespace tramelo::embedding
{

// The four outcomes a caller tells apart: a value of the asked type (null
// allowed), an error reply, "not implemented" (no handler, or the handler
// does not implement the method), and a reply value of another type.
enum class ReplyKind
{
    value,
    error,
    notImplemented,
    wrongType
};

template <typename T>
struct TypedReply
{
    ReplyKind kind = ReplyKind::notImplemented;
    std::optional<T> value;   // kind value; empty when the reply was null
    MethodReply reply;        // everything as received, for errors and diagnostics

    bool hasValue() const noexcept { return kind == ReplyKind::value; }
};

// Reads a reply as T (an EncodableValue alternative, or EncodableValue for any
// kind). Numbers are not converted: an int32 asked for as double is wrongType.
template <typename T>
TypedReply<T> readReplyAs(const MethodReply& reply)
{
    TypedReply<T> typed;
    typed.reply = reply;
    switch (reply.kind)
    {
        case MethodReply::Kind::error:
            typed.kind = ReplyKind::error;
            return typed;
        case MethodReply::Kind::notImplemented:
            typed.kind = ReplyKind::notImplemented;
            return typed;
        case MethodReply::Kind::success:
            break;
    }

    if constexpr (std::is_same_v<T, EncodableValue>)
    {
        typed.kind = ReplyKind::value;
        if (! reply.value.isNull())
            typed.value = reply.value;
    }
    else if (reply.value.isNull())
    {
        typed.kind = ReplyKind::value;
    }
    else if (const T* held = reply.value.getIf<T>(); held != nullptr)
    {
        typed.kind = ReplyKind::value;
        typed.value = *held;
    }
    else
    {
        typed.kind = ReplyKind::wrongType;
    }
    return typed;
}

} // namespace tramelo::embedding
