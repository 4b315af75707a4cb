/*
 * Checks where comment pins stand in the timeline and which anchor a dragged pin is saved with. A
 * fake controller holds the threads, the draft and the recorded moves; the state turns their
 * anchors into placements, which the tests compare with positions worked out from zoom, scroll and
 * row geometry. A drag runs as begin, any number of moves, then finish, and the save it starts
 * stays pending until the test completes it. While it is pending, the pin is shown at its new
 * place instead of at the stored anchor.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_navigation_fixture.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace tramelo
{
namespace
{

using Point = juce::Point<double>;

// Two rows (ids 1 and 2) and one audio clip "clip-a" on row 0 from 1000 to
// 2000 ms, with comments switched on and a fake controller's clip anchors
// ({"clipRef", "offsetUs"}).
class TimelineCommentPinsTest : public testing::TimelineNavigationTest
{
protected:
    void SetUp() override
    {
        TimelineNavigationTest::SetUp();
        // The description is filled in before start and prepareBuild, so the first build already
        // has both rows, the clip and the controller.
        auto& v = *current;
        TimelineRow second;
        second.rowId = 2;
        v.rows.push_back(second);
        AudioTrack track;
        track.rowIndex = 0;
        v.clips.push_back(EditorClip(std::move(track)));
        v.callbacks.clipStartMs = [](const EditorClip&) { return 1000.0; };
        v.callbacks.clipTimelineDurationMs = [](const EditorClip&) { return 1000.0; };
        // Anchors count in microseconds while the two callbacks above answer in milliseconds. Both
        // must describe the same span, 1000 to 2000 ms, or pins would part from their clip.
        v.callbacks.commentGeometryForClip = [](const EditorClip&) {
            return Json { { "anchorId", "clip-a" }, { "startUs", 1'000'000 }, { "durationUs", 1'000'000 } };
        };
        v.commentsController = &comments;
        comments.enabled = true;
        start();
        state->prepareBuild();
    }

    std::vector<CommentPinPlacement> pins() { return state->commentPinPlacements(); }
    // The result points into the given vector, which must outlive it. Null means that no pin has
    // the id, and tests use that to check that a pin is absent.
    const CommentPinPlacement* pin(const std::vector<CommentPinPlacement>& all, const std::string& id)
    {
        for (const auto& p : all)
            if (p.id == id)
                return &p;
        return nullptr;
    }
    // View coordinates: at zoom 0.1 and scroll 0, a time of 1500 ms lies 150 px to the right of
    // the headers.
    double xAt(double ms) const { return state->headerWidth() + (ms - scroll()) * zoom(); }
    double yOnRow(int row) const { return state->rowGeometry().rowTopForIndex(row) + 35.5 + 2.0 - state->viewport().verticalOffset(); }
    // The travel from where a move of the pin starts to a time and a y.
    Point travelTo(const CommentPinPlacement& from, double ms, double y) const
    {
        // A move starts half the clip height below the pin's position. Without this offset the
        // travel would be too long and the drop would land that much too low.
        const auto startPoint = from.position + Point(0.0, from.clipHeight / 2.0);
        return { xAt(ms) - startPoint.x, y - startPoint.y };
    }
    // Drags the pin to those places in turn and lets go.
    void dragPin(const std::string& id, const std::vector<std::pair<double, double>>& to)
    {
        const auto all = pins();
        const auto* p = pin(all, id);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_NE(p, nullptr);
        // One placement, taken before the drag, serves for all its steps, so each travel is the
        // total from the start and not the distance from the step before.
        const auto placement = *p;
        state->beginCommentMove(placement);
        for (const auto& [ms, y] : to)
            state->moveCommentPin(placement, travelTo(placement, ms, y));
        state->finishCommentMove();
    }
    double laneY(int row) const { return yOnRow(row) + 20.0; }
};

TEST_F(TimelineCommentPinsTest, ALoadingControllerShowsNoPinsAndAResolvedThreadShowsOnlyWhileSelected)
{
    comments.addThread("open", testing::FakeTimelineComments::timelineAnchor(1'000'000, "1"));
    comments.addThread("done", testing::FakeTimelineComments::timelineAnchor(1'500'000)).resolved = true;
    comments.loading = true;
    EXPECT_TRUE(pins().empty());
    comments.loading = false;
    comments.document = false;
    EXPECT_TRUE(pins().empty());
    comments.document = true;

    auto shown = pins();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, "open");
    // Lane "1" is a row id, and that row stands at index 0.
    EXPECT_EQ(shown[0].position, Point(xAt(1000.0), yOnRow(0)));
    EXPECT_EQ(shown[0].display["displayName"], "Mina");
    comments.selected = "done";
    shown = pins();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].position, Point(xAt(1500.0), 39.5)) << "no lane: under the ruler";

    comments.enabled = false;
    EXPECT_TRUE(pins().empty());
}

TEST_F(TimelineCommentPinsTest, AnAnchorInADeletedClipStandsWhereItWasMadeAndOnlyTimesLeftOfTheViewHaveNoPin)
{
    // The clip reference leads nowhere, so the second object decides: 7 s and lane 2, which is the
    // row at index 1.
    comments.addThread("gone", Json { { "clipRef", "deleted-clip" }, { "offsetUs", 0 } }, Json { { "timeUs", 7'000'000 }, { "laneRef", "2" } });
    comments.addThread("clip", Json { { "clipRef", "clip-a" }, { "offsetUs", 250'000 } });
    comments.addThread("early", testing::FakeTimelineComments::timelineAnchor(1'000'000, "1"));
    comments.addThread("late", testing::FakeTimelineComments::timelineAnchor(900'000'000, "1"));
    comments.draft = testing::FakeTimelineComments::timelineAnchor(6'000'000, "2");
    comments.draftShown = true;
    // Panning takes a difference, so the current scroll is subtracted to land on 5000 ms exactly.
    state->panTimelineByMs(5000.0 - scroll());
    ASSERT_EQ(scroll(), 5000.0);

    const auto shown = pins();
    ASSERT_NE(pin(shown, "gone"), nullptr);
    EXPECT_EQ(pin(shown, "gone")->position, Point(xAt(7000.0), yOnRow(1))) << "at its creation time and lane";
    EXPECT_EQ(pin(shown, "early"), nullptr);
    EXPECT_EQ(pin(shown, "clip"), nullptr) << "its clip lies left of the view too";
    ASSERT_NE(pin(shown, "late"), nullptr);
    EXPECT_GT(pin(shown, "late")->position.x, 1e4) << "far right: the overlay hides it";
    ASSERT_EQ(shown.back().id, "draft");
    EXPECT_TRUE(shown.back().draft);
    EXPECT_EQ(shown.back().display, (Json { { "displayName", "Me Now" }, { "username", "me" } }));
}

TEST_F(TimelineCommentPinsTest, ThePinOfADraggedClipFollowsItToAnotherRow)
{
    comments.addThread("clip", Json { { "clipRef", "clip-a" }, { "offsetUs", 500'000 } });
    EXPECT_EQ(pins().at(0).position, Point(xAt(1500.0), yOnRow(0)));
    auto& g = state->clipGestures();
    g.gestureMode = "drag";
    g.dragClipIndex = 0;
    // The fields are set as they stand in mid-drag. The anchor's 1500 ms plus 1000 gives 2500 ms,
    // and row 0 plus 5 is held to the last row, 1.
    g.dragDeltaMs = 1000.0;
    g.dragRowDelta = 5;
    EXPECT_EQ(pins().at(0).position, Point(xAt(2500.0), yOnRow(1))) << "the row offset is clamped to the rows";
}

TEST_F(TimelineCommentPinsTest, DraggingAPinAnchorsItInAClipOnARowOrWithoutALaneAndAStillReleaseSavesNothing)
{
    comments.addThread("t", testing::FakeTimelineComments::timelineAnchor(500'000, "1"));
    dragPin("t", {});
    EXPECT_TRUE(comments.moves.empty()) << "released without moving";

    dragPin("t", { { 1500.0, laneY(0) } });
    ASSERT_EQ(comments.moves.size(), 1u);
    // The drop at 1500 ms lies 500 ms into the clip that starts at 1000, and the clip takes
    // precedence over the row under it.
    EXPECT_EQ(comments.moves[0].anchor, (Json { { "clipRef", "clip-a" }, { "offsetUs", 500'000 } }));
    comments.completers.back().complete(true);
    ASSERT_TRUE(settle());

    // The first step lies inside the clip and the second beyond its end at 2000 ms, so this shows
    // that the last place decides the anchor.
    dragPin("t", { { 1500.0, laneY(0) }, { 2500.0, laneY(0) } });
    ASSERT_EQ(comments.moves.size(), 2u);
    EXPECT_EQ(comments.moves[1].anchor, testing::FakeTimelineComments::timelineAnchor(2'500'000, "1")) << "past the clip's end";
    comments.completers.back().complete(true);
    ASSERT_TRUE(settle());

    dragPin("t", { { 3000.0, 20.0 } });
    ASSERT_EQ(comments.moves.size(), 3u);
    EXPECT_EQ(comments.moves[2].anchor, testing::FakeTimelineComments::timelineAnchor(3'000'000)) << "over the ruler";
    EXPECT_EQ(pins().at(0).position, Point(xAt(3000.0), 39.5)) << "shown at the move being saved";
}

TEST_F(TimelineCommentPinsTest, AnEarlierMovesCompletionLeavesALaterMovesEntryAndAThrowingMoveEscapesNowhere)
{
    comments.addThread("t", testing::FakeTimelineComments::timelineAnchor(500'000, "1"));
    dragPin("t", { { 3000.0, laneY(1) } });
    dragPin("t", { { 4000.0, laneY(1) } });
    ASSERT_EQ(comments.completers.size(), 2u);
    // Both moves are filed under the id "t", so the end of the first must not remove the entry
    // that the second has put there.
    comments.completers[0].complete(true);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(state->commentPins().pendingCommentMoves.contains("t"));
    EXPECT_EQ(pins().at(0).position, Point(xAt(4000.0), yOnRow(1)));
    comments.completers[1].complete(false);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(state->commentPins().pendingCommentMoves.empty());
    // The fake leaves the thread's anchor alone even when a move succeeds, so the stored time is
    // still 500 ms after the first move's success.
    EXPECT_EQ(pins().at(0).position, Point(xAt(500.0), yOnRow(0))) << "a refused move shows the stored anchor";

    comments.throwOnMove = true;
    EXPECT_NO_THROW(dragPin("t", { { 3000.0, laneY(1) } }));
    // The fake counts the move before it throws. The pending entry has to be removed all the same,
    // or the pin would stay at a place that was never saved.
    EXPECT_EQ(comments.moves.size(), 3u);
    EXPECT_TRUE(state->commentPins().pendingCommentMoves.empty());
    EXPECT_FALSE(state->commentPins().moving());

    comments.throwOnMove = false;
    // The count stays at three because this refusal comes before a move is sent, unlike the failed
    // ones above.
    comments.unmovable.insert("t");
    dragPin("t", { { 3000.0, laneY(1) } });
    EXPECT_EQ(comments.moves.size(), 3u) << "the controller refuses moving it";
}

TEST_F(TimelineCommentPinsTest, RevealingAndLeavingTheCommentTool)
{
    host.width = 1000.0 + state->headerWidth();
    ASSERT_EQ(zoom(), 0.1);
    state->revealComment(std::nullopt, 30'000.0);
    // The lanes are 1000 px wide, which at 0.1 px per ms shows 10,000 ms. Centring 30,000 ms
    // therefore puts the left edge 5000 ms earlier.
    EXPECT_EQ(scroll(), 25'000.0);

    state->selectTimelineTool(TimelineTool::cut);
    state->selectTimelineTool(TimelineTool::comment);
    state->leaveCommentTool();
    EXPECT_EQ(state->tools().tool, TimelineTool::cut);
    state->selectTimelineTool(TimelineTool::comment);
    // Cut is the remembered tool again, but with project changes refused, leaving must not bring
    // back a tool that edits.
    rebuild([](AudioCanvasTimeline& v) { v.callbacks.canMutateProject = [] { return false; }; });
    state->leaveCommentTool();
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil) << "read-only: Select";
}

} // namespace
} // namespace tramelo
