// The gain and pan sliders: the position curve, readouts, the immediate
// commits of the step buttons and the reset, the adjust dialogs, and goldens
// of both gain layouts, the pan slider and their dialogs. Regenerate the goldens with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/PrettySliderSnapshot*'
#include "app/widgets/pretty_sliders.h"

#include "app/ui/long_press.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/fake_scheduler.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
namespace ps = widgets::pretty_slider;

// What a slider reported, in order: "start 1.0000", "changed 2.0000", ...
struct Reports
{
    // Each entry is the callback's kind and its value, in call order. A whole edit leaves three
    // entries (start, changed, end), so the tests read the committed value at index 2 or at the
    // back.
    std::vector<std::pair<std::string, double>> calls;

    // Adds the three callbacks to a copy of the options, so one set of options can be wired again
    // and again. The callbacks hold a plain pointer to this object: it must outlive the sliders
    // given the result, and must not be moved or copied in the meantime.
    template <typename Options>
    Options wire(Options o)
    {
        o.onChangeStart = [this](double v) { calls.emplace_back("start", v); };
        o.onChanged = [this](double v) { calls.emplace_back("changed", v); };
        o.onChangeEnd = [this](double v) { calls.emplace_back("end", v); };
        return o;
    }
};

// The options come without callbacks, and the slider's constructor throws on those, so the tests
// pass them through Reports::wire first. The value is a gain on the 0 to 3 scale, where 2.0 is 0
// dB; it is neither decibels nor a track position.
PrettyGainSlider::Options gainAt(double value, bool stacked = false)
{
    PrettyGainSlider::Options o;
    o.value = value;
    o.stacked = stacked;
    return o;
}

// The value runs from 0 (full left) over 0.5 (centre) to 1 (full right), so one percent of pan is
// 0.005.
PrettyStereoSlider::Options panAt(double value)
{
    PrettyStereoSlider::Options o;
    o.value = value;
    o.label = "Pan";
    return o;
}

// Three scales meet here: the gain the owner holds, the position on the track and decibels. The
// tests below build their expected values with these functions, so their anchors are pinned here
// as plain numbers.
TEST(PrettySliderMath, TheGainPositionCurveAndTheReadouts)
{
    // The curve bends below 0 dB only. Gain 1.0 sits at 0.3502, which leaves the loud part of the
    // range more of the track, while from 2.0 up gain and position are the same number.
    const std::pair<double, double> points[] = { { 0.0, 0.0 }, { 0.5, 0.1361 }, { 1.0, 0.3502 }, { 1.5, 0.8414 }, { 1.8, 1.4152 }, { 2.0, 2.0 }, { 2.5, 2.5 } };
    for (const auto& [gain, position] : points)
    {
        SCOPED_TRACE(gain);
        EXPECT_NEAR(ps::gainUiToVisualValue(gain), position, 5e-5);
        // The way back must undo the curve almost exactly, since a value that drifted on each
        // conversion would change just by being shown and read again.
        EXPECT_NEAR(ps::visualValueToGainUi(ps::gainUiToVisualValue(gain)), gain, 1e-9);
    }
    EXPECT_NEAR(ps::gainToDb(ps::visualValueToGainUi(0.5)), -23.95, 0.005);
    EXPECT_NEAR(ps::gainToDb(ps::visualValueToGainUi(1.0)), -12.02, 0.005);

    // Below 2.0 one unit of gain is 30 dB, above it 6 dB: 1.6 gives (1.6 - 2) * 30 = -12 dB, and
    // 2.25 gives 0.25 * 6 = +1.5 dB. Positive values carry a plus sign, zero carries none.
    const std::pair<double, const char*> gainTexts[] = { { 2.0, "0.0 dB" }, { 3.0, "+6.0 dB" }, { 0.0, "-60.0 dB" }, { 1.6, "-12.0 dB" }, { 2.25, "+1.5 dB" } };
    for (const auto& [gain, text] : gainTexts)
        EXPECT_EQ(ps::gainReadoutText(gain), text) << gain;
    // The percentage is (pan - 0.5) * 200, so 0.315 is -37 and reads L 37%. One percent off the
    // centre (0.505) still reads Center; the side is named from two percent on.
    const std::pair<double, const char*> panTexts[] = { { 0.505, "Center" }, { 0.51, "R 2%" }, { 0.0, "L 100%" }, { 0.315, "L 37%" }, { 1.0, "R 100%" } };
    for (const auto& [pan, text] : panTexts)
        EXPECT_EQ(ps::panReadoutText(pan), text) << pan;

    // A decimal comma counts as a point, spaces around the number are ignored and anything above
    // +6 dB is clamped. Text without a number gives no value at all, which the dialog needs to
    // tell apart from a typed zero.
    const std::pair<const char*, std::optional<double>> typed[] = {
        { "+3,5", 3.5 }, { "12", 6.0 }, { "", std::nullopt }, { "-", std::nullopt }, { " -7.25 ", -7.25 }, { "abc", std::nullopt },
    };
    for (const auto& [text, value] : typed)
        EXPECT_EQ(ps::parseDbInput(text), value) << text;
    EXPECT_EQ(ps::parsePercentInput("-25%"), -25.0);
    EXPECT_EQ(ps::parsePercentInput("250"), 100.0);
    // What rounds to zero is written as a bare 0, without decimals or a sign, so the field does
    // not open on text like 0.0.
    EXPECT_EQ(ps::formatGainDbInput(0.02), "0");
    EXPECT_EQ(ps::formatGainDbInput(-12.0), "-12.0");
    EXPECT_EQ(ps::formatPanPercentInput(0.4), "0");
    EXPECT_EQ(ps::formatPanPercentInput(-100.0), "-100");
}

