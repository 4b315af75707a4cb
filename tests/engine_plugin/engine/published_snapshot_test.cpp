/*
 * Checks that a newly published value is what readers get at once, while the value it replaced is
 * kept until enough epochs have passed. Weak pointers watch the replaced values, so a test can see
 * the release without holding it back. Two tests drive a RetireList on its own, handing the wait
 * to each collect instead of to a constructor.
 */
#include "engine_plugin/engine/published_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
struct Value
{
    int number = 0;
};

TEST(PublishedSnapshotTest, ReadersSeeTheLatestAndTheReplacedWaitsItsEpochs)
{
    PublishedSnapshot<const Value> snapshot(16);
    EXPECT_EQ(snapshot.read(), nullptr);

    // The epoch stands still, so the first value is stamped 100 when the second replaces it; with
    // a wait of 16 it is kept at 115 and falls due at 116.
    const std::atomic<std::uint64_t> epoch { 100 };
    snapshot.publish(std::make_shared<const Value>(Value { 1 }), epoch);
    std::weak_ptr<const Value> first = snapshot.load();
    snapshot.publish(std::make_shared<const Value>(Value { 2 }), epoch);
    EXPECT_EQ(snapshot.read()->number, 2);
    EXPECT_EQ(snapshot.load()->number, 2);

    for (const std::uint64_t now : { 100u, 115u })
    {
        snapshot.collect(now);
        EXPECT_FALSE(first.expired()) << "epoch " << now;
    }
    snapshot.collect(116);
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(snapshot.hasRetired());
}

// The render epoch as a publisher reads it; each read notes what a render
// pass beginning at that moment would read.
struct WatchedEpoch
{
    const PublishedSnapshot<const Value>* snapshot = nullptr;
    std::uint64_t value = 0;
    mutable std::vector<const Value*> visibleAtRead;

    std::uint64_t load() const
    {
        // Noted on every load, so a stamp taken too early shows up as the old pointer in the list.
        visibleAtRead.push_back(snapshot->read());
        return value;
    }
};

// A stamp read while passes still got the replaced value may be any number of
// passes old once the new value is out: the replaced one would be freed at
// once, under a pass that is still reading it.
TEST(PublishedSnapshotTest, TheReplacedValueIsStampedOnlyOnceTheNewOneIsWhatPassesRead)
{
    PublishedSnapshot<const Value> snapshot(16);
    snapshot.publishFirst(std::make_shared<const Value>(Value { 1 }));
    std::weak_ptr<const Value> first = snapshot.load();
    ASSERT_EQ(snapshot.read(), first.lock().get());

    WatchedEpoch epoch { &snapshot, 40, {} };
    auto second = std::make_shared<const Value>(Value { 2 });
    // Taken before the move, which leaves second empty.
    const Value* const secondView = second.get();
    snapshot.publish(std::move(second), epoch);

    ASSERT_FALSE(epoch.visibleAtRead.empty());
    for (const auto* seen : epoch.visibleAtRead)
        EXPECT_EQ(seen, secondView) << "the stamp was read while a beginning pass still got the replaced value";
    // Stamped 40 with a wait of 16: at 55 only 15 epochs have passed, at 56 all 16.
    snapshot.collect(55);
    EXPECT_FALSE(first.expired());
    snapshot.collect(56);
    EXPECT_TRUE(first.expired());
}

TEST(PublishedSnapshotTest, AnEpochBelowTheStampNeverReleases)
{
    RetireList<Value> list;
    std::weak_ptr<Value> kept;
    {
        auto value = std::make_shared<Value>();
        kept = value;
        list.retire(std::move(value), 50);
    }
    list.retire(nullptr, 50);
    EXPECT_EQ(list.size(), 1u) << "nothing to retire for an empty pointer";
    // Epoch 10 lies below the stamp of 50: an unsigned 10 - 50 would wrap to a huge age and pass
    // the wait of 8. At 58 the age is exactly 8.
    list.collect(10, 8);
    EXPECT_FALSE(kept.expired());
    list.collect(58, 8);
    EXPECT_TRUE(kept.expired());
}

TEST(PublishedSnapshotTest, AnEntryStaysWhileTheReleaseTestRefusesAndKeepsItsPlace)
{
    RetireList<Value> list;
    auto shared = std::make_shared<Value>(Value { 1 });
    list.retire(shared, 0);
    list.retire(std::make_shared<Value>(Value { 2 }), 0);
    list.retire(std::make_shared<Value>(Value { 3 }), 5);
    std::vector<int> offered;
    // At epoch 8 the first two are 8 old and due; the third, stamped 5, is only 3 old. The first
    // is refused because shared still holds it, a count of 2, while the second has no owner but
    // the list and goes.
    list.collect(8, 8, [&](const std::shared_ptr<Value>& value) {
        offered.push_back(value->number);
        return value.use_count() == 1;
    });
    EXPECT_EQ(offered, (std::vector<int> { 1, 2 })) << "only due entries are offered, in order";
    EXPECT_EQ(list.size(), 2u);
    shared.reset();
    // At 13 the third entry is 8 old as well, and the first no longer has another owner.
    list.collect(13, 8);
    EXPECT_TRUE(list.empty());
}

} // namespace
} // namespace tramelo_engine::testing
