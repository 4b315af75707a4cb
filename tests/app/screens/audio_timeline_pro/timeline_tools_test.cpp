/*
 * Checks the rules of tool choice, magnet and quantize grid, and the menus built from them.
 * Choices enter the state directly or as menu values, change its tools record and reach the
 * controller as a top controls record, while snap changes are also reported through the fixture.
 * start() brings the state up with an adjusted description and rebuild() changes that description
 * later. Counters for rebuilds, notices and snap reports show that a refused or repeated choice
 * has no effect, and frame() lets a postponed publication through.
 */
#include "app/screens/audio_timeline_pro/timeline_tool_menus.h"
#include "tests/app/screens/audio_timeline_pro/timeline_navigation_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

using TimelineToolsTest = testing::TimelineNavigationTest;

// Reduces menu items to their component ids, in menu order. The divider has no id and shows up as
// an empty string.
std::vector<std::string> keysOf(const std::vector<widgets::EditorGlassMenuItem<std::string>>& items)
{
    std::vector<std::string> keys;
    for (const auto& item : items)
        keys.push_back(item.child()->getComponentID().toStdString());
    return keys;
}

TEST_F(TimelineToolsTest, AReadOnlyProjectListsSelectCommentAndForegroundGridAndIgnoresOtherTools)
{
    start([this](AudioCanvasTimeline& v) {
        v.commentsController = &comments;
        v.callbacks.canMutateProject = [] { return false; };
    });
    // The flags after the tools say whether the project can be changed, whether comments exist and
    // whether paint strokes are bracketed. With the first one false, the editing tools drop out
    // though paint has its bracket.
    EXPECT_EQ(keysOf(timeline_menus::toolMenuItems(state->tools(), false, true, true, {})),
              (std::vector<std::string> { "timeline_tool_menu_pencil", "timeline_tool_menu_comment", "", "timeline_foreground_grid_toggle" }));
    // Six tools, the divider and the grid toggle make eight.
    EXPECT_EQ(keysOf(timeline_menus::toolMenuItems(state->tools(), true, true, true, {})).size(), 8u);
    const auto rebuilds = host.rebuilds;
    for (const auto tool : { TimelineTool::stretch, TimelineTool::paint, TimelineTool::cut, TimelineTool::erase })
    {
        // Both ways in are tried, the direct call and the menu value, since a tool missing from
        // the menu could still be chosen by other means.
        state->selectTimelineTool(tool);
        state->applyToolMenuChoice(std::string(TimelineTools::valueName(tool)));
    }
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil);
    EXPECT_EQ(host.rebuilds, rebuilds);
    state->selectTimelineTool(TimelineTool::comment);
    EXPECT_EQ(state->tools().tool, TimelineTool::comment);
}

// Without the editor's stroke bracket every copy of a stroke would be an undo
// step of its own: the paint tool is then neither listed nor chosen.
TEST_F(TimelineToolsTest, ThePaintToolNeedsTheStrokeBracket)
{
    // One missing callback is enough to leave strokes unbracketed; the other is not touched here.
    start([](AudioCanvasTimeline& v) { v.callbacks.onPaintStrokeEnded = nullptr; });
    const auto keys = keysOf(timeline_menus::toolMenuItems(state->tools(), true, false,
                                                           state->description()->callbacks.paintStrokesBracketed(), {}));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "timeline_tool_menu_paint"), 0);
    state->selectTimelineTool(TimelineTool::paint);
    state->applyToolMenuChoice(std::string(TimelineTools::valueName(TimelineTool::paint)));
    EXPECT_EQ(state->tools().tool, TimelineTool::pencil);

    rebuild([](AudioCanvasTimeline& v) {
        v.callbacks.onPaintStrokeStarted = [](std::weak_ptr<const void>) {};
        v.callbacks.onPaintStrokeEnded = [] {};
    });
    state->selectTimelineTool(TimelineTool::paint);
    EXPECT_EQ(state->tools().tool, TimelineTool::paint);
}

