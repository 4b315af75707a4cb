/*
 * Turns the open project model into the JSON object of the project document, in two steps.
 * snapshotForProjectDocument copies the model and collects the context's answers, then
 * buildProjectJsonSnapshot assembles the JSON from that copy and those answers alone. Rows are
 * first normalised and filled with instrument data from their MIDI clips; clip objects and
 * preserved entries are matched against these prepared rows. Row states, effects and automation
 * lanes are read from the model's own rows, which have the same order and count.
 */
#include "app/screens/audio_editor/project_document_builder.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/audio_track_serialization.h"
#include "app/models/automation_point_sanitizer.h"
#include "app/models/clip_row_lookup.h"
#include "app/models/plugin_origin.h"
#include "app/models/row_effects_snapshot.h"
#include "app/models/row_state_snapshot.h"
#include "app/models/master_effects_snapshot.h"
#include "app/models/record_list.h"
#include "app/screens/audio_editor/project_audio_reference.h"

#include <algorithm>
#include <map>

namespace tramelo
{

namespace
{

// Gives back a reference to one of its arguments, so both must outlive the use of the result. When
// both are blank the fallback comes back, blank as it is.
const std::string& firstNonBlank(const std::string& preferred, const std::string& fallback)
{
    return isBlank(preferred) ? fallback : preferred;
}

// What an automation target id addresses, judged by its prefix alone. "fxid:7" is an effect on a
// row, "masterfxid:7" an effect on the master, and an id with no known prefix is a row target
// without an effect.
struct ParsedTarget
{
    enum class Scope { row, master, instrument } scope = Scope::row;
    bool addressesEffect = false;
};

ParsedTarget parseAutomationTargetId(std::string_view id)
{
    if (id.starts_with("masterfxid:"))
        return { ParsedTarget::Scope::master, true };
    if (id.starts_with("master:"))
        return { ParsedTarget::Scope::master, false };
    if (id.starts_with("instrument:"))
        return { ParsedTarget::Scope::instrument, false };
    return { ParsedTarget::Scope::row, id.starts_with("fxid:") || id.starts_with("fx:") };
}

// The result rises in chain order: with three effects of which the middle one is unusable it is {
// 0, 2 }. Without an isEffectUsable callback every effect counts as usable.
std::vector<std::int64_t> usableEffectPositions(const EffectChain& chain, const ProjectDocumentBuildContext& context)
{
    std::vector<std::int64_t> positions;
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (! context.isEffectUsable || context.isEffectUsable(chain[i]))
            positions.push_back(static_cast<std::int64_t>(i));
    return positions;
}

// The positions of usable effects in a saved chain: the master's, or one row's.
using UsablePositions = std::function<std::vector<std::int64_t>(ParsedTarget::Scope scope, std::int64_t rowId)>;

// The editor counts only usable effects; saved lanes count positions in the
// whole saved chain, so a lane keeps naming the same effect when a missing
// plug-in comes back.
std::int64_t savedEffectIndex(const AutomationTargetLane& target, std::int64_t rowId, const UsablePositions& usable)
{
    const auto& lane = target.lane;
    const auto parsed = parseAutomationTargetId(lane.targetId);
    // These lanes keep their index as it is: the lane is an orphan, has a negative index,
    // addresses no effect, or belongs to an instrument.
    if (target.orphan || lane.effectIndex < 0 || ! parsed.addressesEffect
        || parsed.scope == ParsedTarget::Scope::instrument)
        return lane.effectIndex;

    // The lane's index counts within the usable effects, and the list translates it. With usable
    // positions { 0, 2 }, index 1 is saved as 2, while index 2 lies past the list and is saved
    // unchanged.
    const auto usablePositions = usable(parsed.scope, rowId);
    if (static_cast<std::size_t>(lane.effectIndex) < usablePositions.size())
        return usablePositions[static_cast<std::size_t>(lane.effectIndex)];
    return lane.effectIndex;
}

// The returned function keeps references to project and context, so it may be used only while both
// live. A row without a chain gives an empty list, which makes savedEffectIndex leave the lane's
// index alone.
UsablePositions usableFromContext(const ProjectModel& project, const ProjectDocumentBuildContext& context)
{
    return [&project, &context](ParsedTarget::Scope scope, std::int64_t rowId) {
        if (scope == ParsedTarget::Scope::master)
            return usableEffectPositions(project.masterEffects, context);
        const auto found = project.rowEffects.find(rowId);
        return found == project.rowEffects.end() ? std::vector<std::int64_t> {} : usableEffectPositions(found->second, context);
    };
}

// Gives the positions that documentAnswers stored earlier, so building the document calls nothing
// in the context. The answers must outlive the returned function.
UsablePositions usableFromAnswers(const ProjectDocumentAnswers& answers)
{
    return [&answers](ParsedTarget::Scope scope, std::int64_t rowId) {
        if (scope == ParsedTarget::Scope::master)
            return answers.usableMasterEffectPositions;
        const auto found = answers.usableRowEffectPositions.find(rowId);
        return found == answers.usableRowEffectPositions.end() ? std::vector<std::int64_t> {} : found->second;
    };
}

bool isThirdPartyInstrument(const std::string& id, const ProjectDocumentBuildContext& context)
{
    // The catalogue callback is optional and is asked only when neither the known set nor the id
    // itself settles the question.
    return context.thirdPartyInstrumentIds.contains(id) || pluginOriginForId(id) == "third_party"
           || (context.isCatalogExternalInstrument && context.isCatalogExternalInstrument(id));
}

Json clipObjectForSave(const AudioTrack& clip, const std::string& fileReference, const TimelineRow* row,
                       const ProjectDocumentAnswers& answers)
{
    static const TimelineRow audioRow;
    // A missing row, or one that is no instrument lane, is replaced by an empty row. The fallbacks
    // below then find nothing to take, and no null check is needed further on.
    const auto& source = row != nullptr && row->isInstrumentLane() ? *row : audioRow;
    const bool midi = clip.isMidi();

    // Only a MIDI clip borrows from its row, and only for a field it lacks itself. Each field is
    // decided separately, so a clip with its own id can still take the row's name or parameters.
    const auto& instrumentId = midi && isBlank(clip.instrumentId) && ! source.instrumentId.empty()
                                   ? source.instrumentId
                                   : clip.instrumentId;
    const auto& instrumentName = midi ? firstNonBlank(clip.instrumentName, firstNonBlank(source.instrumentName, clip.instrumentName))
                                      : clip.instrumentName;
    const auto& instrumentParams = midi && clip.instrumentParams.empty() && ! source.instrumentParams.empty()
                                       ? source.instrumentParams
                                       : clip.instrumentParams;

    // The origin follows the instrument actually written, also when it came
    // from the row, so a saved project reads back to the same document.
    const auto origin = answers.thirdPartyInstrumentIds.contains(instrumentId) ? std::string("third_party")
                                                                                : pluginOriginForId(instrumentId);

    // A blank state is left out unless the row has one, which a MIDI clip takes.
    const auto rowState = trimmed(source.hostedInstrumentStateBase64);
    // A state the clip has is written whatever the row holds. For a blank one: no state on the row
    // leaves the field out, a MIDI clip takes the row's trimmed state, and another clip on such a
    // row keeps its own blank text. The view may point into rowState, so that string has to live
    // until toJson returns.
    std::optional<std::string_view> hostedState = clip.hostedInstrumentStateBase64;
    if (isBlank(clip.hostedInstrumentStateBase64))
    {
        if (rowState.empty())
            hostedState.reset();
        else if (midi)
            hostedState = rowState;
    }
    return AudioTrackSerialization::toJson(clip, fileReference,
                                           { instrumentId, origin, instrumentName, instrumentParams, hostedState });
}

Json clipObjectsForSave(const ProjectModel& project, const ProjectDocumentAnswers& answers)
{
    const auto& rows = answers.rowsForSave;
    const ClipRowLookup rowOf(rows);
    Json tracks = Json::array();
    const auto& clips = project.clips;
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = *clips[i];
        // A live clip whose file is missing right now is still written: the
        // next open preserves it, so an unmounted drive never costs the clip.
        // The file's own name, untrimmed: a copy whose name has white space
        // around it (earlier imports made such) would otherwise be named as
        // another file, or none, and open aside. Other names trim to themselves.
        const auto reference = persistedAudioFileName(clip.file, project.projectFolder);
        // Without a file name the entry could name no audio, so such a clip is left out of the
        // list.
        if (isBlank(reference))
            continue;
        const auto rowIndex = rowOf.find(clip.rowId, clip.rowIndex);
        tracks.push_back(clipObjectForSave(clip, reference, rowIndex.has_value() ? &rows[*rowIndex] : nullptr, answers));
    }
    return tracks;
}

// Every preserved entry goes back at its position, also one whose clip id a
// live clip holds: a document that had the id twice keeps both entries. An
// entry goes back as it was read unless its row fields would open it on
// another row than the one it stands on: then they name that row.
void insertPreservedTracks(Json& tracks, const ProjectModel& project, const std::vector<TimelineRow>& rows)
{
    const ClipRowLookup rowOf(rows);
    std::vector<const PreservedProjectTrack*> preserved;
    for (const auto& [key, track] : project.preservedTracks)
        preserved.push_back(&track);
    // Positions count in the finished list, so the lowest must go in first. With live clips A, B,
    // C and entries X at 0 and Y at 2, this order gives X, A, Y, B, C; inserting Y first would let
    // X push it to 3. Entries with equal positions are inserted in the model's order, so the later
    // one ends up in front.
    std::stable_sort(preserved.begin(), preserved.end(),
                     [](const auto* a, const auto* b) { return a->position < b->position; });
    for (const auto* track : preserved)
    {
        // The list may have become shorter since the load: position 9 among four entries appends,
        // and a negative position goes to the front.
        const auto at = std::clamp<std::int64_t>(track->position, 0, static_cast<std::int64_t>(tracks.size()));
        auto entry = track->entry;
        // No row has index -1, so only the row id can find the row here. An entry that stands on
        // no known row keeps its saved fields.
        const auto standsOn = rowOf.find(track->rowId, -1);
        // The entry's own fields are looked up as well, with id -1 and index 0 where they are
        // missing. An entry standing on row id 7 at index 2 is rewritten to those values when its
        // fields lead to index 0, and stays untouched when they already lead to index 2.
        if (standsOn.has_value() && entry.is_object()
            && rowOf.find(integerField(entry, "rowId").value_or(-1), integerField(entry, "rowIndex").value_or(0)) != standsOn)
        {
            entry["rowId"] = track->rowId;
            entry["rowIndex"] = *standsOn;
        }
        tracks.insert(tracks.begin() + at, std::move(entry));
    }
}

std::vector<AutomationLaneSnapshot> automationLanesForRow(const ProjectModel& project, std::size_t rowIndex,
                                                          const UsablePositions& usable);

Json rowStateObject(const ProjectModel& project, std::size_t index, const UsablePositions& usable)
{
    static const RowMixState defaults;
    static const TimelineRow noRow;
    // The list of mix states may be shorter than the list of rows; a row without a state is saved
    // with the default mix.
    const auto& mix = index < project.rowStates.size() ? project.rowStates[index] : defaults;
    const auto& row = index < project.rows.size() ? project.rows[index] : noRow;

    RowStateSnapshot state;
    state.row = static_cast<std::int64_t>(index);
    state.rowId = index < project.rows.size() ? row.rowId : -1;
    state.gain = mix.gain;
    state.pan = mix.pan;
    state.volumeAutomation = mix.volumeAutomation;
    // The volume curve is handed over twice: as the mix holds it in the field above, and sanitised
    // as the first of these lanes.
    state.automationLanes = automationLanesForRow(project, index, usable);
    state.selectedAutomationTargetId = mix.selectedAutomationTargetId;
    state.muted = mix.muted;
    state.soloed = mix.soloed;
    state.roleOverride = row.roleOverride;
    state.groupId = row.groupId;
    state.inputDeviceName = row.inputDeviceName;
    state.inputChannelStart = row.inputChannelStart;
    state.inputChannelCount = row.inputChannelCount;
    return state.toJson();
}

// The index must name an existing row; unlike in rowStateObject it is not checked. Chains are
// found by row id, so they stay with their row when its index changes. A row without a chain still
// gets its object, which keeps this list parallel to the rows.
Json rowEffectsObject(const ProjectModel& project, std::size_t index)
{
    RowEffectsSnapshot snapshot;
    snapshot.row = static_cast<std::int64_t>(index);
    snapshot.rowId = project.rows[index].rowId;
    if (const auto found = project.rowEffects.find(snapshot.rowId); found != project.rowEffects.end())
        snapshot.effects = found->second;
    auto object = snapshot.toJson();
    // Written only for a lead row with a chain of its own: every other row's object stays as it was.
    if (const auto own = project.leadRowOwnEffects.find(snapshot.rowId); own != project.leadRowOwnEffects.end() && ! own->second.empty())
        object[leadRowOwnEffectsKey] = effectChainToJson(own->second);
    return object;
}

void putIfNotEmpty(Json& document, const char* key, const std::string& value)
{
    // An empty value leaves the key out altogether, while white space alone still counts as a
    // value and is written.
    if (! value.empty())
        document[key] = value;
}

} // namespace

