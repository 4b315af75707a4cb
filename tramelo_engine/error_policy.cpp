/*
 * Decides what becomes of a failed engine call: the failure is sorted into one of three kinds, and
 * the policy's table row says whether it is rethrown, logged or dropped. Only the logged case
 * builds an error text.
 */
#include "tramelo_engine/error_policy.h"

#include "embedding/async/error_hook.h"
#include "tramelo_engine/client_debug_log.h"
#include "tramelo_engine/engine_missing_implementation_error.h"
#include "tramelo_engine/engine_platform_error.h"

#include <array>
#include <string>

namespace tramelo
{
namespace
{
enum class Handling
{
    reachesCaller,
    logAndDefault,
    silentDefault
};

struct PolicyRow
{
    Handling platformError;
    Handling missingImplementation;
    Handling otherErrors;
};

constexpr auto reach = Handling::reachesCaller;
constexpr auto logged = Handling::logAndDefault;
constexpr auto silent = Handling::silentDefault;

// Rows must keep the order of ErrorPolicy, whose value is the index. B is row 1, so a missing
// implementation under B is silent and any other non-platform error is rethrown.
constexpr std::array<PolicyRow, 7> policyTable { {
    { logged, reach, reach },   // A
    { logged, silent, reach },  // B
    { logged, logged, reach },  // C
    { reach, reach, reach },    // D
    { silent, silent, silent }, // E
    { logged, silent, silent }, // F
    { silent, silent, reach },  // G
} };

Handling handlingFor(const PolicyRow& row, const std::exception_ptr& failure)
{
    // A platform error is recognised with its subclasses; the missing
    // implementation is one exact, final kind.
    try
    {
        // Rethrowing is how the type behind an exception_ptr is found, so failure must not be
        // null. The catches end this throw, while the pointer keeps the exception for
        // absorbOrRethrow.
        std::rethrow_exception(failure);
    }
    catch (const EnginePlatformError&)
    {
        return row.platformError;
    }
    catch (const EngineMissingImplementationError&)
    {
        return row.missingImplementation;
    }
    catch (...)
    {
        return row.otherErrors;
    }
}
} // namespace

void logEngineFailure(std::string_view logName, std::string_view errorText) noexcept
{
    // Building the text can throw, and an exception leaving a noexcept function would end the
    // process; the line is dropped instead.
    try
    {
        engine_client::clientDebugPrint("TrameloEngine." + std::string(logName) + " failed: " + std::string(errorText));
    }
    catch (...)
    {
    }
}

void absorbOrRethrow(ErrorPolicy policy, std::string_view logName, const std::exception_ptr& failure)
{
    switch (handlingFor(policyTable[static_cast<size_t>(policy)], failure))
    {
        case Handling::reachesCaller:
            std::rethrow_exception(failure);
        case Handling::logAndDefault:
            logEngineFailure(logName, async::describeError(failure));
            return;
        case Handling::silentDefault:
            return;
    }
}

} // namespace tramelo
