#pragma once

#include <stdexcept>
#include <string>

namespace tramelo
{

// Thrown by record decoders for a value of the wrong JSON type; the document
// reader turns it into a failed JsonResult before it reaches any caller.
class JsonDecodeError : public std::runtime_error
{
public:
    explicit JsonDecodeError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace tramelo
