#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tramelo::testing
{

// Gives each test its own JUCE initialiser, so each test gets a fresh message
// manager whose thread is the test's thread.
class MessageLoopTest : public ::testing::Test
{
protected:
    void SetUp() override { juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override
    {
        pumpFor(0);
        juceInitialiser.reset();
    }

    // Runs the message loop until the condition holds or the real-time limit
    // passes; returns whether the condition held.
    bool pumpUntil(const std::function<bool()>& condition, int limitMilliseconds = 5000)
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

    // Dispatches whatever is pending (and what that posts) for the given time.
    void pumpFor(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
};

} // namespace tramelo::testing
