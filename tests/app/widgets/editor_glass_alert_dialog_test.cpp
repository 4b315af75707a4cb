// The editor's alert and numeric input dialogs: how actions are redrawn,
// which sections take space, how typed numbers are read and what the
// dialog closes with.
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_numeric_input_dialog.h"

#include "app/ui/tr.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// The text views stand in for a caller's title and button label; each takes the style the dialog
// publishes, so the title is measured here as it is measured there.
std::unique_ptr<juce::Component> alertTitle(const juce::String& t) { return std::make_unique<ui::KitText>(t, EditorGlassAlertDialog::titleStyle()); }
std::unique_ptr<juce::Component> alertCaption(const juce::String& t) { return std::make_unique<ui::KitText>(t, EditorPopupButton::textStyle()); }

// The label doubles as the key, which the redrawn button carries as its component ID, so a test
// can find or check a button by its label. Without a background the button has no colour of its
// own to be judged destructive by.
EditorDialogButton alertButton(EditorDialogButton::Kind kind, const juce::String& label, std::optional<juce::Colour> background = std::nullopt)
{
    EditorDialogButton b;
    b.kind = kind;
    b.key = label;
    b.child = alertCaption(label);
    b.onPressed = [] {};
    b.backgroundColour = background;
    return b;
}

TEST(EditorNumericInput, ReadsTypedNumbersStrictlyAndClampsThem)
{
    // The range is -60 to 6, so "12" gives 6 and "-100" gives -60. A lone comma is a decimal
    // point: "-4,5" is -4.5 and "1,000" is 1, not a thousand. A comma together with a point is
    // refused, and so are words, hex, overflow and a bare sign, rather than being clamped to a
    // limit.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "+3", 3.0 },           { "-4,5", -4.5 },         { "  2  ", 2.0 },        { "12", 6.0 },          { "-100", -60.0 },
        { "1,000", 1.0 },        { "-3.3", -3.3 },         { "1,000.5", std::nullopt }, { "", std::nullopt }, { "abc", std::nullopt },
        { "NaN", std::nullopt }, { "Infinity", std::nullopt }, { "0x10", std::nullopt }, { "1e999", std::nullopt }, { "+", std::nullopt },
        // Pasted from a page (no-break space, a byte-order mark) or typed after an ideographic space.
        { "3\u00A0", 3.0 }, { "\u3000-2\u3000", -2.0 }, { "\uFEFF1", 1.0 }, { "\uFF13", std::nullopt },
    };
    for (const auto& [input, expected] : cases)
    {
        SCOPED_TRACE(input);
        EXPECT_EQ(EditorNumericInputDialog::readValue(juce::String::fromUTF8(input), -60.0, 6.0), expected);
    }
    // The opening text has one decimal, so -3.26 is shown rounded as -3.3 and the text no longer
    // equals the value it came from.
    EXPECT_EQ(EditorNumericInputDialog::initialText(-3.26), "-3.3");
    EXPECT_EQ(EditorNumericInputDialog::initialText(0.0), "0.0");
    // Red must be at least about 1.4 times green. Here it is 196 against 74, where 1.4 times green
    // is 103.6; in the next colour it is 138 against 122, which would need 170.8.
    EXPECT_TRUE(EditorDialogButton::isDestructiveBackground(juce::Colour(0xFFC44A4A)));
    EXPECT_FALSE(EditorDialogButton::isDestructiveBackground(juce::Colour(0xFF8A7A70))) << "red, but not 1.4 times green";
}

class EditorAlertTest : public testing::KitTest
{
protected:
    // The language is global state, so it goes back to English even when a failed assertion leaves
    // a test halfway.
    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // The opening gain has two decimals on purpose: it differs from its own displayed text, which
    // the test of the untouched field depends on.
    EditorNumericInputDialog::Setup gainSetup() const
    {
        return { ui::tr("Set gain"), "dB", -3.26, -60.0, 6.0, "tablet_header_gain_db_field", "tablet_header_gain_db_apply" };
    }

    // The result comes back through the reference and the dialog as the return value. The dialog
    // belongs to the route, so the pointer is good only while that route is open; it is null when
    // no dialog was found, which callers must assert first.
    EditorNumericInputDialog* openNumeric(ui::RouteResult<double>& result)
    {
        result = showEditorGlassDialog<double>([this] { return std::make_unique<EditorNumericInputDialog>(gainSetup()); }, home);
        auto* route = navigator.currentRoute();
        return route != nullptr ? testing::findView<EditorNumericInputDialog>(*route) : nullptr;
    }
};

