// The rows' persisted undo kinds: how their saved commands are rebuilt into
// steps when a project opens, and the restore of a row deletion read back
// from its saved snapshot.

#include "app/core/text_units.h"
#include "app/models/clip_id.h"
#include "app/models/effect_snapshot.h"
#include "app/models/gain_ui_scale.h"
#include "app/models/row_effects_snapshot.h"
#include "app/screens/audio_editor/automation_undo_actions.h"
#include "app/screens/audio_editor/delete_row_action.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/master_mix_undo_actions.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"
#include "app/screens/audio_editor/persisted_undo_values.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/row_flag_undo_actions.h"
#include "app/screens/audio_editor/row_mix_undo_actions.h"
#include "app/screens/audio_editor/row_selection_undo_action.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/screens/audio_editor/undo_audio_file.h"
#include "embedding/async/run_on_worker.h"

#include <set>

namespace tramelo
{

namespace
{
// A saved gain or pan step's values: a missing one reads as unity or the
// centre, and each keeps to the scale a step made here holds (a saved
// history may come from an edited copy).
std::pair<double, double> savedMixValues(const Json& command, bool pan)
{
    const std::string key = pan ? "Pan" : "Gain";
    const auto read = [&](const std::string& name) {
        const auto value = commandDouble(command, name);
        return pan ? clampedPanUi(value.value_or(0.5)) : clampedGainUi(value.value_or(2.0));
    };
    return { read("old" + key), read("new" + key) };
}
} // namespace

// Every callback a rebuilt step calls goes through whileAlive: a step calls
// them after its own waits (and a compound step after its members' waits),
// when the editor may have closed meanwhile.
void EditorRows::registerPersistedUndoKinds()
{
    auto& reader = undoHistory.commands();

    reader.registerKind("deleteRow", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        PersistedDeleteRowAction::Steps steps;
        steps.deleteRow = whileAlive(lifetime, [this](std::int64_t rowId, std::int64_t fallbackIndex, bool closesMidiEditor,
                                                      std::function<void(Json)> keep) {
            return deletePersistedRowForUndo(rowId, fallbackIndex, closesMidiEditor, std::move(keep));
        });
        steps.restoreRow = whileAlive(lifetime, [this](Json snapshot) {
            return restoreDeletedRowFromPersistedSnapshot(std::move(snapshot));
        });
        return std::make_shared<PersistedDeleteRowAction>(commandInt(command, "currentRowId").value_or(-1),
                                                          commandInt(command, "fallbackIndex").value_or(0),
                                                          commandMapAt(command, "snapshot"), std::move(steps));
    });

    reader.registerKind("rowLayout", [this](const Json& command, const std::string& fallback) -> EditorUndoActionPtr {
        auto dropped = commandGroupChains(commandValueAt(command, "before"));
        dropped.merge(commandGroupChains(commandValueAt(command, "after")));
        return std::make_shared<RowLayoutSnapshotAction>(
            commandDescription(command, fallback), commandRowLayoutSnapshot(commandValueAt(command, "before")),
            commandRowLayoutSnapshot(commandValueAt(command, "after")),
            whileAlive(lifetime, [this](const RowLayoutSnapshot& snapshot, std::shared_ptr<GroupChains> chains) {
                return applyRowLayoutSnapshot(withCurrentHostedInstrumentStates(snapshot, openProject.rows), std::move(chains));
            }),
            std::move(dropped));
    });