// The tests press the controls by calling their handlers directly and then read the reports. The
// reports do not feed a new value back, so a slider keeps its value until a test calls setOptions.
class PrettySliderTest : public testing::KitTest
{
protected:
    // Open dialogs are closed while the fixture still stands. The language is shared by the whole
    // process, so it goes back to English or the next test would read translated texts.
    void TearDown() override
    {
        closeAllRoutes();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // The reference is taken before the pointer moves into owned, and it stays good when that
    // vector grows, because the component itself does not move. The parent does not own its
    // children, so owned keeps each slider alive until the fixture is destroyed.
    template <typename Slider>
    Slider& mount(std::unique_ptr<Slider> s, int height)
    {
        auto& ref = *s;
        home.addAndMakeVisible(ref);
        ref.setBounds(20, 20, 320, height);
        owned.push_back(std::move(s));
        return ref;
    }

    // Returns null both when no route opened and when the route holds no such dialog, so callers
    // assert on it first. It looks at the current route alone: an earlier dialog has to be closed
    // and settled before the next one is opened.
    SliderAdjustDialog* openDialog(PrettySliderBase& slider)
    {
        slider.showAdjustDialog();
        auto* route = navigator.currentRoute();
        return route != nullptr ? testing::findView<SliderAdjustDialog>(*route) : nullptr;
    }

    // The gain at -7.21 dB or the pan at L 33.3 %, both shown rounded, with the
    // adjust dialog open; moveAway gives the slider another value meanwhile.
    struct RoundedSlider
    {
        SliderAdjustDialog* dialog = nullptr;
        std::function<void()> moveAway;
    };
    // Both values are picked to lie between what the field can show: -7.21 dB is shown as -7.2,
    // and 1/3 is (1/3 - 0.5) * 200 = -33.3 percent, shown as -33. Text and value therefore differ
    // from the start.
    RoundedSlider openRounded(bool pan)
    {
        if (pan)
        {
            auto& stereo = mount(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(1.0 / 3.0))), 59);
            // moveAway stands for the owner: it passes complete new options, callbacks included,
            // so a later commit is still recorded. It leaves the text of the open dialog to the
            // dialog itself.
            return { openDialog(stereo), [this, &stereo] { stereo.setOptions(reports.wire(panAt(0.8))); } };
        }
        auto& gain = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(ps::dbToGainUi(-7.21)))), 28);
        return { openDialog(gain), [this, &gain] { gain.setOptions(reports.wire(gainAt(ps::dbToGainUi(-20.0)))); } };
    }

    // Needs an open dialog, as it dereferences the current route. The assertion leaves just this
    // helper, not the calling test. The closing settle() lets the press take effect before the
    // caller looks at the route and the reports.
    void pressApply()
    {
        auto* apply = dynamic_cast<EditorPopupButton*>(testing::findViewWithId(*navigator.currentRoute(), "slider_adjust_apply"));
        ASSERT_NE(apply, nullptr);
        apply->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        settle();
    }

    // Declared before owned and so destroyed after it: the sliders' callbacks point here, and the
    // sliders must go first.
    Reports reports;
    std::vector<std::unique_ptr<juce::Component>> owned;
};

// The inner slider works in positions and the owner in gains; every value crossing between the two
// has to go through the curve.
TEST_F(PrettySliderTest, TheSliderReportsGainsNotPositionsAndTheThumbSitsOnTheMarkerAtUnity)
{
    auto& slider = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(2.0))), 28);
    // The track spans 0 to 3 and unity is position 2, so the marker lies at two thirds of its
    // length.
    EXPECT_NEAR(slider.getMarker().getPosition(), 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(slider.getSlider().slider().getValue(), 2.0, 1e-9) << "the thumb's position is unity's";
    EXPECT_EQ(slider.getReadoutText(), "0.0 dB");

    // The synchronous notification runs the callback before setValue returns, so the report can be
    // counted on the next line. No press is involved, hence a lone changed without start and end.
    slider.getSlider().slider().setValue(1.5, juce::sendNotificationSync);
    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_EQ(reports.calls[0].first, "changed");
    EXPECT_NEAR(reports.calls[0].second, 1.8336, 5e-5) << "the middle of the track is -4.99 dB, not gain 1.5";
    EXPECT_EQ(slider.getReadoutText(), "0.0 dB") << "a controlled view: it waits for its owner's value";

    auto stacked = gainAt(0.0, true);
    // One slider changes from the inline to the stacked layout in place; value, title and marker
    // have to follow the new options without a new component being made.
    slider.setOptions(reports.wire(stacked));
    EXPECT_EQ(slider.getReadoutText(), "-60.0 dB");
    EXPECT_EQ(slider.getTitleText(), "Gain");
    EXPECT_EQ(slider.getMarker().getColour(), juce::Colours::white.withAlpha(0.36f));
    EXPECT_THROW(PrettyGainSlider(gainAt(1.0)), std::invalid_argument) << "the three callbacks are required";
}

// Set when what a report captured is destroyed.
bool reportStateGone = false;
// Its destructor is the probe. It is held through a shared_ptr because a std::function copies its
// captures: the flag then goes up when the last copy of the report is gone, not when a temporary
// one is.
struct ReportState
{
    ~ReportState() { reportStateGone = true; }
};

// An owner refreshing its view in answer to a report gives the slider new
// options while the report still runs; what the report captured (a row's
// group id) must live until it returns.
TEST_F(PrettySliderTest, AReportAnsweredWithNewOptionsKeepsWhatItCapturedUntilItReturns)
{
    // Builds a report that replaces itself. The captures are evaluated before onChanged is
    // assigned, so plain still holds the options without the probe, and setting them drops the
    // slider's last hold on the running report.
    const auto answerWithNewOptions = [](auto& slider, auto options) {
        options.onChanged = [&slider, plain = options, state = std::make_shared<ReportState>()](double v) {
            auto next = plain;
            next.value = v;
            // This call takes the running function out of the slider's options. The slider has to
            // keep its own copy of a callback for as long as it calls it, otherwise the captures
            // would die right here.
            slider.setOptions(next);
            EXPECT_FALSE(reportStateGone) << "the running report was destroyed";
        };
        return options;
    };
    auto& gain = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(2.0))), 28);
    auto& pan = mount(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(0.5))), 28);
    // The new report needs a reference to the slider it answers, so the slider is made with plain
    // options first and given the report afterwards.
    gain.setOptions(answerWithNewOptions(gain, reports.wire(gainAt(2.0))));
    pan.setOptions(answerWithNewOptions(pan, reports.wire(panAt(0.5))));
    for (auto* slider : { static_cast<PrettySliderBase*>(&gain), static_cast<PrettySliderBase*>(&pan) })
    {
        // The first slider's round ends with the flag raised, so it is lowered again before the
        // second slider is tried.
        reportStateGone = false;
        // 0.25 differs from both starting values. Setting the value already held would send no
        // notification, and the report would not run.
        slider->getSlider().slider().setValue(0.25, juce::sendNotificationSync);
        EXPECT_TRUE(reportStateGone) << "the answer's options replaced the report";
    }
}

