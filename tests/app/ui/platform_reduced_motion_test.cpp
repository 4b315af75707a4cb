#include "app/ui/platform_reduced_motion.h"

#include "app/ui/media_settings.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo::ui;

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
    } cases[] = {
        { "false\n", false, true, true },   // animations off: reduced motion
        { "true\n", true, false, true },    // animations on
        { "'maybe'\n", true, true, false }, // not understood: left alone
        { std::nullopt, false, false, false }, // missing tool, failure or time-out
        { std::nullopt, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output.value_or("<none>").toStdString());
        ScopedMediaSettings scoped(MediaSettings::withReducedMotion(c.before));
        juce::StringArray asked;
        int timeout = 0;
        EXPECT_EQ(PlatformReducedMotion::applyToMediaSettings(answering(c.output, &asked, &timeout)), c.changed);
        EXPECT_EQ(MediaSettings::animationsDisabled(), c.appliedAfter);
#if JUCE_LINUX
        EXPECT_EQ(asked, juce::StringArray({ "gsettings", "get", "org.gnome.desktop.interface", "enable-animations" }));
        EXPECT_GT(timeout, 0);
        EXPECT_LE(timeout, 500) << "never holds up start-up for long";
#endif
    }
}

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
