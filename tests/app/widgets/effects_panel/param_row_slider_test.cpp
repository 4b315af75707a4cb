// The sliders of the effect pages under a real pointer: a window on a private
// X server, so that JUCE counts the clicks and sends the double click as it
// does for the user, with the async core on the test's time. A double click
// is one undo step from the value before it to the default, a plain click's
// step comes once the double-click time is over, and a gesture that moved
// nothing commits nothing.
#include "app/widgets/effects_panel/effect_param_page_rules.h"
#include "app/widgets/effects_panel/eq_faders.h"
#include "app/widgets/effects_panel/eq_layouts.h"
#include "app/widgets/effects_panel/eq_page_edits.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "app/widgets/effects_panel/param_row_editors.h"
#include "embedding/async/fake_scheduler.h"
#include "tests/app/widgets/effects_panel/eq_test_support.h"
#include "tests/support/find_view.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
using Value = embedding::EncodableValue;
using Strings = std::vector<std::string>;

std::string number(double v) { return juce::String(v, 2).toStdString(); }

// What a page was asked, in order, and the drag start it keeps.
struct PageLog
{
    Strings calls;
    std::optional<double> dragStart;
    std::vector<ParameterDescription> params;

    Strings commits() const
    {
        Strings out;
        for (const auto& c : calls)
            if (c.rfind("commit", 0) == 0)
                out.push_back(c);
        return out;
    }

    ParamEditorCallbacks callbacks()
    {
        ParamEditorCallbacks c;
        c.commit = [this](double a, double b) { calls.push_back("commit " + number(a) + " " + number(b)); };
        c.readDragStart = [this] { return dragStart; };
        c.writeDragStart = [this](std::optional<double> v) { dragStart = v; };
        c.localChange = [](double) {};
        c.send = [this](double v) { calls.push_back("send " + number(v)); };
        return c;
    }

    std::shared_ptr<EqPageEdits> eqEdits()
    {
        EqPageBindings b;
        b.params = [this]() -> const std::vector<ParameterDescription>& { return params; };
        b.localChange = [this](const std::string& n, const Value& v) {
            for (auto& p : params)
                if (parameterName(p) == n)
                    p[Value("value")] = v;
        };
        b.send = [this](const std::string&, const Value& v) { calls.push_back("send " + testing::eqLogText(v)); };
        b.sendAwaited = [](const std::string&, const Value&) { return async::Task<>::completed(); };
        b.commit = [this](const std::string&, const Value& o, const Value& v) {
            calls.push_back("commit " + testing::eqLogText(o) + " " + testing::eqLogText(v));
            return async::Task<>::completed();
        };
        b.readDragStart = [this] { return dragStart; };
        b.writeDragStart = [this](std::optional<double> v) { dragStart = v; };
        b.wrap = [](std::unique_ptr<juce::Component> c, const ParameterDescription&) { return c; };
        b.mounted = [] { return true; };
        // A coroutine, so that the body lives until it has run.
        b.asOneUndoStep = [](std::string, std::function<async::Task<>()> body) -> async::Task<> { co_await body(); };
        b.enterValue = [](const ParameterDescription&, double) { return async::Task<std::optional<double>>::completed(std::nullopt); };
        return EqPageEdits::create(std::move(b));
    }
};

// One kind of slider of the pages, made over the page log for a parameter.
struct SliderKind
{
    const char* name;
    double min, max, value, defaultValue;
    std::function<std::unique_ptr<juce::Component>(PageLog&, const ParameterDescription&, std::shared_ptr<EqPageEdits>&)> make;
    std::function<DesktopScrollableSlider&(juce::Component&)> slider;
};

