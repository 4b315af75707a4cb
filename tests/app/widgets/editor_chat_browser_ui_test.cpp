// The chat's prompt field (Enter submits, is swallowed without canSubmit,
// goes to the field with Shift or while an input method composes; it grows
// to five lines and scrolls beyond), the instrument search field's clear
// button and height, the browser dialog's least height and the row look.
#include "app/widgets/editor_browser_ui.h"
#include "app/widgets/editor_chat_ui.h"

#include "app/ui/media_settings.h"
#include "app/widgets/editor_control_density.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/still_press.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

class EditorChatBrowserTest : public testing::KitTest
{
};

// An input method whose composition the test opens and closes.
class FakeComposition final : public EditorTextComposition
{
public:
    // Gives the same answer whichever editor asks.
    bool isComposing(const juce::TextEditor&) const override { return composing; }
    bool composing = false;
};

// The submit callback keeps a reference to the counter, so the counter has to outlive the field
// built from these options.
EditorChatPromptField::Options promptOptions(bool canSubmit, int& submits)
{
    EditorChatPromptField::Options o;
    o.canSubmit = canSubmit;
    o.onSubmit = [&submits] { ++submits; };
    o.style.size = 15.0f;
    o.hint = "Ask Tramelo AI";
    return o;
}

TEST_F(EditorChatBrowserTest, EnterSubmitsOrIsSwallowedAndOtherwiseReachesTheField)
{
    const auto enter = juce::KeyPress(juce::KeyPress::returnKey);
    const auto shiftEnter = juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0);
    // The flags and the key go in, the submit count and the text come out. The first two rows
    // differ only in canSubmit and the last differs from the first only in composing, so a failure
    // points at one condition.
    const struct
    {
        const char* name;
        bool canSubmit, composing;
        juce::KeyPress key;
        int submits;
        const char* text;
    } cases[] = {
        { "Enter submits", true, false, enter, 1, "hello" },
        { "Enter without canSubmit is swallowed", false, false, enter, 0, "hello" },
        { "Shift+Enter breaks the line", true, false, shiftEnter, 0, "hello\n" },
        { "Enter while composing goes to the field", true, true, enter, 0, "hello\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int submits = 0;
        FakeComposition composition;
        composition.composing = c.composing;
        EditorChatPromptField field(promptOptions(c.canSubmit, submits), composition);
        field.setBounds(0, 0, 300, 44);
        field.getEditor().setText("hello", false);
        // The line break goes in at the caret, so the caret must stand after the word for the
        // result to be "hello" and then the break.
        field.getEditor().moveCaretToEnd();
        // True is expected even where Enter does nothing: JUCE offers an unused key to the parent
        // components, so a swallowed key has to be reported as used.
        EXPECT_TRUE(field.getEditor().keyPressed(c.key));
        EXPECT_EQ(submits, c.submits);
        EXPECT_EQ(field.getEditor().getText(), c.text);
    }
    EXPECT_FALSE(EditorTextComposition::platform().isComposing(juce::TextEditor())) << "X11 has no composition";
}

TEST_F(EditorChatBrowserTest, ThePromptGrowsToFiveLinesAndThenScrolls)
{
    int submits = 0;
    EditorChatPromptField field(promptOptions(true, submits), EditorTextComposition::platform());
    field.setBounds(0, 0, 300, 44);
    EXPECT_EQ(field.visibleLines(), 1);
    EXPECT_EQ(field.getPreferredHeight(300.0f), 44.0f) << "at least 44";
    // Single characters do not wrap at 300 px, so the line count is the number of breaks plus one.
    field.getEditor().setText("1\n2\n3", false);
    EXPECT_EQ(field.visibleLines(), 3);
    field.getEditor().setText("1\n2\n3\n4\n5", false);
    // The height at the cap is kept and compared after the sixth line, so the test needs no figure
    // that depends on font metrics.
    const auto five = field.getPreferredHeight(300.0f);
    EXPECT_EQ(field.visibleLines(), 5);
    field.getEditor().setText("1\n2\n3\n4\n5\n6", false);
    EXPECT_EQ(field.visibleLines(), 5) << "a sixth line scrolls";
    EXPECT_EQ(field.getPreferredHeight(300.0f), five);
}

