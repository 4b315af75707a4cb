// Wheel, trackpad and pinch over the timeline: the wheel scrolls the rows,
// a pinch zooms about the pointer, the canvas' two-finger gesture zooms and
// pans, and the first real scroll and zoom of each gesture are reported.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "embedding/common/checked_clamp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <utility>

namespace tramelo
{
using namespace timeline_calls;

// Turns wheel, trackpad and pinch input into row scrolling and timeline zoom. Wheel events reach
// the row scroller only when Ctrl is up and no tool or drag needs the rows to hold still. Both
// trackpad routes end in handlePanZoomUpdate, which measures scale against values captured at the
// gesture's start, so a start must come before its updates and the end clears those values. After
// each update the scroll is clamped, the host rebuilt, and the movement since the start compared
// with the reporting thresholds.
bool AudioCanvasTimelineState::handleVerticalTimelinePointerSignal(const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel)
{
    if (mods.isCtrlDown())
        return false;
    return handleVerticalTimelineWheel(wheel);
}

bool AudioCanvasTimelineState::rowsScrollable() const noexcept
{
    const auto& g = clipGestureState;
    const bool dragging = g.gestureActive && (g.gestureMode == "drag" || g.gestureMode == "automation");
    return toolState.tool != TimelineTool::erase && ! g.pendingClipDrag && ! dragging;
}

bool AudioCanvasTimelineState::handleCanvasWheel(const juce::ModifierKeys& mods, const juce::MouseWheelDetails& wheel)
{
    // Runs before the scrollable check, so the comment draft and lane popup close even when the
    // wheel is then refused.
    onTimelineScrollSignal();
    return rowsScrollable() && handleVerticalTimelinePointerSignal(mods, wheel);
}

void AudioCanvasTimelineState::beginScaleGesture(bool pan)
{
    // The reporting baselines are kept apart from the scale start values: onTrackpadPanZoomEnd
    // clears only the latter.
    panZoom.onboardingStartScrollMs = viewportState.scrollOffsetMs();
    panZoom.onboardingStartPixelsPerMs = viewportState.pixelsPerMs();
    panZoom.onboardingScrollReported = false;
    panZoom.onboardingZoomReported = false;
    if (pan)
    {
        panZoom.scaleStartScrollMs = viewportState.scrollOffsetMs();
        panZoom.scaleStartPixelsPerMs = viewportState.pixelsPerMs();
    }
}

void AudioCanvasTimelineState::onTrackpadPanZoomStart()
{
    panZoom.trackpadPinchActive = false;
    beginScaleGesture(true);
    dismissCommentDraft();
    clipGestureState.dismissInstrumentLaneRegionPopup();
}

void AudioCanvasTimelineState::onTimelineScrollSignal()
{
    dismissCommentDraft();
    clipGestureState.dismissInstrumentLaneRegionPopup();
}

void AudioCanvasTimelineState::onTrackpadPanZoomUpdate(double scale, double localX, double timelineInset)
{
    // Updates at scale 1 before the pinch are a pan, which the desktop leaves alone.
    if (scale != 1.0)
        panZoom.trackpadPinchActive = true;
    if (! panZoom.trackpadPinchActive)
        return;
    // The inset is removed so the focus is measured from the timeline's own left edge. Zero
    // pointers rule out panning, so this route only zooms.
    handlePanZoomUpdate({ scale, localX - timelineInset, 0.0, 0 });
}

void AudioCanvasTimelineState::onTrackpadPanZoomEnd()
{
    panZoom.trackpadPinchActive = false;
    // Without a start value handlePanZoomUpdate skips its zoom step, so a late update cannot zoom
    // from an old gesture.
    panZoom.scaleStartPixelsPerMs.reset();
    panZoom.scaleStartScrollMs.reset();
}

void AudioCanvasTimelineState::onTrackpadMagnify(double factor, double localX, double timelineInset)
{
    // A bad factor is refused here because it would stay in the running product for the rest of
    // the gesture.
    if (! mounted || ! std::isfinite(factor) || ! (factor > 0.0))
        return;
    // Magnify steps carry no start or end of their own: a pending timer means the gesture is still
    // running, and its absence starts a new one.
    if (panZoom.magnifyEnd.has_value())
        cancelMagnifyTimer();
    else
    {
        onTrackpadPanZoomStart();
        panZoom.magnifyScale = 1.0;
    }
    // Steps multiply up because the update scales the start value, not the current one: two steps
    // of 1.1 give 1.21 times the starting zoom.
    panZoom.magnifyScale *= factor;
    onTrackpadPanZoomUpdate(panZoom.magnifyScale, localX, timelineInset);
    // Each step re-arms the pause, so the gesture ends once no step arrives for that long. The
    // weak flag is tested before any member is touched, as the state may be gone by then.
    panZoom.magnifyEnd = async::Scheduler::current().postAfter(TimelinePanZoomGesture::magnifyPause, [this, weak = std::weak_ptr<bool>(alive)] {
        if (weak.expired() || ! *weak.lock())
            return;
        panZoom.magnifyEnd.reset();
        onTrackpadPanZoomEnd();
    });
}

void AudioCanvasTimelineState::cancelMagnifyTimer()
{
    if (panZoom.magnifyEnd.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(panZoom.magnifyEnd, std::nullopt));
}

void AudioCanvasTimelineState::handlePanZoomUpdate(const TimelinePanZoomUpdate& update)
{
    clipGestureState.dismissInstrumentLaneRegionPopup();
    bool zoomed = false, scrolled = false, gridChanged = false;
    const auto divisionsBefore = effectiveQuantizeDivisionsPerBar();
    const bool canPan = update.pointersDown > 1;
    const auto in = viewportInputs();
    // A scale or focus that is not a number would poison every later time <-> x.
    if (update.scale != 1.0 && panZoom.scaleStartPixelsPerMs.has_value() && std::isfinite(update.scale) && std::isfinite(update.localFocalX))
    {
        const double z = checkedClamp(*panZoom.scaleStartPixelsPerMs * update.scale, TimelineViewport::minimumPixelsPerMs,
                                      TimelineViewport::maximumPixelsPerMs);
        if (! std::isnan(z))
        {
            const double before = viewportState.pixelsPerMs();
            zoomed = std::abs(z - before) > TimelinePanZoomGesture::zoomedPixelsPerMs;
            const double fx = update.localFocalX;
            viewportState.setPixelsPerMs(z);
            // Keeps the time under the pointer still, that time being scroll + fx / pixelsPerMs.
            // With scroll 1000, fx 200 and zoom going from 0.1 to 0.2, the scroll becomes 1000 +
            // 2000 - 1000 = 2000, and the pointer stays on 3000 ms.
            viewportState.setScrollOffsetMs(viewportState.scrollOffsetMs() + fx / before - fx / viewportState.pixelsPerMs(), in);
            if (toolState.gridMode == TimelineGridMode::adaptive && effectiveQuantizeDivisionsPerBar() != divisionsBefore)
            {
                gridChanged = true;
                refreshQuantizedPreviews();
            }
        }
    }
    if (canPan && update.focalDeltaX != 0.0 && std::isfinite(update.focalDeltaX))
    {
        // Moving the fingers right shows earlier time: 50 pixels at 0.1 pixels per ms takes 500 ms
        // off the scroll.
        viewportState.setScrollOffsetMs(viewportState.scrollOffsetMs() - update.focalDeltaX / viewportState.pixelsPerMs(), in);
        scrolled = true;
    }
    viewportState.clampScroll(in);
    host.rebuildTimeline();
    if (gridChanged)
        publishTopControlsState();
    reportOnboardingSteps(zoomed, scrolled);
}

void AudioCanvasTimelineState::reportOnboardingSteps(bool zoomed, bool scrolled)
{
    if (current == nullptr)
        return;
    const double scrollMs = viewportState.scrollOffsetMs();
    // The distance is taken from the gesture's start, so small pans add up. The scroll shift made
    // by zooming does not set scrolled, and a missing baseline gives a distance of zero.
    if (! panZoom.onboardingScrollReported && scrolled
        && std::abs(scrollMs - panZoom.onboardingStartScrollMs.value_or(scrollMs)) >= TimelinePanZoomGesture::onboardingScrollMs)
    {
        panZoom.onboardingScrollReported = true;
        callTimelineDescription("onTimelineScrolled", current->callbacks.onTimelineScrolled);
    }
    const double zoom = viewportState.pixelsPerMs();
    const double base = panZoom.onboardingStartPixelsPerMs.value_or(zoom);
    // Keeps the ratio below from dividing by zero.
    const double b = base > 0.0 ? base : 0.0001;
    if (! panZoom.onboardingZoomReported && zoomed
        && (std::abs(zoom / b - 1.0) >= TimelinePanZoomGesture::onboardingZoomRatio
            || std::abs(zoom - base) >= TimelinePanZoomGesture::onboardingZoomPixelsPerMs))
    {
        panZoom.onboardingZoomReported = true;
        callTimelineDescription("onTimelineZoomed", current->callbacks.onTimelineZoomed);
    }
}

} // namespace tramelo
