// What a row's gain fader and pan control commit, the group bus a lead row
// stands for, the mute and solo shortcuts, the groups as the listener hears
// them and the mixer's row names.

#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/models/automation_target_id.h"
#include "app/models/gain_ui_scale.h"
#include "app/models/group_flag_step_order.h"
#include "app/screens/audio_editor/automation_undo_actions.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/row_mix_undo_actions.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/common/checked_clamp.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

namespace
{
// Values closer than this are one value: the gesture changed nothing.
constexpr double unchangedMixValue = 0.00001;
} // namespace

EditorRowCommands::EditorRowCommands(Session session, Services s)
    : openProject(session.project),
      stateFields(session.fields),
      rowTable(session.rowTable),
      undoHistory(session.undo),
      editorRows(session.rows),
      editorClips(session.clips),
      editorChrome(session.chrome),
      fxPanels(session.fxPanels),
      lifetime(std::move(session.alive)),
      services(std::move(s))
{
    requireServices("The row commands", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.recordProducerManualEdit), "recordProducerManualEdit" },
    });
}

void EditorRowCommands::recordProducerManualEdit(const std::string& kind, Json fields) const
{
    services.recordProducerManualEdit(kind, std::move(fields));
}

async::Task<> EditorRowCommands::setRowGainLive(std::int64_t index, double gain)
{
    return setRowMixLive(index, gain, false);
}

async::Task<> EditorRowCommands::setRowPanLive(std::int64_t index, double pan)
{
    return setRowMixLive(index, pan, true);
}

async::Task<> EditorRowCommands::setRowMixLive(std::int64_t index, double value, bool pan)
{
    if (! allowProjectMutation() || ! editorRows.isValidRowIndex(index))
        return async::Task<>::completed();
    // The fader shows the value; the editor's own value changes when the gesture is committed.
    if (const auto* lead = editorRows.trackGroupForLeadRowIndex(index))
    {
        const auto groupId = lead->id;
        applyTrackGroupMixValue(groupId, value, pan);
        return pan ? editorRows.setTrackGroupPanNative(groupId, value) : editorRows.setTrackGroupGainNative(groupId, value);
    }
    return sendRowMixLive(index, pan ? value : clampedGainUi(value), pan);
}

async::Task<> EditorRowCommands::sendRowMixLive(std::int64_t index, double value, bool pan)
{
    auto changing = editorRows.rowChangesUnderWay();
    if (! changing.isValid())
        return pan ? TrameloEngine::setRowPan(index, value) : TrameloEngine::setRowGain(index, value);
    const auto row = editorRows.rowRefAt(index);
    heldLiveMix[{ row.rowId, pan }] = value;
    return sendHeldLiveMix(row, pan, std::move(changing), lifetime);
}

async::Task<> EditorRowCommands::sendHeldLiveMix(RowRef row, bool pan, async::Task<> changing, [[maybe_unused]] Alive alive)
{
    for (; changing.isValid(); changing = editorRows.rowChangesUnderWay())
        co_await changing;
    // The first wait to end sends the gesture's latest value; the later ones find none.
    const auto held = heldLiveMix.find({ row.rowId, pan });
    if (held == heldLiveMix.end())
        co_return;
    const auto value = held->second;
    heldLiveMix.erase(held);
    const auto index = editorRows.currentIndexOf(row);
    if (index < 0)
        co_return;
    auto sending = pan ? TrameloEngine::setRowPan(index, value) : TrameloEngine::setRowGain(index, value);
    co_await sending;
}

async::Task<> EditorRowCommands::commitRowGainFromUi(std::int64_t index, double oldGain, double newGain,
                                                     std::string source, std::optional<std::string> playedGroup)
{
    return commitRowMixValue(index, oldGain, newGain, false, std::move(source), std::move(playedGroup), lifetime);
}

