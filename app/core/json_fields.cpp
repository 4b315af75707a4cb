/*
 * Reads typed values out of a parsed JSON object by key. Most readers start from one shared lookup
 * that folds a missing key and null into "absent", then check the JSON type and throw through one
 * common failure function that names the key; a few tolerant readers answer without throwing on a
 * wrong type. Nothing is kept between calls. Readers that return a pointer or a view hand back
 * something owned by the caller's object or key list, so it must not outlive them.
 */
#include "app/core/json_fields.h"

#include "app/core/json_decode_error.h"
#include "app/core/text_units.h"
#include "embedding/common/number_text.h"
#include "embedding/common/strict_number.h"

#include <cmath>
#include <limits>

namespace tramelo
{

void failDecode(std::string_view key, std::string_view expected)
{
    throw JsonDecodeError("\"" + std::string(key) + "\" must be " + std::string(expected));
}

void requireObject(const Json& value, std::string_view what)
{
    if (! value.is_object())
        throw JsonDecodeError(std::string(what) + " must be an object");
}

const Json* presentField(const Json& object, std::string_view key)
{
    // A list or a number has no fields, so the readers built on this find the key absent instead
    // of failing; a decoder that needs an error calls requireObject first.
    if (! object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<double> numberField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (! value->is_number())
        failDecode(key, "a number");
    // Integers are accepted too, but past 2^53 they lose digits: 9007199254740993 reads as
    // 9007199254740992.
    return value->get<double>();
}

// The value must already be known to be a number, as integerField checks before calling.
std::int64_t integerFromNumber(const Json& number)
{
    // The library's is_number_integer is also true for unsigned values, so those are excluded
    // here; otherwise 18446744073709551615 would come out as -1.
    if (number.is_number_integer() && ! number.is_number_unsigned())
        return number.get<std::int64_t>();
    if (number.is_number_unsigned())
    {
        const auto value = number.get<std::uint64_t>();
        constexpr auto top = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        return value > top ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(value);
    }
    const double real = std::trunc(number.get<double>());
    // NaN compares false with both limits below, and casting it to an integer is undefined, so it
    // is caught first.
    if (std::isnan(real))
        return 0;
    // This literal rounds to 2^63 as a double, which no longer fits, hence >= rather than >. The
    // next smaller double is 2^63 - 1024, which casts safely.
    if (real >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (real <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(real);
}

std::optional<std::int64_t> integerField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (! value->is_number())
        failDecode(key, "a number");
    return integerFromNumber(*value);
}

std::optional<std::int64_t> checkedIntegerField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value == nullptr)
        return std::nullopt;
    // Tested before the signed case, which would also accept an unsigned value and wrap a large
    // one to a negative number.
    if (value->is_number_unsigned())
    {
        const auto whole = value->get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            failDecode(key, "a 64-bit integer");
        return static_cast<std::int64_t>(whole);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (! value->is_number())
        failDecode(key, "a number");
    const auto whole = checkedIntegerFromDouble<std::int64_t>(value->get<double>());
    if (! whole)
        failDecode(key, "a 64-bit integer");
    return whole;
}

std::optional<std::string> stringField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (! value->is_string())
        failDecode(key, "a string");
    return value->get<std::string>();
}

std::optional<bool> boolField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (! value->is_boolean())
        failDecode(key, "a boolean");
    return value->get<bool>();
}

// Null means absent, while an empty list gives a non-null pointer, so callers can tell the two
// apart.
const Json* arrayField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value != nullptr && ! value->is_array())
        failDecode(key, "a list");
    return value;
}

const Json* objectField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value != nullptr && ! value->is_object())
        failDecode(key, "an object");
    return value;
}

// A string at the top comes out bare but keeps its quotes inside a list: "a" gives a, while ["a"]
// gives ["a"]. The type is lost, as the text "true" and the boolean true read the same.
std::string textOfValue(const Json& value)
{
    switch (value.type())
    {
        case Json::value_t::string: return value.get<std::string>();
        case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return value.dump();
        case Json::value_t::number_float: return realText(value.get<double>());
        case Json::value_t::null: return "null";
        default: return writeJsonText(value);
    }
}

std::optional<std::string> textField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value == nullptr)
        return std::nullopt;
    return textOfValue(*value);
}

bool trueField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<bool> lenientBoolField(const Json& object, std::string_view key)
{
    const auto* value = presentField(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // Only text is interpreted: "1" reads as true, but the number 1 gives none.
    if (! value->is_string())
        return std::nullopt;
    const auto word = lowerTrimmed(value->get<std::string>());
    if (word == "true" || word == "1" || word == "yes" || word == "on")
        return true;
    if (word == "false" || word == "0" || word == "no" || word == "off")
        return false;
    return std::nullopt;
}


// Presence is decided before type: if the first key holds a value of the wrong type, it is still
// chosen, and a typed read of it throws rather than falling back to an older name. A null is
// passed over.
std::string_view firstPresentKey(const Json& object, std::initializer_list<std::string_view> keys)
{
    std::string_view chosen;
    for (const auto key : keys)
    {
        chosen = key;
        if (presentField(object, key) != nullptr)
            break;
    }
    return chosen;
}

const Json* firstPresent(const Json& object, std::initializer_list<std::string_view> keys)
{
    return presentField(object, firstPresentKey(object, keys));
}

} // namespace tramelo
