/*
 * Runs the waveform tile provider and the range arithmetic around it with no real audio and no
 * real clock. Tests hand tile requests to the provider; its extractor function only writes down
 * the key and parks a completer, so a tile arrives when a test delivers it. Settling then lets the
 * provider store the tile, notify and ask for the next one. Tiles span 2000 ms of source at 8
 * values per ms, so tile n starts at n × 2000 ms and a full one holds 16,000 values. Plain
 * functions and a lone tile are checked with tables of cases.
 */
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/completer.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <limits>

namespace tramelo
{
namespace
{

// The tiles the range touches come first, then the neighbour before and the one after. In a 4000
// ms source, 2500..2600 lies in tile 1; tile 0 is added, while tile 2 would start at 4000, the
// source's end, and is left out. An empty range, a source of no length or a start that is not a
// number gives an empty list.
TEST(WaveformDetailRanges, TileIndicesForARange)
{
    struct Case
    {
        double duration;
        double start;
        double end;
        std::vector<std::int64_t> expected;
    } const cases[] = {
        { 4000, 0, 4000, { 0, 1 } },
        { 4000, 2500, 2600, { 1, 0 } },
        { 10'000, 2000, 4000, { 1, 0, 2 } },   // ends on a border: tile 2 only as a neighbour
        { 10'000, 4100, 4200, { 2, 1, 3 } },
        { 10'000, 5, 5, {} },
        { 0, 0, 100, {} },
        { 10'000, std::numeric_limits<double>::quiet_NaN(), 100, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(waveformDetailTileIndicesForRange(c.duration, c.start, c.end), c.expected) << c.start << ".." << c.end;
}

TEST(WaveformDetailRanges, SourceRangeOfAVisibleWindow)
{
    // A clip at 1000 ms, 2000 ms long, trimmed to source 500..2500 of 10,000.
    using Range = std::optional<WaveformDetailSourceRange>;
    // The clip covers 1000..3000 on the timeline and the window shows 0..2000, so they share the
    // clip's first 1000 ms: source 500 + 0 to 500 + 1000. The window's end is passed before its
    // start, as the trim's end is before its start.
    EXPECT_EQ(waveformDetailSourceRangeForTimelineIntersection(false, 1000, 10'000, 2000, 2500, 500, 2000, 0),
              Range(WaveformDetailSourceRange { 500, 1500 }));
    // Reversed, first half on screen: the last half of the trimmed window.
    EXPECT_EQ(waveformDetailSourceRangeForTimelineIntersection(true, 1000, 10'000, 2000, 2500, 500, 2000, 0),
              Range(WaveformDetailSourceRange { 1500, 2500 }));
    // A window that ends at 900 stops short of the clip at 1000, and in the next call the clip has
    // no timeline length; both give no range rather than an empty one.
    EXPECT_EQ(waveformDetailSourceRangeForTimelineIntersection(false, 1000, 10'000, 2000, 2500, 500, 900, 0), std::nullopt);
    EXPECT_EQ(waveformDetailSourceRangeForTimelineIntersection(false, 1000, 10'000, 0, 2500, 500, 2000, 0), std::nullopt);
}

class WaveformDetailProviderTest : public testing::FakeTimeTest
{
protected:
    WaveformDetailTileRequest request(std::int64_t index, std::string key = "k", double duration = 10'000) const
    {
        return { { "/a.wav", std::move(key), duration }, index };
    }

    // Serves as the provider's extractor. Copies of a completer share one task, so completing the
    // copy kept in pending ends the task handed to the provider here.
    async::Task<std::optional<WaveformDetailTile>> extract(WaveformDetailTileRequest r)
    {
        asked.push_back(r.key());
        async::Completer<std::optional<WaveformDetailTile>> completer;
        pending.push_back({ completer, r });
        return completer.task();
    }

    // Ends the oldest extraction in flight with a tile cut for its own request. The default count
    // fills a 2000 ms tile. Something must be pending, since the front of the queue is taken
    // unchecked.
    void deliver(std::size_t peaks = 16'000)
    {
        // The pair is copied out and popped before the completion, as settling may push the next
        // request onto the same queue.
        auto [completer, r] = pending.front();
        pending.pop_front();
        completer.complete(WaveformDetailTile { r.source.key, r.tileIndex, r.startMs(), std::vector<float>(peaks, 0.5f) });
        settle();
    }

    WaveformDetailProvider provider { [this](WaveformDetailTileRequest r) { return extract(std::move(r)); },
                                      [this] { return overviewBusy; } };
    std::vector<std::string> asked;
    std::deque<std::pair<async::Completer<std::optional<WaveformDetailTile>>, WaveformDetailTileRequest>> pending;
    bool overviewBusy = false;
};

TEST_F(WaveformDetailProviderTest, ExtractsWantedTilesOneAtATimeAndOnce)
{
    int notices = 0;
    const auto listening = provider.listen([&] { ++notices; });
    // Tile 1 is named twice but extracted once, and tile 2 follows only when tile 1 is in.
    provider.requestTiles({ request(1), request(1), request(2), request(5, "k", 10'000) });
    settle();
    EXPECT_EQ(asked, (std::vector<std::string> { "k|1" }));
    deliver();
    deliver();
    EXPECT_EQ(asked, (std::vector<std::string> { "k|1", "k|2" }));
    EXPECT_EQ(notices, 2);
    EXPECT_NE(provider.cachedTile("k|1"), nullptr);
    EXPECT_TRUE(provider.wantedKeys().empty()) << "tile 5 starts at the source's end";

    // Cached tiles are not asked again; an empty request list empties only the wanted set.
    provider.requestTiles({ request(1) });
    provider.requestTiles({});
    settle();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_NE(provider.cachedTile("k|2"), nullptr);
}

TEST_F(WaveformDetailProviderTest, WaitsForOverviewWorkAndDropsTilesAfterAClear)
{
    int notices = 0;
    const auto listening = provider.listen([&] { ++notices; });
    overviewBusy = true;
    provider.requestTiles({ request(0), request(1) });
    settle();
    EXPECT_TRUE(asked.empty());
    overviewBusy = false;
    provider.resumeAfterOverviewWork();
    settle();
    ASSERT_EQ(asked.size(), 1u);
    provider.clear();
    // Tile 0 was asked for before the clear, so its late arrival belongs to a cache that has since
    // been emptied; it is neither stored nor announced.
    deliver();
    EXPECT_EQ(provider.cachedTile("k|0"), nullptr);
    EXPECT_EQ(asked.size(), 1u) << "the cleared wanted set asks for nothing more";
    EXPECT_EQ(notices, 1) << "the clear's own notice, none for the dropped tile";

    // The pump goes on with the wanted set given after the clear.
    provider.requestTiles({ request(3) });
    settle();
    EXPECT_EQ(asked.back(), "k|3");
}

TEST_F(WaveformDetailProviderTest, InsideAMutationTilesArriveSilentlyAndTheLastCloseTellsAndResumes)
{
    int notices = 0;
    const auto listening = provider.listen([&] { ++notices; });
    provider.requestTiles({ request(0), request(1), request(2) });
    settle();
    provider.beginMutation();
    provider.beginMutation();
    deliver();
    EXPECT_NE(provider.cachedTile("k|0"), nullptr) << "stored";
    EXPECT_EQ(notices, 0) << "but nobody is told while rows change";
    EXPECT_EQ(asked.size(), 2u) << "extraction itself goes on";

    overviewBusy = true;
    // Tile 1 ends while the overview is busy, so tile 2 stays in the queue with nothing in flight.
    // It needs a prompt to start, which the last endMutation() gives.
    deliver();
    EXPECT_EQ(asked.size(), 2u);
    overviewBusy = false;
    provider.endMutation();
    settle();
    EXPECT_EQ(asked.size(), 2u) << "an inner close resumes nothing";
    EXPECT_EQ(notices, 0);
    provider.endMutation();
    settle();
    EXPECT_EQ(asked.size(), 3u) << "the last close resumes the queue";
    EXPECT_EQ(notices, 1) << "and tells of the tiles that came in meanwhile, once";
    EXPECT_FALSE(provider.isInsideMutation());
    provider.endMutation();   // more closes than opens change nothing
    EXPECT_FALSE(provider.isInsideMutation());
    deliver();
    EXPECT_EQ(notices, 2);
}

TEST_F(WaveformDetailProviderTest, KeepsSixteenMebibytesOldestOut)
{
    std::vector<WaveformDetailTileRequest> requests;
    for (int i = 0; i < 70; ++i)
        requests.push_back(request(i, "k", 200'000));
    provider.requestTiles(requests);
    settle();
    for (int i = 0; i < 64; ++i)
        deliver(65'536);   // 256 KiB each: the budget is full
    // Asked for again, tile 0 becomes the newest and outlives tiles 1..6.
    requests.erase(requests.begin() + 1, requests.begin() + 64);
    provider.requestTiles(requests);
    settle();
    // Each of tiles 64..69 pushes out the oldest one, here 1..6. That leaves 7..63, which are 57
    // tiles at places 0..56, then tile 0 at place 57 and the six new ones.
    for (int i = 64; i < 70; ++i)
        deliver(65'536);
    EXPECT_EQ(provider.bytesUsed(), WaveformDetailProvider::maxBytes);
    EXPECT_NE(provider.cachedTile("k|0"), nullptr);
    EXPECT_EQ(provider.cachedTile("k|6"), nullptr);
    EXPECT_NE(provider.cachedTile("k|7"), nullptr);
    EXPECT_EQ(provider.cachedKeys().front(), "k|7");
    EXPECT_EQ(provider.cachedKeys()[57], "k|0");

    // A tile larger than the whole budget is never stored.
    provider.requestTiles({ request(80, "k", 200'000) });
    settle();
    // One float past 4 Mi floats is 16 MiB and 4 bytes; it is refused without pushing out what is
    // cached.
    deliver(4 * 1024 * 1024 + 1);
    EXPECT_EQ(provider.cachedTile("k|80"), nullptr);
    EXPECT_EQ(provider.bytesUsed(), WaveformDetailProvider::maxBytes);
}

TEST_F(WaveformDetailProviderTest, AFailedTileLeavesTheWantedSetUntilAskedAgain)
{
    provider.requestTiles({ request(0), request(1) });
    settle();
    // deliver() can only give a tile, so the failure is completed by hand.
    auto [completer, r] = pending.front();
    pending.pop_front();
    completer.complete(std::nullopt);
    settle();
    EXPECT_EQ(provider.wantedKeys(), (std::vector<std::string> { "k|1" }));
    EXPECT_EQ(asked, (std::vector<std::string> { "k|0", "k|1" }));

    // An extractor that throws counts as none as well.
    auto [failing, r1] = pending.front();
    pending.pop_front();
    failing.fail(std::make_exception_ptr(std::runtime_error("tool failed")));
    settle();
    EXPECT_TRUE(provider.wantedKeys().empty());
    EXPECT_EQ(provider.cachedTile("k|1"), nullptr);
    // Both failures must also release the one extraction slot, or the request below would wait for
    // ever.
    EXPECT_FALSE(provider.isExtracting());

    provider.requestTiles({ request(0) });
    settle();
    EXPECT_EQ(asked.back(), "k|0") << "a later request tries it again";
}

TEST_F(WaveformDetailProviderTest, DisposeDropsEverythingQuietlyAndEndsTheWork)
{
    int notices = 0;
    const auto listening = provider.listen([&] { ++notices; });
    provider.requestTiles({ request(0), request(1) });
    settle();
    deliver();
    ASSERT_NE(provider.cachedTile("k|0"), nullptr);
    provider.dispose();
    EXPECT_TRUE(provider.isDisposed());
    EXPECT_EQ(provider.cachedTile("k|0"), nullptr);
    EXPECT_EQ(provider.bytesUsed(), 0);
    deliver();   // the extraction in flight ends into nothing
    EXPECT_EQ(provider.cachedTile("k|1"), nullptr);
    EXPECT_EQ(asked.size(), 2u);

    // After disposal these calls are ignored: no extraction starts, no notice goes out and no
    // mutation opens.
    provider.requestTiles({ request(2) });
    provider.clear();
    provider.beginMutation();
    EXPECT_FALSE(provider.isInsideMutation());
    settle();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(notices, 1) << "only the first tile's";
    EXPECT_EQ(provider.peakForSourceRange("/a.wav", 0, 10), std::nullopt);
}

// Value i covers 0.125 ms from 2000 + i / 8 ms on, and the largest value the range touches is the
// peak. 2002.0..2002.1 maps to 16..16.8 and reads value 16; 2002.2 maps to 17.6 and starts at
// value 17, past the 0.7. The range's end is exclusive, so one ending at 2000.0 touches nothing.
TEST(WaveformDetailTile, PeakOfARange)
{
    // Tile 1: 2000 ms on, 8 values per ms, 1000 values (125 ms).
    WaveformDetailTile tile { "k", 1, 2000.0, std::vector<float>(1000, 0.1f) };
    tile.peaks[0] = 0.9f;
    tile.peaks[16] = 0.7f;   // 2002.0 .. 2002.125 ms
    tile.peaks[999] = 0.6f;
    struct Case
    {
        double from, to;
        std::optional<double> expected;
    } const cases[] = {
        { 2002.0, 2002.1, 0.7 },
        { 2002.2, 2010.0, 0.1 },
        { 1000.0, 2000.05, 0.9 },      // clamped to the tile's start
        { 2124.0, 9000.0, 0.6 },       // and to its covered end
        { 2125.0, 2130.0, std::nullopt },
        { 1000.0, 2000.0, std::nullopt },
        { 2010.0, 2010.0, 0.1 },       // an empty range reads its one value
    };
    for (const auto& c : cases)
    {
        const auto peak = tile.peakForRange(c.from, c.to);
        ASSERT_EQ(peak.has_value(), c.expected.has_value()) << c.from << ".." << c.to;
        if (peak)
            EXPECT_NEAR(*peak, *c.expected, 1e-6) << c.from << ".." << c.to;
    }
    EXPECT_EQ((WaveformDetailTile { "k", 0, 0.0, {} }).peakForRange(0, 10), std::nullopt);
}

TEST_F(WaveformDetailProviderTest, PeakOfASourceRangeNeedsEveryTileItCrosses)
{
    // A 5000 ms source: tile 2 holds only 1000 ms.
    provider.requestTiles({ request(0, "k", 5000), request(1, "k", 5000), request(2, "k", 5000) });
    settle();
    auto give = [this](float value, std::size_t count) {
        auto [completer, r] = pending.front();
        pending.pop_front();
        completer.complete(WaveformDetailTile { r.source.key, r.tileIndex, r.startMs(), std::vector<float>(count, value) });
        settle();
    };
    // Quarters are exact in a float, so the peaks below can be compared for equality. Tile 2 stays
    // in flight.
    give(0.25f, 16'000);
    give(0.5f, 16'000);
    const auto before = asked.size();

    struct Case
    {
        std::string path;
        double from, to;
        std::optional<double> expected;
    } const cases[] = {
        { "/a.wav", 1990, 2010, 0.5 },        // across the border of tiles 0 and 1
        { "/a.wav", 100, 2000, 0.25 },        // ends on the border: tile 1 is not read
        { "/a.wav", 3990, 4010, std::nullopt },   // tile 2 is missing
        { "/b.wav", 100, 200, std::nullopt },     // a path without tiles
        { "/a.wav", 200, 100, std::nullopt },
        { "/a.wav", -10, 100, std::nullopt },
        { "/a.wav", 100, std::numeric_limits<double>::infinity(), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(provider.peakForSourceRange(c.path, c.from, c.to), c.expected) << c.path << " " << c.from << ".." << c.to;

    give(0.75f, 8000);   // tile 2: 4000 .. 5000 ms
    EXPECT_EQ(provider.peakForSourceRange("/a.wav", 4500, 5000), 0.75);
    EXPECT_EQ(provider.peakForSourceRange("/a.wav", 4500, 5000.001), 0.75) << "within 0.001 ms of its end";
    EXPECT_EQ(provider.peakForSourceRange("/a.wav", 4500, 5000.002), std::nullopt) << "past what the tile holds";
    EXPECT_EQ(asked.size(), before + 0) << "looking up never asks for a tile";

    // Lookups do not reorder the cache.
    const auto order = provider.cachedKeys();
    // Asking for a tile again makes it the newest; reading a peak leaves the order of eviction
    // alone.
    provider.peakForSourceRange("/a.wav", 0, 100);
    EXPECT_EQ(provider.cachedKeys(), order);
}

} // namespace
} // namespace tramelo
