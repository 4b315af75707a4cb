/*
 * Checks that callOnMessageThread runs its work on the message thread and hands the result or
 * exception back to the caller. The cross-thread cases start the call with std::async and pump the
 * loop until the future is ready. Calling get() before pumping would block the thread that has to
 * run the posted work.
 */
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include <future>
#include <stdexcept>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
using CallOnMessageThreadTest = BridgeLoopTest;

TEST_F(CallOnMessageThreadTest, RunsDirectlyOnTheMessageThread)
{
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    const int result = callOnMessageThread([&] {
        ranOn = std::this_thread::get_id();
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, caller);
}

TEST_F(CallOnMessageThreadTest, AnotherThreadWaitsForTheMessageThread)
{
    const auto messageThread = std::this_thread::get_id();
    std::thread::id ranOn;
    auto answer = std::async(std::launch::async, [&] {
        return callOnMessageThread([&] {
            ranOn = std::this_thread::get_id();
            return std::string("ran");
        });
    });
    // A zero wait only polls the future, so the loop keeps turning between checks.
    ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), "ran");
    EXPECT_EQ(ranOn, messageThread);
}

TEST_F(CallOnMessageThreadTest, AnExceptionOnThePostedPathReachesTheCaller)
{
    auto answer = std::async(std::launch::async, [] {
        // The return type is spelled out because a body that only throws would deduce void.
        return callOnMessageThread([]() -> bool { throw std::runtime_error("engine failed"); });
    });
    ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_THROW(answer.get(), std::runtime_error);
}

} // namespace
} // namespace tramelo_engine::testing
