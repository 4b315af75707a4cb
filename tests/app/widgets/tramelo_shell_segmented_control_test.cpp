/*
 * Exercises the segmented control in its plain and glass forms through taps, arrow keys and value
 * changes. The control reports a choice but does not adopt it: the selected index moves only when
 * the owner calls setValue, so several taps in one test are all judged against the same value. The
 * forms differ in what they report, since a tap on the segment already selected counts in the
 * plain form and not in the glass one. The last tests follow the sliding thumb and the glass touch
 * effect with and without animations.
 */
#include "app/widgets/tramelo_shell_segmented_control.h"

#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

class SegmentedControlTest : public tramelo::testing::KitTest
{
protected:
    // The bounds are needed because segment positions, and so the tap points, are worked out from
    // them. Reports from controls made in the same test all land in changes, so a test that
    // compares them separately must clear it in between.
    std::unique_ptr<TrameloShellSegmentedControl<juce::String>> make(juce::String value, std::vector<juce::String> items, bool glass)
    {
        auto c = std::make_unique<TrameloShellSegmentedControl<juce::String>>(value, items, [](const juce::String& s) { return s; },
                                                                              [this](const juce::String& s) { changes.push_back(s); },
                                                                              SegmentedControlView::Options { glass, false });
        c->setBounds(0, 0, 300, 50);
        return c;
    }

    void tap(SegmentedControlView& c, int index)
    {
        const auto p = c.getSegmentBounds(index).getCentre();
        const juce::MouseEvent down(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        c.mouseDown(down);
        c.mouseUp(down);
    }

    std::vector<juce::String> changes;
};

struct SegmentedControlCallbacks
{
    std::function<juce::String(const int&)> label;
    std::function<void(const int&)> changed;
};

TEST(SegmentedControlServices, AControlWithoutItsLabelsOrItsChangeReportIsRefused)
{
    using S = SegmentedControlCallbacks;
    // Starts from a complete set of callbacks for each entry, removes the one named and expects
    // the constructor to refuse. A fresh set each time keeps one removal from hiding another.
    tramelo::testing::expectEachRefused<S>({ { "labelBuilder", [](S& s) { s.label = nullptr; } }, { "onChanged", [](S& s) { s.changed = nullptr; } } },
                                           [] { return S { [](const int& i) { return juce::String(i); }, [](const int&) {} }; },
                                           [](S s) { TrameloShellSegmentedControl<int> control(1, { 1, 2 }, std::move(s.label), std::move(s.changed)); });
}

TEST_F(SegmentedControlTest, UnknownValueSelectsTheFirstSegment)
{
    for (bool glass : { false, true })
    {
        // The value is not among the items, so the control falls back to index 0 and getValue()
        // returns "A", not the string it was given.
        auto c = make("missing", { "A", "B", "C" }, glass);
        EXPECT_EQ(c->getSelectedIndex(), 0);
        EXPECT_EQ(c->getValue(), "A");
    }
}

TEST_F(SegmentedControlTest, PlainFormReportsEveryTapGlassFormOnlyChanges)
{
    auto plain = make("B", { "A", "B", "C" }, false);
    // Index 1 is "B", already selected, and the plain form reports it all the same. The same tap
    // on the glass form below gives neither a report nor a haptic, which leaves one of each there.
    tap(*plain, 1);
    tap(*plain, 2);
    EXPECT_EQ(changes, (std::vector<juce::String> { "B", "C" }));
    EXPECT_EQ(plain->getSelectedIndex(), 1) << "the owner sets the new value";
    EXPECT_EQ(haptics.size(), 2u);

    changes.clear();
    haptics.clear();
    auto glass = make("B", { "A", "B", "C" }, true);
    tap(*glass, 1);
    tap(*glass, 0);
    EXPECT_EQ(changes, (std::vector<juce::String> { "A" }));
    EXPECT_EQ(haptics, (std::vector<ui::HapticRequest> { ui::HapticRequest::selectionClick }));
}

// The library's Recent and Browse are a segmented control: with the keyboard
// the arrows move between the segments and Enter or Space takes the one
// reached, under the same rules as a tap.
TEST_F(SegmentedControlTest, ArrowsMoveBetweenSegmentsAndEnterOrSpaceTakesOne)
{
    const auto key = [](SegmentedControlView& c, int code) { return c.keyPressed(juce::KeyPress(code)); };
    for (bool glass : { false, true })
    {
        SCOPED_TRACE(glass ? "glass" : "plain");
        changes.clear();
        // Starting at index 1, Return takes B, two steps right reach 2 and stay there, and Space
        // takes C. Three steps left go 1, 0, 0, and Return takes A. The glass form drops B because
        // it is already the value. The position reached with the arrows is separate from the
        // selected index, which stays 1 throughout.
        auto c = make("B", { "A", "B", "C" }, glass);
        EXPECT_TRUE(c->getWantsKeyboardFocus());
        EXPECT_FALSE(c->getMouseClickGrabsKeyboardFocus());
        EXPECT_TRUE(key(*c, juce::KeyPress::returnKey)) << "starts on the selected segment";
        EXPECT_TRUE(key(*c, juce::KeyPress::rightKey));
        EXPECT_TRUE(key(*c, juce::KeyPress::rightKey)) << "stays on the last";
        EXPECT_TRUE(key(*c, juce::KeyPress::spaceKey));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(key(*c, juce::KeyPress::leftKey));
        EXPECT_TRUE(key(*c, juce::KeyPress::returnKey));
        EXPECT_FALSE(key(*c, 'a'));
        EXPECT_EQ(changes, glass ? (std::vector<juce::String> { "C", "A" }) : (std::vector<juce::String> { "B", "C", "A" }));
        EXPECT_EQ(c->getSelectedIndex(), 1) << "the owner sets the value";
    }
    auto lone = make("A", { "A" }, true);
    EXPECT_FALSE(lone->getWantsKeyboardFocus()) << "a lone caption is no control";
}

TEST_F(SegmentedControlTest, GlassSingleItemCannotChange)
{
    auto single = make("Only", { "Only" }, true);
    tap(*single, 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(single->getTitle(), "Only");
}

TEST_F(SegmentedControlTest, ThumbSlidesWithAnimationsAndJumpsWithReducedMotion)
{
    auto c = make("A", { "A", "B", "C" }, false);
    c->setValue("C");
    EXPECT_FALSE(c->isThumbMoving());
    EXPECT_FLOAT_EQ(c->getThumbBounds().getX(), c->getSegmentBounds(2).getX());

    enableAnimations();
    c->setValue("A");
    EXPECT_TRUE(c->isThumbMoving());
    // Right after the change the thumb is still to the right of segment 0, since it sets out from
    // C. A jump would already have put it at the target.
    EXPECT_GT(c->getThumbBounds().getX(), c->getSegmentBounds(0).getX());
    EXPECT_TRUE(pumpUntil([&] { return ! c->isThumbMoving(); }));
    EXPECT_FLOAT_EQ(c->getThumbBounds().getX(), c->getSegmentBounds(0).getX());
}

TEST_F(SegmentedControlTest, GlassFormRespondsToTouchOnlyWithAnimations)
{
    // Presses without releasing and returns the event for the release, so the caller can look at
    // the effect while the press is held.
    const auto pressOn = [](SegmentedControlView& c, int index)
    {
        const auto p = c.getSegmentBounds(index).getCentre();
        c.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false));
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    };

