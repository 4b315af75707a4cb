// The bottom bar's toggles against the real engine plug-in on the virtual
// device, over a silent clip: the metronome clicks on every beat of 120 bpm
// and is silent once toggled off; the loop toggled on at 0 s makes the
// engine's transport wrap at 8 s.
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

// Plays a silent clip through the engine and judges the bar's toggles by what the device puts out
// and by the engine's own clock. SetUp prepares the clip and reads the device's sample rate, which
// the listening helpers need to turn sample positions into seconds. recentOutput pairs a window of
// output with the engine time at its end, and onsetsOver polls it to collect the times of clicks.
// Since the clip adds no sound, anything above the threshold counts as a click.
class EditorTransportBarOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp runs, so whatever that starts already finds the cache folder
        // inside the temporary one.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        // Twelve seconds of zeros: silent for the click detection, and longer than the 8 s loop,
        // so the music does not end before the wrap.
        ASSERT_NO_FATAL_FAILURE(
            addGeneratedClip(temporary.path() / "silence.wav", 0, 12 * 44'100, 44'100.0, [](int, int) { return 0.0f; }));
        state->setCanMutateProject(true);
        sampleRate = finish(TrameloEngine::getEngineDiagnostics()).value().sampleRate;
        ASSERT_GT(sampleRate, 0.0);
    }

    void TearDown() override
    {
        // The state is null when SetUp failed early; otherwise playback is paused before the base
        // takes the engine down.
        if (state != nullptr && state->fields().transport.isPlaying)
            finish(state->transport().pausePlayback());
        EditorOnTheEngineTest::TearDown();
    }

    EditorTransportBar& bar() { return state->transport().bar(); }
    double engineSeconds() { return finish(TrameloEngine::getTransportSeconds()).value(); }
    // The condition is never true, so playback is pumped for the whole time given.
    void waitMs(int ms) { playUntil([] { return false; }, ms); }

    // The last frames the device played (both channels mixed) and the engine
    // time at their end.
    std::pair<std::vector<double>, double> recentOutput(int frames)
    {
        auto reading = callEngine<std::vector<double>>(
            { "getRecentMasterWaveform", ErrorPolicy::D, { { "sampleCount", reply::wireInteger(frames) } } },
            [](const embedding::EncodableValue& value) { return reply::realListReply(value); },
            {});
        auto samples = finish(reading).value();
        // The clock is read after the samples have arrived, so the end time runs late by that
        // round trip; the beat check's 40 ms tolerance has to absorb it.
        return { std::move(samples), engineSeconds() };
    }

    // Click onsets (engine seconds) heard over a stretch of playback: a sample
    // above the threshold after 20 ms below it.
    std::vector<double> onsetsOver(int milliseconds, double& loudest)
    {
        std::vector<double> onsets;
        const int frames = 4096;
        // At 44100 Hz this is 882 samples. A window of 4096 frames lasts about 93 ms and is read
        // about every 40 ms, so successive windows overlap, and a click too near the start of one
        // to be judged was further along in the window before.
        const auto quiet = static_cast<std::size_t>(sampleRate * 0.020);
        const auto started = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() - started < static_cast<juce::uint32>(milliseconds))
        {
            waitMs(40);
            const auto [samples, endSeconds] = recentOutput(frames);
            for (std::size_t i = 0; i < samples.size(); ++i)
            {
                // Taken before any sample is skipped, so it covers the first 20 ms too. It only
                // grows: the caller starts it at 0.
                loudest = std::max(loudest, std::abs(samples[i]));
                if (i < quiet || std::abs(samples[i]) < threshold)
                    continue;
                bool quietBefore = true;
                for (std::size_t j = i - quiet; j < i && quietBefore; ++j)
                    quietBefore = std::abs(samples[j]) < threshold;
                if (! quietBefore)
                    continue;
                // Counted back from the window's end: sample 3096 of 4096 at 44100 Hz, with the
                // end at 2.0 s, lies 1000 samples earlier, at about 1.977 s.
                const double at = endSeconds - static_cast<double>(samples.size() - i) / sampleRate;
                // Overlapping windows show the same click again; beats are 0.5 s apart, so 0.1 s
                // merges the repeats without merging two beats.
                if (onsets.empty() || std::abs(at - onsets.back()) > 0.1)
                    onsets.push_back(at);
            }
        }
        return onsets;
    }

    static constexpr double threshold = 0.01;
    double sampleRate = 0.0;
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(EditorTransportBarOnTheEngineTest, TheMetronomeClicksOnEveryBeatAndIsSilentWhenOff)
{
    ASSERT_TRUE(finish(state->projectLoad().syncMetronomeTimingToEngine()).succeeded());
    ASSERT_TRUE(finish(bar().toggleMetronomeFromBottomBar()).succeeded());
    ASSERT_TRUE(state->project().settings.metronomeEnabled);
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());

    double loudest = 0.0;
    const auto onsets = onsetsOver(2200, loudest);
    // At 0.5 s a beat, 2.2 s holds about four clicks; asking for three leaves room for the start
    // of playback.
    ASSERT_GE(onsets.size(), 3U) << "loudest " << loudest;
    for (const double at : onsets)
    {
        // Distance to the nearest multiple of 0.5 s: a click at 1.02 s rounds to beat 2, at 1.0 s,
        // and is 0.02 s off.
        const double offBeat = std::abs(at - std::round(at / 0.5) * 0.5);
        EXPECT_LT(offBeat, 0.040) << "a click at " << at << " s";
    }

    ASSERT_TRUE(finish(bar().toggleMetronomeFromBottomBar()).succeeded());
    // Playback goes on; the wait outlasts the 4096-frame window, so clicks from before the toggle
    // have left it when listening starts again.
    waitMs(200);
    double afterOff = 0.0;
    EXPECT_TRUE(onsetsOver(1200, afterOff).empty());
    EXPECT_LT(afterOff, threshold);
}

TEST_F(EditorTransportBarOnTheEngineTest, TheLoopToggledOnAtTheStartWrapsTheEngineAtEightSeconds)
{
    bar().toggleLoopFromBottomBar();
    ASSERT_EQ(state->project().settings.loopStartMs, 0);
    ASSERT_EQ(state->project().settings.loopEndMs, 8000);
    ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded());
    double highest = 0.0;
    bool wrapped = false;
    ASSERT_TRUE(playUntil(
        [&] {
            const double now = engineSeconds();
            // A wrap is a reading near the start after one near the end, so the low readings at
            // the start of playback do not count.
            if (highest > 7.5 && now < 1.0)
                wrapped = true;
            highest = std::max(highest, now);
            return wrapped;
        },
        14'000))
        << "highest " << highest;
    // No reading reached the loop's end, so the engine turned back there instead of running past
    // it and being moved later.
    EXPECT_LT(highest, 8.0);
}

} // namespace
} // namespace tramelo
