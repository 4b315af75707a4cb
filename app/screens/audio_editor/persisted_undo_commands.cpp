// The persisted commands of the undo steps: what each step writes so that it
// can be rebuilt when the project is opened again. Writers keep integers
// apart from reals and leave optional keys out.

#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/clip_presence_actions.h"
#include "app/screens/audio_editor/clip_stretch_resize_action.h"
#include "app/screens/audio_editor/delete_row_action.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/move_clip_action.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/phone_mic_cleanup_metadata_action.h"
#include "app/screens/audio_editor/row_create_undo_action.h"
#include "app/screens/audio_editor/row_flag_undo_actions.h"
#include "app/screens/audio_editor/row_layout_snapshot_action.h"
#include "app/screens/audio_editor/row_role_override_undo_action.h"
#include "app/screens/audio_editor/row_selection_undo_action.h"
#include "app/screens/audio_editor/rows/row_snapshots.h"

namespace tramelo
{

namespace
{

// An unset value is written as null instead of leaving the key out, so the key is present either
// way.
Json optionalInteger(const std::optional<std::int64_t>& value)
{
    return value.has_value() ? Json(*value) : Json(nullptr);
}

// The one place where clip presence commands are laid out, shared by the delete, add and reread
// steps so that their keys cannot drift apart.
Json presenceCommand(const char* type, const std::string& description, std::int64_t fallbackIndex, Json payload)
{
    Json command = Json::object();
    command["type"] = type;
    command["description"] = description;
    command["fallbackIndex"] = fallbackIndex;
    command["clip"] = std::move(payload);
    return command;
}

// Used by both the live delete and the one read back from a project. The current row id is stored
// beside the snapshot because the snapshot carries the id the row had when it was deleted, and the
// two are held separately.
Json deleteRowCommand(std::int64_t currentRowId, std::int64_t fallbackIndex, Json snapshot)
{
    Json command = Json::object();
    command["type"] = "deleteRow";
    command["currentRowId"] = currentRowId;
    command["fallbackIndex"] = fallbackIndex;
    command["snapshot"] = std::move(snapshot);
    // Runs last, since the length can only be judged once the snapshot is in the command.
    return fittingWithoutKeptGroupChains(std::move(command));
}

} // namespace

std::optional<Json> DeleteClipAction::toPersistedUndoCommand() const
{
    return presenceCommand("clipPresenceDelete", description(), index, persistedClipPayload(*clip));
}

// Written as a plain "compound", so the reader rebuilds the members in this order and gives up the
// whole step if one of them fails. No "batchGraphMutations" key is written, which the reader takes
// as false.
std::optional<Json> DeleteClipsAction::toPersistedUndoCommand() const
{
    auto commands = Json::array();
    for (const auto& member : members)
        commands.push_back(*member->toPersistedUndoCommand());
    Json command = Json::object();
    command["type"] = "compound";
    command["description"] = description();
    command["actions"] = std::move(commands);
    return command;
}

std::optional<Json> AddClipAction::toPersistedUndoCommand() const
{
    // With neither a kept payload nor an added clip there is nothing to rebuild from, so the step
    // has no command.
    if (! payload.has_value() && ! added.has_value())
        return std::nullopt;
    // The index is looked up in the present clip list. It becomes -1 when the clip is not found
    // there, or when only the payload is held.
    const auto found = added.has_value() ? indexOfClip(clips, *added) : std::nullopt;
    const auto fallbackIndex = found.has_value() ? static_cast<std::int64_t>(*found) : std::int64_t { -1 };
    // The kept payload wins over the live clip when both are there.
    return presenceCommand("clipPresenceAdd", text, fallbackIndex,
                           persistedClipPayload(payload.has_value() ? *payload : **added));
}

// Writes back the payload and index it holds without building a clip, so a step that is read and
// saved again keeps its contents.
std::optional<Json> PersistedClipPresenceAction::toPersistedUndoCommand() const
{
    return presenceCommand(adds ? "clipPresenceAdd" : "clipPresenceDelete", text, fallbackIndex, payload);
}

std::optional<Json> TrimClipAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "trimClip";
    command["clipIndex"] = clipIndex;
    command["clipId"] = clipId;
    if (midi)
        command["isMidi"] = true;
    // All four trims go through the same conversion with the clip's midi flag, so the old and new
    // values are in the same terms.
    command["oldTrimStartMs"] = clipTrimMilliseconds(before.trimStart, midi);
    command["oldTrimEndMs"] = clipTrimMilliseconds(before.trimEnd, midi);
    command["oldOffset"] = before.startSec;
    command["newTrimStartMs"] = clipTrimMilliseconds(after.trimStart, midi);
    command["newTrimEndMs"] = clipTrimMilliseconds(after.trimEnd, midi);
    command["newOffset"] = after.startSec;
    // If either side has a comment source, both keys are written, with null for the side without
    // one. Going from none to a source gives a null "oldCommentSource", and the flag tells that
    // apart from a trim that leaves the comment source alone.
    if (before.commentSource.has_value() || after.commentSource.has_value())
    {
        command["updatesCommentSource"] = true;
        command["oldCommentSource"] = before.commentSource.value_or(Json());
        command["newCommentSource"] = after.commentSource.value_or(Json());
    }
    return command;
}

