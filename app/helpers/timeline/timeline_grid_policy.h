#pragma once

#include "app/helpers/timeline/timeline_grid_mode.h"

#include <cstdint>

namespace tramelo
{

// Pixels per bar from tempo, metre and zoom, and the grid divisions of a bar.
// The arrangement's grid lines and quantize grid and the piano roll share
// these rules.
struct TimelineGridPolicy
{
    // Fixed: the given divisions, 4 below 1. Adaptive: the largest power of
    // two from 4 to 512 that keeps each division at least 30 px wide; 4 when
    // the bar's width is not a finite positive number.
    static std::int64_t resolveDivisionsPerBar(std::int64_t divisions, TimelineGridMode mode, double pixelsPerBar) noexcept;

    // 0 when tempo or zoom is not a finite positive number.
    static double arrangementPixelsPerBar(std::int64_t denominator, std::int64_t numerator, double tempoBpm, double pixelsPerMs) noexcept;

    // 0 when pixels per beat is not a finite positive number.
    static double pianoRollPixelsPerBar(std::int64_t denominator, std::int64_t numerator, double pixelsPerBeat) noexcept;

    static constexpr double minimumDivisionWidthPx = 30.0;
};

} // namespace tramelo
