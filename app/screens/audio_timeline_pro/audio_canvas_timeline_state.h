#pragma once

// The timeline's state: view state only (scroll and zoom, per-row UI state,
// gestures, caches), one member object per concern. It lives from the first
// time the timeline is shown until the editor goes, and reacts to every new
// description the editor builds. It owns none of the objects the description
// names (controller, detail provider, notifiers); it listens to them and
// stops listening when they are replaced or when it ends.

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/timeline_clip_gesture_previews.h"
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"
#include "app/screens/audio_timeline_pro/timeline_header_press.h"
#include "app/screens/audio_timeline_pro/timeline_horizontal_scrollbar.h"
#include "app/screens/audio_timeline_pro/timeline_loop_strip.h"
#include "app/screens/audio_timeline_pro/timeline_mix_gesture.h"
#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"
#include "app/screens/audio_timeline_pro/timeline_pan_zoom.h"
#include "app/screens/audio_timeline_pro/timeline_comment_pins.h"
#include "app/screens/audio_timeline_pro/timeline_comments_control.h"
#include "app/screens/audio_timeline_pro/timeline_key_event.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_menu.h"
#include "app/screens/audio_timeline_pro/timeline_row_panels.h"
#include "app/screens/audio_timeline_pro/timeline_row_ui.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_sample_drop.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_vertical_scroll.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "app/screens/audio_timeline_pro/timeline_waveform_detail_viewport.h"
#include "app/screens/audio_timeline_pro/waveform_drawing_cache.h"
#include "app/ui/change_notifier.h"
#include "tramelo_engine/meter_frame.h"

#include <map>
#include <memory>

namespace juce
{
class ModifierKeys;
struct MouseWheelDetails;
}


namespace tramelo
{

class AudioCanvasTimelineController;
struct TimelinePainterInputs;

class AudioCanvasTimelineState
{
public:
    explicit AudioCanvasTimelineState(TimelineStateHost& host);
    ~AudioCanvasTimelineState();
    AudioCanvasTimelineState(const AudioCanvasTimelineState&) = delete;
    AudioCanvasTimelineState& operator=(const AudioCanvasTimelineState&) = delete;

    // The description stays alive, at the same address, until the next
    // update or dispose.
    void initState(const AudioCanvasTimeline& view);
    void update(const AudioCanvasTimeline& old, const AudioCanvasTimeline& next);
    void dispose();
    // The editor is being left while a clip, gain or pan gesture is still
    // held: each ends as its release would, with its one undo step.
    void finishHeldGestures();

    bool isMounted() const noexcept { return mounted; }
    // While the view builds, lays out or paints, publications wait for the
    // end of the frame.
    void setInsideFrame(bool inside) noexcept { insideFrame = inside; }
    bool isInsideFrame() const noexcept { return insideFrame; }

    // Builds and publishes the top controls; deferred, at most once, while
    // inside a frame.
    void publishTopControlsState();

    const TimelineViewport& viewport() const noexcept { return viewportState; }
    TimelineViewport& viewport() noexcept { return viewportState; }
    const TimelineRowGeometry& rowGeometry() const noexcept { return geometry; }
    TimelineVerticalScroll& verticalScrollController() noexcept { return verticalScroll; }
    const AudioCanvasTimeline* description() const noexcept { return current; }
    TimelineStateHost& stateHost() noexcept { return host; }

    // ---- Build: the first step of every layout of the timeline
    void prepareBuild();
    double headerWidth() const noexcept;
    double masterAutomationLanePaintHeight() const noexcept { return 0.0; } // no master lane yet
    double snackBarClearance() const noexcept { return snackClearance; }
    void setLayoutSpecFromWindowWidth(double windowWidth) noexcept;

