// The editor's overlay of the timeline's horizontal scrollbar: what a
// published state shows, and which controller commands pointer gestures and
// assistive steps become.
#include "app/screens/audio_editor/timeline/editor_horizontal_scrollbar_overlay.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/editor_timeline_scrollbar.h"
#include "tests/app/screens/audio_timeline_pro/timeline_navigation_fixture.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{

// By default the thumb covers 100 to 300, measured from the lane's own left edge and not from the
// editor's. With these insets and a 200 px thumb, its left edge can travel from 10 to 784.
TimelineHorizontalScrollbarState publishedState(double viewport = 1000.0, double thumbLeft = 100.0, double thumbWidth = 200.0)
{
    TimelineHorizontalScrollbarState s;
    s.visible = true;
    s.left = 144.0;
    s.viewportWidth = viewport;
    s.thumbLeft = thumbLeft;
    s.thumbWidth = thumbWidth;
    s.trackLeftInset = 10.0;
    s.trackRightInset = 16.0;
    return s;
}

TEST(HorizontalScrollbarOverlayModel, StepPercentAndWhenNothingIsShown)
{
    // Travel of the default state: 1000 - 10 - 16 - 200 = 774.
    struct Case
    {
        const char* label;
        TimelineHorizontalScrollbarState state;
        double expectStep;
        int expectPercent;
    };
    // The step is 12 % of the viewport but at least 48: 300 px would give 36 and is raised to 48,
    // 1000 px gives 120. The percentage is (thumbLeft - 10) / travel: 397 gives 387 / 774, which
    // is 50. A thumb of 974 px leaves 1000 - 10 - 16 - 974 = 0 travel, and the answer is then 0
    // instead of a division by zero.
    const Case cases[] = {
        { "a 300 px viewport steps by the floor", publishedState(300.0, 10.0, 100.0), 48.0, 0 },
        { "a 1000 px viewport steps by 12 %", publishedState(1000.0, 10.0), 120.0, 0 },
        { "the thumb at the end of its travel", publishedState(1000.0, 784.0), 120.0, 100 },
        { "halfway", publishedState(1000.0, 397.0), 120.0, 50 },
        { "past the end is clamped", publishedState(1000.0, 2000.0), 120.0, 100 },
        { "zero travel", publishedState(1000.0, 10.0, 974.0), 120.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto m = HorizontalScrollbarOverlayModel::build(c.state, 1440.0, 300.0, 90.0);
        ASSERT_TRUE(m.has_value());
        EXPECT_DOUBLE_EQ(m->step, c.expectStep);
        EXPECT_EQ(m->percent, c.expectPercent);
    }

    // The arguments after the state are the full width, the space kept free on the right and the
    // top of the timeline. The lane is 22 high and sits just above that top, 90 - 22 = 68.
    const auto m = HorizontalScrollbarOverlayModel::build(publishedState(), 1440.0, 300.0, 90.0);
    EXPECT_DOUBLE_EQ(m->x, 144.0);
    EXPECT_DOUBLE_EQ(m->y, 68.0) << "the lane ends where the timeline begins";
    EXPECT_DOUBLE_EQ(m->width, 1440.0 - 300.0 - 144.0);
    EXPECT_DOUBLE_EQ(m->height, 22.0);
    // Both edges of the thumb belong to it: 100 and 300 hit, 300.5 does not.
    EXPECT_TRUE(m->thumbContains(100.0));
    EXPECT_TRUE(m->thumbContains(300.0));
    EXPECT_FALSE(m->thumbContains(300.5));
    // A top that is not a number counts as 0, so the lane lands at 0 - 22 instead of passing the
    // NaN on to the layout.
    EXPECT_DOUBLE_EQ(HorizontalScrollbarOverlayModel::build(publishedState(), 1440.0, 0.0, std::numeric_limits<double>::quiet_NaN())->y,
                     -22.0);

    // A hidden state, an empty viewport and a thumb without width each give no model at all, so
    // callers must check the optional.
    auto hidden = publishedState();
    hidden.visible = false;
    EXPECT_FALSE(HorizontalScrollbarOverlayModel::build(hidden, 1440.0, 0.0, 90.0));
    EXPECT_FALSE(HorizontalScrollbarOverlayModel::build(publishedState(0.0), 1440.0, 0.0, 90.0));
    EXPECT_FALSE(HorizontalScrollbarOverlayModel::build(publishedState(1000.0, 10.0, 0.0), 1440.0, 0.0, 90.0));
    EXPECT_FALSE(HorizontalScrollbarOverlayModel::build(TimelineHorizontalScrollbarState {}, 1440.0, 0.0, 90.0))
        << "the controller's first state shows nothing";
}

// The controller's hooks only write each command down in `heard`; nothing scrolls, and the
// published state stays as the test last set it.
class EditorHorizontalScrollbarOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AudioCanvasTimelineController::Hooks hooks;
        hooks.beginHorizontalScrollbarDrag = [this](double x) { heard.push_back("begin " + number(x)); };
        hooks.dragHorizontalScrollbarBy = [this](double dx) { heard.push_back("drag " + number(dx)); };
        hooks.endHorizontalScrollbarDrag = [this] { heard.push_back("end"); };
        hooks.jumpHorizontalScrollbarTo = [this](double x) { heard.push_back("jump " + number(x)); };
        // `this` is the key of the binding: TearDown unbinds with the same pointer, before the
        // fixture that the hooks write into is destroyed.
        controller.bind(this, std::move(hooks));
        body.setSize(1440, 900);
        body.addAndMakeVisible(overlay);
        overlay.place(300.0, 90.0);
    }

    void TearDown() override { controller.unbind(this); }

    static std::string number(double v) { return juce::String(v, 1).toStdString(); }

    // Also checks that the lane found by its id is the very one the accessor returns, so the
    // gestures go to the component on show.
    EditorHorizontalScrollbarLane& lane()
    {
        EXPECT_EQ(testing::findViewWithId(overlay, "editor_horizontal_scrollbar_lane"), &overlay.lane()) << "in the overlay's tree";
        return overlay.lane();
    }

    // `down` is where the press began. JUCE derives a drag's offset from it, so it stays the same
    // through a whole gesture while x and y move.
    juce::MouseEvent at(float x, float y, juce::Point<float> down)
    {
        auto& on = lane();
        return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on,
                 juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, false };
    }

    // A press at x, moves by the offsets, then the release at the last place.
    void gesture(float x, std::vector<juce::Point<float>> moves)
    {
        // 11 is the middle of the 22 px high lane.
        const juce::Point<float> down { x, 11.0f };
        lane().mouseDown(at(down.x, down.y, down));
        auto last = down;
        // The offsets count from the press and not from the previous move: { 10, 0 } and { 30, 1 }
        // after a press at 150 put the pointer at 160 and then 180.
        for (const auto& move : moves)
        {
            last = down + move;
            lane().mouseDrag(at(last.x, last.y, down));
        }
        lane().mouseUp(at(last.x, last.y, down));
    }

    std::vector<std::string> heard;
    AudioCanvasTimelineController controller;
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    juce::Component body;
    // Declared after the controller and the highlighter it refers to, so it is destroyed before
    // them.
    EditorHorizontalScrollbarOverlay overlay { controller, highlighter };
};

