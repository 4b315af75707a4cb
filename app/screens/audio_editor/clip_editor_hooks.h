#pragma once

#include "app/core/json_text.h"
#include "app/screens/audio_editor/clip_presence_actions.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "embedding/async/task.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

// What the clip edits ask of the piano roll, the pitch editor, live MIDI
// input, MIDI clips and comment anchoring, which live elsewhere. Their
// owners fill these in; an unset hook does nothing, except where noted.
struct ClipEditorHooks
{
    // After the editor's own fields are updated: the closing work of the
    // editor's view (held notes, preview, panel reports).
    std::function<void()> closeMidiClipEditor;
    std::function<void()> closePitchLabEditor;
    // Points an open editor at the clip at this index.
    std::function<void(std::int64_t clipIndex)> retargetOpenMidiClipEditorToSelection;
    std::function<void(std::int64_t clipIndex)> retargetOpenPitchLabEditorToSelection;
    // Arms or disarms live MIDI input for the selected row after a change of
    // selection or content.
    std::function<async::Task<>()> reconcileLiveMidiArmForSelectedRow;
    // Re-aims live MIDI input at the selection's MIDI clip.
    std::function<async::Task<>()> syncLiveMidiInputTargetClip;
    // A row chosen on the timeline: live MIDI input follows it when no audio
    // take runs; during one, an open piano roll follows it instead.
    std::function<async::Task<>(std::int64_t rowIndex)> armLiveMidiInputForInstrumentRow;
    std::function<void(std::int64_t rowIndex)> retargetOpenPianoRollForRowDuringAudioTake;

    // Re-adds a MIDI clip from a copy (same clip id, new engine id) at the
    // copy's row, start and trims. Unset, the re-add fails: a MIDI clip is
    // never brought back as an audio clip. The copy's row is found again by
    // its id after each wait: when it is gone the clip joins no row, as the
    // row now at its old place must not get it (an undo then fails, finding
    // no clip brought back).
    std::function<async::Task<>(AudioTrack payload)> addMidiTrack;
    // Pastes a copy of a MIDI clip, naming the new clip through joined; unset,
    // a MIDI paste (and so a cut) changes nothing.
    std::function<async::Task<>(EditorClip source, ClipPlacement placement, std::optional<Json> commentSource,
                                ClipJoined joined)>
        pasteMidiTrack;
    // For renders of chosen clips: whether a MIDI clip's hosted plug-in
    // instrument cannot play now (unset: it can), and the engine's id and
    // playback parameters of an instrument (unset: as the clip holds them).
    std::function<bool(const AudioTrack& midiClip)> hostedInstrumentUnplayable;
    std::function<std::string(const std::string& instrumentId)> liveMidiEngineInstrumentId;
    std::function<Json(const std::string& instrumentId, const ParameterMap& parameters)> normalizedInstrumentParamsForPlayback;
    // After a MIDI clip joins: takes its row's hosted plug-in state where the
    // row plays the same instrument and, unless deferred, reapplies it
    // (answering false when the plug-in did not take it). Unset: nothing to
    // restore.
    std::function<async::Task<bool>(EditorClip clip, bool deferRestore)> restoreHostedInstrumentState;
    // Puts a MIDI clip's instrument and events into the engine now (update in
    // place, else reload) and answers whether the clip plays; shows the
    // failure notice when it does not. Unset: no MIDI clip plays, so false.
    std::function<async::Task<bool>(EditorClip clip, std::string failureNotice)> refreshMidiClipEngineNow;
    // A MIDI clip moved onto another instrument row takes that row's
    // instrument: the undo steps that switch it (and its label), for the
    // clip index, the target row and whether the row changes. Unset: none.
    std::function<async::Task<std::vector<EditorUndoActionPtr>>(std::int64_t clipIndex, std::int64_t targetRow,
                                                                bool rowChanges)>
        midiClipDestinationInstrumentActions;
    // The comment sources of the two parts of a clip cut at this source
    // position; unset, the left part keeps the clip's source and the right
    // part has none.
    std::function<std::pair<std::optional<Json>, std::optional<Json>>(const AudioTrack& clip,
                                                                      std::chrono::microseconds sourcePosition)>
        splitCommentSources;
};

} // namespace tramelo
