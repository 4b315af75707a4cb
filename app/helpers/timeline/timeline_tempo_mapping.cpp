/*
 * Rescales times, automation points and whole clips when the tempo changes. They all go through
 * the same factor, so a clip's start, length and points stay in proportion to each other. The
 * arguments take the new tempo before the old one; swapping them inverts the factor.
 */
#include "app/helpers/timeline/timeline_tempo_mapping.h"

#include <cmath>

namespace tramelo
{
namespace
{

constexpr double fallbackBpm = 120.0;

bool isUsableTempo(double bpm) noexcept
{
    return std::isfinite(bpm) && bpm > 0.0;
}

} // namespace

double timelineTempoScale(double newBpm, double oldBpm) noexcept
{
    // The old tempo is settled first because it stands in for an unusable new one. From 120 to 60
    // bpm the factor is 2, so 1000 ms becomes 2000 ms.
    const double from = isUsableTempo(oldBpm) ? oldBpm : fallbackBpm;
    const double to = isUsableTempo(newBpm) ? newBpm : from;
    return from / to;
}

double remapTimelineMillisecondsForTempoChange(double ms, double newBpm, double oldBpm) noexcept
{
    const double remapped = ms * timelineTempoScale(newBpm, oldBpm);
    // NaN fails this comparison and is returned as it is.
    return remapped <= 0.0 ? 0.0 : remapped;
}

AutomationPoints remapAutomationPointsForTempoChange(const AutomationPoints& points, double newBpm, double oldBpm)
{
    AutomationPoints remapped;
    remapped.reserve(points.size());
    for (const auto& point : points)
        remapped.push_back({ remapTimelineMillisecondsForTempoChange(point.x, newBpm, oldBpm), point.value });
    return remapped;
}

AutomationClipSnapshot remapAutomationClipForTempoChange(const AutomationClipSnapshot& clip, double newBpm,
                                                         double oldBpm)
{
    auto remapped = clip;
    remapped.startMs = remapTimelineMillisecondsForTempoChange(clip.startMs, newBpm, oldBpm);
    remapped.lengthMs = remapTimelineMillisecondsForTempoChange(clip.lengthMs, newBpm, oldBpm);
    remapped.points = remapAutomationPointsForTempoChange(clip.points, newBpm, oldBpm);
    return remapped;
}

} // namespace tramelo