// A gain held between the track's divisions (-6 dB, as the adjust dialog or
// a reader names it): a press on its thumb let go without a move ends on
// that gain, not on the division the thumb is painted at.
TEST_F(PrettySliderTest, APressOnTheThumbOfAGainBetweenDivisionsEndsOnThatGain)
{
    // -6 dB is gain 1.8, and its position 1.4152 falls between two divisions. The slider must
    // remember the gain it was given, as the inner slider alone can give back just the rounded
    // position.
    auto& slider = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(ps::dbToGainUi(-6.0), true))), 59);
    auto& inner = slider.getSlider().slider();
    // The x comes from the inner slider itself, so the press lands on the thumb where it is
    // painted, whatever the layout's widths are.
    const auto at = juce::Point<float>(static_cast<float>(inner.getPositionOfValue(inner.getValue())), 12.0f);
    // The press point and the current point are the same for all three events: even the one marked
    // as dragged has moved by no distance.
    const auto event = [&inner, at](bool dragged) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &inner, &inner, now, at, now, 1, dragged);
    };
    inner.mouseDown(event(false));
    inner.mouseDrag(event(true));
    inner.mouseUp(event(true));
    // Asserted rather than expected, since back() on an empty vector is undefined.
    ASSERT_FALSE(reports.calls.empty());
    EXPECT_EQ(reports.calls.back().first, "end");
    EXPECT_NEAR(ps::gainToDb(reports.calls.back().second), -6.0, 1e-9) << "-5.94 dB: the division under the thumb";
}

TEST_F(PrettySliderTest, StepButtonsAndTheResetCommitOnceAndNothingAtTheEnds)
{
    // An empty reported means that not one call may arrive, not even a start. A start without a
    // change could open an edit for nothing.
    struct Case
    {
        const char* name;
        double value;
        bool increase;
        std::optional<double> reported;
    };
    // A step is 0.25 dB, not a fixed amount of gain: from 0 dB up it adds 0.25 / 6 = 0.0417 to the
    // gain, from -12 dB down it takes away 0.25 / 30 = 0.0083.
    const Case cases[] = {
        { "increase at +6 dB", 3.0, true, std::nullopt },
        { "decrease at -60 dB", 0.0, false, std::nullopt },
        { "increase at 0 dB", 2.0, true, ps::dbToGainUi(0.25) },
        { "decrease at -12 dB", 1.6, false, ps::dbToGainUi(-12.25) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reports.calls.clear();
        auto& slider = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(c.value))), 28);
        (c.increase ? slider.getIncreaseButton() : slider.getDecreaseButton()).keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        if (! c.reported)
        {
            EXPECT_TRUE(reports.calls.empty());
            continue;
        }
        // A button press has no drag around it, so the slider itself has to send the full start,
        // changed, end. An owner that groups an edit between start and end then handles it like a
        // drag.
        ASSERT_EQ(reports.calls.size(), 3u);
        // The start carries the value from before the step, compared exactly: it is passed on as
        // held, not sent through decibels and back.
        EXPECT_EQ(reports.calls[0], std::make_pair(std::string("start"), c.value));
        EXPECT_NEAR(reports.calls[1].second, *c.reported, 1e-9);
        EXPECT_EQ(reports.calls[2].first, "end");
    }

    reports.calls.clear();
    auto& pan = mount(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(0.0))), 59);
    pan.getDecreaseButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(reports.calls.empty()) << "full left already";
    // The pan steps by one percent, which is 0.005 on its 0 to 1 scale.
    pan.getIncreaseButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_EQ(reports.calls.size(), 3u);
    EXPECT_NEAR(reports.calls[2].second, 0.005, 1e-12);
}

// The double click is handed straight to the outer slider, as in its role of listener to the
// track. The event's component tells it whether the track or another part was hit.
TEST_F(PrettySliderTest, ADoubleTapOnTheTrackResetsUnlessTheValueIsThereAlready)
{
    auto& slider = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(2.0))), 28);
    auto& inner = slider.getSlider().slider();
    // The event names no button, and the reset is still expected. Its component is the inner
    // slider, which marks it as a hit on the track.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 1.0f, 0, 0, 0, 0, &inner, &inner,
                             juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 2, false);
    slider.mouseDoubleClick(e);
    EXPECT_TRUE(reports.calls.empty()) << "already at 0 dB";

    // Gain 1.0 is -30 dB, so now there is something to reset. The same event is used again; the
    // held value is all that changed.
    slider.setOptions(reports.wire(gainAt(1.0)));
    slider.mouseDoubleClick(e);
    ASSERT_EQ(reports.calls.size(), 3u);
    EXPECT_EQ(reports.calls[0], std::make_pair(std::string("start"), 1.0));
    // The reset value is exactly 2.0. A way over the curve or over decibels could leave a rounding
    // error, and the next double tap would then see a value that is not quite unity.
    EXPECT_EQ(reports.calls[1], std::make_pair(std::string("changed"), 2.0));
    EXPECT_EQ(reports.calls[2], std::make_pair(std::string("end"), 2.0));

    reports.calls.clear();
    // The same double click, but on the outer slider itself near its top left corner, outside the
    // track.
    const juce::MouseEvent onTitle(juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, {}, 1.0f, 0, 0, 0, 0, &slider, &slider,
                                   juce::Time::getCurrentTime(), { 2.0f, 2.0f }, juce::Time::getCurrentTime(), 2, false);
    slider.mouseDoubleClick(onTitle);
    EXPECT_TRUE(reports.calls.empty()) << "only the track resets";
}

