#include "app/ui/platform_reduced_motion.h"

#include "app/ui/media_settings.h"

#include "embedding/installed_program.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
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

TEST(PlatformReducedMotion, DesktopAnimationSettingDecidesWhenItAnswers)
{
    const struct
    {
        std::optional<juce::String> output;
        bool before;
        bool appliedAfter;
        bool changed;
        bool notified;
    } cases[] = {
        { "false\n", false, true, true, true },   // animations off: reduced motion
        { "true\n", true, false, true, true },    // animations on
        { "true\n", false, false, true, false },  // as it was: nobody told
        { "'maybe'\n", true, true, false, false }, // not understood: left alone
        { std::nullopt, false, false, false, false }, // missing tool, failure or time-out
        { std::nullopt, true, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output.value_or("<none>").toStdString());
        ScopedMediaSettings scoped(MediaSettings::withReducedMotion(c.before));
        juce::StringArray asked;
        int timeout = 0;
        int told = 0;
        const auto listening = MediaSettings::changes().listen([&] { ++told; });
        EXPECT_EQ(PlatformReducedMotion::applyToMediaSettings(answering(c.output, &asked, &timeout)), c.changed);
        EXPECT_EQ(MediaSettings::animationsDisabled(), c.appliedAfter);
        EXPECT_EQ(told, c.notified ? 1 : 0) << "the views that listen follow a change";
#if JUCE_LINUX
        EXPECT_EQ(asked, juce::StringArray({ "gsettings", "get", "org.gnome.desktop.interface", "enable-animations" }));
        EXPECT_GT(timeout, 0);
        EXPECT_LE(timeout, 500) << "never holds up start-up for long";
#endif
    }
}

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
