/*
 * Builds the exception's what() text from the code, message and details, with a missing message
 * written as "null".
 */
#include "tramelo_engine/engine_platform_error.h"

#include "tramelo_engine/reply_values.h"

namespace tramelo
{
namespace
{
std::string describe(const std::string& code, const std::optional<std::string>& message, const embedding::EncodableValue& details)
{
    return "PlatformError(" + code + ", " + message.value_or("null") + ", " + reply::textForm(details) + ")";
}
} // namespace

// The base class is initialised before the members, so describe reads the arguments before they
// are moved from.
EnginePlatformError::EnginePlatformError(std::string errorCode, std::optional<std::string> errorMessage,
                                         embedding::EncodableValue errorDetails)
    : std::runtime_error(describe(errorCode, errorMessage, errorDetails)),
      code(std::move(errorCode)), message(std::move(errorMessage)), details(std::move(errorDetails))
{
}

} // namespace tramelo