// Presses on the track as JUCE hands them over: to the slider, and the double
// click also to the pretty slider listening to the track. Time is the fake
// scheduler's, which only advance() moves. (A pan slider that takes a press
// opens its value bubble on the desktop, which these tests have none of.)
TEST_F(PrettySliderTest, ATapOnTheTrackMovesTheValueOnlyWhenNoDoubleTapFollowsAndADragMovesItAtOnce)
{
    // The waiting for a second tap goes through the installed scheduler. Installing a fake one
    // before the sliders are made puts that wait under the test's control, so nothing depends on
    // real time.
    async::FakeScheduler scheduler;
    auto* previous = async::Scheduler::install(&scheduler);
    // Taken from JUCE rather than written as a number, because the slider must wait as long as
    // JUCE itself would still count a second press as a double click.
    const auto doubleClickTime = std::chrono::milliseconds(juce::MouseEvent::getDoubleClickTimeout());
    struct Case
    {
        const char* name;
        bool pan;
        double value;
        int clicks;
        bool drags;
        // What was reported before the double-click time ran out, and in all.
        std::size_t reportedAtOnce, reported;
        // Left empty where the result depends on the track's width in pixels; the test then checks
        // just that the value moved.
        std::optional<double> last;
    };
    // A double tap away from the default gives three calls in all, so neither of its two taps adds
    // a move of its own. A drag is settled by its movement and does not wait: all four of its
    // calls are there before the time runs out.
    const Case cases[] = {
        { "a double tap on a gain at 0 dB", false, 2.0, 2, false, 0, 0, std::nullopt },
        { "a double tap on a pan at the centre", true, 0.5, 2, false, 0, 0, std::nullopt },
        { "a double tap on a gain at -12 dB", false, ps::dbToGainUi(-12.0), 2, false, 3, 3, 2.0 },
        { "a double tap on a pan at L 40%", true, 0.3, 2, false, 3, 3, 0.5 },
        { "a tap on a gain", false, 2.0, 1, false, 0, 3, {} },
        { "a drag of a gain", false, 2.0, 1, true, 4, 4, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        reports.calls.clear();
        PrettySliderBase* slider = nullptr;
        if (c.pan)
            slider = &mount(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(c.value))), 59);
        else
            slider = &mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(c.value, true))), 59);
        auto& inner = slider->getSlider().slider();
        // The press point stays at x = 40 in each event and the current point varies. A drag is
        // then a movement of 50 pixels from 40 to 90, well clear of a tap with an unsteady hand.
        const auto event = [&inner](float x, int clicks, bool dragged) {
            const juce::Point<float> at(x, 12.0f), down(40.0f, 12.0f);
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                                    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &inner, &inner, now, down, now, clicks, dragged);
        };
        for (int click = 1; click <= c.clicks; ++click)
        {
            inner.mouseDown(event(40.0f, click, false));
            if (c.drags)
                inner.mouseDrag(event(90.0f, click, true));
            const auto up = event(c.drags ? 90.0f : 40.0f, click, c.drags);
            inner.mouseUp(up);
            // The second release is followed by the double click, first to the inner slider and
            // then to its listener. If the inner slider acted on it too, the reset would be
            // reported twice.
            if (click == 2)
            {
                inner.mouseDoubleClick(up);
                slider->mouseDoubleClick(up);
            }
        }
        EXPECT_EQ(reports.calls.size(), c.reportedAtOnce);
        // Any tap still waiting is decided here. For the double taps this shows that the second
        // press cancelled the first tap's move and did not merely delay it.
        scheduler.advance(doubleClickTime);
        // This has to stop the test on a mismatch, since the lines below read the first and last
        // report.
        ASSERT_EQ(reports.calls.size(), c.reported);
        if (c.reported == 0)
            continue;
        // A tap that was held back must still start from the value the slider had, not from the
        // place its thumb was pressed.
        EXPECT_EQ(reports.calls.front(), std::make_pair(std::string("start"), c.value));
        EXPECT_EQ(reports.calls.back().first, "end");
        if (c.last)
            EXPECT_NEAR(reports.calls.back().second, *c.last, 1e-9) << "the reset, and only the reset";
        else
            EXPECT_GT(std::abs(reports.calls.back().second - c.value), 0.01) << "the thumb went where it was pressed";
    }
    // The sliders live on in the fixture after this local scheduler is gone, so its queued work is
    // dropped first and the former scheduler is put back afterwards.
    scheduler.discardPendingWork();
    async::Scheduler::install(previous);
}

// The reset and the long press are the primary button's: a right or middle
// double click, or such a press held, leaves the value and makes nothing.
TEST_F(PrettySliderTest, ARightOrMiddleDoubleClickOrHoldOnTheTrackDoesNothing)
{
    async::FakeScheduler scheduler;
    auto* previous = async::Scheduler::install(&scheduler);
    for (const auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
    {
        SCOPED_TRACE(button == juce::ModifierKeys::rightButtonModifier ? "right" : "middle");
        reports.calls.clear();
        int longPresses = 0;
        auto options = reports.wire(gainAt(ps::dbToGainUi(-12.0), true));
        // Added after wire(), which sets the three value callbacks only. The count shows whether a
        // held press was taken for a long press.
        options.onLongPress = [&longPresses] { ++longPresses; };
        auto& slider = mount(std::make_unique<PrettyGainSlider>(options), 59);
        auto& inner = slider.getSlider().slider();
        // The button is part of every event, the releases and the double click included, so each
        // handler can judge by the event it gets.
        const auto event = [&inner, button](int clicks) {
            const juce::Point<float> at(40.0f, 12.0f);
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(button), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                    &inner, &inner, now, at, now, clicks, false);
        };
        for (int click = 1; click <= 2; ++click)
        {
            // Each event goes to the inner slider and then to the outer one, because both handle
            // presses: the inner one moves the thumb, the outer one listens to the track for the
            // reset and the long press.
            inner.mouseDown(event(click));
            slider.mouseDown(event(click));
            inner.mouseUp(event(click));
            slider.mouseUp(event(click));
        }
        inner.mouseDoubleClick(event(2));
        slider.mouseDoubleClick(event(2));
        // And a press held past the long-press time.
        inner.mouseDown(event(1));
        slider.mouseDown(event(1));
        // Twice the hold time leaves no doubt that a long press, had one been started, would have
        // fired before the release.
        scheduler.advance(ui::LongPress::holdTime * 2);
        inner.mouseUp(event(1));
        slider.mouseUp(event(1));
        // A plain tap is reported only after this time, so without the extra wait a move caused by
        // the wrong button would go unnoticed.
        scheduler.advance(std::chrono::milliseconds(juce::MouseEvent::getDoubleClickTimeout()));
        // The message reads the first report, which is there whenever the check fails: the text is
        // put together on failure only.
        EXPECT_TRUE(reports.calls.empty()) << reports.calls.front().first << " " << reports.calls.front().second;
        EXPECT_EQ(longPresses, 0);
    }
    scheduler.discardPendingWork();
    async::Scheduler::install(previous);
}

