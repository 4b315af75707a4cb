#pragma once

#include "app/models/timeline_row.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/editor_undo_action.h"

#include <functional>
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
    using Apply = std::function<async::Task<>(const RowLayoutSnapshot&)>;

    RowLayoutSnapshotAction(std::string description, RowLayoutSnapshot before, RowLayoutSnapshot after, Apply apply)
        : text(std::move(description)), before(std::move(before)), after(std::move(after)), apply(std::move(apply))
    {
    }

    async::Task<> redo() override { return apply(after); }
    async::Task<> undo() override { return apply(before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return text; }
    std::optional<Json> toPersistedUndoCommand() const override;

    const RowLayoutSnapshot& beforeLayout() const noexcept { return before; }
    const RowLayoutSnapshot& afterLayout() const noexcept { return after; }

private:
    std::string text;
    RowLayoutSnapshot before;
    RowLayoutSnapshot after;
    Apply apply;
};

} // namespace tramelo
