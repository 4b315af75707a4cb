#pragma once

#include "embedding/encodable_value.h"
#include "engine_plugin/clips/midi_clip_note.h"
#include "engine_plugin/engine/automation_point.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo_engine
{

using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

// Readers of one key of a method's argument map. None of them fails: a
// missing map or key, a kind the reader does not take and an unparsable text
// all give the caller's default. Keys match only text keys, byte for byte.
const EncodableValue* findArgument(const EncodableMap* arguments, std::string_view key);

std::int32_t readIntArgument(const EncodableMap* arguments, std::string_view key, std::int32_t fallback);
double readDoubleArgument(const EncodableMap* arguments, std::string_view key, double fallback);
// As readDoubleArgument, but an infinite or NaN value gives the default.
double readFiniteDoubleArgument(const EncodableMap* arguments, std::string_view key, double fallback);
bool readBoolArgument(const EncodableMap* arguments, std::string_view key, bool fallback);
std::string readStringArgument(const EncodableMap* arguments, std::string_view key, const std::string& fallback);

// "row" wins over "rowId": a "row" that does not read as an integer leaves
// the "rowId" value in force.
std::int32_t readRowIdArgument(const EncodableMap* arguments, std::int32_t fallback);

// A list argument; null when missing or of another kind.
const EncodableList* readListArgument(const EncodableMap* arguments, std::string_view key);

// Breakpoints from a list of maps, in list order; anything else gives none
// and elements that are not maps are skipped. Time: "x" (ms), else
// "timeSeconds" x 1000, else "timeMs", else 0; value: "value", else
// "volume", else 1.0. The key present decides: when its value is no number,
// the time reads 0 and the value 1.0. Times not above 0, and non-finite ones,
// become 0; values are limited to 0..maximum (NaN to 0). Not sorted.
std::vector<AutomationPoint> readAutomationPointsArgument(const EncodableValue* list, float maximum);

// Notes from a list of maps, in list order, elements that are not maps
// skipped: "pitch" (60) rounded, halves away from zero, then 0..127;
// "startBeat" (0), 0 when not above 0; "lengthBeats" (1), at least 0.03125;
// "velocity" (0.8), 0..1; "id" when it is a text, else empty.
std::vector<MidiClipNote> readMidiNotesWithIdsArgument(const EncodableValue* list);

// Every entry with a non-empty text key whose value reads as a number, as a double.
juce::NamedValueSet readParameterValuesArgument(const EncodableValue* map);

// One value read as an integer with the readers' rules (low 32 bits of an
// int64, truncated doubles with INT_MIN outside the range, decimal texts).
bool encodableToInt(const EncodableValue& value, std::int32_t& out);

} // namespace tramelo_engine