TEST_F(PrettySliderTest, TheGainDialogCommitsTypedDecibelsAndRefusesWhatIsNotANumber)
{
    struct Case
    {
        const char* typed;
        std::optional<double> gain;
    };
    // +3.5 dB is 2 + 3.5 / 6 = 2.5833. A typed 12 is clamped to +6 dB, gain 3.0, and committed,
    // whereas an empty field or a lone minus commits nothing.
    const Case cases[] = { { "+3,5", 2.5833 }, { "12", 3.0 }, { "", std::nullopt }, { "-", std::nullopt } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        reports.calls.clear();
        auto& slider = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(2.0))), 28);
        auto* dialog = openDialog(slider);
        ASSERT_NE(dialog, nullptr);
        // The second argument asks for a change notification, so the dialog takes up the text as
        // it would from the keyboard.
        dialog->getField().setText(c.typed, true);
        pressApply();
        EXPECT_EQ(navigator.currentRoute(), nullptr) << "Apply closes the dialog either way";
        if (! c.gain)
        {
            EXPECT_TRUE(reports.calls.empty());
            continue;
        }
        ASSERT_EQ(reports.calls.size(), 3u);
        EXPECT_NEAR(reports.calls[2].second, *c.gain, 5e-5);
    }
}

// The dialog keeps a working value of its own, in decibels or percent. Buttons and typing change
// that value, the readout shows it, and the slider hears of it only on a confirmation.
TEST_F(PrettySliderTest, TheDialogsStepAndFollowTheirWorkingValue)
{
    auto& silent = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(0.0))), 28);
    auto* dialog = openDialog(silent);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getField().getText(), "-60.0");
    // The lowest gain has nowhere to go down. If the working value slipped below -60 unseen, the
    // next step up would seem to do nothing.
    dialog->getDecreaseButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(dialog->getField().getText(), "-60.0") << "the working value is clamped at -60 dB";
    dialog->getIncreaseButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_EQ(dialog->getField().getText(), "-59.8");
    EXPECT_EQ(dialog->getReadoutText(), "-59.8 dB");
    dialog->getField().setText("4", true);
    settle();
    EXPECT_EQ(dialog->getReadoutText(), "+4.0 dB") << "the readout follows typing";
    dialog->getField().setText("x", true);
    settle();
    EXPECT_EQ(dialog->getWorkingValue(), 4.0) << "text that is no number leaves the working value";
    // Cancelling after steps and typing must drop the lot; the empty report list just below proves
    // that the dialog did not commit along the way.
    dialog->cancel();
    settle();
    EXPECT_TRUE(reports.calls.empty());

    // 0.02 dB rounds to zero, so the field opens on 0, as the formatting function writes it.
    auto& nearUnity = mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(ps::dbToGainUi(0.02)))), 28);
    dialog = openDialog(nearUnity);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getField().getText(), "0");
    dialog->cancel();
    settle();

    auto& pan = mount(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(0.5))), 59);
    dialog = openDialog(pan);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getField().getText(), "0");
    dialog->getField().setText(juce::String::fromUTF8("-25%"), true);
    settle();
    EXPECT_EQ(dialog->getReadoutText(), "L 25%");
    // Enter inside the field confirms like the Apply button. -25 percent is 0.5 - 25 / 200 =
    // 0.375.
    dialog->getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
    ASSERT_EQ(reports.calls.size(), 3u);
    EXPECT_NEAR(reports.calls[2].second, 0.375, 1e-12);
}

// The fields show the value rounded ("-7.2" for -7.21 dB, "-33" for L 33.3 %):
// Apply or Enter on that text as it came moved the value and made an undo step.
// The owner may show another value while the dialog is open (a read-back, a
// change from elsewhere): the untouched text then put the old one back.
TEST_F(PrettySliderTest, ApplyOnTheUntouchedTextChangesNothing)
{
    // All eight combinations run, since Apply and Enter are separate ways in and the gain and the
    // pan format and parse their text differently.
    for (const bool pan : { false, true })
        for (const bool enter : { false, true })
            for (const bool movedMeanwhile : { false, true })
            {
                SCOPED_TRACE(std::string(pan ? "pan" : "gain") + (enter ? ", enter" : ", apply") + (movedMeanwhile ? ", moved meanwhile" : ""));
                reports.calls.clear();
                const auto rounded = openRounded(pan);
                auto* dialog = rounded.dialog;
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->getField().getText(), pan ? "-33" : "-7.2");
                // After the move the untouched text no longer matches the slider's value, so
                // comparing it with the current value would wrongly find an edit. What counts is
                // whether the user touched the field.
                if (movedMeanwhile)
                    rounded.moveAway();
                if (enter)
                {
                    dialog->getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
                    settle();
                }
                else
                    pressApply();
                EXPECT_EQ(navigator.currentRoute(), nullptr);
                // Not even a start may arrive, as an edit with no change in it could still become
                // an undo step.
                EXPECT_TRUE(reports.calls.empty());
            }
}

