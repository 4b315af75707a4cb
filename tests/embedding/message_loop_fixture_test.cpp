/*
 * Posts two calls to the JUCE message loop, pumps it until both have run, and checks that they ran
 * in posting order on the test's own thread.
 */
#include "tests/support/message_loop_fixture.h"

namespace
{
using MessageLoopFixture = tramelo::testing::MessageLoopTest;

TEST_F(MessageLoopFixture, PostedCallsRunInOrderOnTheTestThread)
{
    std::vector<int> order;
    juce::MessageManager::callAsync([&] { order.push_back(1); });
    juce::MessageManager::callAsync([&] { order.push_back(2); });
    ASSERT_TRUE(pumpUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
}
} // namespace
