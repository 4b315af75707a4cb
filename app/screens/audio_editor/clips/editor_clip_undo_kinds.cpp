// The clips' persisted undo kinds: how their saved commands are rebuilt into
// steps when a project opens, and the payload steps those rebuilt steps use.

#include "app/core/text_units.h"
#include "app/models/clip_id.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/move_clip_action.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "app/screens/audio_editor/row_create_undo_action.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/run_on_worker.h"

#include <algorithm>

namespace tramelo
{

namespace
{

// Whole trims within what the project reader takes, so that no value of a
// saved history overflows the microsecond count.
std::chrono::microseconds commandTrim(const Json& command, std::string_view key, bool fine)
{
    // The bound is 2^30 milliseconds, about 12.4 days to either side of zero. In microseconds that
    // is about 1.07e12, which a 64-bit count holds with much room to spare. A saved 5e12 is
    // therefore read as 1073741824.0 before it is converted.
    constexpr double limitMs = 1073741824.0;
    // A key that is absent reads as 0.0, so an incomplete command still rebuilds with an untrimmed
    // edge instead of being dropped.
    const auto ms = std::clamp(commandDouble(command, key).value_or(0.0), -limitMs, limitMs);
    return clipTrimFromMilliseconds(ms, fine);
}

// The result holds a value on both paths: the saved object, or a null Json when the key has no
// object. The trim kind needs that difference, because there an empty optional means that the step
// leaves the comment source alone, while a null Json means that the clip has none.
std::optional<Json> commandCommentSource(const Json& command, std::string_view key)
{
    const auto& value = commandValueAt(command, key);
    return value.is_object() ? value : Json();
}

} // namespace

// Every callback a rebuilt step calls goes through whileAlive: a step calls
// them after its own waits (and a compound step after its members' waits),
// when the editor may have closed meanwhile.
void EditorClips::registerPersistedUndoKinds()
{
    auto& reader = undoHistory.commands();
    // A row made for a sample dropped under the rows (an audio row at the
    // end); the rows made in other ways have no maker here and give none.
    reader.registerKind("rowCreate", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        // The created row's id must be known and above zero, since the rebuilt step is handed that
        // id to find its row again.
        const auto created = commandInt(command, "createdRowId");
        const auto name = commandText(command, "name");
        const auto position = commandText(command, "position");
        if (! created.has_value() || *created <= 0 || isBlank(name)
            || (position != "end" && position != "above" && position != "below"))
            return nullptr;
        const bool midi = commandBool(command, "midi").value_or(false);
        const auto instrumentId = commandText(command, "instrumentId");
        // Past this check the position is "end", the row is an audio row and the instrument id is
        // empty. The position test above only tells known words from unknown ones, so "above" and
        // "below" pass there and are turned away here.
        if (position != "end" || midi || ! instrumentId.empty())
            return nullptr;
        Json request = Json::object();
        request["name"] = name;
        request["midi"] = midi;
        request["instrumentId"] = instrumentId;
        request["position"] = position;
        // The request names its reference row even when the command has none. The key is then
        // present with a null value, not left out.
        const auto reference = commandInt(command, "referenceRowId");
        request["referenceRowId"] = reference.has_value() ? Json(*reference) : Json(nullptr);
        return importEntry.droppedRowStep(commandInt(command, "previousSelectedRowId"), std::move(request), created);
    });
    // One maker serves both kinds. The flag is captured by value, so the closure registered in the
    // first round keeps true and the second keeps false after the loop has ended.
    for (const bool adds : { true, false })
        reader.registerKind(adds ? "clipPresenceAdd" : "clipPresenceDelete",
                            [this, adds](const Json& command, const std::string& fallback) -> EditorUndoActionPtr {
                                const auto& payload = commandValueAt(command, "clip");
                                if (! payload.is_object())
                                    return nullptr;
                                PersistedClipPresenceAction::Steps steps;
                                // The adding side goes through the JSON payload, since a step
                                // rebuilt from disk has no live clip object to copy. The lambda
                                // takes its own Json because the add writes the normalised id into
                                // it.
                                steps.addClipFromPayload = whileAlive(lifetime, [this](Json clip) {
                                    return addClipFromUndoPayloadJson(std::move(clip));
                                });
                                steps.removeClip = whileAlive(lifetime, [this](std::string clipId, std::int64_t index) {
                                    return removeClipForUndo(std::move(clipId), index);
                                });
                                steps.restoreClipOrder = whileAlive(lifetime, [this](const std::string& clipId, std::int64_t index) {
                                    restoreClipOrderIndex(clipId, index);
                                });
                                // A live clip under the id is the one the step removes.
                                steps.takeSetAside = whileAlive(lifetime, [this](const std::string& clipId) {
                                    // An empty answer for a live clip leaves the preserved track
                                    // untouched even when one is kept under the same id. Without
                                    // this test a removal could take the preserved copy and leave
                                    // the clip in the list.
                                    return clipIndexForPersistentId(openProject.clips, trimmed(clipId)) >= 0
                                               ? std::nullopt
                                               : takePreservedProjectTrack(openProject, clipId);
                                });
                                steps.putBackSetAside = whileAlive(lifetime, [this](KeptAsideProjectTrack kept) {
                                    // Whatever is stored under the key by now is replaced, so
                                    // putting the same track back twice leaves one entry.
                                    openProject.preservedTracks.insert_or_assign(std::move(kept.key), std::move(kept.track));
                                });
                                // A missing fallback index becomes -1. Both users of it here treat
                                // that as no index: the order step returns on a negative value,
                                // and the removal finds it is not a valid position.
                                return std::make_shared<PersistedClipPresenceAction>(
                                    adds, payload, trimmed(commandDescription(command, fallback)),
                                    commandInt(command, "fallbackIndex").value_or(-1), std::move(steps));
                            });

