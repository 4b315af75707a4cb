/*
 * Brings data saved by older documents into the present form. The row migration rewrites raw JSON
 * in place, the automation step works on an already decoded ProjectModel, and the instrument step
 * swaps outdated default parameters for the current ones. The row migration first groups clips by
 * their old row index, then builds the new row list while noting where each old row and clip
 * lands, and only at the end writes the new positions into clips and dependent lists. That order
 * matters, because old and new indexes share the same fields and would otherwise be mixed up.
 */
#include "app/screens/audio_editor/project_load_migrations.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/audio_track.h"
#include "app/models/clip_row_lookup.h"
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

// The id is a view, so it must refer to text that lives as long as the table, as the string
// literals below do. Each set is compared on its own; sets are never merged.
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

// Returns a pointer so that a missing parameter differs from one stored as 0.0. It points into the
// given map and is valid only while that map lives unchanged.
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
    // Equal sizes are needed because the loop checks only the legacy names: without this, a saved
    // set with one extra parameter would pass and lose it when the defaults replace it.
    if (saved.size() != legacySet.size())
        return false;
    for (const auto& [name, legacyValue] : legacySet)
    {
        const auto* value = valueOf(saved, name);
        // The negated comparison also rejects NaN, which a plain "greater than" test would let
        // through. For a legacy value of 840, a saved 840.00005 matches and 840.001 does not.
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
        // One changed value is enough to keep everything as saved: defaults are taken over as a
        // whole set, never parameter by parameter.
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
    // An entry whose type is missing or not a string counts as audio.
    const auto* type = presentField(clip, "clipType");
    return type != nullptr && type->is_string() && clipKindFromWire(type->get_ref<const std::string&>()) == ClipKind::midi;
}

std::int64_t rowIndexOf(const Json& clip)
{
    // A clip without a numeric row index belongs to the first row.
    const auto* index = presentField(clip, "rowIndex");
    return index != nullptr && index->is_number() ? integerFromNumber(*index) : 0;
}

// The text form of a value: a string as it is, anything else as JSON; absent: empty.
std::string textForm(const Json* value)
{
    if (value == nullptr || value->is_null())
        return {};
    return value->is_string() ? value->get<std::string>() : value->dump();
}

// The clip's own instrument name as stored, else the name its instrument id gives.
std::string instrumentNameOf(const Json& clip, const InstrumentNameFromId& nameFromId)
{
    auto stored = textForm(presentField(clip, "instrumentName"));
    if (! isBlank(stored))
        return stored;
    const auto id = textForm(presentField(clip, "instrumentId"));
    // Calling an empty std::function would throw, and the name lookup is optional, so a fixed name
    // stands in.
    return nameFromId ? nameFromId(id) : std::string("Instrument");
}

// Older files kept the hosted state under a longer key.
std::string hostedStateOf(const Json& clip)
{
    const auto* state = presentField(clip, "hostedInstrumentStateB64");
    if (state == nullptr)
        state = presentField(clip, "hostedInstrumentStateBase64");
    return trimmed(textForm(state));
}

void copyInstrument(const Json& clip, const std::string& name, Json& row)
{
    // Sets only the instrument fields, so a saved row keeps its own name, id and other fields.
    // Parameters that are not an object become an empty one, and the state key is written only
    // when there is a state.
    row["kind"] = "instrument";
    row["instrumentId"] = textForm(presentField(clip, "instrumentId"));
    row["instrumentName"] = name;
    const auto* params = presentField(clip, "instrumentParams");
    row["instrumentParams"] = params != nullptr && params->is_object() ? *params : Json::object();
    if (auto state = hostedStateOf(clip); ! state.empty())
        row["hostedInstrumentStateB64"] = std::move(state);
}

// Points the "row" of each entry of a list that refers to rows by position
// at its row's position after the migration.
void followMigratedRowPositions(Json& entries, const std::vector<std::int64_t>& rowPositions)
{
    if (! entries.is_array())
        return;
    for (auto& entry : entries)
    {
        const auto* row = entry.is_object() ? presentField(entry, "row") : nullptr;
        if (row == nullptr || ! row->is_number())
            continue;
        // The stored number is an old position used as an index into the new ones: with
        // rowPositions {0, 2}, an entry naming row 1 then names row 2. Running this twice over the
        // same list would shift its entries again.
        const auto index = integerFromNumber(*row);
        if (index >= 0 && index < static_cast<std::int64_t>(rowPositions.size()))
            entry["row"] = rowPositions[static_cast<std::size_t>(index)];
    }
}

} // namespace

bool needsLegacyInstrumentRowMigration(const Json& rows)
{
    // An empty array also answers true, which is how a document without saved rows gets its rows
    // made. The mere presence of the key counts, whatever its value, and one such row stops the
    // migration for all.
    return std::none_of(rows.begin(), rows.end(), [](const Json& row) { return row.is_object() && row.contains("kind"); });
}

