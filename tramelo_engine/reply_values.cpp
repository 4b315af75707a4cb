/*
 * Reads single EncodableValues and describes them for failure messages. The readers try the kinds
 * they accept in turn and end in failType, whose message joins kindName and textForm. textForm and
 * sequenceText call each other, so nested lists and maps are printed to any depth. The list
 * helpers bring the typed number lists and the plain list to one common form.
 */
#include "tramelo_engine/reply_values.h"

#include "embedding/common/number_text.h"
#include "tramelo_engine/engine_reply_type_error.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace tramelo::reply
{
namespace
{
// Each element is boxed again and handed to textForm, so a list holding 1 and a list of 2 and 3
// prints as "[1, [2, 3]]". The separator goes before each element but the first, and an empty list
// gives "[]".
template <typename Sequence>
std::string sequenceText(const Sequence& items)
{
    std::string text = "[";
    bool first = true;
    for (const auto& item : items)
    {
        if (! first)
            text += ", ";
        first = false;
        text += textForm(EncodableValue(item));
    }
    return text + "]";
}

[[noreturn]] void failType(const EncodableValue& value, const char* wanted)
{
    throw EngineReplyTypeError("expected " + std::string(wanted) + ", got " + kindName(value) + " " + textForm(value));
}
} // namespace

std::string textForm(const EncodableValue& value)
{
    // The branch is picked at compile time for each kind held. The final else takes the remaining
    // lists, whose elements can be boxed as they are, so a new kind that is not a sequence needs a
    // branch of its own.
    return std::visit([](const auto& held) -> std::string {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::monostate>)
            return "null";
        else if constexpr (std::is_same_v<Held, bool>)
            return held ? "true" : "false";
        else if constexpr (std::is_same_v<Held, int32_t> || std::is_same_v<Held, int64_t>)
            return std::to_string(held);
        else if constexpr (std::is_same_v<Held, double>)
            return realText(held);
        else if constexpr (std::is_same_v<Held, std::string>)
            return held;
        else if constexpr (std::is_same_v<Held, EncodableMap>)
        {
            std::string text = "{";
            bool first = true;
            for (const auto& [key, item] : held)
            {
                if (! first)
                    text += ", ";
                first = false;
                // Texts are not quoted, so a map from the text a to the text b prints as "{a: b}".
                // The result is for reading and cannot be parsed back reliably.
                text += textForm(key) + ": " + textForm(item);
            }
            return text + "}";
        }
        else if constexpr (std::is_same_v<Held, std::vector<float>>)
        {
            // Widened so that each element reaches the double branch of textForm.
            std::vector<double> widened(held.begin(), held.end());
            return sequenceText(widened);
        }
        else if constexpr (std::is_same_v<Held, std::vector<uint8_t>>)
        {
            // Widened so that bytes print as decimal numbers: a byte of 65 gives "65", not a
            // letter.
            std::vector<int32_t> widened(held.begin(), held.end());
            return sequenceText(widened);
        }
        else
            return sequenceText(held);
    }, value.variant());
}