TEST_F(TimelineToolsTest, TheCommentToolSwitchesCommentsOnFirstAndNeedsAController)
{
    start();
    // Cut is chosen first so that the refused comment tool has something other than the default to
    // leave in place, and toolBeforeComment a tool to remember.
    state->selectTimelineTool(TimelineTool::cut);
    state->selectTimelineTool(TimelineTool::comment);
    EXPECT_EQ(state->tools().tool, TimelineTool::cut) << "no comments controller";

    rebuild([this](AudioCanvasTimeline& v) { v.commentsController = &comments; });
    state->selectTimelineTool(TimelineTool::comment);
    EXPECT_TRUE(comments.enabled);
    EXPECT_EQ(state->tools().tool, TimelineTool::comment);
    EXPECT_EQ(state->tools().toolBeforeComment, TimelineTool::cut);
    // Choosing the comment tool again must not switch comments on a second time, so the count
    // stays at 1.
    state->selectTimelineTool(TimelineTool::comment);
    EXPECT_EQ(comments.enables, 1);
    state->selectTimelineTool(TimelineTool::paint);
    EXPECT_EQ(comments.dismissals, 1) << "leaving the comment tool closes its composer";
    frame();
    EXPECT_EQ(controller.topControlsState().toolLabel, "Paint");
    EXPECT_EQ(controller.topControlsState().toolIcon, "format_paint_outlined");
    EXPECT_FALSE(controller.topControlsState().selectToolActive);
}

TEST_F(TimelineToolsTest, ChoosingTheCurrentToolChangesAndPublishesNothingAndAToolResetsThePastePopup)
{
    start();
    auto& gestures = state->clipGestures();
    gestures.pastePopupVisible = true;
    gestures.pastePopupRow = 0;
    gestures.pastePopupMs = 1234.0;
    const auto rebuilds = host.rebuilds;
    // The current tool, a dismissed menu and an unknown value all have to pass without effect;
    // frame() then gives a postponed notice the chance to show itself.
    state->applyToolMenuChoice(std::string("pencil"));
    state->applyToolMenuChoice(std::nullopt);
    state->applyToolMenuChoice(std::string("something else"));
    frame();
    EXPECT_EQ(topControlsNotices, 0);
    EXPECT_EQ(host.rebuilds, rebuilds);
    EXPECT_TRUE(gestures.pastePopupVisible);

    // A real change of tool clears the popup's time along with its visibility, so no old paste
    // position is left behind.
    state->applyToolMenuChoice(std::string("cut"));
    EXPECT_FALSE(gestures.pastePopupVisible);
    EXPECT_FALSE(gestures.pastePopupMs.has_value());
    EXPECT_EQ(controller.topControlsState().toolLabel, "Cut");
    state->applyToolMenuChoice(std::string(timeline_menus::toggleForegroundGrid));
    EXPECT_FALSE(state->tools().foregroundGridEnabled);
}

TEST_F(TimelineToolsTest, TheMagnetTurnedOnMovesThePastePopupToItsGridSegment)
{
    start();
    // At 120 bpm in 4/4 a bar lasts 2,000 ms, so four divisions give segments of 500 ms. The popup
    // at 1,234 ms falls into the one from 1,000 to 1,500.
    state->applyQuantizeMenuChoice(4);
    // Snapping is on at the start, so this first toggle turns it off and the next one turns it on.
    state->toggleMagnetFromRuler();
    EXPECT_FALSE(state->tools().snapEnabled);
    auto& gestures = state->clipGestures();
    gestures.pastePopupVisible = true;
    gestures.pastePopupRow = 0;
    gestures.pastePopupMs = 1234.0;
    // Drops the reports of the setup, leaving just the one from turning the magnet on.
    snapReports.clear();
    state->toggleMagnetFromRuler();
    EXPECT_EQ(gestures.pastePopupMs, 1000.0);
    EXPECT_EQ(gestures.pasteTargetRow, 0);
    EXPECT_EQ(gestures.pasteTargetStartMs, 1000.0);
    EXPECT_EQ(gestures.pasteTargetEndMs, 1500.0);
    EXPECT_EQ(snapReports, (std::vector<SnapReport> { { true, TimelineGridMode::fixed, 4 } }));
    state->toggleMagnetFromRuler();
    EXPECT_FALSE(gestures.pasteTargetStartMs.has_value()) << "off clears the preview";
}

TEST_F(TimelineToolsTest, AFixedGridFollowsTheNumeratorOfANewMetre)
{
    start();
    state->applyQuantizeMenuChoice(16);
    snapReports.clear();
    // The 16 divisions chosen for the old metre are replaced by the new numerator, 3, and the
    // change is reported like a choice of the user.
    rebuild([](AudioCanvasTimeline& v) { v.timeSignatureNumerator = 3; });
    EXPECT_EQ(snapReports, (std::vector<SnapReport> { { true, TimelineGridMode::fixed, 3 } }));
    rebuild([](AudioCanvasTimeline& v) { v.timeSignatureNumerator = 4; });
    // Back to 16 first: otherwise the 4 expected below could be left from the numerator and would
    // not show that a new denominator resets the grid too.
    state->applyQuantizeMenuChoice(16);
    rebuild([](AudioCanvasTimeline& v) { v.timeSignatureDenominator = 8; });
    EXPECT_EQ(state->tools().quantizeDivisionsPerBar, 4);
}