std::vector<TimelineRow> rowsWithMidiInstrumentMetadataForSave(const std::vector<TimelineRow>& rows,
                                                               const std::vector<EditorClip>& clips)
{
    std::vector<TimelineRow> prepared;
    prepared.reserve(rows.size());
    for (const auto& row : rows)
        prepared.push_back(row.normalizedCopy());
    // Rows are replaced in place below, but neither their number, order nor ids change, so the
    // lookup stays right throughout the loop.
    const ClipRowLookup rowOf(prepared);

    // Clips are taken in list order, and each one sees what earlier clips filled in. The first
    // clip with a value for a blank field therefore wins, and later ones only fill what is still
    // open.
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto& clip = *clips[i];
        if (! clip.isMidi())
            continue;
        const auto rowIndex = rowOf.find(clip.rowId, clip.rowIndex);
        if (! rowIndex.has_value() || ! prepared[*rowIndex].isInstrumentLane())
            continue;

        const auto& row = prepared[*rowIndex];
        // The row's own id goes before the clip's. When both are blank the clip adds nothing, not
        // even a name or a state, because these would belong to no instrument.
        const auto instrumentId = trimmed(firstNonBlank(row.instrumentId, clip.instrumentId));
        if (instrumentId.empty())
            continue;

        // The id is filled like the other instrument fields: a row that
        // got its name from a clip but kept a blank id would name nothing.
        auto filled = row;
        filled.instrumentId = instrumentId;
        filled.instrumentName = isBlank(row.instrumentName) ? trimmed(clip.instrumentName) : row.instrumentName;
        filled.instrumentParams = row.instrumentParams.empty() ? clip.instrumentParams : row.instrumentParams;
        filled.hostedInstrumentStateBase64 = trimmed(firstNonBlank(row.hostedInstrumentStateBase64,
                                                                   clip.hostedInstrumentStateBase64));
        // Only instrument fields changed: the row stays normalised.
        prepared[*rowIndex] = std::move(filled);
    }
    return prepared;
}

