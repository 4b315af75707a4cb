#pragma once

#include "app/models/audio_track.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/models/effect_snapshot.h"
#include "app/models/timeline_row.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/editor_project_settings.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "app/screens/audio_editor/row_mix_state.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// The open project as the editor holds it: everything the project document
// is built from and read back into. Plain data; the editor state owns it.
struct ProjectModel
{
    std::filesystem::path projectFolder;

    std::string projectName = "Untitled Project";
    bool requiresProjectNaming = false;
    std::int64_t projectCreatedAtMs = 0;
    std::string projectId;
    double tempo = 120.0;
    std::string projectKey;
    std::int64_t timeSignatureNumerator = 4;
    std::int64_t timeSignatureDenominator = 4;
    bool tempoStretchEnabled = false;
    bool tempoStretchPreservePitchDefault = false;

    std::vector<TimelineRow> rows;
    std::vector<RowMixState> rowStates;            // by row index; may be shorter than rows
    std::vector<TrackGroup> trackGroups;
    std::vector<EditorClip> clips;                 // shared clip objects, in clip-index order
    std::chrono::microseconds projectDuration { 0 };   // the end of the last clip
    std::map<std::int64_t, EffectChain> rowEffects; // saved chains by row id
    // A group's lead row addresses its group's chain (held in rowEffects
    // under the lead's id); the lead's own chain, which keeps playing, is
    // held here by row id.
    std::map<std::int64_t, EffectChain> leadRowOwnEffects;   // saved under leadRowOwnEffectsKey
    double masterGain = 2.0;
    double masterPan = 0.5;
    EffectChain masterEffects;
    EditorProjectSettings settings;

    // Saved clips the load could not admit, by trimmed clip id (or
    // "project_track_<position>").
    std::map<std::string, PreservedProjectTrack> preservedTracks;

    std::string libraryAccountId;
    std::string cloudPublicationId;
    std::string cloudPublishedName;
    std::string cloudAccountId;
    std::string cloudGroupId;
    std::string cloudProjectId;
    std::string cloudWorkspaceId;
    std::string cloudOrganizationId;
    std::optional<std::int64_t> cloudDocumentRevision;
    std::string cloudSyncedAt;
    std::string cloudSourceFingerprint;
    std::string familyId;
    std::string mixKind;
    std::string forkedFromProjectId;

    // The stored chat history ("assistantChat"); null when there is none.
    Json assistantChat;

    bool usingCompatibilityAudio = false;
    Json compatibilityProjectionMetadata = Json::object();

    bool operator==(const ProjectModel&) const = default;
};

} // namespace tramelo
