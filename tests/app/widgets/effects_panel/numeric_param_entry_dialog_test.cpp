// The typed entry of one parameter: its seed, the lenient reading of what is
// typed, and what the dialog closes with.
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"

#include "app/ui/tr.h"
#include "app/widgets/editor_popup_ui.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"

#include "tests/app/widgets/effects_panel/parameter_description_builder.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
using embedding::EncodableValue;

TEST(NumericParamEntry, ReadsNumbersWithUnitsCommasAndKilohertz)
{
    const auto hz = testing::describeParameter({ { "unit", "Hz" } });
    const auto db = testing::describeParameter({ { "unit", "dB" } });
    const auto none = testing::describeParameter({});
    const struct
    {
        const char* text;
        const ParameterDescription& description;
        std::optional<double> expected;
    } cases[] = {
        { "2.5 kHz", hz, 2500.0 },    { "2.5 k", hz, 2500.0 },     { "2k", hz, 2000.0 },         { "2.5kHz", hz, 2500.0 },
        { "2500 Hz", hz, 2500.0 },    { "2500 hertz", hz, 2500.0 }, { "20 kilo", hz, 20.0 },     { "2 k", db, 2.0 },
        { "1,5", none, 1.5 },         { "1,000", none, 1.0 },       { "-3 dB", db, -3.0 },        { "+6", db, 6.0 },
        { "1e3", none, 1000.0 },      { "2.5E-1", none, 0.25 },     { "  7 ", none, 7.0 },        { "-", none, std::nullopt },
        { "+", none, std::nullopt },  { "", none, std::nullopt },   { "abc", none, std::nullopt }, { "1e999", none, std::nullopt },
        { "1-2", none, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseNumericParamInput(c.text, c.description), c.expected);
    }
}

// A paste of a whole document into the field: read once through, the number
// and the mark at its end are found. Read character by character from the
// start of the text, this took minutes and held the window.
TEST(NumericParamEntry, ALongPasteIsReadThroughToItsEnd)
{
    const auto hz = testing::describeParameter({ { "unit", "Hz" } });
    const juce::String filler = juce::String::repeatedString("lorem ipsum_", 100000);
    const struct
    {
        juce::String text;
        std::optional<double> expected;
    } cases[] = {
        { filler + " 2,5 kHz", 2500.0 },
        { filler + juce::String::fromUTF8(" \xef\xbc\x93\xe3\x80\x82\xef\xbc\x95"), 3.5 },
        { juce::String::repeatedString("k", 1000000) + " 4", 4.0 },
        { filler, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.getLastCharacters(12));
        EXPECT_EQ(parseNumericParamInput(c.text, hz), c.expected);
    }
}

TEST(NumericParamEntry, ReadsDigitsAndSignsOfOtherScripts)
{
    const auto hz = testing::describeParameter({ { "unit", "Hz" } });
    const auto db = testing::describeParameter({ { "unit", "dB" } });
    const struct
    {
        const char* text;
        const ParameterDescription& description;
        std::optional<double> expected;
    } cases[] = {
        { "\uFF12\uFF15\uFF10\uFF10", hz, 2500.0 },                 // full-width digits
        { "\uFF12\uFF0E\uFF15\uFF4B\uFF28\uFF5A", hz, 2500.0 },   // full-width point and kHz
        { "2\uFF0E5", db, 2.5 },                                     // a full-width point among ASCII digits
        { "1\uFF100", db, 100.0 },                                   // a full-width digit among ASCII ones
        { "\uFF12\u3002\uFF15", db, 2.5 },                           // the ideographic full stop
        { "\uFF11\u3001\uFF15", db, 1.5 },                           // and comma, a decimal comma as ","
        { "\u2212" "3 dB", db, -3.0 },                                // the minus sign
        { "\uFF0D\uFF16", db, -6.0 },                                 // full-width minus
        { "\u2013" "3 dB", db, -3.0 },                                // an en dash for the minus: dropped, it read +3
        { "\u2012" "3", db, -3.0 },                                   // the figure dash
        { "\uFE63" "3", db, -3.0 },                                   // the small hyphen-minus
        { "\u0661\u066B\u0665", db, 1.5 },                           // Arabic-Indic digits and decimal separator
        { "\u06F1\u06F2", db, 12.0 },                                 // Eastern Arabic-Indic
        { "\u0967\u0968,\u096B", db, 12.5 },                         // Devanagari with a decimal comma
        { "\U0001D7D9\U0001D7DA", db, 12.0 },                         // mathematical double-struck digits
        { "\uFF0D", db, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseNumericParamInput(juce::CharPointer_UTF8(c.text), c.description), c.expected);
    }
}

TEST(NumericParamEntry, SeedsByUnit)
{
    const struct
    {
        const char* unit;
        double value;
        const char* seed;
    } cases[] = {
        { "Hz", 440.0, "440" }, { "Hz", 12000.4, "12000" }, { "dB", -3.25, "-3.3" }, { "ms", 12.0, "12.0" },
        { "%", 49.5, "50" },    { "deg", 12.4, "12" },      { "", 0.5, "0.50" },     { "", 2.0000001, "2" },
        { "st", -0.0000001, "0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(numericParamInputSeed(testing::describeParameter({ { "unit", c.unit } }), c.value), c.seed);
    }
}

class NumericParamEntryDialogTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        closeAllRoutes();
        KitTest::TearDown();
    }

    NumericParamEntryDialog* open(const ParameterDescription& description, double value)
    {
        result = showNumericParamEntryDialog(home, description, value);
        auto* route = navigator.currentRoute();
        return route != nullptr ? testing::findView<NumericParamEntryDialog>(*route) : nullptr;
    }

    void press(const char* id)
    {
        auto* button = dynamic_cast<EditorPopupButton*>(testing::findViewWithId(*navigator.currentRoute(), id));
        ASSERT_NE(button, nullptr) << id;
        button->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        settle();
    }

    ui::RouteResult<double> result;
};

