#pragma once

#include "app/models/automation_clip_snapshot.h"
#include "app/screens/audio_editor/project_model.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// Automation clips are a transient form: before a save (and before the
// whole project's automation goes to the engine) they are folded into the
// row's plain lane points, so documents carry lanes only.

// A row's points for a target made safe; where none are left, the target
// rests at the row's or the master's gain or pan as set, else at its default.
AutomationPoints sanitizeAutomationPointsForTarget(const ProjectModel& project, const RowMixState& mix,
                                                   std::string_view targetId, const AutomationPoints& points);

// The curve's value at a time: linear between points, held before the first
// and after the last; the fallback when there are no points.
double evaluateAutomationAtMs(const AutomationPoints& points, double timeMs, double fallback);

// Which of two overlapping clips decides: higher lane, later start, higher
// row, then the greater id.
bool automationClipWins(const AutomationClipSnapshot& candidate, const AutomationClipSnapshot* current);

// The unmuted clip that decides the value at a time, if any.
const AutomationClipSnapshot* activeAutomationClipAtTime(const std::vector<AutomationClipSnapshot>& clips,
                                                         double timeMs);

// Clip points made relative and safe: times inside 0..max(length, 50),
// values inside 0..1, sorted; never empty.
AutomationPoints sanitizeAutomationClipPointsRelative(const AutomationPoints& points, double lengthMs,
                                                      double defaultValue);

// The clips of one target made safe: lengths at least 50 ms, unique ids,
// rows inside the project, sorted by start and id.
std::vector<AutomationClipSnapshot> sanitizeAutomationClipsForTarget(std::size_t row, const std::string& targetId,
                                                                     const std::vector<AutomationClipSnapshot>& clips,
                                                                     std::size_t rowCount,
                                                                     const std::string& fallbackLabel);

// The base lane with the deciding clip's curve written over it, sampled at
// every point and clip edge up to the project length.
AutomationPoints flattenAutomationClipsIntoLanePoints(const std::vector<AutomationClipSnapshot>& clips,
                                                      const AutomationPoints& base, std::size_t row,
                                                      const std::string& targetId, double projectLengthMs,
                                                      std::size_t rowCount);

// Writes the clips into the row's lanes by target and empties its clip map.
void restoreAutomationClipsForRow(ProjectModel& project, std::size_t row,
                                  const std::vector<AutomationClipSnapshot>& clips);

} // namespace tramelo