TEST_F(EditorHorizontalScrollbarOverlayTest, NothingIsDrawnUntilTheTimelinePublishesAVisibleState)
{
    EXPECT_TRUE(overlay.getBounds().isEmpty());
    EXPECT_EQ(overlay.scrollbar(), nullptr);

    controller.setHorizontalScrollbarState(publishedState());
    // 1440 - 300 - 144 = 996 wide, and 90 - 22 = 68 from the top.
    EXPECT_EQ(overlay.getBounds(), juce::Rectangle<int>(144, 68, 996, 22));
    EXPECT_EQ(overlay.getComponentID(), "editor_horizontal_scrollbar_overlay");
    ASSERT_NE(overlay.scrollbar(), nullptr);
    EXPECT_DOUBLE_EQ(overlay.scrollbar()->options().thumbLeft, 100.0);

    auto dragging = publishedState(1000.0, 250.0);
    dragging.dragging = true;
    controller.setHorizontalScrollbarState(dragging);
    EXPECT_DOUBLE_EQ(overlay.scrollbar()->options().thumbLeft, 250.0) << "it follows every state";
    EXPECT_TRUE(overlay.scrollbar()->options().active);

    // A default state is not visible, so publishing one takes the overlay away again.
    controller.setHorizontalScrollbarState({});
    EXPECT_TRUE(overlay.getBounds().isEmpty());
}

