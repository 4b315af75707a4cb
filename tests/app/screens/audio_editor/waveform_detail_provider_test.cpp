#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/completer.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

namespace tramelo
{
namespace
{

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
    EXPECT_EQ(waveformDetailSourceRangeForTimelineIntersection(false, 1000, 10'000, 2000, 2500, 500, 2000, 0),
              Range(WaveformDetailSourceRange { 500, 1500 }));
    // Reversed, first half on screen: the last half of the trimmed window.
    EXPECT_EQ(waveformDetailSourceRangeForTimelineIntersection(true, 1000, 10'000, 2000, 2500, 500, 2000, 0),
              Range(WaveformDetailSourceRange { 1500, 2500 }));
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

    async::Task<std::optional<WaveformDetailTile>> extract(WaveformDetailTileRequest r)
    {
        asked.push_back(r.key());
        async::Completer<std::optional<WaveformDetailTile>> completer;
        pending.push_back({ completer, r });
        return completer.task();
    }

    void deliver(std::size_t peaks = 16'000)
    {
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
    provider.onChange = [&] { ++notices; };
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
    overviewBusy = true;
    provider.requestTiles({ request(0), request(1) });
    settle();
    EXPECT_TRUE(asked.empty());
    overviewBusy = false;
    provider.resumeAfterOverviewWork();
    settle();
    ASSERT_EQ(asked.size(), 1u);
    provider.clear();
    deliver();
    EXPECT_EQ(provider.cachedTile("k|0"), nullptr);
    EXPECT_EQ(asked.size(), 1u) << "the cleared wanted set asks for nothing more";
}

TEST_F(WaveformDetailProviderTest, InsideAMutationTilesArriveSilentlyAndTheLastCloseResumes)
{
    int notices = 0;
    provider.onChange = [&] { ++notices; };
    provider.requestTiles({ request(0), request(1), request(2) });
    settle();
    provider.beginMutation();
    provider.beginMutation();
    deliver();
    EXPECT_NE(provider.cachedTile("k|0"), nullptr) << "stored";
    EXPECT_EQ(notices, 0) << "but nobody is told while rows change";
    EXPECT_EQ(asked.size(), 2u) << "extraction itself goes on";

    overviewBusy = true;
    deliver();
    EXPECT_EQ(asked.size(), 2u);
    overviewBusy = false;
    provider.endMutation();
    settle();
    EXPECT_EQ(asked.size(), 2u) << "an inner close resumes nothing";
    provider.endMutation();
    settle();
    EXPECT_EQ(asked.size(), 3u) << "the last close resumes the queue";
    EXPECT_FALSE(provider.isInsideMutation());
    provider.endMutation();   // more closes than opens change nothing
    EXPECT_FALSE(provider.isInsideMutation());
    deliver();
    EXPECT_EQ(notices, 1);
}

TEST_F(WaveformDetailProviderTest, KeepsSixteenMebibytesOldestOut)
{
    std::vector<WaveformDetailTileRequest> requests;
    for (int i = 0; i < 70; ++i)
        requests.push_back(request(i, "k", 200'000));
    provider.requestTiles(requests);
    settle();
    for (int i = 0; i < 70; ++i)
        deliver(65'536);   // 256 KiB each
    EXPECT_EQ(provider.bytesUsed(), WaveformDetailProvider::maxBytes);
    EXPECT_EQ(provider.cachedTile("k|5"), nullptr);
    EXPECT_NE(provider.cachedTile("k|6"), nullptr);
}

} // namespace
} // namespace tramelo
