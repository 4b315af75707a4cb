#include "app/screens/audio_timeline_pro/timeline_body.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Sizes from the view may be anything; a value beyond int would make the
// rounding undefined, so layers stop at a billion pixels.
constexpr double layerLimit = 1.0e9;

juce::Rectangle<int> pixels(double x, double y, double w, double h)
{
    const auto bounded = [](double v) { return std::isfinite(v) ? std::clamp(v, -layerLimit, layerLimit) : 0.0; };
    return juce::Rectangle<double>(bounded(x), bounded(y), std::max(0.0, bounded(w)), std::max(0.0, bounded(h))).toNearestInt();
}
} // namespace

TimelineBody::TimelineBody(AudioCanvasTimelineState& s) : state(s), rowRail(s)
{
    setComponentID("audio_canvas_timeline_body");
    // The canvas keeps its picture while the playback-driven layers above it repaint.
    canvasSlot.setBufferedToImage(true);
    playbackSlot.setInterceptsMouseClicks(false, false);
    for (auto* layer : { &canvasSlot, &playbackSlot, &content })
        addAndMakeVisible(*layer);
    for (auto* layer : { &panelsSlot, &masterLaneSlot, &headerSlot })
        content.addAndMakeVisible(*layer);
    content.addChildComponent(selectionBox);
    addAndMakeVisible(rowRail);
    for (auto* layer : { &selectedClipPopup, &regionPopup })
        addAndMakeVisible(*layer);
    // Shown only while a row header is dragged.
    addChildComponent(dropLine);
    addChildComponent(dragPreview);
}

TimelineBody::~TimelineBody()
{
    state.verticalScrollController().detach();
}

void TimelineBody::build()
{
    const auto* description = state.description();
    const double width = getWidth();
    const double height = getHeight();
    const double header = state.headerWidth();
    const double viewport = std::max(width - header, 0.0);
    const double bottomInset = description == nullptr ? 0.0 : description->bottomInset;
    const auto& geometry = state.rowGeometry();
    contentHeight = geometry.scrollContentHeight(bottomInset);

    auto& scroll = state.verticalScrollController();
    scroll.attach();
    scroll.setDimensions(height, contentHeight);
    state.syncVerticalScrollOffsetFromController();
    const double offset = state.viewport().verticalOffset();
    geometry.visibleRowLayouts(height, offset, layouts);

    canvasSlot.setBounds(pixels(header, 0.0, viewport, height));
    playbackSlot.setBounds(canvasSlot.getBounds());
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

    // What a build changed shows; a tick never comes this way.
    canvasSlot.repaint();
    headerSlot.repaint();
}

void TimelineBody::playheadMoved(bool viewMoved)
{
    playbackSlot.repaint();
    if (viewMoved)
        canvasSlot.repaint();
}

void TimelineBody::mouseDown(const juce::MouseEvent&)
{
    dragStartOffset = state.verticalScrollController().offset();
}

void TimelineBody::mouseDrag(const juce::MouseEvent& e)
{
    if (state.rowsScrollable())
        state.verticalScrollController().jumpTo(dragStartOffset - e.getDistanceFromDragStartY());
}

void TimelineBody::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! state.rowsScrollable() || ! state.handleVerticalTimelineWheel(wheel))
        juce::Component::mouseWheelMove(e, wheel);
}

} // namespace tramelo
