#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The timeline in a window of its own, so that only what is invalidated paints.
class AudioCanvasTimelineWindowTest : public testing::XvfbWindowTest
{
protected:
    // An opaque window, so that the screen can be compared with what it
    // paints. It counts the paints that reach the header column's strip: the
    // window system's own exposures, which no tick can cause.
    struct Window : juce::Component
    {
        Window() { setOpaque(true); }
        void paint(juce::Graphics& g) override
        {
            g.fillAll(juce::Colours::black);
            if (g.getClipBounds().getX() < headerStrip)
                ++paintsOverTheHeaders;
        }
        static constexpr int headerStrip = 272;
        int paintsOverTheHeaders = 0;
    };

    void TearDown() override
    {
        window.removeFromDesktop();
        timeline.reset();
        XvfbWindowTest::TearDown();
    }

    Window window;
    std::unique_ptr<AudioCanvasTimelineView> timeline;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
};

TEST_F(AudioCanvasTimelineWindowTest, PlayheadTicksWhilePlayingRepaintNeitherTheCanvasNorTheHeaderColumn)
{
    timeline = std::make_unique<AudioCanvasTimelineView>();
    AudioCanvasTimeline description;
    for (int i = 0; i < 12; ++i)
        description.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row" });
    description.playhead = &playhead;
    description.isPlaying = true;
    window.setBounds(20, 20, 1200, 700);
    window.addAndMakeVisible(*timeline);
    timeline->setBounds(window.getLocalBounds());
    timeline->show(description);
    // Shown once the screen holds what it paints.
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());
    auto& body = timeline->body();
    // The window's first exposures are over once a first tick has shown.
    const auto firstPaints = body.playbackLayers().paintCount();
    playhead.setValue(std::chrono::microseconds(1));
    ASSERT_TRUE(pumpUntil([&] { return body.playbackLayers().paintCount() > firstPaints; }));
    ASSERT_TRUE(pumpPending());
    const auto canvas = body.canvas().paintCount();
    const auto header = body.headerColumn().paintCount();
    const auto exposures = window.paintsOverTheHeaders;
    const auto builds = timeline->buildCount();

    for (int tick = 1; tick <= 600; ++tick)
    {
        const auto playbackPaints = body.playbackLayers().paintCount();
        playhead.setValue(std::chrono::microseconds(tick * 16'667));
        if (tick % 60 == 0)
            ASSERT_TRUE(pumpUntil([&] { return body.playbackLayers().paintCount() > playbackPaints; })) << "tick " << tick;
    }
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(body.canvas().paintCount(), canvas);
    EXPECT_EQ(body.headerColumn().paintCount() - header, window.paintsOverTheHeaders - exposures)
        << "the header column paints only when the window system exposes it";
    EXPECT_EQ(timeline->buildCount(), builds) << "a tick rebuilds nothing";
}

} // namespace
} // namespace tramelo
