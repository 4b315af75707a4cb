#pragma once

#include "app/core/json_text.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// A number rounded to 4 decimals, a bool as is, anything else as
// trimmed text; null for none, empty text and non-finite numbers.
Json analyticsPropertyValue(const Json& value);

// The trimmed lower-case tool name, the one action type, or
// "multi_action"; none for a blank tool name.
std::optional<std::string> toolVariantForAnalytics(std::string_view toolName,
                                                   const std::vector<std::string>& distinctActionTypes);

// mm:ss:hh within the hour; hours are dropped on purpose (the top bar
// has room for no more).
std::string formatDuration(std::chrono::microseconds duration);

} // namespace tramelo
