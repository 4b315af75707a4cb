#pragma once

// The clip inspector of the right panel: which clip it shows, following the
// clip selection and surviving the moments in which its clip is replaced;
// the clip's live gain and pitch, and the undoable commits of gain, pitch,
// name, reverse and normalisation; the tempo-mode entries; the capture
// deck's label of the selected clip. Message thread only.

#include "app/screens/audio_editor/editor_clip.h"
#include "app/screens/audio_editor/producer_manual_edit.h"
#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class ClipOperationIndex;
class ClipWaveformExtractor;
class EditorUndoAction;
struct ClipNormalizeSnapshot;
class EditorClips;
class EditorNotices;
class EditorUndoManager;
class PersistedUndoCommandReader;
struct AudioTrack;
struct EditorRightPanelFields;
struct EditorStateFields;
struct ProjectModel;

// Whether the resolution that waited for the frame still applies: the
// inspector shows the pending clip and that clip is gone.
bool audioEditorShouldApplyScheduledMissingClipResolution(const std::optional<std::string>& shownId,
                                                          const std::optional<std::string>& pendingId,
                                                          bool pendingClipExists);
// The trimmed text when it is not blank and differs from the current label; else none.
std::optional<std::string> audioEditorNormalizedClipInspectorRename(const std::string& currentLabel, const std::string& text);
// "+0.0st", "-3.5st".
std::string clipPitchValueText(double semitones);

class EditorClipInspector;

// Rebuilds the inspector's saved steps ("clipGain", "clipPitch",
// "clipReverse", "clipLabel", "clipNormalize") on the live clip list. The
// inspector is asked for at each apply: it is made when first used. An apply
// after the editor's lifetime ended ends its step Cancelled.
void registerClipValueUndoKinds(PersistedUndoCommandReader& reader, std::vector<EditorClip>& clips,
                                std::function<EditorClipInspector&()> inspector, async::CancellationToken alive);

