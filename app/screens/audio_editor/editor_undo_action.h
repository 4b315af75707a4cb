#pragma once

#include "app/core/json_text.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "embedding/async/task.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{

// One undoable edit of the editor. The object carries everything the step
// needs to be undone and redone later (values copied when it is made, the
// identity of its target, callbacks into the editor), so the undo manager
// never knows what it changes. The same object is undone and redone any
// number of times; redo after undo must leave the model as the first redo
// did. Message thread only.
class EditorUndoAction
{
public:
    virtual ~EditorUndoAction() = default;

    // Applies the step; the first run through the manager is the "do".
    virtual async::Task<> redo() = 0;
    // Reverts what redo applied (or what the editor applied itself before it
    // recorded the action after the fact).
    virtual async::Task<> undo() = 0;

    // The English name of the step, shown in the history.
    virtual std::string description() const = 0;

    // Whether the last redo changed anything; read right after redo.
    virtual bool didChange() const { return true; }

    // The step as a persisted command; none keeps it in memory only.
    virtual std::optional<Json> toPersistedUndoCommand() const { return std::nullopt; }
    // Whether a redo may change what the command says (the redo reads afresh
    // something the command carries): the step's record is then made again
    // after each redo, or a save would write what the step no longer restores.
    virtual bool commandFollowsRedo() const { return false; }

    // Base names of the project audio files that this step's undo or redo may
    // bring back, so that clean-ups of the audio folder keep them. Every step
    // answers for itself: a default of "none" once let a step that restores
    // clips lose their files to a save.
    virtual std::vector<std::string> restorableAudioFileNames() const = 0;
};

using EditorUndoActionPtr = std::shared_ptr<EditorUndoAction>;

// The undo steps that change the engine's effect graph (removing or
// reordering effects of a row's or the master chain); a preset change can
// carry one and run it before it applies its saved chain.
class NativeEffectGraphMutationAction : public EditorUndoAction
{
};

// The base names of the clips' files, for the steps that bring clips back.
std::vector<std::string> audioFileNamesOf(const std::vector<EditorClip>& clips);
// The same for clip payloads of persisted commands ("fileName", trimmed):
// one payload, or the map items of a list of them.
std::vector<std::string> audioFileNamesOfPayloads(const Json& payloadOrList);

// A group of steps (a capture, a compound) could not be rolled back whole.
class EditorUndoCaptureRollbackException : public std::runtime_error
{
public:
    EditorUndoCaptureRollbackException() : std::runtime_error("undo_capture_rollback_incomplete") {}
};

// Undoes the actions newest first. A failing undo does not stop the walk:
// the first failure is thrown once every action was tried (and the batch,
// when one was asked for, was ended). A cancelled one does: its editor is gone.
async::Task<> undoEditorActionsInReverse(std::vector<EditorUndoActionPtr> actions, bool forceGraphMutationBatch = false);

} // namespace tramelo
