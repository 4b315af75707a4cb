/*
 * Shows the real timeline view in an Xvfb window and measures the waveform on the captured screen.
 * Two WAV files, a tone and silence, are decoded to overviews, which reach the view through the
 * description's callbacks, looked up by file path. After the capture, the view's own scroll, zoom
 * and row geometry tell which window column to read in each clip. The files must be written and
 * decoded before the description is shown, since its waveform callback only looks up finished
 * lists.
 */
#include "app/screens/audio_editor/waveform_decoding.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace tramelo
{
namespace
{

class TimelineWaveformWindowTest : public testing::XvfbWindowTest
{
protected:
    // The view is destroyed here and not left to the members' own order: the playhead is declared
    // after it and would go first, while the description shown holds the playhead's address.
    void TearDown() override
    {
        window.removeFromDesktop();
        timeline.reset();
        XvfbWindowTest::TearDown();
    }

    // Three seconds of stereo at 48 kHz: a 440 Hz tone at the amplitude.
    std::filesystem::path wavOf(const std::string& name, float amplitude)
    {
        const auto path = temporary.path() / name;
        // EXPECT, because an ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(path.string()), 2, 3 * 48'000, 48'000.0, [amplitude](int, int frame) {
            return amplitude * std::sin(2.0f * juce::MathConstants<float>::pi * 440.0f * static_cast<float>(frame) / 48'000.0f);
        }));
        return path;
    }

    // Both rows are inclusive and stay -1 where no bright pixel was found.
    struct Ink
    {
        int first = -1, last = -1;
    };
    // The waveform's ink in one window column between two rows: bright pixels
    // (the ink is #F4F7FA at 78 %; clip fills are dark).
    static Ink inkIn(const juce::Image& screen, int x, int top, int bottom)
    {
        Ink ink;
        for (int y = top; y < bottom; ++y)
        {
            const auto c = screen.getPixelAt(x, y);
            // Over black the ink comes to about 190, 193 and 195, so 170 leaves room below it in
            // each channel.
            if (c.getRed() > 170 && c.getGreen() > 170 && c.getBlue() > 170)
            {
                // Only the outermost bright rows are kept; a dark gap between them does not
                // shorten the span.
                if (ink.first < 0)
                    ink.first = y;
                ink.last = y;
            }
        }
        return ink;
    }

    struct Window : juce::Component
    {
        // An opaque component has to cover its whole area, which the black fill in paint does.
        Window() { setOpaque(true); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    } window;
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
    std::unique_ptr<AudioCanvasTimelineView> timeline;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
};

TEST_F(TimelineWaveformWindowTest, AToneShowsInkCentredAtHalfItsHalfHeightAndSilenceShowsNone)
{
    if (! std::filesystem::exists("/usr/bin/ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
    // -6 dBFS, and silence; overviews as the editor decodes them.
    std::map<std::string, std::shared_ptr<const std::vector<double>>> overviews;
    for (const auto& [name, amplitude] : { std::pair { "tone.wav", 0.501187f }, std::pair { "silence.wav", 0.0f } })
    {
        const auto path = wavOf(name, amplitude);
        auto peaks = waveform_decoding::extractWaveformDataNow(path, 600, 3.0);
        ASSERT_TRUE(peaks.has_value()) << name;
        // The key must equal the string of the clip's file set below, as the waveform callback
        // uses at(), which throws for an unknown path.
        overviews[path.string()] = std::make_shared<const std::vector<double>>(std::move(*peaks));
    }

    AudioCanvasTimeline description;
    for (int i = 0; i < 2; ++i)
        description.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row" });
    for (const auto& [row, name] : { std::pair { 0, "tone.wav" }, std::pair { 1, "silence.wav" } })
    {
        AudioTrack clip;
        clip.clipId = name;
        clip.file = temporary.path() / name;
        clip.rowIndex = row;
        // In seconds: the clips start at 1000 ms and end at 4000 ms on the timeline.
        clip.offset = 1.0;
        clip.sourceLength = std::chrono::seconds(3);
        clip.trimEndRequested = std::chrono::seconds(3);
        clip.label = "Take";
        description.clips.emplace_back(std::move(clip));
    }
    auto& c = description.callbacks;
    c.clipStartMs = [](const EditorClip& clip) { return clip->offset * 1000.0; };
    // Both clips play their whole file unstretched, so timeline length, source length and trim end
    // are all 3000 ms.
    c.clipTimelineDurationMs = [](const EditorClip&) { return 3000.0; };
    c.clipDurationMs = c.clipTimelineDurationMs;
    c.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
    c.clipTrimEndMs = [](const EditorClip&) { return 3000.0; };
    c.clipSourceDurationMs = [](const EditorClip&) { return 3000.0; };
    c.clipWaveform = [overviews](const EditorClip& clip) { return overviews.at(clip->file.string()); };
    description.playhead = &playhead;

    timeline = std::make_unique<AudioCanvasTimelineView>();
    window.setBounds(20, 20, 1200, 500);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    const auto screen = showAndCaptureWindow(window);
    ASSERT_FALSE(screen.isNull());

    // Where the clips are: canvas x from the view's scroll and zoom, y from the rows.
    auto& state = timeline->state();
    // The capture is read in window coordinates, so the canvas's origin is converted to them
    // first.
    const auto canvasOrigin = window.getLocalPoint(&timeline->body().clipCanvas(), juce::Point<int>());
    // 2500 ms is the middle of both clips, well away from their edges. At scroll 0 and 0.1 px/ms,
    // for example, it would lie 250 px right of the canvas's origin.
    const auto x = canvasOrigin.x
                   + static_cast<int>(std::lround((2500.0 - state.viewport().scrollOffsetMs()) * state.viewport().pixelsPerMs()));
    const auto clipHeight = 93.0; // a 102 px row's clip
    for (const int row : { 0, 1 })
    {
        // The clip begins 2 px below its row's top; the vertical scroll is taken off to reach the
        // screen row.
        const auto top = canvasOrigin.y + state.rowGeometry().rowTopForIndex(row) + 2.0 - state.viewport().verticalOffset();
        const auto ink = inkIn(screen, x, static_cast<int>(top), static_cast<int>(top + clipHeight));
        if (row == 1)
        {
            EXPECT_LT(ink.first, 0) << "the silent clip shows no ink";
            // With no ink both rows are -1, so a centre or length worked out from them would mean
            // nothing.
            continue;
        }
        ASSERT_GE(ink.first, 0) << "the tone shows ink at x " << x;
        const auto centre = top + clipHeight / 2.0;
        // The last row is inclusive, hence the 1: ink in rows 10 to 54 is 45 rows, a half length
        // of 22.5.
        const auto halfLength = (ink.last + 1 - ink.first) / 2.0;
        EXPECT_NEAR((ink.first + ink.last + 1) / 2.0, centre, 1.5) << "centred in the clip";
        // 93 / 2 - 1.5 is 45 px of reach each side, and half of that 22.5, so 19.5 to 25.5 passes.
        EXPECT_NEAR(halfLength, 0.5 * (clipHeight / 2.0 - 1.5), 3.0) << "about half of its half height";
    }
}

} // namespace
} // namespace tramelo
