#pragma once

#include "app/core/json_text.h"
#include "app/models/parameter_map.h"
#include "app/screens/audio_editor/project_model.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// True when the saved parameters are exactly one outdated default set: the
// same number of entries and every value within 0.0001.
bool matchesLegacyBuiltInParams(const ParameterMap& saved, const ParameterMap& legacySet);

// The current defaults when the saved parameters of a built-in instrument
// (id in lower case) are one of its outdated default sets, else the saved
// parameters unchanged.
ParameterMap migrateLegacyBuiltInParams(std::string_view instrumentId, const ParameterMap& saved,
                                        const ParameterMap& currentDefaults);

// An instrument's display name by its id (the catalogue's, else the default
// instrument's); unset: "Instrument".
using InstrumentNameFromId = std::function<std::string(const std::string& instrumentId)>;

// Documents from before rows had kinds: gives every saved row an explicit
// "kind" (a row holding only MIDI clips becomes an instrument row with the
// first MIDI clip's instrument), moves each MIDI clip that shares a row with
// audio clips onto an instrument row of its own right after that row
// (renumbering the rows and clips below), and makes rows from the clips' row
// indexes when none were saved. Does nothing and answers false when any row
// already has a "kind". The given lists that refer to rows by position (row
// states, row effects; null ones are skipped) follow: the "row" of each of
// their entries names its row's position after the migration; entries
// naming no saved row are left as they are.
bool migrateLegacyInstrumentRows(Json& rows, Json& tracks, const InstrumentNameFromId& instrumentNameFromId = {},
                                 std::initializer_list<Json*> listsByRowPosition = {});
// Whether that migration would change saved rows (an array), without changing them.
bool needsLegacyInstrumentRowMigration(const Json& rows);

// Folds every row's automation clips into lane points; a second run changes nothing.
void migrateAutomationClipsToLanePoints(ProjectModel& project);

// A positive integer (a number truncated, or integer text) as a time that
// many milliseconds after the epoch; none for anything else. Throws
// std::invalid_argument past the representable range of dates.
std::optional<std::chrono::system_clock::time_point> dateTimeFromMs(const Json& value);

bool sameStringList(const std::vector<std::string>& a, const std::vector<std::string>& b);

} // namespace tramelo
