#include "app/ui/platform_reduced_motion.h"

#include "app/ui/media_settings.h"

#include "embedding/installed_program.h"
#include "tests/support/fake_time.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/resource_limited_child.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sys/stat.h>

namespace
{
using namespace tramelo::ui;

class PlatformReducedMotionFollowTest : public tramelo::testing::MessageLoopTest
{
protected:
    tramelo::testing::TemporaryFolder folder;
};

PlatformReducedMotion::Runner answering(std::optional<juce::String> output, juce::StringArray* asked = nullptr, int* timeout = nullptr)
{
    return [=](const juce::StringArray& args, int ms) -> std::optional<juce::String>
    {
        if (asked != nullptr)
            *asked = args;
        if (timeout != nullptr)
            *timeout = ms;
        return output;
    };
}

// The desktop's reading, as the program takes it at start.
class PlatformReducedMotionReadTest : public tramelo::testing::FakeTimeTest
{
protected:
    tramelo::testing::TemporaryFolder folder;
};

TEST_F(PlatformReducedMotionReadTest, DesktopAnimationSettingDecidesWhenItAnswers)
{
    const struct
    {
        std::optional<juce::String> output;
        bool before;
        bool appliedAfter;
        bool notified;
    } cases[] = {
        { "false\n", false, true, true },    // animations off: reduced motion
        { "true\n", true, false, true },     // animations on
        { "true\n", false, false, false },   // as it was: nobody told
        { "'maybe'\n", true, true, false },  // not understood: left alone
        { std::nullopt, false, false, false }, // missing tool, failure or time-out
        { std::nullopt, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output.value_or("<none>").toStdString());
        ScopedMediaSettings scoped(MediaSettings::withReducedMotion(c.before));
        juce::StringArray asked;
        int timeout = 0;
        int told = 0;
        const auto listening = MediaSettings::changes().listen([&] { ++told; });
        const auto follower = PlatformReducedMotion::follow(answering(c.output, &asked, &timeout), { "tramelo-no-such-monitor" });
        const auto answered = follower->firstAnswer();
        ASSERT_TRUE(runUntil([&] { return answered.isDone(); }));
        EXPECT_TRUE(answered.outcome().succeeded());
        EXPECT_EQ(MediaSettings::animationsDisabled(), c.appliedAfter);
        EXPECT_EQ(told, c.notified ? 1 : 0) << "the views that listen follow a change";
#if JUCE_LINUX
        EXPECT_EQ(asked, juce::StringArray({ "gsettings", "get", "org.gnome.desktop.interface", "enable-animations" }));
        EXPECT_GT(timeout, 0);
        EXPECT_LE(timeout, 500);
#endif
    }
}

// The tool is never waited for on the message thread: the reading lands in a
// later turn, and the first answer ends only once it is in.
TEST_F(PlatformReducedMotionReadTest, TheToolRunsOffTheMessageThreadAndTheFirstAnswerEndsOnceItIsIn)
{
    ScopedMediaSettings scoped(MediaSettings::withReducedMotion(false));
    std::atomic<bool> ranOnMessageThread { true };
    std::atomic<bool> release { false };
    const auto messageThread = std::this_thread::get_id();

    const auto follower = PlatformReducedMotion::follow([&](const juce::StringArray&, int) -> std::optional<juce::String> {
        ranOnMessageThread = std::this_thread::get_id() == messageThread;
        // A slow tool: the message thread must not be waiting for it.
        while (! ranOnMessageThread && ! release)
            std::this_thread::yield();
        return juce::String("false\n");
    }, { "tramelo-no-such-monitor" });
    const auto answered = follower->firstAnswer();

    EXPECT_FALSE(MediaSettings::animationsDisabled()) << "returned before the tool answered";
    drainMessageLoop();
    scheduler.runPending();
    EXPECT_FALSE(answered.isDone());
    release = true;
    bool storedWhenAnswered = false;
    answered.onComplete([&](const auto&) { storedWhenAnswered = MediaSettings::animationsDisabled(); });
    ASSERT_TRUE(runUntil([&] { return answered.isDone(); }));
    EXPECT_FALSE(ranOnMessageThread);
    EXPECT_TRUE(MediaSettings::animationsDisabled());
    EXPECT_TRUE(storedWhenAnswered) << "a first frame that waited for the answer already follows it";
}

// Followed from the start: a system that gives no thread fails the first
// answer, which the first frame does not wait for, instead of ending the program.
TEST_F(PlatformReducedMotionReadTest, NoWorkerThreadFailsTheFirstAnswerAndKeepsTheSetting)
{
    ScopedMediaSettings scoped(MediaSettings::withReducedMotion(false));
    EXPECT_TRUE(tramelo::testing::passesWithThreadsRefused([this] {
        std::unique_ptr<PlatformReducedMotion::Follower> follower;
        try
        {
            follower = PlatformReducedMotion::follow(answering("true\n"), { "tramelo-no-such-monitor" });
        }
        catch (...)
        {
            return false;
        }
        const auto answered = follower->firstAnswer();
        while (! answered.isDone() && scheduler.hasPendingTurns())
            scheduler.runPending();
        return answered.isDone() && ! answered.outcome().succeeded() && ! MediaSettings::animationsDisabled();
    }));
}

#if JUCE_LINUX
// The monitor the follower starts goes on telling changes after the reading;
// ending the follower stops it.
TEST_F(PlatformReducedMotionReadTest, ChangesAfterTheReadingFollowIt)
{
    ScopedMediaSettings scoped(MediaSettings::withReducedMotion(false));
    const auto fifo = folder / "monitor";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto follower = PlatformReducedMotion::follow(answering("false\n"), { "cat", fifo.string() });
    const auto answered = follower->firstAnswer();
    // Opening the pipe waits for the monitor to have opened its end.
    std::ofstream desktop(fifo);
    ASSERT_TRUE(runUntil([&] { return answered.isDone(); }));
    EXPECT_TRUE(MediaSettings::animationsDisabled());

    desktop << "enable-animations: true\n" << std::flush;
    ASSERT_TRUE(pumpUntil([&] {
        scheduler.runPending();
        return ! MediaSettings::animationsDisabled();
    }, 20000));
    follower.reset();
}
#endif

TEST(PlatformReducedMotion, ReadsTheMonitorsLines)
{
    const std::pair<const char*, std::optional<bool>> cases[] = {
        { "enable-animations: false", false },
        { "enable-animations: true", true },
        { "enable-animations: 'yes'", std::nullopt },
        { "text-scaling-factor: 1.25", std::nullopt },
    };
    for (const auto& [line, enabled] : cases)
        EXPECT_EQ(PlatformReducedMotion::parseAnimationsEnabled(line), enabled) << line;
}

#if JUCE_LINUX
// The desktop's setting changed while the program runs reaches the settings
// and their listeners on the message thread; ending the watch stops the
// monitor at once, while it still runs.
TEST_F(PlatformReducedMotionFollowTest, ChangesWhileRunningReachTheListeners)
{
    ScopedMediaSettings scoped(MediaSettings::withReducedMotion(false));
    std::vector<bool> told;
    const auto listening = MediaSettings::changes().listen([&] {
        EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
        told.push_back(MediaSettings::animationsDisabled());
    });
    const auto fifo = folder / "monitor";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A stand-in for gsettings' monitor that prints what the test writes to it.
    auto watch = PlatformReducedMotion::followChanges({ "cat", fifo.string() });
    ASSERT_NE(watch, nullptr);
    std::ofstream desktop(fifo);
    for (const auto* line : { "enable-animations: false\n", "enable-animations: false\n", "enable-animations: true\n" })
        desktop << line << std::flush;
    ASSERT_TRUE(pumpUntil([&] { return told.size() == 2; }, 20000));
    EXPECT_EQ(told, (std::vector<bool> { true, false })) << "a repeated value tells nobody";

    const auto started = juce::Time::getMillisecondCounter();
    watch.reset();
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 5000u) << "the monitor is stopped, not waited for";
    EXPECT_FALSE(PlatformReducedMotion::followChanges({ "tramelo-no-such-monitor" }));
}
#endif

TEST(PlatformReducedMotion, SystemRunnerRunsInstalledProgramsOnlyAndGivesUpWhenLate)
{
    const auto run = PlatformReducedMotion::systemRunner();
    EXPECT_EQ(run({ "echo", "false" }, 2000), juce::String("false\n"));
    EXPECT_FALSE(run({ "tramelo-no-such-tool", "get" }, 2000).has_value());
    EXPECT_FALSE(run({ "false" }, 2000).has_value()) << "a failed run is no answer";

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE(run({ "sleep", "10" }, 50).has_value());
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 5000u) << "the late tool is killed, not waited for";
}

} // namespace
