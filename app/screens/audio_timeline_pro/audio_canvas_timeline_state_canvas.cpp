// The state's share of the canvas and the ruler: the painter's inputs of a
// frame, the ruler's pointer handling and the loop strip's events.

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"
#include "app/screens/audio_timeline_pro/timeline_visible_clips.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

// The position comes from viewportInputs() at the moment of the call, so a caller that needs one
// value for a whole frame reads it once, as painterInputs does.
double AudioCanvasTimelineState::playheadX() const noexcept
{
    return viewportState.playheadPx(viewportInputs());
}

// Gathers one frame's snapshot for the painter. Most values are copied, and the result shares
// ownership of the description, which must not be null. It is not const because it may refresh the
// clip index and the cached list of visible clips on the way.
TimelinePainterInputs AudioCanvasTimelineState::painterInputs(std::shared_ptr<const AudioCanvasTimeline> description,
                                                              const std::vector<TimelineVisibleRowLayout>& layouts, double viewportWidth)
{
    TimelinePainterInputs in;
    const auto& v = *description;
    in.view = description;
    in.visibleRowLayouts = layouts;
    in.rowTops = geometry.rowYPositions();
    in.verticalOffset = viewportState.verticalOffset();
    in.pixelsPerMs = viewportState.pixelsPerMs();
    in.scrollMs = viewportState.scrollOffsetMs();
    in.canvasWidth = viewportWidth;
    in.playheadX = playheadX();
    // What the clip gestures already hold; the rest waits in the previews.
    const auto& gestures = clipGestureState;
    // The stored previews are copied first and the fields below are laid over them. The optional
    // ones are written only when their condition holds, so otherwise the value from the previews
    // stands.
    in.gestures = clipGestureState.previews;
    in.gestures.trimClipIndex = gestures.trimClipIndex;
    if (gestures.gestureMode == "drag" && gestures.dragClipIndex.has_value())
    {
        in.gestures.dragClipIndex = gestures.dragClipIndex;
        in.gestures.dragTargetStartMs = gestures.dragPreviewStartMs;
        in.gestures.dragTargetRow = gestures.dragTargetRow;
    }
    if (gestures.loopPreviewClipIndex.has_value())
        in.gestures.loop = TimelineClipGesturePreviews::LoopPreview { *gestures.loopPreviewClipIndex, gestures.loopPreviewStartMs,
                                                                      gestures.loopPreviewLastMs };
    // Both the clip and the cut time must be known, since each is dereferenced to build the
    // preview.
    if (gestures.cutPreviewClipIndex.has_value() && gestures.cutPreviewCutMs.has_value())
        in.gestures.cut = TimelineClipGesturePreviews::CutPreview { *gestures.cutPreviewClipIndex, *gestures.cutPreviewCutMs };
    if (gestures.pasteTargetRow.has_value() && gestures.pasteTargetStartMs.has_value() && gestures.pasteTargetEndMs.has_value())
        in.gestures.highlight
            = TimelineClipGesturePreviews::Highlight { *gestures.pasteTargetRow, *gestures.pasteTargetStartMs, *gestures.pasteTargetEndMs };
    // Only a drop onto an existing row with a known row, start and end gets this preview; other
    // target kinds leave the field as it was copied.
    if (const auto& drop = sampleDropState; drop.sampleDropTargetKind == SampleDropTargetKind::existingRow && drop.sampleDropRow.has_value()
                                              && drop.sampleDropStartMs.has_value() && drop.sampleDropEndMs.has_value())
        in.gestures.drop = TimelineClipGesturePreviews::DropPreview { *drop.sampleDropRow, *drop.sampleDropStartMs, *drop.sampleDropEndMs,
                                                                      drop.sampleDropAcceptsAudio };
    // The playhead time is filled in only for a loop preview and is 0.0 otherwise, so a reader
    // must test gestures.loop before using it.
    in.loopPreviewPlayheadMs = in.gestures.loop.has_value() ? currentPlayheadMs() : 0.0;
    in.primarySelectedClipIndex = gestures.primarySelectedClipIndex;
    in.selectedClipIndices = gestures.selectedClipIndices;
    // Only selected clips have a stack order.
    in.gestures.clipStackOrder.clear();
    // Holds the highest stack order found, not the number of entries: two selected clips with
    // orders 2 and 5 give 5.
    in.gestures.clipStackOrderCount = 0;
    const auto clipCount = static_cast<std::int64_t>(v.clips.size());
    // A selected index may lie outside the current clips, so the range is tested before the cast
    // to size_t, which would turn -1 into a huge index.
    for (const auto i : in.selectedClipIndices)
        if (i >= 0 && i < clipCount)
            if (const auto order = gestures.clipVisualStackOrderForIndex(static_cast<int>(i)); order > 0)
            {
                in.gestures.clipStackOrder[gestures.clipVisualStackKey(v.clips[static_cast<std::size_t>(i)], static_cast<int>(i))] = order;
                in.gestures.clipStackOrderCount = std::max(in.gestures.clipStackOrderCount, order);
            }
    in.stretchToolActive = toolState.tool == TimelineTool::stretch;
    const auto rowCount = v.rows.size();
    // The four per-row lists are sized to the description's rows, so each can be indexed by source
    // row even where rowUiState holds fewer entries. With 5 rows and 3 stored flags, rows 3 and 4
    // count as collapsed, with panel height 0.
    in.rowExpanded.assign(rowCount, false);
    in.expandedPanelHeights.assign(rowCount, 0.0);
    in.rowTabs.assign(rowCount, 0);
    in.rowPanelHeights.assign(rowCount, 0.0);
    for (std::size_t r = 0; r < rowCount; ++r)
    {
        const bool expanded = r < rowUiState.expanded.size() && rowUiState.expanded[r];
        in.rowExpanded[r] = expanded;
        in.expandedPanelHeights[r] = expanded ? geometry.expandedPanelHeightForRow(static_cast<int>(r)) : 0.0;
        if (r < rowUiState.tabs.size())
            in.rowTabs[r] = rowUiState.tabs[r];
        if (r < rowUiState.panelHeights.size())
            in.rowPanelHeights[r] = rowUiState.panelHeights[r];
    }
    in.rowHeight = geometry.rowHeight();
    in.masterLaneHeight = masterAutomationLanePaintHeight();
    in.divisionsPerBar = effectiveQuantizeDivisionsPerBar();
    in.foregroundGrid = toolState.foregroundGridEnabled;
    // The hidden rows are the union over all map entries, and a null map hides none. They must be
    // complete before the visible clips are worked out below.
    if (const auto& map = visibility.rowVisibilityMap(); map != nullptr)
        for (const auto& entry : map->entries)
            in.hiddenRows.insert(entry.hiddenSourceIndices.begin(), entry.hiddenSourceIndices.end());
    in.audioClipLabel = L10n::translate(v.l10n, "Audio Clip");
    in.midiClipLabel = L10n::translate(v.l10n, "MIDI Clip");

    // A playhead tick asks again for the same window: the last answer stands.
    VisibleClipsKey key { description,         in.scrollMs,           in.pixelsPerMs,
                          viewportWidth,       layouts,               in.gestures.dragClipIndex,
                          in.selectedClipIndices, in.primarySelectedClipIndex };
    if (! (key == visibleClipsKey))
    {
        // The index has to be brought up to date before clipIndex() is read in the next statement.
        clipGestureState.ensureClipSpatialIndex();
        visibleClips = timelineVisibleClipIndices(v, clipGestureState.clipIndex(), layouts, in.hiddenRows, in.scrollMs, in.pixelsPerMs, headerWidth(),
                                                  viewportWidth, in.gestures.dragClipIndex, in.selectedClipIndices);
        // The key is stored after the list. If building the list throws, the old key stays and the
        // next frame tries again.
        visibleClipsKey = std::move(key);
    }
    in.visibleClipIndices = visibleClips;
    // This and the sprite store are passed as addresses, not copies, so the inputs must not be
    // used after the state is gone.
    in.waveformCache = &waveforms;
    in.spriteStore = &sprites;
    in.waveformDetailProvider = v.waveformDetailProvider;
    in.waveformDetailRevision = waveformDetailRevision;
    return in;
}

