/*
 * Feeds made-up tool answers into the text-scale reading and checks what reaches the shared media
 * settings. The first two tests work on the calling thread: one turns an answer into a factor, the
 * other stores a factor and counts the listeners' calls. The refresh tests join both steps, with
 * the runner on a worker thread and its result stored in a later message-loop turn, so they settle
 * the loop before they read an answer back.
 */
#include "app/ui/platform_text_scale.h"

#include "app/ui/media_settings.h"
#include "tests/support/fake_time.h"
#include "tests/support/resource_limited_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace tramelo::ui;

TEST(PlatformTextScale, DesktopAnswerIsReadClampedOrTakenAsNoScaling)
{
    const struct
    {
        // No value stands for a run that gave no answer, and text that isn't exactly one finite
        // number is an answer that can't be used; both give 1.0. A number out of range is clamped
        // instead: "-2.0" ends at the minimum, not at 1.0. "1e300" doesn't fit a float, yet must
        // end at the maximum and not be taken for the rejected "inf".
        std::optional<juce::String> output;
        float scale;
    } cases[] = {
        { "1.25\n", 1.25f },
        { "2.0\n", 2.0f },
        { "1\n", 1.0f },
        { "0.75\n", 0.75f },   // smaller text is the user's choice too; screens apply their own floor
        { "0.1\n", PlatformTextScale::minimum },
        { "-2.0\n", PlatformTextScale::minimum },
        { "7.5\n", PlatformTextScale::maximum },
        { "1e300\n", PlatformTextScale::maximum },
        { std::nullopt, 1.0f }, // tool absent, key missing (gsettings fails), or late
        { "", 1.0f },
        { "'large'\n", 1.0f },
        { "1.5 extra\n", 1.0f },
        { "1,5\n", 1.0f },
        { "nan\n", 1.0f },
        { "inf\n", 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output.value_or("<none>").toStdString());
        juce::StringArray asked;
        int timeout = 0;
        const auto scale = PlatformTextScale::query([&](const juce::StringArray& args, int ms) -> std::optional<juce::String> {
            asked = args;
            timeout = ms;
            return c.output;
        });
        EXPECT_FLOAT_EQ(scale, c.scale);
#if JUCE_LINUX
        EXPECT_EQ(asked, juce::StringArray({ "gsettings", "get", "org.gnome.desktop.interface", "text-scaling-factor" }));
        EXPECT_GT(timeout, 0);
        EXPECT_LE(timeout, 500);
#endif
    }
}

TEST(PlatformTextScale, ApplyingTellsListenersOnlyOfARealChange)
{
    // Default settings already hold 1.0, so applying 1.0 returns false and tells nobody, while the
    // first 1.5 counts as a change and the second doesn't.
    ScopedMediaSettings scoped(MediaSettings {});
    int heard = 0;
    const auto subscription = MediaSettings::changes().listen([&] { ++heard; });

    EXPECT_FALSE(PlatformTextScale::applyToMediaSettings(1.0f));
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(PlatformTextScale::applyToMediaSettings(1.5f));
    EXPECT_FLOAT_EQ(MediaSettings::current().textScaleFactor, 1.5f);
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(PlatformTextScale::applyToMediaSettings(1.5f));
    EXPECT_EQ(heard, 1);
}

class PlatformTextScaleRefreshTest : public tramelo::testing::FakeTimeTest
{
};

TEST_F(PlatformTextScaleRefreshTest, TheToolRunsOffTheMessageThreadAndTheAnswerLandsInALaterTurn)
{
    ScopedMediaSettings scoped(MediaSettings {});
    int heard = 0;
    const auto subscription = MediaSettings::changes().listen([&] { ++heard; });
    std::atomic<bool> ranOnMessageThread { true };
    std::atomic<bool> release { false };
    const auto messageThread = std::this_thread::get_id();

    PlatformTextScale::refreshInBackground([&](const juce::StringArray&, int) -> std::optional<juce::String> {
        // The thread is noted before the loop starts. On the message thread the loop would wait
        // for a release that only this same thread sets, so it is skipped there and the test fails
        // on its expectation instead of hanging.
        ranOnMessageThread = std::this_thread::get_id() == messageThread;
        // A slow tool: the message thread must not be waiting for it.
        while (! ranOnMessageThread && ! release)
            std::this_thread::yield();
        return juce::String("2.0\n");
    });

    EXPECT_FLOAT_EQ(MediaSettings::current().textScaleFactor, 1.0f) << "returned before the tool answered";
    EXPECT_EQ(heard, 0);
    // The worker is held until here, so the two checks above can't race with its answer.
    release = true;
    ASSERT_TRUE(settle());
    EXPECT_FALSE(ranOnMessageThread);
    EXPECT_FLOAT_EQ(MediaSettings::current().textScaleFactor, 2.0f);
    EXPECT_EQ(heard, 1);
}

// Read at start: a system that gives no thread leaves the scale as it is
// instead of ending the program there.
TEST_F(PlatformTextScaleRefreshTest, NoWorkerThreadLeavesTheScaleAsItIs)
{
    auto settings = MediaSettings {};
    settings.textScaleFactor = 1.75f;
    ScopedMediaSettings scoped(settings);

    EXPECT_TRUE(tramelo::testing::passesWithThreadsRefused([] {
        try
        {
            // The call has to deal with the refused thread itself, as an exception counts as a
            // failure. The starting 1.75 differs from the runner's 2.0 and from the 1.0 of a
            // failed read, so either one stored by then would show.
            PlatformTextScale::refreshInBackground([](const juce::StringArray&, int) -> std::optional<juce::String> { return juce::String("2.0\n"); });
        }
        catch (...)
        {
            return false;
        }
        return MediaSettings::current().textScaleFactor == 1.75f;
    }));
}

TEST_F(PlatformTextScaleRefreshTest, AFailedReadPutsAnEarlierScaleBackToOne)
{
    auto settings = MediaSettings {};
    settings.textScaleFactor = 1.75f;
    ScopedMediaSettings scoped(settings);

    // No answer is stored as 1.0 and doesn't keep the old 1.75, unlike a refused thread, where no
    // reading takes place.
    PlatformTextScale::refreshInBackground([](const juce::StringArray&, int) -> std::optional<juce::String> { return std::nullopt; });
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(MediaSettings::current().textScaleFactor, 1.0f);
}

} // namespace
