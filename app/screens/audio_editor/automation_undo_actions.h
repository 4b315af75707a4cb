#pragma once

// Undo steps of a row's automation: its volume points, the points of one
// automation target, and the automation clips of one target. Each step keeps
// its own copies of the lists; the apply callbacks copy again into the
// model, so later edits of a lane never reach a step. Message thread only.

#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_lane_snapshot.h"
#include "app/models/automation_point.h"
#include "app/screens/audio_editor/editor_undo_action.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// A step on a row's automation, found again by its stable row id when it has
// one (rows may have moved since), else by its row index.
class RowAutomationUndoAction : public EditorUndoAction
{
public:
    using ResolveRowIndex = std::function<std::int64_t(std::int64_t rowId)>;

    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }

protected:
    RowAutomationUndoAction(std::int64_t row, std::optional<std::int64_t> stableRowId, ResolveRowIndex resolveRowIndex);

    // The row to apply to now; "automation_row_target_missing" when the row id names no row.
    std::int64_t resolvedRow() const;
    // {"type", "row", "stableRowId" when known}.
    Json rowCommand(const char* type) const;

private:
    std::int64_t rowIndex;
    std::optional<std::int64_t> stableRowId;
    ResolveRowIndex resolveRowIndex;
};

class SetAutomationPointsAction final : public RowAutomationUndoAction
{
public:
    using ApplyPoints = std::function<void(std::int64_t row, const AutomationPoints& points)>;
    using SyncToEngine = std::function<async::Task<>(std::int64_t row, const AutomationPoints& points)>;

    SetAutomationPointsAction(std::int64_t row, std::optional<std::int64_t> stableRowId,
                              ResolveRowIndex resolveRowIndex, const AutomationPoints& oldPoints,
                              const AutomationPoints& newPoints, ApplyPoints applyPoints, SyncToEngine syncToEngine);

    async::Task<> redo() override { return applyPoints(newPoints); }
    async::Task<> undo() override { return applyPoints(oldPoints); }
    std::string description() const override { return "Edit volume automation"; }
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    async::Task<> applyPoints(const AutomationPoints& points);

    AutomationPoints oldPoints;
    AutomationPoints newPoints;
    ApplyPoints apply;
    SyncToEngine syncToEngine;
};

class SetTargetAutomationPointsAction final : public RowAutomationUndoAction
{
public:
    using ApplyPoints = std::function<void(std::int64_t row, const std::string& targetId, const AutomationPoints& points)>;
    using SyncToEngine
        = std::function<async::Task<>(std::int64_t row, const std::string& targetId, const AutomationPoints& points)>;

    SetTargetAutomationPointsAction(std::int64_t row, std::optional<std::int64_t> stableRowId,
                                    ResolveRowIndex resolveRowIndex, std::string targetId,
                                    const AutomationPoints& oldPoints, const AutomationPoints& newPoints,
                                    ApplyPoints applyPoints, SyncToEngine syncToEngine);

    async::Task<> redo() override { return applyPoints(newPoints); }
    async::Task<> undo() override { return applyPoints(oldPoints); }
    std::string description() const override { return "Edit automation"; }
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    async::Task<> applyPoints(const AutomationPoints& points);

    std::string targetId;
    AutomationPoints oldPoints;
    AutomationPoints newPoints;
    ApplyPoints apply;
    SyncToEngine syncToEngine;
};

// The target's lane beneath its automation clips. Clips are folded into
// their lane's points at every save and engine push, so a clips step keeps
// the lane it found and puts it back with either list.
struct AutomationClipsBaseLane
{
    bool exists = false;          // the row had a lane for the target ("volume" always has)
    AutomationLaneSnapshot lane;  // for "volume", only its points count

    // The lane's record, or null when there was none.
    Json toJson() const;
    // None when the value is neither a lane nor null.
    static std::optional<AutomationClipsBaseLane> fromJson(const Json& value);
};

// Automation clips carry their own rows, so this step keeps to its row index.
class SetTargetAutomationClipsAction final : public EditorUndoAction
{
public:
    using Clips = std::vector<AutomationClipSnapshot>;
    // base: the lane to put back beneath the clips; null leaves the lane as it is.
    using ApplyClips = std::function<void(std::int64_t row, const std::string& targetId, const Clips& clips,
                                          const AutomationClipsBaseLane* base)>;
    using ReadBaseLane = std::function<AutomationClipsBaseLane(std::int64_t row, const std::string& targetId)>;
    using SyncToEngine = std::function<async::Task<>(std::int64_t row, const std::string& targetId, const Clips& clips)>;

    // Without a base lane, the step takes the lane as it finds it at its next redo.
    SetTargetAutomationClipsAction(std::int64_t row, std::string targetId, const Clips& oldClips,
                                   const Clips& newClips, std::optional<AutomationClipsBaseLane> baseLane,
                                   ApplyClips applyClips, ReadBaseLane readBaseLane, SyncToEngine syncToEngine);

    async::Task<> redo() override { return applyClips(newClips, true); }
    async::Task<> undo() override { return applyClips(oldClips, false); }
    std::string description() const override { return "Edit automation lanes"; }
    std::optional<Json> toPersistedUndoCommand() const override;
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

    std::int64_t row() const noexcept { return rowIndex; }

private:
    async::Task<> applyClips(const Clips& clips, bool forward);

    std::int64_t rowIndex;
    std::string targetId;
    Clips oldClips;
    Clips newClips;
    std::optional<AutomationClipsBaseLane> baseLane;
    ApplyClips apply;
    ReadBaseLane readBaseLane;
    SyncToEngine syncToEngine;
};

} // namespace tramelo
