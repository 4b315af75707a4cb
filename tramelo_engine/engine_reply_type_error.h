#pragma once

#include <stdexcept>
#include <string>

namespace tramelo
{

// A reply value, or a part of it, is not of the type the operation reads.
class EngineReplyTypeError final : public std::runtime_error
{
public:
    explicit EngineReplyTypeError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace tramelo
