#pragma once

// The timeline state's clip gestures member: which clip lies under a point,
// the grid the gestures place on, and the timeline's own copy of the clip
// selection, with the gesture fields they share. No view of its own: it reads
// the current description, the row geometry and visibility, the viewport and
// the tools it is given, and asks its host for a rebuild when a change must
// show. Each concern's operations live in their own file: hit testing and
// the clip index (timeline_clip_hit_testing.cpp), the grid
// (timeline_clip_grid.cpp), the selection (timeline_clip_selection.cpp).
// Message thread only.

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/timeline_clip_drag_scrolling.h"
#include "app/screens/audio_timeline_pro/timeline_clip_gesture_previews.h"
#include "app/screens/audio_timeline_pro/timeline_clip_index.h"
#include "app/ui/canvas_pointer_events.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tramelo
{

class TimelineRowGeometry;
class TimelineRowVisibility;
class TimelineStateHost;
class TimelineViewport;
struct TimelineRowUi;
struct TimelineTools;

// Where the scale gestures go that no clip gesture takes: panning and zooming the view.
class TimelinePanZoom
{
public:
    virtual ~TimelinePanZoom() = default;
    virtual void handlePanZoomStart(const ui::ScaleStartDetails& details) = 0;
    virtual void handlePanZoomUpdate(const ui::ScaleUpdateDetails& details) = 0;
    virtual void handlePanZoomEnd(const ui::ScaleEndDetails& details) = 0;
};

// The selection as it was before the first finger's press, restored when a
// second finger lands.
struct TimelineGestureSelectionSnapshot
{
    std::int64_t primarySelectedClipIndex = -1;
    std::vector<std::int64_t> selectedClipIndices;
    std::optional<double> selectedClipPopupMs;
    std::optional<std::int64_t> trimClipIndex;
    std::optional<double> trimArmedHandleX;
    std::optional<std::int64_t> stretchClipIndex;
    std::map<std::string, std::string> selectedAutomationClips;
    bool pastePopupVisible = false;
    std::optional<std::int64_t> pastePopupRow;
    std::optional<double> pastePopupMs;
    std::optional<std::int64_t> pasteTargetRow;
    std::optional<double> pasteTargetStartMs;
    std::optional<double> pasteTargetEndMs;
};

class TimelineClipGestures
{
public:
    using Point = juce::Point<double>;
    using Rect = juce::Rectangle<double>;

    struct Collaborators
    {
        TimelineStateHost& host;
        const TimelineRowGeometry& geometry;
        const TimelineRowVisibility& visibility;
        const TimelineViewport& viewport;
        const TimelineTools& tools;
        TimelineRowUi& rowUi;
        TimelinePanZoom& panZoom;
        TimelineClipDragScrolling& dragScroll;
    };

    // Collects the state updates of one input event into one rebuild.
    class EventBatch
    {
    public:
        explicit EventBatch(TimelineClipGestures& g) noexcept : gestures(g), outer(g.batching) { g.batching = true; }
        ~EventBatch();
        EventBatch(const EventBatch&) = delete;
        EventBatch& operator=(const EventBatch&) = delete;

    private:
        TimelineClipGestures& gestures;
        bool outer;
    };

    explicit TimelineClipGestures(Collaborators collaborators) noexcept : with(collaborators) {}

    // The description every operation reads; set before any is called and
    // with every new one.
    void setView(const AudioCanvasTimeline* next) noexcept { current = next; }

    // ---- Hit testing and the row clip index
    void ensureClipSpatialIndex();
    const TimelineClipIndex& clipIndex() const noexcept { return index; }
    // The topmost clip under a canvas point (x from the canvas' left edge, y
    // in the rows' content): its index, or the clip itself.
    std::optional<int> clipIndexAt(Point localOffset);
    const EditorClip* getClipAt(Point localOffset);
    std::vector<int> clipHitTestOrder(std::vector<int> candidates) const;
    std::string clipVisualStackKey(const EditorClip& clip, int clipIndex) const;
    int clipVisualStackOrderForIndex(int clipIndex) const;
    void clearClipVisualStackOrder() noexcept;
    // The valid indices ranked 1, 2, ... in ascending order with the primary
    // last, so the primary is drawn and hit above the other selected clips.
    void setClipVisualStackSelection(const std::vector<std::int64_t>& indices, std::int64_t primary);
    // The source row whose band (row and expanded panel) holds y.
    std::optional<int> rowForLocalY(double y) const;
    bool isLocalYInMainTrackLane(int row, double y) const;
    std::optional<Rect> getClipRect(std::int64_t clipIndex) const;

    // ---- Grid
    double msPerBar() const;
    std::int64_t effectiveQuantizeDivisionsPerBar() const;
    double quantizeIntervalMs() const;
    double quantizeMs(double timeMs) const;
    double quantizeMsCeil(double timeMs) const;
    // The grid line at or before the time, whatever the magnet.
    double segmentStartMsForTap(double timeMs) const;
    double timelinePasteStartMs(double timeMs) const;
    // timelinePasteStartMs of the playhead, which counts as on a line it
    // stands a whole-millisecond reading short of.
    double playheadPasteStartMs() const;
    // A cut inside the clip, never on its own edges.
    double resolvedCutMsForClip(std::int64_t clipIndex, double rawMs) const;
    void refreshCutPreviewFromCurrentRaw();
    // Re-snaps what follows the grid; rebuilds unless the caller is already
    // inside a state update.
    void refreshQuantizedPreviewsForGridChange(bool inSetState = false);
    bool isInstrumentLane(std::int64_t row) const;

    // ---- Selection
    // The clips clip commands act on.
    std::vector<std::int64_t> activeSelectedClipIndices() const;
    void emitSelectionChanged(TimelineSelectionChangeOrigin origin = TimelineSelectionChangeOrigin::interaction);
    void clearClipSelection();
    // The caller wraps it in a state update.
    void clearTimelineSelectionFeedback();
    // A primary or any selected clip, the selected-clip popup, the paste popup or a pending paste.
    bool selectionFeedbackShowing() const noexcept;
    // Adopts the editor's selection from the description; reports nothing.
    void syncSelectionFromWidgetConfig();
    // After the clip list changed shape: the selected clips are followed to
    // where they are now in the new list; clips that are gone leave the
    // selection. Reports with origin reconciliation.
    // With followSelection false the editor has handed a selection of the
    // new list along with the change: only the box's and a gesture's kept
    // selections are followed, and nothing is reported.
    void syncSelectionAfterClipTopologyChange(const AudioCanvasTimeline& previous, bool followSelection = true);
    // The description's selection is the last one this state reported, with
    // no adoption since: it names the list that report was made on.
    bool echoesLastReport(const std::vector<std::int64_t>& indices, std::int64_t primary) const;
    // Clips on rows a collapsed group hides leave the selection, so copy,
    // duplicate and Delete never reach a clip the user cannot see. Reports
    // with origin reconciliation when any left.
    void dropSelectedClipsOnHiddenRows();
    // The paste and region popups hold their row by index: after the row
    // list changed they follow their row, and close when it went.
    void popupRowsChanged(const std::vector<TimelineRow>& previous);
    // Only an explicit refusal blocks.
    bool allowProjectMutation() const;
    // The rubber band while a selection box is dragged, in canvas coordinates.
    std::optional<Rect> currentSelectionRect() const;
    // Where the selection box overlay stands in the rows' content; none hides it.
    std::optional<Rect> selectionBoxOverlayBounds() const;

    // ---- Pointer routing: the canvas's pointer events and gestures
    void onTimelinePointerDown(const ui::PointerEvent& e);
    void onTimelinePointerMove(const ui::PointerEvent& e);
    void onTimelinePointerUp(const ui::PointerEvent& e);
    void onTimelinePointerCancel(const ui::PointerEvent& e);
    void onTimelinePointerHover(const ui::PointerEvent& e);
    // The pointer left the canvas with no button down: the cut line goes with it.
    void pointerLeftCanvas();
    void handleTapDown(const ui::TapDetails& details);
    void onTimelineTap(const ui::TapDetails& details);
    void onTimelineDoubleTapDown(const ui::TapDetails& details);
    void onScaleStart(const ui::ScaleStartDetails& details);
    void onScaleUpdate(const ui::ScaleUpdateDetails& details);
    void onScaleEnd(const ui::ScaleEndDetails& details);
    // The handlers above, for the canvas's recognizer.
    ui::CanvasGestureHandlers gestureHandlers();
    // The editor is being left while a press is still down: its gesture ends
    // as its release would, committed, and the rest of the press (its moves
    // and its release) changes nothing.
    void finishHeldGesture();
    // The same for a held trim or stretch only, before a change that moves
    // the clips under it: its live values become its own step first. A drag
    // goes on and follows its clips.
    void finishHeldTrimOrStretch();
    // A press still down on the canvas, or the gesture it began: its
    // selection, armed handle and pending drag are what it works on.
    bool canvasGestureHeld() const noexcept { return gestureActive || selectionBoxActive || (! activePointers.empty() && ! pressEndedByEditor); }

    // The clip under a point, trim handles of selected clips included.
    std::optional<int> getGestureClipIndexAt(Point localPosition);
    std::optional<int> getClipIndexAtInternal(Point localPosition, bool includeTrimHandleHitbox);
    bool isLocalPositionInLeftTrimHandleHitbox(const Rect& clipRect, Point localPosition) const;
    bool isLocalPositionInRightTrimHandleHitbox(const Rect& clipRect, Point localPosition) const;
    std::optional<int> deadZoneRowAtLocalPosition(Point localPosition) const;
    bool commentToolActive() const;

    // ---- Click selection and opening
    void setSingleClipSelection(std::int64_t clip, std::optional<double> popupMs);
    void setPrimaryClipSelection(std::int64_t clip, std::optional<double> timeMs, bool keepSelection);
    void toggleClipInSelection(std::int64_t clip);
    bool hasTimelineSelectionFeedback(bool includeInstrumentPrompt = true) const;
    void commitPendingModifierClipClick();
    bool commitTentativeTapSelectionIfNeeded();
    void restoreTentativeClipSelectionIfNeeded() noexcept;
    void maybeOpenDesktopClipFromDoubleClick(const ui::PointerEvent& up);
    bool openDesktopClipFromDoubleTap(Point localPosition);
    void setPastePopupTarget(std::int64_t row, double timeMs);
    bool showPastePopupForEmptyTimelinePointerDown(Point localPosition);

    // ---- Selection box
    bool canStartSelectionBoxAt(Point localPosition, bool allowOverClip);
    void armPendingSelectionBox(int pointer, bool additive, Point localPosition);
    bool promotePendingSelectionBox(Point localPosition);
    void beginSelectionBoxAt(Point origin, bool additive);
    void updateSelectionBoxAt(Point localPosition);
    void updateSelectionFromRect(const Rect& rect);
    bool isDesktopThreeFingerMarquee() const;
    bool tryBeginDesktopThreeFingerSelectionBox(Point localPosition, std::optional<Point> origin = std::nullopt);
    static bool desktopSelectionModifierPressed();

    // ---- Clipboard, paste targets and step duplicate (timeline_clip_clipboard.cpp)
    struct PasteTarget
    {
        std::int64_t rowIndex = 0;
        double startMs = 0.0;
        bool operator==(const PasteTarget&) const = default;
    };
    // One clip through onCopyClip, more through onCopyClips in ascending order.
    void copySelectedClips();
    // Awaits the deletion, then clears the selection while still shown.
    async::Task<> deleteSelectedClips();
    bool hasPasteClipboard() const noexcept { return current != nullptr && current->hasCopiedClips; }
    // Starts the paste without waiting for it; false when refused.
    bool pasteClipboardAt(std::int64_t row, double ms);
    std::optional<PasteTarget> timelineShortcutPasteTarget() const;
    std::optional<std::int64_t> rowForPlayheadPaste() const;
    // The earliest clip of a set: by start, then row, then index.
    std::optional<std::int64_t> selectionAnchorClipIndex(const std::vector<std::int64_t>& clips) const;
    // The paste key; whether it was handled.
    bool pasteClipboardFromTimelineShortcut();
    // "Place clone": the clipboard right after the selection.
    void pasteCopiedClipsAfterSelection();
    // The editor's paste key, which the timeline's own key never sees: right
    // after the selection, or with nothing selected where the timeline's
    // paste key pastes (the paste popup, else the playhead).
    void pasteCopiedClipsFromEditorKey();
    std::optional<double> selectionPasteStartMs(const std::vector<std::int64_t>& clips) const;
    std::optional<double> selectionPasteStepMs(const std::vector<std::int64_t>& clips) const;
    // The step duplicate key, pressed or auto-repeated; whether it was handled.
    bool stepDuplicateSelectedClipsFromShortcut(bool isRepeat);
    static std::string stepDuplicateSelectionKey(const std::vector<std::int64_t>& clips);
    // B, or the key of the bound step duplicate shortcut.
    bool isStepDuplicateShortcutKey(std::int64_t keyId) const noexcept;
    void resetStepDuplicateShortcutRepeat() noexcept;
    // Hides the paste popup and its highlight in one state update; nothing when neither shows.
    void dismissPastePopup();
    // The editor's copied clips and the timeline's automation clipboards.
    void clearClipboard();
    std::optional<std::string> stepDuplicateRepeatKey;
    std::optional<double> stepDuplicateNextStartMs;
    // The steps of the current hold: where each went (made or still queued),
    // the rows and span of the selection they copy, where the next goes, and
    // how many the editor has not finished (shared with their completions).
    struct StepDuplicateHold
    {
        std::vector<double> startsMs;
        std::vector<std::int64_t> rows;
        double spanMs = 0.0;
        double nextStartMs = 0.0;
        std::shared_ptr<std::size_t> onTheirWay;
    };
    StepDuplicateHold stepDuplicateHold;
    // How each automation clipboard empties, registered by the automation lanes.
    std::vector<std::function<void()>> automationClipboardClearers;

    // ---- Paint tool (timeline_paint_tool.cpp): one copy in flight at a time,
    // the next requested once the last shows up in the clip list
    void startPaintStroke(Point localPosition);
    void continuePaintStroke(Point localPosition);
    void tryPaintAt(Point localPosition);
    bool paintPasteAt(std::int64_t row, double timeMs);
    // The first start at or after the time that no clip of the row covers.
    double nextPaintStartForRow(std::int64_t row, double timeMs);
    // After the clip list changed shape: copies that showed up end their wait.
    void resolvePendingPaintPastes();
    // "No copied clip to paint", at most once per 800 ms.
    void showPaintClipboardHint();
    std::optional<std::int64_t> paintRow;
    std::optional<double> paintLastPointerMs;
    std::optional<double> paintLastStartMs;
    std::optional<double> paintNextStartMs;
    std::set<std::string> paintedSlotKeys;
    std::optional<std::chrono::milliseconds> paintHintShownAt;

    // ---- Clip popups (timeline_clip_popup_layout.cpp): what each shows and
    // where, for a clip canvas area of the given size; x includes the header
    // column. A popup out of view stands at the header's left, 100 px above.
    enum class ClipPopupAction
    {
        openPianoRoll,
        copy,
        placeClone,
        clipSettings,
        openSynth,
        splitAtPlayhead,
        createSampler,
        pitchLab,
        replaceSamplerSource,
        glueClips,
        deleteClips,
    };
    struct SelectedClipPopupLayout
    {
        std::vector<ClipPopupAction> actions;
        bool visible = false;
        Rect bounds;
    };
    static constexpr double clipPopupActionWidth = 42.0;
    static constexpr double clipPopupHeight = 36.0;
    SelectedClipPopupLayout selectedClipPopupLayout(double width, double height) const;
    // At least 50 ms of source on each side of a cut at the playhead.
    bool canCutSelectedClipAtPlayhead(std::int64_t clip) const;
    // Whether the selected-clip popup offers "Split at playhead" now.
    bool splitAtPlayheadOffered() const;
    void runSelectedClipPopupAction(ClipPopupAction action);
    // Whether the action could do anything now: one that changes the project
    // is dimmed while the project may not change, a paste also without copied
    // clips. The paste popup's "Place clone" asks the same.
    bool clipPopupActionRuns(ClipPopupAction action) const;
    // None: nothing is built (the row is hidden). In the rows' content.
    std::optional<Rect> pastePopupBounds(double width) const;
    void placeCloneFromPastePopup();
    // Empties the clipboard, says so and closes the popup.
    void clearClipboardFromPastePopup();
    // In the fixed overlay; none when the row is hidden.
    std::optional<Rect> regionPopupBounds(double width, double height) const;
    bool regionPopupOpen() const noexcept;
    async::Task<> createMidiRegionFromInstrumentLanePopup();
    void dismissInstrumentLaneRegionPopup();

    // ---- Reset steps: each clears gesture fields and neither reports nor rebuilds
    void resetTrimInteractionState() noexcept;
    void clearPendingClipTapState() noexcept;
    void stopClipDragScroll(bool scrub = false) noexcept;
    void clearSelectionBoxGestureState() noexcept;
    void clearPendingSelectionBox() noexcept;
    void resetDeleteStrokeState() noexcept;
    void resetPaintStrokeState() noexcept;
    void clearPendingClipDrag() noexcept;
    void cancelDeadZoneHold() noexcept;
    void clearPastePopup() noexcept;
    void clearInstrumentLaneRegionPopupState() noexcept;
    void clearPendingAutomationClipSelection() noexcept;
    void clearAutomationClipMenu() noexcept;

    // ---- Selection fields: -1 for no primary; the members in the order they
    // joined, which may hold invalid indices until the next reconciliation;
    // the time the selected-clip popup is anchored at.
    std::int64_t primarySelectedClipIndex = -1;
    std::vector<std::int64_t> selectedClipIndices;
    std::optional<double> selectedClipPopupMs;
    // What the last report named (indices and primary); none after an adoption.
    std::optional<std::pair<std::vector<std::int64_t>, std::int64_t>> lastReportedSelection;

    // ---- Gesture fields (positions local to the canvas unless named global)
    bool gestureActive = false;
    std::string gestureMode; // "", "drag", "pan", "paint", "automation", "trim-start", "trim-end", "stretch-start", "stretch-end"
    std::set<int> activePointers;
    std::optional<Point> lastPointerDownLocalPosition;
    std::optional<int> lastPointerDownPointer;
    bool desktopPrimaryPress = false;
    std::optional<int> desktopPrimaryPointer;
    // A desktop secondary press until its release or cancel: its delete
    // stroke, audition or region menu owns the pointer, so no scale gesture
    // pans or paints under it.
    std::optional<int> desktopSecondaryPointer;
    // The pending press and drag; the origin is global.
    bool pendingClipDrag = false;
    bool pendingClipDragFineSlop = false;
    std::optional<std::int64_t> dragClipIndex;
    std::optional<Point> pendingClipDragOrigin;
    bool dragXAxisLocked = false;
    // A touch press on an unselected clip, selected only if the finger lifts.
    bool tentativeTapSelection = false;
    std::optional<std::int64_t> tentativeTapClipIndex;
    std::optional<double> tentativeTapPopupMs;
    // Tap flags.
    bool swallowTapAfterTentativeCommit = false;
    bool modifierClipToggleActive = false;
    bool modifierClickConsumed = false;
    int suppressedTapCount = 0;
    bool swallowTapAfterRegionMenu = false;
    // Desktop double clicks (recognizer clock, global position) and the opening guard.
    std::optional<double> lastClipClickTime;
    std::optional<Point> lastClipClickPosition;
    std::optional<std::int64_t> lastClipClickIndex;
    std::optional<double> lastClipOpenTime;
    std::optional<std::int64_t> lastClipOpenIndex;
    bool commentTapArmed = false;
    // The press still down was ended by finishHeldGesture.
    bool pressEndedByEditor = false;
    std::optional<TimelineGestureSelectionSnapshot> gestureSelectionSnapshot;
    // The drag (its preview, targets, group and auto-scroll).
    std::optional<double> dragPreviewStartMs;
    std::optional<std::int64_t> dragTargetRow;
    double dragDeltaMs = 0.0;
    std::int64_t dragRowDelta = 0;
    std::map<std::int64_t, double> groupDragStartMsByClip;
    std::map<std::int64_t, std::int64_t> groupDragRowByClip;
    std::optional<Point> dragScrollFocalPoint;
    std::optional<double> dragScrollOriginMs;
    std::optional<double> panStartScrollMs;
    std::optional<double> panStartPixelsPerMs;
    // Trim and stretch: the armed handle, the origin and live values.
    std::optional<std::int64_t> trimClipIndex;
    std::optional<double> trimArmedHandleX;
    std::optional<double> trimOriginPointerX;
    std::optional<double> trimOriginTrimStartMs;
    std::optional<double> trimOriginTrimEndMs;
    std::optional<double> trimOriginStartMs;
    std::optional<double> trimTimelineScale;
    std::optional<double> trimLiveTrimStartMs;
    std::optional<double> trimLiveTrimEndMs;
    std::optional<double> trimLiveNewStartMs;
    struct TrimResult
    {
        double trimStartMs = 0.0;
        double trimEndMs = 0.0;
        std::optional<double> newStartMs;
        bool operator==(const TrimResult&) const = default;
    };
    std::map<std::int64_t, double> trimGroupTrimStartMs;
    std::map<std::int64_t, double> trimGroupTrimEndMs;
    std::map<std::int64_t, double> trimGroupStartMs;
    std::map<std::int64_t, double> trimGroupTimelineScale;
    std::map<std::int64_t, TrimResult> trimGroupLastResult;
    // The clips a live trim reached, by their index at the gesture's start.
    std::map<std::int64_t, EditorClip> trimLiveClips;
    std::optional<std::int64_t> stretchClipIndex;
    std::optional<double> stretchOriginLengthMs;
    std::optional<double> stretchOriginStartMs;
    std::optional<double> stretchOriginPointerX;
    std::optional<double> stretchLiveLengthMs;
    // The stretched clip itself: a change of the clip list can move it.
    std::optional<EditorClip> stretchClip;
    // The dead-zone hold left of time zero; nothing starts its timer yet.
    std::optional<int> deadZonePointer;
    std::optional<int> deadZoneRow;
    std::optional<Point> deadZonePressPosition; // global
    bool deadZoneMoved = false;
    // The audition of a clip under a secondary press.
    std::optional<int> loopPreviewPointer;
    // The paint stroke and its tap.
    bool paintStrokeActive = false;
    bool paintTapConsumed = false;
    // The instrument-lane region popup.
    bool regionPopupVisible = false;
    std::optional<std::int64_t> regionPopupRow;
    std::optional<double> regionPopupMs;
    std::optional<Point> regionPopupLocalPosition;
    // The selection box (canvas coordinates; the origin keeps its time while the view scrolls).
    bool selectionBoxActive = false;
    std::optional<Point> selectionBoxOrigin;
    std::optional<Point> selectionBoxCurrent;
    std::optional<double> selectionBoxOriginScrollMs;
    std::optional<double> selectionBoxOriginPixelsPerMs;
    std::vector<std::int64_t> selectionBoxBaseSelection;
    std::optional<int> pendingSelectionBoxPointer;
    std::optional<Point> pendingSelectionBoxOrigin;
    bool pendingSelectionBoxAdditive = false;
    // The delete stroke.
    bool deleteStrokeActive = false;
    std::optional<int> deleteStrokePointer;
    std::vector<EditorClip> deleteStrokeDeletedClips;
    // The cut tool's hovered clip, raw pointer time and shown cut time.
    std::optional<std::int64_t> cutPreviewClipIndex;
    std::optional<double> cutPreviewPointerMs;
    std::optional<double> cutPreviewCutMs;
    // The pointers pressed under the cut tool: only their releases cut, not
    // one of a drag the cut tool was chosen during.
    std::set<int> cutPressPointers;
    // The paste popup and the grid cell highlighted under it.
    bool pastePopupVisible = false;
    std::optional<std::int64_t> pastePopupRow;
    std::optional<double> pastePopupMs;
    std::optional<std::int64_t> pasteTargetRow;
    std::optional<double> pasteTargetStartMs;
    std::optional<double> pasteTargetEndMs;
    std::vector<std::pair<std::int64_t, double>> pendingPaintPastes; // row, time ms
    // What the running gesture shows, in the painter's terms.
    TimelineClipGesturePreviews previews;

    // ---- Clip drag, trim and stretch (timeline_clip_drag.cpp, timeline_clip_trim.cpp);
    // cut, delete and audition (timeline_clip_audition.cpp)
    // Abandons a running clip gesture without committing it: the clip list changed under it.
    void cancelClipGestureAfterTopologyChange() noexcept;
    // Hands the editor back the trims its clips had before a cancelled trim's
    // live updates, on the next loop turn and by clip identity.
    void putBackLiveTrims() noexcept;
    void commitCancelledStretch() noexcept;
    // Drag snapping: the magnet, suspended by Alt while a desktop primary pointer drags.
    bool timelineClipDragSnapEnabled() const;
    double quantizeMsForTimelineClipDrag(double timeMs) const;
    // Where a dragged clip starting at baseStartMs goes for the drag's delta.
    double draggedClipStartMs(double baseStartMs, double deltaMs, bool locked) const;
    // The held drag goes on from where its clips stand now, on the grid now.
    void followDraggedClipsToTheirPlaces();
    // Control (Meta counts as Control) keeps every start of a dragged clip.
    static bool timelineClipDragXAxisLockPressed();
    // One tick of the drag auto-scroll.
    void scrollDraggedClip();
    bool rowAllowsClip(std::int64_t row, std::int64_t clip) const;
    double trimTimelineScaleForClip(std::int64_t clip) const;
    TrimResult trimClipByVisibleDelta(std::int64_t clip, bool startEdge, double visibleDeltaMs, double startMs, double trimEndMs,
                                      double trimStartMs, double scale) const;
    // Lower for a value that is not a number, else clamped and rounded to whole ms (halves away from zero).
    static double sanitizeTrimMs(double value, double upper, double lower) noexcept;
    bool canShowInstrumentLaneRegionMenuAt(Point localPosition);
    void showInstrumentLaneRegionMenuAt(Point localPosition);
    std::optional<double> clipPreviewStartMsAtLocal(std::int64_t clip, Point localPosition) const;
    void startClipLoopPreviewAtLocal(int pointer, Point localPosition);
    void seekClipLoopPreviewAtLocal(const ui::PointerEvent& move);
    void stopClipLoopPreview();
    // After the clip list changed shape: the audition and the cut line
    // follow their clips to where they are now. The audition ends when its
    // clip is gone, its pointer staying the audition's until released; the
    // cut line goes with its clip while the pointer is still over it.
    void followClipPreviewsAfterClipTopologyChange(const AudioCanvasTimeline& previous);
    void followClipLoopPreviewAfterClipTopologyChange(const AudioCanvasTimeline& previous);
    // Also after a clip moved in place, the list keeping its shape.
    void followCutPreviewAfterClipChange(const AudioCanvasTimeline& previous);
    bool pointerStillOverClip(std::int64_t clipIndex) const;
    // Where the clip at a place of the previous list stands now; none when it went.
    std::optional<std::int64_t> placeNowOfClip(const AudioCanvasTimeline& previous, std::int64_t was) const;
    // Drops the auditioned clip and its times; the pointer stays as it is.
    void forgetClipLoopPreview();

    std::optional<async::Scheduler::TimerId> dragScrollTimer;
    std::optional<std::int64_t> loopPreviewClipIndex;
    std::optional<double> loopPreviewStartMs;
    std::optional<double> loopPreviewLastMs;

private:
    void beginClipDrag();
    void handleDragUpdate(const ui::ScaleUpdateDetails& details);
    void beginTrimFromArmedHandle(const ui::ScaleStartDetails& details);
    void snapshotTrimGroup();
    void handleTrimUpdate(const ui::ScaleUpdateDetails& details);
    void handleStretchUpdate(const ui::ScaleUpdateDetails& details);
    async::Task<> commitClipDrag();
    void commitTrim();
    async::Task<> commitStretch();
    // Commits the gesture of its mode, then ends it on every path.
    async::Task<> commitAndEndClipGesture();
    void endClipGesture() noexcept;

    const AudioCanvasTimeline& view() const noexcept { return *current; }
    // The playhead in whole milliseconds.
    double currentPlayheadMs() const noexcept;
    // One state update: shown by the event's rebuild, or at once outside an event.
    template <typename Change>
    void setState(Change&& change)
    {
        change();
        stateChanged();
    }
    void stateChanged();
    double timeAtX(double x) const;
    bool isPencilOrStretch() const noexcept;
    bool isMidiClip(std::int64_t clip) const;
    bool trimHandleArmed() const noexcept { return trimClipIndex.has_value() && trimArmedHandleX.has_value(); }
    bool selectionContains(std::int64_t clip) const;
    bool somethingSelectedOrArmed() const;
    // The editor holds copied clips that fit the row.
    bool canPasteCopiedClipAtRow(std::int64_t row) const;
    void captureGestureSelectionSnapshot();
    void restoreGestureSelectionSnapshot();
    void endDeadZoneHoldFor(int pointer) noexcept;
    // What both a release and a cancel end for the pointer.
    void releasePointer(const ui::PointerEvent& e) noexcept;
    // Whether the pointer is over the canvas as it shows. A drag goes on past
    // its edges (over the headers, the ruler, out of the window), where its
    // point names times and rows out of view: a delete stroke or a cut there
    // would change clips the user cannot see.
    bool overShownCanvas(const ui::PointerEvent& e) const;
    void updateCutPreviewAtLocal(Point localPosition);
    void clearCutPreview();
    void deleteClipAtLocal(Point localPosition);
    bool pendingClipDragExceededSlop(Point globalPosition) const;
    void dismissPopups() noexcept;
    bool validClip(std::int64_t clipIndex) const noexcept;
    // Selection re-ranked with the primary on top, or cleared with its popup time when empty.
    void settleSelection();
    void refreshQuantizedPreviews();

    // Starts one paste nobody waits for; the answer, when given, goes to answered.
    void startPaste(std::int64_t row, double ms, std::function<void(bool)> answered);
    struct ClipSpan
    {
        double startMs;
        double endMs;
    };
    // The application's snack bar with the text for 1.2 s, replacing the current one.
    void showTimelineSnackBar(const char* text) const;
    // Start and end of a valid clip; none when a measure is missing or fails.
    std::optional<ClipSpan> clipSpanMs(std::int64_t clip) const;
    // Earliest start and latest end of the clips that can be measured.
    std::optional<ClipSpan> selectionExtentMs(const std::vector<std::int64_t>& clips) const;
    // The rows of the valid clips, ascending, one per clip.
    std::vector<std::int64_t> selectionRows(const std::vector<std::int64_t>& clips) const;
    // The clips sit where a step of the current hold put its copies: on the
    // same rows, with the same span, starting where that step went.
    bool selectionIsCopyOfHeldStep(const std::vector<std::int64_t>& clips) const;

    Collaborators with;
    const AudioCanvasTimeline* current = nullptr;
    // Work that outlives an event checks it before touching the member.
    std::shared_ptr<int> lifetime = std::make_shared<int>(0);
    bool batching = false;
    bool changedInBatch = false;
    double lastEventMs = 0.0; // the latest pointer event's own time

    TimelineClipIndex index;
    std::unordered_map<std::string, int> clipVisualStackOrder;
    int visualStackCounter = 0;
};

} // namespace tramelo
