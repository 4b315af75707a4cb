#pragma once

// The timeline's state: view state only (scroll and zoom, per-row UI state,
// gestures, caches), one member object per concern. It lives from the first
// time the timeline is shown until the editor goes, and reacts to every new
// description the editor builds. It owns none of the objects the description
// names (controller, detail provider, notifiers); it listens to them and
// stops listening when they are replaced or when it ends.

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/screens/audio_timeline_pro/timeline_header_press.h"
#include "app/screens/audio_timeline_pro/timeline_loop_strip.h"
#include "app/screens/audio_timeline_pro/timeline_mix_gesture.h"
#include "app/screens/audio_timeline_pro/timeline_pin_moves.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "app/screens/audio_timeline_pro/waveform_drawing_cache.h"
#include "app/ui/change_notifier.h"

#include <memory>

namespace tramelo
{

class AudioCanvasTimelineController;

class AudioCanvasTimelineState
{
public:
    AudioCanvasTimelineState();
    ~AudioCanvasTimelineState();
    AudioCanvasTimelineState(const AudioCanvasTimelineState&) = delete;
    AudioCanvasTimelineState& operator=(const AudioCanvasTimelineState&) = delete;

    // The description stays alive, at the same address, until the next
    // update or dispose.
    void initState(const AudioCanvasTimeline& view);
    void update(const AudioCanvasTimeline& old, const AudioCanvasTimeline& next);
    void dispose();

    bool isMounted() const noexcept { return mounted; }
    // While the view builds, lays out or paints, publications wait for the
    // end of the frame.
    void setInsideFrame(bool inside) noexcept { insideFrame = inside; }
    bool isInsideFrame() const noexcept { return insideFrame; }

    // Builds and publishes the top controls; deferred, at most once, while
    // inside a frame.
    void publishTopControlsState();

    const TimelineViewport& viewport() const noexcept { return viewportState; }
    TimelineRowUi& rowUi() noexcept { return rowUiState; }
    const TimelineRowUi& rowUi() const noexcept { return rowUiState; }
    const TimelineLoopStrip& loopStrip() const noexcept { return loopState; }
    TimelineTools& tools() noexcept { return toolState; }
    const TimelineHeaderPress& headerPress() const noexcept { return headerPressState; }
    TimelineMixGesture& mixGesture() noexcept { return mixState; }
    const TimelineMixGesture& mixGesture() const noexcept { return mixState; }
    const TimelinePinMoves& pinMoves() const noexcept { return pinMoveState; }
    const WaveformDrawingCache& waveformCache() const noexcept { return waveforms; }
    TimelineClipGestures& clipGestures() noexcept { return clipGestureState; }
    const TimelineClipGestures& clipGestures() const noexcept { return clipGestureState; }
    const TimelineRowVisibility& rowVisibility() const noexcept { return visibility; }

    // The row's gain and pan as shown: a live gesture value over the description's.
    double shownRowGain(std::int64_t row) const;
    double shownRowPan(std::int64_t row) const;

private:
    const AudioCanvasTimeline& view() const noexcept { return *current; }
    AudioCanvasTimelineController* controller() const noexcept;

    // ---- initState's and dispose's steps
    void observeApplicationEvents();
    void listenToDetailProvider(WaveformDetailProvider* provider);
    void stopListeningToDetailProvider();
    void createFocusNode() {}
    void ensureTrackpadListening() {}
    void bindController(AudioCanvasTimelineController* to);
    void unbindController(AudioCanvasTimelineController* from);
    void sizeRowUiToRows() {}
    void listenToSampleDrag(const ui::ValueNotifier<bool>* notifier);
    void listenToPlayhead(const ui::ValueNotifier<std::chrono::microseconds>* notifier);
    void listenToVerticalScroll() {}
    void registerRowFxRefreshers();
    void reportInitialSettingsAfterFrame();
    void cancelHeaderHoldTimer() {}
    void stopClipDragScroll() {}
    void cancelHeaderDragTimer() {}
    void disposeHeaderDragImage() {}
    void cancelDeadZoneHoldTimer() {}
    void cancelDetailViewportTimer() {}
    void disposeVerticalScrollAndFocus() {}

    // ---- Reactions
    void handleMemoryPressure();
    void handleSampleDragChanged();
    void followPlayhead() {}
    void snapToPlayheadAfterFrame();
    void refreshQuantizedPreviews() {}
    void syncQuantizeToTimeSignature();
    void notifySnapSettingsChanged();
    void cancelClipGestureAfterTopologyChange() {}
    void remapSelectionToNewClips() {}
    void resolvePendingPaintPastes() {}
    void carryRowUiByRowId() {}
    void applySingleExpandedRowRule(bool reportCollapsed) { (void) reportCollapsed; }
    void closeAutomationEditorIfRowGone();
    void pruneRowKeyedCaches() {}
    void pruneAutomationClipSelection();
    void clearExternalDropPreview(bool preserveDragContext);
    void refreshRowEffects(std::int64_t row) { (void) row; }
    void refreshRowEffectsDuringPlayback(std::int64_t row) { (void) row; }

    // Runs after the next frame while this state is still shown.
    void afterNextFrame(std::function<void()> step);

    const AudioCanvasTimeline* current = nullptr;
    bool mounted = false;
    bool insideFrame = false;
    // Post-frame work and handed-out functions check it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    TimelineViewport viewportState;
    TimelineRowUi rowUiState;
    TimelineLoopStrip loopState;
    TimelineTools toolState;
    TimelineHeaderPress headerPressState;
    TimelineMixGesture mixState;
    TimelinePinMoves pinMoveState;
    WaveformDrawingCache waveforms;
    TimelineClipGestures clipGestureState;
    TimelineRowVisibility visibility;

    ui::ChangeNotifier::Subscription memoryPressure, sampleDrag, playheadFollow;
    WaveformDetailProvider* detailProvider = nullptr;
};

} // namespace tramelo
