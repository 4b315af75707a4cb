// The generic parameter editor: header layout by width, slider positions
// with a skew, and the sends and commits of drags, steps, wheel and defaults.
#include "app/widgets/effects_panel/generic_float_param_editor.h"

#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "tests/support/scoped_kit_language.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// The page's side of an editor: what it was asked to do, in order, and the
// drag start it keeps.
struct PageRecorder
{
    // All the callbacks that change a value write to this one list, so a comparison checks their
    // order as well as their numbers.
    std::vector<std::string> calls;
    // Empty while no drag is under way. It lives here and not in the editor, so it survives a
    // rebuild of the editor.
    std::optional<double> dragStart;

    static std::string number(double v) { return juce::String(v, 4).toStdString(); }

    // The lambdas keep a pointer to this recorder, so it must outlive the editor and stay where it
    // is. Assigning a fresh recorder over it, as `page = {}` does below, clears the log but keeps
    // the address valid.
    ParamEditorCallbacks callbacks()
    {
        ParamEditorCallbacks c;
        // The two numbers are the value before the change and the value after it. Reads and writes
        // of the drag start are left out of the log.
        c.commit = [this](double a, double b) { calls.push_back("commit " + number(a) + " " + number(b)); };
        c.readDragStart = [this] { return dragStart; };
        c.writeDragStart = [this](std::optional<double> v) { dragStart = v; };
        c.localChange = [this](double v) { calls.push_back("local " + number(v)); };
        c.send = [this](double v) { calls.push_back("send " + number(v)); };
        return c;
    }
};

// No default is set here. Tests that need one, or need a key left out, write the description
// themselves.
ParameterDescription rangedFloatParameter(const char* name, double min, double max, double value, const char* unit = "")
{
    return testing::describeParameter({ { "name", name }, { "type", "float" }, { "min", min }, { "max", max }, { "value", value },
                                        { "unit", unit } });
}

class GenericFloatParamEditorTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        // The editor goes first, while the fixture it was added to still stands.
        editor.reset();
        // The wheel sensitivity is shared by the whole process, so it is put back to its default
        // for the tests that follow.
        DesktopSliderWheelSensitivityStore::setCurrent({});
        KitTest::TearDown();
    }

    // Each call replaces the editor, so a reference returned by an earlier call must not be used
    // any more. The description has to be a valid one: the builder returns null for others, and
    // the result is used without a check.
    GenericFloatParamEditor& build(const ParameterDescription& description, int width = 400, const char* effect = "Reverb")
    {
        editor = buildGenericFloatParamEditor(effect, description, page.callbacks());
        home.addAndMakeVisible(*editor);
        // The height is asked for at this width because the header takes more room once the name
        // moves above the controls.
        editor->setBounds(0, 0, width, juce::roundToInt(editor->getPreferredHeight(static_cast<float>(width))));
        return *editor;
    }

    // Declared before the editor, so it is destroyed after it and the editor's callbacks stay
    // valid to the end.
    PageRecorder page;
    std::unique_ptr<GenericFloatParamEditor> editor;
};

