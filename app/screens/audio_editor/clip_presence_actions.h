#pragma once

#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "embedding/async/cancellation_token.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// Where a clip is (re-)added: its row index, start and source trims.
struct ClipPlacement
{
    std::int64_t row = 0;
    double timeMs = 0.0;
    std::chrono::microseconds trimStart { 0 };
    std::chrono::microseconds trimEnd { 0 };
};

// What an add calls with its clip the moment the clip is in the list. An add
// is judged by this clip, never by the list's length, which other edits that
// finish meanwhile change too.
using ClipJoined = std::function<void(const EditorClip& clip)>;

// The editor's side of the clip presence steps. A step that adds a clip
// relies only on the new clip being appended at the end of the list. The
// engine unloads removed clips first; anything but success throws and the
// clips stay.
struct ClipPresenceSteps
{
    // Moves the clip with this id back to the index (nothing for a blank id
    // or a negative index).
    std::function<void(const std::string& clipId, std::int64_t index)> restoreClipOrder;
    // The editor's lifetime: a step whose engine wait outlives the editor, or
    // that begins after it closed (a compound's member begins after the
    // members before it waited), ends Cancelled there instead of reading or
    // writing the list, calling the engine or calling back.
    async::CancellationToken alive;
};

// Deleting one clip. Redo unloads it from the engine and takes it out of
// the list; undo re-adds a new clip object from the kept template at the
// place it left and moves it back to its index under its own clip id.
class DeleteClipAction final : public EditorUndoAction
{
public:
    using Reinsert = std::function<async::Task<>(EditorClip templateClip, ClipPlacement placement)>;
    using RemovedChanged = std::function<void(const EditorClip& clip, bool removed)>;

    // at: where the clip stands in the list, when the caller knows.
    DeleteClipAction(std::vector<EditorClip>& clips, EditorClip clip, Reinsert reinsert, RemovedChanged onRemovedChanged,
                     ClipPresenceSteps steps, std::int64_t at = -1);

    async::Task<> redo() override;
    async::Task<> undo() override { return restore(true); }
    std::string description() const override;
    std::vector<std::string> restorableAudioFileNames() const override;
    // "clipPresenceDelete" with the template clip's payload and its old index.
    std::optional<Json> toPersistedUndoCommand() const override;

    async::Task<> restore(bool notify);
    // The clip in the list this step deletes: the template itself, else the
    // first clip under its engine clip id.
    std::optional<std::size_t> findClip() const;
    std::vector<EditorClip>& clipList() const noexcept { return clips; }
    // The clip as it last left the list (before that, as the step was made).
    const EditorClip& templateClip() const noexcept { return clip; }
    // The undo puts the clip back as it was, where it stood, and at the list
    // position it held, as it left the list: it may have been moved, trimmed
    // or changed live, or clips above it taken out, while the step waited to
    // run or for the engine. On a redo it is the copy the undo put back.
    void keepWhereItLeft(const EditorClip& leaving, std::int64_t position);
    std::int64_t originalIndex() const noexcept { return index; }

private:
    async::Task<> redoImpl(async::CancellationToken alive);
    async::Task<> restoreImpl(bool notify, async::CancellationToken alive);

    std::vector<EditorClip>& clips;
    EditorClip clip;
    std::int64_t index = -1;
    ClipPlacement placement;
    Reinsert reinsertClip;
    RemovedChanged removedChanged;
    ClipPresenceSteps steps;
};

// Deleting several clips with one engine call. Undo restores them last
// first between the two batch steps and then calls the change step once.
class DeleteClipsAction final : public EditorUndoAction
{
public:
    using ClipsChanged = std::function<async::Task<>(std::vector<EditorClip> clips, bool removed)>;

    DeleteClipsAction(std::vector<std::shared_ptr<DeleteClipAction>> deletions, std::function<async::Task<>()> beforeRestore,
                      std::function<async::Task<>()> afterRestore, ClipsChanged onClipsChanged, ClipPresenceSteps steps);

