#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"

#include <string>
#include <vector>

namespace tramelo
{

// One step made of several. Members are held, not copied, and are never
// recorded on their own. With batching, each redo and each undo runs inside
// one engine graph-mutation batch, so the engine rewires once at its end.
class CompoundUndoAction : public EditorUndoAction
{
public:
    CompoundUndoAction(std::string description, std::vector<EditorUndoActionPtr> actions,
                       bool batchUndoGraphMutations = false);

    // Members first to last; the first failure stops the walk and leaves the
    // earlier members applied (a capture that made the compound rolls back).
    // The run that makes the step keeps only the members that changed
    // something: one that did nothing then (a refused copy) is no part of it.
    async::Task<> redo() override;
    // Members last to first; a failing member does not stop the others.
    async::Task<> undo() override;

    std::string description() const override { return text; }
    bool didChange() const override;
    // "compound" with every member's command, or none when a member has none.
    std::optional<Json> toPersistedUndoCommand() const override;
    bool commandFollowsRedo() const override;
    // The union of the members' files.
    std::vector<std::string> restorableAudioFileNames() const override;

    const std::vector<EditorUndoActionPtr>& actions() const noexcept { return members; }
    bool batchUndoGraphMutations() const noexcept { return batched; }

private:
    const std::string text;
    std::vector<EditorUndoActionPtr> members;
    const bool batched;
    bool stepped = false;
};

} // namespace tramelo
