#pragma once

// The horizontal viewport of the timeline: time <-> canvas x, the zoom, the
// scroll position and its limits, the two ways of following the playhead,
// and the timeline's copy of the rows' vertical offset. x = 0 is the canvas'
// left edge, at the right edge of the header column. No view of its own:
// every operation is given what it reads of the description and the layout,
// and says whether the timeline has to be built again. Message thread only.

#include <cstdint>
#include <optional>

namespace tramelo
{

// What the viewport reads, gathered by the timeline's state for each call.
struct TimelineViewportInputs
{
    double timelineWidth = 0.0; // the timeline's laid-out width, else the window's
    double headerWidth = 144.0; // as shown
    double tempoBpm = 120.0;
    std::int64_t numerator = 4;
    std::int64_t denominator = 4;
    double maxDurationMs = 0.0; // the project's length
    bool isRecording = false;
    bool followPlayhead = false;
    bool followPlayheadContinuous = false;
    double playheadMs = 0.0;
    bool panGestureActive = false; // the canvas is being panned by hand
};

class TimelineViewport
{
public:
    static constexpr double defaultPixelsPerMs = 0.1;
    static constexpr double minimumPixelsPerMs = 0.001;
    static constexpr double maximumPixelsPerMs = 8.0;
    // A follow step that would move the view by this much or less leaves it.
    static constexpr double followHysteresisMs = 0.5;
    static constexpr double pageFollowMargin = 0.08;
    static constexpr double continuousFollowAnchor = 0.42;
    static constexpr double barsAlwaysScrollable = 128.0;

    double pixelsPerMs() const noexcept { return zoom; }
    double scrollOffsetMs() const noexcept { return scrollMs; }
    // Clamped to 0.001..8; a zoom that is not a number is ignored.
    void setPixelsPerMs(double next) noexcept;

    // ---- Time and x
    double xForTime(double ms) const noexcept { return (ms - scrollMs) * zoom; }
    double timeForX(double x) const noexcept { return x / zoom + scrollMs; }
    static double viewportWidthForTimelineWidth(double width, double headerWidth) noexcept;
    static double viewportWidth(const TimelineViewportInputs& in) noexcept;
    double visibleSpanMs(const TimelineViewportInputs& in) const noexcept { return viewportWidth(in) / zoom; }
    // The canvas x under the middle of the whole timeline view.
    static double centrePlayheadPx(double timelineWidth, double headerWidth) noexcept;
    double leftDeadZoneMs(const TimelineViewportInputs& in) const noexcept;
    double playheadPx(const TimelineViewportInputs& in) const noexcept { return xForTime(in.playheadMs); }

    // ---- Scrolling
    void clampScroll(const TimelineViewportInputs& in) noexcept;
    // Sets and clamps; the caller rebuilds, publishes and reports the scroll.
    void setScrollOffsetMs(double ms, const TimelineViewportInputs& in) noexcept;
    // A shorter project (a delete, an undo, a faster tempo) or a wider view
    // would leave the view past the end, showing nothing, until the next
    // scroll jumped it back: clamps when the bounds differ from the last call.
    // A running take keeps its open right end.
    void clampWhenBoundsChange(const TimelineViewportInputs& in) noexcept;
    // The target of bringing the playhead into view with 8 % margins; none
    // when it is in view or nothing is measurable.
    std::optional<double> playheadVisibleTarget(const TimelineViewportInputs& in) const noexcept;

    // ---- Follow. Each step returns whether it moved the view; the caller
    // rebuilds (or, during a build, lets the build use the new scroll).
    bool followUserScrolled() const noexcept { return userScrolled; }
    void setScrollbarDragging(bool dragging) noexcept { scrollbarDragging = dragging; }
    bool isScrollbarDragging() const noexcept { return scrollbarDragging; }
    void resetFollow() noexcept;
    static bool pageFollowActive(const TimelineViewportInputs& in) noexcept { return in.followPlayhead && ! in.followPlayheadContinuous; }
    static bool continuousFollowActive(const TimelineViewportInputs& in) noexcept { return in.followPlayhead && in.followPlayheadContinuous; }
    bool applyPageFollow(const TimelineViewportInputs& in) noexcept;
    bool applyContinuousFollow(const TimelineViewportInputs& in) noexcept;
    // Follow re-armed on the playhead; true when the continuous step moved the view.
    bool snapContinuousFollow(const TimelineViewportInputs& in) noexcept;
    // The x to draw the playhead at after continuous follow had its say.
    double syncPlaybackViewport(const TimelineViewportInputs& in, double playheadPxBefore) noexcept;

    // ---- The rows' vertical offset as the timeline last read it
    double verticalOffset() const noexcept { return vertical; }
    void setVerticalOffset(double offset) noexcept { vertical = offset; }

private:
    void detectFollowUserScroll(const TimelineViewportInputs& in) noexcept;
    void recordFollowBaselines() noexcept;
    bool applyFollowScroll(double target, const TimelineViewportInputs& in) noexcept;
    bool zoomUsable() const noexcept;

    double zoom = defaultPixelsPerMs;
    double scrollMs = 0.0;
    double vertical = 0.0;
    bool userScrolled = false;
    std::optional<double> followBaselineScrollMs;
    std::optional<double> followBaselinePixelsPerMs;
    bool scrollbarDragging = false;
    struct Bounds
    {
        double timelineWidth, headerWidth, tempoBpm, maxDurationMs;
        std::int64_t numerator, denominator;
        bool operator==(const Bounds&) const = default;
    };
    std::optional<Bounds> lastBounds;
};

} // namespace tramelo