class EditorClipInspector
{
public:
    static constexpr double maxGain = 3.0;
    static constexpr double maxPitch = 12.0;
    static constexpr double pitchStep = 0.5;
    static constexpr std::size_t maxNameLength = 48;

    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorClips& clips;
        EditorUndoManager& undoManager;
        EditorNotices& notices;
        ClipOperationIndex& clipIndex;
        ClipWaveformExtractor& waveforms;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        // A state update, then the editor's rebuild (neither once it is not shown).
        std::function<void(std::function<void()> update)> refresh;
        std::function<bool()> canMutateProject;
        RecordProducerManualEdit recordProducerManualEdit;
        // The clip's linear sample peak, none when it cannot be measured.
        std::function<async::Task<std::optional<double>>(const AudioTrack& clip)> measureClipSamplePeak;
        // The master rack leaves the right panel (it would stand over the clip's options).
        std::function<void()> hideMasterRack;
    };

    EditorClipInspector(Session session, Services services);
    ~EditorClipInspector();

    EditorClipInspector(const EditorClipInspector&) = delete;
    EditorClipInspector& operator=(const EditorClipInspector&) = delete;

    // ---- Which clip is shown
    void openTabletAudioClipOptions(std::int64_t clipIndex);
    void closeTabletAudioClipOptions();
    void switchOpenClipInspectorTarget(const std::string& shownClipId, const std::string& newClipId);
    void retargetOpenClipInspectorToSelection(std::int64_t primarySelectedClipIndex, TimelineSelectionChangeOrigin origin);
    void scheduleMissingClipInspectorResolution(const std::string& clipId,
                                                std::optional<std::string> replacementClipId = std::nullopt);
    void cancelPendingMissingClipInspectorResolution();
    std::optional<std::int64_t> tabletAudioClipOptionsIndex() const;
    // The id set while it names no clip: the resolution is scheduled (the panel's first step).
    void resolveMissingShownClip();

    // ---- Live values and their commits
    async::Task<> setClipGainLive(std::int64_t clipIndex, double gain);
    async::Task<> setClipPitchLive(std::int64_t clipIndex, double semitones);
    async::Task<> commitTabletAudioClipGain(std::string clipId);
    async::Task<> commitTabletAudioClipPitch(std::string clipId);
    // The sliders' gestures and the pitch step buttons; each acts only while changes are allowed.
    void clipGainDragStarted(const std::string& clipId);
    void clipGainDragged(const std::string& clipId, double gain);
    void clipGainDragEnded(const std::string& clipId);
    void clipPitchDragStarted(const std::string& clipId);
    void clipPitchDragged(const std::string& clipId, double semitones);
    void clipPitchDragEnded(const std::string& clipId);
    // The drags a view still held as it went: they end as their releases
    // would, in a later turn, since their step refreshes the editor and the
    // view goes while the panel replaces its body.
    void endDragsOfGoneView(const std::string& clipId, bool gain, bool pitch);
    // One half-semitone step up (direction 1) or down (-1), committed at once.
    void stepClipPitch(const std::string& clipId, int direction);
    // Ends the gain and pitch gestures still under way at the value they
    // play, as their release would; the rest of that press (its moves, its
    // release) then changes nothing.
    void endGesturesUnderWay();

    // ---- Rename
    void beginTabletAudioClipRename();
    void clipNameDraftChanged(const std::string& text);
    async::Task<> finishTabletAudioClipRename(std::string clipId, std::string text);
    async::Task<> renameAudioClipFromPanel(std::string clipId, std::string text);
    // Set when the name field should take (true) or lose (false) the focus;
    // the view takes the request at its refresh.
    std::optional<bool> takeNameFieldFocusRequest();

    // ---- Reverse, normalise, tempo mode
    async::Task<> setAudioClipReversedFromPanel(std::int64_t clipIndex, bool reversed);
    async::Task<> handleToggleClipNormalize(std::int64_t clipIndex, bool enable);
    async::Task<std::optional<double>> clipSamplePeakForNormalize(const AudioTrack& clip);
    async::Task<> handleStretchClipToTempoPreservePitch(std::int64_t clipIndex);
    async::Task<> handleAdjustClipToTempo(std::int64_t clipIndex);
    async::Task<> handleDisableClipTempoFollow(std::int64_t clipIndex);

    // The persisted steps' appliers: the value into the clip, its visuals marked, a rebuild.
    void applyClipGainState(const EditorClip& clip, double gain);
    void applyClipPitchState(const EditorClip& clip, double semitones);
    void applyClipReverseState(const EditorClip& clip, bool reversed);
    void applyClipLabelState(const EditorClip& clip, const std::string& label);
    // Where a step on a clip the load kept aside writes its value: the clips' writer.
    std::function<bool(const std::string& clipId, const Json& fields)> setAsideWriter();
    void applyClipNormalizeState(const EditorClip& clip, const ClipNormalizeSnapshot& snapshot);

    // "No clip selected", "2 clips selected", the one clip's trimmed label or "Selected clip".
    std::string captureDeckSelectedClipLabel() const;

    bool canMutateProject() const { return services.canMutateProject(); }

private:
    using Alive = async::CancellationToken;
    EditorRightPanelFields& own() noexcept;
    const EditorRightPanelFields& own() const noexcept;
    std::optional<std::int64_t> indexOf(const std::optional<std::string>& clipId) const;
    std::optional<EditorClip> clipAt(std::int64_t index) const;
    void showClip(std::int64_t clipIndex);
    void endRenameAndGestures();
    void runMissingClipResolution();
    void requestNameFieldFocus(bool focused);
    async::Task<> setClipValueLive(std::int64_t clipIndex, double value, bool pitch);
    // Into the clip, the view and the engine, without asking the gate.
    async::Task<> showAndSendClipValue(EditorClip clip, double value, bool pitch);
    async::Task<> commitClipValue(std::string clipId, bool pitch);
    // The gesture's step from the value it started at to the clip's value.
    async::Task<> recordClipValue(std::string clipId, double start, bool pitch, Alive alive);
    async::Task<> recordClipValueNow(std::string clipId, double start, bool pitch);
    void clipVisualsChanged();
    async::Task<> renameBody(std::string clipId, std::string text, Alive alive);
    async::Task<> finishRenameBody(std::string clipId, std::string text, Alive alive);
    async::Task<> normalizeBody(std::int64_t clipIndex, bool enable, Alive alive);
    async::Task<> executeAndRecord(std::shared_ptr<EditorUndoAction> action, std::string kind, Json details, Alive alive);

    Session session;
    Services services;
    std::optional<bool> nameFieldFocusRequest;
    async::CancellationSource lifetime;
};

} // namespace tramelo