// The opening text typed again by hand, or stepped back to, after the owner
// moved the value while the dialog was open, is a value the user asked for:
// judged by its text, it changed nothing.
TEST_F(PrettySliderTest, TheOpeningTextTypedOrSteppedBackToAfterAMoveIsApplied)
{
    // The counterpart of the untouched text: the field ends up with the same characters, but the
    // user put them there. The dialog therefore has to remember that an edit took place and cannot
    // compare texts.
    for (const bool pan : { false, true })
        for (const bool stepped : { false, true })
        {
            SCOPED_TRACE(std::string(pan ? "pan" : "gain") + (stepped ? ", stepped back" : ", typed again"));
            reports.calls.clear();
            const auto rounded = openRounded(pan);
            auto* dialog = rounded.dialog;
            ASSERT_NE(dialog, nullptr);
            const auto first = dialog->getField().getText();
            rounded.moveAway();
            if (stepped)
            {
                // One step up and one down lead back to the opening text. Both presses count as
                // edits even though they cancel each other out.
                dialog->getIncreaseButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
                dialog->getDecreaseButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            }
            else
            {
                // Clearing without a notification and then inserting at the caret imitates typing:
                // the inserted text goes through the field's input filter and is announced as a
                // change.
                dialog->getField().setText({}, false);
                dialog->getField().insertTextAtCaret(first);
            }
            settle();
            // The case means something only if the text really is the opening one again; otherwise
            // any edit would pass.
            ASSERT_EQ(dialog->getField().getText(), first);
            pressApply();
            EXPECT_EQ(navigator.currentRoute(), nullptr);
            // Recorded as a failure with continue, so the other combinations still run; an
            // assertion would end the whole test here.
            if (reports.calls.empty())
            {
                ADD_FAILURE() << first << " over a value moved meanwhile changed nothing";
                continue;
            }
            // The text's own value is applied, not the exact one the dialog opened with: -33
            // percent is 0.335 where the pan was 0.3333, and the tolerance of 5e-5 tells the two
            // apart.
            EXPECT_NEAR(reports.calls.back().second, pan ? 0.335 : ps::dbToGainUi(-7.2), 5e-5);
        }
}

// What reaches the dialogs' fields from input methods and pastes: the minus
// sign of typeset text and full-width forms. Dropped by the filter, "−3"
// set +3 dB and "-1２" set -1 dB.
TEST_F(PrettySliderTest, TheDialogFieldsReadTheMinusSignAndFullWidthForms)
{
    // shown is the text the field must hold after its filter has converted the input, and value is
    // what Apply then commits.
    struct Case
    {
        const char* typed;
        bool pan;
        const char* shown;
        double value;
    };
    // The literals are split after the minus sign's bytes because a hex escape takes in all hex
    // digits that follow: written in one piece, the 3 or the 50 would become part of the escape.
    const Case cases[] = {
        { "\xE2\x88\x92" "3", false, "-3", ps::dbToGainUi(-3.0) },                                 // −3
        { "-1\xEF\xBC\x92", false, "-12", ps::dbToGainUi(-12.0) },                                 // -1２
        { "\xEF\xBC\x8D\xEF\xBC\x96\xEF\xBC\x8C\xEF\xBC\x95", false, "-6,5", ps::dbToGainUi(-6.5) }, // －６，５
        { "\xE2\x88\x92" "50\xEF\xBC\x85", true, "-50%", 0.25 },                                 // −50％
        { "-3 dB", false, "-3", ps::dbToGainUi(-3.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        reports.calls.clear();
        auto& slider = c.pan ? static_cast<PrettySliderBase&>(mount(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(0.5))), 59))
                             : static_cast<PrettySliderBase&>(mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(2.0))), 28));
        auto* dialog = openDialog(slider);
        ASSERT_NE(dialog, nullptr);
        dialog->getField().setText({}, false);
        // Pasting and input methods reach the field this way, through the filter. Full-width signs
        // and digits are turned into plain ones, and what does not belong to a number, such as the
        // dB, is left out.
        dialog->getField().insertTextAtCaret(juce::String::fromUTF8(c.typed));
        EXPECT_EQ(dialog->getField().getText(), juce::String::fromUTF8(c.shown));
        pressApply();
        ASSERT_EQ(reports.calls.size(), 3u);
        EXPECT_NEAR(reports.calls[2].second, c.value, 1e-9);
    }
}

// Typing repaints the dialog: each picture must be the first one again, the
// field's box, its unit and its hint where they were.
TEST_F(PrettySliderTest, TheDialogPaintsTheSameFieldAtEveryRepaint)
{
    // A paint routine that shifts or trims a stored rectangle on each call would show a little
    // more drift each time, so several repaints are compared with the very first picture.
    for (const bool gain : { true, false })
    {
        SCOPED_TRACE(gain ? "gain" : "pan");
        auto& slider = gain ? static_cast<PrettySliderBase&>(mount(std::make_unique<PrettyGainSlider>(reports.wire(gainAt(2.0))), 28))
                            : mount(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(0.5))), 59);
        auto* dialog = openDialog(slider);
        ASSERT_NE(dialog, nullptr);
        // Two empty pictures would count as equal, so the dialog must have a size for the
        // comparison to say anything.
        ASSERT_FALSE(dialog->getLocalBounds().isEmpty());
        const auto first = dialog->createComponentSnapshot(dialog->getLocalBounds());
        for (int repaint = 0; repaint < 3; ++repaint)
            EXPECT_EQ(testing::countDifferentPixels(first, dialog->createComponentSnapshot(dialog->getLocalBounds())), 0) << repaint;
        dialog->cancel();
        settle();
    }
}

TEST_F(PrettySliderTest, AValueConfirmedAfterTheSliderIsGoneIsDropped)
{
    // Owned by the test and not mounted through the fixture, so that it can be destroyed while its
    // dialog is still open.
    auto slider = std::make_unique<PrettyGainSlider>(reports.wire(gainAt(2.0)));
    home.addAndMakeVisible(*slider);
    slider->setBounds(0, 0, 300, 28);
    auto* dialog = openDialog(*slider);
    ASSERT_NE(dialog, nullptr);
    slider.reset();
    // 3 is a valid gain and differs from the 0 dB at opening. It would be committed if the slider
    // were there, so the empty report list comes from the missing slider alone.
    dialog->getField().setText("3", true);
    // The dialog has to notice that its slider is gone before it hands over the value; a plain
    // pointer kept from the opening would dangle here.
    pressApply();
    EXPECT_TRUE(reports.calls.empty());
}

