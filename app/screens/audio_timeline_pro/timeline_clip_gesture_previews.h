#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tramelo
{

// What the clip gestures show while they run: the drag target, the held trim
// handle, the cut tool's line, a clip loop preview, the target segment
// highlight, an external sample's drop placement and the visual stack order.
// Everything is empty while no gesture runs; the painter only reads it.
struct TimelineClipGesturePreviews
{
    struct LoopPreview
    {
        std::int64_t clipIndex = -1;
        std::optional<double> startMs;
        std::optional<double> positionMs;
        bool operator==(const LoopPreview&) const = default;
    };
    struct Highlight
    {
        std::int64_t row = 0;
        double startMs = 0.0;
        double endMs = 0.0;
        bool operator==(const Highlight&) const = default;
    };
    struct DropPreview
    {
        std::int64_t row = 0;
        double startMs = 0.0;
        double endMs = 0.0;
        bool valid = true;
        bool operator==(const DropPreview&) const = default;
    };
    struct CutPreview
    {
        std::int64_t clipIndex = -1;
        double timeMs = 0.0;
        bool operator==(const CutPreview&) const = default;
    };

    // Set while the gesture mode is "drag".
    std::optional<std::int64_t> dragClipIndex;
    std::optional<double> dragTargetStartMs;
    std::optional<std::int64_t> dragTargetRow;
    std::optional<std::int64_t> trimClipIndex;
    std::optional<CutPreview> cut;
    std::optional<LoopPreview> loop;
    std::optional<Highlight> highlight;
    std::optional<DropPreview> drop;
    // By stack key; the count of orders handed out since it was last emptied.
    std::map<std::string, int> clipStackOrder;
    int clipStackOrderCount = 0;
};

// Where a clip of a group drag lands, given its start moved by the drag and its
// row before it: never before time zero, its row moved by the drag's rows and
// kept on the rows. The preview and the drop share it, so what shows is what lands.
struct TimelineGroupDragLanding
{
    double startMs = 0.0;
    std::int64_t row = 0;
};

constexpr TimelineGroupDragLanding timelineGroupDragLanding(double movedStartMs, std::int64_t row, std::int64_t rowDelta,
                                                            std::int64_t rowCount) noexcept
{
    return { std::max(0.0, movedStartMs), std::clamp<std::int64_t>(row + rowDelta, 0, std::max<std::int64_t>(rowCount - 1, 0)) };
}

} // namespace tramelo