TEST_F(EditorAlertTest, StandardButtonsBecomeGlassButtonsAndOtherViewsStayAsTheyAre)
{
    std::vector<EditorAlertAction> actions;
    actions.emplace_back(std::make_unique<ui::KitText>("Just a label", EditorGlassAlertDialog::contentStyle()));
    actions.emplace_back(alertButton(EditorDialogButton::Kind::text, "Cancel"));
    // Red 229 is far above 1.4 times green 57, so this text button turns destructive; the green
    // outline further down, with red 46 under green 125, does not.
    actions.emplace_back(alertButton(EditorDialogButton::Kind::text, "Delete", juce::Colour(0xFFE53935)));
    actions.emplace_back(alertButton(EditorDialogButton::Kind::filled, "Keep"));
    actions.emplace_back(alertButton(EditorDialogButton::Kind::elevated, "Raise"));
    actions.emplace_back(alertButton(EditorDialogButton::Kind::outlined, "Outline", juce::Colour(0xFF2E7D32)));
    EditorGlassAlertDialog alert(alertTitle("Delete row"), nullptr, std::move(actions));
    alert.setBounds(0, 0, 800, 600);

    const auto views = alert.getActionViews();
    ASSERT_EQ(views.size(), 6u);
    EXPECT_EQ(dynamic_cast<EditorPopupButton*>(views[0]), nullptr) << "a plain label is placed unchanged";
    const struct
    {
        // Filled and elevated buttons become primary, text and outlined ones do not; destructive
        // follows from the background alone.
        const char* key;
        bool primary, destructive;
    } expected[] = { { "Cancel", false, false }, { "Delete", false, true }, { "Keep", true, false }, { "Raise", true, false }, { "Outline", false, false } };
    // The table leaves out the label at index 0, so entry i is compared with view i + 1.
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(expected[i].key);
        auto* b = dynamic_cast<EditorPopupButton*>(views[i + 1]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getComponentID(), expected[i].key);
        EXPECT_EQ(b->getOptions().primary, expected[i].primary);
        EXPECT_EQ(b->getOptions().destructive, expected[i].destructive);
        EXPECT_EQ(b->getOptions().padding, ui::EdgeInsets::symmetric(12.0f, 10.0f));
    }
    // Right-aligned: the last button ends at the actions' right margin.
    const auto card = alert.getCardBounds();
    EXPECT_LE(card.getWidth(), 420);
    // The button's bounds are converted to the alert's coordinates, those of the card, before the
    // two right edges are compared; 20 is the margin between them.
    EXPECT_EQ(alert.getLocalArea(views.back(), views.back()->getLocalBounds()).getRight(), card.getRight() - 20);
}

TEST_F(EditorAlertTest, SectionsThatAreNotGivenTakeNoSpace)
{
    // Each call builds a fresh alert with the same title, so a difference between two heights
    // comes from the section that was added.
    const auto cardHeight = [](std::unique_ptr<juce::Component> content, bool withActions)
    {
        std::vector<EditorAlertAction> actions;
        if (withActions)
            actions.emplace_back(alertButton(EditorDialogButton::Kind::text, "OK"));
        EditorGlassAlertDialog alert(alertTitle("Title"), std::move(content), std::move(actions));
        alert.setBounds(0, 0, 800, 600);
        return alert.getCardBounds().getHeight();
    };
    const auto titleOnly = cardHeight(nullptr, false);
    // The title is measured at 380, the card's 420 limit less 20 on either side, because its
    // height depends on the width it may wrap in.
    const auto titleHeight = juce::roundToInt(ui::KitText("Title", EditorGlassAlertDialog::titleStyle()).getPreferredHeight(380.0f));
    EXPECT_EQ(titleOnly, 18 + titleHeight + 12);
    auto spacer = std::make_unique<juce::Component>();
    // A plain component has no preferred height to ask for, so the 40 it is sized to is what the
    // card must grow by.
    spacer->setSize(10, 40);
    EXPECT_EQ(cardHeight(std::move(spacer), false), titleOnly + 40) << "content margins are 0 above and below";
    EXPECT_EQ(cardHeight(nullptr, true), titleOnly + 14 + (10 + 44 + 10) + 18) << "a button is 44 inside its 10 above and below";
}