    // Mute and solo name their rows by their stable ids; a row that is gone gives no step.
    for (const bool solo : { false, true })
        reader.registerKind(solo ? "rowSolo" : "rowMute",
                            [this, solo](const Json& command, const std::string&) -> EditorUndoActionPtr {
                                const auto rowId = commandInt(command, "rowId");
                                if (! rowId.has_value() || undoHistory.rowIndexOfSavedStep(*rowId) < 0)
                                    return nullptr;
                                const std::string flag = solo ? "Soloed" : "Muted";
                                std::optional<LeadRowFlag> lead;
                                if (const auto leadRowId = commandInt(command, "leadRowId"); leadRowId.has_value())
                                {
                                    if (undoHistory.rowIndexOfSavedStep(*leadRowId) < 0)
                                        return nullptr;
                                    lead = LeadRowFlag { *leadRowId, commandBool(command, "oldLead" + flag).value_or(false),
                                                         commandBool(command, "newLead" + flag).value_or(false) };
                                }
                                auto apply = whileAlive(lifetime, [this, solo](std::int64_t id, bool value, const std::string& groupId,
                                                                               std::optional<bool> groupValue,
                                                                               RowFlagUndoAction::LeadValue leadValue) {
                                    return applyRowFlagUndoState(solo, id, value, groupId, groupValue, leadValue, lifetime);
                                });
                                const auto oldValue = commandBool(command, "old" + flag).value_or(false);
                                const auto newValue = commandBool(command, "new" + flag).value_or(false);
                                auto groupId = trimmed(commandText(command, "groupId"));
                                const auto oldGroup = commandBool(command, "oldGroup" + flag);
                                const auto newGroup = commandBool(command, "newGroup" + flag);
                                if (solo)
                                    return std::make_shared<RowSoloUndoAction>(*rowId, oldValue, newValue, std::move(groupId),
                                                                               oldGroup, newGroup, std::move(apply), lead);
                                return std::make_shared<RowMuteUndoAction>(*rowId, oldValue, newValue, std::move(groupId),
                                                                           oldGroup, newGroup, std::move(apply), lead);
                            });

    // A saved gain or pan step names its row by index; one that named a
    // group's bus moves that bus again, any other the row.
    for (const bool pan : { false, true })
        reader.registerKind(pan ? "rowPan" : "rowGain", [this, pan](const Json& command, const std::string&) -> EditorUndoActionPtr {
            const auto row = commandInt(command, "row");
            if (! row.has_value() || ! undoHistory.isRowIndexOfSavedStep(*row))
                return nullptr;
            const auto [oldValue, newValue] = savedMixValues(command, pan);
            if (auto groupId = trimmed(commandText(command, "groupId")); ! groupId.empty())
                return makeGroupBusMixStep(*row, oldValue, newValue, pan, std::move(groupId));
            auto show = whileAlive(lifetime, [this, pan](std::int64_t index, double value) {
                if (! isValidRowIndex(index) || static_cast<std::size_t>(index) >= openProject.rowStates.size())
                    return;
                auto& mix = openProject.rowStates[static_cast<std::size_t>(index)];
                (pan ? mix.pan : mix.gain) = value;
                refreshAudioEditorView();
            });
            if (pan)
                return std::make_shared<SetRowPanAction>(*row, oldValue, newValue, std::move(show), lifetime);
            return std::make_shared<SetRowGainAction>(*row, oldValue, newValue, std::move(show), lifetime);
        });

    // The master bus's gain and pan steps.
    for (const bool pan : { false, true })
        reader.registerKind(pan ? "masterPan" : "masterGain", [this, pan](const Json& command, const std::string&) -> EditorUndoActionPtr {
            const auto [oldValue, newValue] = savedMixValues(command, pan);
            auto show = whileAlive(lifetime, [this, pan](double value) {
                (pan ? openProject.masterPan : openProject.masterGain) = value;
                refreshAudioEditorView();
            });
            if (pan)
                return std::make_shared<SetMasterPanAction>(oldValue, newValue, std::move(show), lifetime);
            return std::make_shared<SetMasterGainAction>(oldValue, newValue, std::move(show), lifetime);
        });

    registerAutomationUndoKinds();

    reader.registerKind("rowSelection", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto newRowId = commandInt(command, "newRowId");
        if (! newRowId.has_value())
            return nullptr;
        return std::make_shared<RowSelectionUndoAction>(
            commandInt(command, "previousRowId"), *newRowId,
            whileAlive(lifetime, [this](std::optional<std::int64_t> rowId) { return applyRowSelectionUndoState(rowId); }));
    });
}

