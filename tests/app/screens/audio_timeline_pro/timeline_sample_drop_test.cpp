/*
 * Drags and drops samples over a laid-out timeline view and checks where they would land. Points
 * are given as a time and a row and turned into global coordinates, which the preview, the view's
 * drop target and the controller all take. Drops go through the target to the two recording
 * callbacks, with the start snapped to the grid while the magnet is on. Drags inside the app may
 * also target the band under the rows, which makes a new row; drags from the system, which arrive
 * through the controller, may not.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tramelo
{
namespace
{
// Three rows, the middle one an instrument row, in a 1200 × 800 timeline at
// 0.1 px/ms; 120 bpm in 4/4 with the grid fixed at 4 divisions: 500 ms.
class TimelineSampleDrop : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        AudioCanvasTimeline v;
        for (std::int64_t i = 0; i < 3; ++i)
        {
            TimelineRow row;
            row.rowId = i + 1;
            row.kind = i == 1 ? TimelineRowKind::instrument : TimelineRowKind::audio;
            v.rows.push_back(row);
        }
        v.controller = &controller;
        v.playhead = &playhead;
        v.sampleDragNotifier = &dragging;
        // Counts how often a drag is announced, which should happen once per drag however many
        // moves follow.
        v.callbacks.externalDropHook = [this] { ++announced; };
        v.callbacks.onDropSampleOnRow = [this](const SampleDragData& d, std::int64_t row, double ms) {
            // Logs the row index, not the id, and cuts the time to whole milliseconds.
            dropped.push_back("row " + std::to_string(row) + " " + d.name + " " + std::to_string(static_cast<int>(ms)));
            return async::Task<>::completed();
        };
        v.callbacks.onDropSampleOnNewRow = [this](const SampleDragData& d, double ms) {
            dropped.push_back("new " + d.name + " " + std::to_string(static_cast<int>(ms)));
            return async::Task<>::completed();
        };
        timeline.setSize(1200, 800);
        timeline.show(std::move(v));
        // The tools belong to the state, so they are set after show. The frame that follows lays
        // the rows out, which at() depends on.
        auto& tools = timeline.state().tools();
        tools.gridMode = TimelineGridMode::fixed;
        tools.quantizeDivisionsPerBar = 4;
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    TimelineSampleDropPreview& drop() { return timeline.state().sampleDrop(); }

    // The global point over a row's lane at a time; a row past the last is the band under the rows.
    juce::Point<float> at(double timeMs, int row, double intoRow = 20.0)
    {
        const auto& geometry = timeline.state().rowGeometry();
        const double top = row < geometry.rowCount() ? geometry.rowTopForIndex(row) : geometry.paintHeight();
        const double x = timeline.state().viewport().xForTime(timeMs);
        // Row tops are content positions. Taking off the vertical scroll offset gives the position
        // on the canvas, which is then made global.
        const double y = top + intoRow - timeline.state().viewport().verticalOffset();
        return timeline.body().clipCanvas().localPointToGlobal(juce::Point<float>(static_cast<float>(x), static_cast<float>(y)));
    }

    // The description holds pointers to the controller and both notifiers, so they are declared
    // before the timeline and outlive it.
    AudioCanvasTimelineController controller;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    ui::ValueNotifier<bool> dragging { true };
    AudioCanvasTimelineView timeline;
    int announced = 0;
    std::vector<std::string> dropped;
};

TEST_F(TimelineSampleDrop, ThePlacementStartsOnTheGridWithTheMagnetAndLastsTheSampleOrAStep)
{
    struct Case
    {
        const char* what;
        bool magnet;
        double durationMs;
        double timeMs;
        double start, end;
    };
    // With the magnet on, 1130 goes back to the grid line at 1000. A sample of unknown length
    // lasts one 500 ms step there, but 900 ms with the magnet off, as does one of 1 ms. A length
    // of 2.7 ms ends at 1132, not 1133, because the fraction is cut.
    const Case cases[] = {
        { "2.5 s on the grid", true, 2500.0, 1130.0, 1000.0, 3500.0 },
        { "2.5 s off the grid", false, 2500.0, 1130.0, 1130.0, 3630.0 },
        { "unknown, magnet on", true, 0.0, 1130.0, 1000.0, 1500.0 },
        { "unknown, magnet off", false, 0.0, 1130.0, 1130.0, 2030.0 },
        { "1 ms counts as none", false, 1.0, 1130.0, 1130.0, 2030.0 },
        { "whole milliseconds", false, 2.7, 1130.0, 1130.0, 1132.0 },
    };
    for (const auto& c : cases)
    {
        timeline.state().tools().snapEnabled = c.magnet;
        const auto placed = drop().placementFor(at(c.timeMs, 0), { "/a.wav", "a", c.durationMs }, true);
        ASSERT_TRUE(placed.has_value()) << c.what;
        EXPECT_EQ(*placed, (SampleDropPlacement { SampleDropTargetKind::existingRow, 0, c.start, c.end, true })) << c.what;
    }

    // Scrolled before the project's start: a point left of time 0 starts at 0.
    timeline.state().viewport().setScrollOffsetMs(-400.0, timeline.state().viewportInputs());
    // The scroll offset of -400 brings time -200 into view. The magnet is still off from the last
    // case, so the 0 comes from the lower limit and not from the grid.
    const auto early = drop().placementFor(at(-200.0, 2), { "/a.wav", "a", 2500.0 }, true);
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->startMs, 0.0);
    EXPECT_EQ(early->rowIndex, 2);
}

TEST_F(TimelineSampleDrop, AnInstrumentRowRefusesAudioAndOnlyInAppDragsOfferTheBandUnderTheRows)
{
    const SampleDragData kick { "/kick.wav", "kick", 500.0 };
    // Refusal is not the same as no target: a placement is returned for the instrument row, with
    // acceptsAudio false.
    const auto midi = drop().placementFor(at(1000.0, 1), kick, true);
    ASSERT_TRUE(midi.has_value());
    EXPECT_FALSE(midi->acceptsAudio);

    // Index 3 is one past the last row, so at() aims 20 px into the band. The last argument allows
    // a new row; with false the same point gives nothing.
    const auto band = drop().placementFor(at(1000.0, 3), kick, true);
    ASSERT_TRUE(band.has_value());
    EXPECT_EQ(band->kind, SampleDropTargetKind::appendNewAudioRow);
    EXPECT_EQ(drop().placementFor(at(1000.0, 3), kick, false), std::nullopt);
    EXPECT_EQ(controller.placementForExternalSampleDrop(at(1000.0, 3), kick), std::nullopt) << "files from the system never make a row";
    EXPECT_EQ(drop().placementFor(at(1000.0, 3, 400.0), kick, true), std::nullopt) << "below the band";

    // Dropped through the view's target: nothing on the instrument row, a new row from the band.
    timeline.sampleDrop().sampleDropped(at(1000.0, 1), kick);
    timeline.sampleDrop().sampleDropped(at(1200.0, 3), kick);
    timeline.sampleDrop().sampleDropped(at(2200.0, 2), kick);
    // The drop callbacks are asynchronous tasks, so the log is read only after a frame and
    // settling. Starts 1200 and 2200 were snapped to 1000 and 2000.
    frames.renderFrame();
    ASSERT_TRUE(settle());
    EXPECT_EQ(dropped, (std::vector<std::string> { "new kick 1000", "row 2 kick 2000" }));
}

TEST_F(TimelineSampleDrop, AnExpandedPanelTargetsItsRow)
{
    timeline.state().ensureRowExpanded(0);
    frames.renderFrame();
    ASSERT_TRUE(settle());
    const auto& geometry = timeline.state().rowGeometry();
    // Without an open panel the point tested below would lie past row 0 and the test would show
    // nothing about panels.
    ASSERT_GT(geometry.expandedPanelHeightForRow(0), 0.0);
    const auto inPanel = drop().placementFor(at(1000.0, 0, geometry.rowHeight() + 20.0), { "/a.wav", "a", 500.0 }, true);
    ASSERT_TRUE(inPanel.has_value());
    EXPECT_EQ(inPanel->rowIndex, 0);
}

TEST_F(TimelineSampleDrop, ThePreviewRebuildsOnlyWhenItsTargetChangesAndTheGhostRowShowsTheSpan)
{
    const SampleDragData kick { "/kick.wav", "kick", 700.0 };
    auto& target = timeline.sampleDrop();
    EXPECT_TRUE(target.sampleDragEntered(at(1100.0, 0), kick));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(drop().sampleDropStartMs, 1000.0);
    const int builds = timeline.buildCount();
    // All three times lie in the cell from 1000 to 1500 and snap down to 1000, even 1490, so the
    // target is unchanged and nothing is rebuilt.
    for (const double t : { 1150.0, 1300.0, 1490.0 })
        target.sampleDragMoved(at(t, 0), kick);
    EXPECT_EQ(timeline.buildCount(), builds) << "moves within one grid cell";
    // 1600 snaps to 1500, a new start, which costs exactly one build.
    target.sampleDragMoved(at(1600.0, 0), kick);
    EXPECT_EQ(timeline.buildCount(), builds + 1);

    // Under the last row: the ghost row with the span in its box.
    target.sampleDragMoved(at(1600.0, 3), kick);
    auto& ghost = timeline.body().sampleDropGhostRow();
    ASSERT_TRUE(ghost.isVisible());
    EXPECT_EQ(ghost.getTitle(), "Drop to create a new row");
    EXPECT_EQ(ghost.getComponentID(), "timeline_sample_new_row_drop_target");
    ASSERT_TRUE(ghost.preview().isVisible());
    // The span starts at 1500 ms and lasts 700 ms, which at 0.1 px/ms is x 150 and width 70.
    EXPECT_EQ(ghost.preview().getX(), 150);
    EXPECT_EQ(ghost.preview().getWidth(), 70);

    // Outside every target the drag stays announced; the notifier's end clears it all.
    target.sampleDragMoved(at(1600.0, 3, 400.0), kick);
    EXPECT_FALSE(drop().targetShown());
    EXPECT_TRUE(drop().externalSampleDragEntered);
    target.sampleDragMoved(at(1600.0, 0), kick);
    // Leaving all targets and coming back is still the same drag, so it is not announced a second
    // time.
    EXPECT_EQ(announced, 1);
    // The end of the drag clears target, entered flag and ghost row at once, with no frame
    // rendered in between.
    dragging.setValue(false);
    EXPECT_FALSE(drop().targetShown());
    EXPECT_FALSE(drop().externalSampleDragEntered);
    EXPECT_FALSE(ghost.isVisible());
}

TEST_F(TimelineSampleDrop, SystemDragsPreviewThroughTheControllerWithoutANewRow)
{
    const SampleDragData loop { "/loop.wav", "loop", 2000.0 };
    // There is no separate enter call on this path: the first update both announces the drag and
    // sets its target.
    controller.updateExternalSampleDropPreview(at(3100.0, 2), loop);
    EXPECT_EQ(drop().sampleDropRow, 2);
    EXPECT_EQ(announced, 1);
    // Over the band a system drag has no target, so row 2 is let go and the ghost row stays
    // hidden.
    controller.updateExternalSampleDropPreview(at(3100.0, 3), loop);
    EXPECT_FALSE(drop().targetShown());
    EXPECT_FALSE(timeline.body().sampleDropGhostRow().isVisible());
    controller.clearExternalSampleDropPreview();
    EXPECT_FALSE(drop().externalSampleDragEntered);
}

} // namespace
} // namespace tramelo
