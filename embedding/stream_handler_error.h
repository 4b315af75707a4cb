#pragma once

#include "embedding/encodable_value.h"

#include <optional>
#include <string>

namespace tramelo::embedding
{

// What a stream handler's listen or cancel answers when it refuses.
struct StreamHandlerError
{
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;
};

} // namespace tramelo::embedding
