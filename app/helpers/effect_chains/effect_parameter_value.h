#pragma once

#include "app/core/json_text.h"
#include "embedding/encodable_value.h"

#include <optional>
#include <vector>

namespace tramelo
{

// An effect parameter's value as the engine takes it: a number (always sent
// as a real), a bool (switches) or a text (choices, presets); anything else
// is none.
std::optional<embedding::EncodableValue> effectParameterValue(const Json& value);

// The engine's scalar as JSON, keeping its kind; anything else is null.
Json effectParameterJson(const embedding::EncodableValue& value);

// The engine's parameter descriptions with their text-keyed entries, each of its own kind.
std::vector<Json> effectParameterDescriptionsJson(const std::vector<embedding::EncodableMap>& parameters);

} // namespace tramelo
