/*
 * Passes clip editor requests on to the optional callbacks in clipEditors, keeping the popup flags
 * and the tablet name field in step. A callback that is not set makes a call do nothing further,
 * except in addMidiTrack, which fails instead. The popup flags link the methods: closing clears
 * one, and retargeting does nothing while it is clear.
 */
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/editor_state_error.h"

namespace tramelo
{

async::Task<> EditorClips::handleDeleteClip(std::int64_t index)
{
    return handleDeleteClips({ index });
}

async::Task<> EditorClips::addMidiTrack(AudioTrack payload)
{
    if (! clipEditors.addMidiTrack)
        throw EditorStateError("midi_clip_add_unavailable");
    // The task stays in a named local across the wait, since a temporary inside the awaited
    // expression may not be kept safely by every compiler.
    auto adding = clipEditors.addMidiTrack(std::move(payload));
    co_await adding;
}

void EditorClips::setTabletAudioClipNameField(const std::string& text)
{
    stateFields.rightPanel.tabletAudioClipNameDraft = text;
    // Setting equal text again would throw the cursor to the end, so the controller is left alone
    // while the draft is still stored.
    if (tabletAudioClipNameController.text == text)
        return;
    // The cursor goes behind the last character.
    const auto end = utf16Length(text);
    // The length is in UTF-16 units, not bytes: "é" is two bytes in UTF-8 but moves the end by
    // one. Equal start and end select nothing.
    tabletAudioClipNameController = { text, end, end };
}

void EditorClips::closeMidiClipEditor()
{
    // Cleared before the callback runs, so a retarget made from inside it is already ignored.
    stateFields.popups.midiClipEditorOpen = false;
    if (clipEditors.closeMidiClipEditor)
        clipEditors.closeMidiClipEditor();
    refreshAudioEditorView();
}

void EditorClips::closePitchLabEditor()
{
    stateFields.popups.pitchLabEditorOpen = false;
    if (clipEditors.closePitchLabEditor)
        clipEditors.closePitchLabEditor();
    refreshAudioEditorView();
}

void EditorClips::retargetOpenMidiClipEditorToSelection(std::int64_t clipIndex)
{
    if (stateFields.popups.midiClipEditorOpen && clipEditors.retargetOpenMidiClipEditorToSelection)
        clipEditors.retargetOpenMidiClipEditorToSelection(clipIndex);
}

void EditorClips::retargetOpenPitchLabEditorToSelection(std::int64_t clipIndex)
{
    if (stateFields.popups.pitchLabEditorOpen && clipEditors.retargetOpenPitchLabEditorToSelection)
        clipEditors.retargetOpenPitchLabEditorToSelection(clipIndex);
}

async::Task<> EditorClips::reconcileLiveMidiArmForSelectedRow()
{
    // Live arming is left as it is during a MIDI recording or while the editor is not shown.
    if (stateFields.midiRecording.isRecordingMidi || ! isShown() || ! clipEditors.reconcileLiveMidiArmForSelectedRow)
        co_return;
    auto reconciling = clipEditors.reconcileLiveMidiArmForSelectedRow();
    co_await reconciling;
}

async::Task<> EditorClips::syncLiveMidiInputTargetClip()
{
    // Unlike the arm reconcile above, this asks for leave to change the project and does not check
    // whether the editor is shown.
    if (! allowProjectMutation() || ! stateFields.liveMidi.supportsLiveMidiClipPlayback
        || stateFields.midiRecording.isRecordingMidi || ! clipEditors.syncLiveMidiInputTargetClip)
        co_return;
    auto syncing = clipEditors.syncLiveMidiInputTargetClip();
    co_await syncing;
}

} // namespace tramelo
