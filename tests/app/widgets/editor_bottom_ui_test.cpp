/*
 * Tests the pieces of the editor's bottom bar: sample rate text, chat bar geometry and icon sizes
 * as plain function calls, and the glass control, anchor layout and click barrier as live
 * components. The component tests share a fixture that keeps a visible window to put them in,
 * holds reduced motion on, and makes mouse events that are passed straight to a component's
 * handlers. Timed behaviour is driven by hand, by advancing the fake scheduler or rendering a
 * frame, so builds and presses can be counted exactly.
 */
#include "app/widgets/editor_bottom_ui.h"

#include "app/ui/media_settings.h"
#include "app/widgets/asset_image.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using namespace std::chrono_literals;

TEST(EditorBottomUiTest, SampleRateTexts)
{
    // Under 1000 the number stays in Hz; from 1000 on it is divided by 1000 and trailing zeros are
    // dropped, so 22050 gives 22.05 and 48000 gives 48. The 999 and 1000 entries pin the switch,
    // and 11025 needs three decimals.
    const std::pair<int, const char*> cases[] = {
        { 0, "0 Hz" },          { 999, "999 Hz" },         { 1000, "1 kHz" },       { 22050, "22.05 kHz" },
        { 44100, "44.1 kHz" }, { 48000, "48 kHz" },      { 88200, "88.2 kHz" },  { 96000, "96 kHz" },
        { 11025, "11.025 kHz" },
    };
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(formatDawSampleRate(rate), text) << rate;
}

TEST(EditorBottomUiTest, ExpandedChatBarGrowsOnlyToTheRight)
{
    const juce::Rectangle<float> collapsed(100, 500, 200, 44); // right edge 300
    struct Case
    {
        float limit, maxWidth, right;
    };
    // The new right edge is the smaller of the limit and left + maxWidth, but never less than the
    // collapsed edge. With left at 100, the first case gives min(600, 500) = 500, and the last
    // gives min(600, 220) = 220, which is raised to 300.
    const Case cases[] = {
        { 600, 400, 500 }, // the maximum width stops it
        { 450, 400, 450 }, // the limit stops it
        { 250, 400, 300 }, // a limit left of the collapsed edge: collapsed
        { 600, 120, 300 }, // a maximum under the collapsed width: no growth
    };
    for (const auto& c : cases)
        EXPECT_EQ(editorExpandedChatBarRect(collapsed, c.limit, c.maxWidth), collapsed.withRight(c.right)) << c.limit << " " << c.maxWidth;
}

TEST(EditorBottomUiTest, ChatMovesTakeNoTimeWithReducedMotion)
{
    {
        // The inner block ends this setting before the opposite one is made, so the two scopes do
        // not overlap.
        ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(false));
        EXPECT_EQ(editorChatPositionDuration(), 190);
    }
    ui::ScopedMediaSettings media(ui::MediaSettings::withReducedMotion(true));
    EXPECT_EQ(editorChatPositionDuration(), 0);
}

TEST(EditorBottomUiTest, IconsShipAndTakeTheirTurnedSize)
{
    // Walks the enumeration by number up to add, so a kind placed after add would not be visited.
    for (int k = 0; k <= static_cast<int>(EditorBottomIconKind::add); ++k)
    {
        const auto kind = static_cast<EditorBottomIconKind>(k);
        EXPECT_NE(AssetImage::loadDrawable(EditorBottomIcon::assetPath(kind)), nullptr) << EditorBottomIcon::assetPath(kind);
    }
    // A quarter turn exchanges width and height and a half turn does not, which is why one icon of
    // each sort is checked.
    EXPECT_EQ(EditorBottomIcon::occupiedSize(EditorBottomIconKind::loop), juce::Point<float>(18.0f, 18.5894f)) << "a quarter turn stands it up";
    EXPECT_EQ(EditorBottomIcon::occupiedSize(EditorBottomIconKind::restart), juce::Point<float>(14.0626f, 15.0001f)) << "a half turn keeps the size";
    EXPECT_FLOAT_EQ(EditorBottomIcon::specOf(EditorBottomIconKind::metronome).shiftX, 2.0f);
}

class EditorBottomComponentTest : public tramelo::testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // JUCE components start out invisible, and getComponentAt() finds nothing in an invisible
        // one, so the hit tests depend on this.
        window.setVisible(true);
        window.setBounds(0, 0, 800, 600);
    }

    juce::MouseEvent event(juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
    {
        // The press position and time equal the event's own, with one click and no drag, so the
        // event describes a pointer that has not moved.
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0, &c, &c, now, at, now, 1, false);
    }

    // Declared ahead of the window, so reduced motion is in force before the window exists and
    // until after it is gone.
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    juce::Component window;
};