bool migrateLegacyInstrumentRows(Json& rows, Json& tracks, const InstrumentNameFromId& instrumentNameFromId,
                                 std::initializer_list<Json*> listsByRowPosition)
{
    // Anything that is not an array becomes an empty one. For the tracks this holds even when the
    // answer is false.
    if (! rows.is_array())
        rows = Json::array();
    if (! tracks.is_array())
        tracks = Json::array();
    if (! needsLegacyInstrumentRowMigration(rows))
        return false;
    // The position in the migrated list of each row an old position named.
    std::vector<std::int64_t> rowPositions;

    // Clips by row index, in file order, so large documents cost one pass over the clips.
    std::map<std::int64_t, std::vector<std::size_t>> clipsByRow;
    std::int64_t highest = -1;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].is_object())
        {
            const auto index = rowIndexOf(tracks[i]);
            clipsByRow[index].push_back(i);
            // A clip past the row limit is kept aside by the reader: it makes no rows.
            if (index < maxRowsMadeForSavedClips)
                highest = std::max(highest, index);
        }

    Json base = rows;
    if (base.empty())
    {
        // Without usable clips, highest stays -1 and one row is made; with a highest index of 3
        // there are four, "Track 1" to "Track 4".
        const auto count = std::clamp<std::int64_t>(highest + 1, 1, maxRowsMadeForSavedClips);
        for (std::int64_t n = 1; n <= count; ++n)
            base.push_back(Json { { "rowId", -1 }, { "name", "Track " + std::to_string(n) }, { "iconId", 0 } });
    }

    Json output = Json::array();
    // The new positions, applied once every row is placed: a clip keeps its
    // row's old index until then, so later rows still find their clips.
    std::vector<std::pair<std::size_t, std::int64_t>> moves;
    for (std::size_t r = 0; r < base.size(); ++r)
    {
        static const std::vector<std::size_t> none;
        // A clip whose index names no base row is never looked up here, so it gets no move and
        // keeps its index.
        const auto found = clipsByRow.find(static_cast<std::int64_t>(r));
        const auto& onRow = found != clipsByRow.end() ? found->second : none;
        std::vector<std::size_t> audio;
        std::vector<std::size_t> midi;
        for (const auto i : onRow)
            (isMidiEntry(tracks[i]) ? midi : audio).push_back(i);

        // A saved row that is not an object still takes a place as an empty one; skipping it would
        // shift the old positions that clips and lists refer to.
        Json row = base[r].is_object() ? base[r] : Json::object();
        row["kind"] = "audio";
        if (! midi.empty() && audio.empty())
            copyInstrument(tracks[midi.front()], instrumentNameOf(tracks[midi.front()], instrumentNameFromId), row);
        const auto position = static_cast<std::int64_t>(output.size());
        // The lists follow the original row, not an instrument row split off from it. If row 0
        // holds audio and one MIDI clip, row 1 lands at position 2 and rowPositions is {0, 2}.
        rowPositions.push_back(position);
        output.push_back(std::move(row));
        const bool split = ! midi.empty() && ! audio.empty();
        // On a split row only the audio clips stay at this position; the MIDI clips get theirs in
        // the loop below.
        for (const auto i : onRow)
            if (! split || ! isMidiEntry(tracks[i]))
                moves.emplace_back(i, position);
        if (! split)
            continue;
        for (const auto i : midi)
        {
            // The limit stops only these additional rows; the base rows are all placed whatever
            // their number.
            if (static_cast<std::int64_t>(output.size()) >= maxRowsMadeForSavedClips)
                break;
            auto& clip = tracks[i];
            const auto name = instrumentNameOf(clip, instrumentNameFromId);
            Json instrument { { "rowId", -1 }, { "name", isBlank(name) ? std::string("Instrument") : name }, { "iconId", 1 } };
            copyInstrument(clip, name, instrument);
            moves.emplace_back(i, static_cast<std::int64_t>(output.size()));
            // A rowId left on the clip would still name the row it has just been moved from.
            clip.erase("rowId");
            output.push_back(std::move(instrument));
        }
    }
    // The first number of each move is an index into tracks, which stays valid because no clip is
    // added or removed here.
    for (const auto& [clip, position] : moves)
        tracks[clip]["rowIndex"] = position;
    rows = std::move(output);
    for (auto* entries : listsByRowPosition)
        if (entries != nullptr)
            followMigratedRowPositions(*entries, rowPositions);
    return true;
}

void migrateAutomationClipsToLanePoints(ProjectModel& project)
{
    // rowStates may be shorter than rows, so both sizes bound the loop.
    for (std::size_t row = 0; row < project.rows.size() && row < project.rowStates.size(); ++row)
    {
        // Clips from all targets are copied into one list first, so the call below does not read
        // them out of the very project it is given to change.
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
        // std::from_chars accepts a numeric prefix, so the end is checked as well: "1500" is read
        // as 1.5 seconds after the epoch, while "1500ms" gives none.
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
    // Order and repeats count: {"a", "b"} and {"b", "a"} are different lists.
    return a == b;
}

} // namespace tramelo
