/*
 * Builds the editor's right panel on the first call and returns that same panel afterwards. The
 * clip inspector is made first because the panel takes ownership of it. Both reach back into the
 * editor through callbacks that capture this.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/screens/audio_editor/clips/clip_sample_peak.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"

namespace tramelo
{

EditorRightPanel& AudioEditorScreenState2::rightPanel()
{
    // A reference to the stored pointer, so the assignment further down is what later calls find.
    auto& panel = stateObjects.rightPanel;
    if (panel != nullptr)
        return *panel;
    auto inspector = std::make_unique<EditorClipInspector>(
        EditorClipInspector::Session { openProject, stateFields, editorClips, undoHistory.manager(), editorNotices, clipIndex,
                                       waveforms },
        EditorClipInspector::Services {
            [this] { return isShown(); },
            [this](std::function<void()> update) { refreshAudioEditorView(update); },
            [this] { return allowProjectMutation(); },
            [this](std::string kind, Json details) { recordProducerManualEdit(std::move(kind), std::move(details)); },
            [](const AudioTrack& clip) { return measureClipSamplePeak(clip); },
            [this] { editorMeters.setMasterMeterExpandedState(false); } });
    // The effect panel registrations are dereferenced here, so they must exist before the first
    // call. Both the inspector and the panel get the same project, state fields and undo manager,
    // which keeps their edits on one undo history.
    panel = std::make_shared<EditorRightPanel>(
        EditorRightPanel::Session { openProject, stateFields, editorChrome, editorMeters, undoHistory.manager(), editorRows,
                                    editorRowCommands, *stateObjects.fxPanelRegistrations },
        EditorRightPanel::Services {
            [this] { return isShown(); },
            [this](std::function<void()> update) { refreshAudioEditorView(update); },
            [this] { return allowProjectMutation(); },
            [this](const std::string& control, const std::string& surface) { trackUiClick(control, surface); },
            [this](std::string kind, Json details) { recordProducerManualEdit(std::move(kind), std::move(details)); },
            [this] { return services.timelineController(); } },
        std::move(inspector));
    return *panel;
}

} // namespace tramelo
