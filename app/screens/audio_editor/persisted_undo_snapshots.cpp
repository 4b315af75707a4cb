/*
 * Converts the snapshots held by undo steps to JSON and back, from row layouts and tempo to clip
 * payloads and whole deleted rows. Writers and readers share key names as plain text, so a key has
 * to change on both sides at once. Readers put defaults in place of missing values, and the effect
 * chain readers turn an exception into an empty result. A deleted row draws on most of the other
 * parts: its mix is flattened into a row state when written, then regrouped and merged with the
 * view state when read. Commands that grow too long are shortened by leaving out their kept group
 * chains.
 */
#include "app/screens/audio_editor/persisted_undo_snapshots.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/helpers/media/clip_source_duration.h"
#include "app/helpers/project_json_text.h"
#include "app/models/audio_track_serialization.h"
#include "app/screens/audio_editor/editor_row_rules.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/undo_audio_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tramelo
{

Json automationClipsToJson(const std::vector<AutomationClipSnapshot>& clips)
{
    // Started as an array so that no clips gives [] and not null.
    auto list = Json::array();
    for (const auto& clip : clips)
        list.push_back(clip.toJson());
    return list;
}

namespace
{

Json pointListsToJson(const std::vector<AutomationPoints>& lists)
{
    auto list = Json::array();
    for (const auto& points : lists)
        list.push_back(automationPointsToJson(points));
    return list;
}

// JSON keys must be text, so row numbers become decimal strings: row 3 with target "a" is written
// as {"3": {"a": ...}}. The write argument turns the innermost value into JSON, which lets points
// and automation clips share this loop.
template <typename Inner, typename Write>
Json nestedByRowToJson(const std::map<std::int64_t, std::map<std::string, Inner>>& byRow, Write write)
{
    auto object = Json::object();
    for (const auto& [row, targets] : byRow)
    {
        auto inner = Json::object();
        for (const auto& [target, value] : targets)
            inner[target] = write(value);
        object[std::to_string(row)] = std::move(inner);
    }
    return object;
}

std::int64_t millisSinceEpoch(EditorRowTable::TimePoint time)
{
    using namespace std::chrono;
    // Rounds down, also for times before the epoch, where a plain cast would round towards zero:
    // 1500.7 ms gives 1500 and -0.5 ms gives -1.
    return floor<milliseconds>(time.time_since_epoch()).count();
}

// Zero and negative values read as no time, the same as a value that is not a number.
std::optional<EditorRowTable::TimePoint> timeFromMillis(const Json& value)
{
    const auto millis = valueInt(value);
    if (! millis.has_value() || *millis <= 0)
        return std::nullopt;
    // Beyond the clock's range a time reads as none, as an unreadable one does.
    using namespace std::chrono;
    // The limit is worked out in milliseconds so that the test comes before the conversion to the
    // clock's own unit, where a large value could overflow.
    if (*millis > duration_cast<milliseconds>(EditorRowTable::TimePoint::duration::max()).count())
        return std::nullopt;
    return EditorRowTable::TimePoint(duration_cast<EditorRowTable::TimePoint::duration>(milliseconds(*millis)));
}

// No item is skipped, so the text at position n belongs to item n. Anything but an array gives an
// empty list.
std::vector<std::string> textItems(const Json& value)
{
    std::vector<std::string> texts;
    if (value.is_array())
        for (const auto& item : value)
            texts.push_back(jsonValueText(item));
    return texts;
}

} // namespace

// ---- Row layout

Json groupChainsToJson(const GroupChains& chains)
{
    auto object = Json::object();
    for (const auto& [groupId, chain] : chains)
        object[groupId] = effectChainToJson(chain);
    return object;
}

// Reads every group's chain on its own, so damage in one costs only that group.
GroupChains commandGroupChains(const Json& snapshot)
{
    GroupChains chains;
    const auto& kept = commandValueAt(snapshot, groupChainsKey);
    if (! kept.is_object())
        return chains;
    for (auto entry = kept.begin(); entry != kept.end(); ++entry)
    {
        // A blank id could not be matched to a group, since groups with blank ids are dropped when
        // a layout is read.
        if (isBlank(entry.key()) || ! entry->is_array())
            continue;
        // The exception ends here, inside the loop: with groups a and b, a broken chain for a
        // still leaves b readable. An empty chain is not stored either, so an empty and an absent
        // one look alike to the caller.
        try
        {
            if (auto chain = requiredEffectChainField(kept, entry.key()); ! chain.empty())
                chains[entry.key()] = std::move(chain);
        }
        catch (const std::exception&)
        {
        }
    }
    return chains;
}

namespace
{
// A command with no JSON text counts as fitting: the history leaves it out anyway.
bool fitsPersistedCommand(const Json& command)
{
    try
    {
        // Measures the written text in bytes, and a command exactly at the limit still fits.
        return writeJsonText(command).size() <= EditorUndoManager::maxPersistedCommandBytes;
    }
    catch (const std::invalid_argument&)
    {
        return true;
    }
}

// Takes the chains out of the places that can carry them: both sides of a row layout and the
// snapshot of a deleted row. Compounds are followed into their members at any depth.
void eraseKeptGroupChains(Json& command)
{
    if (! command.is_object())
        return;
    for (const char* part : { "before", "after", "snapshot" })
        if (command.contains(part) && command[part].is_object())
            command[part].erase(groupChainsKey);
    if (command.contains("actions") && command["actions"].is_array())
        for (auto& member : command["actions"])
            eraseKeptGroupChains(member);
}
} // namespace

// All or nothing: a command over the limit loses every kept chain, not just enough of them to fit.
// The result is not measured again here.
Json fittingWithoutKeptGroupChains(Json command)
{
    if (! fitsPersistedCommand(command))
        eraseKeptGroupChains(command);
    return command;
}

Json rowLayoutSnapshotToJson(const RowLayoutSnapshot& snapshot, const GroupChains& dropped)
{
    auto rows = Json::array();
    for (const auto& row : snapshot.rows)
    {
        // The hosted instrument state stays with the row itself, not its layout.
        auto object = row.toJson();
        object.erase("hostedInstrumentStateB64");
        rows.push_back(std::move(object));
    }
    auto groups = Json::array();
    GroupChains kept;
    for (const auto& group : snapshot.groups)
    {
        groups.push_back(group.toJson());
        // Only chains of groups in this snapshot are written. With dropped chains for g1 and g2
        // and a layout holding g2 and g3, the result keeps g2 alone.
        if (const auto found = dropped.find(group.id); found != dropped.end())
            kept.insert(*found);
    }
    Json object = Json::object();
    object["rows"] = std::move(rows);
    object["trackGroups"] = std::move(groups);
    // The key is left out when no chain was kept, which commandGroupChains reads as no chains.
    if (! kept.empty())
        object[groupChainsKey] = groupChainsToJson(kept);
    return object;
}

// Reads rows and groups only; the kept group chains are not part of the result and are read with
// commandGroupChains.
RowLayoutSnapshot commandRowLayoutSnapshot(const Json& value)
{
    const auto& map = commandMap(value);
    RowLayoutSnapshot snapshot;
    if (const auto& rows = commandValueAt(map, "rows"); rows.is_array())
        for (const auto& item : rows)
            if (item.is_object())
                snapshot.rows.push_back(TimelineRow::fromJson(item));
    // A layout read from JSON has at least one row. An empty, missing or unusable "rows" gives a
    // single row called "Track 1".
    if (snapshot.rows.empty())
    {
        TimelineRow first;
        first.name = "Track 1";
        snapshot.rows.push_back(std::move(first));
    }
    if (const auto& groups = commandValueAt(map, "trackGroups"); groups.is_array())
        for (const auto& item : groups)
            if (item.is_object())
                if (auto group = TrackGroup::fromJson(item); ! isBlank(group.id))
                    snapshot.groups.push_back(std::move(group));
    return snapshot;
}

// Puts back what rowLayoutSnapshotToJson leaves out, so that restoring a layout does not blank the
// instruments of rows that still exist. Rows are matched by id, because their positions may differ
// between the two lists.
RowLayoutSnapshot withCurrentHostedInstrumentStates(RowLayoutSnapshot snapshot, const std::vector<TimelineRow>& current)
{
    for (auto& row : snapshot.rows)
    {
        const auto same = std::find_if(current.begin(), current.end(),
                                       [&row](const TimelineRow& each) { return each.rowId == row.rowId; });
        // A state the snapshot already has is kept, and a row that is no longer among the current
        // ones stays blank.
        if (same != current.end() && isBlank(row.hostedInstrumentStateBase64))
            row.hostedInstrumentStateBase64 = same->hostedInstrumentStateBase64;
    }
    return snapshot;
}

// ---- Project tempo

Json ProjectTempoSnapshot::toJson() const
{
    Json object = Json::object();
    object["tempo"] = tempo;
    object["timeSignatureNumerator"] = timeSignatureNumerator;
    object["timeSignatureDenominator"] = timeSignatureDenominator;
    auto offsets = Json::array();
    for (const auto offset : clipOffsetsSec)
        offsets.push_back(offset);
    object["clipOffsetsSec"] = std::move(offsets);
    // Left out when empty; the reader then gets an empty list again.
    if (! clipIds.empty())
        object["clipIds"] = clipIds;
    object["clipVolumeAutomation"] = pointListsToJson(clipVolumeAutomation);
    object["rowVolumeAutomation"] = pointListsToJson(rowVolumeAutomation);
    // Both nested maps use the same row and target layout and differ only in the function that
    // writes the values.
    object["rowPluginAutomation"] = nestedByRowToJson(rowPluginAutomation, automationPointsToJson);
    object["rowAutomationClips"] = nestedByRowToJson(rowAutomationClips, automationClipsToJson);
    object["loopEnabled"] = loopEnabled;
    object["loopStartMs"] = loopStartMs;
    object["loopEndMs"] = loopEndMs;
    return object;
}

ProjectTempoSnapshot commandProjectTempoSnapshot(const Json& value, const ProjectTempoDefaults& editor)
{
    const auto& map = commandMap(value);
    ProjectTempoSnapshot snapshot;
    // A missing tempo or time signature falls back to the editor's present one, whereas the loop
    // fields further down fall back to fixed values.
    snapshot.tempo = commandDouble(map, "tempo").value_or(editor.tempo);
    // The limits apply to the editor's fallback as well as to the stored number: 15 becomes 12 and
    // 0 becomes 1.
    snapshot.timeSignatureNumerator
        = std::clamp<std::int64_t>(commandInt(map, "timeSignatureNumerator").value_or(editor.timeSignatureNumerator), 1, 12);
    const auto denominator = commandInt(map, "timeSignatureDenominator").value_or(editor.timeSignatureDenominator);
    // Anything but 2, 4, 8 or 16 becomes 4, so a stored 3 reads as 4 and not as the nearest or the
    // editor's value.
    snapshot.timeSignatureDenominator
        = denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16 ? denominator : 4;
    snapshot.clipOffsetsSec = commandDoubleList(commandValueAt(map, "clipOffsetsSec"));
    snapshot.clipIds = textItems(commandValueAt(map, "clipIds"));
    snapshot.clipVolumeAutomation = commandAutomationPointLists(commandValueAt(map, "clipVolumeAutomation"));
    snapshot.rowVolumeAutomation = commandAutomationPointLists(commandValueAt(map, "rowVolumeAutomation"));
    snapshot.rowPluginAutomation = commandNestedAutomationPointsByRow(commandValueAt(map, "rowPluginAutomation"));
    snapshot.rowAutomationClips = commandNestedAutomationClipsByRow(commandValueAt(map, "rowAutomationClips"));
    // A command without loop keys reads as a loop that is off and spans 0 to 0.
    snapshot.loopEnabled = commandBool(map, "loopEnabled").value_or(false);
    snapshot.loopStartMs = commandInt(map, "loopStartMs").value_or(0);
    snapshot.loopEndMs = commandInt(map, "loopEndMs").value_or(0);
    return snapshot;
}

// ---- Tempo stretch

Json clipStretchSnapshotToJson(const ClipStretchSnapshot& snapshot)
{
    Json object = Json::object();
    object["offsetSec"] = snapshot.startSec;
    object["sourceTempoBpm"] = snapshot.sourceTempoBpm;
    object["stretchToProjectTempo"] = snapshot.stretchToProjectTempo;
    object["tempoStretchPreservePitch"] = snapshot.preservePitch;
    // Normalised on writing and again on reading, so an odd mode from either side ends up as one
    // the code knows.
    object["tempoWarpMode"] = normalizeTempoWarpMode(snapshot.warpMode);
    // Left out and not written as false, because unset and off are different states; the reader
    // gives back an empty optional for a missing key.
    if (snapshot.tempoStretchEnabled.has_value())
        object["tempoStretchEnabled"] = *snapshot.tempoStretchEnabled;
    if (snapshot.preservePitchDefault.has_value())
        object["tempoStretchPreservePitchDefault"] = *snapshot.preservePitchDefault;
    return object;
}

ClipStretchSnapshot commandClipStretchSnapshot(const Json& value)
{
    const auto& map = commandMap(value);
    ClipStretchSnapshot snapshot;
    snapshot.startSec = commandDouble(map, "offsetSec").value_or(0.0);
    snapshot.sourceTempoBpm = commandDouble(map, "sourceTempoBpm").value_or(0.0);
    snapshot.stretchToProjectTempo = commandBool(map, "stretchToProjectTempo").value_or(false);
    // Pitch is preserved unless the command says otherwise, while the stretch itself defaults to
    // off.
    snapshot.preservePitch = commandBool(map, "tempoStretchPreservePitch").value_or(true);
    snapshot.warpMode = normalizeTempoWarpMode(stringField(map, "tempoWarpMode").value_or(""));
    snapshot.tempoStretchEnabled = commandBool(map, "tempoStretchEnabled");
    snapshot.preservePitchDefault = commandBool(map, "tempoStretchPreservePitchDefault");
    return snapshot;
}

Json tempoStretchUiModeSnapshotToJson(const TempoStretchUiModeSnapshot& snapshot)
{
    auto clips = Json::object();
    // The clip index becomes a text key, so index 2 is stored under "2".
    for (const auto& [index, clip] : snapshot.clipSnapshots)
        clips[std::to_string(index)] = clipStretchSnapshotToJson(clip);
    Json object = Json::object();
    object["enabled"] = snapshot.enabled;
    object["preservePitchDefault"] = snapshot.preservePitchDefault;
    object["clipSnapshots"] = std::move(clips);
    return object;
}

TempoStretchUiModeSnapshot commandTempoStretchUiModeSnapshot(const Json& value)
{
    const auto& map = commandMap(value);
    TempoStretchUiModeSnapshot snapshot;
    snapshot.enabled = commandBool(map, "enabled").value_or(false);
    snapshot.preservePitchDefault = commandBool(map, "preservePitchDefault").value_or(true);
    const auto& clips = commandMapAt(map, "clipSnapshots");
    // The key is wrapped as a JSON string so that valueInt can turn it back into a number. Keys
    // that give no integer are skipped, and the other clips are still read.
    for (auto entry = clips.begin(); entry != clips.end(); ++entry)
        if (const auto index = valueInt(Json(entry.key())))
            snapshot.clipSnapshots[*index] = commandClipStretchSnapshot(*entry);
    return snapshot;
}

// ---- Clip normalisation

ClipNormalizeSnapshot ClipNormalizeSnapshot::fromClip(const AudioTrack& clip)
{
    // The gain is held within 0 to 64 when the snapshot is taken, so a clip at 100 is recorded as
    // 64.
    return { clip.normalizeVolume, std::clamp(clip.normalizeGain, 0.0, 64.0) };
}

bool ClipNormalizeSnapshot::approxEquals(const ClipNormalizeSnapshot& other) const noexcept
{
    // The flag must match exactly, but the gain has a small tolerance: 1.0 and 1.0004 count as
    // equal, 1.0 and 1.001 do not.
    return normalizeVolume == other.normalizeVolume && std::abs(normalizeGain - other.normalizeGain) < 0.0005;
}

Json ClipNormalizeSnapshot::toJson() const
{
    Json object = Json::object();
    object["normalizeVolume"] = normalizeVolume;
    object["normalizeGain"] = normalizeGain;
    return object;
}

ClipNormalizeSnapshot commandClipNormalizeSnapshot(const Json& value)
{
    const auto& map = commandMap(value);
    // A missing gain reads as 1.0, unity, and not as zero.
    return { commandBool(map, "normalizeVolume").value_or(false), commandDouble(map, "normalizeGain").value_or(1.0) };
}

// ---- Effect chains

RowEffectsSnapshot commandRowEffectsSnapshot(const Json& value)
{
    // One unreadable part gives an empty snapshot for the whole row, and the error stops here so
    // that the rest of the command can still be read.
    try
    {
        return RowEffectsSnapshot::fromJson(commandMap(value));
    }
    catch (const std::exception&)
    {
        return {};
    }
}

MasterEffectsSnapshot commandMasterEffectsSnapshot(const Json& value)
{
    // Damage is handled as for a row: the result is an empty snapshot and no exception.
    try
    {
        return MasterEffectsSnapshot::fromJson(commandMap(value));
    }
    catch (const std::exception&)
    {
        return {};
    }
}

Json CopiedRowEffectsEntry::toJson() const
{
    auto lanes = Json::array();
    for (const auto& lane : automationLanes)
        lanes.push_back(lane.toJson());
    Json object = Json::object();
    object["effects"] = effects.toJson();
    object["automationLanes"] = std::move(lanes);
    object["automationClips"] = automationClipsToJson(automationClips);
    // A blank target is left out, and any other is stored trimmed. The reader trims as well, so a
    // missing key comes back as empty text.
    if (! isBlank(selectedAutomationTargetId))
        object["selectedAutomationTargetId"] = trimmed(selectedAutomationTargetId);
    return object;
}

CopiedRowEffectsEntry commandCopiedRowEffectsEntry(const Json& value)
{
    const auto& map = commandMap(value);
    CopiedRowEffectsEntry entry;
    // Damaged effects come back empty without stopping the lanes and clips below from being read.
    entry.effects = commandRowEffectsSnapshot(commandValueAt(map, "effects"));
    entry.automationLanes = commandAutomationLanes(commandValueAt(map, "automationLanes"));
    entry.automationClips = commandAutomationClips(commandValueAt(map, "automationClips"));
    entry.selectedAutomationTargetId = trimmed(commandText(map, "selectedAutomationTargetId"));
    return entry;
}

// ---- Clip payloads

Json persistedClipPayload(const AudioTrack& clip)
{
    // Only the file's name is stored, without its folder, so audioTrackFromUndoPayload has to find
    // the file again from the project folder.
    auto payload = AudioTrackSerialization::toJson(clip, clip.file.filename().string());
    // Dividing by 1000 takes the count down to milliseconds and cuts off the remainder: 1234567 is
    // stored as 1234.
    payload["audioDurationMs"] = static_cast<std::int64_t>(clip.sourceLength.count() / 1000);
    if (isBlank(clip.hostedInstrumentStateBase64))
        payload.erase("hostedInstrumentStateB64");
    return payload;
}

AudioTrack audioTrackFromUndoPayload(const Json& payload, const std::filesystem::path& projectFolder,
                                     PersistedClipIdNormalizer& ids)
{
    auto saved = AudioTrackSerialization::fromJson(commandMap(payload), {}, ids);
    auto& track = saved.track;
    // The source length is replaced only when the saved milliseconds give a duration; otherwise
    // the track keeps what the serialisation read.
    if (const auto duration = clipSourceDurationFromSavedMilliseconds(commandInt(payload, "audioDurationMs").value_or(0)))
        track.sourceLength = *duration;
    // Must follow the source length above, or a clip that plays to its end would be trimmed to the
    // older length.
    if (saved.playsToSourceEnd)
        track.trimEndRequested = track.sourceLength;
    // Audio clips go through the undo file lookup. A MIDI clip takes only the last part of its
    // saved name under "audio", so "x/take.mid" becomes "audio/take.mid" in the project. Without a
    // name or a project folder its file is left as read.
    if (! track.isMidi())
        track.file = resolveUndoAudioFile(projectFolder, stringField(commandMap(payload), "fileName").value_or(""));
    else if (! saved.fileName.empty() && ! projectFolder.empty())
        track.file = projectFolder / "audio" / std::filesystem::path(saved.fileName).filename();
    return track;
}

// ---- Deleted rows

Json deletedRowUiStateToJson(const RowUiStateSnapshot& state)
{
    Json object = Json::object();
    object["muted"] = state.mix.muted;
    object["soloed"] = state.mix.soloed;
    // Written only when set, so that the reader can tell unset from false.
    if (state.local.muteApplied.has_value())
        object["muteApplied"] = *state.local.muteApplied;
    object["expanded"] = state.local.expanded;
    object["expandedTab"] = state.local.panelTab;
    object["gainSnapshot"] = state.local.bypassSavedGain;
    object["panSnapshot"] = state.local.bypassSavedPan;
    object["automationSnapshot"] = automationPointsToJson(state.local.bypassSavedAutomation);
    // After silence the hold is minus infinity, which JSON cannot hold: a
    // command with it would not be saved, nor any step older than it.
    if (state.heldPeakDb.has_value() && std::isfinite(*state.heldPeakDb))
        object["peakHoldDb"] = *state.heldPeakDb;
    // Both peak times are stored as whole milliseconds, so a time read back can be slightly
    // earlier than the one held.
    if (state.peakHoldLastUpdate.has_value())
        object["peakHoldLastUpdateMs"] = millisSinceEpoch(*state.peakHoldLastUpdate);
    if (state.peakHoldFreezeUntil.has_value())
        object["peakHoldFreezeUntilMs"] = millisSinceEpoch(*state.peakHoldFreezeUntil);
    return object;
}

// Fills in only mute and solo of the mix; deletedRowSnapshotFromJson supplies the rest from the
// row state.
RowUiStateSnapshot commandDeletedRowUiState(const Json& value)
{
    const auto& map = commandMap(value);
    RowUiStateSnapshot state;
    state.mix.muted = commandBool(map, "muted").value_or(false);
    state.mix.soloed = commandBool(map, "soloed").value_or(false);
    state.local.muteApplied = commandBool(map, "muteApplied");
    state.local.expanded = commandBool(map, "expanded").value_or(false);
    state.local.panelTab = commandInt(map, "expandedTab").value_or(0);
    state.local.bypassSavedGain = commandDouble(map, "gainSnapshot").value_or(2.0);
    state.local.bypassSavedPan = commandDouble(map, "panSnapshot").value_or(0.5);
    state.local.bypassSavedAutomation = commandAutomationPoints(commandValueAt(map, "automationSnapshot"));
    // Stays empty when the key is missing, which is how a hold that was not finite comes back.
    state.heldPeakDb = commandDouble(map, "peakHoldDb");
    state.peakHoldLastUpdate = timeFromMillis(commandValueAt(map, "peakHoldLastUpdateMs"));
    state.peakHoldFreezeUntil = timeFromMillis(commandValueAt(map, "peakHoldFreezeUntilMs"));
    return state;
}

namespace
{

// Flattens the editor's mix into the form of a row state, the counterpart of mixStateOf.
RowStateSnapshot rowStateOf(const DeletedRowSnapshot& snapshot)
{
    const auto& mix = snapshot.uiState.mix;
    RowStateSnapshot state;
    state.row = snapshot.originalIndex;
    state.rowId = snapshot.row.rowId;
    state.gain = mix.gain;
    state.pan = mix.pan;
    state.volumeAutomation = mix.volumeAutomation;
    // Only the lane itself is carried over; the flag kept beside it is not stored, and mixStateOf
    // sets it to false.
    for (const auto& target : mix.targetLanes)
        state.automationLanes.push_back(target.lane);
    // The per-target groups are joined into one list. Nothing is lost by that as long as each clip
    // names its target, which is what mixStateOf groups by.
    for (const auto& [targetId, clips] : mix.automationClips)
        state.automationClips.insert(state.automationClips.end(), clips.begin(), clips.end());
    state.selectedAutomationTargetId = mix.selectedAutomationTargetId;
    state.muted = mix.muted;
    state.soloed = mix.soloed;
    state.roleOverride = snapshot.row.roleOverride;
    state.groupId = snapshot.row.groupId;
    state.inputDeviceName = snapshot.row.inputDeviceName;
    state.inputChannelStart = snapshot.row.inputChannelStart;
    state.inputChannelCount = snapshot.row.inputChannelCount;
    return state;
}

// The row's mix as the editor holds it: lanes other than "volume" in their
// order, the volume lane's points as the row's volume automation, the
// automation clips grouped by target in first-seen order.
RowMixState mixStateOf(const RowStateSnapshot& state)
{
    RowMixState mix;
    mix.gain = state.gain;
    mix.pan = state.pan;
    mix.muted = state.muted;
    mix.soloed = state.soloed;
    mix.volumeAutomation = state.volumeAutomation;
    for (const auto& lane : state.automationLanes)
    {
        // The volume lane is never added to the target lanes. Its points replace the row's volume
        // automation, but an empty lane leaves that automation as it was.
        if (trimmed(lane.targetId) == "volume")
        {
            if (! lane.points.empty())
                mix.volumeAutomation = lane.points;
            continue;
        }
        mix.targetLanes.push_back({ lane, false });
    }
    mix.selectedAutomationTargetId = state.selectedAutomationTargetId;
    for (const auto& clip : state.automationClips)
    {
        // Clips for targets a, b, a end up as a with the first and third clip, then b with the
        // second. A linear search over a list keeps this order, which a sorted map would not.
        auto target = std::find_if(mix.automationClips.begin(), mix.automationClips.end(),
                                   [&clip](const auto& entry) { return entry.first == clip.targetId; });
        // The iterator returned by insert is used because the insertion can invalidate the old
        // one.
        if (target == mix.automationClips.end())
            target = mix.automationClips.insert(mix.automationClips.end(), { clip.targetId, {} });
        target->second.push_back(clip);
    }
    return mix;
}

// A lead's own chain beside the row's; absent, empty or damaged reads as none,
// as a damaged row chain reads as an empty one.
std::optional<EffectChain> commandLeadOwnEffects(const Json& snapshot)
{
    // Checked first so that a row without this key is simply none and does not go through the
    // exception path.
    if (! commandValueAt(snapshot, leadRowOwnEffectsKey).is_array())
        return std::nullopt;
    try
    {
        auto chain = requiredEffectChainField(snapshot, leadRowOwnEffectsKey);
        return chain.empty() ? std::nullopt : std::optional<EffectChain>(std::move(chain));
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

Json optionalRowId(const std::optional<std::int64_t>& id)
{
    return id.has_value() ? Json(*id) : Json(nullptr);
}

} // namespace

Json deletedRowSnapshotToJson(const DeletedRowSnapshot& snapshot)
{
    auto clips = Json::array();
    for (const auto& clip : snapshot.clips)
        clips.push_back(persistedClipPayload(*clip));
    // Written even when the row has no effects, so "rowEffects" is present with the row's index
    // and id and an empty chain.
    RowEffectsSnapshot effects;
    effects.row = snapshot.originalIndex;
    effects.rowId = snapshot.row.rowId;
    if (snapshot.rowEffects.has_value())
        effects.effects = *snapshot.rowEffects;

    Json object = Json::object();
    object["originalIndex"] = snapshot.originalIndex;
    // The whole row, not only its id, name and icon: an instrument row must
    // come back as one, with its instrument.
    object["row"] = snapshot.row.toJson();
    object["wasOnlyRow"] = snapshot.wasOnlyRow;
    object["uiState"] = deletedRowUiStateToJson(snapshot.uiState);
    object["rowState"] = rowStateOf(snapshot).toJson();
    object["rowEffects"] = effects.toJson();
    // Beside it, as the project keeps it: a lead's own chain, which its row calls do not reach.
    if (snapshot.leadOwnEffects.has_value() && ! snapshot.leadOwnEffects->empty())
        object[leadRowOwnEffectsKey] = effectChainToJson(*snapshot.leadOwnEffects);
    // These are the chains fittingWithoutKeptGroupChains removes if the command turns out too
    // long.
    if (! snapshot.groupChains.empty())
        object[groupChainsKey] = groupChainsToJson(snapshot.groupChains);
    object["clips"] = std::move(clips);
    if (! snapshot.originalClipIndexes.empty())
    {
        auto indexes = Json::object();
        for (const auto& [clipId, index] : snapshot.originalClipIndexes)
            indexes[clipId] = index;
        object["originalClipIndexes"] = std::move(indexes);
    }
    object["closesMidiEditor"] = snapshot.closesMidiEditor;
    object["previousSelectedRowId"] = optionalRowId(snapshot.previousSelectedRowId);
    object["nextSelectedRowId"] = optionalRowId(snapshot.nextSelectedRowId);
    // A step read without groups is written without them again.
    if (snapshot.trackGroups.has_value())
    {
        auto groups = Json::array();
        for (const auto& group : *snapshot.trackGroups)
            groups.push_back(group.toJson());
        object["trackGroups"] = std::move(groups);
    }
    if (! snapshot.setAsideClips.empty())
    {
        auto setAside = Json::array();
        // The reason is stored as the enumerator's number, so reordering JuceMutationResult would
        // change the meaning of saved commands.
        for (const auto& [key, track] : snapshot.setAsideClips)
            setAside.push_back(Json { { "key", key },
                                      { "position", track.position },
                                      { "reason", static_cast<int>(track.reason) },
                                      { "entry", track.entry } });
        object["setAsideClips"] = std::move(setAside);
    }
    return object;
}

// Accepts partly missing data and fills the gaps with defaults. Building a clip from its payload
// is left to the caller's function, whose exceptions are not caught here.
DeletedRowSnapshot deletedRowSnapshotFromJson(const Json& value,
                                              const std::function<AudioTrack(const Json& payload)>& clipFromPayload)
{
    const auto& map = commandMap(value);
    DeletedRowSnapshot snapshot;
    snapshot.originalIndex = commandInt(map, "originalIndex").value_or(0);

    // A copy, because the name, icon and id are filled in before TimelineRow reads the map.
    auto row = commandMapAt(map, "row");
    auto name = trimmed(commandText(row, "name"));
    // Positions count from zero and names from one: a nameless row at index 2 becomes "Track 3".
    if (name.empty())
        name = "Track " + std::to_string(snapshot.originalIndex + 1);
    const auto iconId = commandInt(row, "iconId").value_or(0);
    // A missing id becomes -1, which is then written into the map so that TimelineRow sees an
    // explicit value.
    const auto rowId = commandInt(row, "rowId").value_or(-1);
    row["name"] = name;
    row["iconId"] = iconId;
    row["rowId"] = rowId;
    snapshot.row = TimelineRow::fromJson(row);

    snapshot.wasOnlyRow = commandBool(map, "wasOnlyRow").value_or(false);
    snapshot.uiState = commandDeletedRowUiState(commandValueAt(map, "uiState"));
    const auto& rowState = commandValueAt(map, "rowState");
    RowStateSnapshot state;
    state.row = snapshot.originalIndex;
    // Used only when there is no row state at all: a single volume point of 0.75 at time 0. A
    // stored state replaces this one entirely.
    state.volumeAutomation = { { 0.0, 0.75 } };
    if (rowState.is_object())
        state = RowStateSnapshot::fromJson(rowState);
    auto mix = mixStateOf(state);
    // Mute and solo are the row's view state; the row state's copies are older.
    mix.muted = snapshot.uiState.mix.muted;
    mix.soloed = snapshot.uiState.mix.soloed;
    // Replaces the whole mix, so mute and solo have to be copied into the new one before this
    // line.
    snapshot.uiState.mix = std::move(mix);

    snapshot.rowEffects = commandRowEffectsSnapshot(commandValueAt(map, "rowEffects")).effects;
    snapshot.leadOwnEffects = commandLeadOwnEffects(map);
    snapshot.groupChains = commandGroupChains(map);
    for (const auto& payload : commandClipPayloads(commandValueAt(map, "clips")))
        snapshot.clips.emplace_back(clipFromPayload(payload));
    snapshot.originalClipIndexes = commandDeletedRowClipIndexes(commandValueAt(map, "originalClipIndexes"));
    snapshot.closesMidiEditor = commandBool(map, "closesMidiEditor").value_or(false);
    // An empty array gives an engaged but empty list, while a missing key leaves the optional
    // unset. deletedRowSnapshotToJson keeps the two apart when it writes the step again.
    if (const auto& groups = commandValueAt(map, "trackGroups"); groups.is_array())
    {
        auto& read = snapshot.trackGroups.emplace();
        for (const auto& group : groups)
            if (group.is_object())
                read.push_back(TrackGroup::fromJson(group));
    }
    for (const auto& kept : setAsideClipsOfSnapshot(map))
    {
        const auto key = trimmed(commandText(kept, "key"));
        const auto reason = commandInt(kept, "reason").value_or(-1);
        PreservedProjectTrack track;
        track.position = commandInt(kept, "position").value_or(0);
        track.entry = commandValueAt(kept, "entry");
        // A missing reason arrives as -1 and, like any number out of range, becomes
        // internalFailure. The upper bound relies on that being the highest enumerator.
        track.reason = reason >= 0 && reason <= static_cast<int>(JuceMutationResult::internalFailure)
                           ? static_cast<JuceMutationResult>(reason)
                           : JuceMutationResult::internalFailure;
        // Entries with a blank key are dropped, and when a key occurs twice the later entry wins.
        if (! key.empty())
            snapshot.setAsideClips.insert_or_assign(key, std::move(track));
    }
    return snapshot;
}

// The shared filter for set-aside clips: only objects whose "entry" is an object too are returned,
// as copies. The deleted row reader and the listing of audio file names both use it, so they agree
// on which entries count.
std::vector<Json> setAsideClipsOfSnapshot(const Json& snapshot)
{
    std::vector<Json> kept;
    if (const auto& list = commandValueAt(snapshot, "setAsideClips"); list.is_array())
        for (const auto& each : list)
            if (each.is_object() && commandValueAt(each, "entry").is_object())
                kept.push_back(each);
    return kept;
}

} // namespace tramelo
