/*
 * Groups timeline rows by their trimmed group id and works out what stands for the rows a
 * collapsed group hides; it also shapes the envelope of a recording preview. A group's lead is its
 * first row that isn't hidden, both in the summaries and in the map of folded rows. The summary
 * list built from rows, hidden rows and clips is later searched by the same trimmed id, so both
 * steps need the same row order. No state is kept between calls.
 */
#include "app/screens/audio_timeline_pro/timeline_group_summaries.h"

#include "app/screens/audio_editor/editor_clip.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
// An id of nothing but whitespace comes back empty, which counts as being in no group.
std::string trimmedGroupId(const std::string& id)
{
    const auto first = id.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return id.substr(first, id.find_last_not_of(" \t\r\n") - first + 1);
}

// Callers finish with the pointer before they add another entry, since growing the list may move
// its entries.
TimelineCollapsedGroupSummary* find(TimelineCollapsedGroupSummaries& summaries, const std::string& id)
{
    for (auto& [key, summary] : summaries)
        if (key == id)
            return &summary;
    return nullptr;
}
} // namespace

TimelineCollapsedGroupSummaries collapsedGroupSummaries(const TimelineGroupSummaryInputs& in)
{
    TimelineCollapsedGroupSummaries summaries;
    if (in.hiddenRows.empty() || in.rows.empty() || in.clips.empty())
        return summaries;

    // Every group with its members and lead row, in row order.
    TimelineCollapsedGroupSummaries groups;
    std::vector<std::string> rowGroup(in.rows.size());
    for (std::size_t r = 0; r < in.rows.size(); ++r)
    {
        rowGroup[r] = trimmedGroupId(in.rows[r].groupId);
        if (rowGroup[r].empty())
            continue;
        auto* group = find(groups, rowGroup[r]);
        if (group == nullptr)
            group = &groups.emplace_back(rowGroup[r], TimelineCollapsedGroupSummary {}).second;
        group->memberRows.insert(static_cast<int>(r));
        // Rows are walked upwards, so the first row not hidden wins: with rows 2, 3 and 4 in a
        // group and 2 hidden, the lead is 3. A group hidden entirely keeps a negative lead and
        // gets no summary.
        if (group->leadRow < 0 && in.hiddenRows.count(static_cast<int>(r)) == 0)
            group->leadRow = static_cast<int>(r);
    }

    // The collapsed groups, in the order of their hidden rows, once each.
    for (const auto hidden : in.hiddenRows)
    {
        if (hidden < 0 || hidden >= static_cast<int>(in.rows.size()))
            continue;
        const auto& id = rowGroup[static_cast<std::size_t>(hidden)];
        auto* group = id.empty() ? nullptr : find(groups, id);
        if (group == nullptr || group->leadRow < 0 || find(summaries, id) != nullptr)
            continue;
        // The infinities let the first accepted clip set both ends of the span; they never get
        // out, as a summary without clips is dropped.
        TimelineCollapsedGroupSummary summary { group->leadRow, group->memberRows, {}, std::numeric_limits<double>::infinity(),
                                                -std::numeric_limits<double>::infinity() };
        for (const auto i : in.visibleClipIndices)
        {
            if (i < 0 || i >= static_cast<int>(in.clips.size()))
                continue;
            const auto& clip = in.clips[static_cast<std::size_t>(i)];
            // The lead row is a member too, so its own clips widen the span.
            if (summary.memberRows.count(static_cast<int>(clip->rowIndex)) == 0)
                continue;
            const auto start = in.clipStartMs(clip);
            const auto end = start + in.clipDurationMs(clip);
            // The negated comparison also rejects NaN, besides clips of zero or negative length.
            if (! (end > start) || ! std::isfinite(end))
                continue;
            summary.clipIndices.push_back(i);
            summary.startMs = std::min(summary.startMs, start);
            summary.endMs = std::max(summary.endMs, end);
        }
        if (! summary.clipIndices.empty())
            summaries.emplace_back(id, std::move(summary));
    }
    return summaries;
}

std::map<int, std::vector<int>> foldedRowsByLeadRow(const std::vector<TimelineRow>& rows, const std::set<int>& hiddenRows)
{
    std::map<int, std::vector<int>> folded;
    if (hiddenRows.empty())
        return folded;
    std::map<std::string, int> leads;
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (const auto id = trimmedGroupId(rows[r].groupId); ! id.empty() && hiddenRows.count(static_cast<int>(r)) == 0)
            leads.emplace(id, static_cast<int>(r));
    // The set runs in ascending order, so each lead's list does too: rows 0 to 3 in one group with
    // 1 and 3 hidden give 0 -> {1, 3}.
    for (const auto hidden : hiddenRows)
    {
        if (hidden < 0 || hidden >= static_cast<int>(rows.size()))
            continue;
        const auto lead = leads.find(trimmedGroupId(rows[static_cast<std::size_t>(hidden)].groupId));
        if (lead != leads.end())
            folded[lead->second].push_back(hidden);
    }
    return folded;
}

bool isClipRepresentedByCollapsedGroup(int clipRow, const std::vector<TimelineRow>& rows, const TimelineCollapsedGroupSummaries& summaries)
{
    if (summaries.empty() || clipRow < 0 || clipRow >= static_cast<int>(rows.size()))
        return false;
    const auto id = trimmedGroupId(rows[static_cast<std::size_t>(clipRow)].groupId);
    if (id.empty())
        return false;
    for (const auto& [key, summary] : summaries)
        if (key == id)
            return summary.memberRows.count(clipRow) > 0;
    return false;
}

// With times 10, 5, 20, peaks 0.2, 1.5, 0.4 and 30 ms elapsed, the points are (0, 0.2), (10, 0.2),
// (10, 1), (20, 0.4), (30, 0.4).
std::vector<TimelineRecordingPreviewPoint> buildRecordingPreviewEnvelopePoints(const std::vector<double>& peakTimesMs,
                                                                               const std::vector<double>& peaks, double elapsedMs)
{
    std::vector<TimelineRecordingPreviewPoint> points;
    const auto count = std::min(peakTimesMs.size(), peaks.size());
    if (count == 0 || ! std::isfinite(elapsedMs) || ! (elapsedMs > 0.0))
        return points;
    points.reserve(count + 2);
    double running = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto t = peakTimesMs[i];
        if (! std::isfinite(t) || t < 0.0 || t > elapsedMs)
            continue;
        // A time earlier than the last one kept is raised to it, so the envelope never runs
        // backwards.
        running = std::max(running, t);
        // The finite test comes first because clamp would let NaN through.
        const auto amplitude = std::isfinite(peaks[i]) ? std::clamp(peaks[i], 0.0, 1.0) : 0.0;
        if (points.empty())
            points.push_back({ 0.0, amplitude });
        points.push_back({ running, amplitude });
    }
    if (! points.empty() && points.back().timeMs < elapsedMs)
        points.push_back({ elapsedMs, points.back().amplitude });
    return points;
}

} // namespace tramelo
