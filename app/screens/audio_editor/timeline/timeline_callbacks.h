#pragma once

// What the arrangement timeline calls back into the editor with: one
// std::function per request or question the timeline has, named as the
// timeline's own parameters. The timeline changes nothing itself; the editor
// applies each request and builds a fresh description. Asynchronous requests
// return a task the timeline may await.
//
// Records whose own types arrive with their subsystems (effect slots,
// plug-ins, automation target descriptions, comment threads) travel as JSON
// objects until then.

#include "app/core/json_text.h"
#include "app/helpers/timeline/timeline_grid_mode.h"
#include "app/models/automation_point.h"
#include "app/models/effect_param_change.h"
#include "app/models/row_effects_snapshot.h"
#include "app/models/timeline_row.h"
#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/timeline/timeline_clip_move_request.h"
#include "embedding/async/task.h"
#include "embedding/encodable_value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

struct WaveformDetailViewport;

// Why the timeline reports a changed clip selection.
enum class TimelineSelectionChangeOrigin
{
    interaction,    // the user changed it
    reconciliation, // the timeline repaired it after the clip list changed
};

// A dragged sample (a file of the sample browser or the desktop).
struct SampleDragData
{
    std::string path;
    std::string name;
    double durationMs = 0.0;
};

struct TimelineCallbacks
{
    using Row = std::int64_t;
    using Rows = std::vector<std::int64_t>;
    using Clip = const EditorClip&;
    using Clips = std::vector<EditorClip>;

    // ---- Access
    std::function<bool()> canMutateProject;

    // ---- Comments
    std::function<Json(Clip)> commentGeometryForClip;
    std::function<void(std::int64_t timeMicros, std::optional<std::int64_t> clip, std::optional<Row> row, bool focus)> onPlaceComment;
    std::function<std::string(const Json& thread)> commentLocationLabel;
    std::function<void(const Json& thread, const std::string& message)> onAskAiForComment;

    // ---- Clip measures (pure functions of the clip)
    std::function<double(Clip)> clipStartMs;
    std::function<double(Clip)> clipDurationMs;
    std::function<double(Clip)> clipTimelineDurationMs;
    std::function<double(Clip)> clipTrimStartMs;
    std::function<double(Clip)> clipTrimEndMs;
    std::function<double(Clip)> clipSourceDurationMs;
    std::function<std::shared_ptr<const std::vector<double>>(Clip)> clipWaveform;
    std::function<void(const WaveformDetailViewport&)> onWaveformDetailViewport;

    // ---- Automation
    std::function<std::vector<Json>(Row)> automationTargetsForRow;
    std::function<std::string(Row)> selectedAutomationTargetIdForRow;
    std::function<void(Row, const std::string& targetId)> onAutomationTargetSelected;
    std::function<AutomationPoints(Row, const std::string& targetId)> automationPointsForTarget;
    std::function<void(Row, const std::string& targetId, const AutomationPoints&)> onAutomationPointsLive;
    std::function<std::vector<Json>(Row, const std::string& targetId)> automationClipsForTarget;
    std::function<void(Row, const std::string& targetId, const AutomationPoints& before, const AutomationPoints& after)> onAutomationPointsCommitted;
    std::function<async::Task<>(Row, const std::string& targetId)> onRevealAutomationTarget;
    std::function<async::Task<>(Row, const Json& unused)> onSyncRowAutomation;
    std::function<void(Row, const AutomationPoints& before, const AutomationPoints& after)> onRowVolumeAutomationCommitted;

