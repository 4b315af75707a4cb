// The equaliser faders and band tabs: value texts and widths, the values a
// drag yields on log and linear scales, reset and automate clicks, the empty
// row, the page box heights and the tab bar following the caller's index.
#include "app/widgets/effects_panel/eq_faders.h"

#include "app/ui/kit_text.h"
#include "app/widgets/editor_panel_ui.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
using namespace widgets;

// Builds a synthetic event to hand straight to a component's mouse methods, bypassing real pointer
// dispatch. Down position equals current position and down time equals event time, so it reads as
// a click in place, not a drag. Pass clicks = 2 for a double click.
juce::MouseEvent clickOn(juce::Component& c, juce::ModifierKeys mods, int clicks = 1)
{
    const juce::Point<float> p(4, 4);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0, 0, 0, 0, &c, &c, now, p, now, clicks,
                            false);
}

// Logs the fader callbacks as text in the order they fire, so one vector comparison checks order,
// count and values. The lambdas capture this, so a recorder must stay at its address and outlive
// each fader built from it.
struct FaderRecorder
{
    std::vector<std::string> calls;

    EqFaderCallbacks callbacks(bool withReset = true)
    {
        EqFaderCallbacks c;
        // The start value is dropped; only the place of "start" in the sequence is checked.
        // Changed and end values are written with three decimals, so expected strings need the
        // same form.
        c.onChangeStart = [this](double) { calls.push_back("start"); };
        c.onChanged = [this](double v) { calls.push_back("change " + juce::String(v, 3).toStdString()); };
        c.onChangeEnd = [this](double v) { calls.push_back("end " + juce::String(v, 3).toStdString()); };
        if (withReset)
            c.onReset = [this] { calls.push_back("reset"); };
        c.onEnterValue = [this] { calls.push_back("enter"); };
        c.onAutomate = [this](juce::Point<int>) { calls.push_back("automate"); };
        return c;
    }
};

// Accepts the fader itself or a parent holding it, since a wrap may put it inside another
// component. It throws when none is found because a reference can't be null; the exception fails
// the test instead of crashing it.
EqVerticalFader& faderIn(juce::Component& c)
{
    auto* f = dynamic_cast<EqVerticalFader*>(&c);
    if (f == nullptr)
        f = testing::findView<EqVerticalFader>(c);
    if (f == nullptr)
        throw std::runtime_error("no fader");
    return *f;
}

class EqFadersTest : public testing::KitTest
{
protected:
    // Fresh for each test, and destroyed after the test body's local views, so their callbacks
    // never point at a dead recorder.
    FaderRecorder rec;
};

TEST(EqFaderTexts, ValueTextsAndDefaultWidthsFollowTheUnit)
{
    EXPECT_EQ(eqFaderValueText(60, "Hz"), "60 Hz");
    EXPECT_EQ(eqFaderValueText(2000, "Hz"), "2k Hz");
    EXPECT_EQ(eqFaderValueText(1, "Q"), "1.00 Q");
    EXPECT_EQ(eqFaderValueText(0, "dB"), "0.0 dB");
    EXPECT_EQ(eqFaderValueText(50, "%"), "50 %");
    EXPECT_EQ(eqFaderDefaultWidth("Hz"), 72.0);
    EXPECT_EQ(eqFaderDefaultWidth("dB"), 68.0);
    EXPECT_EQ(eqFaderDefaultWidth("Q"), 56.0);
}

