#pragma once

#include "app/core/json_text.h"
#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_lane_snapshot.h"
#include "app/models/automation_point.h"
#include "app/models/midi_note.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// Loose readers of persisted undo commands: they never trust a JSON type.
// Saved histories are outside input, so every value is read with a fixed
// default; only the few readers said to throw do (a point without numbers).

// The text of a value: empty for missing or null.
std::string commandText(const Json& command, std::string_view key);

// The text of "description", or the fallback when it is missing or null.
std::string commandDescription(const Json& command, const std::string& fallbackDescription);

// A number truncated toward zero; other values by their text as an integer
// literal. A number that is not finite or has no 64-bit integer part (1e300)
// is none, as is text that does not parse.
std::optional<std::int64_t> valueInt(const Json& value);
std::optional<std::int64_t> commandInt(const Json& command, std::string_view key);

// A number as it is; other values by their text as a decimal number.
// Anything that does not give a finite number is none: it could not be
// saved again.
std::optional<double> valueDouble(const Json& value);
std::optional<double> commandDouble(const Json& command, std::string_view key);

// A JSON boolean as it is; other values by their trimmed, lower-cased text
// ("true", "false"); anything else none.
std::optional<bool> valueBool(const Json& value);
std::optional<bool> commandBool(const Json& command, std::string_view key);

// The text of "clipId", trimmed.
std::string commandClipId(const Json& command);

// The value when it is a map, else an empty map (missing keys read as absent).
const Json& commandMap(const Json& value);
const Json& commandMapAt(const Json& command, std::string_view key);
// The value under the key, or null when missing.
const Json& commandValueAt(const Json& command, std::string_view key);

// Items that read as numbers, in order; a non-list is empty.
std::vector<double> commandDoubleList(const Json& value);
// Every entry of a map: numbers as they are, text parsed, anything else 0.0.
std::map<std::string, double> commandDoubleMap(const Json& value);
// The map items of a list as notes; other items skipped.
std::vector<MidiNote> commandMidiNotes(const Json& value);
// The map items of a list as points; a map item without numeric "x" and
// "volume" throws JsonDecodeError, other items are skipped.
AutomationPoints commandAutomationPoints(const Json& value);
std::vector<AutomationPoints> commandAutomationPointLists(const Json& value);
// Row index (keys parsed as integers; negative or unparsable rows dropped) to
// target id to points or automation clips.
std::map<std::int64_t, std::map<std::string, AutomationPoints>> commandNestedAutomationPointsByRow(const Json& value);
std::map<std::int64_t, std::map<std::string, std::vector<AutomationClipSnapshot>>>
commandNestedAutomationClipsByRow(const Json& value);
std::vector<AutomationLaneSnapshot> commandAutomationLanes(const Json& value);
std::vector<AutomationClipSnapshot> commandAutomationClips(const Json& value);
// The map items of a list, copied.
std::vector<Json> commandClipPayloads(const Json& value);
// Clip id (trimmed, not empty) to a list position of 0 or more; the first
// of two keys that trim alike wins.
std::map<std::string, std::int64_t> commandDeletedRowClipIndexes(const Json& value);

} // namespace tramelo