    reader.registerKind("trimClip", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto index = commandInt(command, "clipIndex");
        const auto clipId = commandClipId(command);
        // One of the two is enough to find the clip. A command with neither could not name a
        // target, so no step is made from it.
        if (! index.has_value() && clipId.empty())
            return nullptr;
        const auto valueOf = commandValueAt(command, "isMidi");
        // The flag counts only when it is a real JSON boolean; a number or a string reads as
        // false. It must be settled before the trims are read, as it is passed into the conversion
        // of all four.
        const bool fine = valueOf.is_boolean() && valueOf.get<bool>();
        const auto oldOffset = commandDouble(command, "oldOffset").value_or(0.0);
        TrimClipAction::Values before { oldOffset, commandTrim(command, "oldTrimStartMs", fine),
                                        commandTrim(command, "oldTrimEndMs", fine), std::nullopt };
        // The old offset stands in for a missing new one, so a command that only trimmed the end
        // does not move the clip. With an old offset of 4.5 and no new one, both sides hold 4.5.
        TrimClipAction::Values after { commandDouble(command, "newOffset").value_or(oldOffset),
                                       commandTrim(command, "newTrimStartMs", fine),
                                       commandTrim(command, "newTrimEndMs", fine), std::nullopt };
        // Both sides get a comment source together or not at all. When the flag is absent the two
        // stay as empty optionals, which keeps an older or simpler trim from wiping a comment
        // source on undo.
        if (const auto& updates = commandValueAt(command, "updatesCommentSource"); updates.is_boolean() && updates.get<bool>())
        {
            before.commentSource = commandCommentSource(command, "oldCommentSource");
            after.commentSource = commandCommentSource(command, "newCommentSource");
        }
        // With only an id to go by, the index becomes -1, which no list position matches. The
        // lookup by id in the timing handler then decides alone.
        const auto clipIndex = index.value_or(-1);
        return std::make_shared<TrimClipAction>(openProject.clips, lifetime, clipIndex, clipId, fine, std::move(before),
                                                std::move(after), whileAlive(lifetime, [this, clipIndex, clipId](const EditorClip&) {
                                                    return handlePersistedClipTimingUndo(clipIndex, clipId);
                                                }),
                                                writePreservedClipFields());
    });

    reader.registerKind("moveClip", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto index = commandInt(command, "clipIndex");
        const auto clipId = commandClipId(command);
        if (! index.has_value() && clipId.empty())
            return nullptr;
        // The alignment offset stays optional, unlike the offset and the row: a command without
        // one passes that absence on to the step instead of a made-up zero.
        const MoveClipAction::Place before { commandDouble(command, "oldOffset").value_or(0.0),
                                             commandInt(command, "oldRow").value_or(0),
                                             commandDouble(command, "oldAlignmentOffsetMs") };
        const MoveClipAction::Place after { commandDouble(command, "newOffset").value_or(0.0),
                                            commandInt(command, "newRow").value_or(0),
                                            commandDouble(command, "newAlignmentOffsetMs") };
        const auto clipIndex = index.value_or(-1);
        // The callback ignores the clip and the row it is given and looks the clip up again by id,
        // so it works on the list as it is when the step runs.
        return std::make_shared<MoveClipAction>(openProject.clips, lifetime, clipIndex, before, after,
                                                whileAlive(lifetime, [this, clipIndex, clipId](const EditorClip&, std::int64_t) {
                                                    return handlePersistedClipTimingUndo(clipIndex, clipId);
                                                }),
                                                movePreservedClip(), clipId);
    });

    reader.registerKind("clipStretch", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto index = commandInt(command, "clipIndex");
        const auto clipId = commandClipId(command);
        if (! index.has_value() && clipId.empty())
            return nullptr;
        // The snapshots are read once, here. The callback receives the one to apply along with the
        // index and id, and so needs to capture nothing but the editor.
        return std::make_shared<StretchClipResizeAction>(
            commandDescription(command, "Stretch clip"), index.value_or(-1), clipId,
            commandClipStretchSnapshot(commandValueAt(command, "oldSnapshot")),
            commandClipStretchSnapshot(commandValueAt(command, "newSnapshot")),
            whileAlive(lifetime, [this](std::int64_t at, const std::string& id, ClipStretchSnapshot snapshot) {
                return applyClipStretchSnapshot(at, id, std::move(snapshot));
            }));
    });

    // This kind concerns a mode and not a clip, so it has no index or id to check and gives a step
    // for every command.
    reader.registerKind("tempoStretchUiMode", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        return std::make_shared<TempoStretchUiModeAction>(
            commandTempoStretchUiModeSnapshot(commandValueAt(command, "before")),
            commandTempoStretchUiModeSnapshot(commandValueAt(command, "after")),
            whileAlive(lifetime, [this](TempoStretchUiModeSnapshot snapshot) {
                return applyTempoStretchUiModeSnapshot(std::move(snapshot));
            }));
    });
}