async::Task<> EditorRowCommands::commitRowPanFromUi(std::int64_t index, double oldPan, double newPan,
                                                    std::string source, std::optional<std::string> playedGroup)
{
    return commitRowMixValue(index, oldPan, newPan, true, std::move(source), std::move(playedGroup), lifetime);
}

async::Task<std::int64_t> EditorRowCommands::rowIndexAfterCaptures(std::int64_t index, [[maybe_unused]] Alive alive)
{
    const auto row = editorRows.rowRefAt(index);
    auto capturing = undoHistory.manager().afterCaptureFromOutside();
    co_await capturing;
    co_return editorRows.currentIndexOf(row);
}

async::Task<std::int64_t> EditorRowCommands::rowIndexAfterRowChanges(std::int64_t index, async::Task<> changing,
                                                                     [[maybe_unused]] Alive alive)
{
    const auto row = editorRows.rowRefAt(index);
    co_await changing;
    co_return editorRows.currentIndexOf(row);
}

async::Task<> EditorRowCommands::commitRowMixValue(std::int64_t index, double oldValue, double newValue, bool pan,
                                                   std::string source, std::optional<std::string> playedGroup,
                                                   [[maybe_unused]] Alive alive)
{
    // A capture refuses steps from outside it: the gesture's end (a release,
    // a wheel burst's timer) is recorded once the capture has ended, instead
    // of leaving the engine playing a value the project lacks. The capture
    // may move or delete the row: the step goes to where the row is then,
    // and a deleted row's gesture records nothing. The wait resumes a turn
    // after the last capture ended, when another may have begun: it looks again.
    // A row change under way sends by its new order already: the step's
    // send waits for its end as well, and goes to the row's place then.
    for (;;)
    {
        if (! editorRows.isValidRowIndex(index))
            break;
        if (undoHistory.manager().capturesFromOutside())
        {
            auto finding = rowIndexAfterCaptures(index, alive);
            index = co_await finding;
        }
        else if (auto changing = editorRows.rowChangesUnderWay(); changing.isValid())
        {
            auto finding = rowIndexAfterRowChanges(index, std::move(changing), alive);
            index = co_await finding;
        }
        else
            break;
    }
    if (! editorRows.isValidRowIndex(index))
    {
        // The row went during the gesture, and its step with it; a group's
        // bus it played (the group kept by the rows left) gets its start back.
        if (playedGroup.has_value() && ! playedGroup->empty())
        {
            auto restoring = putMixBackOn(index, *playedGroup, pan ? clampedPanUi(oldValue) : clampedGainUi(oldValue), pan);
            co_await restoring;
        }
        co_return;
    }
    // The commit sets the engine from here: a live value held for the row
    // change, sent after a put-back, would stay in the engine with no step.
    heldLiveMix.erase({ editorRows.rowIdAt(index), pan });
    const auto from = pan ? clampedPanUi(oldValue) : clampedGainUi(oldValue);
    const auto to = pan ? clampedPanUi(newValue) : clampedGainUi(newValue);
    const auto* leading = editorRows.trackGroupForLeadRowIndex(index);
    const auto leads = leading != nullptr ? leading->id : std::string();
    const auto played = playedGroup.value_or(leads);
    if (! allowProjectMutation() || played != leads)
    {
        // The rights went during the gesture, or a regroup made the row lead
        // another group (or none): what it changed live is not saved, so what
        // it played and the engine go back to where it started. A step from
        // one target's start to another's value would undo into a wrong value.
        auto restoring = putMixBackOn(index, played, from, pan);
        co_await restoring;
        co_return;
    }
    if (std::abs(to - from) < unchangedMixValue)
        co_return;
    const std::string oldKey = pan ? "old_pan" : "old_gain";
    const std::string newKey = pan ? "new_pan" : "new_gain";

    if (const auto* lead = editorRows.trackGroupForLeadRowIndex(index))
    {
        // The lead row's controls are the group bus's: the row's own value stays.
        const auto groupId = lead->id;
        auto executing = undoHistory.manager().execute(editorRows.makeGroupBusMixStep(index, from, to, pan, groupId));
        co_await executing;
        recordProducerManualEdit(source + "_group_bus",
                                 Json { { "group_id", groupId }, { "row", index }, { oldKey, from }, { newKey, to } });
        co_return;
    }

    if (! pan && editorRows.explicitAutomationLane(static_cast<std::size_t>(index), rowMixAutomationTargetId("gain")) != nullptr)
    {
        // An automated gain is moved by shifting its curve, which comes with
        // the automation edits. Until then nothing is recorded, so the row and
        // the engine get back the gain the gesture started from (the mixer
        // card shows its fader's value while it moves).
        auto restoring = putRowMixBack(index, from, false);
        co_await restoring;
        co_return;
    }

    // Called after the step's engine wait, when the editor may have closed.
    auto show = whileAlive(lifetime, [this, pan](std::int64_t row, double value) {
        if (row < 0 || static_cast<std::size_t>(row) >= openProject.rowStates.size())
            return;
        auto& mix = openProject.rowStates[static_cast<std::size_t>(row)];
        (pan ? mix.pan : mix.gain) = value;
        services.refreshAudioEditorView({});
    });
    EditorUndoActionPtr step;
    if (pan)
        step = std::make_shared<SetRowPanAction>(index, from, to, std::move(show), lifetime);
    else
        step = std::make_shared<SetRowGainAction>(index, from, to, std::move(show), lifetime);
    auto executing = undoHistory.manager().execute(std::move(step));
    co_await executing;
    recordProducerManualEdit(source, Json { { "row", index }, { oldKey, from }, { newKey, to } });
}

