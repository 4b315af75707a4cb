#pragma once

#include "embedding/async/juce_scheduler.h"
#include "embedding/async/scheduler.h"

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tramelo::testing
{

// Runs the current message manager's loop until the condition holds or the
// real-time limit passes; returns whether the condition held.
inline bool pumpMessageLoopUntil(const std::function<bool()>& condition, int limitMilliseconds = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(limitMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    return true;
}

// Gives each test its own JUCE initialiser and so its own message manager,
// whose message thread is the test's thread. A fresh manager matters: a
// stopped dispatch loop never runs again on the same manager, and messages a
// test leaves pending are discarded with its manager (never run after the
// test's locals are gone, never delivered to the next test). Threads a test
// starts must be joined before it ends, or their posts reach the next test.
//
// The initialiser is made before the fixture's members and goes after them:
// a member made visible reaches for the desktop (and so the X connection),
// and one that outlived the initialiser would make a new desktop and
// connection that stay for the next test, and free its cursor on a connection
// it was not made on (an X error that ends the process).
class MessageLoopTest : public ::testing::Test
{
protected:
    MessageLoopTest()
        : sharedManager(juce::MessageManager::getInstanceWithoutCreating() != nullptr),
          juceInitialiser(std::make_unique<juce::ScopedJuceInitialiser_GUI>())
    {
    }

    // Dropping the last initialiser deletes the desktop, timers and other
    // shutdown-deleted objects, then the manager with its pending messages.
    // The process scheduler outlives it: its delayed turns go first, or they
    // would ring in the next test's loop.
    ~MessageLoopTest() override { async::Scheduler::cancelProcessTimers(); }

    // As the program does before it quits, the loop turns until the worker
    // jobs and posted turns under way have run (the fixture's members still
    // here for them): a completion that found no loop would leave the task
    // awaiting it to the process.
    void TearDown() override
    {
        if (auto* process = dynamic_cast<async::JuceScheduler*>(&async::Scheduler::current()))
            pumpMessageLoopUntil([process] { return ! process->hasWorkInFlight(); }, workSettleLimitMs);
    }

    // The program's own limit for the work under way when it quits.
    static constexpr int workSettleLimitMs = 2000;

    void SetUp() override
    {
        // Another initialiser still alive (a leaked one, or a static) would
        // keep the old manager and its queue: fail loudly instead of sharing.
        ASSERT_FALSE(sharedManager) << "a JUCE message manager outlived the previous test";
    }

    // Runs the message loop until the condition holds or the real-time limit
    // passes; returns whether the condition held.
    bool pumpUntil(const std::function<bool()>& condition, int limitMilliseconds = 5000)
    {
        return pumpMessageLoopUntil(condition, limitMilliseconds);
    }

    // Dispatches whatever is pending (and what that posts) for the given time.
    void pumpFor(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

    // Dispatches at least everything already pending: a marker posted now
    // runs after every earlier message.
    bool pumpPending(int limitMilliseconds = 5000)
    {
        auto reached = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([reached] { *reached = true; });
        return pumpUntil([reached] { return *reached; }, limitMilliseconds);
    }

private:
    const bool sharedManager;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

} // namespace tramelo::testing