// ---- Ruler and loop strip

TimelineLoopContext AudioCanvasTimelineState::loopContext() const
{
    // Bar length and quantize interval are asked for only while a description is set; without one
    // they keep the context's defaults, while zoom, scroll and snap are still filled in.
    TimelineLoopContext c;
    c.pixelsPerMs = viewportState.pixelsPerMs();
    c.scrollMs = viewportState.scrollOffsetMs();
    c.snapEnabled = toolState.snapEnabled;
    if (current != nullptr)
    {
        c.msPerBar = clipGestureState.msPerBar();
        c.quantizeIntervalMs = clipGestureState.quantizeIntervalMs();
    }
    return c;
}

// Reports what loopState has already done. The rebuild is requested before the callbacks run, and
// without a description the notices are dropped.
void AudioCanvasTimelineState::deliverLoopNotices(const TimelineLoopNotices& notices)
{
    if (current == nullptr)
        return;
    if (notices.changed)
        host.rebuildTimeline();
    if (notices.enabledChanged.has_value() && view().callbacks.onLoopEnabledChanged)
        view().callbacks.onLoopEnabledChanged(*notices.enabledChanged);
    if (notices.regionChanged.has_value() && view().callbacks.onLoopRegionChanged)
        view().callbacks.onLoopRegionChanged(notices.regionChanged->first, notices.regionChanged->second);
}

