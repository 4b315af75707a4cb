/*
 * Lays out the timeline's layers, feeds the painters and routes the mouse. build() takes sizes and
 * the scroll offset from the shared state, places the layers and ends in updatePlaybackLayers(),
 * which a playhead tick calls on its own. Presses on the canvas go to the clip gestures in content
 * coordinates, while a drag begun elsewhere scrolls the rows. The state is held by reference and
 * must outlive the body.
 */
#include "app/screens/audio_timeline_pro/timeline_body.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/ui/device_pixel_ratio.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Sizes from the view may be anything; a value beyond int would make the
// rounding undefined, so layers stop at a billion pixels.
constexpr double layerLimit = 1.0e9;

// Not-a-number and infinite values become 0 and a negative size becomes empty, so a bad size gives
// a layer that shows nothing rather than a wild rectangle.
juce::Rectangle<int> pixels(double x, double y, double w, double h)
{
    const auto bounded = [](double v) { return std::isfinite(v) ? std::clamp(v, -layerLimit, layerLimit) : 0.0; };
    return juce::Rectangle<double>(bounded(x), bounded(y), std::max(0.0, bounded(w)), std::max(0.0, bounded(h))).toNearestInt();
}
} // namespace

TimelineBody::TimelineBody(AudioCanvasTimelineState& s)
    : state(s),
      rowRail(s),
      canvasGestures(s.clipGestures().gestureHandlers(), [this](const juce::MouseEvent& e) { return canvasPosition(e); })
{
    setComponentID("audio_canvas_timeline_body");
    // The canvas keeps its picture while the playback-driven layers above it repaint.
    canvasSlot.setBufferedToImage(true);
    playbackSlot.setInterceptsMouseClicks(false, false);
    // Siblings added later are drawn above earlier ones, so the order of the calls from here to
    // the end of the constructor is the stacking order.
    for (auto* layer : { &canvasSlot, &playbackSlot, &content })
        addAndMakeVisible(*layer);
    canvasSlot.addAndMakeVisible(canvasView);
    playbackSlot.addAndMakeVisible(playheadView);
    // The selection box belongs with the canvas, under the open rows' panels.
    content.addChildComponent(selectionBox);
    for (auto* layer : { &panelsSlot, &masterLaneSlot, &headerSlot })
        content.addAndMakeVisible(*layer);
    content.addChildComponent(ghostRow);
    content.addChildComponent(popups.pastePopup());
    addAndMakeVisible(rowRail);
    for (auto* layer : { &selectedClipPopup, &regionPopup })
        addAndMakeVisible(*layer);
    selectedClipPopup.addChildComponent(popups.selectedClipPopup());
    regionPopup.addChildComponent(popups.regionPopup());
    // Shown only while a row header is dragged.
    addChildComponent(dropLine);
    addChildComponent(dragPreview);
}

TimelineBody::~TimelineBody()
{
    // Undoes the attach() made in build(), so the controller, which belongs to the state, does not
    // stay attached after the body is gone.
    state.verticalScrollController().detach();
}

