/*
 * Checks two pure calculations of the timeline: the summary of each collapsed group, and the
 * envelope points of a recording under way. The group tests fill an Arrangement with rows, hidden
 * row indexes and clips, then ask it for summaries, which are worked out afresh from its present
 * state at each call. The envelope test runs a table of times and peaks through one function.
 */
#include "app/screens/audio_timeline_pro/timeline_group_summaries.h"

#include "app/screens/audio_editor/editor_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

struct Arrangement
{
    std::vector<TimelineRow> rows;
    std::vector<EditorClip> clips;
    std::set<int> hidden;
    std::vector<int> visible;

    explicit Arrangement(std::vector<std::string> groups)
    {
        // The id is worked out before the row is added, so row index 0 gets rowId 1. Hidden rows
        // and clips below go by index, not by this id.
        for (auto& id : groups)
            rows.push_back(TimelineRow { .rowId = static_cast<std::int64_t>(rows.size()) + 1, .groupId = std::move(id) });
    }

    int clip(int row, double startMs, double lengthMs)
    {
        AudioTrack c;
        c.rowIndex = row;
        // The clip keeps its start in seconds and its length in microseconds: clip(1, 1500, 1000)
        // stores 1.5 and 1,000,000. The two lambdas in summaries() turn both back into
        // milliseconds.
        c.offset = startMs / 1000.0;
        c.sourceLength = std::chrono::microseconds(static_cast<std::int64_t>(lengthMs * 1000.0));
        clips.emplace_back(std::move(c));
        visible.push_back(static_cast<int>(clips.size()) - 1);
        return visible.back();
    }

    TimelineCollapsedGroupSummaries summaries() const
    {
        return collapsedGroupSummaries({ rows, hidden, clips, visible, [](const EditorClip& c) { return c->offset * 1000.0; },
                                         [](const EditorClip& c) { return static_cast<double>(c->sourceLength.count()) / 1000.0; } });
    }
};

TEST(TimelineGroupSummaries, ACollapsedGroupSpansItsClipsOnTheLeadRowAndRepresentsEveryMemberClip)
{
    // Rows: "drums" (lead), " drums " hidden, an ungrouped row, "keys" hidden
    // with its lead row 4, whose clips lie out of the frame.
    Arrangement a({ "drums", " drums ", "", "keys", "keys" });
    a.hidden = { 1, 3 };
    // Clip 0 runs from 1500 to 2500 ms on the hidden row and clip 1 from 500 to 1000 ms on the
    // lead, so the group spans 500 to 2500.
    a.clip(1, 1500, 1000);
    a.clip(0, 500, 500);
    a.clip(2, 0, 9000);
    a.clip(0, 3000, 0); // no length: left out
    const auto summaries = a.summaries();
    ASSERT_EQ(summaries.size(), 1u);
    const auto& [id, s] = summaries.front();
    EXPECT_EQ(id, "drums");
    EXPECT_EQ(s.leadRow, 0);
    EXPECT_EQ(s.memberRows, (std::set<int> { 0, 1 }));
    EXPECT_EQ(s.clipIndices, (std::vector<int> { 0, 1 }));
    EXPECT_DOUBLE_EQ(s.startMs, 500.0);
    EXPECT_DOUBLE_EQ(s.endMs, 2500.0);
    for (const auto& [row, represented] : std::vector<std::pair<int, bool>> { { 0, true }, { 1, true }, { 2, false }, { 3, false }, { 4, false }, { 9, false } })
        EXPECT_EQ(isClipRepresentedByCollapsedGroup(row, a.rows, summaries), represented) << "row " << row;
}

TEST(TimelineGroupSummaries, NoSummaryWithoutAHiddenRowALeadRowOrAClip)
{
    Arrangement open({ "g", "g" });
    open.clip(0, 0, 100);
    EXPECT_TRUE(open.summaries().empty());

    Arrangement allHidden({ "g", "g" });
    allHidden.hidden = { 0, 1 };
    allHidden.clip(0, 0, 100);
    EXPECT_TRUE(allHidden.summaries().empty());

    Arrangement leadOnly({ "g", "g" });
    leadOnly.hidden = { 1 };
    leadOnly.clip(0, 0, 100);
    EXPECT_EQ(leadOnly.summaries().size(), 1u); // built from the lead row's clips alone
    // The clip itself stays in the list; what goes is its index among the visible ones, and that
    // alone ends the summary.
    leadOnly.visible.clear();
    EXPECT_TRUE(leadOnly.summaries().empty());
}

TEST(TimelineGroupSummaries, TheRecordingEnvelopeNeverGoesBackAndStopsAtTheElapsedTime)
{
    using Points = std::vector<TimelineRecordingPreviewPoint>;
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<double> times, peaks;
        double elapsed;
        Points points;
    };
    // A first point at 0 takes the first usable peak and a last one at the elapsed time repeats
    // the latest. In the first case 40 comes after 50 and is held at 50.
    const std::vector<Case> cases {
        { "out of order", { 0, 50, 40, 100 }, { 0.2, 0.4, 0.6, 0.8 }, 120,
          { { 0, 0.2 }, { 0, 0.2 }, { 50, 0.4 }, { 50, 0.6 }, { 100, 0.8 }, { 120, 0.8 } } },
        { "after the elapsed time", { 10, 200 }, { 0.5, 0.9 }, 120, { { 0, 0.5 }, { 10, 0.5 }, { 120, 0.5 } } },
        { "bad peaks and times", { 10, nan, -5, 30 }, { nan, 0.5, 0.5, 2.0 }, 30, { { 0, 0 }, { 10, 0 }, { 30, 1.0 } } },
        { "lists of different lengths", { 10, 20, 30 }, { 0.5 }, 40, { { 0, 0.5 }, { 10, 0.5 }, { 40, 0.5 } } },
        { "nothing elapsed", { 0 }, { 0.5 }, 0, {} },
        { "no usable time", { 500 }, { 0.5 }, 100, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(buildRecordingPreviewEnvelopePoints(c.times, c.peaks, c.elapsed), c.points) << c.what;
}

} // namespace
} // namespace tramelo
