#pragma once

#include "app/core/json_text.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tramelo
{

// Instrument parameters by name, in the order they were stored, so a saved
// project writes them back exactly as it read them.
using ParameterMap = std::vector<std::pair<std::string, double>>;

Json parameterMapToJson(const ParameterMap& parameters);

// The object under `key` (absent: empty); it must be an object, and only its
// number entries are kept, as reals.
ParameterMap parameterMapField(const Json& object, std::string_view key);

} // namespace tramelo