std::string trimmed(std::string_view text)
{
    constexpr std::string_view space = " \t\n\r\f\v";
    // For " ab " first is 1 and last is 2, so two characters are kept. A text of white space alone
    // returns before the length is computed, as npos would spoil it.
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

bool isNumber(const EncodableValue& value) noexcept
{
    // A flag is not a number, so true is never read as 1.
    return value.is<int32_t>() || value.is<int64_t>() || value.is<double>();
}

bool isExactlyTrue(const EncodableValue& value) noexcept
{
    // An integer 1, the text "true" and null all give false here, without a failure.
    const auto* flag = value.getIf<bool>();
    return flag != nullptr && *flag;
}

double realOr(const EncodableValue& value, double fallback)
{
    if (value.isNull())
        return fallback;
    if (const auto* real = value.getIf<double>())
        return *real;
    if (const auto* small = value.getIf<int32_t>())
        return *small;
    // Above 2^53 a double cannot hold every integer, so 9007199254740993 comes back as
    // 9007199254740992.
    if (const auto* large = value.getIf<int64_t>())
        return static_cast<double>(*large);
    failType(value, "a number");
}

int64_t integerOr(const EncodableValue& value, int64_t fallback)
{
    if (value.isNull())
        return fallback;
    if (const auto* small = value.getIf<int32_t>())
        return *small;
    if (const auto* large = value.getIf<int64_t>())
        return *large;
    if (const auto* real = value.getIf<double>())
    {
        // 2^63 itself is out of range, hence the strict bound.
        constexpr double limit = 9223372036854775808.0;
        // The check must come before the cast, because casting a NaN or an out-of-range double to
        // int64_t is undefined. The lower bound is inclusive, as -2^63 itself fits. After it, 2.9
        // gives 2 and -2.9 gives -2.
        if (! std::isfinite(*real) || std::trunc(*real) >= limit || std::trunc(*real) < -limit)
            throw EngineReplyTypeError("cannot read " + textForm(value) + " as an integer");
        return static_cast<int64_t>(std::trunc(*real));
    }
    failType(value, "a number");
}

std::string textOrEmpty(const EncodableValue& value)
{
    if (value.isNull())
        return {};
    if (const auto* text = value.getIf<std::string>())
        return *text;
    failType(value, "a text");
}

const EncodableValue& entry(const EncodableMap& map, std::string_view key)
{
    // One shared null value, so a missing key can also be answered by reference. A caller cannot
    // tell a missing key from one that holds null. A found entry lives in the map, so the
    // reference must not be used after the map is gone.
    static const EncodableValue absent;
    const auto found = map.find(EncodableValue(key));
    return found == map.end() ? absent : found->second;
}

EncodableMap stringKeyedMap(const EncodableValue& value)
{
    // Null has no fallback here and fails like any other kind that is not a map.
    const auto* map = value.getIf<EncodableMap>();
    if (map == nullptr)
        failType(value, "a map");
    // Keys are checked before the copy is made; an empty map passes.
    for (const auto& [key, item] : *map)
        if (! key.is<std::string>())
            throw EngineReplyTypeError("map key " + textForm(key) + " is not a text");
    return *map;
}

EncodableValue wireInteger(int64_t value)
{
    // 2147483647 still goes as 32 bits, 2147483648 as 64.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return EncodableValue(static_cast<int32_t>(value));
    return EncodableValue(value);
}

std::string kindName(const EncodableValue& value)
{
    // Indexed by kindIndex, so the order and number of names must follow the kinds of
    // EncodableValue. Integers and reals of either width share a word.
    static constexpr std::array<const char*, 13> names {
        "null", "flag", "integer", "integer", "real", "text", "byte list",
        "integer list", "integer list", "real list", "real list", "list", "map"
    };
    return names[value.kindIndex()];
}

} // namespace tramelo::reply

namespace tramelo::reply
{

std::optional<EncodableList> listItems(const EncodableValue& value)
{
    // An empty list gives a present but empty result, which callers must keep apart from nullopt,
    // the answer for a value that is no list. Bytes become 32-bit integers and floats become
    // doubles, so isNumber accepts the elements.
    return std::visit([](const auto& held) -> std::optional<EncodableList> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, EncodableList>)
            return held;
        else if constexpr (std::is_same_v<Held, std::vector<uint8_t>>)
        {
            EncodableList items;
            items.reserve(held.size());
            for (const uint8_t item : held)
                items.emplace_back(static_cast<int32_t>(item));
            return items;
        }
        else if constexpr (std::is_same_v<Held, std::vector<float>>)
        {
            EncodableList items;
            items.reserve(held.size());
            for (const float item : held)
                items.emplace_back(static_cast<double>(item));
            return items;
        }
        else if constexpr (std::is_same_v<Held, std::vector<int32_t>> || std::is_same_v<Held, std::vector<int64_t>>
                           || std::is_same_v<Held, std::vector<double>>)
            return EncodableList(held.begin(), held.end());
        else
            return std::nullopt;
    }, value.variant());
}

// Names the same six kinds that listItems unpacks; a list kind added to one must be added to the
// other.
bool isList(const EncodableValue& value) noexcept
{
    return value.is<EncodableList>() || value.is<std::vector<uint8_t>>() || value.is<std::vector<int32_t>>()
           || value.is<std::vector<int64_t>>() || value.is<std::vector<float>>() || value.is<std::vector<double>>();
}

} // namespace tramelo::reply