    // ---- Pinch and two-finger navigation. A scale gesture's start takes the
    // onboarding baselines, and the zoom and scroll it scales from when it pans.
    void beginScaleGesture(bool pan);
    // One pan/zoom step: the zoom scales from the gesture's start about the
    // focal x; two or more pointers pan.
    void handlePanZoomUpdate(const TimelinePanZoomUpdate& update);
    // A trackpad gesture over the comment overlay or an automation graph;
    // local x less the area's inset from the canvas' left edge is canvas x.
    void onTrackpadPanZoomStart();
    // A wheel turn over the timeline: the comment draft and the instrument
    // lane's region popup go; the turn itself is left to the scroll views.
    void onTimelineScrollSignal();
    void onTrackpadPanZoomUpdate(double scale, double localX, double timelineInset);
    void onTrackpadPanZoomEnd();
    // One step of a trackpad pinch as JUCE reports it: the scale since the last step.
    void onTrackpadMagnify(double factor, double localX, double timelineInset);
    const TimelinePanZoomGesture& panZoomGesture() const noexcept { return panZoom; }

    // ---- Tools, quantize and magnet: the comment tool needs the view's
    // comments control; a read-only project allows only Select and Comment.
    void selectTimelineTool(TimelineTool tool);
    // Each opens below the anchor (global coordinates) and completes when it closes.
    async::Task<> showToolMenu(std::optional<juce::Rectangle<float>> anchorRect = std::nullopt);
    async::Task<> showQuantizeMenu(std::optional<juce::Rectangle<float>> anchorRect = std::nullopt);
    // What a menu closed with: none changes nothing.
    void applyToolMenuChoice(const std::optional<std::string>& value);
    void applyQuantizeMenuChoice(std::optional<std::int64_t> value);
    void toggleMagnetFromRuler();

    // ---- Keyboard: the focus node's keys; what is not handled goes on to the editor
    bool handleTimelineKeyEvent(const TimelineKeyEvent& event);
    static bool matchesTimelineShortcut(const TimelineKeyEvent& event, const DesktopShortcutBinding& binding);
    std::optional<TimelineTool> timelineToolForShortcutEvent(const TimelineKeyEvent& event) const;
    static bool matchesDefaultToolNumpadShortcut(const TimelineKeyEvent& event, const DesktopShortcutBinding& binding, std::size_t position);
    bool hasTimelineEscapeDismissibleOverlay() const noexcept;
    bool dismissTimelineEscapeOverlay();
    bool collapseExpandedTimelineState();
    // The keyboard focus for the timeline, when its focus node can take it.
    void requestTimelineFocus();
    // Whether a text field holds the focus; the real focus unless a test replaces it.
    std::function<bool()> textEntryFocused;

    // ---- Comment pins (shown while the comments controller is given and enabled)
    TimelineCommentsControl* enabledCommentsController() const;
    bool commentToolActive() const { return clipGestureState.commentToolActive(); }
    std::vector<CommentPinPlacement> commentPinPlacements();
    // The overlay's gestures: offset is the pointer's travel since the move
    // began; a pan's offset the travel since the last event.
    void beginCommentMove(const CommentPinPlacement& placement);
    void moveCommentPin(const CommentPinPlacement& placement, juce::Point<double> offset);
    void finishCommentMove();
    void cancelCommentMove();
    void panTimelineFromCommentOverlay(juce::Point<double> offset);
    void revealComment(std::optional<std::int64_t> row, double timeMs);
    void leaveCommentTool();

    // ---- Horizontal viewport
    TimelineViewportInputs viewportInputs() const;
    double currentPlayheadMs() const noexcept;
    void setScrollOffsetFromHorizontalScrollbar(double ms, double viewportWidth);
    void panTimelineByMs(double deltaMs);
    void ensurePlayheadVisibleInViewport();
    void snapDesktopFollowPlayhead();
    // Continuous follow for the build of the playback-driven layers; the x to
    // draw the playhead at.
    double syncPlaybackViewport(double playheadPx);

    // ---- Vertical offset copy and rows
    void syncVerticalScrollOffsetFromController(bool clampToExtent = false);
    void syncVerticalScrollOffsetAfterGeometryChange();
    void ensureRowVisibleInViewport(std::int64_t rowIndex);
    // One pixel of wheel per pixel of rows; a mostly sideways or sub-pixel
    // turn is left alone. Whether it was taken.
    bool handleVerticalTimelineWheel(const juce::MouseWheelDetails& wheel);
    // The wheel over the header column and the wrapped areas: as above, but
    // never while Control is held.
    bool handleVerticalTimelinePointerSignal(const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel);
    // A wheel turn over the canvas or an open row panel: the scroll signal,
    // then the rows' scroll when they may scroll. Whether it was taken.
    bool handleCanvasWheel(const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel);
    // Whether the rows may be scrolled by dragging or by the wheel over them:
    // not for the Delete tool, nor while a clip drag is armed or runs or an
    // automation point moves.
    bool rowsScrollable() const noexcept;