    async::Task<> redo() override;
    async::Task<> undo() override;
    std::string description() const override { return "Delete clips"; }
    std::vector<std::string> restorableAudioFileNames() const override;
    // A "compound" of the members' deletions.
    std::optional<Json> toPersistedUndoCommand() const override;

    const std::vector<std::shared_ptr<DeleteClipAction>>& deletions() const noexcept { return members; }

private:
    async::Task<> redoImpl(async::CancellationToken alive);
    async::Task<> undoImpl(async::CancellationToken alive);

    std::vector<std::shared_ptr<DeleteClipAction>> members;
    std::function<async::Task<>()> beforeRestore;
    std::function<async::Task<>()> afterRestore;
    ClipsChanged clipsChanged;
    ClipPresenceSteps steps;
};

// Adding a clip (a file or a copy of a clip). The first redo runs the add
// step; undo unloads the added clip and takes it out; every later redo
// re-adds it from the copy saved at the first, under the same clip id.
class AddClipAction : public EditorUndoAction
{
public:
    struct Steps
    {
        // Names its clip through joined, also when it fails after that.
        std::function<async::Task<>(ClipPlacement placement, ClipJoined joined)> add;
        // Re-creates a clip, appended to the list, from the copy the first
        // redo kept (its clip id included).
        std::function<async::Task<>(AudioTrack payload)> addClipFromPayload;
        std::function<async::Task<>(EditorClip removed)> syncRemovedClipFades;
        ClipPresenceSteps presence;
    };

    AddClipAction(std::string description, bool rollBackOwnFailure, std::vector<EditorClip>& clips,
                  ClipPlacement placement, Steps steps);

    async::Task<> redo() override;
    async::Task<> undo() override;
    std::string description() const override { return text; }
    // An add that added nothing is no step to undo.
    bool didChange() const override { return added.has_value(); }
    std::vector<std::string> restorableAudioFileNames() const override;
    // "clipPresenceAdd" with the payload kept at the first redo (else the
    // added clip's); none before anything was added.
    std::optional<Json> toPersistedUndoCommand() const override;

    const std::optional<EditorClip>& addedClip() const noexcept { return added; }

private:
    async::Task<> redoImpl(async::CancellationToken alive);
    async::Task<> undoImpl(async::CancellationToken alive);

    std::string text;
    bool rollBackOwnFailure;
    std::vector<EditorClip>& clips;
    ClipPlacement placement;
    Steps steps;
    std::optional<EditorClip> added;
    std::optional<AudioTrack> payload;
};

// "Add audio clip": a failed add that left a clip behind undoes itself.
std::shared_ptr<AddClipAction> makeAddAudioTrackAction(std::vector<EditorClip>& clips, ClipPlacement placement,
                                                       AddClipAction::Steps steps);
// "Paste audio clip": a failed paste leaves the roll-back to its caller.
std::shared_ptr<AddClipAction> makePasteAudioClipAction(std::vector<EditorClip>& clips, ClipPlacement placement,
                                                        AddClipAction::Steps steps);
// "Paste instrument clip": the same for a copy of a MIDI clip.
std::shared_ptr<AddClipAction> makePasteMidiClipAction(std::vector<EditorClip>& clips, ClipPlacement placement,
                                                       AddClipAction::Steps steps);

// Changing a clip's start and trims (and, for a cut, its comment source).
// A clip the load kept aside because its media went missing takes them into
// its saved entry through writeSetAside. alive is the editor's lifetime,
// which the list shares: an apply that begins after the editor closed ends
// Cancelled.
class TrimClipAction final : public EditorUndoAction
{
public:
    struct Values
    {
        double startSec = 0.0;
        std::chrono::microseconds trimStart { 0 };
        std::chrono::microseconds trimEnd { 0 };
        std::optional<Json> commentSource;
    };
    using Apply = std::function<async::Task<>(const EditorClip& clip)>;

