#pragma once

#include <stdexcept>
#include <string>

namespace tramelo
{

// A failure of a cloud operation with the service's code ("CANCELLED",
// "NOT_FOUND", ...) beside its message.
class CloudError : public std::runtime_error
{
public:
    CloudError(std::string errorCode, const std::string& message) : std::runtime_error(message), code(std::move(errorCode)) {}

    const std::string code;
};

} // namespace tramelo
