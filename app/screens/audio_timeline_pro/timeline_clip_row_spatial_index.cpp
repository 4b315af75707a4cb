#include "app/screens/audio_timeline_pro/timeline_clip_row_spatial_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
constexpr double noEnd = -std::numeric_limits<double>::infinity();

// A NaN child makes its parent NaN, so no range holding one is skipped by a
// comparison that NaN always fails.
double greaterEnd(double a, double b) noexcept
{
    if (std::isnan(a) || std::isnan(b))
        return std::numeric_limits<double>::quiet_NaN();
    return std::max(a, b);
}

// Clips that do not overlap give their starts and ends in order, and clips
// that meet put only neighbours out of order (an end a rounding past the
// next start): an insertion sort moves just those, where a full sort
// reorders every boundary. Too many moves, and the full sort finishes it.
void sortNearlyOrdered(std::vector<double>& values)
{
    auto budget = 4 * values.size();
    for (std::size_t i = 1; i < values.size(); ++i)
    {
        const double value = values[i];
        auto j = i;
        for (; j > 0 && value < values[j - 1]; --j)
        {
            if (budget-- == 0)
            {
                values[j] = value;
                std::sort(values.begin(), values.end());
                return;
            }
            values[j] = values[j - 1];
        }
        values[j] = value;
    }
}
} // namespace

std::optional<TimelineClipSpatialEntry> timelineClipSpatialEntry(const AudioTrack* clip, int clipIndex, int rowIndex,
                                                                 double startMs, double lengthMs, double trimStartMs)
{
    if (! std::isfinite(startMs) || ! std::isfinite(lengthMs) || lengthMs <= 0.0)
        return std::nullopt;
    return TimelineClipSpatialEntry { clip, clipIndex, rowIndex, startMs, startMs + lengthMs, startMs + trimStartMs };
}

TimelineClipRowSpatialIndex::TimelineClipRowSpatialIndex(std::vector<TimelineClipSpatialEntry> entries)
    : sorted(std::move(entries))
{
    // A patched row arrives in order already; sorting it again was most of a patch's cost.
    if (! std::is_sorted(sorted.begin(), sorted.end(), timelineClipSpatialEntryBefore))
        std::sort(sorted.begin(), sorted.end(), timelineClipSpatialEntryBefore);
    for (const auto& entry : sorted)
    {
        const double length = entry.endMs - entry.startMs;
        longestMs = std::isnan(length) ? std::numeric_limits<double>::infinity() : std::max(longestMs, length);
    }
}

void TimelineClipRowSpatialIndex::prepareQueries() const
{
    if (queriesPrepared)
        return;
    queriesPrepared = true;
    const auto count = static_cast<int>(sorted.size());
    while (treeLeafBase < count)
        treeLeafBase *= 2;
    maxEndTree.assign(static_cast<std::size_t>(2 * treeLeafBase), noEnd);
    for (int i = 0; i < count; ++i)
        maxEndTree[static_cast<std::size_t>(treeLeafBase + i)] = sorted[static_cast<std::size_t>(i)].endMs;
    for (int k = treeLeafBase - 1; k >= 1; --k)
        maxEndTree[static_cast<std::size_t>(k)] =
            greaterEnd(maxEndTree[static_cast<std::size_t>(2 * k)], maxEndTree[static_cast<std::size_t>(2 * k + 1)]);
    boundaryMs.reserve(2 * sorted.size());
    bool unordered = false;
    for (const auto& entry : sorted)
    {
        boundaryMs.push_back(entry.startPlusTrimStartMs);
        boundaryMs.push_back(entry.endMs);
        unordered = unordered || std::isnan(entry.startPlusTrimStartMs) || std::isnan(entry.endMs);
    }
    if (unordered)
        std::sort(boundaryMs.begin(), boundaryMs.end());
    else
        sortNearlyOrdered(boundaryMs);
}

std::vector<int> TimelineClipRowSpatialIndex::indicesAt(double timeMs) const { return indicesIntersecting(timeMs, timeMs); }

std::vector<int> TimelineClipRowSpatialIndex::indicesIntersecting(double fromMs, double toMs) const
{
    std::vector<int> found;
    if (sorted.empty() || std::isnan(fromMs))
        return found;
    prepareQueries();
    // How many entries start at or before the span's end; NaN on either side moves left.
    int lo = 0, hi = static_cast<int>(sorted.size());
    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;
        const double start = sorted[static_cast<std::size_t>(mid)].startMs;
        if (toMs < start || std::isnan(toMs) || std::isnan(start))
            hi = mid;
        else
            lo = mid + 1;
    }
    queryIntersecting(1, 0, treeLeafBase, lo, fromMs, found);
    return found;
}

void TimelineClipRowSpatialIndex::queryIntersecting(int node, int lo, int hi, int limit, double fromMs,
                                                    std::vector<int>& found) const
{
    if (lo >= limit)
        return;
    if (fromMs > maxEndTree[static_cast<std::size_t>(node)])
        return;
    if (hi - lo == 1)
    {
        if (lo < static_cast<int>(sorted.size()))
            found.push_back(sorted[static_cast<std::size_t>(lo)].clipIndex);
        return;
    }
    const int mid = lo + (hi - lo) / 2;
    queryIntersecting(2 * node, lo, mid, limit, fromMs, found);
    queryIntersecting(2 * node + 1, mid, hi, limit, fromMs, found);
}

std::optional<int> TimelineClipRowSpatialIndex::topmostAt(double timeMs) const
{
    const auto found = indicesAt(timeMs);
    if (found.empty())
        return std::nullopt;
    return *std::max_element(found.begin(), found.end());
}

std::optional<double> TimelineClipRowSpatialIndex::nearestBoundaryWithin(double timeMs) const
{
    prepareQueries();
    if (boundaryMs.empty())
        return std::nullopt;
    // The first boundary at or after the time; a NaN comparison moves left.
    std::size_t lo = 0, hi = boundaryMs.size();
    while (lo < hi)
    {
        const auto mid = lo + (hi - lo) / 2;
        if (boundaryMs[mid] >= timeMs || std::isnan(boundaryMs[mid]) || std::isnan(timeMs))
            hi = mid;
        else
            lo = mid + 1;
    }
    std::optional<double> taken;
    double best = std::numeric_limits<double>::infinity();
    for (const auto candidate : { lo - 1, lo })
    {
        if (candidate >= boundaryMs.size()) // lo - 1 wraps when lo is 0
            continue;
        const double distance = std::abs(boundaryMs[candidate] - timeMs);
        if (distance <= boundarySnapMs && distance < best)
        {
            best = distance;
            taken = boundaryMs[candidate];
        }
    }
    return taken;
}

} // namespace tramelo