// Any press takes the focus, but only a mouse press with the secondary button held goes on to the
// loop region. Other presses leave loopState untouched.
void AudioCanvasTimelineState::onRulerPointerDown(double x, bool mouse, bool secondaryHeld)
{
    requestTimelineFocus();
    if (! mouse || ! secondaryHeld)
        return;
    TimelineLoopNotices notices;
    loopState.pressAtRulerX(x, loopContext(), notices);
    deliverLoopNotices(notices);
}

void AudioCanvasTimelineState::onDesktopRulerSecondaryPointerMove(double x, bool secondaryHeld)
{
    if (! loopState.interactionActive)
        return;
    TimelineLoopNotices notices;
    // A move that arrives without the secondary button means the drag is over, so the interaction
    // is closed here too. Otherwise later moves would go on changing the loop. Setting changed by
    // hand makes sure the end is redrawn.
    if (secondaryHeld)
        loopState.updateInteractionAtRulerX(x, loopContext(), notices);
    else
    {
        loopState.interactionActive = false;
        loopState.resetRulerDragState();
        notices.changed = true;
    }
    deliverLoopNotices(notices);
}

void AudioCanvasTimelineState::onDesktopRulerSecondaryPointerUp(bool cancelled)
{
    TimelineLoopNotices notices;
    loopState.release(cancelled, notices);
    deliverLoopNotices(notices);
}

// The comment draft is dismissed on every tap, but the selection is cleared and a rebuild
// requested only if something was selected. A negative primary index means no primary clip.
void AudioCanvasTimelineState::onRulerTapDown()
{
    dismissCommentDraft();
    if (clipGestureState.primarySelectedClipIndex < 0 && clipGestureState.selectedClipIndices.empty())
        return;
    clipGestureState.clearClipSelection();
    host.rebuildTimeline();
}

void AudioCanvasTimelineState::onRulerTapUp(double x)
{
    jumpDesktopPlayheadToRulerX(x);
}

// The scrubbing flag lets onRulerPanUpdate through. The jump happens at the start already, so the
// playhead does not wait for the first movement.
void AudioCanvasTimelineState::onRulerPanStart(double x)
{
    dismissCommentDraft();
    loopState.rulerScrubbing = true;
    host.rebuildTimeline();
    jumpDesktopPlayheadToRulerX(x);
}

void AudioCanvasTimelineState::onRulerPanUpdate(double x)
{
    if (loopState.rulerScrubbing)
        jumpDesktopPlayheadToRulerX(x);
}

// No jump is made here: the position sent by the last update stands.
void AudioCanvasTimelineState::onRulerPanEnd()
{
    loopState.resetRulerDragState();
    host.rebuildTimeline();
}

void AudioCanvasTimelineState::jumpDesktopPlayheadToRulerX(double x)
{
    if (current == nullptr)
        return;
    const auto c = loopContext();
    // The clamp comes after the snap, so a snapped time below zero still ends at 0. A NaN passes
    // through std::max, which returns its first argument here, so the isfinite test below is
    // needed.
    const auto t = std::max(c.snap(c.timeAt(x)), 0.0);
    if (std::isfinite(t) && view().callbacks.onScrubTransport)
        view().callbacks.onScrubTransport(t);
}