// Gives the lanes of one row as the document would hold them, but straight from the live model and
// context, without a snapshot. The helper that borrows both lives only for this call.
std::vector<AutomationLaneSnapshot> automationLanesForRowSave(const ProjectModel& project, std::size_t rowIndex,
                                                              const ProjectDocumentBuildContext& context)
{
    return automationLanesForRow(project, rowIndex, usableFromContext(project, context));
}

namespace
{

std::vector<AutomationLaneSnapshot> automationLanesForRow(const ProjectModel& project, std::size_t rowIndex,
                                                          const UsablePositions& usable)
{
    // An index past the last row gives no lanes at all, not even the volume lane.
    if (rowIndex >= project.rows.size())
        return {};
    static const RowMixState defaults;
    const auto& mix = rowIndex < project.rowStates.size() ? project.rowStates[rowIndex] : defaults;

    // Every existing row gets a volume lane, and it comes first, also when the mix has no volume
    // points: the sanitiser then supplies the default.
    AutomationLaneSnapshot volume;
    volume.paramId = "volume";
    volume.unit = "dB";
    volume.points = sanitizeAutomationPointsOrDefault(mix.volumeAutomation, volume.paramId);
    std::vector<AutomationLaneSnapshot> lanes { volume };

    for (const auto& target : mix.targetLanes)
    {
        // The volume curve was added above from the mix; a target lane of that name would put a
        // second one into the list.
        if (target.lane.targetId == "volume")
            continue;
        // Points are sanitised before the lane is copied into the result, so a lane left with none
        // is dropped instead of being saved empty.
        auto points = sanitizeAutomationPointsPreservingFutureTimes(target.lane.points);
        if (points.empty())
            continue;
        auto lane = target.lane;
        lane.points = std::move(points);
        lane.effectIndex = savedEffectIndex(target, project.rows[rowIndex].rowId, usable);
        lanes.push_back(std::move(lane));
    }
    return lanes;
}

// The editor's answers for this project.
ProjectDocumentAnswers documentAnswers(const ProjectModel& project, const ProjectDocumentBuildContext& context)
{
    // Whatever the document needs from the context's callbacks is asked here and kept as plain
    // values, so buildDocument can work without the context.
    ProjectDocumentAnswers answers;
    answers.nowMs = context.nowMs;
    answers.rowsForSave = rowsWithMidiInstrumentMetadataForSave(project.rows, project.clips);
    // Every id a clip object can be written with: its own, or its row's.
    const auto consider = [&](const std::string& id) {
        // An id already in the set is not asked about again; one that is not third-party is asked
        // about each time it occurs.
        if (! answers.thirdPartyInstrumentIds.contains(id) && isThirdPartyInstrument(id, context))
            answers.thirdPartyInstrumentIds.insert(id);
    };
    for (const auto& clip : project.clips)
        consider(clip->instrumentId);
    // The prepared rows are used, not the model's, because their ids may have been taken from a
    // clip and trimmed: a clip's " synth " and its row's "synth" are two different keys in the
    // set.
    for (const auto& row : answers.rowsForSave)
        consider(row.instrumentId);
    // Stored by row id, the same key savedEffectIndex passes when it translates a lane's index.
    for (const auto& [rowId, chain] : project.rowEffects)
        answers.usableRowEffectPositions[rowId] = usableEffectPositions(chain, context);
    answers.usableMasterEffectPositions = usableEffectPositions(project.masterEffects, context);
    return answers;
}

Json buildDocument(const ProjectModel& project, const ProjectDocumentAnswers& answers)
{
    Json rowObjects = recordListToJson(answers.rowsForSave);

    Json tracks = clipObjectsForSave(project, answers);
    // Has to follow the live clips: the saved positions refer to the list with both kinds in it.
    insertPreservedTracks(tracks, project, answers.rowsForSave);
    const auto usable = usableFromAnswers(answers);

    Json rowStates = Json::array();
    Json rowEffects = Json::array();
    // Both lists get one object for each row in row order, so entry i of either belongs to row i.
    for (std::size_t i = 0; i < project.rows.size(); ++i)
    {
        rowStates.push_back(rowStateObject(project, i, usable));
        rowEffects.push_back(rowEffectsObject(project, i));
    }

    Json document = Json::object();
    document["version"] = currentProjectDocumentVersion;
    document["name"] = project.projectName;
    document["nameConfirmed"] = ! project.requiresProjectNaming;
    // A creation time below 1 counts as not set. A project with 0 gets the snapshot's time here,
    // the same value as lastOpenedAt.
    document["createdAt"] = project.projectCreatedAtMs >= 1 ? project.projectCreatedAtMs : answers.nowMs;
    document["lastOpenedAt"] = answers.nowMs;
    document["projectId"] = project.projectId;
    document["tempoBpm"] = project.tempo;
    document["projectKey"] = project.projectKey;
    document["timeSignature"] = Json { { "numerator", project.timeSignatureNumerator },
                                       { "denominator", project.timeSignatureDenominator } };
    document["tempoStretchEnabled"] = project.tempoStretchEnabled;
    document["tempoStretchPreservePitchDefault"] = project.tempoStretchPreservePitchDefault;
    document["rows"] = std::move(rowObjects);
    document["trackGroups"] = recordListToJson(project.trackGroups);
    document["tracks"] = std::move(tracks);
    document["rowStates"] = std::move(rowStates);
    document["rowEffects"] = std::move(rowEffects);
    document["master"] = Json { { "gain", project.masterGain },
                                { "pan", project.masterPan },
                                { "effects", MasterEffectsSnapshot { project.masterEffects }.toJson() } };
    document["ui"] = project.settings.toJson();

    putIfNotEmpty(document, "libraryAccountId", project.libraryAccountId);
    putIfNotEmpty(document, "cloudPublicationId", project.cloudPublicationId);
    putIfNotEmpty(document, "cloudPublishedName", project.cloudPublishedName);
    putIfNotEmpty(document, "cloudAccountId", project.cloudAccountId);
    putIfNotEmpty(document, "cloudGroupId", project.cloudGroupId);
    putIfNotEmpty(document, "cloudProjectId", project.cloudProjectId);
    putIfNotEmpty(document, "cloudWorkspaceId", project.cloudWorkspaceId);
    putIfNotEmpty(document, "cloudOrganizationId", project.cloudOrganizationId);
    // Tested for presence, not for its value, so a revision of 0 is written too.
    if (project.cloudDocumentRevision.has_value())
        document["cloudDocumentRevision"] = *project.cloudDocumentRevision;
    putIfNotEmpty(document, "cloudSyncedAt", project.cloudSyncedAt);
    putIfNotEmpty(document, "cloudChangeFingerprint", project.cloudSourceFingerprint);
    // Only a null chat leaves the key out; an empty object or list is still written.
    if (! project.assistantChat.is_null())
        document["assistantChat"] = project.assistantChat;
    putIfNotEmpty(document, "familyId", project.familyId);
    putIfNotEmpty(document, "mixKind", project.mixKind);
    putIfNotEmpty(document, "forkedFromProjectId", project.forkedFromProjectId);
    // The key itself records that compatibility audio is in use, so empty metadata is replaced by
    // a minimal object instead of being left out.
    if (project.usingCompatibilityAudio)
        document["compatibility"] = project.compatibilityProjectionMetadata.empty()
                                        ? Json { { "variant", "audio" } }
                                        : project.compatibilityProjectionMetadata;
    return document;
}

} // namespace

// Reads the live model and calls the context, so neither may change while it runs. The result
// keeps no reference to the context, and later edits of the project do not reach it.
ProjectDocumentSnapshot snapshotForProjectDocument(const ProjectModel& project, const ProjectDocumentBuildContext& context)
{
    ProjectDocumentSnapshot snapshot { project, documentAnswers(project, context) };
    // The copy must not share the clip objects the editor goes on changing.
    for (auto& clip : snapshot.project.clips)
        clip = EditorClip(*clip);
    return snapshot;
}

// Takes even the time from the snapshot, so building twice from one snapshot gives the same
// document.
Json buildProjectJsonSnapshot(const ProjectDocumentSnapshot& snapshot)
{
    return buildDocument(snapshot.project, snapshot.answers);
}

} // namespace tramelo