TEST_F(GenericFloatParamEditorTest, HeaderAndEndLabelsByWidth)
{
    // The name moves above the controls when it is too long or the editor too narrow: "Mix" still
    // fits beside them at 180 but not at 170. The block shrinks from 146 to 122 to 96 pixels and,
    // at 80, takes the whole width. The end labels need at least 320, so 319 and 320 test both
    // sides of that limit, as 127 and 128 do for the block.
    const struct
    {
        int width;
        const char* name;
        bool nameAbove;
        int blockWidth;
        bool endLabels;
    } cases[] = {
        { 400, "Mix", false, 146, true },
        { 400, "A parameter name far too long to stand beside the controls block here", true, 146, true },
        { 320, "Mix", false, 146, true },
        { 319, "Mix", false, 146, false },
        { 180, "Mix", false, 146, false },
        { 170, "Mix", true, 122, false },
        { 128, "Mix", true, 122, false },
        { 127, "Mix", true, 96, false },
        { 80, "Mix", true, 80, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        auto& e = build(rangedFloatParameter(c.name, 0.0, 1.0, 0.5), c.width);
        EXPECT_EQ(e.isNameAbove(), c.nameAbove);
        EXPECT_EQ(e.getControlsBlock().getWidth(), c.blockWidth);
        EXPECT_EQ(e.getControlsBlock().getRight(), c.width) << "the block stands at the right";
        EXPECT_EQ(e.getMinLabel().isVisible(), c.endLabels);
        EXPECT_EQ(e.getMaxLabel().isVisible(), c.endLabels);
        // With the name above, the block starts 6 pixels under it.
        if (c.nameAbove)
            EXPECT_EQ(e.getControlsBlock().getY(), e.getName().getBottom() + 6);
    }
    auto& wide = build(rangedFloatParameter("Mix", 0.0, 1.0, 0.5), 400);
    EXPECT_EQ(wide.getDecrease().getWidth(), 34);
    EXPECT_EQ(wide.getValueButton().getWidth(), 66);
    EXPECT_EQ(wide.getValueButton().getTooltip(), "Enter value");
    // The slider leaves the same 42 pixels free at both ends at this width.
    EXPECT_EQ(wide.getSlider().getX(), 42);
    EXPECT_EQ(wide.getSlider().getRight(), 400 - 42);

    // The step and value tooltips read in the user's language.
    testing::ScopedKitLanguage language("ko");
    // The editor is built anew after the language change, so its tooltips are made in that
    // language.
    auto& korean = build(rangedFloatParameter("Mix", 0.0, 1.0, 0.5), 400);
    EXPECT_EQ(korean.getDecrease().getTooltip(), juce::String::fromUTF8("줄이기"));
    EXPECT_EQ(korean.getValueButton().getTooltip(), juce::String::fromUTF8("값 입력"));
}

// A name longer than its line, as Korean and Japanese names often are: it
// stands on one line, cut with an ellipsis, not wrapped into lines that its
// one-line box cuts through at the top and bottom.
TEST_F(GenericFloatParamEditorTest, ANameLongerThanItsLineStaysOnOneLine)
{
    const char* names[] = {
        "A parameter name far too long to stand beside the controls block here",
        "\xe3\x83\x8f\xe3\x82\xa4\xe3\x83\x91\xe3\x82\xb9\xe3\x83\x95\xe3\x82\xa3\xe3\x83\xab\xe3\x82\xbf\xe3\x83\xbc\xe3\x81\xae"
        "\xe5\x91\xa8\xe6\xb3\xa2\xe6\x95\xb0\xe3\x81\xa8\xe3\x83\xac\xe3\x82\xbe\xe3\x83\x8a\xe3\x83\xb3\xe3\x82\xb9\xe3\x81\xae"
        "\xe5\xbc\xb7\xe3\x81\x95\xe3\x82\x92\xe5\x90\x8c\xe6\x99\x82\xe3\x81\xab\xe8\xaa\xbf\xe6\x95\xb4\xe3\x81\x99\xe3\x82\x8b",
    };
    // Both widths leave too little room beside the controls for these names, which the assertion
    // on isNameAbove confirms.
    for (const auto* text : names)
        for (const int width : { 300, 170 })
        {
            SCOPED_TRACE(juce::String(width) + " " + juce::String::fromUTF8(text));
            auto& e = build(rangedFloatParameter(text, 0.0, 1.0, 0.5), width);
            ASSERT_TRUE(e.isNameAbove());
            auto& name = e.getName();
            const auto shot = name.createComponentSnapshot(name.getLocalBounds(), true, 1.0f);
            // The first and last pixel rows with ink in them; both stay empty if nothing was
            // drawn.
            std::optional<int> first, last;
            for (int y = 0; y < shot.getHeight(); ++y)
                for (int x = 0; x < shot.getWidth(); ++x)
                    if (shot.getPixelAt(x, y).getAlpha() > 40)
                    {
                        // value_or keeps the first row once it is set, while last moves on with
                        // each inked row. One pixel is enough for a row, hence the break.
                        first = first.value_or(y);
                        last = y;
                        break;
                    }
            ASSERT_TRUE(first.has_value()) << "the name is drawn";
            // Ink on the outermost row means that a glyph runs on past the box. Whole text leaves
            // an empty row at the top and at the bottom.
            EXPECT_GT(*first, 0) << "a line cut at the top";
            EXPECT_LT(*last, shot.getHeight() - 1) << "a line cut at the bottom";
        }
}

TEST_F(GenericFloatParamEditorTest, SkewedPositionsAndAnEmptyRange)
{
    auto& e = build(rangedFloatParameter("HPF Frequency", 20.0, 20000.0, 20.0, "Hz"), 400, "Distortion");
    // The skew gives low frequencies more travel: the middle of the slider is only 1/16 of the
    // range, 20 + 1248.75 = 1268.75 Hz, where an even slider would have 10010.
    EXPECT_NEAR(e.getRange().valueAt(0.5), 20.0 + 19980.0 / 16.0, 1e-9);
    EXPECT_NEAR(e.getRange().positionOf(20.0 + 19980.0 / 16.0), 0.5, 1e-12);
    // The inner slider runs over positions 0..1 and not over hertz, so its interval is 1/200 of
    // the travel whatever the range.
    EXPECT_NEAR(e.getSlider().slider().getInterval(), 1.0 / 200.0, 1e-12);

    // min equal to max is accepted and rests at position 0, where a plain division by the range
    // would be 0 / 0.
    auto& flat = build(rangedFloatParameter("Drive", 3.0, 3.0, 3.0));
    EXPECT_EQ(flat.getRange().positionOf(3.0), 0.0) << "no NaN thumb for min = max";
    // No editor is built when min lies above max, nor from a description that has a min but
    // neither max nor value.
    EXPECT_EQ(buildGenericFloatParamEditor("Reverb", rangedFloatParameter("Drive", 5.0, 1.0, 3.0), page.callbacks()), nullptr);
    EXPECT_EQ(buildGenericFloatParamEditor("Reverb", testing::describeParameter({ { "name", "Drive" }, { "min", 0.0 } }),
                                           page.callbacks()),
              nullptr);
}

TEST_F(GenericFloatParamEditorTest, StepsAndDefaultsWriteSendAndCommitOnce)
{
    auto& atMax = build(rangedFloatParameter("Mix", 0.0, 1.0, 1.0));
    // The key press is handed straight to the button and works as a click, without a window or
    // keyboard focus.
    atMax.getIncrease().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(page.calls.empty()) << "Increase at max sends nothing";
    atMax.getDecrease().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The order matters to the page: its own value first, then the engine, then one commit with
    // the old and the new value. The step here is 0.01, a hundredth of the range.
    EXPECT_EQ(page.calls, (std::vector<std::string> { "local 0.9900", "send 0.9900", "commit 1.0000 0.9900" }));

    page.calls.clear();
    // The default of 0.5 differs from the value 0.2, so applying it makes the same three calls as
    // a step.
    auto& withDefault = build(testing::describeParameter({ { "name", "Room Size" }, { "min", 0.0 }, { "max", 1.0 }, { "value", 0.2 },
                                                           { "defaultValue", 0.5 } }));
    withDefault.applyDefault();
    EXPECT_EQ(page.calls, (std::vector<std::string> { "local 0.5000", "send 0.5000", "commit 0.2000 0.5000" }));

    page.calls.clear();
    // With no default in the description the midpoint is used, (0 + 1) / 2 = 0.5, which is where
    // the value already stands.
    auto& atMid = build(testing::describeParameter({ { "name", "X" }, { "min", 0.0 }, { "max", 1.0 }, { "value", 0.5 } }));
    atMid.applyDefault();
    EXPECT_TRUE(page.calls.empty()) << "the midpoint default is the value already";
    // The difference is 0.0000001, a tenth of the limit, so it does not count as a change and
    // leaves no undo step.
    atMid.applyDiscreteValue(0.5000001);
    EXPECT_TRUE(page.calls.empty()) << "within 0.000001 of the value";
    // 7 lies above the range and becomes its maximum, 1.
    atMid.applyDiscreteValue(7.0);
    EXPECT_EQ(page.calls.back(), "commit 0.5000 1.0000") << "clamped, not snapped";
}

TEST_F(GenericFloatParamEditorTest, DragsSendEveryValueAndCommitOnlyWhatMoved)
{
    auto& e = build(rangedFloatParameter("Mix", 0.0, 1.0, 0.25));
    // The slider's drag callbacks are called directly here, so the order of start, change and end
    // can be tested without any mouse.
    auto& parameters = e.getSlider().parameters();

    // There is no stored drag start to commit from at this point.
    parameters.onChangeEnd(0.5);
    EXPECT_TRUE(page.calls.empty()) << "an end without a start commits nothing";

    // The start is given as 0.3 while the editor was built at 0.25. The stored start must be 0.25,
    // or undo would return to a value the parameter did not have.
    parameters.onChangeStart(0.3);
    EXPECT_EQ(page.dragStart, 0.25) << "the build's value, not the slider's";
    parameters.onChangeEnd(0.25);
    EXPECT_TRUE(page.calls.empty()) << "a click on the thumb commits nothing";
    // The end clears the stored start even when nothing is committed, so the next drag does not
    // begin from an old one.
    EXPECT_EQ(page.dragStart, std::nullopt);

    parameters.onChangeStart(0.25);
    parameters.onChanged(0.3);
    parameters.onChanged(0.4);
    parameters.onChangeEnd(0.4);
    // Each change is sent as it happens, but the whole drag commits once, from the start value to
    // the last one. Undo therefore takes a single step.
    EXPECT_EQ(page.calls, (std::vector<std::string> { "local 0.3000", "send 0.3000", "local 0.4000", "send 0.4000", "commit 0.2500 0.4000" }));

    page.calls.clear();
    const juce::Point<float> p(10, 5);
    // An event without buttons or modifiers, placed somewhere on the slider; the wheel's movement
    // comes separately in the details.
    const juce::MouseEvent e2(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &e.getSlider(), &e.getSlider(),
                              juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 0, false);
    juce::MouseWheelDetails notch {};
    // One notch of the wheel. It moves the slider by 1/200 of its travel, so 0.25 becomes 0.255.
    notch.deltaY = 50.0f / 256.0f;
    e.getSlider().mouseWheelMove(e2, notch);
    EXPECT_EQ(page.calls, (std::vector<std::string> { "local 0.2550", "send 0.2550", "commit 0.2500 0.2550" }))
        << "one notch: one send and one commit";
}

// The wheel turned while a button is held on the slider: the thumb's own drag
// owns the value, and its release commits it from where the drag began; a
// right or middle press drags nothing, so the wheel still moves the value.
TEST_F(GenericFloatParamEditorTest, TheWheelWaitsForTheThumbsDragOnly)
{
    // In the primary case the wheel turns between the drags to 0.6 and 0.75 and must leave no call
    // of its own. In the other two the presses and drags leave none, and the wheel's notch is all
    // there is.
    const struct
    {
        const char* what;
        juce::ModifierKeys button;
        std::vector<std::string> calls;
    } cases[] = {
        { "primary", juce::ModifierKeys::leftButtonModifier,
          { "local 0.5000", "send 0.5000", "local 0.6000", "send 0.6000", "local 0.7500", "send 0.7500", "commit 0.2500 0.7500" } },
        { "right", juce::ModifierKeys::rightButtonModifier, { "local 0.2550", "send 0.2550", "commit 0.2500 0.2550" } },
        { "middle", juce::ModifierKeys::middleButtonModifier, { "local 0.2550", "send 0.2550", "commit 0.2500 0.2550" } },
    };
    juce::MouseWheelDetails notch {};
    notch.deltaY = 50.0f / 256.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clears the log and the drag start of the case before. The old editor still points at
        // this object until build() replaces it.
        page = {};
        auto& e = build(rangedFloatParameter("Mix", 0.0, 1.0, 0.25));
        auto& inner = e.getSlider().slider();
        // The value bubble is a desktop window of its own, not what is tested here.
        inner.setPopupDisplayEnabled(false, false, nullptr);
        // Where JUCE's horizontal slider puts a proportion of its length.
        const auto at = [&inner](double proportion) {
            // The inner slider's values are positions, so this turns a share of the travel into a
            // pixel. The middle of the height keeps the pointer on the track.
            const auto pos = inner.getPositionOfValue(proportion);
            return juce::Point<float>(pos, static_cast<float>(inner.getHeight()) / 2.0f);
        };
        const auto down = juce::Time::getCurrentTime();
        // The press point stays at 0.5 for all the events, so that they read as one gesture. The
        // flag tells JUCE whether the mouse has moved since the press.
        const auto event = [&](juce::Point<float> p, bool dragged) {
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, c.button, 1.0f, 0, 0, 0, 0, &inner, &inner, down,
                                    at(0.5), down, 1, dragged);
        };
        // The press already sets the value to 0.5, as the pointer goes down away from the thumb at
        // 0.25. This explains the first two calls of the primary case.
        inner.mouseDown(event(at(0.5), false));
        inner.mouseDrag(event(at(0.6), true));
        // The wheel goes to the outer slider, which decides whether to act on it, so the position
        // is converted to that component's coordinates.
        e.getSlider().mouseWheelMove(event(at(0.6), true).getEventRelativeTo(&e.getSlider()), notch);
        inner.mouseDrag(event(at(0.75), true));
        inner.mouseUp(event(at(0.75), true));
        EXPECT_EQ(page.calls, c.calls);
    }
}

