#pragma once

#include <stdexcept>
#include <string>

namespace tramelo
{

// Nothing answered the method: no engine plug-in is registered, or its handler
// does not implement the method. Final, so no other kind is ever taken for it.
class EngineMissingImplementationError final : public std::runtime_error
{
public:
    EngineMissingImplementationError(const std::string& methodName, const std::string& channelName)
        : std::runtime_error("No implementation found for method " + methodName + " on channel " + channelName),
          method(methodName)
    {
    }

    const std::string method;
};

} // namespace tramelo
