/*
 * Covers the bus that turns the engine's flat list into frames, and the peak holds fed from it. An
 * update, a decay step or a zeroing sets the frames, then runs the hook once, and listeners are
 * told if a frame changed or the hook reports a changed hold. The first tests put a counting hook
 * in that place to watch the order and number of calls. The later ones plug in the real holds on a
 * clock set by hand, with the hold maps owned by the test.
 */
#include "app/screens/audio_editor/meters/meter_bus.h"
#include "app/screens/audio_editor/meters/meter_peak_holds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;

constexpr double infiniteLevel = std::numeric_limits<double>::infinity();

// A bus whose hook counts its calls and answers what the test sets.
struct BusFixture
{
    // The hook and the listener both keep this fixture's address, so it has to stay where it was
    // made.
    explicit BusFixture(int rows) : bus(rows, [this](const MeterBus&) { ++hookCalls; return holdChanged; })
    {
        subscription = bus.listen([this] { ++notifications; });
    }

    MeterBus bus;
    int hookCalls = 0;
    int notifications = 0;
    bool holdChanged = false;
    // Last member, so it is destroyed first and the listener is gone before the bus and the
    // counters.
    ui::ChangeNotifier::Subscription subscription;
};

// Writes one group in the order the bus reads it. Leaving out the last argument means no clipping.
std::vector<double> group(double peakL, double peakR, double rmsL, double rmsR, double clip = 0.0)
{
    return { peakL, peakR, rmsL, rmsR, clip };
}

// Joins the groups with nothing between them: the first is the master's, the next is row 0's, and
// so on.
std::vector<double> packed(std::initializer_list<std::vector<double>> groups)
{
    std::vector<double> all;
    for (const auto& g : groups)
        all.insert(all.end(), g.begin(), g.end());
    return all;
}

TEST(MeterBus, StartsFromTheSharedZeroFrame)
{
    BusFixture f(3);
    EXPECT_EQ(f.bus.master(), MeterBus::zeroFrame());
    ASSERT_EQ(f.bus.rows().size(), 3u);
    for (const auto& row : f.bus.rows())
        EXPECT_EQ(row, MeterBus::zeroFrame());
    EXPECT_TRUE(f.bus.isAllZero());
    // Both bad arguments are refused when the bus is made: a missing hook, and a negative number
    // of rows. Zero rows are allowed.
    EXPECT_THROW(MeterBus(2, nullptr), std::invalid_argument);
    EXPECT_THROW(MeterBus(-1, [](const MeterBus&) { return false; }), std::invalid_argument);
}