// A slider takes its track's slider and default marker with it, also a
// marker replaced by a refresh: a component does not delete its children.
TEST_F(PrettySliderTest, AGoneSliderTakesItsTracksPartsWithIt)
{
    // A SafePointer turns null when its component is deleted, so it can be asked about parts whose
    // owner no longer exists.
    std::vector<juce::Component::SafePointer<juce::Component>> parts;
    {
        PrettyGainSlider gain(reports.wire(gainAt(2.0)));
        PrettyStereoSlider pan(reports.wire(panAt(0.5)));
        // getMarker() returns a const reference, while SafePointer to Component needs a non-const
        // pointer. The casts serve this watching only; nothing is changed through them.
        parts = { &gain.getSlider(), const_cast<SliderDefaultMarker*>(&gain.getMarker()), &pan.getSlider(),
                  const_cast<SliderDefaultMarker*>(&pan.getMarker()) };
        // The change of layout makes the marker anew. The first one is already in the list and the
        // new one is added after it, so both the replaced and the current marker are watched.
        gain.setOptions(reports.wire(gainAt(2.0, true)));
        parts.push_back(const_cast<SliderDefaultMarker*>(&gain.getMarker()));
    }
    for (std::size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(parts[i].getComponent(), nullptr) << "part " << i << " outlived its slider";
}

// A reader sets a slider in the words it hears, so the text goes back
// through the readout's own form: decibels for the gain, L/R percent for the pan.
class PrettySliderReaderTest : public testing::XvfbWindowTest
{
protected:
    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        XvfbWindowTest::TearDown();
    }

    // The track's node, named as the slider's title reads.
    juce::AccessibilityValueInterface* readerValueOf(PrettySliderBase& slider, const juce::String& name)
    {
        // Shown in a real window, because JUCE hands out an accessibility handler only for a
        // component that is in one. The node looked up is the inner slider's, as that is the part
        // a reader lands on.
        slider.setBounds(0, 0, 320, 59);
        if (! showWindow(slider))
            return nullptr;
        auto* node = slider.getSlider().slider().getAccessibilityHandler();
        if (node == nullptr)
            return nullptr;
        EXPECT_EQ(node->getTitle(), name);
        return node->getValueInterface();
    }

    // The value the text set, or none when it set nothing.
    std::optional<double> changedBy(juce::AccessibilityValueInterface& value, const juce::String& text)
    {
        // The reports are cleared before each text and left filled afterwards, so a caller can
        // also check that nothing at all was reported, start included.
        reports.calls.clear();
        value.setValueAsString(text);
        std::optional<double> changed;
        // Keeps the last changed of the list; start and end are passed over, since they alone do
        // not say that a value was set.
        for (const auto& [what, v] : reports.calls)
            if (what == "changed")
                changed = v;
        return changed;
    }

    Reports reports;
};

TEST_F(PrettySliderReaderTest, AGainSetAsTextIsReadInDecibels)
{
    PrettyGainSlider slider(reports.wire(gainAt(ps::dbToGainUi(-12.0))));
    // The same interface is used through the whole test, across several setOptions calls, so the
    // slider has to keep its inner slider when its options are refreshed.
    auto* value = readerValueOf(slider, "Gain");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getCurrentValueAsString(), "-12.0 dB");
    // The unit and the space before it may be missing, and values beyond the range are clamped to
    // +6 or -60 dB. Text with no number in it is refused as a whole.
    const struct
    {
        const char* text;
        std::optional<double> db;
    } cases[] = {
        { "0.0 dB", 0.0 },      { "+3.0 dB", 3.0 },  { "-6", -6.0 }, { "-24.5dB", -24.5 },
        { "+40 dB", 6.0 },      { "-90 dB", -60.0 }, { "loud", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto changed = changedBy(*value, c.text);
        if (! c.db.has_value())
        {
            EXPECT_TRUE(reports.calls.empty()) << "no number: no change begins";
            continue;
        }
        ASSERT_TRUE(changed.has_value());
        EXPECT_NEAR(ps::gainToDb(*changed), *c.db, 1e-9) << "as named, not on the track's nearest division";
        // What the owner holds is heard, not the division its thumb sits on.
        slider.setOptions(reports.wire(gainAt(ps::dbToGainUi(*c.db))));
        // The reader's text is built from the gain the owner holds. Taken from the thumb's
        // position, -6 dB would come back as the neighbouring division's value.
        EXPECT_EQ(value->getCurrentValueAsString(), ps::gainReadoutText(ps::dbToGainUi(*c.db))) << "heard back as set";
        // Back to the start value, so that the next text is again a change and not the value
        // already held.
        slider.setOptions(reports.wire(gainAt(ps::dbToGainUi(-12.0))));
    }
}

