/*
 * Drives a slider and a range slider with made-up wheel events and checks the values their
 * callbacks receive. A wheel event becomes a step, the range over its divisions, times a
 * multiplier chosen by the modifier keys; the result is kept inside the range before it is
 * reported. The multipliers come from a store shared by the whole process, so the wheel fixture
 * resets it after each test. Wheel tests call the component directly and need no window, while the
 * tests of what a screen reader hears and sets show the slider first.
 */
#include "app/widgets/desktop_scrollable_slider.h"

#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/xvfb_window_fixture.h"

#include <cmath>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// Records the wheel events that reach it: the page around a slider.
struct Page : juce::Component
{
    // JUCE's default handler hands a wheel event on to the parent, so a count here means the
    // slider let it through. The base is not called, and the event ends here.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++scrolled; }
    int scrolled = 0;
};

class ScrollableSliderTest : public tramelo::testing::KitTest
{
protected:
    void TearDown() override
    {
        // The store outlives the test. Left at the 8.0 one test puts in it, a plain notch
        // elsewhere would move by 0.08 where 0.01 is expected.
        DesktopSliderWheelSensitivityStore::setCurrent({});
        KitTest::TearDown();
    }

    // One wheel notch over the component: towards the user (dy > 0 in pixels) or away.
    static void wheel(juce::Component& c, double pixelsTowardsUser, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> p(10, 5);
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0, 0, 0, 0, &c, &c,
                                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 0, false);
        juce::MouseWheelDetails details {};
        // JUCE counts movement away from the user as positive, hence the sign. Dividing by 256, a
        // power of two, loses no precision, so one pixel stays exactly one pixel for the test of
        // the smallest movement; a notch of 50 becomes 0.1953125.
        details.deltaY = static_cast<float>(-pixelsTowardsUser / 256.0);
        c.mouseWheelMove(e, details);
    }
    static constexpr double notch = 50.0;

    std::vector<std::string> calls;
    // Logs the three callbacks in the order they come. Six decimals hide floating-point noise, so
    // that whole strings can be compared.
    DesktopScrollableSlider::Parameters recorded(double value, double min, double max, std::optional<int> divisions)
    {
        DesktopScrollableSlider::Parameters p;
        p.value = value;
        p.min = min;
        p.max = max;
        p.divisions = divisions;
        p.onChangeStart = [this](double v) { calls.push_back("start " + juce::String(v, 6).toStdString()); };
        p.onChanged = [this](double v) { calls.push_back("changed " + juce::String(v, 6).toStdString()); };
        p.onChangeEnd = [this](double v) { calls.push_back("end " + juce::String(v, 6).toStdString()); };
        return p;
    }
};

// Without divisions, or with 0 of them, the range is cut into 100: 1.7 / 100 = 0.017. An empty
// range or a limit that is not a number gives a step of 0 and not an error. Of several modifiers
// held together one decides: control comes before shift, and shift before alt.
TEST_F(ScrollableSliderTest, StepIsTheRangeOverDivisionsTimesTheModifiersMultiplier)
{
    EXPECT_DOUBLE_EQ(desktopSliderScrollStep(0, 3, 300), 0.01);
    EXPECT_DOUBLE_EQ(desktopSliderScrollStep(-2, -0.3, 17), 0.1);
    EXPECT_DOUBLE_EQ(desktopSliderScrollStep(-2, -0.3, std::nullopt), 0.017);
    EXPECT_DOUBLE_EQ(desktopSliderScrollStep(0, 1, 0), 0.01);
    EXPECT_EQ(desktopSliderScrollStep(1, 1, 10), 0.0);
    EXPECT_EQ(desktopSliderScrollStep(0, std::nan(""), 10), 0.0);

    struct Case
    {
        juce::ModifierKeys mods;
        double moved;
    };
    const std::vector<Case> cases {
        { {}, 0.01 },
        { juce::ModifierKeys::ctrlModifier, 0.05 },
        { juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), 0.05 },
        { juce::ModifierKeys::shiftModifier, 0.001 },
        { juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::altModifier), 0.001 },
        { juce::ModifierKeys::altModifier, 0.0025 },
    };
    for (const auto& c : cases)
    {
        // Lies outside the range, so a callback that never came can't pass for a value.
        double got = -1;
        auto p = recorded(1.5, 0, 3, 300);
        p.onChanged = [&got](double v) { got = v; };
        DesktopScrollableSlider slider(p);
        wheel(slider, -notch, c.mods); // away from the user: up
        // The base step is 3 / 300 = 0.01; control makes it 5 times as large, shift a tenth and
        // alt a quarter.
        EXPECT_NEAR(got - 1.5, c.moved, 1e-12) << c.mods.getRawFlags();
        wheel(slider, notch, c.mods);
        // The second notch starts from the value the first one left, though no host set it. Shift
        // moves by 0.001, far less than a division of 0.01, so snapping would lose the movement.
        EXPECT_NEAR(got, 1.5, 1e-12); // does not snap to divisions
    }
    const auto meta = DesktopSliderWheelSensitivity().multiplierForKeyboard({ .meta = true, .shift = true });
    EXPECT_EQ(meta, 5.0);
}