TEST(MeterBus, ReadsThePackedListGroupByGroup)
{
    struct Case
    {
        const char* name;
        int rows;
        std::vector<double> list;
        // Rows expected to get a new frame; others keep the zero frame.
        std::vector<bool> rowUpdated;
        bool masterUpdated;
        int hookCalls;
    };
    const Case cases[] = {
        { "four values do nothing", 2, { 0.5, 0.5, 0.5, 0.5 }, { false, false }, false, 0 },
        { "five values update only the master", 2, group(0.5, 0.4, 0.3, 0.2), { false, false }, true, 1 },
        { "a zero-row bus reads the master", 0, packed({ group(0.5, 0.5, 0.1, 0.1), group(0.9, 0.9, 0.9, 0.9) }),
          {}, true, 1 },
        { "extra groups are ignored", 1,
          packed({ group(0.1, 0.1, 0.1, 0.1), group(0.2, 0.2, 0.2, 0.2), group(0.3, 0.3, 0.3, 0.3) }), { true },
          true, 1 },
        { "rows past the last complete group keep their frames", 3,
          [] {
              // Two full groups and four more values make 14. Row 1's group lacks its clip value
              // and so is not read at all, and row 2 has no values.
              auto list = packed({ group(0.1, 0.1, 0.1, 0.1), group(0.2, 0.2, 0.2, 0.2) });
              list.insert(list.end(), { 0.7, 0.7, 0.7, 0.7 });
              return list;
          }(),
          { true, false, false }, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BusFixture f(c.rows);
        f.bus.updateFromPacked(c.list);
        EXPECT_EQ(f.hookCalls, c.hookCalls);
        // The hook answers false in these cases, so a notification can only come from a changed
        // frame. Each list that is read changes at least the master.
        EXPECT_EQ(f.notifications, c.hookCalls);
        EXPECT_EQ(f.bus.master() != MeterBus::zeroFrame(), c.masterUpdated);
        for (std::size_t i = 0; i < c.rowUpdated.size(); ++i)
            EXPECT_EQ(f.bus.rows()[i] != MeterBus::zeroFrame(), c.rowUpdated[i]) << "row " << i;
    }
}

TEST(MeterBus, ClampsLevelsAndReadsTheClipFlag)
{
    const double nanLevel = std::nan("");
    BusFixture f(1);
    // Levels are brought into 0 to 1: 1.5 and plus infinity become 1, and -0.2, minus infinity and
    // NaN become 0. The clip flag needs more than one half, so 0.51 sets it and exactly 0.5 does
    // not.
    f.bus.updateFromPacked(packed({ group(1.5, -0.2, nanLevel, infiniteLevel, 0.51), group(-infiniteLevel, 0.25, 0.5, 0.75, 0.5) }));
    const MeterFrame& master = *f.bus.master();
    EXPECT_EQ(master.peakLeft(), 1.0);
    EXPECT_EQ(master.peakRight(), 0.0);
    // A NaN level would reach pixel positions and the held peak.
    EXPECT_EQ(master.rmsLeft(), 0.0);
    EXPECT_EQ(master.rmsRight(), 1.0);
    EXPECT_TRUE(master.clipped);
    const MeterFrame& row = *f.bus.rows()[0];
    EXPECT_EQ(row.levels, (std::array<double, 4> { 0.0, 0.25, 0.5, 0.75 }));
    EXPECT_FALSE(row.clipped);

    BusFixture nanClip(0);
    nanClip.bus.updateFromPacked(group(0, 0, 0, 0, nanLevel));
    EXPECT_FALSE(nanClip.bus.master()->clipped);
    // A group that reads as all zero without clipping leaves the shared zero frame in place, so
    // comparing pointers still finds silence.
    EXPECT_EQ(nanClip.bus.master(), MeterBus::zeroFrame());
}

TEST(MeterBus, AnIdenticalReplyKeepsEveryFrameAndNotifiesOnlyForAChangedHold)
{
    BusFixture f(2);
    const auto reply = packed({ group(0.5, 0.4, 0.3, 0.2, 1), group(0.1, 0.1, 0.1, 0.1), group(0.2, 0.2, 0.2, 0.2) });
    f.bus.updateFromPacked(reply);
    // These copies keep the frame pointers, so the checks below tell the same objects from new
    // ones with equal levels.
    const auto master = f.bus.master();
    const auto rows = f.bus.rows();
    ASSERT_EQ(f.notifications, 1);

    f.bus.updateFromPacked(reply);
    EXPECT_EQ(f.bus.master(), master);
    EXPECT_EQ(f.bus.rows(), rows);
    EXPECT_EQ(f.hookCalls, 2) << "the hook runs at every publish so holds keep falling";
    EXPECT_EQ(f.notifications, 1);

    // Now only the hold changes. Listeners must still be told, since the shown peak depends on it,
    // but no frame is replaced.
    f.holdChanged = true;
    f.bus.updateFromPacked(reply);
    EXPECT_EQ(f.bus.master(), master);
    EXPECT_EQ(f.notifications, 2);
}

TEST(MeterBus, DecaysToZeroOnTheThirtyFifthStep)
{
    BusFixture f(1);
    f.bus.updateFromPacked(packed({ group(1, 1, 1, 1, 1), group(1, 1, 1, 1) }));
    ASSERT_TRUE(f.bus.master()->clipped);
    int steps = 0;
    while (! f.bus.isAllZero() && steps < 100)
    {
        // This copy keeps the old frame alive during the step, so a new frame cannot get the same
        // address and look unchanged.
        const auto before = f.bus.master();
        f.bus.decayAll();
        ++steps;
        EXPECT_NE(f.bus.master(), before) << "every decay step makes a new frame";
        // The clip flag goes at the first decay step, while the levels are still high.
        EXPECT_FALSE(f.bus.master()->clipped);
    }
    EXPECT_EQ(steps, 35);
    // One notification for the update and one for each decay step, including the step that reaches
    // zero.
    EXPECT_EQ(f.notifications, 1 + 35);
}

TEST(MeterBus, ZeroAllSetsTheSharedZeroFrameAndPublishes)
{
    BusFixture f(2);
    // Row 0 is silent already and row 1 has a single level, so zeroing is tried on changed and
    // unchanged frames at once. It still publishes just once.
    f.bus.updateFromPacked(packed({ group(1, 1, 1, 1), group(0, 0, 0, 0), group(0.5, 0, 0, 0) }));
    f.bus.zeroAll();
    EXPECT_TRUE(f.bus.isAllZero());
    EXPECT_EQ(f.bus.master(), MeterBus::zeroFrame());
    EXPECT_EQ(f.bus.rows()[1], MeterBus::zeroFrame());
    EXPECT_EQ(f.notifications, 2);
    EXPECT_EQ(f.hookCalls, 2);
}

// Holds on a fake clock, fed through the bus's hook, in maps of the fixture's own.
struct HoldFixture
{
    // The members are made in the order they depend on each other: the maps, then the holds that
    // refer to them, then the bus whose hook calls the holds.
    explicit HoldFixture(int rows)
        : holds([this] { return now; }, { heldDb, lastUpdate, freezeUntil }),
          bus(rows, [this](const MeterBus& b) { return holds.update(b); })
    {
    }

    // Publishes a master peak level in dBFS (minus infinity for silence).
    void publishMasterDb(double db)
    {
        const double amp = std::isfinite(db) ? std::pow(10.0, db / 20.0) : 0.0;
        bus.updateFromPacked(group(amp, amp, 0, 0));
    }

    // The present frame goes along because the holds fall back on it when the map has no entry for
    // the key.
    double masterHeld() const { return holds.heldPeakDbForRow(MeterPeakHolds::masterKey, *bus.master()); }

    MeterPeakHolds::TimePoint now { std::chrono::milliseconds(1'700'000'000'000) };
    std::map<std::int64_t, double> heldDb;
    std::map<std::int64_t, MeterPeakHolds::TimePoint> lastUpdate, freezeUntil;
    MeterPeakHolds holds;
    MeterBus bus;
};

TEST(MeterPeakHolds, HoldsForNineHundredMillisecondsThenFallsElevenDbPerSecond)
{
    HoldFixture f(0);
    f.publishMasterDb(-3);
    EXPECT_NEAR(f.masterHeld(), -3, 1e-9);
    // The fall starts after 900 ms at 11 dB a second. At 1000 ms, 0.1 s gives 1.1 dB, so -3
    // becomes -4.1; at 1900 ms it is 11 dB, so -14. At 2500 ms 17.6 dB would give -20.6, but the
    // hold never goes below the present peak of -20.
    const std::pair<std::chrono::milliseconds, double> steps[] = {
        { 0ms, -3 },      { 500ms, -3 },     { 900ms, -3 },   { 1000ms, -4.1 },
        { 1900ms, -14 },  { 2400ms, -19.5 }, { 2500ms, -20 }, { 4000ms, -20 },
    };
    const auto start = f.now;
    for (const auto& [after, held] : steps)
    {
        f.now = start + after;
        // The holds move only in a publish, so each point in time needs one before the value is
        // read.
        f.publishMasterDb(-20);
        EXPECT_NEAR(f.masterHeld(), held, 1e-6) << after.count() << " ms";
    }
}

TEST(MeterPeakHolds, SilenceDropsTheHoldAtTheNextPublishAndNotifies)
{
    HoldFixture f(0);
    int notifications = 0;
    auto sub = f.bus.listen([&] { ++notifications; });
    f.publishMasterDb(-6);
    f.now += 10ms;
    // 10 ms later the peak is still frozen and the levels are equal, so this publish tells the
    // listeners nothing.
    f.publishMasterDb(-6);
    EXPECT_EQ(notifications, 1) << "same frame and same hold";
    // No time passes before this: silence clears the hold even inside its 900 ms.
    f.bus.zeroAll();
    EXPECT_EQ(f.masterHeld(), -infiniteLevel);
    EXPECT_EQ(notifications, 2);
}

TEST(MeterPeakHolds, WithoutAHoldTheFrameGivesThePeak)
{
    std::map<std::int64_t, double> heldDb;
    std::map<std::int64_t, MeterPeakHolds::TimePoint> lastUpdate, freezeUntil;
    const MeterPeakHolds holds([] { return MeterPeakHolds::TimePoint {}; }, { heldDb, lastUpdate, freezeUntil });
    // A frame without levels gives minus infinity, not some lowest finite value.
    EXPECT_EQ(holds.heldPeakDbForRow(3, MeterFrame {}), -infiniteLevel);
    MeterFrame half;
    half.levels = { 0.25, 0.5, 0, 0 };
    // The louder channel counts: 20 × log10(0.5) is about -6.0206.
    EXPECT_NEAR(holds.heldPeakDbForRow(-1, half), -6.0206, 1e-4);
    EXPECT_THROW(MeterPeakHolds(nullptr, { heldDb, lastUpdate, freezeUntil }), std::invalid_argument);
}

// The holds are the store's entries: every meter's is written at each
// publish, and one put there (a row that moved, a restored row) goes on
// from where it was.
TEST(MeterPeakHolds, HoldsLiveInTheStoreAndGoOnFromWhatItHolds)
{
    HoldFixture f(2);
    f.bus.updateFromPacked(packed({ group(0.5, 0.5, 0, 0), group(0.5, 0, 0, 0), group(0, 0, 0, 0) }));
    // The master and two rows make three entries. The silent row gets one as well, holding minus
    // infinity.
    EXPECT_EQ(f.heldDb.size(), 3u);
    EXPECT_EQ(f.heldDb.at(1), -infiniteLevel);
    EXPECT_EQ(f.lastUpdate.at(0), f.now);
    EXPECT_EQ(f.freezeUntil.at(0), f.now + 900ms);

    // Row 1 comes back holding -3 dBFS since 400 ms ago, frozen for 500 ms more.
    f.heldDb[1] = -3.0;
    f.lastUpdate[1] = f.now - 400ms;
    f.freezeUntil[1] = f.now + 500ms;
    // An amplitude of 0.1 is -20 dB, well under the restored hold, so it cannot replace the -3.
    const auto rowAtMinus20 = group(0.1, 0.1, 0, 0);
    // The clock now stands exactly at the end of the freeze, which still counts as held.
    f.now += 500ms;
    f.bus.updateFromPacked(packed({ group(0.5, 0.5, 0, 0), group(0.5, 0, 0, 0), rowAtMinus20 }));
    EXPECT_EQ(f.holds.heldPeakDbForRow(1, *f.bus.rows()[1]), -3.0);
    // 100 ms past the freeze cost 1.1 dB, from -3 to -4.1. The fall uses the restored entry and
    // does not start a new 900 ms hold.
    f.now += 100ms;
    f.bus.updateFromPacked(packed({ group(0.5, 0.5, 0, 0), group(0.5, 0, 0, 0), rowAtMinus20 }));
    EXPECT_NEAR(f.holds.heldPeakDbForRow(1, *f.bus.rows()[1]), -4.1, 1e-9);
}

// Each map is read per key: an entry missing from one map, or keys no meter
// has (before the master, past the rows), change nothing in the others.
TEST(MeterPeakHolds, EachMapIsReadPerKeyWhateverTheOthersHold)
{
    HoldFixture f(3);
    const auto now = f.now;
    // With three rows the meters use keys -1 to 2, so -5 and 9 belong to none. Row 1 has no hold
    // here, and the map below lacks row 2's last update.
    f.heldDb = { { -5, -2.0 }, { 0, -3.0 }, { 2, -10.0 }, { 9, -1.0 } };
    f.lastUpdate = { { 0, now - 100ms }, { 1, now - 100ms }, { 9, now - 5s } };
    f.freezeUntil = { { 0, now - 200ms }, { 1, now - 200ms }, { 2, now - 200ms }, { 9, now - 5s } };
    const auto minus20 = group(0.1, 0.1, 0, 0);
    f.bus.updateFromPacked(packed({ group(0.5, 0.5, 0, 0), minus20, minus20, minus20 }));

    // For row 0 the freeze has run out and 100 ms have passed since its update: -3 less 1.1 gives
    // -4.1. Its freeze time stays as it was, because only a newly taken peak starts another 900
    // ms.
    const struct
    {
        std::int64_t key;
        double held;
        MeterPeakHolds::TimePoint lastUpdate, freezeUntil;
    } expected[] = {
        { -1, -6.0206, now, now + 900ms }, // new: the present peak
        { 0, -4.1, now, now - 200ms },          // falls for 100 ms since its last update
        { 1, -20.0, now, now + 900ms },         // no hold yet: the present peak
        { 2, -10.0, now, now - 200ms },         // no last update: nothing elapsed
        { 9, -1.0, now - 5s, now - 5s },        // past the rows: untouched
    };
    for (const auto& e : expected)
    {
        EXPECT_NEAR(f.heldDb.at(e.key), e.held, 1e-4) << e.key;
        EXPECT_EQ(f.lastUpdate.at(e.key), e.lastUpdate) << e.key;
        EXPECT_EQ(f.freezeUntil.at(e.key), e.freezeUntil) << e.key;
    }
    EXPECT_EQ(f.heldDb.at(-5), -2.0);
    // The stray key stays in the one map it was put in; no entry for it is made in the others.
    EXPECT_EQ(f.lastUpdate.count(-5) + f.freezeUntil.count(-5), 0u);
}

} // namespace
} // namespace tramelo
