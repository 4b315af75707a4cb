/*
 * Keeps the loop region shown in the strip and edits it while a pointer is down. A press records
 * what was hit and the anchors for that kind of edit, each move computes the bounds afresh from
 * those anchors, and release ends the interaction or clears the loop. Every edit writes whole
 * milliseconds and leaves its outcome in the notices passed in. A region counts as present only
 * when the flag and both bounds are set.
 */
#include "app/screens/audio_timeline_pro/timeline_loop_strip.h"

#include "app/helpers/timeline/timeline_grid_rounding.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Whole milliseconds, fractions dropped; far-off values stay in range. A
// grid line on a whole millisecond, computed a hair below it, is on it.
std::int64_t wholeMs(double ms) noexcept
{
    // Converting NaN to an integer is undefined, and a clamp would not remove it. The limits below
    // are under 2^53, where a double still holds each whole number exactly.
    if (! std::isfinite(ms))
        return 0;
    return static_cast<std::int64_t>(wholeCountNear(std::clamp(ms, -9.0e15, 9.0e15), WholeRounding::towardZero));
}
} // namespace

double TimelineLoopContext::snap(double timeMs) const noexcept
{
    if (! snapEnabled || ! (quantizeIntervalMs > 0.0) || ! std::isfinite(timeMs))
        return timeMs;
    // With an interval of 500, 740 becomes 500 and 750 becomes 1000.
    return std::round(timeMs / quantizeIntervalMs) * quantizeIntervalMs;
}

void TimelineLoopStrip::syncFromWidget(bool loopEnabled, std::int64_t loopStartMs, std::int64_t loopEndMs) noexcept
{
    // The strip shows the loop the engine plays, however short: a tempo change
    // scales a loop below the 50 ms a drag keeps, and a project file may hold
    // one. The edge clamps stay apart for any length. An empty or inverted
    // region plays no loop and shows none.
    const bool usable = loopEnabled && loopStartMs < loopEndMs;
    // The flag is copied even when the region is unusable; the empty bounds then make hasRegion
    // false.
    enabled = loopEnabled;
    startMs = usable ? std::optional(loopStartMs) : std::nullopt;
    endMs = usable ? std::optional(loopEndMs) : std::nullopt;
}

// A tempo change scales the loop under a held pointer: from the origins of
// its press the next move would put the region back at its old place and
// length, off the beats it stands on.
void TimelineLoopStrip::followTempoChange(bool loopEnabled, std::int64_t loopStartMs, std::int64_t loopEndMs) noexcept
{
    if (! interactionActive || ! loopEnabled || loopStartMs >= loopEndMs || ! startMs.has_value() || ! endMs.has_value())
        return;
    // The shifts are measured against the bounds still held here, so after a sync they would come
    // out as 0.
    const auto shiftStart = loopStartMs - *startMs;
    const auto shiftEnd = loopEndMs - *endMs;
    if (moving && moveOriginStartMs.has_value() && moveOriginEndMs.has_value())
    {
        *moveOriginStartMs += shiftStart;
        // Example: a loop dragged from 1000-3000 to 2000-4000 is rescaled to 1000-2000. The origin
        // becomes 0-1000, and the same pointer position gives 1000-2000 again.
        moveOriginEndMs = *moveOriginStartMs + (loopEndMs - loopStartMs);
    }
    // The offset takes the shift of the held edge, so an unmoved pointer still points at that
    // edge's new place.
    if (edgeOffsetMs.has_value() && (resizingStart || resizingEnd))
        *edgeOffsetMs += static_cast<double>(resizingStart ? shiftStart : shiftEnd);
}

LoopStripHit TimelineLoopStrip::hitAtRulerX(double x, const TimelineLoopContext& c) const noexcept
{
    const auto toDouble = [](std::optional<std::int64_t> v) { return v.has_value() ? std::optional(static_cast<double>(*v)) : std::nullopt; };
    return resolveLoopStripHit(hasRegion(), toDouble(startMs), toDouble(endMs), c.timeAt(x), x, c.pixelsPerMs, c.scrollMs);
}

void TimelineLoopStrip::pressAtRulerX(double x, const TimelineLoopContext& c, TimelineLoopNotices& notices)
{
    interactionActive = true;
    // Taken before the interaction begins, since a press on an empty strip creates a region at
    // once and release must know there was none.
    interactionHadRegion = hasRegion();
    interactionKind = hitAtRulerX(x, c).kind;
    notices.changed = true;
    beginInteractionAtRulerX(x, c, notices);
}

