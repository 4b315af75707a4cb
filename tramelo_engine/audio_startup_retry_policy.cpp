#include "tramelo_engine/audio_startup_retry_policy.h"

#include <algorithm>
#include <array>

namespace tramelo
{
namespace
{
// Codes that pass by waiting: a route still settling, a device not yet
// readable or not yet opening.
constexpr std::array<std::string_view, 4> transientCodes { "route_unstable", "actual_state_unavailable", "juce_open_failed",
                                                           "no_output" };
// Codes no wait fixes; listed so that they stay final even if added above.
constexpr std::array<std::string_view, 3> permanentCodes { "bluetooth_duplex_forbidden", "implementation_conflict",
                                                           "input_open" };
constexpr int maximumAttempts = 3;

bool contains(const auto& codes, std::string_view code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}
} // namespace

AudioStartupRetryDecision decideStartupRetry(int attempt, std::optional<std::string_view> diagnosticCode) noexcept
{
    if (! diagnosticCode.has_value() || diagnosticCode->empty() || attempt >= maximumAttempts)
        return {};
    if (contains(permanentCodes, *diagnosticCode) || ! contains(transientCodes, *diagnosticCode))
        return {};
    return { true, std::chrono::milliseconds(attempt <= 1 ? 250 : 500) };
}

} // namespace tramelo