    // ---- Rows
    std::function<void(Row)> onRowSelected;
    std::function<void(Row)> onRowExpandToggled;
    std::function<void()> onAddRow;
    std::function<void()> onAddInstrumentLane;
    std::function<void()> onGroupRows;
    std::function<void()> onCancelRowGrouping;
    std::function<void(Row)> onInsertRowAbove;
    std::function<void(Row)> onInsertRowBelow;
    std::function<void(Row)> onAddAudioFileToRow;
    std::function<void(Row)> onInsertInstrumentLaneAbove;
    std::function<void(Row)> onInsertInstrumentLaneBelow;
    std::function<void(Row)> onChangeInstrumentLane;
    // Awaited: the keyboard's deletion is under way until they end.
    std::function<async::Task<>(Row)> onDeleteRow;
    std::function<async::Task<>(const Rows&)> onDeleteRows;
    std::function<void(Row from, Row to)> onMoveRow;
    // The rows and a signed distance in rows (negative: up).
    std::function<void(const Rows&, std::int64_t distance)> onMoveRows;
    std::function<void(const Rows&)> onDuplicateRows;
    std::function<void(Row, const std::string& name)> onRenameRow;
    std::function<void(const std::string& groupId, const std::string& name)> onRenameRowGroup;
    std::function<void(Row, const std::string& iconId)> onSetRowIcon;
    std::function<void(Row, std::uint32_t colour)> onSetRowColor;
    std::function<void(const Rows&, const std::string& name, std::optional<std::uint32_t> colour)> onCreateRowGroup;
    std::function<void(Row)> onRemoveRowFromGroup;
    std::function<void(const std::string& groupId)> onToggleRowGroupCollapsed;
    std::function<void(Row)> onToggleRowGroupingSelection;

    // ---- Clips
    std::function<async::Task<>(std::int64_t clip, double startMs, Row)> onMoveClip;
    std::function<async::Task<>(const std::vector<TimelineClipMoveRequest>&)> onMoveClips;
    std::function<async::Task<>(std::int64_t clip, double trimStartMs, double trimEndMs, std::optional<double> newStartMs)> onTrimClipLive;
    std::function<void(std::int64_t clip, double trimStartMs, double trimEndMs, double trimStartBeforeMs, double trimEndBeforeMs,
                       double clipStartBeforeMs, std::optional<double> newStartMs)> onTrimClipCommitted;
    std::function<void(std::int64_t clip, double lengthMs, std::optional<double> newStartMs)> onStretchClipResize;
    std::function<async::Task<>(std::int64_t clip)> onStretchClipResizeCommitted;
    std::function<void(std::int64_t clip)> onOpenClipOptions;
    std::function<async::Task<>(std::int64_t clip)> onOpenPitchLab;
    std::function<async::Task<>(std::int64_t clip)> onCreateSampler;
    std::function<bool(std::int64_t clip)> canReplaceSamplerSource;
    std::function<async::Task<>(std::int64_t clip)> onReplaceSamplerSource;
    std::function<void(std::int64_t clip)> onCopyClip;
    std::function<void(const Rows& clips)> onCopyClips;
    std::function<void()> onClearCopiedClip;
    std::function<bool(Row)> canPasteCopiedClipAtRow;
    std::function<async::Task<bool>(Row, double ms)> onPasteClipAt;
    // The pastes of one paint stroke, asked for between these two, are one
    // undo step. The start carries a pointer that expires with the timeline.
    std::function<void(std::weak_ptr<const void> timeline)> onPaintStrokeStarted;
    std::function<void()> onPaintStrokeEnded;
    // The paint tool is offered only with both: without them each copy of a
    // stroke would be a step of its own.
    bool paintStrokesBracketed() const { return onPaintStrokeStarted && onPaintStrokeEnded; }
    std::function<async::Task<bool>(const Rows& clips, double startMs)> onStepDuplicateClips;
    std::function<async::Task<>(std::int64_t clip)> onDeleteClip;
    std::function<async::Task<>(const Rows& clips)> onDeleteClips;
    std::function<void(std::int64_t clip, double ms)> onCutClipAt;
    std::function<async::Task<>(const Rows& clips)> onGlueClips;
    std::function<async::Task<>(std::int64_t clip, double ms)> onStartClipLoopPreview;
    std::function<void(std::int64_t clip, double ms)> onSeekClipLoopPreview;
    std::function<void()> onStopClipLoopPreview;
    // Clips joined the list while an audition of one of them runs.
    std::function<void()> onClipLoopPreviewClipsJoined;
    // The audition is offered only with both: without the second a clip
    // brought back or pasted during it would sound along.
    bool clipAuditionsOffered() const { return onStartClipLoopPreview && onClipLoopPreviewClipsJoined; }
    std::function<void(std::int64_t clip, std::int64_t initialTab)> onOpenMidiClipEditor;
    std::function<bool(std::int64_t clip)> canOpenMidiInstrumentUiForClip;
    std::function<async::Task<>(std::int64_t clip)> onOpenMidiInstrumentUiForClip;
    std::function<async::Task<>(Row, double ms, std::int64_t editorTab, bool openEditor)> onCreateMidiClipInInstrumentLane;
    std::function<void(const Rows& clips, std::int64_t primary, TimelineSelectionChangeOrigin)> onSelectionChanged;
    std::function<void(std::int64_t clip, bool reversed)> onSetClipReversed;
    // Carried for the editor's other views, which call them directly.
    std::function<void(std::int64_t clip, double gain)> onClipGainLive;
    std::function<void(std::int64_t clip)> onToggleClipNormalize;
    std::function<void(std::int64_t clip, double semitones)> onClipPitchLive;
    std::function<void(std::int64_t clip)> onDisableClipTempoFollow;
    std::function<void(std::int64_t clip)> onAdjustClipToTempo;
    std::function<void(std::int64_t clip)> onStretchClipToTempoPreservePitch;
    std::function<async::Task<>(std::int64_t clip)> onDetectClipTempo;
    std::function<async::Task<>(std::int64_t clip)> onStemSeparation;

