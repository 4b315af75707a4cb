#pragma once

#include "embedding/async/error_hook.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "embedding/async/fake_scheduler.h"
#include "tests/support/message_loop_fixture.h"

#include <chrono>
#include <functional>
#include <vector>

namespace tramelo::testing
{

// A message loop whose async time is the test's: the async core runs on a
// FakeScheduler and a FakeFrameScheduler, and failures that reach the error
// hook are collected in asyncErrors instead of being printed.
class FakeTimeTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        previousScheduler = async::Scheduler::install(&scheduler);
        previousFrames = async::FrameScheduler::install(&frames);
        previousHook = async::setErrorHook([this](const async::ErrorReport& report) { asyncErrors.push_back(report); });
    }

    void TearDown() override
    {
        // Still installed, so whatever dropping the work posts lands here and is dropped too.
        scheduler.discardPendingWork();
        async::setErrorHook(std::move(previousHook));
        async::FrameScheduler::install(previousFrames);
        async::Scheduler::install(previousScheduler);
        MessageLoopTest::TearDown();
    }

    // Runs all that needs no time to pass: queued turns, JUCE messages (channel
    // replies) and what they lead to, waiting for worker jobs in flight.
    // Returns false if worker jobs outlast the real-time limit, which is
    // generous: a loaded machine can take seconds over a file import.
    bool settle(int realLimitMilliseconds = 30000)
    {
        const auto realDeadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(realLimitMilliseconds);
        for (;;)
        {
            // The jobs are counted before the queues are looked at: a job
            // posts what it leads to before it leaves the count, so with none
            // in flight here, all they posted is run by this pass. Counted
            // after, a job ending in between would leave its turn unrun.
            const auto started = scheduler.jobsStarted();
            const bool noJobs = scheduler.jobsInFlight() == 0;
            scheduler.runPending();
            drainMessageLoop();
            if (scheduler.hasPendingTurns())
                continue;
            if (noJobs && scheduler.jobsStarted() == started)
                return true;
            if (juce::Time::getMillisecondCounter() >= realDeadline)
                return false;
            // The short limit picks up JUCE messages that other threads post
            // while the jobs run.
            scheduler.waitForWork(std::chrono::milliseconds(1));
        }
    }

    // Settles, and while the condition does not hold moves fake time to the
    // next due timer; gives up with time moved fakeLimit ahead. Returns
    // whether the condition held.
    bool runUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds fakeLimit = std::chrono::hours(24))
    {
        const auto deadline = scheduler.now() + fakeLimit;
        for (;;)
        {
            if (! settle())
                return false;
            if (condition())
                return true;

            const auto due = scheduler.nextTimerDue();
            if (! due.has_value() || *due > deadline)
            {
                // Nothing more happens before the limit: let the time pass anyway.
                scheduler.advance(deadline - scheduler.now());
                return settle() && condition();
            }
            scheduler.advance(*due - scheduler.now());
        }
    }

    // Ends a frame and runs its turn: what the frame's callbacks begin (an
    // editor's start-up) has begun, so the completion asked for next is its own.
    void runFrame()
    {
        frames.renderFrame();
        scheduler.runPending();
    }

    // Runs the loop without waiting for worker jobs, one of which a test may
    // hold, until the condition holds; false after 30 real seconds without it.
    bool turnLoopUntil(const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= deadline)
                return false;
            scheduler.runPending();
            drainMessageLoop();
            scheduler.waitForWork(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs JUCE's queue until a marker posted now has run. JUCE's Linux queue
    // drains messages posted meanwhile in the same pass, so chains of posts
    // (a channel call and its reply) finish too.
    void drainMessageLoop()
    {
        bool reached = false;
        juce::MessageManager::callAsync([&reached] { reached = true; });
        while (! reached)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(0);
    }

    async::FakeScheduler scheduler;
    async::FakeFrameScheduler frames;
    std::vector<async::ErrorReport> asyncErrors;

private:
    async::Scheduler* previousScheduler = nullptr;
    async::FrameScheduler* previousFrames = nullptr;
    async::ErrorHook previousHook;
};

} // namespace tramelo::testing
