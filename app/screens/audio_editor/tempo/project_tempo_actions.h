#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/persisted_undo_snapshots.h"

#include <functional>
#include <string>

namespace tramelo
{

// "Change tempo settings": recorded once a run of tempo and metre edits has
// settled, or by a programmatic tempo change; undo and redo apply a whole snapshot.
class ProjectTempoChangeAction final : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(ProjectTempoSnapshot snapshot)>;

    ProjectTempoChangeAction(ProjectTempoSnapshot before, ProjectTempoSnapshot after, Apply apply)
        : before(std::move(before)), after(std::move(after)), apply(std::move(apply))
    {
    }

    async::Task<> redo() override { return apply(after); }
    async::Task<> undo() override { return apply(before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Change tempo settings"; }
    std::optional<Json> toPersistedUndoCommand() const override;

    const ProjectTempoSnapshot& beforeSnapshot() const noexcept { return before; }
    const ProjectTempoSnapshot& afterSnapshot() const noexcept { return after; }

private:
    ProjectTempoSnapshot before;
    ProjectTempoSnapshot after;
    Apply apply;
};

// "Change project key": the key texts before and after, normalised.
class ProjectKeyChangeAction final : public EditorUndoAction
{
public:
    using Apply = std::function<async::Task<>(std::string key)>;

    ProjectKeyChangeAction(std::string before, std::string after, Apply apply);

    async::Task<> redo() override { return apply(after); }
    async::Task<> undo() override { return apply(before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Change project key"; }
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    std::string before;
    std::string after;
    Apply apply;
};

} // namespace tramelo
