/*
 * Converts a method call's loosely typed argument map into plain C++ values. The scalar readers go
 * through findArgument, test which kind the value holds and hand back the caller's fallback when
 * nothing fits, so a handler can read its keys in any order without checking for errors. The
 * automation and note readers take a list value instead and build each element from its map with
 * the same conversions, bringing numbers into range on the way. Nothing is kept between calls, and
 * the pointers returned point into the caller's map.
 */
#include "engine_plugin/bridge/argument_readers.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/bridge/value_conversions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tramelo_engine
{
namespace
{
constexpr std::int32_t outOfRangeInt = std::numeric_limits<std::int32_t>::min();

// A double outside the int range (or NaN) reads as INT_MIN, as the hardware
// conversion the callers were written against does, instead of being undefined.
std::int32_t truncateToInt(double value) noexcept
{
    // Both bounds lie one past the int range and are exclusive, because the cast drops the
    // fraction: 2147483647.9 still gives 2147483647. Negating the test catches NaN as well, since
    // NaN fails both comparisons.
    if (! (value > -2147483649.0 && value < 2147483648.0))
        return outOfRangeInt;
    return static_cast<std::int32_t>(value);
}
} // namespace

const EncodableValue* findArgument(const EncodableMap* arguments, std::string_view key)
{
    if (arguments == nullptr)
        return nullptr;
    const auto found = arguments->find(EncodableValue(key));
    return found != arguments->end() ? &found->second : nullptr;
}

bool encodableToInt(const EncodableValue& value, std::int32_t& out)
{
    if (const auto* i32 = value.getIf<std::int32_t>())
    {
        out = *i32;
        return true;
    }
    if (const auto* i64 = value.getIf<std::int64_t>())
    {
        // Keeps the low 32 bits instead of saturating: 4294967297 reads as 1 and 4294967295 as -1.
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*i64)));
        return true;
    }
    if (const auto* real = value.getIf<double>())
    {
        out = truncateToInt(*real);
        return true;
    }
    if (const auto* text = value.getIf<std::string>())
    {
        try
        {
            // std::stoi reads a leading number and ignores the rest, so "12abc" and "12.9" both
            // give 12. It throws for "abc" and for a number beyond int, and out then keeps its old
            // value.
            out = std::stoi(*text);
            return true;
        }
        catch (const std::exception&)
        {
            return false;
        }
    }
    // Other kinds end here, a bool among them: true does not read as 1.
    return false;
}

std::int32_t readIntArgument(const EncodableMap* arguments, std::string_view key, std::int32_t fallback)
{
    std::int32_t result = fallback;
    if (const auto* value = findArgument(arguments, key); value != nullptr && encodableToInt(*value, result))
        return result;
    return fallback;
}

double readDoubleArgument(const EncodableMap* arguments, std::string_view key, double fallback)
{
    if (const auto* value = findArgument(arguments, key); value != nullptr)
        if (const auto converted = encodableToDouble(*value))
            return *converted;
    return fallback;
}

double readFiniteDoubleArgument(const EncodableMap* arguments, std::string_view key, double fallback)
{
    const double value = readDoubleArgument(arguments, key, fallback);
    return std::isfinite(value) ? value : fallback;
}

bool readBoolArgument(const EncodableMap* arguments, std::string_view key, bool fallback)
{
    const auto* value = findArgument(arguments, key);
    if (value == nullptr)
        return fallback;
    if (const auto* flag = value->getIf<bool>())
        return *flag;
    if (const auto* i32 = value->getIf<std::int32_t>())
        return *i32 != 0;
    if (const auto* i64 = value->getIf<std::int64_t>())
        return *i64 != 0;
    if (const auto* real = value->getIf<double>())
        return *real != 0.0; // NaN compares unequal, so it reads as true
    if (const auto* text = value->getIf<std::string>())
    {
        // Only these exact spellings count; "True" or "yes" gives the fallback.
        if (*text == "1" || *text == "true" || *text == "TRUE")
            return true;
        if (*text == "0" || *text == "false" || *text == "FALSE")
            return false;
    }
    return fallback;
}

std::string readStringArgument(const EncodableMap* arguments, std::string_view key, const std::string& fallback)
{
    if (const auto* value = findArgument(arguments, key); value != nullptr)
        if (const auto* text = value->getIf<std::string>())
            return *text;
    return fallback;
}

std::int32_t readRowIdArgument(const EncodableMap* arguments, std::int32_t fallback)
{
    // Read first to serve as the fallback for "row": with a rowId of 7, a row of 2 gives 2 and a
    // row of "abc" gives 7.
    const std::int32_t rowId = readIntArgument(arguments, "rowId", fallback);
    if (findArgument(arguments, "row") == nullptr)
        return rowId;
    return readIntArgument(arguments, "row", rowId);
}

