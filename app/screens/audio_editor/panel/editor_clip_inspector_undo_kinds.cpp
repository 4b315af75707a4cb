// The clip inspector's saved steps, rebuilt when a project opens.

#include "app/screens/audio_editor/clips/clip_value_undo_actions.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/persisted_undo_command_reader.h"
#include "app/screens/audio_editor/persisted_undo_values.h"

namespace tramelo
{

namespace
{

using InspectorAccess = std::function<EditorClipInspector&()>;

// Registers one kind whose old and new values are read by `read` under
// "old" + key and "new" + key; the step is built on the clip the command
// addresses (by index, or -1, and its trimmed id) or is none.
template <typename Action, typename T, typename Read, typename Apply>
void registerValueKind(PersistedUndoCommandReader& reader, const char* kind, std::string key,
                       std::vector<EditorClip>& clips, Read read, Apply apply,
                       const ClipValueUndoAction::WriteSetAside& writeSetAside, const async::CancellationToken& alive)
{
    // The clip list is captured by reference, so it must outlive the reader this kind is
    // registered with. The applier is tied to the token once, here, so that each step built later
    // shares the same guard.
    reader.registerKind(kind, [&clips, alive, key = std::move(key), read, apply = whileAlive(alive, apply), writeSetAside](
                                  const Json& command, const std::string&) -> EditorUndoActionPtr {
        // One address is enough: an index without an id builds the step, and so does an id with
        // the index passed as -1.
        const auto index = commandInt(command, "clipIndex");
        auto clipId = commandClipId(command);
        if (! index.has_value() && clipId.empty())
            return nullptr;
        // With the key "Gain" the values come from "oldGain" and "newGain". The id is moved from
        // in the same call, which holds because no other argument reads it.
        return std::make_shared<Action>(clips, alive, index.value_or(-1), read(command, "old" + key), read(command, "new" + key),
                                        ApplyClipValue<T>(apply), writeSetAside, std::move(clipId));
    });
}

} // namespace

void registerClipValueUndoKinds(PersistedUndoCommandReader& reader, std::vector<EditorClip>& clips,
                                std::function<EditorClipInspector&()> inspector, async::CancellationToken alive)
{
    // One writer serves all five kinds. It asks for the inspector inside the call, so registering
    // does not make one.
    const auto aside = whileAlive(alive, [inspector](const std::string& clipId, const Json& fields) {
        return inspector().setAsideWriter()(clipId, fields);
    });
    // Makes a reader with a default: with number(2.0), a command that yields no "oldGain" but has
    // "newGain" 1.5 gives a step from 2.0 to 1.5.
    const auto number = [](double fallback) {
        return [fallback](const Json& command, const std::string& key) {
            return commandDouble(command, key).value_or(fallback);
        };
    };
    registerValueKind<SetClipGainAction, double>(
        reader, "clipGain", "Gain", clips, number(2.0),
        [inspector](const EditorClip& clip, const double& gain) { inspector().applyClipGainState(clip, gain); }, aside, alive);
    registerValueKind<SetClipPitchAction, double>(
        reader, "clipPitch", "Pitch", clips, number(0.0),
        [inspector](const EditorClip& clip, const double& semitones) { inspector().applyClipPitchState(clip, semitones); }, aside, alive);
    // A flag that cannot be read counts as false, that is, as playing forward.
    registerValueKind<SetClipReverseAction, bool>(
        reader, "clipReverse", "Reversed", clips,
        [](const Json& command, const std::string& key) { return commandBool(command, key).value_or(false); },
        [inspector](const EditorClip& clip, const bool& reversed) { inspector().applyClipReverseState(clip, reversed); }, aside, alive);
    // Labels as they were written: a saved label is not trimmed again.
    registerValueKind<SetClipLabelAction, std::string>(
        reader, "clipLabel", "Label", clips, [](const Json& command, const std::string& key) { return commandText(command, key); },
        [inspector](const EditorClip& clip, const std::string& label) { inspector().applyClipLabelState(clip, label); }, aside, alive);
    // The snapshot is a nested value: it is first taken out of the command under "oldSnapshot" or
    // "newSnapshot", then parsed by itself.
    registerValueKind<SetClipNormalizeAction, ClipNormalizeSnapshot>(
        reader, "clipNormalize", "Snapshot", clips,
        [](const Json& command, const std::string& key) { return commandClipNormalizeSnapshot(commandValueAt(command, key)); },
        [inspector](const EditorClip& clip, const ClipNormalizeSnapshot& snapshot) {
            inspector().applyClipNormalizeState(clip, snapshot);
        },
        aside, alive);
}

} // namespace tramelo
