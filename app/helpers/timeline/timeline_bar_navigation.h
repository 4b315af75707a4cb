#pragma once

#include <cstdint>

// Bar lines of the arrangement for bar-wise navigation of the view and the
// playhead and for the quantize interval. Bars start at time 0; a bar lasts
// 60000 / bpm x numerator x 4 / denominator ms.
namespace tramelo
{

// Always positive: a tempo that is not a finite positive number counts as
// 120, a numerator or denominator below 1 as 1.
double timelineMsPerBar(double bpm, std::int64_t numerator, std::int64_t denominator) noexcept;

// The playhead is held in whole milliseconds, so one standing on a line that
// does not fall on a whole millisecond (most bars at most tempos) reads up to
// this much off it; a playhead that close to a line is on it.
inline constexpr double timelinePlayheadLineToleranceMs = 1.0;

// Within 1 ms of a bar line each steps a whole bar from it; elsewhere they go
// to the enclosing bar lines. Never below 0. A position below 0 or not a
// finite number counts as 0.
double timelinePreviousBarMs(double bpm, std::int64_t numerator, std::int64_t denominator, double positionMs) noexcept;
double timelineNextBarMs(double bpm, std::int64_t numerator, std::int64_t denominator, double positionMs) noexcept;

} // namespace tramelo
