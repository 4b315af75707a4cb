/*
 * Checks a fixed-capacity queue that several threads push to and one thread pops from. Push and
 * pop report a full or empty queue by returning false, and the tests use those results to prove
 * that nothing is lost, reordered or kept alive.
 */
#include "engine_plugin/clips/bounded_event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tramelo_engine
{
namespace
{
// An entry that names its producer and its place in that producer's run, so the consumer can check
// order per producer.
struct Tagged
{
    int producer = -1;
    int sequence = -1;
};

TEST(BoundedEventQueue, FourProducersLoseNothingBelowCapacityAndKeepTheirOrder)
{
    // 4 producers times 1000 entries is 4000, below 4096, so no push may be refused even if the
    // consumer lags behind.
    BoundedEventQueue<Tagged, 4096> queue;
    constexpr int producers = 4;
    constexpr int each = 1000;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&queue, p] {
            for (int i = 0; i < each; ++i)
                ASSERT_TRUE(queue.push({ p, i }));
        });
    // The consumer runs meanwhile, as the audio thread would.
    std::vector<int> next(producers, 0);
    // Order holds only within a producer; entries of different producers may interleave freely.
    int popped = 0;
    Tagged value;
    // A false pop only means the queue is empty for now, so the loop tries again until all 4000
    // have arrived.
    while (popped < producers * each)
        if (queue.pop(value))
        {
            ASSERT_EQ(value.sequence, next[static_cast<size_t>(value.producer)]) << "producer " << value.producer;
            ++next[static_cast<size_t>(value.producer)];
            ++popped;
        }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(queue.pop(value));
}

TEST(BoundedEventQueue, AFullQueueRefusesNewEventsAndKeepsTheQueuedOnes)
{
    BoundedEventQueue<Tagged, 8> queue;
    for (int round = 0; round < 3; ++round) // positions keep growing past the capacity
    {
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(queue.push({ 0, i }));
        // The refused ninth entry must not take a place: the pops below still yield 0 to 7, then
        // nothing.
        EXPECT_FALSE(queue.push({ 0, 8 }));
        Tagged value;
        for (int i = 0; i < 8; ++i)
        {
            ASSERT_TRUE(queue.pop(value));
            EXPECT_EQ(value.sequence, i);
        }
        EXPECT_FALSE(queue.pop(value));
    }
    ASSERT_TRUE(queue.push({ 0, 1 }));
    queue.drain();
    Tagged value;
    EXPECT_FALSE(queue.pop(value));
}


// A popped entry leaves its cell: what it owns goes with it, and the queue
// keeps nothing alive after the consumer let go, drained entries included.
TEST(BoundedEventQueue, PoppedAndDrainedEntriesLeaveNothingBehindInTheirCells)
{
    // Two entries in four cells: no cell is reused, so an entry cannot vanish merely by being
    // overwritten.
    BoundedEventQueue<std::shared_ptr<int>, 4> queue;
    auto popped = std::make_shared<int>(1);
    auto drained = std::make_shared<int>(2);
    const std::weak_ptr<int> poppedWatch = popped;
    const std::weak_ptr<int> drainedWatch = drained;
    ASSERT_TRUE(queue.push(popped));
    ASSERT_TRUE(queue.push(std::move(drained)));
    popped.reset();

    std::shared_ptr<int> taken;
    ASSERT_TRUE(queue.pop(taken));
    // A copy left in the cell would make this 2.
    EXPECT_EQ(poppedWatch.use_count(), 1) << "only the consumer holds it";
    taken.reset();
    EXPECT_TRUE(poppedWatch.expired());
    // The queue is still alive at the check below, so draining itself must release the entry, not
    // the destructor.
    queue.drain();
    EXPECT_TRUE(drainedWatch.expired());
}

} // namespace
} // namespace tramelo_engine