TEST_F(EditorChatBrowserTest, TheSearchFieldShowsItsClearButtonOnlyWhenAskedAndGrowsWithTheText)
{
    std::vector<juce::String> changes;
    int clears = 0;
    EditorInstrumentSearchField::Options o;
    o.hint = "Search instruments";
    o.clearTooltip = "Clear search";
    o.onChanged = [&changes](const juce::String& t) { changes.push_back(t); };
    o.onClear = [&clears] { ++clears; };
    EditorInstrumentSearchField field(o);
    field.setBounds(0, 0, 300, 34);
    EXPECT_EQ(field.getClearButton(), nullptr);
    EXPECT_EQ(field.getPreferredHeight(300.0f), 34.0f);
    field.getEditor().insertTextAtCaret("pia");
    // A JUCE text editor reports changes through a posted message, so the callback has not run
    // when insertTextAtCaret() returns. The three characters go in as one insertion and arrive as
    // one change.
    ASSERT_TRUE(pumpUntil([&changes] { return ! changes.empty(); }));
    EXPECT_EQ(changes, (std::vector<juce::String> { "pia" }));

    o.showClear = true;
    field.update(o);
    ASSERT_NE(field.getClearButton(), nullptr);
    // 48 px wide at the right end, 300 - 48 = 252, and as tall as the field.
    EXPECT_EQ(field.getClearButton()->getBounds(), juce::Rectangle<int>(252, 0, 48, 34));
    EXPECT_EQ(field.getClearButton()->getButton().getTooltip(), "Clear search");
    ui::MediaSettings::current().textScaleFactor = 2.0f;
    // A clear button without its action would do nothing when pressed.
    o.onClear = nullptr;
    // showClear is still true here, so what is refused is the pair of a shown button and an empty
    // action. The constructor has to refuse it as well as update().
    EXPECT_THROW(field.update(o), std::invalid_argument);
    EXPECT_THROW(EditorInstrumentSearchField { o }, std::invalid_argument);
    // 12.5 x 1.4 x 2 = 35, plus 16 gives 51: the text part doubles with the scale and the padding
    // does not.
    EXPECT_FLOAT_EQ(EditorInstrumentSearchField::fieldHeight(), 12.5f * 1.4f * 2.0f + 16.0f);
    // Also at scale 2: 220 + 60 x 2 = 340, against 280 at scale 1.
    EXPECT_FLOAT_EQ(EditorBrowserDialogViewport::minContentHeight(), 340.0f);
}

// The owners rebuild these views from inside their callbacks (a submit
// clears the prompt and disables sending, a clear hides the clear button):
// the callback that is running must outlive that rebuild. Each callback
// holds a token that only the callback's own copies own.
TEST_F(EditorChatBrowserTest, ACallbackThatRebuildsItsViewRunsToItsEnd)
{
    // Watches the token without owning it, so it expires as soon as the last copy of the callback
    // is gone.
    std::weak_ptr<int> token;
    int calls = 0;
    // What a callback does after its view was rebuilt under it.
    const auto afterRebuild = [&](const char* what) {
        // The count shows later that the callbacks ran at all; one that was never called would
        // otherwise pass unnoticed.
        ++calls;
        EXPECT_FALSE(token.expired()) << what << ": the running callback was destroyed";
    };
    // Each use makes a fresh token and points the weak reference at it, so the check concerns the
    // callback made last.
    const auto held = [&token] {
        auto t = std::make_shared<int>(0);
        token = t;
        return t;
    };
    {
        std::unique_ptr<EditorChatPromptField> field;
        EditorChatPromptField::Options o;
        o.canSubmit = true;
        o.onSubmit = [&field, &afterRebuild, t = held()] {
            // Empty options replace the stored ones, this callback included. From here on the
            // token lives only if the field is running a copy of its own.
            field->update({});
            afterRebuild("a submit that disables sending");
        };
        // Moving matters: a copy left behind in the local options would keep the token alive, and
        // the check would pass even if the field had destroyed its callback.
        field = std::make_unique<EditorChatPromptField>(std::move(o), EditorTextComposition::platform());
        field->setBounds(0, 0, 300, 44);
        EXPECT_TRUE(field->getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));

        o = {};
        o.onTap = [&field, &afterRebuild, t = held()] {
            field->update({});
            afterRebuild("a tap that rebuilds the prompt");
        };
        field->update(std::move(o));
        const auto& tap = testing::stillPresses[0];
        // No release is sent, so the tap has to be reported on the press itself for the final
        // count to come out.
        field->getEditor().mouseDown(testing::stillPressEvent(field->getEditor(), { 10.0f, 10.0f }, tap));
    }
    {
        std::unique_ptr<EditorInstrumentSearchField> field;
        EditorInstrumentSearchField::Options o;
        o.showClear = true;
        o.onClear = [&field, &afterRebuild, t = held()] {
            field->update({});
            afterRebuild("a clear that hides the clear button");
        };
        field = std::make_unique<EditorInstrumentSearchField>(std::move(o));
        field->setBounds(0, 0, 300, 34);
        ASSERT_NE(field->getClearButton(), nullptr);
        // The callback takes the clear button out of the field while that button's own key handler
        // is still running, so the handler must be able to finish and return true.
        EXPECT_TRUE(field->getClearButton()->getButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        EXPECT_EQ(field->getClearButton(), nullptr);

        o = {};
        o.onChanged = [&field, &afterRebuild, t = held()](const juce::String&) {
            field->update({});
            afterRebuild("a search that rebuilds the field");
        };
        field->update(std::move(o));
        field->getEditor().insertTextAtCaret("pia");
        // Four callbacks by now: submit, tap, clear and change. Waiting for the total covers the
        // posted text change and proves that the earlier three ran.
        ASSERT_TRUE(pumpUntil([&calls] { return calls == 4; }));
    }
}