TEST_F(NumericParamEntryDialogTest, SetClosesWithTheClampedNumberAndRefusedTextKeepsTheError)
{
    auto* dialog = open(testing::describeParameter({ { "name", "Frequency" }, { "unit", "Hz" }, { "min", 20.0 }, { "max", 20000.0 } }), 440.0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getField().getText(), "440");
    EXPECT_EQ(dialog->getField().getTextToShowWhenEmpty(), "20 Hz - 20k Hz");
    for (const char* refused : { "-", "", "abc" })
    {
        SCOPED_TRACE(refused);
        dialog->getField().setText(refused, false);
        press("numeric_param_entry_set");
        EXPECT_EQ(dialog->getErrorText(), juce::String("Enter a number"));
        EXPECT_FALSE(result.isComplete()) << "the dialog stays";
    }
    dialog->getField().insertTextAtCaret("3");
    EXPECT_EQ(dialog->getErrorText(), juce::String("Enter a number")) << "typing keeps the error";
    dialog->getField().setText("25k", false);
    dialog->getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
    ASSERT_TRUE(result.isComplete());
    EXPECT_EQ(result.get(), 20000.0) << "Return is the done key; 25k is clamped";
}

// The seed is rounded for reading: Set on it as it came must give the value
// back as it was, or opening the dialog and pressing Set moves the parameter
// (2.25 dB to 2.3) and leaves an undo step for an edit nobody made.
TEST_F(NumericParamEntryDialogTest, SetOnTheSeedAsItCameGivesTheValueBackUnrounded)
{
    const struct
    {
        const char* unit;
        double value, min, max, expected;
    } cases[] = {
        { "dB", 2.25, -24.0, 24.0, 2.25 },      { "Hz", 1234.5, 20.0, 20000.0, 1234.5 }, { "%", 33.3, 0.0, 100.0, 33.3 },
        { "", 0.125, 0.0, 1.0, 0.125 },         { "ms", -0.04, -10.0, 10.0, -0.04 },     { "dB", 30.0, -24.0, 24.0, 24.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.value) + " " + c.unit);
        auto* dialog = open(testing::describeParameter({ { "unit", c.unit }, { "min", c.min }, { "max", c.max } }), c.value);
        ASSERT_NE(dialog, nullptr);
        dialog->submit();
        settle();
        ASSERT_TRUE(result.isComplete());
        EXPECT_EQ(result.get(), c.expected);
    }
    // Typed back to the same text: the shown value, as it was.
    auto* dialog = open(testing::describeParameter({ { "unit", "dB" }, { "min", -24.0 }, { "max", 24.0 } }), 2.25);
    ASSERT_NE(dialog, nullptr);
    dialog->getField().setText("2.4", false);
    dialog->getField().setText("2.3", false);
    dialog->submit();
    settle();
    EXPECT_EQ(result.get(), 2.25);
    // Another text is read as typed.
    dialog = open(testing::describeParameter({ { "unit", "dB" }, { "min", -24.0 }, { "max", 24.0 } }), 2.25);
    ASSERT_NE(dialog, nullptr);
    dialog->getField().setText("2.30", false);
    dialog->submit();
    settle();
    EXPECT_EQ(result.get(), 2.3);
}

// The seed typed again by hand is the user's number, as every value dialog
// reads it: read as the seed, "2.3" typed over 2.25 dB changed nothing.
TEST_F(NumericParamEntryDialogTest, TheSeedTypedAgainByHandIsReadAsTyped)
{
    const auto db = testing::describeParameter({ { "unit", "dB" }, { "min", -24.0 }, { "max", 24.0 } });
    for (const bool byReturn : { false, true })
    {
        SCOPED_TRACE(byReturn ? "Return" : "Set");
        auto* dialog = open(db, 2.25);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->getField().getText(), "2.3");
        dialog->getField().setText({}, false);
        dialog->getField().insertTextAtCaret("2.3");
        if (byReturn)
        {
            dialog->getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
            settle();
        }
        else
        {
            settle();
            press("numeric_param_entry_set");
        }
        ASSERT_TRUE(result.isComplete());
        EXPECT_EQ(result.get(), 2.3);
    }
}

TEST_F(NumericParamEntryDialogTest, WithoutARangeTheNumberIsClampedToZeroToOneAndCancelGivesNothing)
{
    auto* dialog = open(testing::describeParameter({ { "value", 0.5 } }), 0.5);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getField().getText(), "0.50");
    dialog->getField().setText("-4", false);
    dialog->submit();
    settle();
    EXPECT_EQ(result.get(), 0.0);

    dialog = open(testing::describeParameter({ { "name", "Mix" } }), 0.25);
    ASSERT_NE(dialog, nullptr);
    ui::Translation::setLanguage("ja");
    press("numeric_param_entry_cancel");
    ui::Translation::setLanguage("en");
    ASSERT_TRUE(result.isComplete());
    EXPECT_FALSE(result.get().has_value());
}

} // namespace
} // namespace tramelo
