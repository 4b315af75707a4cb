#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Readers shared by every reply conversion of the engine client. "Number"
// means an integer or a real; a value of another kind where a number, text,
// list or map is read fails with EngineReplyTypeError.
namespace tramelo::reply
{

using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

// The value as text: texts unchanged, integers in decimal, reals as the
// application prints them (realText: "7.0", "0.5", "1000000.0", "1e+21",
// "NaN"), null as "null", lists and maps in brackets.
std::string textForm(const EncodableValue& value);

std::string trimmed(std::string_view text);

bool isNumber(const EncodableValue& value) noexcept;
bool isExactlyTrue(const EncodableValue& value) noexcept;

// Null gives the fallback; a number gives its value (an integer widened).
double realOr(const EncodableValue& value, double fallback);
// Null gives the fallback; a real is truncated toward zero, and one that is
// not finite or out of range fails, since there is no integer to give.
int64_t integerOr(const EncodableValue& value, int64_t fallback);
// Null gives the empty text; any other kind fails.
std::string textOrEmpty(const EncodableValue& value);

// The entry for a text key, or a null value when absent.
const EncodableValue& entry(const EncodableMap& map, std::string_view key);

// A copy of a map whose keys are all texts; anything else fails.
EncodableMap stringKeyedMap(const EncodableValue& value);

// An integer argument: 32 bits when it fits, as the standard codec sends it.
EncodableValue wireInteger(int64_t value);

// For failures: the kind of a value as a word ("text", "map", ...).
std::string kindName(const EncodableValue& value);

} // namespace tramelo::reply

namespace tramelo::reply
{

// The elements of any list kind (typed number lists included), or nothing
// when the value is not a list. Copies; the reply conversions read a plain
// list in place through listOrFail.
std::optional<EncodableList> listItems(const EncodableValue& value);

// Whether the value is any list kind, without copying its elements.
bool isList(const EncodableValue& value) noexcept;

} // namespace tramelo::reply