    // ---- Dropped samples
    void clearExternalSampleDropPreview(bool preserveDragContext) { clearExternalDropPreview(preserveDragContext); }
    TimelineSampleDropPreview& sampleDrop() noexcept { return sampleDropState; }
    const TimelineSampleDropPreview& sampleDrop() const noexcept { return sampleDropState; }
    // After the next frame, while shown: a new row or an audio row gets the
    // sample; an instrument (MIDI) row gets nothing.
    void deliverSampleDropAfterFrame(const SampleDropPlacement& placement, const SampleDragData& data);

    // ---- Row rail, for the timeline height h
    TimelineRailGeometry railGeometry(double height) const;
    void setTabletRowHeightScale(double scale);
    void jumpTabletVerticalScroll(double offset, double height);
    void handleTabletRailDragStart(double localY, double globalY, double height);
    void handleTabletRailDragUpdate(double globalY, double height);
    void handleTabletRailDragEnd();
    TimelineRowUi& rowUi() noexcept { return rowUiState; }
    const TimelineRowUi& rowUi() const noexcept { return rowUiState; }

    // ---- Rows: selection (reported through onRowSelected)
    void focusRowSelection(std::int64_t row);
    void selectSingleRow(std::int64_t row);
    void toggleRowInSelection(std::int64_t row);
    void applyRowRangeSelection(std::int64_t row);
    // Visible source rows from min(a, b) to max(a, b), ascending.
    std::vector<std::int64_t> visibleSourceRowsInRange(std::int64_t a, std::int64_t b) const;

    // ---- Rows: expansion
    bool allowsMultipleExpandedRows() const noexcept { return current != nullptr && current->allowMultipleExpandedRows; }
    void expandRowForFocusedTarget(std::int64_t row);
    void applyExclusiveRowExpansion(std::int64_t row, bool expanded);
    std::optional<std::int64_t> liveRecordingRowToKeepExpanded() const noexcept;
    std::optional<std::int64_t> recordingRowToKeepOpen() const noexcept;
    void enforceSingleExpandedRowIfNeeded(bool notify = false);
    void notifyRowExpansionChanges(const std::vector<bool>& previous, bool notifyToggle = false);
    void ensureRowExpanded(std::int64_t row, std::int64_t tab = 0);
    void collapseExpandedRows();
    // A tab of a row with its reports, and the state change alone.
    void setExpandedTabForRow(std::int64_t row, std::int64_t tab);
    void applyExpandedTabStateForRow(std::int64_t row, std::int64_t tab);

    // ---- Rows: closing them for a tap outside them
    void closeExpandedRowsForOutsideTap();
    bool hasClosableExpandedRows() const noexcept;
    // An overlay that Escape would close is open.
    bool hasRowDismissibleOverlay() const noexcept;
    // One window: the view id names none of several.
    bool pointerKeepsOpenRowChrome(juce::Point<float> global, std::int64_t viewId) const;
    // Every press of the view, wherever it lands.
    void onOutsideRowPointerDown(int pointer, juce::Point<float> global);
    void onOutsideRowPointerUp(int pointer, juce::Point<float> global);
    void onOutsideRowPointerCancel(int pointer);
    void clearOutsideRowPointer() noexcept { rowUiState.outsidePointer.reset(); }

    // ---- Rows: effects panels register their refreshers by row id
    void registerRowFxRefresh(std::int64_t rowId, std::function<void()> refresh, std::function<void()> playbackRefresh);
    void refreshRowFx(std::int64_t row);
    void refreshRowFxPlayback(std::int64_t row);