    // ---- Transport, loop and grid
    std::function<void(double ms)> onScrubTransport;
    std::function<void(std::int64_t startMs, std::int64_t endMs)> onLoopRegionChanged;
    std::function<void(bool)> onLoopEnabledChanged;
    std::function<void(bool snap, TimelineGridMode, std::int64_t divisions)> onSnapSettingsChanged;

    // ---- Row effects
    // {"snapshot", "liveIndex"} per position; empty when the row misses no plug-in.
    std::function<async::Task<std::vector<Json>>(Row)> rowProjectEffectSlots;
    std::function<void(Row, const Json& slot)> onRemoveUnavailableRowEffect;
    std::function<void(Row, std::int64_t from, std::int64_t to)> onReorderRowProjectEffectSlots;
    std::function<async::Task<std::vector<std::string>>(Row)> loadRowEffects;
    std::function<async::Task<std::vector<std::string>>(Row)> loadRowEffectIds;
    // The engine's instance of each effect, in chain order.
    std::function<async::Task<std::vector<std::string>>(Row)> loadRowEffectInstanceIds;
    std::function<async::Task<bool>(Row, std::int64_t effect)> loadRowEffectBypass;
    std::function<async::Task<std::vector<Json>>(Row, std::int64_t effect)> loadRowEffectParameters;
    std::function<async::Task<std::vector<double>>(Row, std::int64_t effect)> loadRowCompressorMeter;
    std::function<async::Task<std::vector<double>>(Row, std::int64_t effect, std::int64_t sampleCount)> loadRowEqWaveform;
    std::function<async::Task<std::vector<double>>(Row, std::int64_t effect, std::int64_t pointCount)> loadRowStereoScope;
    std::function<async::Task<>(Row, const std::string& effectName)> onInsertRowEffect;
    std::function<async::Task<>(Row, std::int64_t index, const std::string& name, bool unavailable)> onRemoveRowEffect;
    std::function<async::Task<>(Row, std::int64_t from, std::int64_t to)> onReorderRowEffects;
    std::function<async::Task<>(Row, std::int64_t index, bool bypassed)> onBypassRowEffect;
    // Values are numbers, bools (switches) or texts (choices, presets).
    std::function<async::Task<>(Row, std::int64_t index, const std::string& parameterId,
                                const embedding::EncodableValue& value)> onRowEffectParamLive;
    std::function<async::Task<>(Row, std::int64_t index, const std::string& parameterId,
                                const embedding::EncodableValue& before, const embedding::EncodableValue& after)> onRowEffectParamCommitted;
    // Several parameters of one effect committed as one undo step with the description.
    std::function<async::Task<>(Row, std::int64_t index, std::vector<EffectParamChange> changes, std::string description)>
        onRowEffectParamsCommitted;
    std::function<async::Task<>(const RowEffectsSnapshot& before, const RowEffectsSnapshot& after)> onRowPresetLoaded;
    // A preset load's host: the engine batch around it, the row's chain as
    // saved (real ids, plug-in state, missing slots) and its full restore,
    // and the load's inserts, which record no step of their own.
    std::function<async::Task<>()> beginEffectGraphBatch;
    std::function<async::Task<>()> endEffectGraphBatch;
    std::function<async::Task<RowEffectsSnapshot>(Row)> captureRowPresetChain;
    std::function<async::Task<>(RowEffectsSnapshot)> restoreRowPresetChain;
    std::function<async::Task<>(Row, const std::string& effectName)> onInsertRowPresetEffect;
    std::function<void(Row, std::int64_t index)> onRowEffectOpened;
    std::function<void(Row)> onCopyRowEffects;
    std::function<void(Row)> onPasteRowEffects;
    std::function<void(Row)> onClearRowEffects;
    std::function<std::vector<Json>()> desktopPluginsForPicker;
    std::function<void(const std::string& pluginId)> onToggleDesktopPluginFavorite;
    std::function<void()> onShowPluginManager;
    // None where the platform cannot host plug-in editor windows.
    std::function<async::Task<bool>(Row, std::int64_t index)> onOpenRowEffectEditor;
    std::function<void(std::function<void(Row)> refresh)> registerRowFxRefresh;
    std::function<void(std::function<void(Row)> refresh)> registerRowFxPlaybackRefresh;
    // The editor's count of undos and redos begun (the effect pages' pending values end when it moves).
    std::function<std::uint64_t()> undoHistoryStepCount;
    std::function<void(Row, std::int64_t index, const std::string& name)> onOnboardingEffectOpened;
    std::function<void(Row, const std::string& name)> onOnboardingEffectAdded;

