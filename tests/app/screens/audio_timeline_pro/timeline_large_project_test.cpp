#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/large_timeline_project.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace tramelo
{
namespace
{
using testing::LargeTimelineProject;

// The three-hour project in a timeline 1440 px wide (1168 px of canvas),
// built and laid out the way a frame does it.
class TimelineLargeProject : public ::testing::Test
{
protected:
    static constexpr double canvasWidth = 1168.0;
    static constexpr double canvasHeight = 864.0;

    TimelineLargeProject() : previousFrames(async::FrameScheduler::install(&frames)) {}

    ~TimelineLargeProject() override
    {
        timeline.dispose();
        async::FrameScheduler::install(previousFrames);
    }

    void start()
    {
        view->controller = &controller;
        view->playhead = &playhead;
        timeline.initState(*view);
        timeline.verticalScrollController().attach();
        timeline.prepareBuild();
        timeline.verticalScrollController().setDimensions(canvasHeight, timeline.rowGeometry().scrollContentHeight(view->bottomInset));
    }

    // The zoom, the scroll clamped, the rows scrolled to the bottom, and the frame's painter.
    std::unique_ptr<TimelinePainter> showAt(double pixelsPerMs, double scrollMs)
    {
        auto& viewport = timeline.viewport();
        viewport.setPixelsPerMs(pixelsPerMs);
        viewport.setScrollOffsetMs(scrollMs, timeline.viewportInputs());
        auto& rows = timeline.verticalScrollController();
        rows.jumpTo(rows.maxScrollExtent());
        timeline.prepareBuild();
        timeline.syncVerticalScrollOffsetFromController();
        timeline.rowGeometry().visibleRowLayouts(canvasHeight, viewport.verticalOffset(), layouts);
        return std::make_unique<TimelinePainter>(timeline.painterInputs(view, layouts, canvasWidth));
    }

    const EditorClip* clipAt(double x, const TimelineClipGestures::Rect& rect)
    {
        return timeline.clipGestures().getClipAt({ x, rect.getCentreY() });
    }

    std::shared_ptr<AudioCanvasTimeline> view = LargeTimelineProject::description();
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    AudioCanvasTimelineController controller;
    async::FakeFrameScheduler frames;
    async::FrameScheduler* previousFrames;
    testing::CountingTimelineStateHost host { 1440.0 };
    AudioCanvasTimelineState timeline { host };
    std::vector<TimelineVisibleRowLayout> layouts;
};

// Scrolled to the very end at both ends of the zoom, the last row's last clip
// is drawn where hit-testing finds it: its right edge at the canvas' right
// edge, a pointer half a pixel inside it finds it, half a pixel past it not.
TEST_F(TimelineLargeProject, AtTheEndOfThreeHoursClipsAreDrawnAndHitWhereTheyAreAtEitherZoomLimit)
{
    start();
    constexpr int lastRow = LargeTimelineProject::rows - 1;
    for (const double zoom : { TimelineViewport::minimumPixelsPerMs, TimelineViewport::maximumPixelsPerMs })
    {
        SCOPED_TRACE(zoom);
        const auto painter = showAt(zoom, std::numeric_limits<double>::max());
        ASSERT_EQ(timeline.viewport().scrollOffsetMs(), LargeTimelineProject::lengthMs - canvasWidth / zoom) << "scrolled to the end";
        ASSERT_FALSE(layouts.empty());
        ASSERT_EQ(layouts.back().rowIndex, lastRow) << "scrolled to the last row";

        const auto index = LargeTimelineProject::clipIndex(lastRow, LargeTimelineProject::clipsPerRow - 1);
        const auto& clips = painter->inputs().visibleClipIndices;
        EXPECT_NE(std::find(clips.begin(), clips.end(), static_cast<int>(index)), clips.end()) << "considered by the frame";
        const auto rect = timeline.clipGestures().getClipRect(static_cast<std::int64_t>(index));
        const auto frame = painter->clipFrameForDraw(static_cast<int>(index), false);
        ASSERT_TRUE(rect.has_value());
        ASSERT_TRUE(frame.has_value());
        EXPECT_DOUBLE_EQ(rect->getRight(), canvasWidth);
        EXPECT_FLOAT_EQ(frame->rect.getRight(), static_cast<float>(canvasWidth));
        EXPECT_FALSE(frame->squareRight) << "its end is on the canvas";
        EXPECT_EQ(frame->row, lastRow);
        EXPECT_EQ(clipAt(canvasWidth - 0.5, *rect), &view->clips[index]);
        EXPECT_EQ(clipAt(canvasWidth + 0.5, *rect), nullptr);
    }
}

// A clip start 2.7 hours in, scrolled to a quarter-pixel place, is drawn
// from that place and found from there on, not a pixel early or late.
TEST_F(TimelineLargeProject, AClipStartNearTheEndKeepsItsQuarterPixelAtEitherZoomLimit)
{
    start();
    constexpr int row = LargeTimelineProject::rows - 1;
    constexpr int k = LargeTimelineProject::clipsPerRow - 3;
    const auto index = LargeTimelineProject::clipIndex(row, k);
    const auto startMs = LargeTimelineProject::clipStartMs(row, k);
    ASSERT_GT(startMs, 9'600'000.0);
    for (const double zoom : { TimelineViewport::minimumPixelsPerMs, 0.5, TimelineViewport::maximumPixelsPerMs })
    {
        SCOPED_TRACE(zoom);
        const auto painter = showAt(zoom, startMs - 400.25 / zoom);
        const auto frame = painter->clipFrameForDraw(static_cast<int>(index), false);
        const auto rect = timeline.clipGestures().getClipRect(static_cast<std::int64_t>(index));
        ASSERT_TRUE(frame.has_value());
        ASSERT_TRUE(rect.has_value());
        ASSERT_EQ(timeline.viewport().scrollOffsetMs(), startMs - 400.25 / zoom) << "not clamped";
        EXPECT_DOUBLE_EQ(rect->getX(), 400.25);
        EXPECT_FLOAT_EQ(frame->rect.getX(), 400.25f);
        EXPECT_EQ(clipAt(400.5, *rect), &view->clips[index]);
        EXPECT_NE(clipAt(400.0, *rect), &view->clips[index]);
    }
}

// A clip of 700 ms at the widest view is 0.7 px: drawn, and found under it.
TEST_F(TimelineLargeProject, AClipNarrowerThanAPixelIsDrawnAndHitAtTheWidestView)
{
    AudioTrack narrow;
    narrow.rowIndex = LargeTimelineProject::rows - 1;
    narrow.offset = (LargeTimelineProject::lengthMs - 600'000.0) / 1000.0;
    narrow.trimEndRequested = std::chrono::milliseconds(700);
    view->clips.emplace_back(std::move(narrow));
    const auto index = static_cast<int>(view->clips.size() - 1);
    start();
    const auto painter = showAt(TimelineViewport::minimumPixelsPerMs, std::numeric_limits<double>::max());
    const auto frame = painter->clipFrameForDraw(index, false);
    const auto rect = timeline.clipGestures().getClipRect(index);
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(rect.has_value());
    EXPECT_NEAR(frame->rect.getWidth(), 0.7f, 1e-4f);
    EXPECT_NEAR(frame->rect.getX(), rect->getX(), 1e-4);
    EXPECT_EQ(clipAt(rect->getCentreX(), *rect), &view->clips[static_cast<std::size_t>(index)]);
}

} // namespace
} // namespace tramelo
