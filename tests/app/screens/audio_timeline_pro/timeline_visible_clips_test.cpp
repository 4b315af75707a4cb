#include "app/screens/audio_timeline_pro/timeline_visible_clips.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tramelo
{
namespace
{

// Rows 0 and 1, zoom 0.1 px/ms, scroll 10,000 ms, a 1000 px canvas behind a
// 200 px header: the window runs from 10,000 - 2,960 to 10,000 + 10,960 ms.
class TimelineVisibleClipsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.rows = { TimelineRow { .rowId = 1 }, TimelineRow { .rowId = 2 } };
        view.callbacks.clipStartMs = [](const EditorClip& c) { return c->offset * 1000.0; };
        view.callbacks.clipTimelineDurationMs = [](const EditorClip& c) { return static_cast<double>(c->sourceLength.count()) / 1000.0; };
        view.callbacks.clipTrimStartMs = [](const EditorClip&) { return 0.0; };
        add(0, 7038.0, 1.0);    // 0: ends just before the window
        add(0, 7040.0, 500.0);  // 1: ends inside its left margin
        add(1, 12'000.0, 1000.0); // 2
        add(0, 20'960.0, 100.0);  // 3: starts on its right edge
        add(0, 20'961.0, 100.0);  // 4: starts just after it
        add(0, 22'000.0, 100.0);  // 5: within 2 s after it
        add(0, 15'000.0, 100.0);  // 6
    }

    void add(int row, double startMs, double lengthMs)
    {
        AudioTrack clip;
        clip.rowIndex = row;
        clip.offset = startMs / 1000.0;
        clip.sourceLength = std::chrono::microseconds(static_cast<std::int64_t>(lengthMs * 1000.0));
        view.clips.emplace_back(std::move(clip));
    }

    std::vector<int> visible(std::vector<TimelineVisibleRowLayout> rows, std::optional<std::int64_t> gesture = {},
                             std::vector<std::int64_t> selected = {})
    {
        index.ensureClipSpatialIndex(view, false);
        return timelineVisibleClipIndices(view, index, rows, hidden, 10'000.0, 0.1, 200.0, 1000.0, gesture, selected);
    }

    AudioCanvasTimeline view;
    TimelineClipIndex index;
    std::set<int> hidden;
};

TEST_F(TimelineVisibleClipsTest, RowsInLayoutOrderClipsByStartThenTheGestureClipAndTheSelection)
{
    const TimelineVisibleRowLayout row0 { 0, 10, 102 }, row1 { 1, 112, 102 };
    EXPECT_EQ(visible({ row0, row1 }), (std::vector<int> { 1, 6, 3, 2 }));
    EXPECT_EQ(visible({ row1, row0 }), (std::vector<int> { 2, 1, 6, 3 }));
    EXPECT_EQ(visible({ row1 }, 4, { 0, 2, 5, 99, -1 }), (std::vector<int> { 2, 4, 0, 5 })) << "each once, valid ones only";
    view.recordingActiveOrPending = true;
    EXPECT_EQ(visible({ row0 }), (std::vector<int> { 1, 6, 3, 4, 5 })) << "2 s more while recording";
    view.recordingActiveOrPending = false;
    add(0, 1000.0, 6100.0); // 7: starts long before the window and reaches into it
    add(0, 1001.0, 6038.0); // 8: as long, ends before it
    EXPECT_EQ(visible({ row0 }), (std::vector<int> { 7, 1, 6, 3 })) << "a long clip from far before the window";

    index.ensureClipSpatialIndex(view, false);
    EXPECT_TRUE(timelineVisibleClipIndices(view, index, { row0 }, {}, 10'000.0, 0.0, 200.0, 1000.0, {}, {}).empty()) << "no zoom";
    const AudioCanvasTimeline empty;
    TimelineClipIndex none;
    none.ensureClipSpatialIndex(empty, false);
    EXPECT_TRUE(timelineVisibleClipIndices(empty, none, { row0 }, {}, 10'000.0, 0.1, 200.0, 1000.0, {}, {}).empty());
}

TEST_F(TimelineVisibleClipsTest, RowsFoldedIntoACollapsedGroupFollowTheirLeadRow)
{
    // Row 1 folded into row 0's group: its clip follows row 0's, though row 1 has no layout.
    add(2, 11'000.0, 100.0); // 7, on an ungrouped row
    view.rows.push_back(TimelineRow { .rowId = 3 });
    view.rows[0].groupId = "g";
    view.rows[1].groupId = " g ";
    hidden = { 1 };
    const TimelineVisibleRowLayout row0 { 0, 10, 102 }, row2 { 2, 112, 102 };
    EXPECT_EQ(visible({ row0, row2 }), (std::vector<int> { 1, 6, 3, 2, 7 }));
    EXPECT_EQ(visible({ row2 }), (std::vector<int> { 7 })) << "the lead row out of view";
    view.rows[1].groupId = "other";
    EXPECT_EQ(visible({ row0, row2 }), (std::vector<int> { 1, 6, 3, 7 })) << "a hidden row of another group";
}

} // namespace
} // namespace tramelo