const SliderKind sliderKinds[] {
    { "generic", 0.0, 1.0, 0.75, 0.5,
      [](PageLog& log, const ParameterDescription& d, std::shared_ptr<EqPageEdits>&) { return buildGenericFloatParamEditor("Reverb", d, log.callbacks()); },
      [](juce::Component& c) -> DesktopScrollableSlider& { return dynamic_cast<GenericFloatParamEditor&>(c).getSlider(); } },
    { "gain", 0.0, 1.0, 0.75, 0.5,
      [](PageLog& log, const ParameterDescription& d, std::shared_ptr<EqPageEdits>&) -> std::unique_ptr<juce::Component> {
          return std::make_unique<GainVolumeParamEditor>(d, log.callbacks(), showGainPercentDialog);
      },
      [](juce::Component& c) -> DesktopScrollableSlider& { return dynamic_cast<GainVolumeParamEditor&>(c).getSlider(); } },
    { "EQ fader", 0.0, 1.0, 0.75, 0.5,
      [](PageLog& log, const ParameterDescription& d, std::shared_ptr<EqPageEdits>& edits) {
          edits = log.eqEdits();
          return verticalFader("Band 1", 0.75, 0.0, 1.0, 0.5, "dB", edits->faderCallbacks(parameterName(d), true, true), {});
      },
      [](juce::Component& c) -> DesktopScrollableSlider& { return testing::findView<EqVerticalFader>(c)->getSlider(); } },
    { "EQ filter row", 20.0, 20000.0, 2000.0, 20.0,
      [](PageLog& log, const ParameterDescription& d, std::shared_ptr<EqPageEdits>& edits) -> std::unique_ptr<juce::Component> {
          edits = log.eqEdits();
          EqFilterControlRow::Fields f;
          f.label = "HPF";
          f.value = 2000.0;
          f.min = 20.0;
          f.max = 20000.0;
          f.callbacks = edits->faderCallbacks(parameterName(d), true, false);
          return std::make_unique<EqFilterControlRow>(std::move(f));
      },
      [](juce::Component& c) -> DesktopScrollableSlider& { return dynamic_cast<EqFilterControlRow&>(c).getSlider(); } },
};

class ParamRowSliderTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        previousScheduler = async::Scheduler::install(&scheduler);
        window.setBounds(40, 40, 420, 300);
        ASSERT_TRUE(showWindow(window));
    }

    void TearDown() override
    {
        control.reset();
        window.removeFromDesktop();
        if (previousScheduler != nullptr)
        {
            scheduler.discardPendingWork();
            async::Scheduler::install(previousScheduler);
        }
        XvfbWindowTest::TearDown();
    }

    DesktopScrollableSlider& show(const SliderKind& kind)
    {
        control.reset();
        log = {};
        const auto d = testing::eqFloatParam(kind.name == std::string("EQ filter row") ? "HPF Frequency" : "Band 1 Gain", kind.value, kind.min, kind.max,
                                             kind.defaultValue);
        log.params = { d };
        control = kind.make(log, d, edits);
        window.addAndMakeVisible(*control);
        control->setBounds(10, 10, 400, std::max(control->getHeight(), 120));
        if (auto* fader = testing::findView<EqVerticalFader>(*control))
            control->setSize(fader->getWidth(), EqVerticalFader::height);
        // Far from any click of an earlier case.
        time += 5000;
        return kind.slider(*control);
    }

    // A point a proportion along the slider's travel, in the window.
    juce::Point<float> along(DesktopScrollableSlider& s, float proportion)
    {
        auto& inner = s.slider();
        return window.getLocalPoint(&inner, juce::Point<float>(static_cast<float>(inner.getWidth()) * proportion, static_cast<float>(inner.getHeight()) / 2.0f));
    }

    void send(juce::Point<float> at, juce::ModifierKeys buttons)
    {
        testing::sendThroughPeer(window, at, buttons, time += 20);
    }

    void click(juce::Point<float> at, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        send(at, {});
        send(at, button);
        send(at, {});
    }

    // A parameter that takes each local change back into its editor, as the
    // page's rebuild does; take is set once the editor is made.
    struct Followed
    {
        ParameterDescription d;
        std::function<void(const ParameterDescription&)> take;
    };
    ParamEditorCallbacks startFollowedCase(Followed& p, const char* name, double value, double min, double max)
    {
        control.reset();
        log = {};
        time += 5000;
        p.d = testing::eqFloatParam(name, value, min, max);
        auto callbacks = log.callbacks();
        callbacks.localChange = [&p](double v) {
            p.d[embedding::EncodableValue("value")] = v;
            p.take(p.d);
        };
        return callbacks;
    }

    // Moves the test's time past the double-click time.
    void waitOutTheDoubleClick()
    {
        scheduler.runPending();
        scheduler.advance(std::chrono::seconds(1));
        scheduler.runPending();
    }

    struct Window : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    } window;
    async::FakeScheduler scheduler;
    async::Scheduler* previousScheduler = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
    PageLog log;
    std::shared_ptr<EqPageEdits> edits;
    std::unique_ptr<juce::Component> control;
};

