#pragma once

// The JSON forms of the snapshots that persisted undo commands carry, and
// their readers. Every reader takes any value (a non-map reads as an empty
// map) and always answers a snapshot; the few values that cannot be read
// loosely throw JsonDecodeError, which ends the restore of the whole history.

#include "app/core/json_text.h"
#include "app/models/audio_track.h"
#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_lane_snapshot.h"
#include "app/models/clip_id.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "app/models/row_state_snapshot.h"
#include "app/screens/audio_editor/clip_stretch_resize_action.h"
#include "app/screens/audio_editor/row_layout_snapshot_action.h"
#include "app/screens/audio_editor/rows/row_snapshots.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tramelo
{

// ---- Row layout
// dropped: the chains the step keeps for its groups; those of this layout's
// groups are written beside them.
Json rowLayoutSnapshotToJson(const RowLayoutSnapshot& snapshot, const GroupChains& dropped = {});
// No readable row gives the one row "Track 1" (row id -1); groups with a blank id are dropped.
RowLayoutSnapshot commandRowLayoutSnapshot(const Json& value);

// The chains of dropped groups a step keeps, by group id; written only when
// there are any. Absent or damaged reads as none, a damaged entry is skipped.
inline constexpr const char* groupChainsKey = "groupEffects";
Json groupChainsToJson(const GroupChains& chains);
GroupChains commandGroupChains(const Json& snapshot);
// A step's command as the saved history keeps it: where the dropped groups'
// chains it keeps (in its layouts, its deletion snapshot or its members'
// commands) would take it past the history's size limit, it is written without
// them, so a large plug-in state never costs the step and every older one
// their place; its groups then come back with empty chains after a reopening.
Json fittingWithoutKeptGroupChains(Json command);
// A saved layout carries no hosted instrument states: each of its rows takes
// the state of the current row with its id, so applying it never blanks one.
RowLayoutSnapshot withCurrentHostedInstrumentStates(RowLayoutSnapshot snapshot, const std::vector<TimelineRow>& current);

// ---- Project tempo: what a tempo or metre change moves
struct ProjectTempoSnapshot
{
    double tempo = 120.0;
    std::int64_t timeSignatureNumerator = 4;
    std::int64_t timeSignatureDenominator = 4;
    std::vector<double> clipOffsetsSec;                   // in clip list order
    std::vector<std::string> clipIds;                     // the same clips' ids; may be empty
    std::vector<AutomationPoints> clipVolumeAutomation;   // in clip list order
    std::vector<AutomationPoints> rowVolumeAutomation;    // in row order
    std::map<std::int64_t, std::map<std::string, AutomationPoints>> rowPluginAutomation;
    std::map<std::int64_t, std::map<std::string, std::vector<AutomationClipSnapshot>>> rowAutomationClips;
    bool loopEnabled = false;
    std::int64_t loopStartMs = 0;
    std::int64_t loopEndMs = 0;

    Json toJson() const;
    bool operator==(const ProjectTempoSnapshot&) const = default;
};

// The editor's tempo and metre at rebuild time: the defaults of the reader.
struct ProjectTempoDefaults
{
    double tempo = 120.0;
    std::int64_t timeSignatureNumerator = 4;
    std::int64_t timeSignatureDenominator = 4;
};
ProjectTempoSnapshot commandProjectTempoSnapshot(const Json& value, const ProjectTempoDefaults& editor);

// ---- Tempo stretch
Json clipStretchSnapshotToJson(const ClipStretchSnapshot& snapshot);
// A "tempoWarpMode" that is neither text nor absent throws.
ClipStretchSnapshot commandClipStretchSnapshot(const Json& value);
Json tempoStretchUiModeSnapshotToJson(const TempoStretchUiModeSnapshot& snapshot);
// Entries whose key is not an integer are skipped; negative keys stay.
TempoStretchUiModeSnapshot commandTempoStretchUiModeSnapshot(const Json& value);

// ---- Clip normalisation
struct ClipNormalizeSnapshot
{
    bool normalizeVolume = false;
    double normalizeGain = 1.0;

    // The clip's flag and its gain bounded to 0..64.
    static ClipNormalizeSnapshot fromClip(const AudioTrack& clip);
    // Equal flags and gains less than 0.0005 apart.
    bool approxEquals(const ClipNormalizeSnapshot& other) const noexcept;
    Json toJson() const;
    bool operator==(const ClipNormalizeSnapshot&) const = default;
};
ClipNormalizeSnapshot commandClipNormalizeSnapshot(const Json& value);

// Automation clips as their list of maps.
Json automationClipsToJson(const std::vector<AutomationClipSnapshot>& clips);

// ---- Effect chains: any error inside gives an empty chain
RowEffectsSnapshot commandRowEffectsSnapshot(const Json& value);
MasterEffectsSnapshot commandMasterEffectsSnapshot(const Json& value);

// A row's chain with its automation, as copied between rows.
struct CopiedRowEffectsEntry
{
    RowEffectsSnapshot effects;
    std::vector<AutomationLaneSnapshot> automationLanes;
    std::vector<AutomationClipSnapshot> automationClips;
    std::string selectedAutomationTargetId;

    Json toJson() const;
    bool operator==(const CopiedRowEffectsEntry&) const = default;
};
CopiedRowEffectsEntry commandCopiedRowEffectsEntry(const Json& value);

// ---- Clip payloads
// The clip's project-file object with its file's base name and
// "audioDurationMs" (whole milliseconds); a blank hosted instrument state is left out.
Json persistedClipPayload(const AudioTrack& clip);
// The clip a payload describes, its id normalised. An audio clip's file must
// be in the project's audio folder (else EditorStateError "Missing audio file
// for undo history: …"); values of the wrong type throw JsonDecodeError.
AudioTrack audioTrackFromUndoPayload(const Json& payload, const std::filesystem::path& projectFolder,
                                     PersistedClipIdNormalizer& ids);

// ---- Deleted rows
Json deletedRowUiStateToJson(const RowUiStateSnapshot& state);
// Muted, soloed and the panel and bypass state; the mix comes from the row state.
RowUiStateSnapshot commandDeletedRowUiState(const Json& value);
Json deletedRowSnapshotToJson(const DeletedRowSnapshot& snapshot);
// The snapshot a persisted row deletion holds, read back for its restore;
// clips are made by the given reader from their payloads.
DeletedRowSnapshot deletedRowSnapshotFromJson(const Json& value,
                                              const std::function<AudioTrack(const Json& payload)>& clipFromPayload);
// The set-aside clips a persisted row deletion holds, each with its "key",
// "position", "reason" and saved "entry".
std::vector<Json> setAsideClipsOfSnapshot(const Json& snapshot);

} // namespace tramelo