TEST_F(EqFadersTest, AFaderShowsItsValueAndMapsDragPositionsOnItsScale)
{
    // On the log scale the position is log(value / min) / log(max / min): log(1000 / 20) /
    // log(20000 / 20) = 1.699 / 3 = 0.566. A linear scale would put 1000 Hz near 0.05.
    auto log = verticalFader("Band 1", 1000, 20, 20000, 1000.0, "Hz", rec.callbacks(), {}, { true, std::nullopt });
    auto& f = faderIn(*log);
    EXPECT_EQ(f.getWidth(), 72);
    EXPECT_EQ(f.fields().valueText, "1k Hz");
    EXPECT_NEAR(f.getSlider().parameters().value, 0.566, 0.0005);
    EXPECT_EQ(f.getSlider().parameters().divisions, 200);
    EXPECT_EQ(f.getReadout().getOptions().tooltip, "Enter value");

    const auto& p = f.getSlider().parameters();
    p.onChangeStart(0.566);
    // The slider reports positions from 0 to 1, and the fader turns them into values. One step of
    // 200 gives 20 × 1000^(1/200) = 20.703, and position 1.0 gives the maximum.
    p.onChanged(1.0 / 200);
    p.onChangeEnd(1.0);
    EXPECT_EQ(rec.calls, (std::vector<std::string> { "start", "change 20.703", "end 20000.000" }));

    rec.calls.clear();
    auto linear = verticalFader("Low", -6, -24, 24, 0.0, "dB", rec.callbacks(), {});
    auto& lf = faderIn(*linear);
    EXPECT_EQ(lf.getWidth(), 68);
    // Linear position: (-6 + 24) / 48 = 0.375, which a double holds exactly, so plain equality
    // works.
    EXPECT_EQ(lf.getSlider().parameters().value, 0.375);
    // -24 + 101 × 48 / 200 = 0.24, one step above the centre at step 100.
    lf.getSlider().parameters().onChanged(101.0 / 200);
    EXPECT_EQ(rec.calls, (std::vector<std::string> { "change 0.240" })) << "min + k × range / 200";

    // With min equal to max the range is zero, and dividing by it would give NaN as the slider
    // position.
    auto flat = verticalFader("Flat", 3, 3, 3, 0.0, "dB", rec.callbacks(), {});
    EXPECT_EQ(faderIn(*flat).getSlider().parameters().value, 0.0) << "equal bounds rest at 0, not NaN";
}

// The fader's slider runs over positions; a reader hears and gives the
// value as the readout writes it, under the fader's caption.
class EqFaderReaderTest : public testing::XvfbWindowTest
{
};

TEST_F(EqFaderReaderTest, AReaderHearsAndSetsTheValueInItsUnitUnderTheCaption)
{
    const struct
    {
        const char* caption;
        double value, min, max;
        const char* unit;
        bool logarithmic;
        const char* heard;
        const char* text;
        // Empty means the text holds no number, so no change may be reported. The "-30" row has no
        // unit and lies below the range, so it is still read and then clamped to -24.
        std::optional<double> set;
        // One of the 200 log steps multiplies the value by about 1.035, some 69 Hz at 2000 Hz, so
        // the nearest step can miss by about 35 Hz. The linear targets sit on a step, hence the
        // tiny tolerance.
        double tolerance;
    } cases[] = {
        { "Band 1", 1000, 20, 20000, "Hz", true, "1k Hz", "2k Hz", 2000.0, 40.0 },
        { "Band 1", 1000, 20, 20000, "Hz", true, "1k Hz", "loud", std::nullopt, 0.0 },
        { "Low", -6, -24, 24, "dB", false, "-6.0 dB", "+12 dB", 12.0, 1e-9 },
        { "Low", -6, -24, 24, "dB", false, "-6.0 dB", "-30", -24.0, 1e-9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.caption) + " " + c.text);
        std::vector<double> changes;
        EqFaderCallbacks callbacks;
        callbacks.onChangeStart = [](double) {};
        callbacks.onChanged = [&](double v) { changes.push_back(v); };
        callbacks.onChangeEnd = [](double) {};
        auto view = verticalFader(c.caption, c.value, c.min, c.max, 0.0, c.unit, callbacks, {}, { c.logarithmic, std::nullopt });
        auto& fader = faderIn(*view);
        view->setBounds(0, 0, view->getWidth(), view->getHeight());
        // JUCE gives a component an accessibility handler only once it sits in a native window, so
        // the view must be shown before the handler is fetched.
        ASSERT_TRUE(showWindow(*view));
        auto* node = fader.getSlider().slider().getAccessibilityHandler();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->getTitle(), c.caption);
        auto* value = node->getValueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getCurrentValueAsString(), c.heard);
        value->setValueAsString(c.text);
        if (! c.set.has_value())
        {
            EXPECT_TRUE(changes.empty()) << "no number: nothing moves";
            // Leaves before c.set is dereferenced, as it is empty in this case.
            continue;
        }
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_NEAR(changes[0], *c.set, c.tolerance) << "within the track's step";
    }
}