TEST_F(ParamRowSliderTest, EveryKindIsNamedToReadersAndTheGainIsHeardAndSetInDecibels)
{
    for (const auto& kind : sliderKinds)
    {
        SCOPED_TRACE(kind.name);
        auto* node = show(kind).slider().getAccessibilityHandler();
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->getTitle().isNotEmpty()) << "a reader meets a named slider";
    }
    const auto pick = [](const std::vector<std::string>&, const std::string&, const juce::String&) {
        return ui::RouteResult<std::string>::completed(std::nullopt);
    };
    const std::pair<const char*, std::function<std::unique_ptr<juce::Component>(const ParameterDescription&, DesktopScrollableSlider*&)>>
        dedicated[] = {
            { "Semitones",
              [this](const ParameterDescription& d, DesktopScrollableSlider*& slider) {
                  auto e = std::make_unique<PitchShiftParamEditor>(d, log.callbacks(), "pitch_row_0_0_");
                  slider = &e->getSlider();
                  return e;
              } },
            { "Delay Time",
              [this, pick](const ParameterDescription& d, DesktopScrollableSlider*& slider) {
                  auto e = std::make_unique<DelayTimeParamEditor>(d, 120.0, log.callbacks(), pick);
                  slider = &e->getSlider();
                  return e;
              } },
        };
    for (const auto& [name, make] : dedicated)
    {
        SCOPED_TRACE(name);
        DesktopScrollableSlider* slider = nullptr;
        control = make(testing::eqFloatParam(name, 1.0, 0.0, 12.0), slider);
        window.addAndMakeVisible(*control);
        control->setBounds(10, 10, 400, 120);
        auto* node = slider->slider().getAccessibilityHandler();
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->getTitle().isNotEmpty()) << "a reader meets a named slider";
    }
    auto& gain = show(sliderKinds[1]);
    auto* value = gain.slider().getAccessibilityHandler()->getValueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getCurrentValueAsString().toStdString(), formatGainDb(0.75, 1.0));
    value->setValueAsString("-12 dB");
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.back(), "commit 0.75 " + number(gainPercentToUi(100.0 * std::pow(10.0, -12.0 / 20.0), 1.0, 0.0)));
}

TEST_F(ParamRowSliderTest, ADoubleClickIsOneStepFromTheValueBeforeItToTheDefault)
{
    for (const auto& kind : sliderKinds)
    {
        SCOPED_TRACE(kind.name);
        auto& slider = show(kind);
        const auto at = along(slider, 0.25f);
        click(at);
        click(at);
        waitOutTheDoubleClick();
        EXPECT_EQ(log.commits(), (Strings { "commit " + number(kind.value) + " " + number(kind.defaultValue) }));
        ASSERT_FALSE(log.calls.empty());
        EXPECT_EQ(log.calls.back(), "commit " + number(kind.value) + " " + number(kind.defaultValue));
        EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "send " + number(kind.defaultValue)), log.calls.end()) << "the default reached the engine";
    }
}

