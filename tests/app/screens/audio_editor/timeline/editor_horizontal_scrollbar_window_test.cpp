// The editor body in a window of its own under Xvfb: a drag of the
// scrollbar's thumb, made by the X server, scrolls the timeline; a press
// beside it leaves the keys with the timeline.
#include "app/helpers/mix_change_highlighter.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_editor/timeline/editor_horizontal_scrollbar_overlay.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "tests/support/x_input.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace tramelo
{
namespace
{

class EditorHorizontalScrollbarWindowTest : public testing::XvfbWindowTest
{
protected:
    void TearDown() override
    {
        window.removeFromDesktop();
        body.reset();
        XvfbWindowTest::TearDown();
    }

    // The body at 1440 x 900 in the window, its timeline showing these many rows.
    void makeBody(int rows)
    {
        body = std::make_unique<EditorBody>(highlighter);
        window.setOpaque(true);
        window.setBounds(0, 0, 1440, 900);
        window.addAndMakeVisible(*body);
        body->setBounds(window.getLocalBounds());
        EditorFrameInputs in;
        in.width = 1440.0;
        in.height = 900.0;
        const auto layout = EditorFrameLayout::compute(in);
        body->setLayout(layout);
        AudioCanvasTimeline description;
        for (int i = 0; i < rows; ++i)
            description.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row" });
        description.playhead = &playhead;
        description.headerWidth = layout.leftPanelWidth;
        body->showTimeline(description);
    }

    juce::Component window;
    MixChangeHighlighter highlighter { async::Scheduler::current() };
    std::unique_ptr<EditorBody> body;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
};

TEST_F(EditorHorizontalScrollbarWindowTest, DraggingTheThumbMovesTheVisibleRange)
{
    if (! testing::XInput::isInstalled())
        GTEST_SKIP() << "xdotool is not installed";
    makeBody(3);
    window.addToDesktop(0);
    window.setVisible(true);

    auto& overlay = body->horizontalScrollbar();
    const auto& published = body->timelineController().horizontalScrollbar();
    ASSERT_TRUE(pumpUntil([&] { return overlay.model().has_value() && overlay.isShowing(); }));
    const auto before = published.value();
    const auto& shown = *overlay.model();
    const auto lane = overlay.getScreenBounds();
    const juce::Point<int> thumb { lane.getX() + juce::roundToInt(shown.thumbLeft + shown.thumbWidth / 2.0), lane.getCentreY() };

    testing::XInput input;
    ASSERT_TRUE(input.drag(thumb, thumb + juce::Point<int> { 150, 0 }, 10));
    ASSERT_TRUE(pumpUntil([&] { return published.value().thumbLeft > before.thumbLeft + 100.0 && ! published.value().dragging; }))
        << "thumb at " << published.value().thumbLeft << ", from " << before.thumbLeft;
    EXPECT_DOUBLE_EQ(published.value().thumbWidth, before.thumbWidth) << "a drag inside the thumb scrolls, it does not zoom";
}

// JUCE gives a press on a part that takes no keys (an effect page's row in
// the right panel) the focus of the first button inside it: Enter then
// pressed that button (the value's entry dialog) and the timeline's keys
// (the tools' digits, copy, Delete) stopped. In the editor's body the press
// leaves the keys with the timeline.
TEST_F(EditorHorizontalScrollbarWindowTest, APressOnAPartThatTakesNoKeysLeavesThemWithTheTimeline)
{
    makeBody(1);
    // A row with its value button at the end, in the right panel's place.
    juce::Component row;
    juce::TextButton value("-12.0 dB");
    row.addAndMakeVisible(value);
    value.setBounds(200, 4, 60, 24);
    body->addAndMakeVisible(row);
    row.setBounds(1100, 300, 280, 32);
    ASSERT_TRUE(showWindow(window));
    auto& timeline = body->timeline();
    ASSERT_TRUE(pumpUntil([&] { return timeline.hasKeyboardFocus(false); })) << "the timeline takes the keys as it shows";

    auto time = juce::Time::currentTimeMillis();
    ASSERT_TRUE(testing::clickThroughPeer(window, row, time, juce::ModifierKeys::leftButtonModifier, juce::Point<int>(40, 16)));
    EXPECT_FALSE(value.hasKeyboardFocus(false)) << "the press on the row gave its button the keys";
    EXPECT_TRUE(timeline.hasKeyboardFocus(false));
    body->removeChildComponent(&row);
}

} // namespace
} // namespace tramelo