TEST_F(GenericFloatParamEditorTest, AWheelNotchMovesByAtLeastTheEnginesOwnStep)
{
    // The engine keeps each value on its grid: a notch of 1/200 of the travel
    // that the grid rounds back would send a value it never applies.
    const auto grid = [](const char* name, double min, double max, double interval, double value, const char* unit) {
        auto d = rangedFloatParameter(name, min, max, value, unit);
        // The interval is the grid on which the engine keeps the value. Without this key the
        // description has no grid.
        d[embedding::EncodableValue("interval")] = interval;
        return d;
    };
    // Shift makes a notch finer and Control makes it coarser, as the rows below show.
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    const auto control = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    // A notch is 1/200 of the travel but at least one grid step. On 0..100 that would be 0.5,
    // which the whole-percent grid lifts to 1, so 35 becomes 34 or 36. Near the bottom of a skewed
    // slider 1/200 of the travel is far less than 1 Hz, and the value still goes from 20 to 21.
    // With a grid of 0.001 the usual 0.005 already lies on it and stays. At the end of the range
    // nothing is sent.
    const struct
    {
        const char* what;
        const char* effect;
        ParameterDescription description;
        double notches; // positive turns away from the user, raising the value
        juce::ModifierKeys mods;
        std::vector<std::string> calls;
    } cases[] = {
        { "Anger up", "Distortion", grid("Anger", 0.0, 1.0, 0.1, 0.5, ""), 1, {}, { "local 0.6000", "send 0.6000", "commit 0.5000 0.6000" } },
        { "Anger down", "Distortion", grid("Anger", 0.0, 1.0, 0.1, 0.5, ""), -1, {}, { "local 0.4000", "send 0.4000", "commit 0.5000 0.4000" } },
        { "Volume on a 0.5 dB grid", "Distortion", grid("Volume", -20.0, 20.0, 0.5, 0.0, "dB"), -1, {}, { "local -0.5000", "send -0.5000", "commit 0.0000 -0.5000" } },
        { "Mix on a whole-percent grid", "Distortion", grid("Mix", 0.0, 100.0, 1.0, 35.0, "%"), -1, {}, { "local 34.0000", "send 34.0000", "commit 35.0000 34.0000" } },
        { "a fine notch still moves one step", "Distortion", grid("Mix", 0.0, 100.0, 1.0, 35.0, "%"), 1, shift, { "local 36.0000", "send 36.0000", "commit 35.0000 36.0000" } },
        { "a coarse notch lands on the grid", "Distortion", grid("Mix", 0.0, 100.0, 1.0, 35.0, "%"), 1, control, { "local 38.0000", "send 38.0000", "commit 35.0000 38.0000" } },
        { "a skewed frequency at its lowest", "Distortion", grid("HPF Frequency", 20.0, 10000.0, 1.0, 20.0, "Hz"), 1, {}, { "local 21.0000", "send 21.0000", "commit 20.0000 21.0000" } },
        { "at the end of the range", "Distortion", grid("Anger", 0.0, 1.0, 0.1, 1.0, ""), 1, {}, {} },
        { "a grid finer than the notch", "Reverb", grid("Mix", 0.0, 1.0, 0.001, 0.25, ""), 1, {}, { "local 0.2550", "send 0.2550", "commit 0.2500 0.2550" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        page = {};
        // The effect's name is passed on as well, since the skew of a frequency slider is looked
        // for under the effect it belongs to.
        auto& e = build(c.description, 400, c.effect);
        const juce::Point<float> p(10, 5);
        const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), p, c.mods, 1.0f, 0, 0, 0, 0, &e.getSlider(),
                                     &e.getSlider(), juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 0, false);
        juce::MouseWheelDetails notch {};
        // The sign carries the direction and the size is that of one notch.
        notch.deltaY = static_cast<float>(c.notches * 50.0 / 256.0);
        e.getSlider().mouseWheelMove(event, notch);
        EXPECT_EQ(page.calls, c.calls);
    }
}