TEST_F(TimelineToolsTest, TheAdaptiveGridPublishesItsZoomedDivisionsAndAutoKeepsTheFixedOnes)
{
    start();
    state->viewport().setPixelsPerMs(1.0); // 2,000 px a bar at 120 bpm
    state->publishTopControlsState();
    // With 64 divisions of a 2,000 px bar, each one is 31.25 px wide.
    EXPECT_EQ(controller.topControlsState().divisionsPerBar, 64);
    EXPECT_EQ(controller.topControlsState().gridLabel, "1/64");

    state->applyQuantizeMenuChoice(16);
    EXPECT_EQ(controller.topControlsState().gridLabel, "1/16");
    snapReports.clear();
    state->applyQuantizeMenuChoice(timeline_menus::quantizeAuto);
    EXPECT_EQ(controller.topControlsState().gridMode, TimelineGridMode::adaptive);
    EXPECT_EQ(controller.topControlsState().divisionsPerBar, 64);
    // The report carries the stored fixed value, 16, while the published record shows the 64 that
    // the zoom gives. The stored value survives a change to auto.
    EXPECT_EQ(snapReports, (std::vector<SnapReport> { { true, TimelineGridMode::adaptive, 16 } }));
    state->applyQuantizeMenuChoice(16);
    EXPECT_EQ(controller.topControlsState().gridMode, TimelineGridMode::fixed);
    EXPECT_EQ(controller.topControlsState().divisionsPerBar, 16);
}

TEST_F(TimelineToolsTest, ChangesDuringAFramePublishOneRecordAfterIt)
{
    start();
    // While the state is inside a frame, changes are gathered instead of published one by one.
    // Leaving the frame does not publish them either; that waits for the next frame, when one
    // notice carries all three.
    state->setInsideFrame(true);
    state->toggleMagnetFromRuler();
    state->applyQuantizeMenuChoice(8);
    state->selectTimelineTool(TimelineTool::stretch);
    state->setInsideFrame(false);
    EXPECT_EQ(topControlsNotices, 0);
    frame();
    EXPECT_EQ(topControlsNotices, 1);
    EXPECT_EQ(controller.topControlsState().toolLabel, "Stretch");
    EXPECT_FALSE(controller.topControlsState().snapEnabled);
    EXPECT_EQ(controller.topControlsState().gridLabel, "1/8");
}

TEST(TimelineToolMenus, TheToolMenuIsAsWideAsItsButtonButAtLeast176PxAndTheQuantizeMenuListsAutoAndTenPresets)
{
    EXPECT_EQ(timeline_menus::toolMenuWidth(120.0f), 176.0f);
    EXPECT_EQ(timeline_menus::toolMenuWidth(200.0f), 200.0f);
    EXPECT_EQ(timeline_menus::toolMenuWidth(std::nullopt), 176.0f);
    EXPECT_GE(timeline_menus::quantizeMenuWidth("Auto"), 96.0f);
    TimelineTools tools;
    const auto items = timeline_menus::quantizeMenuItems(tools, {});
    // Auto comes first, then the ten presets, so index 9 is the ninth preset, 16, and index 10 the
    // last, 32.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items[0].child()->getComponentID(), "timeline_quantize_menu_auto");
    EXPECT_EQ(items[9].child()->getComponentID(), "timeline_quantize_menu_16");
    EXPECT_EQ(items[9].value, 16);
    EXPECT_EQ(items[10].child()->getTitle(), "1/32");
    // The result holds distances from the four edges of the area: top 20 + 40 = 60, right 1000 -
    // (100 + 120) = 780, bottom 800 - 60 = 740.
    const auto position = timeline_menus::positionBelow({ 100, 20, 120, 40 }, { 1000, 800 });
    EXPECT_EQ(position.left, 100);
    EXPECT_EQ(position.top, 60);
    EXPECT_EQ(position.right, 780);
    EXPECT_EQ(position.bottom, 740);
}

} // namespace
} // namespace tramelo
