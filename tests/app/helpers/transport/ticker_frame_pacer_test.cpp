#include "app/helpers/transport/ticker_frame_pacer.h"
#include "app/ui/frame_ticker.h"

#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tramelo
{
namespace
{

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(TickerFramePacerTest, RefreshesPerTickKeepTicksAt60HzOrSlower)
{
    struct Case
    {
        double hz;
        int refreshes;
        microseconds hold;
    };
    const std::vector<Case> cases {
        { 60.0, 1, microseconds(0) },
        { 90.0, 2, microseconds(16'667) },
        { 120.0, 2, microseconds(12'500) },
        { 144.0, 3, microseconds(17'361) },
        { 165.0, 3, microseconds(15'152) },
        { 240.0, 4, microseconds(14'583) },
        { 30.0, 1, microseconds(0) },
        { 0.0, 1, microseconds(0) },
        { -60.0, 1, microseconds(0) },
        { std::numeric_limits<double>::quiet_NaN(), 1, microseconds(0) },
        { std::numeric_limits<double>::infinity(), 1, microseconds(0) },
    };
    for (const auto& c : cases)
    {
        TickerFramePacer pacer([&] { return c.hz; });
        EXPECT_EQ(pacer.refreshesPerTick(), c.refreshes) << c.hz;
        EXPECT_EQ(pacer.holdDuration(), c.hold) << c.hz;
    }
}

class TickerFramePacerHoldTest : public testing::FakeTimeTest
{
protected:
    ui::ManualFrameSource frames;
    int ticks = 0;
    ui::FrameTicker ticker { frames, [this] { ++ticks; } };
};

TEST_F(TickerFramePacerHoldTest, At120HzEverySecondFrameIsSkipped)
{
    TickerFramePacer pacer([] { return 120.0; });
    int paced = 0;
    ui::FrameTicker pacedTicker(frames, [&] {
        ++paced;
        pacer.holdAfterTick(pacedTicker);
    });
    pacedTicker.start();
    for (int frame = 0; frame < 6; ++frame)
    {
        frames.frame();
        scheduler.advance(milliseconds(8)); // about one refresh at 120 Hz
    }
    EXPECT_EQ(paced, 3);
}

TEST_F(TickerFramePacerHoldTest, OneHoldAtATimeAndReleaseUnmutes)
{
    TickerFramePacer pacer([] { return 120.0; });
    pacer.holdAfterTick(ticker);
    EXPECT_TRUE(ticker.isMuted());
    scheduler.advance(milliseconds(10));
    pacer.holdAfterTick(ticker); // pending: no second timer
    scheduler.advance(milliseconds(3));
    EXPECT_FALSE(ticker.isMuted());
    EXPECT_FALSE(pacer.holding());

    pacer.holdAfterTick(ticker);
    pacer.release(ticker);
    EXPECT_FALSE(ticker.isMuted());
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());
}

TEST_F(TickerFramePacerHoldTest, NoHoldAt60Hz)
{
    TickerFramePacer pacer([] { return 60.0; });
    pacer.holdAfterTick(ticker);
    EXPECT_FALSE(ticker.isMuted());
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());
}

TEST(FrameTickerTest, TicksOnlyWhileStartedAndNotMuted)
{
    ui::ManualFrameSource frames;
    int ticks = 0;
    ui::FrameTicker ticker(frames, [&] { ++ticks; });
    frames.frame();
    EXPECT_FALSE(frames.hasSubscribers());
    ticker.start();
    ticker.start();
    frames.frame();
    EXPECT_EQ(ticks, 1);
    ticker.setMuted(true);
    frames.frame();
    ticker.setMuted(false);
    frames.frame();
    EXPECT_EQ(ticks, 2);
    ticker.stop();
    frames.frame();
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(frames.hasSubscribers());
}

TEST(FrameTickerTest, ATickMayStopItsOwnTicker)
{
    ui::ManualFrameSource frames;
    int ticks = 0;
    std::unique_ptr<ui::FrameTicker> ticker;
    ticker = std::make_unique<ui::FrameTicker>(frames, [&] {
        ++ticks;
        ticker->stop();
    });
    ticker->start();
    frames.frame();
    frames.frame();
    EXPECT_EQ(ticks, 1);
}

} // namespace
} // namespace tramelo
