/*
 * Checks the startup retry decision as a table of attempt, failure code and expected answer. The
 * four retryable codes wait 250 ms after attempt 1 and 500 ms after attempt 2, and attempt 3 gets
 * no retry.
 */
#include "tramelo_engine/audio_startup_retry_policy.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

TEST(AudioStartupRetryPolicyTest, DecisionsByAttemptAndCode)
{
    // A default decision means no retry. Empty, absent, unknown and differently cased codes must
    // all end here.
    const AudioStartupRetryDecision none {};
    const struct
    {
        int attempt;
        std::optional<std::string_view> code;
        AudioStartupRetryDecision expected;
    } cases[] = {
        { 1, "route_unstable", { true, 250ms } },
        { 1, "juce_open_failed", { true, 250ms } },
        { 2, "no_output", { true, 500ms } },
        { 2, "actual_state_unavailable", { true, 500ms } },
        { 3, "route_unstable", none },
        { 1, "input_open", none },
        { 2, "bluetooth_duplex_forbidden", none },
        { 1, "implementation_conflict", none },
        { 1, "", none },
        { 1, std::nullopt, none },
        { 1, "Route_Unstable", none },
        { 2, "something_new", none },
    };
    for (const auto& row : cases)
        EXPECT_EQ(decideStartupRetry(row.attempt, row.code), row.expected)
            << "attempt " << row.attempt << ", code " << row.code.value_or("<none>");
}

} // namespace
} // namespace tramelo