// 2.995 + 0.01 is past the end and is cut to 3. The start callback carries the value before the
// step, the other two the value after it. A wheel event that can't change the value calls none of
// them, not even the start.
TEST_F(ScrollableSliderTest, CallsStartChangeAndEndInOrderAndNothingAtTheEdgeOrBelowAPixel)
{
    DesktopScrollableSlider slider(recorded(2.995, 0, 3, 300));
    wheel(slider, -notch);
    EXPECT_EQ(calls, (std::vector<std::string> { "start 2.995000", "changed 3.000000", "end 3.000000" }));
    calls.clear();
    wheel(slider, -notch); // at max
    wheel(slider, 0.9);    // a trackpad's small vertical movement
    wheel(slider, -0.99);
    EXPECT_TRUE(calls.empty());
    // Exactly one pixel is enough, and each wheel event is a complete gesture with its own start
    // and end.
    wheel(slider, 1.0);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ScrollableSliderTest, AnEnabledSliderKeepsTheWheelADisabledOnePassesItOn)
{
    Page page;
    page.setBounds(0, 0, 200, 100);
    auto enabled = recorded(1, 0, 3, 300);
    DesktopScrollableSlider slider(enabled);
    page.addAndMakeVisible(slider);
    slider.setBounds(0, 0, 200, 20);
    wheel(slider, notch);
    EXPECT_EQ(page.scrolled, 0);
    EXPECT_FALSE(calls.empty());

    auto disabled = recorded(1, 0, 3, 300);
    // A missing onChanged is what disables the slider; the start and end callbacks are still set
    // and must stay silent too.
    disabled.onChanged = nullptr;
    slider.setParameters(disabled);
    calls.clear();
    wheel(slider, notch);
    wheel(slider.slider(), notch); // arriving on the inner slider, too
    // One for each of the two events: the inner slider's reaches the page once, neither swallowed
    // nor passed on twice.
    EXPECT_EQ(page.scrolled, 2);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(slider.slider().isEnabled());
}

// Accessibility handlers exist only in a window: a slider shown on a private X server.
class ScrollableSliderWindowTest : public tramelo::testing::XvfbWindowTest
{
};

// The two texts fall back on each other: the bubble prefers the label, the reader prefers the
// spoken form, and each takes the other where its own is absent.
TEST_F(ScrollableSliderWindowTest, TheBubbleShowsTheLabelAndScreenReadersHearTheSpokenForm)
{
    const struct
    {
        const char* what;
        std::optional<std::string> label;
        bool spoken;
        juce::String bubble, heard;
    } cases[] = {
        { "both", "L 20", true, "L 20", "spoken 0.25" },
        { "label only", "L 20", false, "L 20", "L 20" },
        { "spoken form only", std::nullopt, true, "spoken 0.25", "spoken 0.25" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DesktopScrollableSlider::Parameters p;
        p.value = 0.25;
        p.onChanged = [](double) {};
        p.label = c.label;
        if (c.spoken)
            p.semanticFormatterCallback = [](double v) { return "spoken " + juce::String(v).toStdString(); };
        DesktopScrollableSlider slider(p);
        slider.setBounds(0, 0, 200, 20);
        // Has to come before the handler is asked for, which would otherwise be null.
        ASSERT_TRUE(showWindow(slider));
        EXPECT_EQ(slider.slider().getTextFromValue(0.25), c.bubble);
        auto* handler = slider.slider().getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        ASSERT_NE(handler->getValueInterface(), nullptr);
        EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), c.heard);
    }
}