TEST_F(EditorHorizontalScrollbarOverlayTest, PressesDragsAndTapsBecomeTheControllersCommands)
{
    controller.setHorizontalScrollbarState(publishedState());
    struct Case
    {
        const char* label;
        float x;
        std::vector<juce::Point<float>> moves;
        std::vector<std::string> expected;
    };
    // The thumb covers 100 to 300, so 150 hits it and 600 does not. A real drag sends begin twice,
    // at the press and when the movement is taken as a horizontal drag, and end twice as well, so
    // the controller has to accept repeats. The drag commands are steps between moves: offsets 10
    // and 30 become 10 and 20. A tap jumps at the press, and the release adds no second jump.
    // After a vertical start, even the later 3 px sideways are not sent.
    const Case cases[] = {
        { "a press on the thumb drags without a jump", 150.0f, { { 10.0f, 0.0f }, { 30.0f, 1.0f } },
          { "begin 150.0", "begin 150.0", "drag 10.0", "drag 20.0", "end", "end" } },
        { "a press beside the thumb begins a drag, jumps, then drags", 600.0f, { { -5.0f, 0.0f } },
          { "begin 600.0", "jump 600.0", "begin 600.0", "drag -5.0", "end", "end" } },
        { "a tap beside the thumb jumps once", 600.0f, {}, { "begin 600.0", "jump 600.0", "end" } },
        { "a vertical drag on the thumb moves nothing", 150.0f, { { 0.0f, 8.0f }, { 3.0f, 30.0f } },
          { "begin 150.0", "end" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        heard.clear();
        gesture(c.x, c.moves);
        EXPECT_EQ(heard, c.expected);
        EXPECT_FALSE(overlay.input().active());
    }
}

TEST_F(EditorHorizontalScrollbarOverlayTest, TheInputRulesForDragsThatDidNotStartWithAPress)
{
    controller.setHorizontalScrollbarState(publishedState());
    auto& input = overlay.input();

    // No pointerDown comes first here. The start at 600 misses the thumb, so the update after it
    // is dropped too.
    input.horizontalDragStart(600.0);
    input.horizontalDragUpdate(12.0);
    EXPECT_TRUE(heard.empty()) << "a drag beside the thumb without a press is ignored";
    input.horizontalDragStart(150.0);
    input.horizontalDragUpdate(12.0);
    EXPECT_EQ(heard, (std::vector<std::string> { "begin 150.0", "drag 12.0" })) << "one on the thumb drags";

    heard.clear();
    input.pointerCancel();
    EXPECT_FALSE(input.active());
    EXPECT_EQ(heard, (std::vector<std::string> { "end" })) << "a cancel ends the drag";
    // The cancel has closed the drag, so a late update sends nothing.
    input.horizontalDragUpdate(5.0);
    // Without a press that has already jumped, the tap's release makes the jump itself.
    input.tapUp(600.0);
    EXPECT_EQ(heard, (std::vector<std::string> { "end", "jump 600.0" })) << "after it, a tap beside the thumb jumps";
}

TEST_F(EditorHorizontalScrollbarOverlayTest, AssistiveStepsScrollByAShareOfTheViewport)
{
    controller.setHorizontalScrollbarState(publishedState(1000.0, 397.0));
    // Off screen there is no window to hand it out: the lane makes it here.
    const auto handler = lane().createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ(handler->getTitle(), "Timeline scrollbar");
    auto* value = handler->getValueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getCurrentValueAsString(), "50%");

    // Only the direction from the current 50 matters, not the distance: 51 scrolls one step of 120
    // forwards, 49 one step back, and 50 nothing. The value is still 50 at each call because the
    // hooks do not move the thumb.
    value->setValue(51.0);
    value->setValue(49.0);
    value->setValue(50.0);
    EXPECT_EQ(heard, (std::vector<std::string> { "drag 120.0", "drag -120.0" }));
}

// A reader's text steps towards the place it names; one naming no place
// (which JUCE's reading takes for 0) scrolls nothing.
TEST_F(EditorHorizontalScrollbarOverlayTest, AReadersTextNamingNoPlaceScrollsNothing)
{
    controller.setHorizontalScrollbarState(publishedState(1000.0, 397.0));
    const auto handler = lane().createAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    auto* value = handler->getValueInterface();
    ASSERT_NE(value, nullptr);
    // A number is compared with the current 50 and gives one step, with or without the percent
    // sign: "80%" scrolls 120 and does not go to 80. Were "left" read as 0, it would lie below 50
    // and wrongly scroll back by 120.
    const struct
    {
        const char* text;
        std::vector<std::string> heard;
    } cases[] = {
        { "80%", { "drag 120.0" } }, { "20", { "drag -120.0" } }, { "50%", {} },
        { "left", {} },              { "%", {} },                { "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        heard.clear();
        value->setValueAsString(c.text);
        EXPECT_EQ(heard, c.heard);
    }
}

// The overlay's pointer input over a real timeline (1168 px canvas, track
// 10..1152 px): a press on the empty track near its ends moves the thumb to
// the end, where the press then lies in the thumb's edge zone.
using HorizontalScrollbarPressOnTheTrackTest = testing::TimelineNavigationTest;

TEST_F(HorizontalScrollbarPressOnTheTrackTest, APressBesideTheThumbDragsTheThumbItJumpedToEvenAtTheTrackEnds)
{
    struct Case
    {
        const char* label;
        double x, dx;
    };
    const Case cases[] = {
        { "near the right end", 1148.0, -40.0 },
        { "near the left end", 14.0, 40.0 },
        { "in the middle", 600.0, -40.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh timeline, since the one before has moved its thumb; that
        // one was disposed at the end of its round.
        state = std::make_unique<AudioCanvasTimelineState>(host);
        start();
        state->publishHorizontalScrollbarState();
        HorizontalScrollbarPointerInput input(HorizontalScrollbarCommands::of(controller));
        // Builds from the scrollbar state of the moment, so each call sees where the thumb is now.
        const auto shown = [&] { return HorizontalScrollbarOverlayModel::build(scrollbar(), 1440.0, 0.0, 90.0); };
        input.setModel(shown());
        ASSERT_FALSE(shown()->thumbContains(c.x));

        input.pointerDown(c.x);
        // The press has moved the thumb, so the input gets the new model before the drag starts;
        // otherwise it would judge the drag by the old place.
        input.setModel(shown());
        // Read after the jump and before the drag. The end cases then drag inwards, -40 from the
        // right and +40 from the left, so the track's ends do not cut the movement short.
        const double jumpedTo = scrollbar().thumbLeft;
        input.horizontalDragStart(c.x);
        input.horizontalDragUpdate(c.dx);
        // Near the ends the press now lies in the thumb's edge zone, yet it must still scroll: the
        // zoom stays at 0.1.
        EXPECT_EQ(zoom(), 0.1) << "the drag zoomed";
        EXPECT_NEAR(scrollbar().thumbLeft, jumpedTo + c.dx, 1e-9) << "the thumb follows the pointer";
        // Both ends of the gesture are reported, as in a real drag; after them the controller must
        // no longer count as dragging.
        input.pointerUp();
        input.horizontalDragEnd();
        EXPECT_FALSE(scrollbar().dragging);
        state->dispose();
    }
}

} // namespace
} // namespace tramelo
