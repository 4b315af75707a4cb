#include "app/screens/audio_editor/automation_undo_actions.h"

#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"

namespace tramelo
{

RowAutomationUndoAction::RowAutomationUndoAction(std::int64_t row, std::optional<std::int64_t> stableRowId,
                                                 ResolveRowIndex resolveRowIndex)
    : rowIndex(row), stableRowId(stableRowId), resolveRowIndex(std::move(resolveRowIndex))
{
}

std::int64_t RowAutomationUndoAction::resolvedRow() const
{
    const auto row = stableRowId.has_value() && resolveRowIndex ? resolveRowIndex(*stableRowId) : rowIndex;
    if (row < 0)
        throw EditorStateError("automation_row_target_missing");
    return row;
}

Json RowAutomationUndoAction::rowCommand(const char* type) const
{
    Json command = Json::object();
    command["type"] = type;
    command["row"] = rowIndex;
    if (stableRowId.has_value())
        command["stableRowId"] = *stableRowId;
    return command;
}

// ---- Volume points

SetAutomationPointsAction::SetAutomationPointsAction(std::int64_t row, std::optional<std::int64_t> stableRowId,
                                                     ResolveRowIndex resolveRowIndex, const AutomationPoints& oldPoints,
                                                     const AutomationPoints& newPoints, ApplyPoints applyPoints,
                                                     SyncToEngine syncToEngine)
    : RowAutomationUndoAction(row, stableRowId, std::move(resolveRowIndex)),
      oldPoints(oldPoints),
      newPoints(newPoints),
      apply(std::move(applyPoints)),
      syncToEngine(std::move(syncToEngine))
{
}

async::Task<> SetAutomationPointsAction::applyPoints(const AutomationPoints& points)
{
    const auto row = resolvedRow();
    apply(row, points);
    auto syncing = syncToEngine(row, points);
    co_await syncing;
}

std::optional<Json> SetAutomationPointsAction::toPersistedUndoCommand() const
{
    auto command = rowCommand("rowAutomation");
    command["oldPoints"] = automationPointsToJson(oldPoints);
    command["newPoints"] = automationPointsToJson(newPoints);
    return command;
}

// ---- One target's points

SetTargetAutomationPointsAction::SetTargetAutomationPointsAction(
    std::int64_t row, std::optional<std::int64_t> stableRowId, ResolveRowIndex resolveRowIndex, std::string targetId,
    const AutomationPoints& oldPoints, const AutomationPoints& newPoints, ApplyPoints applyPoints,
    SyncToEngine syncToEngine)
    : RowAutomationUndoAction(row, stableRowId, std::move(resolveRowIndex)),
      targetId(std::move(targetId)),
      oldPoints(oldPoints),
      newPoints(newPoints),
      apply(std::move(applyPoints)),
      syncToEngine(std::move(syncToEngine))
{
}

async::Task<> SetTargetAutomationPointsAction::applyPoints(const AutomationPoints& points)
{
    const auto row = resolvedRow();
    apply(row, targetId, points);
    auto syncing = syncToEngine(row, targetId, points);
    co_await syncing;
}

std::optional<Json> SetTargetAutomationPointsAction::toPersistedUndoCommand() const
{
    auto command = rowCommand("targetAutomation");
    command["targetId"] = targetId;
    command["oldPoints"] = automationPointsToJson(oldPoints);
    command["newPoints"] = automationPointsToJson(newPoints);
    return command;
}

// ---- One target's automation clips

Json AutomationClipsBaseLane::toJson() const
{
    return exists ? lane.toJson() : Json();
}

std::optional<AutomationClipsBaseLane> AutomationClipsBaseLane::fromJson(const Json& value)
{
    if (value.is_null())
        return AutomationClipsBaseLane {};
    if (! value.is_object())
        return std::nullopt;
    try
    {
        return AutomationClipsBaseLane { true, AutomationLaneSnapshot::fromJson(value) };
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

SetTargetAutomationClipsAction::SetTargetAutomationClipsAction(std::int64_t row, std::string targetId,
                                                               const Clips& oldClips, const Clips& newClips,
                                                               std::optional<AutomationClipsBaseLane> baseLane,
                                                               ApplyClips applyClips, ReadBaseLane readBaseLane,
                                                               SyncToEngine syncToEngine)
    : rowIndex(row),
      targetId(std::move(targetId)),
      oldClips(oldClips),
      newClips(newClips),
      baseLane(std::move(baseLane)),
      apply(std::move(applyClips)),
      readBaseLane(std::move(readBaseLane)),
      syncToEngine(std::move(syncToEngine))
{
}

async::Task<> SetTargetAutomationClipsAction::applyClips(const Clips& clips, bool forward)
{
    // A redo runs before the new clips exist, so the lane it finds is the one beneath them.
    if (forward && ! baseLane.has_value())
        baseLane = readBaseLane(rowIndex, targetId);
    apply(rowIndex, targetId, clips, baseLane.has_value() ? &*baseLane : nullptr);
    auto syncing = syncToEngine(rowIndex, targetId, clips);
    co_await syncing;
}

std::optional<Json> SetTargetAutomationClipsAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "targetAutomationClips";
    command["row"] = rowIndex;
    command["targetId"] = targetId;
    command["oldClips"] = automationClipsToJson(oldClips);
    command["newClips"] = automationClipsToJson(newClips);
    if (baseLane.has_value())
        command["baseLane"] = baseLane->toJson();
    return command;
}

} // namespace tramelo
