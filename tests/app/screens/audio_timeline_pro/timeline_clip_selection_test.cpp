/*
 * Checks how the clip gestures keep a set of selected clip indices valid while the view's
 * selection and clip list change around them. The tests write the view's description or the
 * gesture fields directly, call one sync, emit or clear method, and then compare the indices, the
 * primary, the stack numbers and the reports gathered. Adopting the view's selection is silent, a
 * changed clip list reports with the reconciliation origin, and a direct emit or a clear reports
 * with the interaction origin. Two further tests cover the gate on project changes and the
 * geometry of the selection box.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"

#include <stdexcept>

namespace tramelo
{
namespace
{
using Origin = TimelineSelectionChangeOrigin;
using Indices = std::vector<std::int64_t>;

class TimelineClipSelection : public testing::TimelineClipGesturesTest
{
public:
    void SetUp() override
    {
        setRows(2);
        // Clip k starts out at index k under the name clip-k, so after a deletion a test can tell
        // which clip an index names.
        for (int k = 0; k < 5; ++k)
            addClip(k % 2, 1000.0 * k, 800.0, 0.0, "clip-" + std::to_string(k));
    }

    // The editor's next description with a clip list of its own.
    void showClips(std::vector<EditorClip> clips)
    {
        // The old description is kept before its list is replaced, because the sync needs it to
        // learn which clip each selected index used to name.
        previous = view;
        view.clips = std::move(clips);
        view.clipTopologyRevision += 1;
        gestures.syncSelectionAfterClipTopologyChange(previous);
    }

    AudioCanvasTimeline previous;
};

TEST_F(TimelineClipSelection, TheReportNamesTheValidSelectionAndAPrimaryInIt)
{
    struct Case
    {
        const char* what;
        Indices selected;
        std::int64_t primary;
        Report report;
    };
    // With five clips the valid indices are 0 to 4. In the second case primary 0 is not a member
    // of {4, 1, 3}, so the report sorts the set to 1, 3, 4 and takes 4 as the primary.
    const Case cases[] = {
        { "a set past the end: the valid primary alone", { 7 }, 2, { { 2 }, 2, Origin::interaction } },
        { "a primary outside the set: the last of the set", { 4, 1, 3 }, 0, { { 1, 3, 4 }, 4, Origin::interaction } },
        { "repeats and invalid members are left out", { 3, -1, 3, 9 }, 3, { { 3 }, 3, Origin::interaction } },
        { "nothing valid", { 5 }, 8, { {}, -1, Origin::interaction } },
    };
    for (const auto& c : cases)
    {
        reports.clear();
        gestures.selectedClipIndices = c.selected;
        gestures.primarySelectedClipIndex = c.primary;
        gestures.emitSelectionChanged();
        EXPECT_EQ(reports, std::vector<Report> { c.report }) << c.what;
        EXPECT_EQ(gestures.selectedClipIndices, c.selected) << "a report changes nothing";
    }
}

TEST_F(TimelineClipSelection, TheViewsSelectionIsAdoptedValidWithItsPrimaryOnTopAndNotReported)
{
    view.selectedClipIndices = { 3, 9 };
    view.primarySelectedClipIndex = -1;
    gestures.syncSelectionFromWidgetConfig();
    EXPECT_EQ(gestures.selectedClipIndices, Indices { 3 });
    EXPECT_EQ(gestures.primarySelectedClipIndex, 3);
    // Stack numbers count up from 1 for raised clips; 0 means that a clip is not raised.
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(3), 1);

    // Clip 4 is raised first and the primary 1 last, giving 1 and 2, while clip 3 leaves the
    // selection and falls back to 0.
    view.selectedClipIndices = { 1, 4 };
    view.primarySelectedClipIndex = 1;
    gestures.syncSelectionFromWidgetConfig();
    EXPECT_EQ(gestures.selectedClipIndices, (Indices { 1, 4 }));
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(4), 1);
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(1), 2) << "the primary on top";
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(3), 0);

    // The same selection in another order changes nothing, not even the order kept.
    view.selectedClipIndices = { 4, 1 };
    gestures.syncSelectionFromWidgetConfig();
    EXPECT_EQ(gestures.selectedClipIndices, (Indices { 1, 4 }));

    // Index 12 names no clip, so the adopted selection is empty. The popup time has to go with it,
    // or a popup would stay at 1500 ms with no clip selected.
    gestures.selectedClipPopupMs = 1500.0;
    view.selectedClipIndices = { 12 };
    view.primarySelectedClipIndex = -1;
    gestures.syncSelectionFromWidgetConfig();
    EXPECT_TRUE(gestures.selectedClipIndices.empty());
    EXPECT_EQ(gestures.primarySelectedClipIndex, -1);
    EXPECT_FALSE(gestures.selectedClipPopupMs.has_value());
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(1), 0);
    // The selection came from the view's own description, so a report would only send it back.
    EXPECT_TRUE(reports.empty());
}

TEST_F(TimelineClipSelection, ASelectedClipIsFollowedToItsNewPositionAndBackAfterUndo)
{
    // A copy is needed because showClips replaces the view's list, and the undo step shows these
    // five clips again.
    const auto all = view.clips;
    view.selectedClipIndices = { 2 };
    view.primarySelectedClipIndex = 2;
    gestures.syncSelectionFromWidgetConfig();

    // Clip 0 deleted: clip-2 now stands at 1, and index 2 would name clip-3.
    showClips({ all[1], all[2], all[3], all[4] });
    EXPECT_EQ(gestures.selectedClipIndices, Indices { 1 });
    EXPECT_EQ(gestures.primarySelectedClipIndex, 1);
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(1), 1) << "its stack number follows it";
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(2), 0);
    EXPECT_EQ(reports, (std::vector<Report> { { { 1 }, 1, Origin::reconciliation } }));

    // The deletion undone: clip-2 is back at 2.
    showClips(all);
    EXPECT_EQ(gestures.activeSelectedClipIndices(), Indices { 2 });
    EXPECT_EQ(gestures.primarySelectedClipIndex, 2);
    EXPECT_EQ(reports.back(), (Report { { 2 }, 2, Origin::reconciliation }));
}

TEST_F(TimelineClipSelection, ClipsThatAreGoneLeaveTheSelectionAndAGonePrimaryTakesItsPopup)
{
    const auto all = view.clips;
    view.selectedClipIndices = { 1, 4 };
    view.primarySelectedClipIndex = 4;
    gestures.syncSelectionFromWidgetConfig();
    gestures.selectedClipPopupMs = 4100.0;

    // The primary deleted, so it is past the end: dropped with its popup time.
    showClips({ all[0], all[1], all[2], all[3] });
    EXPECT_EQ(gestures.selectedClipIndices, Indices { 1 });
    EXPECT_EQ(gestures.primarySelectedClipIndex, -1);
    EXPECT_FALSE(gestures.selectedClipPopupMs.has_value());
    // The primary field holds -1, yet the report names 1: a report takes the last of the set when
    // the primary is not in it, and does not write that choice back.
    EXPECT_EQ(reports, (std::vector<Report> { { { 1 }, 1, Origin::reconciliation } }));

    // A change that leaves the selection as it was is still reported.
    showClips({ all[0], all[1], all[2] });
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), (Report { { 1 }, 1, Origin::reconciliation }));

    // The last selected clip gone: nothing is selected or stacked.
    showClips({ all[0], all[2] });
    // Index 1 is still within the list but now names clip-2, which must not inherit the selection
    // of the deleted clip-1.
    EXPECT_TRUE(gestures.selectedClipIndices.empty());
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(0), 0);
    EXPECT_EQ(reports.back(), (Report { {}, -1, Origin::reconciliation }));
}

TEST_F(TimelineClipSelection, OnlyAnExplicitRefusalBlocksProjectChanges)
{
    EXPECT_TRUE(gestures.allowProjectMutation()) << "no gate";
    view.callbacks.canMutateProject = [] { return true; };
    EXPECT_TRUE(gestures.allowProjectMutation());
    view.callbacks.canMutateProject = [] { return false; };
    EXPECT_FALSE(gestures.allowProjectMutation());
    // The exception must be caught inside allowProjectMutation and count as a refusal, so a caller
    // needs no handler of its own.
    view.callbacks.canMutateProject = []() -> bool { throw std::runtime_error("closing"); };
    EXPECT_FALSE(gestures.allowProjectMutation()) << "a gate that fails to answer";
}

TEST_F(TimelineClipSelection, ClearingTheFeedbackEndsTheGesturesHidesThePopupsAndThePasteTargetAndReportsOnce)
{
    view.selectedClipIndices = { 0, 3 };
    view.primarySelectedClipIndex = 3;
    gestures.syncSelectionFromWidgetConfig();
    gestures.selectedClipPopupMs = 3000.0;
    // Several gestures and popups are set at once, so a single clear has to end them together and
    // still send one report.
    gestures.trimClipIndex = 3;
    gestures.dragClipIndex = 0;
    gestures.pendingClipDragOrigin = TimelineClipGestures::Point { 4, 5 };
    gestures.pastePopupVisible = true;
    gestures.pastePopupRow = 1;
    gestures.pastePopupMs = 2000.0;
    gestures.pasteTargetRow = 1;
    gestures.pasteTargetStartMs = 2000.0;
    gestures.pasteTargetEndMs = 2125.0;
    gestures.regionPopupVisible = true;
    gestures.regionPopupRow = 1;
    gestures.regionPopupMs = 2000.0;
    gestures.swallowTapAfterRegionMenu = true;
    // This selection is kept in the row UI state and not in the gestures, so the clear has to
    // reach both.
    rowUi.automationClipSelection["0|volume|a|b"] = "clip-a";

    gestures.clearTimelineSelectionFeedback();
    EXPECT_FALSE(gestures.regionPopupVisible || gestures.regionPopupRow || gestures.regionPopupMs);
    EXPECT_FALSE(gestures.swallowTapAfterRegionMenu);
    EXPECT_FALSE(gestures.trimClipIndex.has_value());
    EXPECT_FALSE(gestures.dragClipIndex.has_value());
    EXPECT_FALSE(gestures.pendingClipDragOrigin.has_value());
    EXPECT_TRUE(gestures.selectedClipIndices.empty());
    EXPECT_EQ(gestures.primarySelectedClipIndex, -1);
    EXPECT_FALSE(gestures.selectedClipPopupMs.has_value());
    EXPECT_EQ(gestures.clipVisualStackOrderForIndex(3), 0);
    EXPECT_TRUE(rowUi.automationClipSelection.empty());
    EXPECT_FALSE(gestures.pastePopupVisible || gestures.pastePopupRow || gestures.pastePopupMs);
    EXPECT_FALSE(gestures.pasteTargetRow || gestures.pasteTargetStartMs || gestures.pasteTargetEndMs);
    EXPECT_EQ(reports, (std::vector<Report> { { {}, -1, Origin::interaction } }));
    EXPECT_EQ(host.rebuilds, 0) << "the caller's state update shows it";
}

TEST_F(TimelineClipSelection, TheSelectionBoxKeepsItsOriginsTimeWhileTheViewScrolls)
{
    viewport.setPixelsPerMs(0.5);
    gestures.selectionBoxOrigin = TimelineClipGestures::Point { 300, 50 };
    gestures.selectionBoxCurrent = TimelineClipGestures::Point { 120, 20 };
    gestures.selectionBoxOriginScrollMs = 0.0;
    EXPECT_FALSE(gestures.currentSelectionRect().has_value()) << "not active";

    gestures.selectionBoxActive = true;
    viewport.setScrollOffsetMs(200.0, {}); // the origin moves 100 px left with its time
    // At 0.5 px per ms a scroll of 200 ms moves the origin from x 300 to 200. The box then runs
    // from 120 to 200 and from y 20 to 50, which is 80 by 30, with its corner at the lesser of
    // each coordinate although it was drawn leftwards and up.
    EXPECT_EQ(gestures.currentSelectionRect(), TimelineClipGestures::Rect(120, 20, 80, 30));
    // The overlay also covers the row headers, so the header width, 272 here, is added to the
    // box's x.
    EXPECT_EQ(gestures.selectionBoxOverlayBounds(), TimelineClipGestures::Rect(272 + 120, 20, 80, 30));
    view.headerWidth = 100; // shown at the header's least width
    EXPECT_EQ(gestures.selectionBoxOverlayBounds(), TimelineClipGestures::Rect(144 + 120, 20, 80, 30));

    // Without an active box there are no bounds at all, rather than an empty rectangle.
    gestures.clearSelectionBoxGestureState();
    EXPECT_FALSE(gestures.selectionBoxOverlayBounds().has_value());
}

} // namespace
} // namespace tramelo
