#pragma once

#include "app/core/indexed_ordered_map.h"
#include "app/core/json_result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tramelo
{

// Keys in insertion order (documents are written in that order), integers
// apart from reals.
using Json = nlohmann::basic_json<IndexedOrderedMap>;

// Deep enough for every document the application writes; bounds what a
// hostile file can make later recursive code walk through.
inline constexpr std::size_t maxJsonNestingDepth = 128;

// Compact JSON text with the application's number format (see realText):
// integers stay integers and reals keep their fraction, so 2.0 is written
// "2.0". Non-ASCII text is written as UTF-8; control characters, quotes and
// backslashes are escaped; malformed UTF-8 becomes U+FFFD. NaN and
// infinities have no JSON form and throw std::invalid_argument.
std::string writeJsonText(const Json& value);

// The same text handed to consume in pieces, in order, without ever being
// held whole.
void writeJsonText(const Json& value, const std::function<void(std::string_view)>& consume);

// Parses a whole JSON text in time linear in its length; malformed text,
// invalid UTF-8, trailing bytes and nesting deeper than maxDepth give a
// failure, never an exception or a crash.
JsonResult<Json> parseJsonText(std::string_view text, std::size_t maxDepth = maxJsonNestingDepth);

} // namespace tramelo
