#include "engine_plugin/engine/message_thread_wake.h"

#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace tramelo_engine
{
namespace
{
// The engine's tests share one JUCE initialiser for the process.
class MessageThreadWakeTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testing::initialiseJuceForProcess(); }
    static bool pumpUntil(const std::function<bool()>& condition) { return tramelo::testing::pumpMessageLoopUntil(condition); }
    static bool pumpPending() { return testing::runPostedMessages(); }
};

// Signals from another thread run the handler on the message thread; signals
// that arrive before the loop looks are one run, and nothing runs unsignalled.
TEST_F(MessageThreadWakeTest, SignalsFromAnotherThreadRunTheHandlerOnTheMessageThread)
{
    int runs = 0;
    bool onMessageThread = true;
    MessageThreadWake wake([&] {
        ++runs;
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    std::thread([&wake] {
        wake.signal();
        wake.signal();
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return runs > 0; }));
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(onMessageThread);

    wake.signal();
    ASSERT_TRUE(pumpUntil([&] { return runs == 2; }));
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(runs, 2) << "ran again without a signal";
}

} // namespace
} // namespace tramelo_engine
