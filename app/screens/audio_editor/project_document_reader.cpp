#include "app/screens/audio_editor/project_document_reader.h"

#include "app/core/debug_log.h"
#include "app/core/json_decode_error.h"
#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/audio_track_serialization.h"
#include "app/models/automation_point_sanitizer.h"
#include "app/models/clip_row_lookup.h"
#include "app/models/gain_ui_scale.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/row_effects_snapshot.h"
#include "app/models/row_state_snapshot.h"
#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/project_audio_reference.h"
#include "app/screens/audio_editor/project_load_migrations.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/required_services.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tramelo
{

namespace
{

// The text form of the value under the first present key (older documents
// used other names), trimmed: an id stored as a number reads as its digits
// instead of refusing the whole project.
std::string trimmedText(const Json& document, std::initializer_list<std::string_view> keys)
{
    return trimmed(textField(document, firstPresentKey(document, keys)).value_or(""));
}

void readHeader(const Json& document, const ProjectReadContext& context, LoadedProjectDocument& loaded)
{
    auto& project = loaded.project;
    loaded.version = integerField(document, "version").value_or(1);
    project.projectName = stringField(document, "name").value_or("Untitled Project");
    project.requiresProjectNaming = projectRequiresNameConfirmation(document, context.currentProjectName);
    project.projectCreatedAtMs = integerField(document, "createdAt").value_or(context.nowMicros / 1000);
    project.projectId = trimmedText(document, { "projectId", "project_id" });
    if (project.projectId.empty())
        project.projectId = std::to_string(context.nowMicros);
    project.tempo = readProjectTempoBpm(document, context.currentTempoBpm);
    project.projectKey = normalizeProjectKey(textField(document, "projectKey").value_or(""));
    const auto signature = readTimeSignature(document);
    project.timeSignatureNumerator = signature.numerator;
    project.timeSignatureDenominator = signature.denominator;
    project.tempoStretchEnabled = boolField(document, "tempoStretchEnabled").value_or(false);
    project.tempoStretchPreservePitchDefault = boolField(document, "tempoStretchPreservePitchDefault").value_or(false);
}

void readBinding(const Json& document, LoadedProjectDocument& loaded)
{
    auto& project = loaded.project;
    project.libraryAccountId = trimmedText(document, { "libraryAccountId" });
    project.cloudPublicationId = textField(document, "cloudPublicationId").value_or("");
    project.cloudPublishedName = textField(document, "cloudPublishedName").value_or("");
    project.cloudAccountId = trimmedText(document, { "cloudAccountId" });
    project.cloudGroupId = trimmedText(document, { "cloudGroupId" });
    project.cloudProjectId = trimmedText(document, { "cloudProjectId", "cloud_project_id" });
    project.cloudWorkspaceId = trimmedText(document, { "cloudWorkspaceId", "cloud_workspace_id" });
    project.cloudOrganizationId = trimmedText(document, { "cloudOrganizationId", "cloud_organization_id" });
    project.cloudDocumentRevision = integerOf(firstPresent(document, { "cloudDocumentRevision", "cloud_document_revision" }));
    project.cloudSyncedAt = trimmedText(document, { "cloudSyncedAt", "cloud_synced_at" });
    project.cloudSourceFingerprint = trimmedText(document, { "cloudChangeFingerprint" });
    project.familyId = trimmedText(document, { "familyId" });
    project.mixKind = trimmedText(document, { "mixKind" });
    project.forkedFromProjectId = trimmedText(document, { "forkedFromProjectId" });

    // The chat pipeline owns the chat history's reading; the object is kept as stored.
    const auto* chat = firstPresent(document, { "assistantChat", "chatHistory" });
    if (chat != nullptr && chat->is_object())
        project.assistantChat = *chat;

    const auto* compatibility = presentField(document, "compatibility");
    project.compatibilityProjectionMetadata = compatibility != nullptr && compatibility->is_object() ? *compatibility
                                                                                                     : Json::object();
    if (const auto* undo = presentField(document, "undoHistory"))
        loaded.undoHistory = *undo;
    loaded.bundledDemoAssetPath = trimmedText(document, { "bundledDemoAssetPath" });
}

void readMaster(const Json& document, LoadedProjectDocument& loaded)
{
    const auto master = masterStateFromProjectJson(document);
    auto& project = loaded.project;
    project.masterGain = normalizeLoadedGainUi(numberField(master, "gain"), loaded.version);
    project.masterPan = checkedClamp(numberField(master, "pan").value_or(0.5), 0.0, 1.0);
    if (const auto* effects = objectField(master, "effects"))
        project.masterEffects = MasterEffectsSnapshot::fromJson(*effects).effects;
}

// A saved row-state or effect-chain object applies to the row at its index,
// else to the row with its id. One saved with an id but no index (another
// writer) is found by the id, as a clip is, rather than taken as the first row's.
std::optional<std::size_t> targetRow(const Json& entry, std::int64_t row, std::int64_t rowId,
                                     const std::vector<TimelineRow>& rows)
{
    if (presentField(entry, "row") == nullptr && rowId >= 0)
        row = -1;
    if (row >= 0 && static_cast<std::size_t>(row) < rows.size())
        return static_cast<std::size_t>(row);
    if (rowId >= 0)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rowId == rowId)
                return i;
    return std::nullopt;
}

std::chrono::microseconds clipEnd(const AudioTrack& clip)
{
    const double startUs = std::isfinite(clip.offset) ? checkedClamp(clip.offset, 0.0, 1.0e9) * 1.0e6 : 0.0;
    return std::chrono::microseconds(static_cast<std::int64_t>(startUs))
           + std::max(std::chrono::microseconds(0), clip.trimEndRequested - clip.trimStartRequested);
}

// Ten years, the longest a clip's source can be: a start past it is no
// place on a timeline (its end no longer fits the project length).
constexpr double maxSavedClipStartSeconds = 315'360'000.0;

void readClips(const Json* tracks, const ProjectReadContext& context, LoadedProjectDocument& loaded)
{
    if (tracks == nullptr)
        return;
    auto& project = loaded.project;
    PersistedClipIdNormalizer ids;
    // Every id an earlier entry gave, admitted or kept aside: edits and undo
    // steps find a clip by its id, so a later clip that repeats one gets a
    // fresh id instead of sharing it.
    std::set<std::string> takenIds;
    const ClipRowLookup rowOf(project.rows);
    const auto& exists = context.audioFileExists();
    for (std::size_t position = 0; position < tracks->size(); ++position)
    {
        const auto& entry = (*tracks)[position];
        ClipReadContext clipContext;
        clipContext.documentVersion = loaded.version;
        clipContext.tempoStretchPreservePitchDefault = project.tempoStretchPreservePitchDefault;
        clipContext.projectTempoBpm = project.tempo;
        requireObject(entry, "A clip");
        const auto rowIndex = integerField(entry, "rowIndex").value_or(0);
        const auto row = rowOf.find(integerField(entry, "rowId").value_or(-1), rowIndex);
        clipContext.row = row.has_value() ? &project.rows[*row] : nullptr;

        auto saved = AudioTrackSerialization::fromJson(entry, clipContext, ids);
        if (! takenIds.insert(saved.track.clipId).second)
        {
            saved.track.clipId = ids.normalize(Json(nullptr));
            takenIds.insert(saved.track.clipId);
        }
        // A row named by id is found whatever the index says; a position is
        // kept within the rows a load may add for it. A negative one names no
        // row: kept aside as stored rather than moved to the first row, where
        // the next save would write it down as that row's.
        const bool rowOutOfReach = ! row.has_value() && (rowIndex < 0 || rowIndex >= maxRowsMadeForSavedClips);
        if (saved.fileName.empty() || ! (saved.track.offset <= maxSavedClipStartSeconds) || rowOutOfReach)
        {
            preserveRejectedProjectTrack(project, entry, static_cast<std::int64_t>(position), JuceMutationResult::invalidInput);
            continue;
        }
        const auto file = resolveStoredAudioFile(context.projectFolder, stringField(entry, "fileName").value_or(""), exists);
        if (! file.has_value())
        {
            preserveRejectedProjectTrack(project, entry, static_cast<std::int64_t>(position), JuceMutationResult::invalidInput);
            continue;
        }
        if (! saved.track.isMidi() && ! exists(*file))
        {
            debugPrint("Missing audio file: " + file->string());
            preserveRejectedProjectTrack(project, entry, static_cast<std::int64_t>(position), JuceMutationResult::missingMedia);
            continue;
        }
        saved.track.file = *file;
        project.projectDuration = std::max(project.projectDuration, clipEnd(saved.track));
        project.clips.push_back(std::move(saved.track));
    }
}

// Installs saved lanes the way the editor does: "volume" replaces the volume
// lane, other targets keep their first position, a lane saved without points
// rests where its target is set, the selection falls back to "volume" when no
// lane has it. Two readings keep a document's meaning across
// saves: the writer stores the volume lane as the sanitised copy of
// "volumeAutomation" (the default point standing in for an empty list), so a
// lane that is exactly that copy leaves the stored list as it is; and a
// selection saved as none stays none, which every reader of it already takes
// as "volume".
void restoreLanes(const ProjectModel& project, RowMixState& mix, const RowStateSnapshot& state)
{
    std::vector<AutomationTargetLane> targets;
    std::optional<AutomationPoints> volumeLane;
    for (const auto& saved : state.automationLanes)
    {
        const auto id = trimmed(saved.targetId);
        if (id.empty())
            continue;
        auto points = sanitizeAutomationPointsForTarget(project, mix, id, saved.points);
        if (id == "volume")
        {
            volumeLane = std::move(points);
            continue;
        }
        AutomationTargetLane target { saved, false };
        target.lane.targetId = id;
        target.lane.points = std::move(points);
        const auto same = std::find_if(targets.begin(), targets.end(),
                                       [&id](const auto& t) { return t.lane.targetId == id; });
        if (same != targets.end())
            *same = std::move(target);
        else
            targets.push_back(std::move(target));
    }
    mix.targetLanes = std::move(targets);
    if (volumeLane.has_value() && *volumeLane != sanitizeAutomationPointsOrDefault(state.volumeAutomation, "volume"))
        mix.volumeAutomation = std::move(*volumeLane);

    const auto& requested = state.selectedAutomationTargetId;
    if (! requested.has_value())
    {
        mix.selectedAutomationTargetId.reset();
        return;
    }
    const bool known = std::any_of(mix.targetLanes.begin(), mix.targetLanes.end(),
                                   [&requested](const auto& t) { return t.lane.targetId == *requested; });
    mix.selectedAutomationTargetId = known ? *requested : std::string("volume");
}

void readRowStates(const Json* list, LoadedProjectDocument& loaded)
{
    if (list == nullptr)
        return;
    auto& project = loaded.project;
    project.rowStates.resize(project.rows.size());
    for (const auto& entry : *list)
    {
        const auto state = RowStateSnapshot::fromJson(entry);
        const auto index = targetRow(entry, state.row, state.rowId, project.rows);
        if (! index.has_value())
            continue;
        auto& mix = project.rowStates[*index];
        mix.gain = normalizeLoadedGainUi(state.gain, loaded.version);
        mix.pan = state.pan;
        mix.volumeAutomation = state.volumeAutomation;
        mix.muted = state.muted;
        mix.soloed = state.soloed;
        restoreLanes(project, mix, state);
        restoreAutomationClipsForRow(project, *index, state.automationClips);

        // The row entry holds these too: a row state written without one
        // (another writer) leaves the row's value instead of clearing it.
        auto& row = project.rows[*index];
        const auto copyIfStored = [&entry](std::string_view key, auto& into, const auto& value) {
            if (presentField(entry, key) != nullptr)
                into = value;
        };
        copyIfStored("roleOverride", row.roleOverride, state.roleOverride);
        copyIfStored("groupId", row.groupId, state.groupId);
        copyIfStored("inputDeviceName", row.inputDeviceName, state.inputDeviceName);
        copyIfStored("inputChannelStart", row.inputChannelStart, state.inputChannelStart);
        copyIfStored("inputChannelCount", row.inputChannelCount, state.inputChannelCount);
    }
}

void readRowEffects(const Json* list, LoadedProjectDocument& loaded)
{
    if (list == nullptr)
        return;
    auto& project = loaded.project;
    for (const auto& entry : *list)
    {
        auto snapshot = RowEffectsSnapshot::fromJson(entry);
        if (const auto index = targetRow(entry, snapshot.row, snapshot.rowId, project.rows))
        {
            loaded.rowEffectsByRow[*index] = snapshot.effects;
            project.rowEffects[project.rows[*index].rowId] = std::move(snapshot.effects);
            if (arrayField(entry, leadRowOwnEffectsKey) != nullptr)
            {
                auto own = requiredEffectChainField(entry, leadRowOwnEffectsKey);
                loaded.leadRowOwnEffectsByRow[*index] = own;
                project.leadRowOwnEffects[project.rows[*index].rowId] = std::move(own);
            }
        }
    }
}

LoadedProjectDocument read(const Json& document, const ProjectReadContext& context)
{
    requireObject(document, "A project document");
    LoadedProjectDocument loaded;
    auto& project = loaded.project;
    project.projectFolder = context.projectFolder;

    readHeader(document, context, loaded);
    // Before the rows: an empty master lane or a master clip rests at the master's gain and pan.
    readMaster(document, loaded);

    // Older documents have rows without kinds; they are migrated in a copy,
    // and the gain rules keep the version read above.
    const auto* savedRows = arrayField(document, "rows");
    const auto* savedTracks = arrayField(document, "tracks");
    Json rows = savedRows != nullptr ? *savedRows : Json::array();
    const bool hasKinds = std::any_of(rows.begin(), rows.end(), [](const Json& row) {
        return row.is_object() && row.contains("kind");
    });
    Json migratedTracks;
    const Json* tracks = savedTracks;
    const auto* rowStates = arrayField(document, "rowStates");
    const auto* rowEffects = arrayField(document, "rowEffects");
    Json movedRowStates;
    Json movedRowEffects;
    if (! hasKinds)
    {
        migratedTracks = savedTracks != nullptr ? *savedTracks : Json::array();
        tracks = &migratedTracks;
        // Row states and chains name their rows by position: inserted instrument rows move them too.
        const auto copy = [](const Json*& list, Json& moved) -> Json* {
            if (list == nullptr)
                return nullptr;
            moved = *list;
            list = &moved;
            return &moved;
        };
        migrateLegacyInstrumentRows(rows, migratedTracks, {},
                                    { copy(rowStates, movedRowStates), copy(rowEffects, movedRowEffects) });
    }
    for (const auto& entry : rows)
        if (entry.is_object())
            project.rows.push_back(TimelineRow::fromJson(entry));
    project.trackGroups = trackGroupsFromProjectJson(document);

    readClips(tracks, context, loaded);
    readRowStates(rowStates, loaded);
    readRowEffects(rowEffects, loaded);

    const Json noSettings = Json::object();
    const auto* ui = objectField(document, "ui");
    project.settings = EditorProjectSettings::fromJson(ui != nullptr ? *ui : noSettings, context.producerCaptureOffered,
                                                       context.canMutateProject);
    readBinding(document, loaded);
    return loaded;
}

} // namespace

ProjectReadContext::ProjectReadContext(FileCheck audioFileExists) : fileExists(std::move(audioFileExists))
{
    requireServices("Reading a project", { { static_cast<bool>(fileExists), "audioFileExists" } });
}

JsonResult<LoadedProjectDocument> readProjectDocument(const Json& document, const ProjectReadContext& context)
{
    try
    {
        return JsonResult<LoadedProjectDocument>::success(read(document, context));
    }
    catch (const std::exception& e)   // JsonDecodeError above all; nothing may escape a load
    {
        return JsonResult<LoadedProjectDocument>::failure(std::string("Project load failed: ") + e.what());
    }
}

JsonResult<LoadedProjectDocument> readProjectDocumentText(std::string_view text, const ProjectReadContext& context)
{
    auto parsed = parseJsonText(text);
    if (! parsed.ok())
        return JsonResult<LoadedProjectDocument>::failure("Project load failed: " + parsed.error());
    return readProjectDocument(parsed.value(), context);
}

} // namespace tramelo
