#pragma once

#include "app/core/json_text.h"
#include "app/screens/audio_editor/editor_undo_action.h"

#include <functional>
#include <map>
#include <string>

namespace tramelo
{

// Turns persisted undo commands back into live actions, by their "type".
// Each kind is registered once by the code that owns its action class, with
// a builder bound to the editor that is opening the project. "compound" is
// built in: its members rebuild through this same reader.
class PersistedUndoCommandReader
{
public:
    // The command (an object) and the description to use when it has none;
    // answers none when the command cannot be used.
    using Builder = std::function<EditorUndoActionPtr(const Json& command, const std::string& fallbackDescription)>;

    PersistedUndoCommandReader();

    PersistedUndoCommandReader(const PersistedUndoCommandReader&) = delete;
    PersistedUndoCommandReader& operator=(const PersistedUndoCommandReader&) = delete;

    // A kind is matched exactly (case-sensitive); registering one twice is a logic error.
    void registerKind(std::string kind, Builder builder);

    // None for a non-object, a missing or unknown "type", or a builder's none.
    // Errors of the builders (values of the wrong JSON type) propagate.
    EditorUndoActionPtr actionFromCommand(const Json& command, const std::string& fallbackDescription = {}) const;

private:
    EditorUndoActionPtr compoundFromCommand(const Json& command, const std::string& fallbackDescription) const;

    std::map<std::string, Builder> builders;
};

} // namespace tramelo
