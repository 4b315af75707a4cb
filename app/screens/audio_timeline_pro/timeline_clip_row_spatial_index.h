#pragma once

// One row's clips as an immutable interval index, for the questions every
// pointer event and the paint tool ask: which clips cover a time, which is
// topmost there, and which clip boundary lies near a time. Built once from
// the row's entries and never edited; a change builds a new one. What only
// those questions read (the tree of ends, the sorted boundaries) is made at
// the first of them: a paint reads the entries alone, and a rebuild of every
// row would otherwise make it for rows no pointer ever visits. Message
// thread only.

#include <optional>
#include <vector>

namespace tramelo
{

struct AudioTrack;

struct TimelineClipSpatialEntry
{
    const AudioTrack* clip = nullptr; // compared by identity
    int clipIndex = 0;                // the clip's position in the view's list when the entry was made
    int rowIndex = 0;
    double startMs = 0.0;
    double endMs = 0.0;
    double startPlusTrimStartMs = 0.0;
};

// The entry of a clip, or none for a clip that can never be hit: a start
// that is not a finite number, or a length that is not a finite number above 0.
std::optional<TimelineClipSpatialEntry> timelineClipSpatialEntry(const AudioTrack* clip, int clipIndex, int rowIndex,
                                                                 double startMs, double lengthMs, double trimStartMs);

// The order of a row's entries: by start, equal starts by clip index.
inline bool timelineClipSpatialEntryBefore(const TimelineClipSpatialEntry& a, const TimelineClipSpatialEntry& b) noexcept
{
    if (a.startMs != b.startMs)
        return a.startMs < b.startMs;
    return a.clipIndex < b.clipIndex;
}

class TimelineClipRowSpatialIndex
{
public:
    // A clip within this distance of a boundary snaps to it.
    static constexpr double boundarySnapMs = 20.0;

    explicit TimelineClipRowSpatialIndex(std::vector<TimelineClipSpatialEntry> entries);

    // Sorted by start, equal starts by clip index.
    const std::vector<TimelineClipSpatialEntry>& entries() const noexcept { return sorted; }
    // The greatest end minus start of the entries (0 without any; infinity
    // when one is not a number): no entry that starts more than this before
    // a time reaches it.
    double longestEntryMs() const noexcept { return longestMs; }

    // The clip indices of the entries with start <= time <= end, in entry
    // order; both ends count. A NaN time finds nothing.
    std::vector<int> indicesAt(double timeMs) const;
    // The clip indices of the entries that meet the span from..to (ends
    // included), in entry order.
    std::vector<int> indicesIntersecting(double fromMs, double toMs) const;
    // The largest clip index among them: the clip drawn last.
    std::optional<int> topmostAt(double timeMs) const;
    // The boundary (a clip's start plus its trim start, or its end) nearest
    // to the time within 20 ms; of two as near, the earlier.
    std::optional<double> nearestBoundaryWithin(double timeMs) const;

private:
    void prepareQueries() const;
    void queryIntersecting(int node, int lo, int hi, int limit, double fromMs, std::vector<int>& found) const;

    std::vector<TimelineClipSpatialEntry> sorted;
    double longestMs = 0.0;
    mutable bool queriesPrepared = false;
    mutable int treeLeafBase = 1;
    // Implicit binary tree of the entries' greatest ends: leaf i at
    // treeLeafBase + i, empty leaves -infinity, node k the greater of 2k and 2k+1.
    mutable std::vector<double> maxEndTree;
    mutable std::vector<double> boundaryMs;
};

} // namespace tramelo