void TimelineLoopStrip::beginInteractionAtRulerX(double x, const TimelineLoopContext& c, TimelineLoopNotices& notices)
{
    const auto raw = c.timeAt(x);
    if (! std::isfinite(raw))
        return;
    const auto snapped = c.snap(raw);
    notices.changed = true;
    switch (hitAtRulerX(x, c).kind)
    {
        case LoopStripHitKind::resizeEnd:
            resizingEnd = true;
            // Keeps the edge from jumping to the pointer: an edge at 4000 pressed at 3980 stays 20
            // ms ahead of it. The dereference relies on a resize hit coming only with a region.
            edgeOffsetMs = static_cast<double>(*endMs) - raw;
            break;
        case LoopStripHitKind::resizeStart:
            resizingStart = true;
            edgeOffsetMs = static_cast<double>(*startMs) - raw;
            break;
        case LoopStripHitKind::move:
            moving = true;
            moveAnchorMs = raw;
            moveOriginStartMs = startMs;
            moveOriginEndMs = endMs;
            break;
        case LoopStripHitKind::create:
            creating = true;
            createAnchorMs = snapped;
            // Over an existing loop the press changes nothing yet; a drag replaces the loop and a
            // plain click clears it. On an empty strip four bars appear at once, 1000 to 9000 at
            // 2000 ms per bar.
            clearOnRelease = hasRegion();
            if (! clearOnRelease)
                setLoopRegion(true, snapped + 4.0 * c.msPerBar, snapped, notices);
            break;
    }
}

void TimelineLoopStrip::updateInteractionAtRulerX(double x, const TimelineLoopContext& c, TimelineLoopNotices& notices)
{
    const auto raw = c.timeAt(x);
    if (! std::isfinite(raw))
        return;
    const auto snapped = c.snap(raw);
    if (creating && createAnchorMs.has_value())
    {
        // Recomputed from time on each move, so scrolling or zooming during the drag counts. The
        // distance is measured from the snapped anchor, not from the pixel pressed.
        const auto anchorX = (*createAnchorMs - c.scrollMs) * c.pixelsPerMs;
        if (std::abs(x - anchorX) >= createDragThresholdPx)
        {
            // Stays off for the rest of the drag, so returning to the anchor no longer counts as a
            // click.
            clearOnRelease = false;
            setLoopRegion(false, snapped, *createAnchorMs, notices);
        }
        return;
    }
    if (resizingStart && edgeOffsetMs.has_value() && endMs.has_value())
    {
        // The bounds never cross: a region is at least 50 ms from 0.
        const auto high = std::max(static_cast<double>(*endMs) - minimumLengthMs, 0.0);
        // Snapping comes before the clamp, so a start stopped by the end edge may lie off the
        // grid.
        startMs = wholeMs(checkedClamp(c.snap(raw + *edgeOffsetMs), 0.0, high));
    }
    else if (resizingEnd && edgeOffsetMs.has_value() && startMs.has_value())
        endMs = wholeMs(std::max(c.snap(raw + *edgeOffsetMs), static_cast<double>(*startMs) + minimumLengthMs));
    else if (moving && moveAnchorMs.has_value() && moveOriginStartMs.has_value() && moveOriginEndMs.has_value())
    {
        // The new start is snapped, not the distance moved, and the length stays as it was. With
        // interval 500, origin 1000-3000 and 400 ms of travel, the loop lands at 1500-3500.
        const auto m = std::max(c.snap(raw - *moveAnchorMs + static_cast<double>(*moveOriginStartMs)), 0.0);
        startMs = wholeMs(m);
        endMs = wholeMs(m + static_cast<double>(*moveOriginEndMs - *moveOriginStartMs));
    }
    else
        return;
    notices.changed = true;
    notifyLoopStateChanged(notices);
}

void TimelineLoopStrip::release(bool cancelled, TimelineLoopNotices& notices)
{
    if (! interactionActive)
        return;
    // A cancel only drops this clearing; bounds already written by moves stay.
    const bool clear = ! cancelled && clearOnRelease && interactionHadRegion && interactionKind == LoopStripHitKind::create;
    interactionActive = false;
    interactionKind.reset();
    notices.changed = true;
    if (clear)
        clearLoopRegion(notices);
    else
        resetRulerDragState();
}

void TimelineLoopStrip::setLoopRegion(bool enable, double a, double b, TimelineLoopNotices& notices)
{
    const auto start = std::max(std::min(a, b), 0.0);
    // Measured from the start after its clamp to 0: -30 and 10 give 0 to 50.
    const auto end = std::max(start + minimumLengthMs, std::max(a, b));
    enabled = true;
    startMs = wholeMs(start);
    endMs = wholeMs(end);
    notices.changed = true;
    // The region is switched on either way; the parameter only decides whether that is announced.
    if (enable)
        notices.enabledChanged = true;
    notifyLoopStateChanged(notices);
}

void TimelineLoopStrip::notifyLoopStateChanged(TimelineLoopNotices& notices) const
{
    if (hasRegion())
        notices.regionChanged = std::make_pair(*startMs, *endMs);
}

void TimelineLoopStrip::clearLoopRegion(TimelineLoopNotices& notices)
{
    // Nothing to clear means no notice.
    if (! enabled && ! startMs.has_value() && ! endMs.has_value())
        return;
    enabled = false;
    startMs.reset();
    endMs.reset();
    resetRulerDragState();
    notices.changed = true;
    notices.enabledChanged = false;
}

void TimelineLoopStrip::resetRulerDragState() noexcept
{
    // The interactionActive flag and the kind are not touched here; release resets those.
    resizingStart = resizingEnd = moving = creating = clearOnRelease = rulerScrubbing = false;
    edgeOffsetMs.reset();
    createAnchorMs.reset();
    moveAnchorMs.reset();
    moveOriginStartMs.reset();
    moveOriginEndMs.reset();
}

} // namespace tramelo
