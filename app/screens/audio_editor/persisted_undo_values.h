#pragma once

#include "app/core/json_text.h"

#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// Loose readers of persisted undo commands: they never trust a JSON type.

// The text of a value: empty for missing or null.
std::string commandText(const Json& command, std::string_view key);

// The text of "description", or the fallback when it is missing or null.
std::string commandDescription(const Json& command, const std::string& fallbackDescription);

// A JSON boolean as it is; other values by their trimmed, lower-cased text
// ("true", "false"); anything else none.
std::optional<bool> commandBool(const Json& command, std::string_view key);

} // namespace tramelo