    auto still = make("A", { "A", "B" }, true);
    still->mouseUp(pressOn(*still, 1));
    EXPECT_FLOAT_EQ(still->getGlassInteraction(), 0.0f) << "reduced motion: no touch effect";

    useFakeClock();
    enableAnimations();
    auto glass = make("A", { "A", "B" }, true);
    const auto up = pressOn(*glass, 1);
    // 300 ms has to be enough for the effect to reach its full value, and the same again after the
    // release for it to fade to 0.
    advance(300);
    EXPECT_FLOAT_EQ(glass->getGlassInteraction(), 1.0f);
    glass->mouseUp(up);
    advance(300);
    EXPECT_FLOAT_EQ(glass->getGlassInteraction(), 0.0f);
    // One "B" comes from the still control and one from the animated one. Both keep the value "A",
    // so the tap on index 1 is a change for each.
    EXPECT_EQ(changes, (std::vector<juce::String> { "B", "B" })) << "with or without the effect, the choice is the same";

    // The plain form has no glass to react, and a single segment offers no choice. Both are
    // pressed with animations on, so reduced motion cannot be what keeps the effect at 0.
    std::vector<std::unique_ptr<TrameloShellSegmentedControl<juce::String>>> without;
    without.push_back(make("A", { "A", "B" }, false));
    without.push_back(make("Only", { "Only" }, true));
    for (auto& owned : without)
    {
        pressOn(*owned, 0);
        advance(300);
        EXPECT_FLOAT_EQ(owned->getGlassInteraction(), 0.0f) << "the plain form and a lone caption have none";
    }
}

} // namespace