std::optional<Json> MoveClipAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "moveClip";
    command["clipIndex"] = clipIndex;
    command["clipId"] = clipId;
    command["oldOffset"] = before.startSec;
    command["oldRow"] = before.rowIndex;
    command["newOffset"] = after.startSec;
    command["newRow"] = after.rowIndex;
    // Each alignment key depends on its own side. A move from no alignment to 12 ms writes
    // "newAlignmentOffsetMs" alone, so a missing key means none and not zero.
    if (before.alignmentOffsetMs.has_value())
        command["oldAlignmentOffsetMs"] = *before.alignmentOffsetMs;
    if (after.alignmentOffsetMs.has_value())
        command["newAlignmentOffsetMs"] = *after.alignmentOffsetMs;
    return command;
}

std::optional<Json> StretchClipResizeAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "clipStretch";
    command["description"] = text;
    command["clipIndex"] = clipIndex;
    command["clipId"] = clipId;
    command["oldSnapshot"] = clipStretchSnapshotToJson(before);
    command["newSnapshot"] = clipStretchSnapshotToJson(after);
    return command;
}

std::optional<Json> TempoStretchUiModeAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "tempoStretchUiMode";
    command["before"] = tempoStretchUiModeSnapshotToJson(before);
    command["after"] = tempoStretchUiModeSnapshotToJson(after);
    return command;
}

std::optional<Json> RowLayoutSnapshotAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowLayout";
    command["description"] = text;
    // Both sides get the same dropped chains, and each writes those whose group it lists.
    command["before"] = rowLayoutSnapshotToJson(before, *droppedChains);
    command["after"] = rowLayoutSnapshotToJson(after, *droppedChains);
    return fittingWithoutKeptGroupChains(std::move(command));
}

// The ids are read through the snapshot member, so it must be declared ahead of them, and the
// pointer passed in must not be null. Both row ids start out equal.
DeleteRowAction::DeleteRowAction(std::shared_ptr<const DeletedRowSnapshot> rowSnapshot, Steps actionSteps)
    : snapshot(std::move(rowSnapshot)), currentRowId(snapshot->row.rowId), deletedRowId(snapshot->row.rowId),
      previousSelected(snapshot->previousSelectedRowId), nextSelected(snapshot->nextSelectedRowId),
      steps(std::move(actionSteps))
{
}

// Names the files of the deleted clips and also of the set-aside entries, which are raw JSON and
// not clips. The two lists are joined without removing repeats.
std::vector<std::string> DeleteRowAction::restorableAudioFileNames() const
{
    auto names = audioFileNamesOf(snapshot->clips);
    for (const auto& [key, track] : snapshot->setAsideClips)
        for (auto& name : audioFileNamesOfPayloads(track.entry))
            names.push_back(std::move(name));
    return names;
}