const EncodableList* readListArgument(const EncodableMap* arguments, std::string_view key)
{
    const auto* value = findArgument(arguments, key);
    return value != nullptr ? value->getIf<EncodableList>() : nullptr;
}

namespace
{
// The first of the keys the map has decides: its number (a "timeSeconds"
// in milliseconds), or `notNumber` when its value is none.
double readFirstPresentNumber(const EncodableMap& map, std::initializer_list<std::string_view> keys, double absent,
                              double notNumber)
{
    // The search ends at the first key found even when its value is unusable: with a list under
    // "x" and 500 under "timeMs", the result is notNumber, not 500.
    for (const auto key : keys)
    {
        const auto found = map.find(EncodableValue(key));
        if (found == map.end())
            continue;
        const auto number = encodableToDouble(found->second);
        if (! number.has_value())
            return notNumber;
        return key == "timeSeconds" ? *number * 1000.0 : *number;
    }
    return absent;
}
} // namespace

std::vector<AutomationPoint> readAutomationPointsArgument(const EncodableValue* list, float maximum)
{
    std::vector<AutomationPoint> points;
    const auto* items = list != nullptr ? list->getIf<EncodableList>() : nullptr;
    if (items == nullptr)
        return points;
    points.reserve(items->size());
    for (const auto& item : *items)
    {
        const auto* map = item.getIf<EncodableMap>();
        if (map == nullptr)
            continue;
        const double time = readFirstPresentNumber(*map, { "x", "timeSeconds", "timeMs" }, 0.0, 0.0);
        const double value = readFirstPresentNumber(*map, { "value", "volume" }, 1.0, 1.0);
        // NaN fails the comparison with 0, so it becomes 0 just as a negative time does. The value
        // is limited as a double before it is narrowed: with a maximum of 1.0, 2.5 becomes 1.0.
        points.push_back({ std::isfinite(time) && time > 0.0 ? time : 0.0,
                           static_cast<float>(tramelo::finiteClamp(value, 0.0, static_cast<double>(maximum), 0.0)) });
    }
    return points;
}

std::vector<MidiClipNote> readMidiNotesWithIdsArgument(const EncodableValue* list)
{
    std::vector<MidiClipNote> notes;
    const auto* items = list != nullptr ? list->getIf<EncodableList>() : nullptr;
    if (items == nullptr)
        return notes;
    notes.reserve(items->size());
    for (const auto& item : *items)
    {
        const auto* map = item.getIf<EncodableMap>();
        if (map == nullptr)
            continue;
        MidiClipNote note;
        if (const auto* id = findArgument(map, "id"); id != nullptr)
            if (const auto* text = id->getIf<std::string>())
                note.id = toJuceString(*text);
        const double pitch = std::round(readDoubleArgument(map, "pitch", 60.0));
        // Limited while still a double, so the cast cannot leave the int range: 64.5 has been
        // rounded to 65, 200 ends as 127 and NaN as 60.
        note.pitch = static_cast<std::int32_t>(tramelo::finiteClamp(pitch, 0.0, 127.0, 60.0));
        const double start = readDoubleArgument(map, "startBeat", 0.0);
        note.startBeat = start > 0.0 && std::isfinite(start) ? start : 0.0;
        const double length = readDoubleArgument(map, "lengthBeats", 1.0);
        // Finiteness is tested first because std::max would return a NaN length unchanged. Zero
        // and negative lengths become 1/32 of a beat, so no note ends up empty.
        note.lengthBeats = std::isfinite(length) ? std::max(length, 0.03125) : 1.0;
        note.velocity = tramelo::finiteClamp(readDoubleArgument(map, "velocity", 0.8), 0.0, 1.0, 0.8);
        notes.push_back(std::move(note));
    }
    return notes;
}

juce::NamedValueSet readParameterValuesArgument(const EncodableValue* map)
{
    juce::NamedValueSet values;
    const auto* entries = map != nullptr ? map->getIf<EncodableMap>() : nullptr;
    if (entries == nullptr)
        return values;
    for (const auto& [key, entry] : *entries)
    {
        const auto* name = key.getIf<std::string>();
        // A juce::Identifier must not be built from an empty string.
        if (name == nullptr || name->empty())
            continue;
        // An entry that is no number is left out rather than stored as 0, so the receiver can tell
        // it from a real zero.
        if (const auto number = encodableToDouble(entry))
            values.set(juce::Identifier(toJuceString(*name)), *number);
    }
    return values;
}

} // namespace tramelo_engine
