/*
 * Checks how BroadcastStream passes values on: add queues them from either thread, and the
 * subscribers run once settle turns the loop. Each Subscription object keeps one function
 * subscribed, and the tests cancel, replace or outlive it to see which deliveries remain.
 */
#include "embedding/async/broadcast_stream.h"
#include "tests/support/fake_time.h"

#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tramelo::async;
using BroadcastStreamTest = tramelo::testing::FakeTimeTest;

TEST_F(BroadcastStreamTest, EverySubscriberGetsEachValueInOrderInALaterTurn)
{
    BroadcastStream<int> stream;
    std::vector<std::string> log;
    auto first = stream.subscribe([&](const int& value) { log.push_back("first " + std::to_string(value)); });
    auto second = stream.subscribe([&](const int& value) { log.push_back("second " + std::to_string(value)); });

    stream.add(1);
    // Joined before the loop runs, so 1 is queued ahead of 2 and the log below has one possible
    // order.
    std::thread producer([&stream] { stream.add(2); });
    producer.join();
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(settle());
    EXPECT_EQ(log, (std::vector<std::string> { "first 1", "second 1", "first 2", "second 2" }));
}

TEST_F(BroadcastStreamTest, CancellingDuringADeliveryIsSafeAndTakesEffectAtOnce)
{
    BroadcastStream<int> stream;
    std::vector<std::string> log;
    Subscription second;
    Subscription third;
    auto first = stream.subscribe([&](const int& value) {
        log.push_back("first " + std::to_string(value));
        second.cancel();
    });
    second = stream.subscribe([&](const int&) { log.push_back("second"); });
    // Destroys its own subscription, and so its own function, while running.
    third = stream.subscribe([&](const int& value) {
        // The next line still uses the captured log, so the stream must keep this function alive
        // until it returns.
        third = Subscription();
        log.push_back("third " + std::to_string(value));
    });

    stream.add(1);
    stream.add(2);
    ASSERT_TRUE(settle());
    // Value 1 goes to first, which cancels second before its turn, then to third, which drops
    // itself; 2 finds only first left, whose repeated cancel does nothing.
    EXPECT_EQ(log, (std::vector<std::string> { "first 1", "third 1", "first 2" }));
    EXPECT_EQ(stream.subscriberCount(), 1u);

    first = Subscription();
    EXPECT_EQ(stream.subscriberCount(), 0u);
}

TEST_F(BroadcastStreamTest, AThrowingSubscriberIsReportedAndTheOthersStillGetTheValue)
{
    BroadcastStream<std::string> stream;
    std::vector<std::string> received;
    // Subscribed first, so it throws before the working one has had the value.
    auto failing = stream.subscribe([](const std::string&) { throw std::runtime_error("subscriber broke"); });
    auto working = stream.subscribe([&](const std::string& value) { received.push_back(value); });

    stream.add("level");
    ASSERT_TRUE(settle());

    EXPECT_EQ(received, (std::vector<std::string> { "level" }));
    ASSERT_EQ(asyncErrors.size(), 1u);
    EXPECT_EQ(asyncErrors[0].where, "stream subscriber");
    EXPECT_EQ(asyncErrors[0].message, "subscriber broke");
}

TEST_F(BroadcastStreamTest, ValuesStillQueuedWhenTheStreamGoesAreDropped)
{
    int received = 0;
    Subscription subscription;
    {
        BroadcastStream<int> stream;
        subscription = stream.subscribe([&](const int&) { ++received; });
        stream.add(1);
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(received, 0);
    // The subscription outlives its stream, so cancelling must cope with the stream being gone.
    subscription.cancel();
}
} // namespace
