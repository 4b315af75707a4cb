/*
 * Passes clip actions from the editor's state to the clip editor services, which are optional
 * callbacks. The popup flags decide whether a retarget is forwarded, and closing a popup clears
 * its flag before the callback runs and the view refreshes. The live MIDI calls do nothing while a
 * MIDI recording runs. A missing callback is skipped quietly, except when a MIDI track is added,
 * which throws.
 */
#include "app/core/text_units.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_state_error.h"

namespace tramelo
{

async::Task<> AudioEditorScreenState2::handleDeleteClip(std::int64_t index)
{
    return handleDeleteClips({ index });
}

async::Task<> AudioEditorScreenState2::addMidiTrack(AudioTrack payload)
{
    // The caller handed over a track to add, so a missing service is an error here instead of a
    // silent loss of the payload.
    if (! services.clipEditors.addMidiTrack)
        throw EditorStateError("midi_clip_add_unavailable");
    auto adding = services.clipEditors.addMidiTrack(std::move(payload));
    co_await adding;
}

void AudioEditorScreenState2::setTabletAudioClipNameField(const std::string& text)
{
    stateFields.rightPanel.tabletAudioClipNameDraft = text;
    // Equal text returns early and leaves the cursor where the user has it; the draft is already
    // stored by then.
    if (tabletAudioClipNameController.text == text)
        return;
    // The cursor goes behind the last character.
    const auto end = utf16Length(text);
    // Start and end are the same, so nothing is selected. They count UTF-16 units: a character
    // outside the basic plane moves the cursor by two.
    tabletAudioClipNameController = { text, end, end };
}

void AudioEditorScreenState2::closeMidiClipEditor()
{
    stateFields.popups.midiClipEditorOpen = false;
    if (services.clipEditors.closeMidiClipEditor)
        services.clipEditors.closeMidiClipEditor();
    refreshAudioEditorView();
}

void AudioEditorScreenState2::closePitchLabEditor()
{
    stateFields.popups.pitchLabEditorOpen = false;
    if (services.clipEditors.closePitchLabEditor)
        services.clipEditors.closePitchLabEditor();
    refreshAudioEditorView();
}

void AudioEditorScreenState2::retargetOpenMidiClipEditorToSelection(std::int64_t clipIndex)
{
    if (stateFields.popups.midiClipEditorOpen && services.clipEditors.retargetOpenMidiClipEditorToSelection)
        services.clipEditors.retargetOpenMidiClipEditorToSelection(clipIndex);
}

void AudioEditorScreenState2::retargetOpenPitchLabEditorToSelection(std::int64_t clipIndex)
{
    if (stateFields.popups.pitchLabEditorOpen && services.clipEditors.retargetOpenPitchLabEditorToSelection)
        services.clipEditors.retargetOpenPitchLabEditorToSelection(clipIndex);
}

async::Task<> AudioEditorScreenState2::reconcileLiveMidiArmForSelectedRow()
{
    if (stateFields.midiRecording.isRecordingMidi || ! isShown() || ! services.clipEditors.reconcileLiveMidiArmForSelectedRow)
        co_return;
    auto reconciling = services.clipEditors.reconcileLiveMidiArmForSelectedRow();
    co_await reconciling;
}

async::Task<> AudioEditorScreenState2::syncLiveMidiInputTargetClip()
{
    // Unlike the arm reconciliation above, this needs permission to change the project as well as
    // support for live clip playback.
    if (! allowProjectMutation() || ! stateFields.liveMidi.supportsLiveMidiClipPlayback
        || stateFields.midiRecording.isRecordingMidi || ! services.clipEditors.syncLiveMidiInputTargetClip)
        co_return;
    auto syncing = services.clipEditors.syncLiveMidiInputTargetClip();
    co_await syncing;
}

} // namespace tramelo
