#include "app/screens/audio_editor/project_load_migrations.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/audio_track.h"
#include "app/screens/audio_editor/automation_clip_folding.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <cmath>
#include <stdexcept>

namespace tramelo
{

namespace
{

struct LegacySets
{
    std::string_view instrumentId;
    std::vector<ParameterMap> sets;
};

const std::vector<LegacySets>& legacyBuiltInParamSets()
{
    static const std::vector<LegacySets> table {
        { "tramelo.bass_mono",
          { { { "oscillator", 2.0 }, { "cutoffHz", 1200.0 }, { "attackMs", 8.0 }, { "releaseMs", 220.0 }, { "drive", 0.28 } },
            { { "oscillator", 2.0 }, { "cutoffHz", 840.0 }, { "attackMs", 8.0 }, { "releaseMs", 240.0 }, { "drive", 0.08 },
              { "outputGain", 0.29 }, { "detune", 0.0 }, { "stereoWidth", 0.0 }, { "tone", 0.24 }, { "transient", 0.04 },
              { "pitchDropSemitones", 2.5 }, { "noise", 0.0 } } } },
        { "tramelo.sub_bass",
          { { { "oscillator", 2.0 }, { "cutoffHz", 900.0 }, { "attackMs", 3.0 }, { "releaseMs", 200.0 }, { "drive", 0.24 } },
            { { "oscillator", 2.0 }, { "cutoffHz", 680.0 }, { "attackMs", 4.0 }, { "releaseMs", 240.0 }, { "drive", 0.05 },
              { "outputGain", 0.28 }, { "detune", 0.0 }, { "stereoWidth", 0.0 }, { "tone", 0.16 }, { "transient", 0.02 },
              { "pitchDropSemitones", 1.5 }, { "noise", 0.0 } } } },
        { "tramelo.mellow_sub",
          { { { "oscillator", 2.0 }, { "cutoffHz", 520.0 }, { "attackMs", 8.0 }, { "releaseMs", 360.0 }, { "drive", 0.02 },
              { "outputGain", 0.27 }, { "detune", 0.0 }, { "stereoWidth", 0.0 }, { "tone", 0.08 }, { "transient", 0.01 },
              { "pitchDropSemitones", 0.5 }, { "noise", 0.0 } } } },
    };
    return table;
}

const double* valueOf(const ParameterMap& parameters, const std::string& name)
{
    for (const auto& [key, value] : parameters)
        if (key == name)
            return &value;
    return nullptr;
}

} // namespace

bool matchesLegacyBuiltInParams(const ParameterMap& saved, const ParameterMap& legacySet)
{
    if (saved.size() != legacySet.size())
        return false;
    for (const auto& [name, legacyValue] : legacySet)
    {
        const auto* value = valueOf(saved, name);
        if (value == nullptr || ! (std::fabs(*value - legacyValue) <= 0.0001))
            return false;
    }
    return true;
}

ParameterMap migrateLegacyBuiltInParams(std::string_view instrumentId, const ParameterMap& saved,
                                        const ParameterMap& currentDefaults)
{
    for (const auto& entry : legacyBuiltInParamSets())
    {
        if (entry.instrumentId != instrumentId)
            continue;
        for (const auto& set : entry.sets)
            if (matchesLegacyBuiltInParams(saved, set))
                return currentDefaults;
    }
    return saved;
}

namespace
{

bool isMidiEntry(const Json& clip)
{
    const auto* type = presentField(clip, "clipType");
    return type != nullptr && type->is_string() && clipKindFromWire(type->get_ref<const std::string&>()) == ClipKind::midi;
}

std::int64_t rowIndexOf(const Json& clip)
{
    const auto* index = presentField(clip, "rowIndex");
    return index != nullptr && index->is_number() ? integerFromNumber(*index) : 0;
}

Json newRow(const std::string& name, const char* kind)
{
    return Json { { "rowId", -1 }, { "name", name }, { "iconId", 0 }, { "kind", kind } };
}

void copyInstrument(const Json& clip, Json& row)
{
    for (const auto* key : { "instrumentId", "instrumentName", "instrumentParams", "hostedInstrumentStateB64" })
        if (const auto* value = presentField(clip, key))
            row[key] = *value;
}

// Bounds the rows a migration adds, so a hostile row index in an old
// document cannot make it build millions of rows.
constexpr std::int64_t maxMigratedRows = 4096;

} // namespace

bool migrateLegacyInstrumentRows(Json& rows, Json& tracks)
{
    if (! rows.is_array())
        rows = Json::array();
    if (! tracks.is_array())
        tracks = Json::array();
    for (const auto& row : rows)
        if (row.is_object() && row.contains("kind"))
            return false;

    if (rows.empty())
    {
        std::int64_t highest = 0;
        for (const auto& clip : tracks)
            highest = std::max(highest, rowIndexOf(clip));
        highest = std::min(highest, maxMigratedRows - 1);
        for (std::int64_t i = 0; i <= highest; ++i)
            rows.push_back(newRow("Track " + std::to_string(i + 1), "audio"));
    }

    // Clips by row index, so large documents cost one pass over the clips.
    std::map<std::int64_t, std::vector<std::size_t>> clipsByRow;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].is_object())
            clipsByRow[rowIndexOf(tracks[i])].push_back(i);

    const auto savedRows = static_cast<std::int64_t>(rows.size());
    for (std::int64_t r = 0; r < savedRows; ++r)
    {
        auto& row = rows[static_cast<std::size_t>(r)];
        if (! row.is_object())
            continue;
        static const std::vector<std::size_t> none;
        const auto found = clipsByRow.find(r);
        const auto& onRow = found != clipsByRow.end() ? found->second : none;

        bool hasAudio = false;
        const Json* firstMidi = nullptr;
        for (const auto i : onRow)
        {
            if (! isMidiEntry(tracks[i]))
                hasAudio = true;
            else if (firstMidi == nullptr)
                firstMidi = &tracks[i];
        }
        const bool instrumentRow = firstMidi != nullptr && ! hasAudio;
        row["kind"] = instrumentRow ? "instrument" : "audio";
        if (instrumentRow)
            copyInstrument(*firstMidi, row);
        if (firstMidi == nullptr || ! hasAudio)
            continue;

        for (const auto i : onRow)
        {
            auto& clip = tracks[i];
            if (! isMidiEntry(clip) || static_cast<std::int64_t>(rows.size()) >= maxMigratedRows)
                continue;
            const auto* name = presentField(clip, "instrumentName");
            const auto label = name != nullptr && name->is_string() && ! isBlank(name->get_ref<const std::string&>())
                                   ? trimmed(name->get_ref<const std::string&>())
                                   : std::string("Instrument");
            auto instrumentRow = newRow(label, "instrument");
            copyInstrument(clip, instrumentRow);
            clip["rowIndex"] = static_cast<std::int64_t>(rows.size());
            clip["rowId"] = -1;
            rows.push_back(std::move(instrumentRow));
        }
    }
    return true;
}

void migrateAutomationClipsToLanePoints(ProjectModel& project)
{
    for (std::size_t row = 0; row < project.rows.size() && row < project.rowStates.size(); ++row)
    {
        std::vector<AutomationClipSnapshot> clips;
        for (const auto& [target, list] : project.rowStates[row].automationClips)
            clips.insert(clips.end(), list.begin(), list.end());
        if (! clips.empty())
            restoreAutomationClipsForRow(project, row, clips);
    }
}

std::optional<std::chrono::system_clock::time_point> dateTimeFromMs(const Json& value)
{
    std::optional<std::int64_t> ms;
    if (value.is_number())
    {
        ms = integerFromNumber(value);
    }
    else
    {
        const auto text = value.is_string() ? trimmed(value.get_ref<const std::string&>()) : textOfValue(value);
        std::int64_t parsed = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
        if (! text.empty() && error == std::errc() && end == text.data() + text.size())
            ms = parsed;
    }
    if (! ms.has_value() || *ms <= 0)
        return std::nullopt;
    constexpr std::int64_t maxDateMs = 8640000000000000;
    if (*ms > maxDateMs)
        throw std::invalid_argument("time value out of range");
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(*ms));
}

bool sameStringList(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return a == b;
}

} // namespace tramelo
