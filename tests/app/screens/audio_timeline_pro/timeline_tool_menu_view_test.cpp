/*
 * Opens the timeline's tool menu through its controller and checks where it stands, what it lists
 * and what a choice does. The fixture binds a real state to the controller, and showToolMenu()
 * puts a route on the test navigator. Closing that route with a result resumes the waiting menu,
 * which passes the choice on to the state. The description must be filled in before initState();
 * later changes go through update() with the old and the new copy.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/run_detached.h"
#include "tests/app/screens/audio_timeline_pro/fake_timeline_comments.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/counting_timeline_state_host.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The timeline's menus open in the navigator's overlay around the host's context.
class TimelineToolMenuViewTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        description.controller = &controller;
        // As the editor does: the paint tool is offered with its stroke bracket.
        description.callbacks.onPaintStrokeStarted = [](std::weak_ptr<const void>) {};
        description.callbacks.onPaintStrokeEnded = [] {};
        state.initState(description);
    }

    void TearDown() override
    {
        // Routes close first, so that a menu still waiting for its choice ends while the state is
        // alive.
        closeAllRoutes();
        state.dispose();
        KitTest::TearDown();
    }

    // Returns the route of the opened menu, or null when none opened. The button's rectangle is
    // given relative to home and moved to screen coordinates by adding home's origin.
    ui::Route* openToolMenu(float buttonWidth)
    {
        const auto origin = home.getScreenPosition().toFloat();
        async::runDetached(controller.showToolMenu(juce::Rectangle<float>(100, 20, buttonWidth, 40) + origin));
        auto* route = navigator.currentRoute();
        // Lays the route out at once, so the tests can read bounds without waiting for a frame.
        if (route != nullptr)
            route->resized();
        return route;
    }

    static juce::Component& rowsOf(ui::Route& route) { return dynamic_cast<widgets::EditorPopupSurface&>(route.getContent()).getChild(); }

    AudioCanvasTimelineController controller;
    AudioCanvasTimeline description;
    // Declared before the state, which is built on it, and so destroyed after it.
    testing::MenuContextTimelineStateHost host { home };
    AudioCanvasTimelineState state { host };
};

TEST_F(TimelineToolMenuViewTest, TheToolMenuOpensBelowItsButtonAtLeast176PxWideAndChoosingCutSelectsIt)
{
    auto* narrow = openToolMenu(120);
    ASSERT_NE(narrow, nullptr);
    // The button is 120 px wide, so the minimum of 176 applies; the menu's top is the button's 20
    // + 40 = 60.
    EXPECT_EQ(narrow->getContent().getWidth(), 176);
    EXPECT_EQ(narrow->getContent().getX(), 100);
    EXPECT_EQ(narrow->getContent().getY(), 60);
    closeAllRoutes();

    auto* route = openToolMenu(200);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->getContent().getWidth(), 200);
    auto& rows = rowsOf(*route);
    ASSERT_EQ(rows.getNumChildComponents(), 7) << "five tools (no comments here), the divider and the grid toggle";
    EXPECT_NE(rows.getChildComponent(3)->findChildWithID("timeline_tool_menu_cut"), nullptr);
    // Ends the menu with 3, the index of the cut row; settle() lets the waiting coroutine apply it
    // before the tool is read.
    ui::Route::popFrom(*rows.getChildComponent(3), 3);
    settle();
    EXPECT_EQ(state.tools().tool, TimelineTool::cut);
    ASSERT_TRUE(pumpUntil([&] { return controller.topControlsState().toolLabel == "Cut"; }));
}

TEST_F(TimelineToolMenuViewTest, TheCommentToolIsListedOnlyWithACommentsController)
{
    const auto listsComment = [&] {
        auto* route = openToolMenu(200);
        EXPECT_NE(route, nullptr);
        const bool listed = route != nullptr && testing::findViewWithId(route->getContent(), "timeline_tool_menu_comment") != nullptr;
        closeAllRoutes();
        return listed;
    };
    EXPECT_FALSE(listsComment());
    testing::FakeTimelineComments comments;
    // update() needs the description as it was, so it is copied before the controller is set.
    const auto withoutComments = description;
    description.commentsController = &comments;
    state.update(withoutComments, description);
    EXPECT_TRUE(listsComment());
}

TEST_F(TimelineToolMenuViewTest, WithoutAnAnchorOrWhileReadOnlyWithoutCommentsNoMenuOpens)
{
    async::runDetached(controller.showToolMenu());
    async::runDetached(controller.showQuantizeMenu());
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    const auto before = description;
    // Read-only leaves the comment tool as a reason to open the menu, and this description has no
    // comments controller.
    description.callbacks.canMutateProject = [] { return false; };
    state.update(before, description);
    EXPECT_EQ(openToolMenu(200), nullptr);
}

} // namespace
} // namespace tramelo