// A saved automation step names its row by its stable id when it has one:
// a row that is gone gives no step, even when the saved index is a row.
void EditorRows::registerAutomationUndoKinds()
{
    auto& reader = undoHistory.commands();
    struct RowAddress
    {
        std::int64_t row;
        std::optional<std::int64_t> stableRowId;
    };
    const auto addressOf = [this](const Json& command) -> std::optional<RowAddress> {
        const auto stableRowId = commandInt(command, "stableRowId");
        const auto row = stableRowId.has_value() ? undoHistory.rowIndexOfSavedStep(*stableRowId)
                                                 : commandInt(command, "row").value_or(-1);
        if (! undoHistory.isRowIndexOfSavedStep(row))
            return std::nullopt;
        return RowAddress { row, stableRowId };
    };
    const auto resolverFor = [this](const RowAddress& address) -> RowAutomationUndoAction::ResolveRowIndex {
        if (! address.stableRowId.has_value())
            return {};
        return whileAlive(lifetime, [this](std::int64_t rowId) { return rowIndexForId(rowId); });
    };

    reader.registerKind("rowAutomation", [this, addressOf, resolverFor](const Json& command,
                                                                        const std::string&) -> EditorUndoActionPtr {
        const auto address = addressOf(command);
        if (! address.has_value())
            return nullptr;
        return std::make_shared<SetAutomationPointsAction>(
            address->row, address->stableRowId, resolverFor(*address),
            commandAutomationPoints(commandValueAt(command, "oldPoints")),
            commandAutomationPoints(commandValueAt(command, "newPoints")),
            whileAlive(lifetime, [this](std::int64_t row, const AutomationPoints& points) {
                applyPersistedRowAutomationState(row, points);
            }),
            whileAlive(lifetime, [this](std::int64_t row, const AutomationPoints&) { return syncNativeAutomationForRow(row); }));
    });

    reader.registerKind("targetAutomation", [this, addressOf, resolverFor](const Json& command,
                                                                           const std::string&) -> EditorUndoActionPtr {
        const auto address = addressOf(command);
        auto targetId = trimmed(commandText(command, "targetId"));
        if (! address.has_value() || targetId.empty())
            return nullptr;
        return std::make_shared<SetTargetAutomationPointsAction>(
            address->row, address->stableRowId, resolverFor(*address), std::move(targetId),
            commandAutomationPoints(commandValueAt(command, "oldPoints")),
            commandAutomationPoints(commandValueAt(command, "newPoints")),
            whileAlive(lifetime, [this](std::int64_t row, const std::string& target, const AutomationPoints& points) {
                applyPersistedTargetAutomationState(row, target, points);
            }),
            whileAlive(lifetime, [this](std::int64_t row, const std::string& target, const AutomationPoints&) {
                return syncTargetAutomationAfterUndo(row, target, lifetime);
            }));
    });

    reader.registerKind("targetAutomationClips", [this](const Json& command, const std::string&) -> EditorUndoActionPtr {
        const auto row = commandInt(command, "row");
        auto targetId = trimmed(commandText(command, "targetId"));
        if (! row.has_value() || ! undoHistory.isRowIndexOfSavedStep(*row) || targetId.empty())
            return nullptr;
        // Older histories carry no lane beneath the clips; such a step takes it at its next redo.
        const auto baseLane = command.is_object() && command.contains("baseLane")
                                  ? AutomationClipsBaseLane::fromJson(command.at("baseLane"))
                                  : std::nullopt;
        return std::make_shared<SetTargetAutomationClipsAction>(
            *row, std::move(targetId), commandAutomationClips(commandValueAt(command, "oldClips")),
            commandAutomationClips(commandValueAt(command, "newClips")), baseLane,
            whileAlive(lifetime, [this](std::int64_t at, const std::string& target, const std::vector<AutomationClipSnapshot>& clips,
                                        const AutomationClipsBaseLane* base) {
                applyPersistedTargetAutomationClipsState(at, target, clips, base);
            }),
            whileAlive(lifetime, [this](std::int64_t at, const std::string& target) { return automationClipsBaseLane(at, target); }),
            whileAlive(lifetime, [this](std::int64_t at, const std::string&, const std::vector<AutomationClipSnapshot>&) {
                return syncAutomationClipsAfterUndo(at, lifetime);
            }));
    });
}

async::Task<> EditorRows::syncTargetAutomationAfterUndo(std::int64_t row, std::string targetId, Alive alive)
{
    // The value last pushed for the target is stale now; the push below sets it again.
    lastPushedAutomationValues.erase(automationPushKey(row, targetId));
    auto curves = syncNativePluginAutomationForRow(row);
    co_await curves;
    auto current = syncAutomationTargetToCurrentTime(row, std::move(targetId), alive);
    co_await current;
}