async::Task<> EditorClips::addClipFromUndoPayloadJson(Json payload)
{
    // Re-adding is idempotent: a clip already under the id stays as it is.
    const auto clipId = normalizeAudioTrackClipId(commandText(payload, "clipId"));
    if (clipIndexForPersistentId(openProject.clips, clipId) >= 0)
        co_return;
    // The normalised id goes back into the payload so that the clip is built under the same id
    // that was just looked up. Otherwise a second redo could miss it and add it twice.
    payload["clipId"] = clipId;

    // The row is resolved before the file is read: a row that is gone fails the step at once, with
    // nothing loaded.
    const auto row = undoPayloadRowIndex(commandInt(payload, "rowId"), commandInt(payload, "rowIndex"));

    // The file's checks touch the file system: on a worker, which the editor may not outlive.
    const auto alive = lifetime;
    // The worker's closure owns the payload and a copy of the folder path, and reads no member of
    // this object.
    auto reading = async::runOnWorker("undo clip payload", [payload = std::move(payload), folder = services.projectDir()] {
        PersistedClipIdNormalizer ids;
        return audioTrackFromUndoPayload(payload, folder, ids);
    });
    auto clip = co_await reading;
    // This must come before the first use of a member after the wait. The token is a local copy
    // for the same reason: the member it came from goes away with the editor.
    alive.throwIfCancelled();
    clip.rowIndex = row;
    clip.rowId = editorRows.rowIdAt(row);
    auto adding = addClipFromUndoPayload(std::move(clip));
    co_await adding;
}