TEST_F(EqFadersTest, AWheelNotchMovesByAtLeastTheEnginesOwnStep)
{
    const struct
    {
        const char* what;
        double value, min, max;
        const char* unit;
        EqVerticalFaderOptions options;
        double notches;
        // One notch is a whole gesture: start, one change, end. For the gain, 1/200 of 48 dB is
        // 0.24, which an interval of 0.25 turns into 0.25; without an interval 0.24 stands.
        std::vector<std::string> calls;
    } cases[] = {
        // 1/200 of 0.1..10 is 0.0495, which the engine's 0.1 step rounds back.
        { "Q up", 1.0, 0.1, 10.0, "Q", { .interval = 0.1 }, 1, { "start", "change 1.100", "end 1.100" } },
        { "Q down", 1.0, 0.1, 10.0, "Q", { .interval = 0.1 }, -1, { "start", "change 0.900", "end 0.900" } },
        { "a gain lands on its quarter-dB grid", 0.0, -24.0, 24.0, "dB", { .interval = 0.25 }, 1, { "start", "change 0.250", "end 0.250" } },
        { "no grid: 1/200 of the travel", 0.0, -24.0, 24.0, "dB", {}, 1, { "start", "change 0.240", "end 0.240" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        rec.calls.clear();
        auto view = verticalFader("Band 1", c.value, c.min, c.max, std::nullopt, c.unit, rec.callbacks(), {}, c.options);
        auto& slider = faderIn(*view).getSlider();
        juce::MouseWheelDetails notch {};
        // The sign of deltaY sets the direction: positive raises the value, negative lowers it.
        notch.deltaY = static_cast<float>(c.notches * 50.0 / 256.0);
        slider.mouseWheelMove(clickOn(slider, {}), notch);
        EXPECT_EQ(rec.calls, c.calls);
    }
}

TEST_F(EqFadersTest, DoubleClickResetsOnlyWithADefaultAndRightClickAutomates)
{
    auto withDefault = verticalFader("Mid", 3, -24, 24, 0.0, "dB", rec.callbacks(), {});
    auto& f = faderIn(*withDefault);
    home.addAndMakeVisible(f);
    f.setTopLeftPosition(10, 10);
    // The listener is called directly, with the slider and then the caption as the event's
    // component, so both areas are shown to share the same click handling.
    f.getClicks().mouseDoubleClick(clickOn(f.getSlider().slider(), {}, 2));
    f.getClicks().mouseDown(clickOn(f.getCaption(), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(rec.calls, (std::vector<std::string> { "reset", "automate" }));

    rec.calls.clear();
    // The recorder still supplies onReset here. The missing default value alone must keep the
    // double click silent.
    auto without = verticalFader("Mid", 3, -24, 24, std::nullopt, "dB", rec.callbacks(), {});
    auto& g = faderIn(*without);
    home.addAndMakeVisible(g);
    g.getClicks().mouseDoubleClick(clickOn(g.getSlider().slider(), {}, 2));
    EXPECT_TRUE(rec.calls.empty()) << "no default: a double tap sends nothing";
}

TEST_F(EqFadersTest, TheReadoutEntersAValueAndWrapIsAppliedLast)
{
    // A JUCE parent doesn't own its children, so the wrapper keeps the fader alive through inner.
    struct Holder : juce::Component
    {
        std::unique_ptr<juce::Component> inner;
    };
    bool wrapped = false;
    EqControlWrap wrap = [&wrapped](std::unique_ptr<juce::Component> c) -> std::unique_ptr<juce::Component> {
        wrapped = true;
        auto box = std::make_unique<Holder>();
        // Must come before the move on the next line, which leaves c null.
        box->addAndMakeVisible(*c);
        box->inner = std::move(c);
        return box;
    };
    auto w = verticalFader("Band 2", 1, 0.1, 20, 1.0, "Q", rec.callbacks(), wrap);
    EXPECT_TRUE(wrapped);
    auto& f = faderIn(*w);
    EXPECT_EQ(f.getWidth(), 56);
    f.getReadout().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(rec.calls, (std::vector<std::string> { "enter" }));
}

TEST_F(EqFadersTest, ARowWithoutFadersSaysNoControlsAndAFullOneScalesDown)
{
    auto empty = buildEqFaderRow({});
    EXPECT_EQ(empty->getPreferredHeight(300), 216);
    ASSERT_NE(empty->getEmptyText(), nullptr);
    EXPECT_EQ(dynamic_cast<ui::KitText*>(empty->getEmptyText())->getText(), "No controls");

    std::vector<EqFaderSpec> faders(4);
    for (int i = 0; i < 4; ++i)
        faders[static_cast<std::size_t>(i)] = { "Band " + std::to_string(i + 1), 0, -24, 24, 0.0, "dB", false, rec.callbacks(), {} };
    auto row = buildEqFaderRow(faders);
    row->setBounds(0, 0, 200, 216);
    // The faders keep their 72-pixel bounds while the row shrinks, so the scale is checked apart
    // from the widths.
    EXPECT_FLOAT_EQ(row->getScale(), 200.0f / 288.0f) << "four 72-wide faders scaled to 200";
    // A dB fader built alone is 68 wide by default; the row overrides that.
    EXPECT_EQ(row->getFaders()[0]->getWidth(), 72) << "every EQ Parametric fader is 72 wide";
    row->setBounds(0, 0, 600, 216);
    EXPECT_EQ(row->getScale(), 1.0f) << "never scaled up";
    // Four faders leave five gaps, counting both edges: 312 / 5 = 62.4, placed at 62.
    EXPECT_EQ(row->getFaders()[0]->getBoundsInParent().getX(), 62) << "spread evenly: (600 - 288) / 5";
}

TEST_F(EqFadersTest, TheTabsShowThePageOfTheCallersIndexAndTheBarFollowsAtOnce)
{
    std::vector<int> tapped;
    // Makes a new set on each call, since the filter rows are held by unique_ptr and can't be
    // copied. The first fader differs on each page (0.0 dB, 60 Hz, 1.00 Q), so its text tells
    // which page is showing.
    const auto fields = [&](int index, bool filterRows) {
        EqParametricTabsWidget::Fields f;
        f.gainFaders = { { "Band 1", 0, -24, 24, 0.0, "dB", false, rec.callbacks(), {} } };
        f.frequencyFaders = { { "Band 1", 60, 20, 20000, 60.0, "Hz", true, rec.callbacks(), {} } };
        f.qFaders = { { "Band 1", 1, 0.1, 20, 1.0, "Q", false, rec.callbacks(), {} },
                     { "Band 2", 2, 0.1, 20, 1.0, "Q", false, rec.callbacks(), {} } };
        if (filterRows)
            f.filterRows.push_back(std::make_unique<juce::Component>());
        f.selectedIndex = index;
        f.onTabChanged = [&tapped](int i) { tapped.push_back(i); };
        return f;
    };
    const auto text = [](EqParametricTabsWidget& t) { return faderIn(*t.getPage().getRow().getFaders()[0]).fields().valueText; };

    auto tabs = buildEqParametricTabs(fields(1, true));
    tabs->setBounds(0, 0, 400, 500);
    EXPECT_EQ(tabs->getPageBoxHeight(), 380);
    EXPECT_EQ(tabs->getPreferredHeight(400), 30 + 10 + 380);
    EXPECT_EQ(text(*tabs), "60 Hz");
    EXPECT_EQ(tabs->getPage().getExtraControls().size(), 1u);

    // Filter rows raise the box to 380 only on page 1; pages 0 and 2 stay at 216 even when rows
    // are given. Index 7 is clamped to the last page, 2.
    const struct
    {
        int index;
        bool rows;
        int box;
        std::string first;
        int bar;
    } cases[] = { { 1, false, 216, "60 Hz", 1 }, { 0, true, 216, "0.0 dB", 0 }, { 2, true, 216, "1.00 Q", 2 }, { 7, false, 216, "1.00 Q", 2 } };
    // All cases update the same widget, so order matters: the first only drops the filter rows,
    // and the last leaves page 2 showing for the tap below.
    for (const auto& c : cases)
    {
        tabs->update(fields(c.index, c.rows));
        EXPECT_EQ(tabs->getPageBoxHeight(), c.box) << c.index;
        EXPECT_EQ(text(*tabs), c.first) << c.index;
        EXPECT_EQ(tabs->getTabBarIndex(), c.bar) << "moved at once by an outside change";
        EXPECT_FALSE(tabs->isTabBarAnimating());
    }

    // A tap moves the bar and reports; the page waits for the caller.
    auto& bar = tabs->getTabBar();
    // A sixth of the width is the middle of the first of three equal tabs, so the tap means index
    // 0.
    const juce::Point<float> p(bar.getWidth() / 6.0f, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    bar.mouseUp(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &bar, &bar, now, p, now, 1, false));
    EXPECT_EQ(tapped, std::vector<int> { 0 });
    EXPECT_EQ(tabs->getTabBarIndex(), 0);
    EXPECT_EQ(text(*tabs), "1.00 Q") << "the page still follows the caller's index";

    EqParametricTabsWidget::Fields noCallback = fields(0, false);
    noCallback.onTabChanged = nullptr;
    // The missing callback is rejected when the tabs are built, not at the first tap. Fields is
    // moved in because its filter rows make it move-only.
    EXPECT_THROW(buildEqParametricTabs(std::move(noCallback)), std::invalid_argument);
}

} // namespace
} // namespace tramelo