void TimelineBody::build()
{
    const auto* description = state.description();
    const double width = getWidth();
    const double height = getHeight();
    const double header = state.headerWidth();
    // A body narrower than its header column gets a viewport of 0, not a negative width.
    const double viewport = std::max(width - header, 0.0);
    const double bottomInset = description == nullptr ? 0.0 : description->bottomInset;
    const auto& geometry = state.rowGeometry();
    contentHeight = geometry.scrollContentHeight(bottomInset);

    auto& scroll = state.verticalScrollController();
    // The controller must know the new heights and the state must have taken over its offset
    // before the offset is read. The row layouts and the content's position below then use the
    // same value.
    scroll.attach();
    scroll.setDimensions(height, contentHeight);
    state.syncVerticalScrollOffsetFromController();
    const double offset = state.viewport().verticalOffset();
    geometry.visibleRowLayouts(height, offset, layouts);

    canvasSlot.setBounds(pixels(header, 0.0, viewport, height));
    playbackSlot.setBounds(canvasSlot.getBounds());
    // Scrolling moves this layer and not the canvas: at an offset of 120 the content sits at y =
    // -120 while the canvas stays at 0 and gets its rows from the layouts computed above.
    content.setBounds(pixels(0.0, -offset, width, contentHeight));
    panelsSlot.setBounds(pixels(header, 0.0, viewport, contentHeight));
    masterLaneSlot.setBounds(pixels(header, 0.0, viewport, state.masterAutomationLanePaintHeight()));
    headerSlot.setBounds(pixels(0.0, 0.0, header, contentHeight));
    selectionBox.build(state.clipGestures());

    const auto rail = state.railGeometry(height);
    rowRail.update(rail, height, geometry.railDragMode() != TimelineRailDragMode::none);
    rowRail.setTopLeftPosition(0, juce::roundToInt(TimelineRailGeometry::topGap));
    selectedClipPopup.setBounds(getLocalBounds());
    regionPopup.setBounds(getLocalBounds());
    dragPreview.setBounds(getLocalBounds());

    // Without a description the popups and the ghost row keep what the last build gave them.
    if (description != nullptr)
    {
        popups.build(state.clipGestures(), *description, viewport, height);
        buildSampleDropGhostRow(*description, viewport);
    }
    canvasView.setBounds(canvasSlot.getLocalBounds());
    playheadView.setBounds(playbackSlot.getLocalBounds());
    // What a build changed shows; a tick never comes this way. The canvas
    // repaints by its painter's rule.
    headerSlot.repaint();
    // Comes last because the painter inputs use the layouts and the canvas width set above.
    updatePlaybackLayers();
}

void TimelineBody::playheadMoved(bool)
{
    // A moved view is a new scroll, which the canvas painter's rule repaints.
    updatePlaybackLayers();
}

// The canvas and the playhead layer share one painter, so both show the same frame, and each
// decides for itself what to repaint.
void TimelineBody::updatePlaybackLayers()
{
    if (shared == nullptr)
        return;
    // The drawing cache learns the frame's generation and zoom before the painter is made.
    state.waveformCache().beginFrame(shared->waveformGeneration, state.viewport().pixelsPerMs());
    auto inputs = state.painterInputs(shared, layouts, canvasSlot.getWidth());
    // The canvas paints its picture at the display's scale; the waveform's columns are its pixels.
    inputs.devicePixelRatio = static_cast<double>(ui::devicePixelRatio(canvasView));
    // Must run before the inputs are moved into the painter, since it reads their list of visible
    // clips.
    state.scheduleWaveformDetailViewport(inputs.visibleClipIndices, canvasSlot.getWidth());
    const auto painter = std::make_shared<const TimelinePainter>(std::move(inputs));
    canvasView.setPainter(painter);
    playheadView.setPainter(painter);
}

bool TimelineBody::overCanvas(const juce::MouseEvent& e) const
{
    // The event may have come from a child component, so its position is first converted to the
    // body's coordinates.
    return canvasSlot.getBounds().contains(e.getEventRelativeTo(const_cast<TimelineBody*>(this)).getPosition());
}

// With the canvas at x = 200 and an offset of 120, a pointer at (350, 40) in the body becomes
// (150, 160). The offset is read per event, so a scroll during a drag changes the content position
// under a still pointer.
juce::Point<double> TimelineBody::canvasPosition(const juce::MouseEvent& e) const
{
    const auto local = e.getEventRelativeTo(const_cast<TimelineBody*>(this)).position.toDouble();
    return { local.x - canvasSlot.getX(), local.y + state.viewport().verticalOffset() };
}

void TimelineBody::mouseDown(const juce::MouseEvent& e)
{
    // Where the press lands decides for the whole drag: one begun on a header goes on scrolling
    // the rows even when the pointer crosses the canvas.
    pressOffCanvas = ! overCanvas(e);
    dragStartOffset = state.verticalScrollController().offset();
    if (pressOffCanvas)
        return;
    // The batch has a name so that it lasts until the handler returns and encloses the gesture
    // call; an unnamed one would end at once.
    const TimelineClipGestures::EventBatch batch(state.clipGestures());
    canvasGestures.mouseDown(e);
}

