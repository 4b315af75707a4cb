// The grid the clip gestures place on: the bar and step at the current
// tempo, metre and zoom, rounding to the step, the cut position inside a
// clip, and re-snapping what follows the grid when it changes.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/helpers/timeline/timeline_bar_navigation.h"
#include "app/helpers/timeline/timeline_grid_policy.h"
#include "app/helpers/timeline/timeline_grid_rounding.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr double cutEdgeMs = 0.5;
constexpr double unchangedCutMs = 0.0001;

bool usableStep(double stepMs) noexcept
{
    return stepMs > 0.0 || std::isnan(stepMs);
}

// A time within rounding of a line counts as on it.
double wholeSteps(double timeMs, double stepMs, bool up) noexcept
{
    return wholeCountNear(timeMs / stepMs, up ? WholeRounding::up : WholeRounding::down);
}
} // namespace

double TimelineClipGestures::msPerBar() const
{
    return timelineMsPerBar(view().tempoBpm, view().timeSignatureNumerator, view().timeSignatureDenominator);
}

std::int64_t TimelineClipGestures::effectiveQuantizeDivisionsPerBar() const
{
    const double pixelsPerBar = TimelineGridPolicy::arrangementPixelsPerBar(view().timeSignatureDenominator, view().timeSignatureNumerator,
                                                                            view().tempoBpm, with.viewport.pixelsPerMs());
    return TimelineGridPolicy::resolveDivisionsPerBar(with.tools.quantizeDivisionsPerBar, with.tools.gridMode, pixelsPerBar);
}

double TimelineClipGestures::quantizeIntervalMs() const
{
    return msPerBar() / static_cast<double>(std::max<std::int64_t>(effectiveQuantizeDivisionsPerBar(), 1));
}

double TimelineClipGestures::quantizeMs(double timeMs) const
{
    const double step = quantizeIntervalMs();
    // std::round takes halves away from zero.
    return with.tools.snapEnabled && usableStep(step) ? std::round(timeMs / step) * step : timeMs;
}

double TimelineClipGestures::quantizeMsCeil(double timeMs) const
{
    const double step = quantizeIntervalMs();
    return with.tools.snapEnabled && usableStep(step) ? wholeSteps(timeMs, step, true) * step : timeMs;
}

double TimelineClipGestures::segmentStartMsForTap(double timeMs) const
{
    const double step = quantizeIntervalMs();
    return usableStep(step) ? wholeSteps(timeMs, step, false) * step : timeMs;
}

double TimelineClipGestures::timelinePasteStartMs(double timeMs) const
{
    return with.tools.snapEnabled ? segmentStartMsForTap(timeMs) : timeMs;
}

double TimelineClipGestures::playheadPasteStartMs() const
{
    const double playhead = currentPlayheadMs();
    const double step = quantizeIntervalMs();
    if (! with.tools.snapEnabled || ! (step > 0.0))
        return timelinePasteStartMs(playhead);
    // A bar seek leaves the playhead on the line, held a little before it in
    // whole milliseconds: floored as read, the paste would land a whole step
    // early.
    return segmentStartMsForTap(playhead + std::min(timelinePlayheadLineToleranceMs, step / 2.0));
}

double TimelineClipGestures::resolvedCutMsForClip(std::int64_t clipIndex, double rawMs) const
{
    const auto& callbacks = view().callbacks;
    if (! validClip(clipIndex) || ! callbacks.clipStartMs || ! callbacks.clipTimelineDurationMs)
        return rawMs;
    const auto& clip = view().clips[static_cast<std::size_t>(clipIndex)];
    const double start = callbacks.clipStartMs(clip);
    const double end = start + callbacks.clipTimelineDurationMs(clip);
    const double cut = quantizeMs(rawMs);
    // Also a clip whose length is not a number: it has no inside to cut.
    if (! (end > start))
        return start;
    if (start + cutEdgeMs > end - cutEdgeMs)
        return checkedClamp(cut, start, end);
    return checkedClamp(cut, start + cutEdgeMs, end - cutEdgeMs);
}

void TimelineClipGestures::refreshCutPreviewFromCurrentRaw()
{
    if (! cutPreviewClipIndex.has_value() || ! cutPreviewPointerMs.has_value())
        return;
    const double cut = resolvedCutMsForClip(*cutPreviewClipIndex, *cutPreviewPointerMs);
    if (cutPreviewCutMs.has_value() && std::abs(*cutPreviewCutMs - cut) < unchangedCutMs)
        return;
    cutPreviewCutMs = cut;
}

bool TimelineClipGestures::pointerStillOverClip(std::int64_t clipIndex) const
{
    const auto span = clipSpanMs(clipIndex);
    return span.has_value() && cutPreviewPointerMs.has_value() && *cutPreviewPointerMs >= span->startMs && *cutPreviewPointerMs <= span->endMs;
}

void TimelineClipGestures::followCutPreviewAfterClipChange(const AudioCanvasTimeline& previous)
{
    if (! cutPreviewClipIndex.has_value())
        return;
    // Left at its place the line, and the cut at the release, would fall on
    // whichever clip took that place.
    if (const auto now = placeNowOfClip(previous, *cutPreviewClipIndex); now && pointerStillOverClip(*now))
    {
        cutPreviewClipIndex = *now;
        refreshCutPreviewFromCurrentRaw();
        return;
    }
    // The clip went, or moved from under the pointer: clamped into its new
    // span the line would sit at an edge the user never pointed at.
    cutPreviewClipIndex.reset();
    cutPreviewPointerMs.reset();
    cutPreviewCutMs.reset();
}

void TimelineClipGestures::refreshQuantizedPreviewsForGridChange(bool inSetState)
{
    refreshQuantizedPreviews();
    if (! inSetState)
        with.host.rebuildTimeline();
}

void TimelineClipGestures::refreshQuantizedPreviews()
{
    followDraggedClipsToTheirPlaces();
    if (with.tools.snapEnabled && pastePopupVisible && pastePopupRow.has_value() && pastePopupMs.has_value())
    {
        const double start = segmentStartMsForTap(*pastePopupMs);
        pastePopupMs = start;
        pasteTargetRow = pastePopupRow;
        pasteTargetStartMs = start;
        pasteTargetEndMs = start + quantizeIntervalMs();
    }
    refreshCutPreviewFromCurrentRaw();
}

bool TimelineClipGestures::isInstrumentLane(std::int64_t row) const
{
    return row >= 0 && row < static_cast<std::int64_t>(view().rows.size()) && view().rows[static_cast<std::size_t>(row)].isInstrumentLane();
}

} // namespace tramelo