TEST_F(EditorBottomComponentTest, ControlTapsLongPressesAndSecondaryClicksOnlyWithATap)
{
    int taps = 0, longPresses = 0, secondary = 0;
    EditorBottomGlassControl::Options o;
    o.label = "Loop";
    o.onLongPress = [&] { ++longPresses; };
    o.onSecondaryTap = [&] { ++secondary; };
    o.width = 48.0f;
    EditorBottomGlassControl control(std::make_unique<EditorBottomIcon>(EditorBottomIconKind::loop), o);
    window.addAndMakeVisible(control);
    EXPECT_EQ(control.getBounds(), juce::Rectangle<int>(0, 0, 48, 48));
    EXPECT_EQ(control.getTooltip(), "") << "no hover tooltip unless asked";
    EXPECT_EQ(control.getDescription(), "Loop");

    // Without onTap: disabled, and the other gestures are off too.
    control.mouseDown(event(control, { 10, 10 }));
    scheduler.advance(1s);
    control.mouseUp(event(control, { 10, 10 }));
    control.mouseDown(event(control, { 10, 10 }, juce::ModifierKeys::rightButtonModifier));
    // Neither counter ever goes down, so a sum of 0 means that both are 0.
    EXPECT_EQ(longPresses + secondary, 0);
    // JUCE keeps a component's alpha in 8 bits, so 0.5 does not read back exactly; hence the
    // tolerance.
    EXPECT_NEAR(control.getAlpha(), 0.5f, 0.01f) << "disabled: half opacity";

    o.onTap = [&] { ++taps; };
    control.update(o);
    control.mouseDown(event(control, { 10, 10 }));
    control.mouseUp(event(control, { 10, 10 }));
    EXPECT_EQ(taps, 1);

    control.mouseDown(event(control, { 10, 10 }));
    // The time passes while the button is still held. The release that follows must then be
    // ignored, or taps would go from 1 to 2.
    scheduler.advance(EditorGlassButton::longPressTime);
    control.mouseUp(event(control, { 10, 10 }));
    EXPECT_EQ(longPresses, 1);
    EXPECT_EQ(taps, 1) << "a long press is not also a tap";

    control.mouseDown(event(control, { 10, 10 }, juce::ModifierKeys::rightButtonModifier));
    control.mouseUp(event(control, { 10, 10 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(secondary, 1);
    EXPECT_EQ(taps, 1);
}

TEST_F(EditorBottomComponentTest, AnchorLayoutRebuildsUntilItsAnchorSettles)
{
    juce::Component anchor;
    ui::GlobalKey key, missing;
    key.attach(anchor);
    window.addAndMakeVisible(anchor);
    anchor.setBounds(10, 10, 40, 20);

    // The anchor slides for two more frames, then rests.
    int moves = 2;
    // Each build can itself move the anchor: the first takes it from x 10 to 20, the second to 30,
    // and the third leaves it alone. That makes the build count and the final rectangle
    // predictable.
    EditorOverlayAnchorLayout layout({ key, missing }, [&](juce::Component&) {
        if (moves-- > 0)
            anchor.setTopLeftPosition(anchor.getX() + 10, 10);
        return std::make_unique<juce::Component>();
    }, true);
    window.addAndMakeVisible(layout);
    EXPECT_EQ(layout.getBuildCount(), 1);

    int checks = 0;
    // The bound of 10 ends the loop even if the layout never stops asking for frames.
    while (frames.waitingCallbacks() > 0 && checks < 10)
    {
        frames.renderFrame();
        settle();
        ++checks;
    }
    EXPECT_EQ(checks, 3) << "two checks saw a move, the third found it settled";
    EXPECT_EQ(layout.getBuildCount(), 3);
    ASSERT_EQ(layout.getLastRects().size(), 2u);
    EXPECT_EQ(layout.getLastRects()[0], juce::Rectangle<float>(30, 10, 40, 20));
    EXPECT_FALSE(layout.getLastRects()[1].has_value()) << "a key without a control has an empty entry";

    // Shown later: the next build's check notices it.
    juce::Component late;
    missing.attach(late);
    window.addAndMakeVisible(late);
    late.setBounds(0, 100, 10, 10);
    // The loop above ended with no frame callback waiting, so attaching the late component would
    // go unnoticed without this build to start another check.
    layout.rebuild();
    frames.renderFrame();
    settle();
    EXPECT_EQ(layout.getBuildCount(), 5) << "the caller's build and one more for the new anchor";

    // Off forgets the rectangles, so on again rebuilds after its first check.
    layout.setActive(false);
    EXPECT_TRUE(layout.getLastRects().empty());
    layout.setActive(true);
    frames.renderFrame();
    settle();
    // Three more than before: one follows the check, which leaves two to come from switching off
    // and on.
    EXPECT_EQ(layout.getBuildCount(), 8);
}

TEST_F(EditorBottomComponentTest, PassThroughFlipsBetweenTwoClicksWithoutARebuild)
{
    juce::Component below, child;
    auto blocking = std::make_shared<ui::ValueNotifier<bool>>(true);
    window.addAndMakeVisible(below);
    below.setBounds(0, 0, 200, 200);
    // The child is handed over by plain pointer and declared earlier, so it outlives the barrier.
    // The test gives it neither bounds nor visibility; the hit at 50, 50 depends on the barrier
    // doing both.
    PassThroughIgnorePointer barrier(false, blocking);
    barrier.setContent(&child);
    window.addAndMakeVisible(barrier);
    barrier.setBounds(0, 0, 200, 200);

    EXPECT_EQ(window.getComponentAt(50, 50), &below) << "the observable's true lets the click through";
    // Nothing is laid out or rendered between this and the next hit test, so the barrier has to
    // read the value at the time of the click.
    blocking->setValue(false);
    EXPECT_EQ(window.getComponentAt(50, 50), &child) << "the very next click hits the child";
}

} // namespace