TEST_F(EditorChatBrowserTest, ABrowserDialogInALowWindowScrollsAsAWhole)
{
    auto column = std::make_unique<juce::Component>();
    // The viewport takes over ownership, and this pointer is valid for as long as the viewport is.
    auto* content = column.get();
    EditorBrowserDialogViewport viewport(std::move(column));
    // The content gets the larger of its least height and the room: 280 in 200 px, which overflows
    // and scrolls, and 500 in 500 px, which does not.
    viewport.setBounds(0, 0, 400, 200);
    EXPECT_EQ(content->getHeight(), 280) << "220 + 60 at the text scale";
    EXPECT_TRUE(viewport.canScroll());
    viewport.setBounds(0, 0, 400, 500);
    EXPECT_EQ(content->getHeight(), 500) << "fills the room";
}

TEST_F(EditorChatBrowserTest, RowDecorationsAndTheRowsLabel)
{
    EXPECT_EQ(EditorBrowserStyle::row(), (EditorBoxDecoration { juce::Colour(0x33090909), 10.0f, std::nullopt }));
    EXPECT_EQ(EditorBrowserStyle::row(false, true).fill, juce::Colour(0xFFF4F4F4).withAlpha(0.12f));
    // With both flags set the first one decides: alpha 0x33 is 51/255 = 0.2, not the 0.12 that the
    // second flag gives alone.
    EXPECT_EQ(EditorBrowserStyle::row(true, true).fill, juce::Colour(0x33F4F4F4)) << "playing wins";
    EXPECT_EQ(EditorBrowserStyle::row(true).border, juce::Colour(0xFFF4F4F4).withAlpha(0.32f));

    EditorInstrumentPickerRow row("Grand Piano", "Keys", EditorChromeIcon::piano, [] {});
    EXPECT_EQ(row.getTitle(), "Grand Piano, Keys");
    EXPECT_GE(row.getPreferredHeight(300.0f), 48.0f);
}

TEST_F(EditorChatBrowserTest, ChipsAndHeaderActionsTakeTheDensitysSizes)
{
    // The platform is shared by the whole process. The previous value is kept so that the end of
    // the test can put it back.
    const auto saved = EditorControlDensity::setPlatform(EditorControlDensity::Platform::desktop);
    EditorBrowserChoice::Options chip;
    chip.label = "Drums";
    chip.height = 36.0f;
    chip.selected = true;
    chip.onTap = [] {};
    EditorBrowserChoice desktopChip(chip);
    EXPECT_EQ(desktopChip.getOptions().height, 36.0f);
    EXPECT_EQ(desktopChip.getOptions().radius, 22.0f);
    EXPECT_TRUE(desktopChip.getOptions().selected);
    EXPECT_FALSE(desktopChip.getOptions().showTooltip);

    EditorChatHeaderAction iconOnly("New chat", EditorChromeIcon::clear, [] {}, true);
    EXPECT_EQ(iconOnly.getOptions().width, 34.0f);
    EXPECT_EQ(iconOnly.getOptions().radius, 17.0f);
    EXPECT_TRUE(iconOnly.getOptions().showTooltip);
    EditorChatHeaderAction labelled("History", EditorChromeIcon::clear, {}, false);
    EXPECT_FALSE(labelled.isTappable()) << "no action: disabled";
    EXPECT_FALSE(labelled.getOptions().showTooltip);
    EXPECT_EQ(labelled.getOptions().height, 34.0f);

    EditorControlDensity::setPlatform(EditorControlDensity::Platform::touch);
    chip.height = 40.0f;
    // Touch raises sizes to at least 44: the chip asks for 40 here and gets 44, while on the
    // desktop its 36 was left as it was.
    EXPECT_EQ(EditorBrowserChoice(chip).getOptions().height, 44.0f);
    EXPECT_EQ(EditorChatHeaderAction("New chat", EditorChromeIcon::clear, [] {}, true).getOptions().width, 44.0f);
    EditorBrowserIconButton round({ "Clear", EditorChromeIcon::clear, [] {}, 34.0f, 30.0f, 16.0f });
    EXPECT_EQ(round.boxSize(), juce::Point<float>(44.0f, 44.0f));
    // A failed EXPECT does not leave the test, so this line is still reached. An ASSERT added
    // above could return early and leave the touch sizes on for later tests.
    EditorControlDensity::setPlatform(saved);
}

} // namespace
} // namespace tramelo
