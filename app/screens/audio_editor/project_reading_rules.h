#pragma once

#include "app/core/json_text.h"
#include "app/models/track_group.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// Small pure rules the project load applies while it reads a document.

// A number (truncated) or trimmed integer text; anything else, or none: nothing.
std::optional<std::int64_t> integerOf(const Json* value);

// "tempoBpm", else the legacy "bpm"; missing: the current tempo; 20..999.
double readProjectTempoBpm(const Json& document, double currentTempoBpm);

// A number (truncated) or numeric text; missing or unparsable: fallback; 1..12.
std::int64_t normalizeTimeSignatureNumerator(const Json* value, std::int64_t fallback = 4);

// Parsed the same way; anything but 2, 4, 8 or 16 gives 4.
std::int64_t normalizeTimeSignatureDenominator(const Json* value, std::int64_t fallback = 4);

struct TimeSignature
{
    std::int64_t numerator = 4;
    std::int64_t denominator = 4;
    bool operator==(const TimeSignature&) const = default;
};

// "timeSignature" (when an object), else the flat and legacy keys.
TimeSignature readTimeSignature(const Json& document);

// The twelve root spellings ("C", "C#", "D", "Eb", ...) of a letter and accidental.
std::optional<std::string> canonicalProjectKeyRoot(std::string_view root);

// "Db major" -> "C# major", "g#m" -> "Ab minor", "no key" -> "".
std::string normalizeProjectKey(std::string_view text);

std::string normalizeProjectCrossfadeMode(std::string_view text);

// One of the supported values (a number, truncated), else the default.
std::int64_t normalizeDawSampleRate(const Json* value);
std::int64_t normalizeDawBufferSize(const Json* value);

// "midiInputChannel", else "midiInputChannelFilter"; not a number: 0; 0..16.
std::int64_t normalizeMidiInputChannel(const Json& ui);

bool looksLikeGeneratedUntitledProjectName(std::string_view name);

// A boolean "nameConfirmed" decides; otherwise an untitled-looking name asks.
bool projectRequiresNameConfirmation(const Json& document, std::string_view currentProjectName);

// "master" when an object, taking "masterEffects" as its "effects" when it
// has none and that is an object; else {"effects": "masterEffects"}; else a
// master with an empty chain.
Json masterStateFromProjectJson(const Json& document);

// "trackGroups", else "track_groups"; non-object entries skipped, groups
// without an id dropped.
std::vector<TrackGroup> trackGroupsFromProjectJson(const Json& document);

} // namespace tramelo