TEST_F(ScrollableSliderWindowTest, ADisabledSliderIsReadOnlyToReadersAndTakesNoValueFromThem)
{
    std::vector<double> changes;
    const struct
    {
        const char* what;
        bool inert, underDisabledParent;
    } cases[] = {
        { "inert (no onChanged)", true, false },
        { "under a disabled view (a read-only control)", false, true },
        { "enabled", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        changes.clear();
        DesktopScrollableSlider::Parameters p;
        p.value = 0.25;
        if (! c.inert)
            p.onChanged = [&](double v) { changes.push_back(v); };
        // Declared before the slider, so the slider is destroyed first and leaves a parent that
        // still exists.
        juce::Component holder;
        holder.setBounds(0, 0, 200, 20);
        DesktopScrollableSlider slider(p);
        slider.setBounds(holder.getLocalBounds());
        holder.addAndMakeVisible(slider);
        ASSERT_TRUE(showWindow(holder));
        auto* handler = slider.slider().getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        auto* value = handler->getValueInterface();
        ASSERT_NE(value, nullptr);
        // Changed after the handler was fetched, so the handler has to look at the enabled state
        // when it is used and not when it is created.
        holder.setEnabled(! c.underDisabledParent);
        const bool disabled = c.inert || c.underDisabledParent;
        EXPECT_EQ(value->isReadOnly(), disabled);
        value->setValue(0.75);
        value->setValueAsString("0.5");
        EXPECT_NEAR(slider.slider().getValue(), disabled ? 0.25 : 0.5, 1e-9) << "the thumb";
        EXPECT_NEAR(value->getCurrentValue(), disabled ? 0.25 : 0.5, 1e-9) << "what the reader hears";
        // An enabled slider reports both settings, 0.75 and then 0.5, and ends at the second.
        EXPECT_EQ(changes.size(), disabled ? 0u : 2u);
    }
}

// A slider that speaks a form of its owner's own ("80" for 0.8) cannot read
// a reader's text back by its leading number: without the owner's reading it
// takes none, rather than set another value.
TEST_F(ScrollableSliderWindowTest, ASpokenFormWithoutItsReadingTakesNoTextFromAReader)
{
    std::vector<double> changes;
    DesktopScrollableSlider::Parameters p;
    p.value = 0.25;
    p.onChanged = [&](double v) { changes.push_back(v); };
    // Speaks 0.25 as "25". Without such a formatter the previous test's "0.5" was accepted as
    // text, so the formatter is what makes the difference.
    p.semanticFormatterCallback = [](double v) { return std::to_string(static_cast<int>(v * 100.0)); };
    DesktopScrollableSlider slider(p);
    slider.setBounds(0, 0, 200, 20);
    ASSERT_TRUE(showWindow(slider));
    auto* handler = slider.slider().getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    auto* value = handler->getValueInterface();
    ASSERT_NE(value, nullptr);
    value->setValueAsString("80");
    EXPECT_NEAR(slider.slider().getValue(), 0.25, 1e-9);
    EXPECT_TRUE(changes.empty());
}

// A multiplier of 50 is cut to 8 when stored, while the coarse 2.0 is within the limits and kept.
// With no divisions a notch is then 0.01 * 8 = 0.08.
TEST_F(ScrollableSliderTest, TheStoredSensitivityIsSanitisedAndUsed)
{
    DesktopSliderWheelSensitivityStore::setCurrent(DesktopSliderWheelSensitivity().copyWith({ .normal = 50.0, .coarse = 2.0 }));
    EXPECT_EQ(DesktopSliderWheelSensitivityStore::current().normal(), 8.0);
    EXPECT_EQ(DesktopSliderWheelSensitivityStore::multiplierForKeyboard({ .control = true }), 2.0);
    double got = 0;
    auto p = recorded(0, 0, 1, std::nullopt);
    p.onChanged = [&got](double v) { got = v; };
    DesktopScrollableSlider slider(p);
    wheel(slider, -notch);
    EXPECT_NEAR(got, 0.08, 1e-12);
}

// Both ends move by the same amount, limited by the room left ahead of them. From 110..125 the
// step is 127 / 127 * 5 = 5, but 127 - 125 = 2 remain, giving 112..127, still 15 wide. With no
// room left nothing is called.
TEST_F(ScrollableSliderTest, TheRangeMovesAsAWholeAndIsPinnedWithItsWidth)
{
    struct Case
    {
        double start, end, min, max;
        std::optional<int> divisions;
        double pixelsTowardsUser;
        juce::ModifierKeys mods;
        std::optional<std::pair<double, double>> expected;
    };
    const std::vector<Case> cases {
        { 0.2, 0.5, 0, 1, std::nullopt, -notch, {}, std::pair { 0.21, 0.51 } },
        { 0.7, 1.0, 0, 1, std::nullopt, -notch, {}, std::nullopt },
        { 0.0, 0.3, 0, 1, std::nullopt, notch, {}, std::nullopt },
        { 110, 125, 0, 127, 127, -notch, juce::ModifierKeys::ctrlModifier, std::pair { 112.0, 127.0 } },
        { 2, 10, 0, 127, 127, notch, juce::ModifierKeys::ctrlModifier, std::pair { 0.0, 8.0 } },
        { 0.2, 0.5, 0, 1, std::nullopt, 0.5, {}, std::nullopt },
    };
    for (const auto& c : cases)
    {
        std::optional<std::pair<double, double>> got;
        DesktopScrollableRangeSlider slider({ c.start, c.end, [&got](double s, double e) { got = std::pair { s, e }; }, c.min, c.max, c.divisions });
        wheel(slider, c.pixelsTowardsUser, c.mods);
        // Must hold before the values are read: past this line, a result that exists has an
        // expected one to compare with.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.start << ".." << c.end;
        if (got)
        {
            EXPECT_NEAR(got->first, c.expected->first, 1e-9);
            EXPECT_NEAR(got->second, c.expected->second, 1e-9);
        }
    }
    // Unlike the single slider, which a missing callback merely disables, the range slider refuses
    // to be built without one.
    EXPECT_THROW(DesktopScrollableRangeSlider({ 0, 1, nullptr, 0, 1, std::nullopt }), std::invalid_argument);
}

} // namespace
