#pragma once

// A collapsed group shows one summary box on its lead row spanning the clips
// of all its rows, and those clips are not drawn one by one; and the live
// envelope of a recording in progress. Pure functions of the painter's
// inputs, so they are tested without a canvas.

#include "app/models/timeline_row.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{

class EditorClip;

struct TimelineCollapsedGroupSummary
{
    int leadRow = -1;         // the group's first row that is not hidden
    std::set<int> memberRows; // every row of the group, the lead row included
    std::vector<int> clipIndices;
    double startMs = 0.0;
    double endMs = 0.0;
};

// Keyed by trimmed group id, in the order of the hidden rows' groups.
using TimelineCollapsedGroupSummaries = std::vector<std::pair<std::string, TimelineCollapsedGroupSummary>>;

struct TimelineGroupSummaryInputs
{
    const std::vector<TimelineRow>& rows;
    const std::set<int>& hiddenRows;
    const std::vector<EditorClip>& clips;
    const std::vector<int>& visibleClipIndices;
    std::function<double(const EditorClip&)> clipStartMs;
    std::function<double(const EditorClip&)> clipDurationMs;
};

TimelineCollapsedGroupSummaries collapsedGroupSummaries(const TimelineGroupSummaryInputs& inputs);

// The rows folded into each collapsed group, keyed by the group's lead row
// (its first row that is not hidden), in row order.
std::map<int, std::vector<int>> foldedRowsByLeadRow(const std::vector<TimelineRow>& rows, const std::set<int>& hiddenRows);

// True when a summary shows the clip on the given row, so it is not drawn alone.
bool isClipRepresentedByCollapsedGroup(int clipRow, const std::vector<TimelineRow>& rows,
                                       const TimelineCollapsedGroupSummaries& summaries);

struct TimelineRecordingPreviewPoint
{
    double timeMs = 0.0; // since the recording started
    double amplitude = 0.0;

    bool operator==(const TimelineRecordingPreviewPoint&) const = default;
};

// The envelope up to the elapsed time: times never go back, peaks after the
// elapsed time or at a bad time are left out, a bad peak is silence.
std::vector<TimelineRecordingPreviewPoint> buildRecordingPreviewEnvelopePoints(const std::vector<double>& peakTimesMs,
                                                                               const std::vector<double>& peaks, double elapsedMs);

} // namespace tramelo