    // ---- Row headers
    // Whether the editor allows changes now; asked on every edit.
    bool allowProjectMutation() const;
    bool isInstrumentLane(std::int64_t row) const noexcept;
    const TrackGroup* groupForRow(std::int64_t row) const noexcept;
    bool headerShowsLiveRecording(std::int64_t row) const noexcept;
    // The held peak of a row's meter in dBFS, on the scheduler's clock;
    // minus infinity for silence or a row out of range.
    double heldPeakDbForHeaderRow(std::int64_t row, const MeterFrame& frame);
    const TimelineLoopStrip& loopStrip() const noexcept { return loopState; }
    TimelineTools& tools() noexcept { return toolState; }
    const TimelineHeaderPress& headerPress() const noexcept { return headerPressState; }
    TimelineHeaderPress& headerPress() noexcept { return headerPressState; }
    TimelineMixGesture& mixGesture() noexcept { return mixState; }
    // The row menu and the deletion of rows, from the menu or the keyboard.
    TimelineRowMenu& rowMenu() noexcept { return rowMenuState; }
    const TimelineRowMenu& rowMenu() const noexcept { return rowMenuState; }
    // What the expanded rows' panels report and commit.
    TimelineRowPanels& rowPanels() noexcept { return rowPanelsState; }
    const TimelineRowPanels& rowPanels() const noexcept { return rowPanelsState; }
    const TimelineMixGesture& mixGesture() const noexcept { return mixState; }
    const TimelineCommentPins& commentPins() const noexcept { return pinState; }
    const WaveformDrawingCache& waveformCache() const noexcept { return waveforms; }
    WaveformDrawingCache& waveformCache() noexcept { return waveforms; }
    TimelineClipGestures& clipGestures() noexcept { return clipGestureState; }
    const TimelineClipGestures& clipGestures() const noexcept { return clipGestureState; }
    const TimelineRowVisibility& rowVisibility() const noexcept { return visibility; }
    // What the clip gestures show, and where the canvas hands them its pointers.
    TimelineClipGesturePreviews& clipGesturePreviews() noexcept { return clipGestureState.previews; }
    const TimelineClipGesturePreviews& clipGesturePreviews() const noexcept { return clipGestureState.previews; }

    // ---- Canvas and ruler
    std::int64_t effectiveQuantizeDivisionsPerBar() const { return clipGestureState.effectiveQuantizeDivisionsPerBar(); }
    // Everything the canvas painter of this frame draws, for a viewport of
    // the given width and the rows laid out this frame.
    TimelinePainterInputs painterInputs(std::shared_ptr<const AudioCanvasTimeline> description,
                                        const std::vector<TimelineVisibleRowLayout>& layouts, double viewportWidth);
    double playheadX() const noexcept;
    TimelineLoopContext loopContext() const;
    void onRulerPointerDown(double x, bool mouse, bool secondaryHeld);
    void onDesktopRulerSecondaryPointerMove(double x, bool secondaryHeld);
    void onDesktopRulerSecondaryPointerUp(bool cancelled);
    void onRulerTapDown();
    void onRulerTapUp(double x);
    void onRulerPanStart(double x);
    void onRulerPanUpdate(double x);
    void onRulerPanEnd();
    void jumpDesktopPlayheadToRulerX(double x);
    void onLoopStripPointerDown(double x, bool usable);
    void onLoopStripPointerMove(double x);
    void onLoopStripHover(double x);
    void onLoopStripExit();

    // Every build of the playback-driven layers, after it chose the frame's
    // clips: the editor hears of the view once it has rested.
    void scheduleWaveformDetailViewport(const std::vector<int>& visibleClipIndices, double canvasWidth);
    const TimelineWaveformDetailViewport& waveformDetailViewport() const noexcept { return detailViewport; }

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
    void createFocusNode();
    void ensureTrackpadListening() {}
    void bindController(AudioCanvasTimelineController* to);
    void unbindController(AudioCanvasTimelineController* from);
    void sizeRowUiToRows() { syncRowUiState(); }
    void listenToSampleDrag(const ui::ValueNotifier<bool>* notifier);
    void listenToPlayhead(const ui::ValueNotifier<std::chrono::microseconds>* notifier);
    void listenToVerticalScroll();
    void registerRowFxRefreshers();
    void reportInitialSettingsAfterFrame();
    void cancelHeaderHoldTimer() { headerPressState.dispose(); }
    void cancelHeaderDragTimer() {}
    void disposeHeaderDragImage() {}
    void cancelDeadZoneHoldTimer() {}
    void cancelDetailViewportTimer() { detailViewport.cancel(); }
    void cancelMagnifyTimer();
    void disposeVerticalScrollAndFocus();

