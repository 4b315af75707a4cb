#pragma once

#include "embedding/binary_messenger.h"
#include "embedding/standard_method_codec.h"

#include <optional>

namespace tramelo::embedding
{

// Where the channels meet bytes they cannot decode: the failure becomes an
// error with MethodResult::codecErrorCode instead of an exception.

// The call, or nothing after answering the sender with the codec error.
std::optional<MethodCall> decodeCallOrAnswerError(const StandardMethodCodec& codec, std::span<const uint8_t> message,
                                                  const BinaryReply& reply);

// The reply, or the codec error as an error reply.
MethodReply decodeReplyOrError(const StandardMethodCodec& codec, std::span<const uint8_t> reply);

} // namespace tramelo::embedding