TEST_F(PrettySliderReaderTest, APanSetAsTextIsReadAsTheReadoutSaysIt)
{
    // In Korean the word for the centre is translated while L and R stay as they are, so the
    // parser must know the current language's word and not just the English one.
    ui::Translation::setLanguage("ko");
    PrettyStereoSlider slider(reports.wire(panAt(0.5)));
    auto* value = readerValueOf(slider, "Pan");
    ASSERT_NE(value, nullptr);
    const auto centre = value->getCurrentValueAsString();
    EXPECT_EQ(centre, ui::tr("Center"));
    // Moved off the centre first: the centre's own word is among the cases, and it must be seen to
    // change the value to 0.5.
    slider.setOptions(reports.wire(panAt(0.9)));
    // A side letter gives the sign, upper or lower case: R 20% is 0.5 + 20 / 200 = 0.6. Without a
    // letter the number's own sign decides, so -40 is 0.3. L 250% stops at full left, and a letter
    // without a number sets nothing.
    const struct
    {
        juce::String text;
        std::optional<double> pan;
    } cases[] = {
        { "R 20%", 0.6 }, { "L 50%", 0.25 }, { "r 100", 1.0 }, { "L 250%", 0.0 }, { centre, 0.5 },
        { "-40", 0.3 },   { "60%", 0.8 },    { "left", std::nullopt },          { "L", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto changed = changedBy(*value, c.text);
        if (! c.pan.has_value())
        {
            EXPECT_TRUE(reports.calls.empty()) << "no number: no change begins";
            continue;
        }
        ASSERT_TRUE(changed.has_value());
        EXPECT_NEAR(*changed, *c.pan, 1e-9);
        slider.setOptions(reports.wire(panAt(0.9)));
    }
}

// Every readout a reader can hear reads back to its own value, whatever the
// language; texts the readout never says set nothing rather than a guess.
TEST(PrettySliderMath, EveryHeardReadoutReadsBackToItsValue)
{
    for (const char* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        // Walks the track in hundredths from 0 to 3, so the values are spread as the thumb would
        // give them, with more of them near and above 0 dB than an even walk over the gain would
        // have.
        for (int i = 0; i <= 300; ++i)
        {
            const auto gain = ps::visualValueToGainUi(i / 100.0);
            const auto heard = ps::gainReadoutText(gain);
            const auto db = ps::parseGainReadoutDb(heard);
            ASSERT_TRUE(db.has_value()) << heard;
            // The readout has one decimal, so up to 0.05 dB is lost in rounding; the last 0.001
            // covers floating point error.
            EXPECT_NEAR(*db, ps::gainToDb(gain), 0.051) << heard;
        }
        // Steps of 0.005 are whole percents, so the values next to the centre are met as well:
        // 0.495 and 0.505 read as the centre and come back as 0.5.
        for (int i = 0; i <= 200; ++i)
        {
            const auto pan = i / 200.0;
            const auto heard = ps::panReadoutText(pan);
            const auto back = ps::parsePanReadout(heard);
            ASSERT_TRUE(back.has_value()) << heard;
            EXPECT_NEAR(*back, pan, 0.011) << heard << ": within the readout's whole percent, or the centre's 2 %";
        }
    }
    // A plain test has no fixture to do this, and the language would otherwise stay Japanese for
    // the tests that follow.
    ui::Translation::setLanguage("en");
    // The side letter already is the sign, so L -20% contradicts itself and is refused. Spacing is
    // free (R 20 %, L20), and a number that is too large is clamped.
    const std::pair<const char*, std::optional<double>> pans[] = {
        { "L", std::nullopt }, { "R", std::nullopt }, { "L -20%", std::nullopt }, { "R 120%", 1.0 }, { "R 20 %", 0.6 }, { "L20", 0.4 },
    };
    for (const auto& [text, pan] : pans)
        EXPECT_EQ(ps::parsePanReadout(text), pan) << text;
    // Common number parsers accept inf and nan, which no clamp could turn into a sensible gain, so
    // they must be refused. dBFS shows that a unit with anything after it does not count as dB.
    for (const char* text : { "-inf dB", "nan dB", "-6 dBFS" })
        EXPECT_FALSE(ps::parseGainReadoutDb(text).has_value()) << text;
}

// Goldens: the inline gain with and without step buttons, the stacked gain and the pan slider.
class PrettySliderSnapshot : public PrettySliderTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // The language is set before the views are made, so their texts are built in it from the
    // start. The fixture's teardown sets English again.
    void SetUp() override
    {
        PrettySliderTest::SetUp();
        ui::Translation::setLanguage(GetParam());
    }

    struct Backdrop : juce::Component
    {
        // An opaque colour under everything, so the sliders' translucent parts always blend with
        // the same background and the pixels can be compared.
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };
};

TEST_P(PrettySliderSnapshot, BothLayouts)
{
    Backdrop backdrop;
    // Just tall enough for the four views: with 14 pixels between them they start at 12, 54, 96
    // and 169, and the last one ends at 228.
    backdrop.setBounds(0, 0, 360, 250);
    auto inlineSteps = gainAt(ps::dbToGainUi(-12.0));
    inlineSteps.activeTrackColor = juce::Colour(0xFF4ED8E2);
    auto inlinePlain = gainAt(2.5);
    inlinePlain.showStepButtons = false;
    auto stacked = gainAt(ps::dbToGainUi(-6.0), true);
    // Declared after the backdrop, so the views are destroyed first and leave their parent while
    // it still exists.
    std::vector<std::unique_ptr<PrettySliderBase>> views;
    views.push_back(std::make_unique<PrettyGainSlider>(reports.wire(inlineSteps)));
    views.push_back(std::make_unique<PrettyGainSlider>(reports.wire(inlinePlain)));
    views.push_back(std::make_unique<PrettyGainSlider>(reports.wire(stacked)));
    views.push_back(std::make_unique<PrettyStereoSlider>(reports.wire(panAt(0.315))));
    const int heights[] = { 28, 28, 59, 59 };
    int y = 12;
    for (std::size_t i = 0; i < views.size(); ++i)
    {
        backdrop.addAndMakeVisible(*views[i]);
        views[i]->setBounds(12, y, 336, heights[i]);
        y += heights[i] + 14;
    }
    const auto image = testing::renderOffscreen(backdrop, 360, 250);
    // Each language has its own golden, named by its code, as in pretty_sliders_en. The comparison
    // returns a description of the difference, and an empty string means a match.
    const auto problem = testing::compareWithGolden(image, juce::String("widgets/pretty_sliders_") + GetParam());
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

// The adjust dialog of each slider, as a press on its readout opens it.
TEST_P(PrettySliderSnapshot, TheAdjustDialogs)
{
    Backdrop page;
    // The plain page takes the place of the fixture's home, so the dialogs are drawn over a known
    // background.
    navigator.setHome(&page);
    for (const bool gain : { true, false })
    {
        SCOPED_TRACE(gain ? "gain" : "pan");
        std::unique_ptr<PrettySliderBase> slider;
        if (gain)
            slider = std::make_unique<PrettyGainSlider>(reports.wire(gainAt(ps::dbToGainUi(-12.0))));
        else
            slider = std::make_unique<PrettyStereoSlider>(reports.wire(panAt(0.315)));
        // Added without being made visible: the dialog needs its slider, but the picture should
        // show only the page and the dialog over it.
        page.addChildComponent(*slider);
        ASSERT_NE(openDialog(*slider), nullptr);
        settle();
        // Renders the messenger rather than the dialog, so the page behind it and the dialog's
        // place on it are part of the golden.
        const auto image = testing::renderOffscreen(messenger, 440, 400);
        const auto problem = testing::compareWithGolden(image, juce::String("widgets/slider_adjust_") + (gain ? "gain_" : "pan_") + GetParam());
        EXPECT_TRUE(problem.isEmpty()) << problem;
        // Closed within the loop because the slider is destroyed at the end of each pass, and
        // because the next dialog is looked up on the current route.
        closeAllRoutes();
    }
    // The page is a local and dies with this test, so the navigator must point at the fixture's
    // home again before that.
    navigator.setHome(&home);
}

// The prefix Languages is part of the test names and of the filter that regenerates the goldens.
// Three languages with one layout picture and two dialogs each make nine goldens.
INSTANTIATE_TEST_SUITE_P(Languages, PrettySliderSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo
