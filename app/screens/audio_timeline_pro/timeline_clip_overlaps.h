#pragma once

// What the painter shows where clips on one row overlap: conflict marks with
// crossfades off, crossfade boxes with the gain curves of the mode, and the
// edges of stacked MIDI clips. Spans are grouped by row and sorted by start
// once; each scan stops at the first span that starts after the current one
// ends, so a row of clips that do not overlap costs one comparison per clip.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// One clip where the painter shows it this frame.
struct TimelineClipOverlapSpan
{
    int clipIndex = 0;
    int row = 0;
    double startMs = 0.0;
    double endMs = 0.0;
};

// One crossfade box: the overlap region of two audio clips on a row.
struct TimelineCrossfadeVisual
{
    int row = 0;
    double startMs = 0.0;
    double endMs = 0.0;
    std::string mode; // "linear", "equal_power" or "s_curve"

    bool operator==(const TimelineCrossfadeVisual&) const = default;
};

// "off", "cut", "linear", "equal_power" or "s_curve"; anything unknown,
// empty included, is "equal_power".
std::string normalizedClipOverlapMode(std::string_view mode);

// Spans sorted by row, then by start; every computation below takes them so.
std::vector<TimelineClipOverlapSpan> sortedByRowAndStart(std::vector<TimelineClipOverlapSpan> spans);

// The clips of spans that overlap another span on their row by more than
// 0.5 ms; touching clips are not marked.
std::set<int> computeOverlapByClip(const std::vector<TimelineClipOverlapSpan>& sorted);

// One box per overlapping pair on a row, longer than 0.5 ms.
std::vector<TimelineCrossfadeVisual> computeCrossfadeVisuals(const std::vector<TimelineClipOverlapSpan>& sorted, const std::string& mode);

// MIDI clips that overlap another MIDI clip on their row by more than 0.5 ms.
std::set<int> computeMidiStackByClip(const std::vector<TimelineClipOverlapSpan>& sorted);

// A crossfade curve's gain at v (clamped to 0..1): sin(v·π/2) for
// "equal_power", the same over smoothstep(v) for "s_curve", else v.
double crossfadeShapedGain(const std::string& mode, double v);

// The fade-out and fade-in polylines of a curved crossfade inside the box
// (left, top, right, bottom), 29 points each; gain 0 at the bottom.
struct TimelineCrossfadeCurves
{
    static constexpr int pointCount = 29;
    struct Point
    {
        double x = 0.0, y = 0.0;
    };
    std::vector<Point> fadeOut, fadeIn;
};
TimelineCrossfadeCurves crossfadeCurves(const std::string& mode, double left, double top, double right, double bottom);

} // namespace tramelo