TEST_F(EditorAlertTest, ApplyClosesWithTheClampedNumberAfterTheExit)
{
    ui::RouteResult<double> result;
    auto* dialog = openNumeric(result);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getField().getText(), "-3.3");
    EXPECT_EQ(dialog->getField().getComponentID(), "tablet_header_gain_db_field");
    EXPECT_EQ(dialog->getHelperText(), juce::String::fromUTF8("-60 \u2026 6 dB"));
    EXPECT_TRUE(dialog->getErrorText().isEmpty());

    // The text is set without a change message and Apply must still read it: 12 is above the
    // maximum, so the answer is 6.
    dialog->getField().setText("12", false);
    auto* apply = dynamic_cast<EditorPopupButton*>(testing::findViewWithId(*navigator.currentRoute(), "tablet_header_gain_db_apply"));
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(apply->getOptions().primary);
    apply->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // The result completes only once the exit has run, so the messages and frames are let through
    // before it is read.
    settle();
    ASSERT_TRUE(result.isComplete());
    EXPECT_EQ(result.get(), 6.0);
}

// The field shows -3.26 dB as "-3.3": Apply on it as it came set -3.3 dB, and
// answering the opening value instead put it back over any gain set while the
// dialog was open. Untouched, the text asks for no change; typed, even as the
// text it opened with, it is the user's value.
TEST_F(EditorAlertTest, ApplyOnTheUntouchedTextAnswersNoChange)
{
    struct Case
    {
        // An empty answer means the dialog completed without a value, the same answer a dismissal
        // gives.
        const char* label;
        const char* typed; // none: left as it came
        std::optional<double> answer;
    };
    const Case cases[] = { { "untouched", nullptr, std::nullopt }, { "typed over", "-3.4", -3.4 }, { "typed again", "-3.3", -3.3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ui::RouteResult<double> result;
        auto* dialog = openNumeric(result);
        ASSERT_NE(dialog, nullptr);
        if (c.typed != nullptr)
        {
            // Clearing silently and then inserting at the caret imitates typing. The insertion
            // posts its change message, so it must settle before the submit for the text to count
            // as typed, above all for "-3.3", which equals the opening text.
            dialog->getField().setText({}, false);
            dialog->getField().insertTextAtCaret(c.typed);
            settle();
        }
        dialog->submit();
        settle();
        ASSERT_TRUE(result.isComplete());
        EXPECT_EQ(result.get(), c.answer);
        EXPECT_EQ(navigator.currentRoute(), nullptr);
    }
}

TEST_F(EditorAlertTest, RefusedTextShowsTheErrorUntilTheTextChanges)
{
    ui::RouteResult<double> result;
    auto* dialog = openNumeric(result);
    ASSERT_NE(dialog, nullptr);
    // A refusal leaves the route open and the result pending, so the same dialog takes all four
    // texts.
    for (const char* refused : { "NaN", "Infinity", "1,000.5", "" })
    {
        SCOPED_TRACE(refused);
        dialog->getField().setText(refused, false);
        dialog->submit();
        EXPECT_EQ(dialog->getErrorText(), "Enter a valid number.");
        EXPECT_FALSE(result.isComplete());
    }
    // The change message arrives later, so the cleared error is waited for instead of read at
    // once.
    dialog->getField().insertTextAtCaret("1");
    EXPECT_TRUE(pumpUntil([&] { return dialog->getErrorText().isEmpty(); })) << "typing clears the error";

    // The dialog was opened in English; the next refusal must still speak the language now set.
    ui::Translation::setLanguage("ko");
    dialog->getField().setText("x", false);
    dialog->submit();
    EXPECT_EQ(dialog->getErrorText(), juce::String::fromUTF8("올바른 숫자를 입력하세요."));

    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    // A direct keyPressed call does not travel up to the parents as a key from a window does, so
    // the test hands Escape to the route itself.
    EXPECT_FALSE(dialog->getField().keyPressed(escape)) << "the field passes Escape on to the dialog";
    navigator.currentRoute()->keyPressed(escape);
    settle();
    ASSERT_TRUE(result.isComplete());
    EXPECT_FALSE(result.get().has_value()) << "dismissed: no value";
}

} // namespace
} // namespace tramelo
