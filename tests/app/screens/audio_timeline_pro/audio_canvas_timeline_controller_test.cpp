/*
 * Checks the link between the timeline's state and its callers: they talk to a controller, which
 * passes each call to the hooks of the bound state, or gives an empty answer when there is none.
 * Two hook sets, the general ones and those for taps outside open rows, are bound and unbound
 * separately, each under its owner's address. The controller also holds two records, top controls
 * and scrollbar, that tell listeners of a change, and a bind puts off a publication of the top
 * controls to the next frame. Recording hooks write the calls into one list.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"

#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tramelo
{
namespace
{

class AudioCanvasTimelineControllerTest : public testing::FakeTimeTest
{
protected:
    // Renders one frame and then runs what it set off. The assertion inside leaves only this
    // helper when it fails; the calling test goes on.
    void frame()
    {
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    // A state's hooks that write what reached them, with the state's name.
    AudioCanvasTimelineController::Hooks recordingHooks(const std::string& name)
    {
        AudioCanvasTimelineController::Hooks h;
        // The name is captured by value and each hook keeps its own copy of this lambda, as the
        // hooks outlive this call.
        auto note = [this, name](const std::string& what) { calls.push_back(name + ":" + what); };
        h.ensureRowExpanded = [note](std::int64_t row, std::int64_t tab) { note("expand " + std::to_string(row) + "/" + std::to_string(tab)); };
        h.panByMs = [note](double ms) { note("pan " + std::to_string(static_cast<int>(ms))); };
        h.toggleMagnet = [note] { note("magnet"); };
        h.updateExternalSampleDropPreview = [note](AudioCanvasTimelineController::Point, const SampleDragData& d, bool entered) {
            note("preview " + d.path + (entered ? " entered" : " moved"));
        };
        h.clearExternalSampleDropPreview = [note](bool preserve) { note(preserve ? "clear keep" : "clear drop"); };
        h.placementForExternalSampleDrop = [note](AudioCanvasTimelineController::Point, const SampleDragData&, bool allowNewRow) {
            note(allowNewRow ? "place new-row" : "place rows-only");
            return std::optional<SampleDropPlacement>(SampleDropPlacement { SampleDropTargetKind::existingRow, 2, 100.0, 600.0, true });
        };
        h.publishTopControlsState = [note] { note("publish"); };
        return h;
    }

    AudioCanvasTimelineController::OutsideDismissHooks recordingDismiss(const std::string& name)
    {
        AudioCanvasTimelineController::OutsideDismissHooks d;
        d.closeExpandedRowsForOutsideTap = [this, name] { calls.push_back(name + ":close"); };
        // Both questions and the pointer test answer true, so a false from the controller can only
        // be its own answer without hooks.
        d.hasClosableExpandedRows = [] { return true; };
        d.hasRowDismissibleOverlay = [] { return true; };
        d.pointerKeepsOpenRowChrome = [](AudioCanvasTimelineController::Point, std::int64_t) { return true; };
        return d;
    }

    std::vector<std::string> calls;
    AudioCanvasTimelineController controller;
    // Only the addresses matter: they are the owners' identities for bind, unbind and isBoundTo,
    // so two equal values still make two states.
    const int stateA = 0, stateB = 0;
};

TEST_F(AudioCanvasTimelineControllerTest, UnboundEveryOperationDoesNothingAndGivesItsEmptyResult)
{
    const AudioCanvasTimelineController::Point at { 10.0f, 20.0f };
    const SampleDragData sample { "/samples/kick.wav", "kick", 500.0 };
    // The second pass binds and unbinds both hook sets before the same calls, so a hook left
    // behind would show up in the list.
    for (const bool afterUnbinding : { false, true })
    {
        SCOPED_TRACE(afterUnbinding ? "after a state unbound" : "never bound");
        if (afterUnbinding)
        {
            controller.bind(&stateA, recordingHooks("A"));
            controller.bindRowOutsideDismiss(&stateA, recordingDismiss("A"));
            controller.unbindRowOutsideDismiss(&stateA);
            controller.unbind(&stateA);
        }
        controller.ensureRowExpanded(1, 2);
        controller.ensureRowVisible(1);
        controller.ensurePlayheadVisible();
        controller.snapFollowPlayhead();
        controller.panByMs(100.0);
        controller.beginHorizontalScrollbarDrag(5.0);
        controller.dragHorizontalScrollbarBy(5.0);
        controller.endHorizontalScrollbarDrag();
        controller.jumpHorizontalScrollbarTo(5.0);
        controller.toggleMagnet();
        controller.collapseExpandedRows();
        controller.closeExpandedRowsForOutsideTap();
        controller.showMasterAutomationLane("master:volume");
        controller.closeMasterAutomationLane();
        controller.copySelectedClips();
        controller.pasteCopiedClips();
        controller.updateExternalSampleDropPreview(at, sample);
        controller.clearExternalSampleDropPreview();
        controller.leaveCommentTool();
        controller.revealComment(std::nullopt, 10.0);
        EXPECT_FALSE(controller.hasClosableExpandedRows());
        EXPECT_FALSE(controller.hasRowDismissibleOverlay());
        EXPECT_FALSE(controller.pointerKeepsOpenRowChrome(at, 7));
        EXPECT_EQ(controller.placementForExternalSampleDrop(at, sample), std::nullopt);
        // The menus return tasks, and without a state these are already finished, so a caller that
        // waits for one does not hang.
        EXPECT_TRUE(controller.showToolMenu().isDone());
        EXPECT_TRUE(controller.showQuantizeMenu(juce::Rectangle<float>(0, 0, 10, 10)).isDone());
        EXPECT_EQ(controller.topControlsState(), TimelineTopControlsState {});
        // In the second pass the earlier bind has put off a publication; this frame shows that it
        // comes to nothing once the state is unbound.
        frame();
        // The streamed message is built only on failure, so front() is not reached on the empty
        // list.
        EXPECT_TRUE(calls.empty()) << calls.front();
    }
}

TEST_F(AudioCanvasTimelineControllerTest, DefaultRecordsAreTheSelectToolAndTheHiddenScrollbar)
{
    const auto& top = controller.topControlsState();
    EXPECT_EQ(top, (TimelineTopControlsState { true, TimelineGridMode::adaptive, 4, "1/4", "Select", "near_me_outlined", true }));
    const TimelineHorizontalScrollbarState hidden { false, 0, 0, 0, 0, 12, 22, 4, 0, 16, false, false, false };
    EXPECT_EQ(controller.horizontalScrollbar().value(), hidden);
}

TEST_F(AudioCanvasTimelineControllerTest, OperationsReachTheBoundStateWithTheArgumentsTheControllerAdds)
{
    controller.bind(&stateA, recordingHooks("A"));
    const SampleDragData sample { "/samples/kick.wav", "kick", 500.0 };
    controller.ensureRowExpanded(3, 1);
    // None of these three calls names its flag: the controller fills in entered as true, preserve
    // as false and allowNewRow as false. No frame is rendered, so the publication the bind put off
    // is not in the list.
    controller.updateExternalSampleDropPreview({ 1.0f, 2.0f }, sample);
    controller.clearExternalSampleDropPreview();
    const auto placement = controller.placementForExternalSampleDrop({ 1.0f, 2.0f }, sample);
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->rowIndex, std::optional<std::int64_t>(2));
    EXPECT_EQ(calls, (std::vector<std::string> { "A:expand 3/1", "A:preview /samples/kick.wav entered", "A:clear drop", "A:place rows-only" }));
}

TEST_F(AudioCanvasTimelineControllerTest, AStateBindingBeforeTheOldOneUnbindsKeepsItsHooks)
{
    controller.bind(&stateA, recordingHooks("A"));
    controller.bindRowOutsideDismiss(&stateA, recordingDismiss("A"));
    controller.bind(&stateB, recordingHooks("B"));
    controller.bindRowOutsideDismiss(&stateB, recordingDismiss("B"));
    // The old state lets go after the new one has bound. An unbind counts only when its address is
    // the current owner's, so A's late call must not take B's hooks away.
    controller.unbindRowOutsideDismiss(&stateA);
    controller.unbind(&stateA);

    controller.toggleMagnet();
    controller.closeExpandedRowsForOutsideTap();
    EXPECT_TRUE(controller.hasClosableExpandedRows());
    EXPECT_TRUE(controller.isBoundTo(&stateB));
    EXPECT_FALSE(controller.isBoundTo(&stateA));
    EXPECT_EQ(calls, (std::vector<std::string> { "B:magnet", "B:close" }));

    controller.unbind(&stateB);
    controller.unbindRowOutsideDismiss(&stateB);
    controller.toggleMagnet();
    EXPECT_FALSE(controller.hasClosableExpandedRows());
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(AudioCanvasTimelineControllerTest, ARecordEqualToTheCurrentOneNotifiesNobody)
{
    int topNotices = 0, scrollbarNotices = 0;
    const auto top = controller.topControls().listen([&] { ++topNotices; });
    const auto bar = controller.horizontalScrollbar().listen([&] { ++scrollbarNotices; });

    controller.setTopControlsState({});
    controller.setHorizontalScrollbarState({});
    EXPECT_EQ(topNotices, 0);
    EXPECT_EQ(scrollbarNotices, 0);

    // From here each record differs from the current one in some field, so its first set notifies
    // and the repeat, equal in all fields, does not.
    TimelineTopControlsState cut;
    cut.toolLabel = "Cut";
    cut.toolIcon = "content_cut";
    cut.selectToolActive = false;
    controller.setTopControlsState(cut);
    controller.setTopControlsState(cut);
    TimelineHorizontalScrollbarState shown;
    shown.visible = true;
    shown.thumbWidth = 120.0;
    controller.setHorizontalScrollbarState(shown);
    controller.setHorizontalScrollbarState(shown);
    EXPECT_EQ(topNotices, 1);
    EXPECT_EQ(scrollbarNotices, 1);
    EXPECT_EQ(controller.topControlsState().toolLabel, "Cut");
}

TEST_F(AudioCanvasTimelineControllerTest, BindingPublishesTheTopControlsAfterTheNextFrameUnlessTheStateUnboundMeanwhile)
{
    controller.bind(&stateA, recordingHooks("A"));
    EXPECT_TRUE(calls.empty()) << "published before the frame";
    frame();
    EXPECT_EQ(calls, std::vector<std::string> { "A:publish" });

    calls.clear();
    controller.bind(&stateB, recordingHooks("B"));
    controller.unbind(&stateB);
    frame();
    EXPECT_TRUE(calls.empty()) << calls.front();

    // Another state took the hooks before the frame: that state publishes.
    controller.bind(&stateA, recordingHooks("A"));
    controller.bind(&stateB, recordingHooks("B"));
    frame();
    // Each bind puts off its own publication, and each looks up the bound hooks when the frame
    // comes, not when it was put off. A's therefore also runs B's hook, which gives two entries.
    EXPECT_EQ(calls, (std::vector<std::string> { "B:publish", "B:publish" }));
}

TEST_F(AudioCanvasTimelineControllerTest, AControllerGoneBeforeTheFramePublishesNothing)
{
    auto gone = std::make_unique<AudioCanvasTimelineController>();
    gone->bind(&stateA, recordingHooks("A"));
    // The callback that the bind put off is still waiting when its controller is destroyed, so it
    // must find that out rather than reach into freed memory.
    gone.reset();
    frame();
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace tramelo