async::Task<> EditorRowCommands::commitRowVolumeAutomation(std::int64_t index, const AutomationPoints& oldPoints,
                                                           const AutomationPoints& newPoints)
{
    return commitRowVolumeAutomationBody(index, oldPoints, newPoints, lifetime);
}

async::Task<> EditorRowCommands::commitRowVolumeAutomationBody(std::int64_t index, AutomationPoints oldPoints,
                                                               AutomationPoints newPoints, [[maybe_unused]] Alive alive)
{
    // A capture refuses steps from outside it, and the lane shows the new
    // points only until the next build: the step is recorded once the capture
    // has ended, on the row wherever it is then; a deleted row records nothing.
    // The wait resumes a turn after the last capture ended: it looks again.
    while (undoHistory.manager().capturesFromOutside())
    {
        auto finding = rowIndexAfterCaptures(index, alive);
        index = co_await finding;
        if (! editorRows.isValidRowIndex(index))
            co_return;
    }
    auto executing = undoHistory.manager().execute(std::make_shared<SetAutomationPointsAction>(
        index, std::nullopt, RowAutomationUndoAction::ResolveRowIndex {}, oldPoints, newPoints,
        whileAlive(lifetime, [this](std::int64_t row, const AutomationPoints& points) {
            editorRows.applyPersistedRowAutomationState(row, points);
        }),
        whileAlive(lifetime, [this](std::int64_t row, const AutomationPoints&) { return editorRows.syncNativeAutomationForRow(row); })));
    recordProducerManualEdit("row_automation", Json { { "row", index },
                                                      { "old_count", oldPoints.size() },
                                                      { "new_count", newPoints.size() } });
    co_await executing;
}

void EditorRowCommands::applyTrackGroupGainState(std::string_view groupId, double gain)
{
    applyTrackGroupMixValue(groupId, gain, false);
}

void EditorRowCommands::applyTrackGroupPanState(std::string_view groupId, double pan)
{
    applyTrackGroupMixValue(groupId, pan, true);
}

async::Task<> EditorRowCommands::putRowMixBack(std::int64_t index, double value, bool pan)
{
    const auto* lead = editorRows.trackGroupForLeadRowIndex(index);
    return putMixBackOn(index, lead != nullptr ? lead->id : std::string(), value, pan);
}

