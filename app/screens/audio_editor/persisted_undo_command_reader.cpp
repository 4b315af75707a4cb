/*
 * Rebuilds an undo action from its JSON command by looking its "type" up in a map of builders. The
 * constructor enters the "compound" builder, whose members go back through the same lookup, so
 * compounds can nest. Any other kind has to be registered before one of its commands is read, or
 * the lookup answers null.
 */
#include "app/screens/audio_editor/persisted_undo_command_reader.h"

#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/persisted_undo_values.h"

#include <stdexcept>
#include <vector>

namespace tramelo
{

PersistedUndoCommandReader::PersistedUndoCommandReader()
{
    // The lambda holds this, which is sound because the reader can be neither copied nor moved.
    registerKind("compound", [this](const Json& command, const std::string& fallbackDescription) {
        return compoundFromCommand(command, fallbackDescription);
    });
}

void PersistedUndoCommandReader::registerKind(std::string kind, Builder builder)
{
    // Tested first because emplace would keep the earlier builder and drop the new one without a
    // word.
    if (builders.count(kind) != 0)
        throw std::logic_error("undo command kind \"" + kind + "\" is registered twice");
    builders.emplace(std::move(kind), std::move(builder));
}

EditorUndoActionPtr PersistedUndoCommandReader::actionFromCommand(const Json& command,
                                                                  const std::string& fallbackDescription) const
{
    if (! command.is_object())
        return nullptr;
    const auto found = builders.find(commandText(command, "type"));
    return found == builders.end() ? nullptr : found->second(command, fallbackDescription);
}

EditorUndoActionPtr PersistedUndoCommandReader::compoundFromCommand(const Json& command,
                                                                    const std::string& fallbackDescription) const
{
    const auto list = command.find("actions");
    if (list == command.end() || ! list->is_array() || list->empty())
        return nullptr;

    // One member that is not a map, or that cannot be rebuilt, makes the whole compound none.
    std::vector<EditorUndoActionPtr> members;
    for (const auto& item : *list)
    {
        if (! item.is_object())
            return nullptr;
        // No fallback is handed down, so a member without a description gets the empty default,
        // not the compound's text.
        auto member = actionFromCommand(item);
        if (member == nullptr)
            return nullptr;
        members.push_back(std::move(member));
    }
    return std::make_shared<CompoundUndoAction>(commandDescription(command, fallbackDescription), std::move(members),
                                                commandBool(command, "batchGraphMutations").value_or(false));
}

} // namespace tramelo