TEST_F(GenericFloatParamEditorTest, ATypedValueAppliesAfterTheEditorIsGone)
{
    auto& e = build(rangedFloatParameter("Predelay", 0.0, 200.0, 20.0, "ms"));
    // Return on the value button opens the entry dialog as a new route, which is then looked up on
    // the navigator.
    e.getValueButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    auto* dialog = testing::findView<NumericParamEntryDialog>(*route);
    ASSERT_NE(dialog, nullptr);
    // The field starts with the bare number in the page's format, without its unit.
    EXPECT_EQ(dialog->getField().getText(), "20.0");
    editor.reset(); // a refresh rebuilt the page while the dialog was open
    // A typed unit is accepted, and 250 is held to the maximum of 200. The calls go through the
    // page's callbacks, since the editor that opened the dialog no longer exists.
    dialog->getField().setText("250 ms", false);
    dialog->submit();
    // The result is handled after the dialog has closed, so the pending work must run before the
    // log is read.
    settle();
    EXPECT_EQ(page.calls, (std::vector<std::string> { "local 200.0000", "send 200.0000", "commit 20.0000 200.0000" }));
}

// A reader hears the value as the page writes it and gives it back in that
// form; the slider itself runs over positions 0..1.
class GenericFloatParamEditorReaderTest : public testing::XvfbWindowTest
{
};

