#include "embedding/release_on_later_turn.h"

#include "tests/support/message_loop_fixture.h"

#include <atomic>
#include <thread>

namespace tramelo
{
namespace
{

// Records the thread it is destroyed on.
struct Witness
{
    explicit Witness(std::atomic<std::thread::id>& diedOnThread) : diedOn(diedOnThread) {}
    ~Witness() { diedOn = std::this_thread::get_id(); }
    std::atomic<std::thread::id>& diedOn;
};

using ReleaseOnLaterTurnTest = testing::MessageLoopTest;

// What is let go of outlives the call that let go of it, and dies on the
// message thread whichever thread let go.
TEST_F(ReleaseOnLaterTurnTest, WhatIsLetGoOfDiesOnALaterTurnOfTheMessageThread)
{
    const auto messageThread = std::this_thread::get_id();
    for (const bool fromAnotherThread : { false, true })
    {
        SCOPED_TRACE(fromAnotherThread ? "from another thread" : "from the message thread");
        std::atomic<std::thread::id> diedOn {};
        auto owned = std::make_unique<Witness>(diedOn);
        if (fromAnotherThread)
            std::thread([&owned] { releaseOnLaterTurn(std::move(owned)); }).join();
        else
            releaseOnLaterTurn(std::move(owned));
        EXPECT_EQ(diedOn.load(), std::thread::id {}) << "released within the call";
        ASSERT_TRUE(pumpUntil([&diedOn] { return diedOn.load() != std::thread::id {}; }));
        EXPECT_EQ(diedOn.load(), messageThread);
    }
}

} // namespace
} // namespace tramelo