    // ---- Mix and instruments on the headers
    std::function<void(Row, double gain)> onRowGainLive;
    std::function<void(Row, double before, double after)> onRowGainCommitted;
    std::function<async::Task<>(Row, double pan)> onRowPanLive;
    std::function<void(Row, double before, double after)> onRowPanCommitted;
    std::function<void(Row, bool)> onRowMuted;
    std::function<void(Row, bool)> onRowSoloed;
    std::function<bool(Row)> canOpenInstrumentUiForRow;
    std::function<void(Row)> onOpenInstrumentUiForRow;
    std::function<std::string(const TimelineRow&)> instrumentIconForRow;
    std::function<std::optional<std::string>(Row)> frozenRowDescription;
    std::function<void(Row)> onShowFrozenRowInfo;

    // ---- Navigation and tutorial events
    std::function<void()> onTimelineScrolled;
    std::function<void()> onTimelineZoomed;
    std::function<void(Row, bool expanded)> onRowExpansionChanged;
    std::function<void(Row, std::int64_t tab)> onRowTabSelected;
    std::function<void(Row, bool expanded)> onOnboardingRowExpansionChanged;
    std::function<void(Row, std::int64_t tab)> onOnboardingRowTabSelected;

    // ---- Sample drops
    std::function<async::Task<>(const SampleDragData&, Row, double ms)> onDropSampleOnRow;
    std::function<async::Task<>(const SampleDragData&, double ms)> onDropSampleOnNewRow;
    std::function<void()> externalDropHook;
};

} // namespace tramelo
