/*
 * Checks the index that finds the clips of one row at a time and the clip edge nearest to a time.
 * Small rows with worked edges fix the rules first: which clips get an entry, which ends are
 * inclusive and how ties fall. Then large rows are searched both by the index and by a plain loop
 * that states the definition, and the two must agree. Clips are turned into entries by rowOf,
 * which drops those that get none.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_row_spatial_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace tramelo
{
namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double endless = std::numeric_limits<double>::infinity();

// Clips given as (start, length, trim start), their index their position.
TimelineClipRowSpatialIndex rowOf(const std::vector<std::tuple<double, double, double>>& clips)
{
    std::vector<TimelineClipSpatialEntry> entries;
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto [start, length, trim] = clips[i];
        // A refused clip is left out but still uses up its number: if the second of three is
        // refused, the entries carry 0 and 2.
        if (auto entry = timelineClipSpatialEntry(nullptr, static_cast<int>(i), 0, start, length, trim))
            entries.push_back(*entry);
    }
    return TimelineClipRowSpatialIndex(std::move(entries));
}

TEST(TimelineClipRowSpatialIndex, ClipsAreFoundFromTheirStartToTheirEndAndTheLaterIsOnTop)
{
    // 0: 1000..2000, 1: 1500..2500 over it, 2: 4000..4100.
    const auto row = rowOf({ { 1000, 1000, 0 }, { 1500, 1000, 0 }, { 4000, 100, 0 } });
    struct Case
    {
        double timeMs;
        std::vector<int> found;
        std::optional<int> topmost;
    };
    // Both ends belong to a clip: at 2000 clip 0 is still found beside clip 1, and at 2000.001 it
    // is gone. Indices come in rising order, and the topmost is the highest of them. Times that
    // are not finite find nothing.
    const Case cases[] = {
        { 999.999, {}, std::nullopt },  { 1000, { 0 }, 0 },      { 1750, { 0, 1 }, 1 },
        { 2000, { 0, 1 }, 1 },          { 2000.001, { 1 }, 1 },  { 2500, { 1 }, 1 },
        { 3000, {}, std::nullopt },     { 4100, { 2 }, 2 },      { notANumber, {}, std::nullopt },
        { endless, {}, std::nullopt },  { -endless, {}, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.timeMs);
        EXPECT_EQ(row.indicesAt(c.timeMs), c.found);
        EXPECT_EQ(row.topmostAt(c.timeMs), c.topmost);
    }
    EXPECT_TRUE(TimelineClipRowSpatialIndex({}).indicesAt(0).empty());
}

TEST(TimelineClipRowSpatialIndex, AClipThatCannotBeHitHasNoEntry)
{
    // A clip needs a finite length above zero and, as the next loop shows, a finite start.
    const double lengths[] = { 0.0, -5.0, notANumber, endless, -endless };
    for (const auto length : lengths)
        EXPECT_FALSE(timelineClipSpatialEntry(nullptr, 0, 0, 100.0, length, 0.0).has_value()) << length;
    for (const auto start : { notANumber, endless, -endless })
        EXPECT_FALSE(timelineClipSpatialEntry(nullptr, 0, 0, start, 100.0, 0.0).has_value()) << start;
    // Nothing of them is found or snapped to.
    const auto row = rowOf({ { 100, 0, 0 }, { notANumber, 50, 0 }, { 100, notANumber, 0 } });
    EXPECT_TRUE(row.entries().empty());
    EXPECT_TRUE(row.indicesAt(100).empty());
    EXPECT_FALSE(row.nearestBoundaryWithin(100).has_value());
}

TEST(TimelineClipRowSpatialIndex, TheNearestBoundaryWithinTwentyMillisecondsTiesToTheEarlier)
{
    // Boundaries: 1000 + 200 trim = 1200 and 2000; 2040 and 3000.
    const auto row = rowOf({ { 1000, 1000, 200 }, { 2040, 960, 0 } });
    struct Case
    {
        double timeMs;
        std::optional<double> boundary;
    };
    // 1180 is exactly 20 from 1200 and still counts; 1179.999 does not. 2020 is 20 from both 2000
    // and 2040, and the earlier wins. The untrimmed start at 1000 is no boundary, so it finds
    // nothing.
    const Case cases[] = {
        { 1200, 1200 },   { 1180, 1200 },          { 1179.999, std::nullopt }, { 1000, std::nullopt },
        { 2020, 2000 },   { 2020.001, 2040 },      { 1980, 2000 },             { 3020, 3000 },
        { 3020.001, std::nullopt }, { notANumber, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(row.nearestBoundaryWithin(c.timeMs), c.boundary) << c.timeMs;
}

// The tree walk against the plain definition, over many overlapping clips of
// every length, at clip edges and between them.
TEST(TimelineClipRowSpatialIndex, FindsWhatAPlainSearchFinds)
{
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 random(20261219);
    std::uniform_real_distribution<double> start(0.0, 100000.0), length(0.5, 8000.0);
    std::vector<std::tuple<double, double, double>> clips;
    // One clip in five lasts 1 ms, to mix very short clips with long ones that cover them. Whole
    // numbers keep start + length exact, so a time on an edge is precisely on it.
    for (int i = 0; i < 777; ++i)
        clips.emplace_back(std::round(start(random)), i % 5 == 0 ? 1.0 : std::round(length(random)), 0.0);
    const auto row = rowOf(clips);
    // Before the first possible start, at the limits of the starts, and at the latest possible
    // end, 100000 + 8000.
    std::vector<double> times { -1.0, 0.0, 100000.0, 108000.0 };
    for (const auto& [s, l, t] : clips)
        times.insert(times.end(), { s, s + l, s - 0.25, s + l + 0.25 });
    for (const auto time : times)
    {
        // Collected in the order of entries(), so the order of the result is checked as well as
        // its content.
        std::vector<int> expected;
        for (const auto& entry : row.entries())
            if (entry.startMs <= time && time <= entry.endMs)
                expected.push_back(entry.clipIndex);
        ASSERT_EQ(row.indicesAt(time), expected) << time;
    }
}

// The boundary search against the plain definition, over rows whose
// boundaries come in order, nearly in order (clips that meet, an end a
// rounding past the next start; trims inside their clips) and tangled.
TEST(TimelineClipRowSpatialIndex, TheNearestBoundaryIsWhatAPlainSearchFinds)
{
    std::mt19937 random(20261220);
    std::uniform_real_distribution<double> start(0.0, 100000.0), length(0.5, 8000.0), trim(0.0, 300.0);
    std::vector<std::tuple<double, double, double>> apart, meeting, trimmed, tangled;
    for (int c = 0; c < 300; ++c)
    {
        // Gaps of 1000 ms between clips, so the boundaries come in strict order.
        apart.emplace_back(c * 5000.0, 4000.0, 0.0);
        // A clip's end and the next start should be equal, but the fraction lets rounding set them
        // slightly apart.
        meeting.emplace_back((c * 4.0 + 0.37) * 1000.0, 4000.0, 0.0);
        trimmed.emplace_back(c * 1000.0, 1000.0, trim(random));
        // Starts are random and the trim is not tied to the length: a clip of 100 ms with a trim
        // of 250 has its trimmed start after its end.
        tangled.emplace_back(std::round(start(random)), std::round(length(random)), std::round(trim(random)));
    }
    for (const auto* clips : { &apart, &meeting, &trimmed, &tangled })
    {
        const auto row = rowOf(*clips);
        std::vector<double> boundaries, times { -30.0, 0.0 };
        for (const auto& [s, l, t] : *clips)
        {
            boundaries.insert(boundaries.end(), { s + t, s + l });
            // On the boundaries, just inside the 20 ms reach (19.5), just outside it (20.5), and
            // between. A time outside the reach of its own boundary may still find a neighbour's.
            times.insert(times.end(), { s + t, s + l, s + t - 19.5, s + l + 20.5, s + t + 7.0, s + l - 10.0 });
        }
        for (const auto time : times)
        {
            std::optional<double> expected;
            for (const auto b : boundaries)
            {
                const auto distance = std::abs(b - time);
                // The definition itself: within reach, the smaller distance wins, and at equal
                // distance the earlier boundary. It holds whatever the order of the boundaries.
                if (distance <= TimelineClipRowSpatialIndex::boundarySnapMs
                    && (! expected || distance < std::abs(*expected - time) || (distance == std::abs(*expected - time) && b < *expected)))
                    expected = b;
            }
            ASSERT_EQ(row.nearestBoundaryWithin(time), expected) << time;
        }
    }
}

} // namespace
} // namespace tramelo
