/*
 * Writes tempo and key steps as JSON commands that carry both ends of the change, so a step read
 * back has what undo and redo need.
 */
#include "app/screens/audio_editor/tempo/project_tempo_actions.h"

#include "app/screens/audio_editor/project_reading_rules.h"

namespace tramelo
{

std::optional<Json> ProjectTempoChangeAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    // Must stay equal to the kind registered with the undo history's reader, which finds the step
    // by it.
    command["type"] = "projectTempo";
    command["before"] = before.toJson();
    command["after"] = after.toJson();
    return command;
}

ProjectKeyChangeAction::ProjectKeyChangeAction(std::string before, std::string after, Apply apply)
    : before(normalizeProjectKey(before)), after(normalizeProjectKey(after)), apply(std::move(apply))
{
}

std::optional<Json> ProjectKeyChangeAction::toPersistedUndoCommand() const
{
    Json command = Json::object();
    command["type"] = "projectKey";
    command["before"] = before;
    command["after"] = after;
    return command;
}

} // namespace tramelo
