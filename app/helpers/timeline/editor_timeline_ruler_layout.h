#pragma once

#include <cstdint>

namespace tramelo
{

// Where the ruler puts its beat labels and minor ticks at a zoom and scroll:
// labels at least as far apart as their text needs, ticks at least 12 px.
struct EditorTimelineRulerLayout
{
    double beatMs = 500.0;             // one beat of the metre's beat unit
    std::int64_t beatsPerLabel = 1;    // a power of two
    std::int64_t firstLabelIndex = 0;  // >= 0
    std::int64_t lastLabelIndex = 0;   // >= 0
    std::int64_t subdivisions = 2;     // a power of two >= 2

    double labelIntervalMs() const noexcept { return beatMs * static_cast<double>(beatsPerLabel); }

    // A tempo or zoom that is not a finite positive number counts as 120 bpm
    // or 0.1 px/ms, a scroll that is not finite as 0, a negative width as 0.
    static EditorTimelineRulerLayout resolve(std::int64_t denominator, double tempoBpm, double pixelsPerMs, double scrollMs,
                                             double width) noexcept;

    bool operator==(const EditorTimelineRulerLayout&) const = default;
};

} // namespace tramelo