TEST_F(GenericFloatParamEditorReaderTest, AValueAReaderGivesAsTextIsReadInThePagesUnit)
{
    // The reader's text is taken in the unit the page shows, not as a position: "60%" means 60 and
    // not 0.6 of something. "2.5k Hz" is 2500, a bare "500" needs no unit, and 150 % is held to
    // 100.
    const struct
    {
        const char* unit;
        double min, max, value;
        const char* text;
        // Empty where the text holds no number and nothing may be sent.
        std::optional<double> sent;
    } cases[] = {
        { "%", 0.0, 100.0, 25.0, "60%", 60.0 },
        { "%", 0.0, 100.0, 25.0, "150 %", 100.0 },
        { "Hz", 0.0, 20000.0, 1000.0, "2.5k Hz", 2500.0 },
        { "Hz", 0.0, 20000.0, 1000.0, "500", 500.0 },
        { "ms", 0.0, 200.0, 20.0, "loud", std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.text) + " of " + c.unit);
        // The recorder is declared before the editor, so it outlives the callbacks that point at
        // it.
        PageRecorder page;
        auto editor = buildGenericFloatParamEditor("Reverb", rangedFloatParameter("Amount", c.min, c.max, c.value, c.unit), page.callbacks());
        ASSERT_NE(editor, nullptr);
        editor->setBounds(0, 0, 400, juce::roundToInt(editor->getPreferredHeight(400.0f)));
        // JUCE gives a component an accessibility handler only while it is in a window, so the
        // editor has to be shown before the handler is asked for.
        ASSERT_TRUE(showWindow(*editor));
        auto* node = editor->getSlider().slider().getAccessibilityHandler();
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->getValueInterface(), nullptr);
        // This is the path a screen reader takes when it sets a value by text.
        node->getValueInterface()->setValueAsString(c.text);
        if (! c.sent.has_value())
        {
            EXPECT_TRUE(page.calls.empty()) << "no number: nothing is sent";
            continue;
        }
        juce::StringArray heard;
        for (const auto& call : page.calls)
            heard.add(call);
        // The list is only searched for the sent value. The exact number of calls before the
        // commit is left open here, unlike in the tests above.
        EXPECT_TRUE(heard.contains("send " + PageRecorder::number(*c.sent))) << heard.joinIntoString("; ");
        // The commit must come last and go from the value the editor was built with to the one the
        // reader gave.
        EXPECT_EQ(page.calls.back(), "commit " + PageRecorder::number(c.value) + " " + PageRecorder::number(*c.sent)) << "one step";
    }
}

TEST(GenericFloatParamEditorServices, EveryCallbackIsRequired)
{
    PageRecorder page;
    auto callbacks = page.callbacks();
    // One missing callback is enough. The constructor throws at once, so the gap shows when the
    // page is built and not at the first drag.
    callbacks.send = nullptr;
    EXPECT_THROW(GenericFloatParamEditor("Reverb", rangedFloatParameter("Mix", 0.0, 1.0, 0.5), callbacks), std::invalid_argument);
}

} // namespace
} // namespace tramelo