TEST_F(ParamRowSliderTest, APlainClicksStepComesAfterTheDoubleClickTimeAndAGestureThatMovedNothingCommitsNothing)
{
    for (const auto& kind : sliderKinds)
    {
        SCOPED_TRACE(kind.name);
        auto& slider = show(kind);
        click(along(slider, 0.25f));
        scheduler.runPending();
        EXPECT_TRUE(log.commits().empty()) << "a second click may still come";
        waitOutTheDoubleClick();
        ASSERT_EQ(log.commits().size(), 1u);
        EXPECT_EQ(log.commits()[0].rfind("commit " + number(kind.value) + " ", 0), 0u) << log.commits()[0];

        // A gesture that ends where it began, as a press on the thumb does.
        const auto& p = show(kind).parameters();
        p.onChangeStart(p.value);
        p.onChangeEnd(p.value);
        waitOutTheDoubleClick();
        EXPECT_TRUE(log.commits().empty()) << log.commits().front();
    }
}

// An undo pressed inside the double-click time needs the click to be a step.
TEST_F(ParamRowSliderTest, AHeldClicksStepCanBeCommittedAtOnceAndOnlyOnce)
{
    for (const auto& kind : sliderKinds)
    {
        SCOPED_TRACE(kind.name);
        auto& slider = show(kind);
        click(along(slider, 0.25f));
        scheduler.runPending();
        ASSERT_TRUE(log.commits().empty());
        ParamRowSlider::commitAnyHeldClick();
        ASSERT_EQ(log.commits().size(), 1u);
        EXPECT_EQ(log.commits()[0].rfind("commit " + number(kind.value) + " ", 0), 0u) << log.commits()[0];
        waitOutTheDoubleClick();
        ParamRowSlider::commitAnyHeldClick();
        EXPECT_EQ(log.commits().size(), 1u);
    }
}

// The EQ page's Reset pressed inside a fader's double-click time: the click
// is the older step, so undoing both brings the value from before the click.
TEST_F(ParamRowSliderTest, TheEqPagesResetComesAfterTheStepOfAClickStillHeld)
{
    for (const auto& kind : sliderKinds)
    {
        edits.reset();
        auto& slider = show(kind);
        if (edits == nullptr)
            continue;
        SCOPED_TRACE(kind.name);
        click(along(slider, 0.25f));
        scheduler.runPending();
        ASSERT_TRUE(log.commits().empty());
        const auto clicked = number(parameterNumber(log.params.at(0), "value").value_or(kind.value));
        auto reset = edits->resetAll();
        scheduler.runPending();
        ASSERT_TRUE(reset.isDone());
        waitOutTheDoubleClick();
        EXPECT_EQ(log.commits(), (Strings { "commit " + number(kind.value) + " " + clicked, "commit " + clicked + " " + number(kind.defaultValue) }));
    }
}

