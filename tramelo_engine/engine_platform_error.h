#pragma once

#include "embedding/encodable_value.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tramelo
{

// The engine answered a call with an error reply. Subclasses count as the
// same kind for every error policy.
class EnginePlatformError : public std::runtime_error
{
public:
    EnginePlatformError(std::string errorCode, std::optional<std::string> errorMessage, embedding::EncodableValue errorDetails);

    const std::string code;
    const std::optional<std::string> message;
    const embedding::EncodableValue details;
};

} // namespace tramelo
