/*
 * Keeps project entries that could not become tracks, so that their JSON can still be edited,
 * placed on a row or taken back out. Entries live in the project's preservedTracks map under a
 * unique key, while later calls find them by the clip id inside the entry and act only when
 * exactly one matches. Anchoring turns the row an entry was saved with into the id of a row in the
 * project's current list. The per-row query then relies on that id, and reads the entry's own row
 * fields only when there is none.
 */
#include "app/screens/audio_editor/preserved_project_track.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/clip_row_lookup.h"
#include "app/screens/audio_editor/project_model.h"

namespace tramelo
{

// The position is the entry's identity here: preserving the same position again under the same id
// overwrites its record, while another position with that id gets its own key. With "a" held by
// position 2, an entry "a" at position 5 is stored as "project_track_5#a".
void preserveRejectedProjectTrack(ProjectModel& project, const Json& entry, std::int64_t position,
                                  JuceMutationResult reason)
{
    const auto byPosition = "project_track_" + std::to_string(position);
    std::string key;
    if (const auto* id = entry.is_object() ? presentField(entry, "clipId") : nullptr)
        key = trimmed(textOfValue(*id));
    if (key.empty())
        key = byPosition;
    // Until the key is free: an earlier entry's id can itself read like the
    // fallback ("project_track_4#x"), and the later entry must not replace it.
    for (auto taken = project.preservedTracks.find(key);
         taken != project.preservedTracks.end() && taken->second.position != position;
         taken = project.preservedTracks.find(key))
        key = byPosition + "#" + key;
    project.preservedTracks[key] = { position, entry, reason };
}

namespace
{

// The one kept entry whose saved clip id is the id; end() when none or two carry it.
std::map<std::string, PreservedProjectTrack>::iterator onlyPreservedEntryFor(ProjectModel& project, std::string_view clipId)
{
    // Matching goes by the id in the entry, not by the map key, since a key may carry a position
    // prefix or be a bare fallback.
    const auto none = project.preservedTracks.end();
    const auto id = trimmedView(clipId);
    if (id.empty())
        return none;
    auto only = none;
    for (auto track = project.preservedTracks.begin(); track != none; ++track)
    {
        const auto& entry = track->second.entry;
        const auto* saved = entry.is_object() ? presentField(entry, "clipId") : nullptr;
        if (saved == nullptr || trimmed(textOfValue(*saved)) != id)
            continue;
        // A second match makes the id ambiguous, so callers change nothing rather than the wrong
        // entry.
        if (only != none)
            return none;
        only = track;
    }
    return only;
}

} // namespace

// Merges the fields into the entry: a null removes that key, other values replace it, and keys not
// named stay. False means nothing was written.
bool writePreservedProjectTrackFields(ProjectModel& project, std::string_view clipId, const Json& fields)
{
    if (! fields.is_object())
        return false;
    const auto only = onlyPreservedEntryFor(project, clipId);
    if (only == project.preservedTracks.end())
        return false;
    auto& entry = only->second.entry;
    for (auto field = fields.begin(); field != fields.end(); ++field)
        if (field->is_null())
            entry.erase(field.key());
        else
            entry[field.key()] = *field;
    // A step that puts the entry on a row puts it there for the save too.
    if (const auto rowId = integerField(fields, "rowId"); rowId.has_value())
        only->second.rowId = *rowId;
    return true;
}

PreservedTrackFieldsWriter preservedProjectTrackFieldsWriter(ProjectModel& project)
{
    // The project is captured by reference, so the writer must not outlive it.
    return [&project](const std::string& clipId, const Json& fields) {
        return writePreservedProjectTrackFields(project, clipId, fields);
    };
}

std::optional<KeptAsideProjectTrack> takePreservedProjectTrack(ProjectModel& project, std::string_view clipId)
{
    const auto only = onlyPreservedEntryFor(project, clipId);
    if (only == project.preservedTracks.end())
        return std::nullopt;
    // The key is copied and the record moved out before the erase, which ends the iterator.
    KeptAsideProjectTrack taken { only->first, std::move(only->second) };
    project.preservedTracks.erase(only);
    return taken;
}

bool placePreservedProjectTrack(ProjectModel& project, std::string_view clipId, double offsetSec,
                                std::int64_t rowIndex, std::int64_t rowId, std::optional<double> alignmentOffsetMs)
{
    // A negative rowId stands for no row, so it is refused before anything is written.
    if (rowId < 0)
        return false;
    Json fields { { "offset", offsetSec }, { "rowIndex", rowIndex }, { "rowId", rowId } };
    if (alignmentOffsetMs.has_value())
        fields["alignmentOffsetMs"] = *alignmentOffsetMs;
    return writePreservedProjectTrackFields(project, clipId, fields);
}

void anchorPreservedProjectTracksToRows(ProjectModel& project, const std::vector<TimelineRow>& savedRows)
{
    const ClipRowLookup savedRowOf(savedRows);
    const auto rowCount = static_cast<std::int64_t>(project.rows.size());
    for (auto& [key, track] : project.preservedTracks)
    {
        const auto& entry = track.entry;
        track.rowId = -1;
        if (! entry.is_object())
            continue;
        const auto savedId = integerField(entry, "rowId").value_or(-1);
        const auto savedIndex = integerField(entry, "rowIndex").value_or(0);
        // Where the load placed it: its saved row, else the row at its index.
        const auto saved = savedRowOf.find(savedId, savedIndex);
        // The index carries over between the two lists: with saved row ids 7 and 9, an entry on
        // row 9 gives index 1 and takes the id of project.rows[1]. An index outside the current
        // rows leaves the entry at -1.
        const auto index = saved.has_value() ? static_cast<std::int64_t>(*saved) : savedIndex;
        if (index < 0 || index >= rowCount)
            continue;
        track.rowId = project.rows[static_cast<std::size_t>(index)].rowId;
    }
}

std::map<std::string, PreservedProjectTrack> preservedProjectTracksOnRow(const ProjectModel& project,
                                                                         std::int64_t rowIndex)
{
    std::map<std::string, PreservedProjectTrack> onRow;
    if (rowIndex < 0)
        return onRow;
    const ClipRowLookup rowOf(project.rows);
    for (const auto& [key, track] : project.preservedTracks)
    {
        const auto& entry = track.entry;
        // An anchored entry is looked up by id alone; the -1 index keeps it from landing on
        // whichever row now has its old place.
        const auto row = track.rowId >= 0   ? rowOf.find(track.rowId, -1)
                         : entry.is_object() ? rowOf.find(integerField(entry, "rowId").value_or(-1),
                                                          integerField(entry, "rowIndex").value_or(0))
                                             : std::nullopt;
        if (row.has_value() && static_cast<std::int64_t>(*row) == rowIndex)
            onRow.emplace(key, track);
    }
    return onRow;
}

} // namespace tramelo
