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
#include "app/screens/audio_timeline_pro/timeline_clip_index.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <optional>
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
    void syncSelectionAfterClipTopologyChange(const AudioCanvasTimeline& previous);
    // Only an explicit refusal blocks.
    bool allowProjectMutation() const;
    // The rubber band while a selection box is dragged, in canvas coordinates.
    std::optional<Rect> currentSelectionRect() const;
    // Where the selection box overlay stands in the rows' content; none hides it.
    std::optional<Rect> selectionBoxOverlayBounds() const;

    // ---- Reset steps: each clears gesture fields and neither reports nor rebuilds
    void resetTrimInteractionState() noexcept;
    void clearPendingClipTapState() noexcept;
    void stopClipDragScroll(bool scrub = false) noexcept;
    void clearSelectionBoxGestureState() noexcept;
    void clearPendingSelectionBox() noexcept;
    void resetDeleteStrokeState() noexcept;
    void resetPaintStrokeState() noexcept;

    // ---- Selection fields: -1 for no primary; the members in the order they
    // joined, which may hold invalid indices until the next reconciliation;
    // the time the selected-clip popup is anchored at.
    std::int64_t primarySelectedClipIndex = -1;
    std::vector<std::int64_t> selectedClipIndices;
    std::optional<double> selectedClipPopupMs;

    // ---- Gesture fields
    // Trim and stretch: set while the gesture runs.
    std::optional<std::int64_t> trimClipIndex;
    std::optional<std::int64_t> stretchClipIndex;
    // The pending press and drag.
    std::optional<std::int64_t> dragClipIndex;
    std::optional<Point> pendingClipDragOrigin;
    bool dragXAxisLocked = false;
    // The selection box (canvas coordinates; the origin keeps its time while the view scrolls).
    bool selectionBoxActive = false;
    std::optional<Point> selectionBoxOrigin;
    std::optional<Point> selectionBoxCurrent;
    std::optional<double> selectionBoxOriginScrollMs;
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
    // The paste popup and the grid cell highlighted under it.
    bool pastePopupVisible = false;
    std::optional<std::int64_t> pastePopupRow;
    std::optional<double> pastePopupMs;
    std::optional<std::int64_t> pasteTargetRow;
    std::optional<double> pasteTargetStartMs;
    std::optional<double> pasteTargetEndMs;
    // Sample drops.
    bool dropPreviewShown = false;
    bool sampleDragInProgress = false;
    std::vector<std::pair<std::int64_t, double>> pendingPaintPastes; // row, time ms

private:
    const AudioCanvasTimeline& view() const noexcept { return *current; }
    bool validClip(std::int64_t clipIndex) const noexcept;
    // Selection re-ranked with the primary on top, or cleared with its popup time when empty.
    void settleSelection();
    void refreshQuantizedPreviews();

    Collaborators with;
    const AudioCanvasTimeline* current = nullptr;

    TimelineClipIndex index;
    std::unordered_map<std::string, int> clipVisualStackOrder;
    int visualStackCounter = 0;
};

} // namespace tramelo
