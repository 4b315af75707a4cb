#pragma once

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
class MessageLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Another initialiser still alive (a leaked one, or a static) would
        // keep the old manager and its queue: fail loudly instead of sharing.
        ASSERT_EQ(juce::MessageManager::getInstanceWithoutCreating(), nullptr)
            << "a JUCE message manager outlived the previous test";
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        // Dropping the last initialiser deletes the desktop, timers and other
        // shutdown-deleted objects, then the manager with its pending messages.
        juceInitialiser.reset();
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
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

} // namespace tramelo::testing
