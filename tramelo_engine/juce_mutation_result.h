#pragma once

#include "embedding/encodable_value.h"

#include <string>

namespace tramelo
{

// The engine's mutation outcome; the order is the wire code.
enum class JuceMutationResult
{
    success,
    invalidInput,
    missingMedia,
    resourceExhausted,
    internalFailure
};

constexpr bool succeeded(JuceMutationResult result) noexcept
{
    return result == JuceMutationResult::success;
}

// "JuceMutationResult.<name>"
std::string toString(JuceMutationResult result);

// An integer 0..4 gives that code; any other reply, null included, counts as
// internalFailure.
JuceMutationResult mutationResultFromReply(const embedding::EncodableValue& reply) noexcept;

} // namespace tramelo
