/*
 * Converts between the engine's integer outcome codes, the enum and its printed name.
 */
#include "tramelo_engine/juce_mutation_result.h"

#include <array>

namespace tramelo
{

std::string toString(JuceMutationResult result)
{
    // Indexed by enum value, so the names must follow the enum's order.
    static constexpr std::array<const char*, 5> names { "success", "invalidInput", "missingMedia",
                                                        "resourceExhausted", "internalFailure" };
    return std::string("JuceMutationResult.") + names[static_cast<size_t>(result)];
}

JuceMutationResult mutationResultFromReply(const embedding::EncodableValue& reply) noexcept
{
    int64_t code = -1;
    if (const auto* small = reply.getIf<int32_t>())
        code = *small;
    else if (const auto* large = reply.getIf<int64_t>())
        code = *large;

    // Checked at 64 bits before the cast: 4294967296 narrowed to 32 bits would become 0, which is
    // success. Code 2 gives missingMedia.
    if (code < 0 || code > 4)
        return JuceMutationResult::internalFailure;
    return static_cast<JuceMutationResult>(code);
}

} // namespace tramelo
