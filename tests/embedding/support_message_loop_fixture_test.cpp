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

// Whether JUCE was up when it was made and when it went.
struct LifetimeProbe
{
    explicit LifetimeProbe(bool& upAtDestruction) : upAtDestruction(upAtDestruction) {}
    ~LifetimeProbe() { upAtDestruction = juce::MessageManager::getInstanceWithoutCreating() != nullptr; }

    bool& upAtDestruction;
    const bool upAtConstruction = juce::MessageManager::getInstanceWithoutCreating() != nullptr;
};

class FixtureRunWithMember final : public tramelo::testing::MessageLoopTest
{
public:
    explicit FixtureRunWithMember(bool& upAtDestruction) : probe(upAtDestruction) { SetUp(); }
    ~FixtureRunWithMember() override { TearDown(); }
    void TestBody() override {}

    LifetimeProbe probe;
};

// A fixture's members (components, routes, windows) are made before SetUp
// and destroyed after TearDown: JUCE must be up for all of it, or a member
// reaches for the desktop and makes JUCE objects of its own that outlive the
// test (an X connection, a cursor freed on a connection it was not made on).
TEST(MessageLoopIsolation, AFixturesMembersAreMadeAndDestroyedWhileJuceIsUp)
{
    bool upAtDestruction = false;
    {
        FixtureRunWithMember run(upAtDestruction);
        EXPECT_TRUE(run.probe.upAtConstruction);
    }
    EXPECT_TRUE(upAtDestruction);
    EXPECT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
}

// Deleted with the desktop and the other shutdown-deleted objects.
struct ShutdownMarker final : juce::DeletedAtShutdown
{
    explicit ShutdownMarker(bool& deleted) : deleted(deleted) {}
    ~ShutdownMarker() override { deleted = true; }
    bool& deleted;
};

// A message left pending may own a component (a deferred deletion): it must
// go while the desktop is still up, or the component's destructor makes a
// new desktop and X connection that outlive the test, and frees its cursor
// on that connection instead of the one it was made on.
TEST(MessageLoopIsolation, AMessageLeftPendingIsReleasedBeforeTheDesktopGoes)
{
    bool shutdownObjectsDeleted = false;
    bool releasedAfterThem = true;
    {
        FixtureRun run;
        new ShutdownMarker(shutdownObjectsDeleted);
        auto owned = std::shared_ptr<void>(nullptr, [&](void*) { releasedAfterThem = shutdownObjectsDeleted; });
        juce::MessageManager::callAsync([owned] {});
    }
    EXPECT_TRUE(shutdownObjectsDeleted);
    EXPECT_FALSE(releasedAfterThem);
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