void TimelineBody::mouseDrag(const juce::MouseEvent& e)
{
    if (pressOffCanvas)
    {
        if (state.rowsScrollable())
            state.verticalScrollController().jumpTo(dragStartOffset - e.getDistanceFromDragStartY());
        return;
    }
    const TimelineClipGestures::EventBatch batch(state.clipGestures());
    canvasGestures.mouseDrag(e);
}

void TimelineBody::mouseUp(const juce::MouseEvent& e)
{
    const TimelineClipGestures::EventBatch batch(state.clipGestures());
    canvasGestures.mouseUp(e);
}

void TimelineBody::mouseMove(const juce::MouseEvent& e)
{
    const TimelineClipGestures::EventBatch batch(state.clipGestures());
    // The pointer can leave the canvas without leaving the body, and then no mouseExit comes, so
    // the clip gestures are told here.
    if (! overCanvas(e))
        return state.clipGestures().pointerLeftCanvas();
    canvasGestures.mouseMove(e);
}

void TimelineBody::mouseExit(const juce::MouseEvent&)
{
    const TimelineClipGestures::EventBatch batch(state.clipGestures());
    state.clipGestures().pointerLeftCanvas();
}

void TimelineBody::cancelCanvasPointers()
{
    const TimelineClipGestures::EventBatch batch(state.clipGestures());
    canvasGestures.cancelAll();
}

void TimelineBody::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Over the headers and the rail the wheel scrolls the rows whatever the tool.
    const auto* from = e.originalComponent;
    // Wheel events from child components arrive here too, so the component under the pointer, not
    // the position, tells the header column and the rail from the canvas.
    const bool leftChrome = from != nullptr && (from == &headerSlot || headerSlot.isParentOf(from) || from == &rowRail);
    const bool taken = leftChrome ? state.handleVerticalTimelinePointerSignal(e.mods, wheel) : state.handleCanvasWheel(e.mods, wheel);
    // JUCE's own handler passes the event on to the parent component, so a wheel move that nothing
    // here used can still scroll something outside.
    if (! taken)
        juce::Component::mouseWheelMove(e, wheel);
}

void TimelineBody::buildSampleDropGhostRow(const AudioCanvasTimeline& description, double viewportWidth)
{
    const auto& drop = state.sampleDrop();
    ghostRow.setVisible(drop.showsSampleDropNewRowGhost());
    if (! ghostRow.isVisible())
        return;
    const auto& geometry = state.rowGeometry();
    const auto& viewport = state.viewport();
    const double rowHeight = geometry.rowHeight();
    // The ghost lies below the painted rows, but never less than one row height down: with rows of
    // 60 px, a paint height of 0 puts it at 60 and one of 180 at 180.
    ghostRow.setBounds(pixels(state.headerWidth(), std::max(geometry.paintHeight(), rowHeight), viewportWidth, rowHeight));
    const double scroll = viewport.scrollOffsetMs();
    const double zoom = viewport.pixelsPerMs();
    // A start of 3000 ms at a scroll of 1000 ms and 0.05 px per ms gives x = 100. Without a start
    // x0 is 0, and without an end x1 equals x0, a span of no width.
    const double x0 = drop.sampleDropStartMs.has_value() ? (*drop.sampleDropStartMs - scroll) * zoom : 0.0;
    const double x1 = drop.sampleDropEndMs.has_value() ? (*drop.sampleDropEndMs - scroll) * zoom : x0;
    const SampleDropGhostGridPainter grid { zoom, scroll, description.tempoBpm, description.timeSignatureNumerator,
                                            description.timeSignatureDenominator, state.effectiveQuantizeDivisionsPerBar() };
    ghostRow.build(L10n::translate(description.l10n, "Drop to create a new row"), grid, x0, x1);
}

} // namespace tramelo
