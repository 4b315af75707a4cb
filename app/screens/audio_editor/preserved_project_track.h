#pragma once

#include "app/core/json_text.h"
#include "tramelo_engine/juce_mutation_result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// A saved clip entry the load could not admit. Every save writes it back
// unchanged at its position, and the next open tries it again, so a moved
// file or a refused clip never costs the user the clip.
struct PreservedProjectTrack
{
    std::int64_t position = 0;   // index in the loaded "tracks" list
    Json entry;                  // the loaded clip object, unchanged
    JuceMutationResult reason = JuceMutationResult::internalFailure;   // why it was not admitted
    // The row it stands on in the open project; -1 when it names none. The
    // save writes the entry's row by it when the saved row fields alone
    // would open it on another row.
    std::int64_t rowId = -1;

    bool operator==(const PreservedProjectTrack&) const = default;
};

struct ProjectModel;
struct TimelineRow;

// Stores the entry under its trimmed clip id, or "project_track_<position>"
// when the id is blank. An entry at the same position replaces the one it
// was; a second entry of another position that shares the id is kept
// beside it, so a document with a duplicated clip id loses neither.
void preserveRejectedProjectTrack(ProjectModel& project, const Json& entry, std::int64_t position,
                                  JuceMutationResult reason);

// Writes the fields into the one entry the load kept aside under the clip
// id, so a step on a clip whose media went missing still lands on the clip
// the next open brings back; a null field leaves the entry without it, as
// the save leaves out a value the clip does not have. An id two entries
// share, or none carries, writes nothing. False then.
bool writePreservedProjectTrackFields(ProjectModel& project, std::string_view clipId, const Json& fields);

// The steps' way to writePreservedProjectTrackFields on this project.
using PreservedTrackFieldsWriter = std::function<bool(const std::string& clipId, const Json& fields)>;
PreservedTrackFieldsWriter preservedProjectTrackFieldsWriter(ProjectModel& project);

// A kept entry under its key, as a step takes it out and puts it back.
struct KeptAsideProjectTrack
{
    std::string key;
    PreservedProjectTrack track;
};

// Takes out the one entry the load kept aside under the clip id, as
// writePreservedProjectTrackFields finds it; none when no one entry carries it.
std::optional<KeptAsideProjectTrack> takePreservedProjectTrack(ProjectModel& project, std::string_view clipId);

// Where a move puts a clip that the load kept aside, so undoing or redoing a
// move of a clip whose media went missing still keeps the history's place.
// Only the one entry that carries the id moves: an id two entries share, or
// a row that no longer exists (row id below 0), moves nothing. False then.
bool placePreservedProjectTrack(ProjectModel& project, std::string_view clipId, double offsetSec,
                                std::int64_t rowIndex, std::int64_t rowId, std::optional<double> alignmentOffsetMs);

// Marks every kept entry with the row the load opened it on. The saved row
// id may name another row of the open project (the load gave the rows new
// ids) or none, and an entry found by its index alone follows no row move.
// savedRows are the rows as the document named them.
void anchorPreservedProjectTracksToRows(ProjectModel& project, const std::vector<TimelineRow>& savedRows);

// The kept entries that stand on the row at this index: by the row the load
// opened them on, else by their saved row id or index, as the load places them.
std::map<std::string, PreservedProjectTrack> preservedProjectTracksOnRow(const ProjectModel& project,
                                                                         std::int64_t rowIndex);

} // namespace tramelo