async::Task<> EditorRowCommands::putMixBackOn(std::int64_t index, std::string groupId, double value, bool pan)
{
    if (! groupId.empty())
    {
        if (editorRows.trackGroupById(groupId) == nullptr)
            co_return;
        writeTrackGroupMixValue(groupId, value, pan);
        // This send takes the group's gain and pan from the editor and does not ask the gate.
        auto sending = editorRows.setTrackGroupMuteSoloNative(groupId);
        co_await sending;
        co_return;
    }
    auto& mix = openProject.rowStates[static_cast<std::size_t>(index)];
    if (auto& held = pan ? mix.pan : mix.gain; held != value)
    {
        held = value;
        services.refreshAudioEditorView({});
    }
    auto sending = pan ? TrameloEngine::setRowPan(index, value) : TrameloEngine::setRowGain(index, value);
    co_await sending;
}

void EditorRowCommands::applyTrackGroupMixValue(std::string_view groupId, double value, bool pan)
{
    if (allowProjectMutation())
        writeTrackGroupMixValue(groupId, value, pan);
}

void EditorRowCommands::writeTrackGroupMixValue(std::string_view groupId, double value, bool pan)
{
    editorRows.writeTrackGroupMixValue(groupId, value, pan);
}

std::vector<TrackGroup> EditorRowCommands::listeningTrackGroups() const
{
    if (! editorRows.usesSessionListening())
        return openProject.trackGroups;
    const auto& collapsedByGroup = stateFields.access.listeningCollapsedByGroupId;
    std::vector<TrackGroup> groups;
    for (const auto& group : openProject.trackGroups)
    {
        auto copy = group;
        copy.muted = editorRows.listeningGroupFlag(group, false);
        copy.soloed = editorRows.listeningGroupFlag(group, true);
        if (const auto found = collapsedByGroup.find(group.id); found != collapsedByGroup.end())
            copy.collapsed = found->second;
        groups.push_back(std::move(copy));
    }
    return groups;
}

async::Task<> EditorRowCommands::toggleSelectedRowMuteFromShortcut()
{
    return toggleSelectedRowFlagFromShortcut(false);
}

async::Task<> EditorRowCommands::toggleSelectedRowSoloFromShortcut()
{
    return toggleSelectedRowFlagFromShortcut(true);
}

// A lead row's own step carries its group's flag, and its header shows the
// flag only while every row of the group has it: alone, the key would set
// the group's bus with nothing lit. So it toggles the group's rows as the
// header does.
async::Task<> EditorRowCommands::toggleSelectedRowFlagFromShortcut(bool solo)
{
    const auto selected = stateFields.selection.selectedRowIndex;
    if (! editorRows.isValidRowIndex(selected))
        co_return;
    std::vector<std::int64_t> rows { selected };
    if (const auto* group = editorRows.trackGroupForLeadRowIndex(selected))
    {
        rows.clear();
        for (const auto rowId : group->rowIds)
            if (const auto index = editorRows.rowIndexForId(rowId); editorRows.isValidRowIndex(index))
                rows.push_back(index);
    }
    const bool value = ! std::all_of(rows.begin(), rows.end(), [this, solo](std::int64_t r) {
        return editorRows.listeningFlag(static_cast<std::size_t>(r), solo);
    });
    for (const auto r : inGroupFlagStepOrder(std::move(rows), value, [selected](std::int64_t r) { return r == selected; }))
    {
        auto setting = solo ? editorRows.setRowSoloedFromUi(r, value) : editorRows.setRowMutedFromUi(r, value);
        co_await setting;
    }
}

std::string EditorRowCommands::mixerDisplayNameForRow(std::int64_t index) const
{
    if (const auto* lead = editorRows.trackGroupForLeadRowIndex(index))
        if (auto name = trimmed(lead->name); ! name.empty())
            return name;
    return editorRows.rowDisplayName(index);
}

} // namespace tramelo
