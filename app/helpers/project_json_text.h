#pragma once

#include "app/core/json_text.h"
#include "app/core/text_units.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tramelo
{

// Decodes JSON text; syntax errors and over-deep nesting are ProjectFormatError.
Json decodeJsonText(std::string_view text);

// Decodes and requires a JSON object (a string-keyed map), else ProjectTypeError.
Json decodeJsonObject(std::string_view text);

// Compact JSON text, as stored on disk.
std::string encodeJsonText(const Json& value);

// The text form of a value: strings as they are, numbers in decimal, null and
// absent as empty, anything else as its JSON text.
std::string jsonValueText(const Json& value);

// The text form of object[key], or of object[fallbackKey] when key is absent.
std::string jsonTextAt(const Json& object, const char* key, const char* fallbackKey = nullptr);

// A copy with the keys of every map, at any depth, in ascending order; lists keep their order.
Json jsonWithSortedKeys(const Json& value);

} // namespace tramelo