// Starts the same loop press as the ruler's secondary button, but without asking for focus. An
// unusable strip leaves loopState as it was.
void AudioCanvasTimelineState::onLoopStripPointerDown(double x, bool usable)
{
    if (! usable)
        return;
    TimelineLoopNotices notices;
    loopState.pressAtRulerX(x, loopContext(), notices);
    deliverLoopNotices(notices);
}

void AudioCanvasTimelineState::onLoopStripPointerMove(double x)
{
    if (! loopState.interactionActive)
        return;
    TimelineLoopNotices notices;
    loopState.updateInteractionAtRulerX(x, loopContext(), notices);
    deliverLoopNotices(notices);
}

// Hover events arrive with each pointer movement, so a rebuild is requested only when the kind of
// hit changes.
void AudioCanvasTimelineState::onLoopStripHover(double x)
{
    const auto kind = loopState.hitAtRulerX(x, loopContext()).kind;
    if (kind == loopState.hoverKind)
        return;
    loopState.hoverKind = kind;
    host.rebuildTimeline();
}

// The create kind doubles as the resting value, so leaving the strip goes back to it and rebuilds
// only if another kind was shown.
void AudioCanvasTimelineState::onLoopStripExit()
{
    if (loopState.hoverKind == LoopStripHitKind::create)
        return;
    loopState.hoverKind = LoopStripHitKind::create;
    host.rebuildTimeline();
}

// The width is stored before the early return, so builds at 800 and then 760 in one frame lead to
// one publication, with 760.
void AudioCanvasTimelineState::publishHorizontalScrollbarStateAfterRulerBuild(double viewportWidth)
{
    // One publication a frame, of the last build's width.
    queuedScrollbarWidth = viewportWidth;
    if (scrollbarPublishQueued)
        return;
    scrollbarPublishQueued = true;
    afterNextFrame([this] {
        // Cleared before publishing, so a build that the publication sets off can queue the next
        // one.
        scrollbarPublishQueued = false;
        publishHorizontalScrollbarState(queuedScrollbarWidth);
    });
}

// Remembers the scroll offset and the pointer's height at the start; the updates measure from
// these two values.
void AudioCanvasTimelineState::RowsDragPan::handlePanZoomStart(const ui::ScaleStartDetails& d)
{
    startOffset = state.verticalScrollController().offset();
    startFocalY = d.focalPoint.y;
    state.beginScaleGesture(true);
}

void AudioCanvasTimelineState::RowsDragPan::handlePanZoomUpdate(const ui::ScaleUpdateDetails& d)
{
    state.handlePanZoomUpdate({ d.scale, d.localFocalPoint.x, d.focalPointDelta.x, d.pointerCount });
    // Counted from the start, not from the last update, so rounding does not add up. With a start
    // offset of 200 and a start height of 300, a pointer at 260 scrolls to 240.
    if (state.rowsScrollable())
        state.verticalScrollController().jumpTo(startOffset - (d.focalPoint.y - startFocalY));
}

// The horizontal pixels become time through the zoom: 40 px at 0.2 px per ms is 200 ms. The result
// is true only if an offset really changed, found by reading both back, so a caller can tell when
// scrolling has no more effect.
bool AudioCanvasTimelineState::ClipDragScrolling::scrollByPixels(double horizontalPx, double verticalPx)
{
    auto& viewport = state.viewportState;
    const auto in = state.viewportInputs();
    const double scrollBefore = viewport.scrollOffsetMs();
    const double offsetBefore = state.verticalScroll.offset();
    viewport.setScrollOffsetMs(scrollBefore + horizontalPx / viewport.pixelsPerMs(), in);
    if (verticalPx != 0.0 && state.verticalScroll.isAttached())
        state.verticalScroll.jumpTo(offsetBefore + verticalPx);
    return viewport.scrollOffsetMs() != scrollBefore || state.verticalScroll.offset() != offsetBefore;
}

// Only the vertical scroll is added, so x stays relative to the visible canvas. With the rows at
// (100, 200), a header of 120 and a vertical offset of 50, the global point (500, 300) becomes
// (280, 150). With no known bounds the point comes back unchanged.
juce::Point<double> AudioCanvasTimelineState::ClipDragScrolling::globalToCanvasLocal(juce::Point<double> global) const
{
    const auto rows = state.host.rowsAreaScreenBounds();
    if (! rows.has_value())
        return global;
    return { global.x - rows->getX() - state.headerWidth(), global.y - rows->getY() + state.viewportState.verticalOffset() };
}

} // namespace tramelo
