#pragma once

// The timeline's copy of the loop region and the loop strip's interaction:
// idle, then creating, moving or resizing an edge while a pointer is down,
// live updates on every move, idle again on release or cancel. A loop made
// or edited here is never shorter than 50 ms and never starts before 0; one
// handed in shorter is shown as it plays. What changed is
// returned as notices for the view's callbacks, in the order they are due.

#include "app/helpers/timeline/loop_strip_hit.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace tramelo
{

// Zoom, scroll and snapping at the time of a loop event.
struct TimelineLoopContext
{
    double pixelsPerMs = 0.1;
    double scrollMs = 0.0;
    bool snapEnabled = false;
    double quantizeIntervalMs = 0.0;
    double msPerBar = 2000.0;

    // The nearest multiple of the interval, halves away from zero.
    double snap(double timeMs) const noexcept;
    double timeAt(double x) const noexcept { return scrollMs + x / pixelsPerMs; }
};

// The callbacks a loop event calls, in this order: the enabled flag first,
// then the region.
struct TimelineLoopNotices
{
    std::optional<bool> enabledChanged;
    std::optional<std::pair<std::int64_t, std::int64_t>> regionChanged;
    bool changed = false; // the strip needs a rebuild
};

struct TimelineLoopStrip
{
    static constexpr double minimumLengthMs = 50.0;
    static constexpr double createDragThresholdPx = 4.0;

    bool enabled = false;
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    bool interactionActive = false;
    bool interactionHadRegion = false;
    std::optional<LoopStripHitKind> interactionKind;
    LoopStripHitKind hoverKind = LoopStripHitKind::create;
    bool resizingStart = false, resizingEnd = false, moving = false, creating = false;
    bool clearOnRelease = false;
    bool rulerScrubbing = false;
    std::optional<double> edgeOffsetMs;
    std::optional<double> createAnchorMs;
    std::optional<double> moveAnchorMs;
    std::optional<std::int64_t> moveOriginStartMs, moveOriginEndMs;

    // A loop whose end is not after its start is no region.
    void syncFromWidget(bool loopEnabled, std::int64_t loopStartMs, std::int64_t loopEndMs) noexcept;
    // Before the sync of a tempo change: a held move or edge goes on from the
    // region the change handed in.
    void followTempoChange(bool loopEnabled, std::int64_t loopStartMs, std::int64_t loopEndMs) noexcept;
    bool hasRegion() const noexcept { return enabled && startMs.has_value() && endMs.has_value(); }
    LoopStripHit hitAtRulerX(double x, const TimelineLoopContext& context) const noexcept;

    // A press that starts a loop interaction (a secondary press on the
    // ruler, or any usable press in the strip).
    void pressAtRulerX(double x, const TimelineLoopContext& context, TimelineLoopNotices& notices);
    void beginInteractionAtRulerX(double x, const TimelineLoopContext& context, TimelineLoopNotices& notices);
    void updateInteractionAtRulerX(double x, const TimelineLoopContext& context, TimelineLoopNotices& notices);
    // Release or cancel; a click in the create zone over a loop clears it.
    void release(bool cancelled, TimelineLoopNotices& notices);
    void setLoopRegion(bool enable, double a, double b, TimelineLoopNotices& notices);
    void notifyLoopStateChanged(TimelineLoopNotices& notices) const;
    void clearLoopRegion(TimelineLoopNotices& notices);
    void resetRulerDragState() noexcept;
};

} // namespace tramelo