std::optional<Json> DeleteRowAction::toPersistedUndoCommand() const
{
    return deleteRowCommand(currentRowId, snapshot->originalIndex, deletedRowSnapshotToJson(*snapshot));
}

std::optional<Json> PersistedDeleteRowAction::toPersistedUndoCommand() const
{
    return deleteRowCommand(currentRowId, fallbackIndex, *snapshot);
}

bool PersistedDeleteRowAction::closesMidiEditor() const
{
    return commandBool(*snapshot, "closesMidiEditor").value_or(false);
}

// Gives the same two groups of names as DeleteRowAction, but reads them straight from the stored
// JSON, so no clip has to be built.
std::vector<std::string> PersistedDeleteRowAction::restorableAudioFileNames() const
{
    auto names = audioFileNamesOfPayloads(commandValueAt(*snapshot, "clips"));
    for (const auto& kept : setAsideClipsOfSnapshot(*snapshot))
        for (auto& name : audioFileNamesOfPayloads(commandValueAt(kept, "entry")))
            names.push_back(std::move(name));
    return names;
}

std::optional<Json> RowCreateUndoAction::toPersistedUndoCommand() const
{
    // Until a row has been created there is no id to refer to, and the step is not persisted.
    if (! createdRowId.has_value())
        return std::nullopt;
    Json command = Json::object();
    command["type"] = "rowCreate";
    command["description"] = description();
    // The request's keys are copied over type and description, so one of the same name would
    // replace them. The two row ids are set afterwards and therefore win over the request.
    if (creationRequest.is_object())
        for (auto entry = creationRequest.begin(); entry != creationRequest.end(); ++entry)
            command[entry.key()] = *entry;
    command["createdRowId"] = *createdRowId;
    command["previousSelectedRowId"] = optionalInteger(previousSelected);
    return command;
}

std::optional<Json> PhoneMicCleanupMetadataAction::toPersistedUndoCommand() const
{
    auto presets = Json::object();
    // Inside the loop, before is one clip's preset and no longer the member map.
    for (const auto& [clipId, before] : this->before)
        presets[clipId] = before;
    Json command = Json::object();
    command["type"] = "phoneMicCleanupMetadata";
    command["beforePresets"] = std::move(presets);
    command["preset"] = preset;
    return command;
}

// The flag text is the tail of each key: a flag "X" gives "oldX", "newX", "oldGroupX",
// "newGroupX", "oldLeadX" and "newLeadX". Changing that text changes the saved format.
Json RowFlagUndoAction::flagCommand(const char* type, const std::string& flag) const
{
    Json command = Json::object();
    command["type"] = type;
    command["rowId"] = rowId;
    command["old" + flag] = oldValue;
    command["new" + flag] = newValue;
    // The group id and the two group values are tested separately, so a command may hold one
    // without the others.
    if (! groupId.empty())
        command["groupId"] = groupId;
    if (oldGroupValue.has_value())
        command["oldGroup" + flag] = *oldGroupValue;
    if (newGroupValue.has_value())
        command["newGroup" + flag] = *newGroupValue;
    // The lead's three keys are written together or not at all.
    if (lead.has_value())
    {
        command["leadRowId"] = lead->rowId;
        command["oldLead" + flag] = lead->oldValue;
        command["newLead" + flag] = lead->newValue;
    }
    return command;
}

std::optional<Json> RowSelectionUndoAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowSelection";
    // Null here records that no row was selected before; the new row id is always a number.
    command["previousRowId"] = optionalInteger(previousRowId);
    command["newRowId"] = newRowId;
    return command;
}

// Names the row by id and not by position, and stores both roles so that the step can be applied
// in either direction after reopening.
std::optional<Json> RowRoleOverrideUndoAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "rowRoleOverride";
    command["rowId"] = rowId;
    command["oldRole"] = oldRole;
    command["newRole"] = newRole;
    return command;
}

} // namespace tramelo