    TrimClipAction(std::vector<EditorClip>& clips, async::CancellationToken alive, std::int64_t clipIndex, Values before,
                   Values after, Apply apply, PreservedTrackFieldsWriter writeSetAside);
    // A step rebuilt from its command: the clip named by its id (by index
    // only without one), its kind as the command gives it.
    TrimClipAction(std::vector<EditorClip>& clips, async::CancellationToken alive, std::int64_t clipIndex,
                   std::string clipId, bool isMidi, Values before, Values after, Apply apply,
                   PreservedTrackFieldsWriter writeSetAside);

    async::Task<> redo() override { return applyValues(after); }
    async::Task<> undo() override { return applyValues(before); }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    std::string description() const override { return "Trim audio clip"; }
    // "trimClip": MIDI trims keep their microseconds, audio trims are whole milliseconds.
    std::optional<Json> toPersistedUndoCommand() const override;

private:
    async::Task<> applyValues(Values values);
    async::Task<> applyImpl(Values values);

    std::vector<EditorClip>& clips;
    async::CancellationToken alive;
    std::int64_t clipIndex;
    std::string clipId;
    bool midi = false;
    Values before;
    Values after;
    Apply apply;
    PreservedTrackFieldsWriter writeSetAside;
};

// Takes an added clip out for an undo step: the engine unloads it (anything
// but success throws and the clip stays), then the object itself, or else the
// clip under its engine clip id, leaves the list. Answers the clip removed;
// ends Cancelled when alive fired before or during the engine call.
async::Task<EditorClip> removeClipForUndoStep(std::vector<EditorClip>& clips, EditorClip clip,
                                              async::CancellationToken alive);

// A clip's presence step rebuilt from a saved history: it adds the clip from
// its payload (and moves it back to its saved index) in one direction and
// removes the clip with the payload's id in the other, whatever action first
// wrote it. A clip the load kept aside because its media went missing leaves
// as its saved entry, which the step keeps (naming its files) and puts back.
class PersistedClipPresenceAction final : public EditorUndoAction
{
public:
    struct Steps
    {
        std::function<async::Task<>(Json payload)> addClipFromPayload;
        std::function<async::Task<>(std::string clipId, std::int64_t fallbackIndex)> removeClip;
        std::function<void(const std::string& clipId, std::int64_t index)> restoreClipOrder;
        // Takes out the kept-aside entry of a clip id no clip in the list carries.
        std::function<std::optional<KeptAsideProjectTrack>(const std::string& clipId)> takeSetAside;
        std::function<void(KeptAsideProjectTrack kept)> putBackSetAside;
    };

    // A blank description becomes "Add audio clip" or "Delete audio clip".
    PersistedClipPresenceAction(bool adds, Json payload, std::string description, std::int64_t fallbackIndex, Steps steps);

    async::Task<> redo() override { return adds ? addClipAtSavedIndex() : removeClipOrSetAside(); }
    async::Task<> undo() override { return adds ? removeClipOrSetAside() : addClipAtSavedIndex(); }
    std::string description() const override { return text; }
    std::vector<std::string> restorableAudioFileNames() const override;
    std::optional<Json> toPersistedUndoCommand() const override;

    // The payload's "clipId", trimmed.
    std::string clipId() const;

private:
    async::Task<> addClipAtSavedIndex();
    async::Task<> removeClipOrSetAside();

    bool adds;
    Json payload;
    std::string text;
    std::int64_t fallbackIndex;
    Steps steps;
    std::optional<KeptAsideProjectTrack> setAside;   // the entry the removal took out
};

// "Cut clip": the paste of the right part runs first; the trim of the left
// part only when the paste changed the project. A failing part rolls back
// what ran; a failing roll-back is a capture roll-back failure.
class CutClipAction final : public CompoundUndoAction
{
public:
    CutClipAction(std::shared_ptr<AddClipAction> paste, std::shared_ptr<TrimClipAction> trim);

    async::Task<> redo() override;
    // A paste that added no clip (a MIDI paste without the MIDI adder) left
    // the project as it was, and the trim never ran.
    bool didChange() const override { return pasteAction->didChange() && pasteAction->addedClip().has_value(); }

private:
    async::Task<> redoImpl();

    std::shared_ptr<AddClipAction> pasteAction;
    std::shared_ptr<TrimClipAction> trimAction;
};

} // namespace tramelo