    // ---- Reactions
    void handleMemoryPressure();
    void handleSampleDragChanged();
    void onTransportClockForFollow();
    void applyDesktopFollowPlayhead();
    void applyDesktopContinuousFollow(bool forceSetState);
public:
    // After a frame in which the ruler was built, while still shown.
    void publishHorizontalScrollbarStateAfterRulerBuild(double viewportWidth);

    // ---- Horizontal scrollbar: x in the lane, which starts at the canvas' left edge
    static constexpr double timeRulerHeight = 35.5;
    std::optional<TimelineHorizontalScrollbarMetrics> horizontalScrollbarMetrics(double viewportWidth) const;
    // The hidden record without metrics; the controller keeps only changes.
    void publishHorizontalScrollbarState();
    void publishHorizontalScrollbarState(double viewportWidth);
    void beginHorizontalScrollbarDrag(double x);
    // Scrolls, or zooms while an edge is dragged; a delta without a begun drag scrolls.
    void dragHorizontalScrollbarByDelta(double dx);
    void endHorizontalScrollbarDrag();
    void jumpHorizontalScrollbarToLocalX(double localX);
    const TimelineHorizontalScrollbarDrag& horizontalScrollbarDrag() const noexcept { return scrollbarDrag; }

private:
    TimelineHorizontalScrollbarInputs horizontalScrollbarInputs(double viewportWidth) const;
    double currentViewportWidth() const;
    void resizeHorizontalScrollbarByDelta(double dx);
    void dismissCommentDraft();
    void reportOnboardingSteps(bool zoomed, bool scrolled);
    void deliverLoopNotices(const TimelineLoopNotices& notices);
    void snapToPlayheadAfterFrame();
    void refreshQuantizedPreviews() { clipGestureState.refreshQuantizedPreviewsForGridChange(true); }
    void syncQuantizeToTimeSignature();
    void notifySnapSettingsChanged();
    void cancelClipGestureAfterTopologyChange() { clipGestureState.cancelClipGestureAfterTopologyChange(); }
    void resolvePendingPaintPastes() { clipGestureState.resolvePendingPaintPastes(); }
    void syncRowUiState();
    void reconcileRowUiStateByRowId(const std::vector<TimelineRow>& previousRows);
    void followEditorSelectedRow();
    void refreshEffectsPanelsAfterFrame();
    void clearTimelineSelectionFeedback();
    void reportCollapsed(const std::vector<bool>& previous);
    void pruneHeaderPeakHolds();
    void closeAutomationEditorIfRowGone();
    void pruneRowKeyedCaches() { pruneHeaderPeakHolds(); }
    void pruneAutomationClipSelection();
    void clearExternalDropPreview(bool preserveDragContext);

    // Runs after the next frame while this state is still shown.
    void afterNextFrame(std::function<void()> step);
    // ---- Keys and pins: their steps
    bool timelinePageIsCurrentRoute() const;
    bool handleTimelineEscape();
    bool selectedClipPopupShown() const noexcept;
    bool escapeOverlayBesideTheClipPopupShown() const noexcept;
    void placeCommentAtPlayhead();
    std::optional<Json> commentAnchorForPin(const TimelineCommentThread& thread, TimelineCommentsControl& comments);
    // A clip anchor already resolved comes with its result.
    void addCommentPin(std::vector<CommentPinPlacement>& out, const std::string& id, const Json& anchor, Json display, bool draft,
                       TimelineCommentsControl& comments, std::optional<ResolvedCommentClipAnchor> resolved = std::nullopt);
    const std::vector<Json>& clipCommentGeometries();
    const TimelineCommentThread* commentThreadById(TimelineCommentsControl& comments, const std::string& id) const;

    TimelineStateHost& host;
    const AudioCanvasTimeline* current = nullptr;
    bool mounted = false;
    bool insideFrame = false;
    // Post-frame work and handed-out functions check it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // The row a control outside the rows asked to show in this turn. The
    // press on that control is an outside tap too, and its release reaches
    // the outside-tap rule after the control's own handler: the row the tap
    // asked for stays open, as though the rule had closed the rows first.
    std::optional<std::int64_t> rowShownThisTurn;

