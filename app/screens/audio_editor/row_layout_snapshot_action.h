#pragma once

#include "app/models/timeline_row.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/editor_undo_action.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// The rows and track groups at one moment, as copies.
struct RowLayoutSnapshot
{
    std::vector<TimelineRow> rows;
    std::vector<TrackGroup> groups;

    bool operator==(const RowLayoutSnapshot&) const = default;
};

// A row edit recorded after the fact as the layouts before and after it;
// undo and redo make the engine's and the editor's rows match one of them.
class RowLayoutSnapshotAction final : public EditorUndoAction
{
public:
    // Applying a layout keeps in the chains the groups it drops, as they
    // play then, and gives them back to the groups it makes again.
    using Apply = std::function<async::Task<>(const RowLayoutSnapshot&, std::shared_ptr<GroupChains>)>;

    RowLayoutSnapshotAction(std::string description, RowLayoutSnapshot before, RowLayoutSnapshot after, Apply apply,
                            GroupChains dropped = {})
        : text(std::move(description)), before(std::move(before)), after(std::move(after)), apply(std::move(apply)),
          droppedChains(std::make_shared<GroupChains>(std::move(dropped))),
          dropsOrMakesGroups(groupIdsOf(this->before) != groupIdsOf(this->after))
    {
    }

    async::Task<> redo() override { return apply(after, droppedChains); }
    async::Task<> undo() override { return apply(before, droppedChains); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return text; }
    std::optional<Json> toPersistedUndoCommand() const override;
    // A step that drops or makes a group keeps the chain each redo reads; one
    // that keeps every group (a rename, a move, an inserted row) writes as it did.
    bool commandFollowsRedo() const override { return dropsOrMakesGroups; }

    const RowLayoutSnapshot& beforeLayout() const noexcept { return before; }
    const RowLayoutSnapshot& afterLayout() const noexcept { return after; }

private:
    std::string text;
    RowLayoutSnapshot before;
    RowLayoutSnapshot after;
    Apply apply;
    std::shared_ptr<GroupChains> droppedChains;
    bool dropsOrMakesGroups;

    static std::set<std::string> groupIdsOf(const RowLayoutSnapshot& layout)
    {
        std::set<std::string> ids;
        for (const auto& group : layout.groups)
            ids.insert(group.id);
        return ids;
    }
};

} // namespace tramelo
