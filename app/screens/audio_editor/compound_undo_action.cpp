#include "app/screens/audio_editor/compound_undo_action.h"

#include "app/screens/audio_editor/persisted_undo_snapshots.h"

#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

namespace tramelo
{

CompoundUndoAction::CompoundUndoAction(std::string description, std::vector<EditorUndoActionPtr> actions,
                                       bool batchUndoGraphMutations)
    : text(std::move(description)), members(std::move(actions)), batched(batchUndoGraphMutations)
{
}

async::Task<> CompoundUndoAction::redo()
{
    // Held for the walk: the caller's handle may be the only other owner.
    const auto walk = members;
    const bool batch = batched;
    const bool making = ! std::exchange(stepped, true);
    if (batch)
        co_await TrameloEngine::beginGraphMutationBatch();

    std::exception_ptr failure;
    for (const auto& member : walk)
    {
        try
        {
            co_await member->redo();
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        if (failure != nullptr)
            break;
    }

    // The batch ends on every way out, or the engine would stop rewiring.
    if (batch)
        co_await TrameloEngine::endGraphMutationBatch();
    if (failure != nullptr)
        std::rethrow_exception(failure);
    // Replayed later (a redo, a reopened history), a member that did nothing
    // now could do what the step never did, and one without a command would
    // keep the whole step, and every older one, out of the saved history.
    if (making)
        std::erase_if(members, [](const EditorUndoActionPtr& member) { return ! member->didChange(); });
}

async::Task<> CompoundUndoAction::undo()
{
    stepped = true;
    return undoEditorActionsInReverse(members, batched);
}

bool CompoundUndoAction::didChange() const
{
    for (const auto& member : members)
        if (member->didChange())
            return true;
    return false;
}

std::optional<Json> CompoundUndoAction::toPersistedUndoCommand() const
{
    auto commands = Json::array();
    for (const auto& member : members)
    {
        auto command = member->toPersistedUndoCommand();
        if (! command.has_value())
            return std::nullopt;
        commands.push_back(std::move(*command));
    }
    Json command = Json::object();
    command["type"] = "compound";
    command["description"] = text;
    command["actions"] = std::move(commands);
    if (batched)
        command["batchGraphMutations"] = true;
    // Each member fits alone; together they may not.
    return fittingWithoutKeptGroupChains(std::move(command));
}

bool CompoundUndoAction::commandFollowsRedo() const
{
    return std::any_of(members.begin(), members.end(), [](const auto& member) { return member->commandFollowsRedo(); });
}

std::vector<std::string> CompoundUndoAction::restorableAudioFileNames() const
{
    std::set<std::string> names;
    for (const auto& member : members)
        for (auto& name : member->restorableAudioFileNames())
            names.insert(std::move(name));
    return { names.begin(), names.end() };
}

} // namespace tramelo
