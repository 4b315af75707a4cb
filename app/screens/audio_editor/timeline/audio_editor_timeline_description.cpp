/*
 * Flattens the editor's state, chrome and layout of one build into a single AudioCanvasTimeline
 * value. Rows, clips, selection and settings are copied in, while the playhead clock, detail
 * tiles, highlighter, lifecycle and drag notifier go in as plain pointers, so their objects must
 * outlive every use of the description. The clip measures are written into the given callbacks
 * near the end, and the callbacks are then moved into the result. Nothing is cached here: a change
 * in the editor reaches the timeline through the next call.
 */
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"

#include "app/helpers/transport/transport_loop.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_app_lifecycle.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcuts.h"
#include "app/screens/audio_editor/shortcuts/editor_desktop_preferences.h"
#include "app/ui/tr.h"

#include <chrono>

namespace tramelo
{

// The callbacks come by value because they are completed here: the clip measures replace whatever
// the caller set, canMutateProject is filled only when empty, and the rest pass through untouched.
// Two of the closures hold state by reference, so state must outlive the returned description too.
AudioCanvasTimeline buildAudioEditorTimelineDescription(AudioEditorScreenState2& state, const EditorChromeFields& chrome,
                                                        const EditorFrameLayout& layout, TimelineCallbacks callbacks)
{
    const auto& project = state.project();
    const auto& fields = state.fields();
    const auto& rows = state.rowsArea();
    AudioCanvasTimeline timeline;

    timeline.rows = project.rows;
    // A listener's own folds, mutes and solos show on the groups they hear.
    timeline.trackGroups = state.rowCommands().listeningTrackGroups();
    // The five vectors below run parallel to rows: each gets exactly one entry per pass, so one
    // index names the same row in all of them.
    const auto rowCount = project.rows.size();
    timeline.rowGains.reserve(rowCount);
    timeline.rowPans.reserve(rowCount);
    timeline.rowMuted.reserve(rowCount);
    timeline.rowSoloed.reserve(rowCount);
    timeline.rowVolumeAutomation.reserve(rowCount);
    for (std::size_t row = 0; row < rowCount; ++row)
    {
        // The saved state may be shorter than the rows: the new-row state stands in.
        const auto mix = row < project.rowStates.size() ? project.rowStates[row] : EditorRowTable::newRowMixState();
        // A group's lead row carries the group bus's fader.
        const auto* lead = rows.trackGroupForLeadRowIndex(static_cast<std::int64_t>(row));
        // With a lead gain of 0.8 and a saved row gain of 1.2 the header shows 0.8. The volume
        // automation below still comes from the row's own mix, also on a lead row.
        timeline.rowGains.push_back(lead != nullptr ? lead->gain : mix.gain);
        timeline.rowPans.push_back(lead != nullptr ? lead->pan : mix.pan);
        timeline.rowVolumeAutomation.push_back(mix.volumeAutomation);
        // Mute and solo are asked of the rows area and not read from mix, so they can differ from
        // the saved row state.
        timeline.rowMuted.push_back(rows.listeningMuted(row));
        timeline.rowSoloed.push_back(rows.listeningSoloed(row));
    }
    timeline.rowGroupingSelectionActive = fields.selection.rowGroupingSelectionActive;
    timeline.rowGroupingSelection = fields.selection.rowGroupingSelection;
    timeline.selectedRowIndex = fields.selection.selectedRowIndex;

    timeline.clips = project.clips;
    timeline.clipTopologyRevision = fields.clips.clipTopologyRevision;
    timeline.clipLayoutRevision = fields.clips.clipLayoutRevision;
    // The pending changes are copied in their own order, and the base revision goes with them in
    // the same build, so list and base belong together.
    const auto& pending = state.clipOperations().pendingLayoutMutations();
    timeline.clipLayoutMutations.assign(pending.begin(), pending.end());
    timeline.clipLayoutMutationBase = fields.clips.clipLayoutMutationBaseRevision;
    timeline.waveformGeneration = fields.clips.clipWaveformRevision;
    timeline.crossfadeMode = project.settings.crossfadeMode;
    timeline.l10n = ui::Translation::currentContext();
    timeline.primarySelectedClipIndex = fields.selection.primarySelectedClipIndex;
    timeline.selectedClipIndices = fields.selection.selectedClipIndices;
    timeline.selectedClipsListRevision = fields.selection.selectedClipsListRevision;
    const auto& clipboard = state.objects();
    // A copied group counts only while it holds clips; an empty one leaves nothing to paste.
    timeline.hasCopiedClips = clipboard.copiedClip.has_value()
                              || (clipboard.copiedClipGroup.has_value() && ! clipboard.copiedClipGroup->empty());

    // The user's bindings at every build, so a remap reaches the timeline's keys at once.
    const auto& bindings = state.objects().desktopPreferences->shortcutBindings();
    timeline.copyClipsShortcut = desktopShortcutBindingFor(bindings, "copy_clips");
    timeline.pasteClipsShortcut = desktopShortcutBindingFor(bindings, "paste_clips");
    timeline.stepDuplicateShortcut = desktopShortcutBindingFor(bindings, "step_duplicate_clips");
    // The timeline tells these bindings apart by position alone, so the order here must stay that
    // of toolShortcuts: select, stretch, paint, cut, delete.
    for (const auto* tool : { "select_tool", "stretch_tool", "paint_tool", "cut_tool", "delete_tool" })
        timeline.toolShortcuts.push_back(desktopShortcutBindingFor(bindings, tool));

    const auto& settings = project.settings;
    timeline.playhead = &chrome.globalAudioClock;
    timeline.followPlayhead = settings.desktopFollowPlayhead;
    // Continuous following is reported only together with following itself; the stored continuous
    // setting alone has no effect.
    timeline.followPlayheadContinuous = settings.desktopFollowPlayhead && settings.desktopFollowPlayheadContinuous;
    // The loop strip shows and edits the loop as it plays: from 0 when kept from before 0.
    const auto loop = playedTransportLoop(settings.loopEnabled, settings.loopStartMs, settings.loopEndMs);
    // All three values come from the one resolved loop, so the flag and the bounds agree; mixing
    // in a raw setting could show a loop that is not the one played.
    timeline.loopEnabled = loop.enabled;
    timeline.loopStartMs = loop.startMs;
    timeline.loopEndMs = loop.endMs;
    timeline.isPlaying = fields.transport.isPlaying;
    timeline.projectDuration = project.projectDuration;
    timeline.tempoBpm = project.tempo;
    timeline.timeSignatureNumerator = project.timeSignatureNumerator;
    timeline.timeSignatureDenominator = project.timeSignatureDenominator;
    timeline.isRecording = fields.recording.isRecordingAudio;
    // Also true while a start is still pending, when isRecording above is false.
    timeline.recordingActiveOrPending = fields.recording.isRecordingAudio || fields.recording.recordingStartPending;

    timeline.waveformDetailProvider = &state.detailTiles();
    timeline.mixHighlighter = &state.mixHighlighter();
    timeline.appLifecycle = state.appLifecycleHooks().appLifecycle;
    timeline.meters = state.meters().sharedMeters();
    timeline.sampleDragActive = fields.sampleBrowser.sampleDragActive;
    timeline.sampleDragNotifier = &state.desktopDrops().sampleDragNotifier();
    // The focus is kept by row id; the timeline marks it by row index.
    if (const auto focus = state.rightPanel().focusedRowEffect())
    {
        // Without a focus the row stays empty and the index keeps its default 0, which then names
        // no effect.
        timeline.focusedEffectRow = focus->row;
        timeline.focusedEffectIndex = focus->index;
    }
    timeline.hasCopiedRowEffects = state.objects().effectsClipboard.has_value();

    timeline.canAddRows = true;
    // The dock lifts the inset by its own offset: 200 gives 268, and no dock leaves the default
    // 68.
    timeline.bottomInset = layout.dockBottomOffset + 68.0;
    timeline.headerWidth = layout.leftPanelWidth;
    timeline.scrollbarInsets = ui::EdgeInsets::only(10.0f, 0.0f, layout.layoutSpec.insets.right, 0.0f);
    timeline.allowMultipleExpandedRows = settings.allowMultipleExpandedRows;
    timeline.expandRowsOnTrackSelect = settings.expandRowsOnTrackSelect;
    // Any one of the three keeps rows open. With closing on outside taps enabled, rows still stay
    // open during the onboarding or a running execution.
    timeline.keepRowsOpenOnOutsideTap = ! settings.closeRowsOnOutsideTap || chrome.dawOnboardingActive || chrome.aiV3ExecutionInProgress;
    timeline.modeLabel = "Pro";

    // The clip measures are pure functions of the clip and the tempo of this build.
    const ClipTempoContext tempo { project.tempo, project.tempoStretchEnabled };
    // Integer division drops the part below a millisecond, toward zero: 1999 us becomes 1.0 and
    // -1500 us becomes -1.0.
    const auto wholeMs = [](std::chrono::microseconds us) { return static_cast<double>(us.count() / 1000); };
    callbacks.clipStartMs = [](const EditorClip& clip) { return clipTimelineStartMs(*clip); };
    // The tempo is captured by value because the closure outlives this function's locals. A tempo
    // change therefore needs a new description before the lengths follow.
    callbacks.clipTimelineDurationMs = [tempo](const EditorClip& clip) { return clipTimelineDurationMs(*clip, tempo); };
    // Both names answer with the same tempo-dependent length; the length for trimming is
    // clipSourceDurationMs.
    callbacks.clipDurationMs = callbacks.clipTimelineDurationMs;
    callbacks.clipTrimStartMs = [wholeMs](const EditorClip& clip) { return wholeMs(clip->trimStartRequested); };
    callbacks.clipTrimEndMs = [wholeMs](const EditorClip& clip) { return wholeMs(clip->trimEndRequested); };
    callbacks.clipSourceDurationMs = [](const EditorClip& clip) { return clipFullDurationMsForTrim(*clip); };
    // Looked up at each call and not at the build, so the timeline gets the waveform data the
    // editor has at that moment.
    callbacks.clipWaveform = [&state](const EditorClip& clip) { return state.clipWaveforms().displayWaveformData(*clip); };
    if (! callbacks.canMutateProject)
        callbacks.canMutateProject = [&state] { return state.canMutateProject(); };
    // The parameter is spent after this move, so further callbacks must be set above it.
    timeline.callbacks = std::move(callbacks);
    return timeline;
}

} // namespace tramelo
