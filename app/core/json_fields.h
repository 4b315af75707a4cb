#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// Typed reading of one key of a decoded object. A missing key and JSON null
// are both "absent"; a present value of another JSON type throws
// JsonDecodeError naming the key, which fails the whole decode.

const Json* presentField(const Json& object, std::string_view key);

std::optional<double> numberField(const Json& object, std::string_view key);

// A number taken as an integer: the fraction truncated, beyond 64 bits saturated.
std::optional<std::int64_t> integerField(const Json& object, std::string_view key);

// A number taken as an integer, the fraction truncated; a number that has no
// 64-bit integer part (NaN, infinities, beyond the range) is a value of the
// wrong kind and throws as a string would.
std::optional<std::int64_t> checkedIntegerField(const Json& object, std::string_view key);

std::optional<std::string> stringField(const Json& object, std::string_view key);

std::optional<bool> boolField(const Json& object, std::string_view key);

const Json* arrayField(const Json& object, std::string_view key);

const Json* objectField(const Json& object, std::string_view key);

// The text form of any value (numbers as the application prints them);
// never fails.
std::optional<std::string> textField(const Json& object, std::string_view key);
std::string textOfValue(const Json& value);

// True only for the JSON value true; anything else is false, never an error.
bool trueField(const Json& object, std::string_view key);

// A bool, or a text that reads (trimmed, in any case) "true", "1", "yes" or
// "on", or "false", "0", "no" or "off"; none for anything else, never an error.
std::optional<bool> lenientBoolField(const Json& object, std::string_view key);

std::int64_t integerFromNumber(const Json& number);

[[noreturn]] void failDecode(std::string_view key, std::string_view expected);

// The value itself must be an object (a list entry, a whole document).
void requireObject(const Json& value, std::string_view what);

// For fields once stored under other names: the first of the keys whose
// value is present, newest name first. The key form names the last key when
// none is present, so a typed read of it finds the field absent.
std::string_view firstPresentKey(const Json& object, std::initializer_list<std::string_view> keys);
const Json* firstPresent(const Json& object, std::initializer_list<std::string_view> keys);

} // namespace tramelo