// A one-shot edit made inside a slider's double-click time (a step button,
// a picked delay division): the click is the older step, so undoing both
// brings back the value from before the click.
TEST_F(ParamRowSliderTest, AOneShotEditComesAfterTheStepOfAClickStillHeld)
{
    const struct
    {
        const char* name;
        double min, max, value;
        float clickAt;
        // Builds the editor over the callbacks and gives its slider and the one-shot edit.
        std::function<std::unique_ptr<juce::Component>(const ParameterDescription&, ParamEditorCallbacks, DesktopScrollableSlider*&,
                                                       std::function<void()>&, std::function<void(const ParameterDescription&)>&)>
            make;
    } cases[] = {
        { "generic, Increase", 0.0, 1.0, 0.75, 0.25f,
          [this](const ParameterDescription& d, ParamEditorCallbacks c, DesktopScrollableSlider*& slider, std::function<void()>& edit,
                 std::function<void(const ParameterDescription&)>& take) -> std::unique_ptr<juce::Component> {
              auto e = buildGenericFloatParamEditor("Reverb", d, std::move(c));
              slider = &e->getSlider();
              edit = [this, e = e.get()] {
                  auto& b = e->getIncrease();
                  click(window.getLocalPoint(&b, b.getLocalBounds().getCentre().toFloat()));
              };
              take = [e = e.get()](const ParameterDescription& next) { e->showDescription(next); };
              return e;
          } },
        { "pitch shift, step", -12.0, 12.0, 0.0, 0.25f,
          [](const ParameterDescription& d, ParamEditorCallbacks c, DesktopScrollableSlider*& slider, std::function<void()>& edit,
             std::function<void(const ParameterDescription&)>& take) -> std::unique_ptr<juce::Component> {
              auto e = std::make_unique<PitchShiftParamEditor>(d, std::move(c), "pitch_row_0_0_");
              slider = &e->getSlider();
              edit = [e = e.get()] { e->step(1); };
              take = [e = e.get()](const ParameterDescription& next) { e->showDescription(next); };
              return e;
          } },
        { "delay time, division", 1.0, 2000.0, 1000.0, 0.75f,
          [](const ParameterDescription& d, ParamEditorCallbacks c, DesktopScrollableSlider*& slider, std::function<void()>& edit,
             std::function<void(const ParameterDescription&)>& take) -> std::unique_ptr<juce::Component> {
              auto quarter = [](const std::vector<std::string>&, const std::string&, const juce::String&) {
                  return ui::RouteResult<std::string>::completed(std::string("1/4"));
              };
              auto e = std::make_unique<DelayTimeParamEditor>(d, 120.0, std::move(c), quarter);
              slider = &e->getSlider();
              edit = [e = e.get()] { e->pickDivision(); };
              take = [e = e.get()](const ParameterDescription& next) { e->showDescription(next); };
              return e;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Followed p;
        const auto callbacks = startFollowedCase(p, c.name, c.value, c.min, c.max);
        DesktopScrollableSlider* slider = nullptr;
        std::function<void()> edit;
        control = c.make(p.d, callbacks, slider, edit, p.take);
        window.addAndMakeVisible(*control);
        control->setBounds(10, 10, 400, 120);

        click(along(*slider, c.clickAt));
        scheduler.runPending();
        ASSERT_TRUE(log.commits().empty());
        const auto clicked = number(parameterNumber(p.d, "value").value_or(c.value));
        ASSERT_NE(clicked, number(c.value)) << "the click moved the value";
        edit();
        scheduler.runPending();
        waitOutTheDoubleClick();
        const auto commits = log.commits();
        ASSERT_EQ(commits.size(), 2u);
        EXPECT_EQ(commits[0], "commit " + number(c.value) + " " + clicked);
        EXPECT_EQ(commits[1].rfind("commit " + clicked + " ", 0), 0u) << commits[1];
        // Its callbacks hold this case's description.
        control.reset();
    }
}

// A double click beside a fader's slider (its caption) while another fader
// still holds a click: that click is its own step, first, and the reset's
// step starts from this fader's own value.
TEST_F(ParamRowSliderTest, ADoubleClickOnAFadersCaptionCommitsAnotherFadersHeldClickFirst)
{
    log = {};
    log.params = { testing::eqFloatParam("Band 1 Gain", 0.75, 0.0, 1.0, 0.5), testing::eqFloatParam("Band 2 Gain", 0.25, 0.0, 1.0, 0.5) };
    edits = log.eqEdits();
    auto first = verticalFader("Band 1", 0.75, 0.0, 1.0, 0.5, "dB", edits->faderCallbacks("Band 1 Gain", true, true), {});
    auto second = verticalFader("Band 2", 0.25, 0.0, 1.0, 0.5, "dB", edits->faderCallbacks("Band 2 Gain", true, true), {});
    for (auto* f : { first.get(), second.get() })
        window.addAndMakeVisible(*f);
    first->setBounds(10, 10, 72, EqVerticalFader::height);
    second->setBounds(140, 10, 72, EqVerticalFader::height);
    time += 5000;
    click(along(dynamic_cast<EqVerticalFader&>(*first).getSlider(), 0.8f));
    scheduler.runPending();
    ASSERT_TRUE(log.commits().empty());
    const auto clicked = number(parameterNumber(log.params[0], "value").value_or(0.0));
    auto& caption = dynamic_cast<EqVerticalFader&>(*second).getCaption();
    const auto onCaption = window.getLocalPoint(&caption, caption.getLocalBounds().getCentre().toFloat());
    click(onCaption);
    click(onCaption);
    waitOutTheDoubleClick();
    EXPECT_EQ(log.commits(), (Strings { "commit 0.75 " + clicked, "commit 0.25 0.50" }));
}

// Leaving the editor while a slider is held: its gesture ends at the value it
// plays, one step, and the rest of that press (more drag, the release)
// changes nothing; a click still in its double-click time is its step at once.
TEST_F(ParamRowSliderTest, AGestureEndedWhileItsPressIsDownIsOneStepAndTheRestOfThePressChangesNothing)
{
    for (const auto& kind : sliderKinds)
        for (const bool dragged : { true, false })
        {
            SCOPED_TRACE(std::string(kind.name) + (dragged ? ", dragged and held" : ", clicked"));
            auto& slider = show(kind);
            const auto from = along(slider, 0.25f);
            if (dragged)
            {
                send(from, {});
                send(from, juce::ModifierKeys::leftButtonModifier);
                send(along(slider, 0.6f), juce::ModifierKeys::leftButtonModifier);
            }
            else
                click(from);
            scheduler.runPending();
            ASSERT_TRUE(log.commits().empty());
            const auto lastSend = std::find_if(log.calls.rbegin(), log.calls.rend(), [](const std::string& c) { return c.rfind("send ", 0) == 0; });
            ASSERT_NE(lastSend, log.calls.rend()) << "the press moved the value";
            const auto playing = lastSend->substr(5);

            ParamRowSlider::endAnyGestureUnderWay();
            ASSERT_EQ(log.commits().size(), 1u);
            EXPECT_EQ(log.commits()[0], "commit " + number(kind.value) + " " + playing) << "from the value before to the one it plays";
            const auto callsAtTheEnd = log.calls.size();
            const auto thumbAtTheEnd = slider.slider().getValue();

            if (dragged)
            {
                send(along(slider, 0.9f), juce::ModifierKeys::leftButtonModifier);
                send(along(slider, 0.9f), {});
            }
            waitOutTheDoubleClick();
            ParamRowSlider::endAnyGestureUnderWay();
            EXPECT_EQ(log.calls.size(), callsAtTheEnd) << log.calls.back();
            // The thumb stays on what plays, and a wheel step would go on from there.
            EXPECT_EQ(slider.slider().getValue(), thumbAtTheEnd);
            EXPECT_EQ(slider.parameters().value, thumbAtTheEnd);

            // The next press is a gesture of its own again.
            click(along(slider, 0.75f));
            waitOutTheDoubleClick();
            EXPECT_EQ(log.commits().size(), 2u);
        }
}

// The secondary press belongs to the "Automate" wrapper around the control.
TEST_F(ParamRowSliderTest, ASecondaryPressNeverMovesTheValue)
{
    const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
    for (const auto& kind : sliderKinds)
    {
        SCOPED_TRACE(kind.name);
        auto& slider = show(kind);
        const auto before = slider.parameters().value;
        const auto thumb = slider.slider().getValue();
        click(along(slider, 0.25f), right);
        // Pressed, dragged and released with the secondary button.
        send(along(slider, 0.6f), {});
        send(along(slider, 0.6f), right);
        send(along(slider, 0.9f), right);
        send(along(slider, 0.9f), {});
        waitOutTheDoubleClick();
        EXPECT_TRUE(log.calls.empty()) << log.calls.front();
        EXPECT_EQ(slider.parameters().value, before);
        EXPECT_DOUBLE_EQ(slider.slider().getValue(), thumb) << "the thumb stays";
    }
}

// The reset is the primary button's double click: a middle one, which JUCE
// counts as a double click of its own, changes nothing.
TEST_F(ParamRowSliderTest, AMiddleDoubleClickResetsNothing)
{
    for (const auto& kind : sliderKinds)
    {
        SCOPED_TRACE(kind.name);
        auto& slider = show(kind);
        const auto before = slider.parameters().value;
        const auto at = along(slider, 0.25f);
        click(at, juce::ModifierKeys::middleButtonModifier);
        click(at, juce::ModifierKeys::middleButtonModifier);
        waitOutTheDoubleClick();
        EXPECT_TRUE(log.calls.empty()) << log.calls.front();
        EXPECT_EQ(slider.parameters().value, before);
    }
}

// The bubble of the rows that label it reads the value the slider moved to,
// while the press that moved it is still down: the row relabels the slider
// in answer to the move, as the page does when it takes the new value.
TEST_F(ParamRowSliderTest, TheBubbleReadsTheValueThePressMovedTo)
{
    const struct
    {
        const char* name;
        bool pitch;
        double min, max, value;
        std::string before, after;
    } cases[] = {
        { "Semitones", true, -12.0, 12.0, 0.0, "0 st", "12 st" },
        { "Delay Time", false, 1.0, 2000.0, 1.0, "1 ms", "2000 ms" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Followed p;
        const auto callbacks = startFollowedCase(p, c.name, c.value, c.min, c.max);
        DesktopScrollableSlider* slider = nullptr;
        if (c.pitch)
        {
            auto editor = std::make_unique<PitchShiftParamEditor>(p.d, callbacks, "pitch_row_0_0_");
            slider = &editor->getSlider();
            p.take = [e = editor.get()](const ParameterDescription& next) { e->showDescription(next); };
            control = std::move(editor);
        }
        else
        {
            auto pick = [](const std::vector<std::string>&, const std::string&, const juce::String&) {
                return ui::RouteResult<std::string>::completed(std::nullopt);
            };
            auto editor = std::make_unique<DelayTimeParamEditor>(p.d, 120.0, callbacks, pick);
            slider = &editor->getSlider();
            p.take = [e = editor.get()](const ParameterDescription& next) { e->showDescription(next); };
            control = std::move(editor);
        }
        window.addAndMakeVisible(*control);
        control->setBounds(10, 10, 400, 120);

        auto& inner = slider->slider();
        const auto font = inner.getLookAndFeel().getSliderPopupFont(inner);
        const auto thumb = along(*slider, static_cast<float>((c.value - c.min) / (c.max - c.min)));
        send(thumb, {});
        send(thumb, juce::ModifierKeys::leftButtonModifier);
        auto* bubble = inner.getCurrentPopupDisplay();
        ASSERT_NE(bubble, nullptr) << "a press shows the bubble";
        const auto widthBefore = bubble->getWidth();

        send(along(*slider, 1.0f), juce::ModifierKeys::leftButtonModifier);
        ASSERT_EQ(inner.getCurrentPopupDisplay(), bubble);
        ASSERT_EQ(slider->parameters().label, c.after);
        // The bubble is as wide as its text and a fixed margin.
        EXPECT_EQ(bubble->getWidth() - widthBefore, font.getStringWidth(c.after) - font.getStringWidth(c.before))
            << "the bubble still reads " << c.before;
        send(along(*slider, 1.0f), {});
        waitOutTheDoubleClick();
        // Its callbacks hold this case's description.
        control.reset();
    }
}

} // namespace
} // namespace tramelo
