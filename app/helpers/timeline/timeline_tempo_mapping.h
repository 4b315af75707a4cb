#pragma once

#include "app/models/automation_clip_snapshot.h"
#include "app/models/automation_point.h"

// Times placed in milliseconds keep their musical position across a tempo
// change by scaling with old bpm / new bpm. No rounding: each value is scaled
// by the factor computed anew.
namespace tramelo
{

// old / new. An old tempo that is not a finite positive number counts as 120;
// a new one that is not counts as the old one (factor 1).
double timelineTempoScale(double newBpm, double oldBpm) noexcept;

// The time scaled; 0 for a result of 0 or below; NaN stays NaN.
double remapTimelineMillisecondsForTempoChange(double ms, double newBpm, double oldBpm) noexcept;

// Each point's time remapped, its value kept.
AutomationPoints remapAutomationPointsForTempoChange(const AutomationPoints& points, double newBpm, double oldBpm);

// The clip with its start, length and point times remapped; every other field copied.
AutomationClipSnapshot remapAutomationClipForTempoChange(const AutomationClipSnapshot& clip, double newBpm,
                                                         double oldBpm);

} // namespace tramelo
