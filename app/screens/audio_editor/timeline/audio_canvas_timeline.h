#pragma once

// The arrangement timeline's description: every value the view shows, as a
// value of its own (copies of the editor's lists, the clips as the editor's
// shared clip objects), and the callbacks it reports changes through. The
// editor makes one at each build; the view keeps its own state across them
// and compares the old description with the new one.

#include "app/helpers/desktop_editor_prefs.h"
#include "app/l10n/l10n_context.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "app/ui/change_notifier.h"
#include "app/ui/edge_insets.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

class AudioCanvasTimelineController;
class MeterBus;
class MixChangeHighlighter;
class TimelineCommentsControl;
class WaveformDetailProvider;
namespace ui
{
class AppLifecycle;
}

struct AudioCanvasTimeline
{
    // ---- Rows and groups
    std::vector<TimelineRow> rows;
    std::vector<TrackGroup> trackGroups;
    std::vector<double> rowGains; // UI gain scale 0..3
    std::vector<double> rowPans;  // 0..1
    std::vector<bool> rowMuted;   // as the header shows them
    std::vector<bool> rowSoloed;
    std::vector<AutomationPoints> rowVolumeAutomation;
    bool rowGroupingSelectionActive = false;
    std::set<std::int64_t> rowGroupingSelection;
    // The editor's selected row: the row selection moves to it when it or the rows change.
    std::int64_t selectedRowIndex = -1;

    // ---- Clips and selection
    std::vector<EditorClip> clips;
    std::int64_t clipTopologyRevision = 0;
    std::int64_t clipLayoutRevision = 0;
    std::vector<TimelineClipLayoutMutation> clipLayoutMutations; // oldest first
    std::int64_t clipLayoutMutationBase = 0;
    std::int64_t waveformGeneration = 0;
    std::string crossfadeMode;
    std::int64_t primarySelectedClipIndex = -1;
    std::vector<std::int64_t> selectedClipIndices;
    // The clipTopologyRevision whose list the selection names (-1: unknown).
    std::int64_t selectedClipsListRevision = -1;
    bool hasCopiedClips = false;

    // ---- Shortcuts
    DesktopShortcutBinding copyClipsShortcut;
    DesktopShortcutBinding pasteClipsShortcut;
    DesktopShortcutBinding stepDuplicateShortcut;
    std::vector<DesktopShortcutBinding> toolShortcuts; // select, stretch, paint, cut, delete

    // ---- Transport, tempo and recording
    // The published transport position; the ruler and the playhead listen to it.
    const ui::ValueNotifier<std::chrono::microseconds>* playhead = nullptr;
    bool followPlayhead = false;
    bool followPlayheadContinuous = false;
    bool isPlaying = false;
    std::chrono::microseconds projectDuration { 0 };
    double tempoBpm = 120.0;
    std::int64_t timeSignatureNumerator = 4;
    std::int64_t timeSignatureDenominator = 4;
    bool isRecording = false;
    bool recordingActiveOrPending = false;
    std::optional<std::int64_t> recordingPreviewRowIndex;
    double recordingStartMs = 0.0;
    std::vector<double> recordingPeaks;
    std::vector<double> recordingPeakTimesMs;

    // ---- Loop
    bool loopEnabled = false;
    std::int64_t loopStartMs = 0;
    std::int64_t loopEndMs = 0;

    // ---- Effects
    std::optional<std::int64_t> focusedEffectRow;
    std::int64_t focusedEffectIndex = 0;
    bool hasCopiedRowEffects = false;

    // ---- Shared objects the view reads; owned by the editor
    AudioCanvasTimelineController* controller = nullptr;
    WaveformDetailProvider* waveformDetailProvider = nullptr;
    MixChangeHighlighter* mixHighlighter = nullptr;
    // The application's lifecycle; the rows' effect visuals run only while it is resumed.
    ui::AppLifecycle* appLifecycle = nullptr;
    // None: the comment tool cannot be chosen.
    TimelineCommentsControl* commentsController = nullptr;
    // The live row levels; the header meters listen to it. Held, not only
    // named: the editor makes a new bus when the row count changes, and this
    // description may be read until the next one comes.
    std::shared_ptr<MeterBus> meters;
    bool sampleDragActive = false;
    const ui::ValueNotifier<bool>* sampleDragNotifier = nullptr;

    // ---- Layout and behaviour
    bool canAddRows = true;
    double bottomInset = 68.0;
    double headerWidth = 272.0;
    ui::EdgeInsets scrollbarInsets;
    bool allowMultipleExpandedRows = false;
    bool expandRowsOnTrackSelect = false;
    bool keepRowsOpenOnOutsideTap = false;
    std::string modeLabel = "Pro";
    L10nContext l10n; // the language of the timeline's own texts

    TimelineCallbacks callbacks;
};

} // namespace tramelo
