/*
 * Turns the loosely typed JSON of saved undo commands into numbers, flags, text, lists and maps.
 * The readers that take a command and a key look the field up first, then hand the value to the
 * value reader of the same kind, so both forms accept the same input. Lists of structured items go
 * through one shared template that skips whatever is not a map, and the per-row automation maps go
 * through another. Nothing here changes its input, and the only shared state is two constant
 * fallback values.
 */
#include "app/screens/audio_editor/persisted_undo_values.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/helpers/project_json_text.h"

#include <charconv>
#include <limits>
#include <cmath>

namespace tramelo
{

namespace
{

// Shared fallback for the readers that return a reference. As a function-local static it outlives
// every caller, where a temporary would leave the reference dangling.
const Json& emptyMap()
{
    static const Json empty = Json::object();
    return empty;
}

const Json& nullValue()
{
    static const Json none;
    return none;
}

// The whole trimmed text must be one number: " +12 " gives 12, while "12.5" stops at the point and
// gives none. A value too large for 64 bits also gives none.
std::optional<std::int64_t> parseInteger(std::string_view text)
{
    text = trimmedView(text);
    // std::from_chars accepts a leading minus but not a plus.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t parsed = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return parsed;
}

std::optional<double> parseDecimal(std::string_view text)
{
    text = trimmedView(text);
    if (! text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double parsed = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed, std::chars_format::general);
    // std::from_chars also parses "inf" and "nan" successfully, so the finite check is what turns
    // those away.
    if (text.empty() || error != std::errc() || stop != end || ! std::isfinite(parsed))
        return std::nullopt;
    return parsed;
}

// Skipped items leave no gap, so the result can be shorter than the list and its positions need
// not match. An exception from the reader passes through to the caller.
template <typename Item, typename Read>
std::vector<Item> mapItems(const Json& value, Read read)
{
    std::vector<Item> items;
    if (! value.is_array())
        return items;
    for (const auto& item : value)
        if (item.is_object())
            items.push_back(read(item));
    return items;
}

// Keys that parse to the same row, such as "1" and "+1", are merged, and for a target named in
// both the later one read replaces the earlier.
template <typename Inner>
std::map<std::int64_t, std::map<std::string, Inner>> nestedByRow(const Json& value, Inner (*read)(const Json&))
{
    std::map<std::int64_t, std::map<std::string, Inner>> byRow;
    if (! value.is_object())
        return byRow;
    for (auto row = value.begin(); row != value.end(); ++row)
    {
        const auto index = parseInteger(row.key()).value_or(-1);
        // Creating the entry before the type check keeps a row whose value is not a map, with no
        // targets.
        auto& targets = byRow[index];
        if (! row->is_object())
            continue;
        for (auto target = row->begin(); target != row->end(); ++target)
            targets[target.key()] = read(*target);
    }
    // Unparsable keys were gathered under -1 and go here with the negative ones. Their targets
    // have already been read by then, so a reader that throws does so for a dropped row too.
    std::erase_if(byRow, [](const auto& entry) { return entry.first < 0; });
    return byRow;
}

} // namespace

std::string commandText(const Json& command, std::string_view key)
{
    const auto* value = presentField(command, key);
    return value == nullptr ? std::string() : jsonValueText(*value);
}

std::string commandDescription(const Json& command, const std::string& fallbackDescription)
{
    const auto* value = presentField(command, "description");
    return value == nullptr ? fallbackDescription : jsonValueText(*value);
}

std::optional<std::int64_t> valueInt(const Json& value)
{
    // is_number_integer() is also true for unsigned values, which need their own range check below
    // to avoid turning negative.
    if (value.is_number_integer() && ! value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned())
    {
        const auto whole = value.get<std::uint64_t>();
        if (whole > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(whole);
    }
    if (value.is_number_float())
    {
        // A number loses its fraction, so -2.7 gives -2, but the text "-2.7" takes the integer
        // parse at the end and gives none.
        const double real = std::trunc(value.get<double>());
        // The doubles at and beyond 2^63 have no int64 value; converting them is undefined.
        if (! std::isfinite(real) || real >= 9223372036854775808.0 || real < -9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(real);
    }
    return parseInteger(jsonValueText(value));
}

std::optional<std::int64_t> commandInt(const Json& command, std::string_view key)
{
    return valueInt(commandValueAt(command, key));
}

std::optional<double> valueDouble(const Json& value)
{
    if (value.is_number())
    {
        // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them exactly.
        const auto number = value.get<double>();
        return std::isfinite(number) ? std::optional(number) : std::nullopt;
    }
    return parseDecimal(jsonValueText(value));
}

std::optional<double> commandDouble(const Json& command, std::string_view key)
{
    return valueDouble(commandValueAt(command, key));
}

// Numbers are not taken as flags: 1 gives none, while the text " TRUE " gives true.
std::optional<bool> valueBool(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    const auto text = lowerAscii(trimmed(jsonValueText(value)));
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

std::optional<bool> commandBool(const Json& command, std::string_view key)
{
    return valueBool(commandValueAt(command, key));
}

std::string commandClipId(const Json& command)
{
    return trimmed(commandText(command, "clipId"));
}

const Json& commandMap(const Json& value)
{
    return value.is_object() ? value : emptyMap();
}

const Json& commandMapAt(const Json& command, std::string_view key)
{
    return commandMap(commandValueAt(command, key));
}

// The reference points into the command, so it holds only while the command lives unchanged.
const Json& commandValueAt(const Json& command, std::string_view key)
{
    if (! command.is_object())
        return nullValue();
    const auto found = command.find(key);
    return found == command.end() ? nullValue() : *found;
}

std::vector<double> commandDoubleList(const Json& value)
{
    std::vector<double> numbers;
    if (! value.is_array())
        return numbers;
    // Unreadable items are left out and later ones move up: [1, "x", 3] gives 1, 3.
    for (const auto& item : value)
        if (const auto number = valueDouble(item))
            numbers.push_back(*number);
    return numbers;
}

std::map<std::string, double> commandDoubleMap(const Json& value)
{
    std::map<std::string, double> numbers;
    if (! value.is_object())
        return numbers;
    // Unlike the list reader, this keeps the key of an unreadable value, with 0.0.
    for (auto entry = value.begin(); entry != value.end(); ++entry)
        numbers[entry.key()] = valueDouble(*entry).value_or(0.0);
    return numbers;
}

std::vector<MidiNote> commandMidiNotes(const Json& value)
{
    return mapItems<MidiNote>(value, [](const Json& item) { return MidiNote::fromJson(item); });
}

AutomationPoints commandAutomationPoints(const Json& value)
{
    return mapItems<AutomationPoint>(value, [](const Json& item) { return AutomationPoint::fromJson(item); });
}

std::vector<AutomationPoints> commandAutomationPointLists(const Json& value)
{
    std::vector<AutomationPoints> lists;
    if (! value.is_array())
        return lists;
    // Each outer item gives one list, empty if the item is not a list, so outer positions are
    // preserved.
    for (const auto& item : value)
        lists.push_back(commandAutomationPoints(item));
    return lists;
}

std::map<std::int64_t, std::map<std::string, AutomationPoints>> commandNestedAutomationPointsByRow(const Json& value)
{
    return nestedByRow<AutomationPoints>(value, &commandAutomationPoints);
}

std::map<std::int64_t, std::map<std::string, std::vector<AutomationClipSnapshot>>>
commandNestedAutomationClipsByRow(const Json& value)
{
    return nestedByRow<std::vector<AutomationClipSnapshot>>(value, &commandAutomationClips);
}

std::vector<AutomationLaneSnapshot> commandAutomationLanes(const Json& value)
{
    return mapItems<AutomationLaneSnapshot>(value, [](const Json& item) { return AutomationLaneSnapshot::fromJson(item); });
}

std::vector<AutomationClipSnapshot> commandAutomationClips(const Json& value)
{
    return mapItems<AutomationClipSnapshot>(value, [](const Json& item) { return AutomationClipSnapshot::fromJson(item); });
}

std::vector<Json> commandClipPayloads(const Json& value)
{
    return mapItems<Json>(value, [](const Json& item) { return item; });
}

std::map<std::string, std::int64_t> commandDeletedRowClipIndexes(const Json& value)
{
    std::map<std::string, std::int64_t> indexes;
    if (! value.is_object())
        return indexes;
    for (auto entry = value.begin(); entry != value.end(); ++entry)
    {
        auto id = trimmed(entry.key());
        const auto index = valueInt(*entry);
        // The checks come before the insertion, so a rejected entry does not claim its id: with "
        // a" at -1 and "a" at 2, the result is "a" at 2.
        if (! id.empty() && index.has_value() && *index >= 0)
            indexes.try_emplace(std::move(id), *index);
    }
    return indexes;
}

} // namespace tramelo
