#pragma once

#include <stdexcept>
#include <string>

namespace tramelo::embedding
{

// Bytes that are not a valid message of the standard codecs. Thrown by the
// decoders and caught at the channel, which turns it into an error reply.
class CodecError : public std::runtime_error
{
public:
    explicit CodecError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace tramelo::embedding
