/*
 * Runs seven error policies against three kinds of failure and checks two effects of
 * absorbOrRethrow: whether the exception comes back out, and which debug lines it writes. The
 * expectations sit in a table with one row per policy, and a nested loop pairs every row with
 * every failure. The outcomes of a row, the failures and the expected lines share one index, so
 * reordering one of them alone would compare the wrong kinds.
 */
#include "tramelo_engine/error_policy.h"

#include "tests/support/debug_capture.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tramelo
{
namespace
{
// A platform error subclass must count as a platform error.
class DetailedPlatformError : public EnginePlatformError
{
public:
    // The empty third argument is what shows up as null in the expected text PlatformError(DEVICE,
    // busy, null).
    DetailedPlatformError() : EnginePlatformError("DEVICE", std::string("busy"), {}) {}
};

enum Outcome
{
    rethrown,
    logged,
    silent
};

struct PolicyCase
{
    ErrorPolicy policy;
    const char* name;
    // platform error, missing implementation, other error
    std::array<Outcome, 3> outcomes;
};

// The size must match the rows: a row short would leave a zeroed entry whose null name the trace
// message would then append.
constexpr std::array<PolicyCase, 7> policyCases { {
    { ErrorPolicy::A, "A", { logged, rethrown, rethrown } },
    { ErrorPolicy::B, "B", { logged, silent, rethrown } },
    { ErrorPolicy::C, "C", { logged, logged, rethrown } },
    { ErrorPolicy::D, "D", { rethrown, rethrown, rethrown } },
    { ErrorPolicy::E, "E", { silent, silent, silent } },
    { ErrorPolicy::F, "F", { logged, silent, silent } },
    { ErrorPolicy::G, "G", { silent, silent, rethrown } },
} };

TEST(ErrorPolicyTest, EachPolicyMeetsEachErrorKindAsItsRowSays)
{
    const std::array<std::exception_ptr, 3> failures {
        std::make_exception_ptr(DetailedPlatformError()),
        std::make_exception_ptr(EngineMissingImplementationError("play", "tramelo_engine")),
        std::make_exception_ptr(EngineReplyTypeError("expected a flag reply, got text")),
    };
    const std::array<std::string, 3> lines {
        "TrameloEngine.play failed: PlatformError(DEVICE, busy, null)",
        "TrameloEngine.play failed: No implementation found for method play on channel tramelo_engine",
        "TrameloEngine.play failed: expected a flag reply, got text",
    };

    for (const auto& row : policyCases)
    {
        for (size_t kind = 0; kind < failures.size(); ++kind)
        {
            SCOPED_TRACE(std::string("policy ") + row.name + ", error kind " + std::to_string(kind));
            testing::DebugCapture capture;
            bool passedOn = false;
            try
            {
                absorbOrRethrow(row.policy, "play", failures[kind]);
            }
            catch (...)
            {
                // Pointers are equal only for the same exception object, so a newly built error
                // with the same type and text would leave this false.
                passedOn = std::current_exception() == failures[kind];
            }

            EXPECT_EQ(passedOn, row.outcomes[kind] == rethrown);
            // A rethrown failure must leave no line either: for B, kind 0 expects one line, kind 1
            // neither line nor exception, kind 2 an exception and no line.
            if (row.outcomes[kind] == logged)
                EXPECT_EQ(capture.lines(), std::vector<std::string> { lines[kind] });
            else
                EXPECT_TRUE(capture.lines().empty());
        }
    }
}

} // namespace
} // namespace tramelo
