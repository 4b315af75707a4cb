#include "tests/support/message_loop_fixture.h"

#include <thread>

namespace
{
using MessageLoopFixture = tramelo::testing::MessageLoopTest;

TEST_F(MessageLoopFixture, PostedCallsRunInOrderOnTheTestThread)
{
    std::vector<int> order;
    juce::MessageManager::callAsync([&] { order.push_back(1); });
    std::thread([&] { juce::MessageManager::callAsync([&] { order.push_back(2); }); }).join();
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
}

// Drives the fixture's own set-up and tear-down, so one test can check what
// one "test" leaves behind for the next.
class FixtureRun final : public tramelo::testing::MessageLoopTest
{
public:
    FixtureRun() { SetUp(); }
    ~FixtureRun() override { TearDown(); }
    void TestBody() override {}

    using MessageLoopTest::pumpPending;
    using MessageLoopTest::pumpUntil;
};

TEST(MessageLoopIsolation, MessagesLeftPendingAreDiscardedNotRunInTheNextTest)
{
    auto ranLate = std::make_shared<bool>(false);
    {
        FixtureRun first;
        juce::MessageManager::callAsync([ranLate] { *ranLate = true; });
        EXPECT_EQ(ranLate.use_count(), 2);
    }
    // The pending message (and what it captured) went with its manager.
    EXPECT_EQ(ranLate.use_count(), 1);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);

    FixtureRun second;
    ASSERT_TRUE(second.pumpPending());
    EXPECT_FALSE(*ranLate);
}

TEST(MessageLoopIsolation, ATestThatStopsTheLoopLeavesTheNextOneAWorkingLoop)
{
    {
        FixtureRun first;
        auto* manager = juce::MessageManager::getInstance();
        manager->stopDispatchLoop();
        while (manager->runDispatchLoopUntil(0))
        {
        }
        // A stopped loop dispatches nothing more on this manager.
        bool ran = false;
        juce::MessageManager::callAsync([&ran] { ran = true; });
        manager->runDispatchLoopUntil(0);
        EXPECT_FALSE(ran);
    }

    FixtureRun second;
    bool ran = false;
    juce::MessageManager::callAsync([&ran] { ran = true; });
    EXPECT_TRUE(second.pumpUntil([&ran] { return ran; }));
}
} // namespace
