/*
 * Runs a zoomed timeline from a written WAV file to painted pixels, with the editor's own state
 * and fake time. The fixture puts one clip on one row; the test swaps the decoders, builds the
 * timeline's state on the editor's description and advances the clock past the rest delay. Workers
 * then fill the state's detail provider, and the painter reads that same provider for the column
 * whose ink is counted. Decoders must be replaced before the viewport is scheduled, and each clock
 * step is settled before its result is checked.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "app/screens/audio_editor/waveform_decoding.h"
#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_waveform_painter.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/fake_time.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;
using Access = AudioEditorScreenState2TestAccess;

// The real editor, a generated 3-second tone on one row, and the timeline's
// state on the editor's description.
class TimelineWaveformEditorTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // Set before the editor state is built, so that a cache folder looked up from this
        // variable lies in the temporary folder and no earlier run's data is found.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        TimelineRow row;
        row.rowId = 1;
        row.name = "Tone";
        state->rows().appendRow(row);
        // 440 Hz at -6 dBFS on both channels.
        wav = temporary.path() / "tone.wav";
        // 0.501187 is 10^(-6/20), and 3 * 48'000 frames make the three seconds that the clip's
        // length and trim repeat below. The generator ignores the channel, so both channels are
        // equal.
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(wav.string()), 2, 3 * 48'000, 48'000.0, [](int, int frame) {
            return 0.501187f * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * static_cast<float>(frame) / 48'000.0f);
        }));
        AudioTrack clip;
        clip.clipId = "tone";
        clip.file = wav;
        clip.sourceLength = 3s;
        clip.trimEndRequested = 3s;
        state->project().clips.emplace_back(clip);
        EditorFrameInputs in;
        in.width = 1440.0;
        in.height = 900.0;
        layout = EditorFrameLayout::compute(in);
    }

    void TearDown() override
    {
        // The timeline goes first: its description was built from the editor state and carries
        // that state's callbacks. Both go before the base class ends the fake time.
        timeline.reset();
        state.reset();
        FakeTimeTest::TearDown();
    }

    testing::CountingTimelineStateHost host { 1272.0 };
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
    std::filesystem::path wav;
    std::unique_ptr<AudioEditorScreenState2> state;
    EditorChromeFields chrome;
    EditorFrameLayout layout;
    std::unique_ptr<AudioCanvasTimelineState> timeline;
};

TEST_F(TimelineWaveformEditorTest, AZoomedViewAtRestHasItsTilesExtractedOnAWorkerAndItsColumnsReadThem)
{
    if (! std::filesystem::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    std::mutex guard;
    std::vector<std::thread::id> extractedOn;
    // The overview decoder returns empty peaks, so only detail extraction does real work. The
    // second one notes its thread and then runs the real extraction.
    Access::waveforms(*state).replaceDecodersForTesting(
        [](const std::string&, int, double) { return ClipWaveformExtractor::Peaks(); },
        [&](const WaveformDetailTileRequest& request) {
            {
                // Workers may run at once, so the list is locked; the inner scope frees the lock
                // before the slow extraction starts.
                const std::lock_guard lock(guard);
                extractedOn.push_back(std::this_thread::get_id());
            }
            return waveform_decoding::extractWaveformDetailTileNow(request);
        });

    // The editor's own callbacks, as the screen hands them over.
    const auto description = buildAudioEditorTimelineDescription(*state, chrome, layout, state->timelineCallbacks());
    timeline = std::make_unique<AudioCanvasTimelineState>(host);
    timeline->initState(description);
    // 0.5 px/ms is the lowest zoom at which columns read detail tiles. The 1000 px scheduled below
    // then span 2000 ms, which is tile 0.
    timeline->viewport().setPixelsPerMs(0.5);
    timeline->viewport().setScrollOffsetMs(0.0, timeline->viewportInputs());
    timeline->scheduleWaveformDetailViewport({ 0 }, 1000.0);
    // The delay is 180 ms: at 179 nothing may have been extracted, and the single millisecond
    // further on starts it.
    scheduler.advance(179ms);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(extractedOn.empty()) << "nothing before the view has rested";
    scheduler.advance(1ms);
    ASSERT_TRUE(settle());

    auto& provider = state->detailTiles();
    EXPECT_EQ(provider.cachedKeys().size(), 2u) << "tile 0 on screen and its neighbour";
    ASSERT_EQ(extractedOn.size(), 2u);
    for (const auto& thread : extractedOn)
        EXPECT_NE(thread, std::this_thread::get_id()) << "extraction stays off the message thread";
    // The detail peak of the tone: about 0.5.
    const auto peak = provider.peakForSourceRange(wav.string(), 200.0, 202.0);
    ASSERT_TRUE(peak.has_value());
    // A half wave of 440 Hz lasts about 1.14 ms, so the 2 ms range holds a crest wherever it
    // starts.
    EXPECT_NEAR(*peak, 0.5, 0.03);

    // A column reads the detail peak instead of the overview's 0.05.
    juce::Image canvas(juce::Image::ARGB, 1000, 100, true);
    juce::Graphics g(canvas);
    const TimelineWaveformSurface surface { 1000.0, 0.5, -1, 1.0, nullptr, &provider };
    // 3000 ms at 0.5 px/ms give the 1500 px width. Column 100 therefore starts at source 200 ms,
    // the range whose peak was checked above.
    TimelineWaveformPainter(surface).drawWaveform(g, std::make_shared<const std::vector<double>>(std::vector<double> { 0.05 }),
                                                  { 0, 10, 1500, 80 }, false, wav.string(), 0.0, 3000.0, 3000.0, 1.0, 1.0);
    int ink = 0;
    for (int y = 0; y < 100; ++y)
        ink += canvas.getPixelAt(100, y).getAlpha() > 0 ? 1 : 0;
    // 0.5 of 77 px is about 39 rows; the overview's 0.05 would leave about 4, far outside the
    // tolerance.
    EXPECT_NEAR(ink, 39, 3) << "half of the 77 px the column may reach";
}

} // namespace
} // namespace tramelo