std::int64_t EditorClips::undoPayloadRowIndex(std::optional<std::int64_t> rowId, std::optional<std::int64_t> rowIndex) const
{
    // By its id when it names one, by index only without: the row now at a
    // gone row's place holds other clips.
    const auto row = rowId.has_value() ? editorRows.rowIndexForId(*rowId) : rowIndex.value_or(-1);
    if (! editorRows.isValidRowIndex(row))
        throw EditorStateError("clip_restore_row_missing");
    // Callers get an index that is valid at this moment. It is a position, so rows added or
    // removed later can make it point elsewhere.
    return row;
}

async::Task<> EditorClips::addClipBackOnItsRow(AudioTrack payload)
{
    // A negative row id in the copy means that it names no row, and is turned into an empty
    // optional so that the index is used. Passed on as a number it would be looked up as an id and
    // fail.
    payload.rowIndex = undoPayloadRowIndex(payload.rowId >= 0 ? std::optional(payload.rowId) : std::nullopt, payload.rowIndex);
    payload.rowId = editorRows.rowIdAt(payload.rowIndex);
    auto adding = addClipFromUndoPayload(std::move(payload));
    co_await adding;
}

async::Task<> EditorClips::removeClipForUndo(std::string clipId, std::int64_t fallbackIndex)
{
    // The index serves only a step without an id: a step never removes
    // whichever clip now sits at its old index.
    const auto id = trimmed(clipId);
    // An id that is no longer in the list gives a negative index and ends the step quietly, even
    // if the fallback index is valid.
    const auto index = id.empty() ? fallbackIndex : clipIndexForPersistentId(openProject.clips, id);
    if (! isValidClipIndex(index))
        co_return;
    // The handle is copied out of the list, because a reference into it would not survive the
    // removal of the element.
    const auto clip = openProject.clips[static_cast<std::size_t>(index)];
    // This is decided before the wait, while the clip is still in the list, and acted on only
    // after the removal has gone through.
    const bool pianoRollShowsIt = stateFields.popups.midiClipEditorClipId == clip->engineClipId;
    const auto alive = lifetime;
    auto removing = removeClipForUndoStep(openProject.clips, clip, alive);
    const auto removed = co_await removing;
    alive.throwIfCancelled();
    if (pianoRollShowsIt)
        closeMidiClipEditor();
    // The returned handle is passed on because the clip can no longer be found by index or id once
    // it has left the list.
    auto syncing = syncRemovedClipFadesAfterUndo(removed);
    co_await syncing;
    alive.throwIfCancelled();
    if (isShown())
        refreshAudioEditorView();
}

async::Task<> EditorClips::handlePersistedClipTimingUndo(std::int64_t clipIndex, std::string clipId)
{
    auto index = clipIndex;
    // An id takes precedence completely. If it finds nothing, the index becomes negative and the
    // function stops; the saved position is not tried.
    if (! isBlank(clipId))
        index = clipIndexForPersistentId(openProject.clips, trimmed(clipId));
    if (! isValidClipIndex(index))
        co_return;
    const auto clip = openProject.clips[static_cast<std::size_t>(index)];
    // A move step changes the row index, and the engine is told the row by id. The later row
    // repair keeps any id that still exists, so without this line a moved clip would be sent to
    // its former row.
    if (editorRows.isValidRowIndex(clip->rowIndex))
        clip->rowId = editorRows.rowIdAt(clip->rowIndex);
    const auto alive = lifetime;
    auto timing = syncClipTimingToEngine(index);
    co_await timing;
    alive.throwIfCancelled();
    // Naming the one changed clip lets the index be updated for it alone. Empty lists would ask
    // for a full rebuild.
    const std::vector<EditorClip> changed { clip };
    updateOverallDurationIfNeeded(changed);
    if (isShown())
        refreshAudioEditorView();
}

} // namespace tramelo