async::Task<> EditorRows::syncAutomationClipsAfterUndo(std::int64_t row, [[maybe_unused]] Alive alive)
{
    auto displayRow = ensureAutomationClipDisplayRowExists(row);
    co_await displayRow;
    auto curves = syncNativeAutomationForRow(row);
    co_await curves;
}

async::Task<> EditorRows::deletePersistedRowForUndo(std::int64_t rowId, std::int64_t fallbackIndex, bool,
                                                    std::function<void(Json)> keep)
{
    // Closing the piano roll on a deleted row comes with the MIDI clip editor.
    // The chains it played go into the step's snapshot, as the step made in this session keeps them.
    const auto keepEntry = [keep](const char* key, Json value) {
        Json entries = Json::object();
        entries[key] = std::move(value);
        keep(std::move(entries));
    };
    auto deleting = deleteRowForUndo(
        rowId, fallbackIndex,
        [keepEntry, fallbackIndex, rowId](EffectChain chain) {
            keepEntry("rowEffects", RowEffectsSnapshot { fallbackIndex, rowId, std::move(chain) }.toJson());
        },
        // The snapshot keeps no empty own chain, as a step written from one in this session does not.
        [keepEntry](EffectChain chain) { keepEntry(leadRowOwnEffectsKey, chain.empty() ? Json() : effectChainToJson(chain)); },
        [keepEntry](GroupChains chains) { keepEntry(groupChainsKey, chains.empty() ? Json() : groupChainsToJson(chains)); },
        // The clips that went, as the snapshot writes them, named as they leave the project.
        [keep](std::vector<EditorClip> clips, std::map<std::string, std::int64_t> positions) {
            auto payloads = Json::array();
            for (const auto& clip : clips)
                payloads.push_back(persistedClipPayload(*clip));
            auto indexes = Json::object();
            for (const auto& [clipId, index] : positions)
                indexes[clipId] = index;
            Json entries = Json::object();
            entries["clips"] = std::move(payloads);
            entries["originalClipIndexes"] = positions.empty() ? Json() : std::move(indexes);
            keep(std::move(entries));
        },
        lifetime);
    co_await deleting;
}

async::Task<std::int64_t> EditorRows::restoreDeletedRowFromPersistedSnapshot(Json snapshot)
{
    // Reading the clips checks their files: on a worker, which the editor may not outlive.
    const auto alive = lifetime;
    struct Read
    {
        std::shared_ptr<const DeletedRowSnapshot> snapshot;
        std::exception_ptr missingFile;
    };
    auto reading = async::runOnWorker("undo deleted row", [snapshot = std::move(snapshot), folder = openProject.projectFolder] {
        PersistedClipIdNormalizer ids;
        // A clip whose file is gone stays out; the row and the other clips
        // still come back, and the step then fails naming the file. Failing
        // at once would drop the step and the whole row with it.
        std::exception_ptr missingFile;
        // The reader makes the clips in payload order, one each.
        std::size_t position = 0;
        std::set<std::size_t> left;
        auto read = deletedRowSnapshotFromJson(snapshot, [&](const Json& payload) {
            const auto at = position++;
            try
            {
                return audioTrackFromUndoPayload(payload, folder, ids);
            }
            catch (const MissingUndoAudioFileError&)
            {
                if (missingFile == nullptr)
                    missingFile = std::current_exception();
                left.insert(at);
                return AudioTrack {};
            }
        });
        for (auto at = left.rbegin(); at != left.rend(); ++at)
            if (*at < read.clips.size())
                read.clips.erase(read.clips.begin() + static_cast<std::ptrdiff_t>(*at));
        return Read { std::make_shared<const DeletedRowSnapshot>(std::move(read)), missingFile };
    });
    auto read = co_await reading;
    alive.throwIfCancelled();
    auto restoring = restoreDeletedRowFromSnapshot(std::move(read.snapshot));
    const auto rowId = co_await restoring;
    if (read.missingFile != nullptr)
        std::rethrow_exception(read.missingFile);
    co_return rowId;
}

} // namespace tramelo