    TimelineViewport viewportState;
    TimelineRowUi rowUiState;
    TimelineRowGeometry geometry { rowUiState };
    TimelineVerticalScroll verticalScroll;
    double snackClearance = 96.0;
    TimelineLoopStrip loopState;
    TimelineTools toolState;
    TimelineHeaderPress headerPressState { *this };
    TimelineMixGesture mixState { *this };
    TimelineRowMenu rowMenuState { *this };
    TimelineCommentPins pinState;
    // The clips' comment geometries for this description, made when a pin first needs them.
    std::optional<std::vector<Json>> commentGeometries;
    TimelineRowPanels rowPanelsState { *this };
    WaveformDrawingCache waveforms;
    TimelineSpriteStore sprites;
    TimelineWaveformDetailViewport detailViewport;
    TimelineRowVisibility visibility;
    // A scale gesture no clip gesture takes pans and zooms the view, and a
    // one-pointer drag scrolls the rows with the pointer.
    struct RowsDragPan final : TimelinePanZoom
    {
        explicit RowsDragPan(AudioCanvasTimelineState& s) noexcept : state(s) {}
        void handlePanZoomStart(const ui::ScaleStartDetails& d) override;
        void handlePanZoomUpdate(const ui::ScaleUpdateDetails& d) override;
        void handlePanZoomEnd(const ui::ScaleEndDetails&) override {}
        AudioCanvasTimelineState& state;
        double startOffset = 0.0;
        double startFocalY = 0.0;
    };
    RowsDragPan rowsDragPan { *this };
    // The view the clip drag scrolls near its edges.
    struct ClipDragScrolling final : TimelineClipDragScrolling
    {
        explicit ClipDragScrolling(AudioCanvasTimelineState& s) noexcept : state(s) {}
        bool isMounted() const override { return state.mounted; }
        std::optional<juce::Rectangle<double>> timelineViewportGlobalRect() const override { return state.host.rowsAreaScreenBounds(); }
        double headerWidth() const override { return state.headerWidth(); }
        bool scrollByPixels(double horizontalPx, double verticalPx) override;
        juce::Point<double> globalToCanvasLocal(juce::Point<double> global) const override;
        void publishHorizontalScrollbarState() override { state.publishHorizontalScrollbarState(); }
        AudioCanvasTimelineState& state;
    };
    ClipDragScrolling clipDragScrolling { *this };
    TimelineClipGestures clipGestureState { { host, geometry, visibility, viewportState, toolState, rowUiState, rowsDragPan,
                                              clipDragScrolling } };
    TimelineSampleDropPreview sampleDropState { { host, clipGestureState, toolState, geometry, viewportState } };
    // Held peaks by row id; a row without an id holds none across updates.
    struct HeldPeak
    {
        double db;
        std::chrono::milliseconds updatedAt, freezeUntil;
    };
    std::map<std::int64_t, HeldPeak> headerPeakHolds;
    // The visible clips of the last frame and what they were found for.
    struct VisibleClipsKey
    {
        std::shared_ptr<const AudioCanvasTimeline> view; // held, so its address is never reused
        double scrollMs = 0.0, pixelsPerMs = 0.0, width = 0.0;
        std::vector<TimelineVisibleRowLayout> layouts;
        std::optional<std::int64_t> dragClipIndex;
        std::vector<std::int64_t> selection;
        std::int64_t primary = -1;
        bool operator==(const VisibleClipsKey&) const = default;
    };
    VisibleClipsKey visibleClipsKey;
    std::vector<int> visibleClips;
    bool scrollbarPublishQueued = false;
    double queuedScrollbarWidth = 0.0;
    bool splitOfferedAtLastTick = false;
    TimelineHorizontalScrollbarDrag scrollbarDrag;
    TimelinePanZoomGesture panZoom;

    ui::ChangeNotifier::Subscription memoryPressure, sampleDrag, playheadFollow, verticalScrolled, detailChanges;
    WaveformDetailProvider* detailProvider = nullptr;
    std::int64_t waveformDetailRevision = 0;
};

} // namespace tramelo
