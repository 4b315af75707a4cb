// The "Set Clip BPM" dialog on the editor's glass dialog route: what each
// button and Enter close it with, the error that keeps it open, the input
// filter and its width; and its golden images in English, Korean and
// Japanese. Regenerate those after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/SetClipBpmDialogSnapshot*'
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/tempo_detection/set_clip_bpm_dialog.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_popup_ui.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The dialog runs on a real route over the home page. open() keeps its task in `result`, press()
// acts on whatever route is on top, and closedWith() reads the task, so a test works with one
// dialog at a time.
class SetClipBpmDialogTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        // The language is global to the process, so it goes back to English here; a test that
        // failed halfway would otherwise hand its language to the next one.
        closeAllRoutes();
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // Returns null when no route came up or the route holds no such dialog, so callers assert on
    // it first. The pointer belongs to the route's tree and must not be used once the dialog has
    // closed.
    SetClipBpmDialog* open(SetClipBpmRequest request)
    {
        // The screen's own glass dialog service, over the home page.
        result = showSetClipBpmDialog(AudioEditorScreen::applicationDialogs(home).showGlassDialog, std::move(request));
        auto* route = navigator.currentRoute();
        return route != nullptr ? testing::findView<SetClipBpmDialog>(*route) : nullptr;
    }

    // Hands Return straight to the button, so neither focus nor a pointer is needed. A failed
    // ASSERT leaves only this helper, and the calling test runs on.
    void press(const juce::String& id)
    {
        auto* route = navigator.currentRoute();
        ASSERT_NE(route, nullptr);
        auto* button = dynamic_cast<widgets::EditorPopupButton*>(testing::findViewWithId(*route, id));
        ASSERT_NE(button, nullptr) << id;
        button->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        settle();
    }

    // An empty result means a cancel, or a dialog that did not close in time; the second has
    // already been recorded as a failure by the EXPECT.
    std::optional<SetClipBpmChoice> closedWith()
    {
        EXPECT_TRUE(pumpUntil([&] { return result.isDone(); }));
        return result.isDone() ? result.outcome().value() : std::nullopt;
    }

    async::Task<std::optional<SetClipBpmChoice>> result;
};

TEST_F(SetClipBpmDialogTest, EachWayOutClosesWithItsChoice)
{
    struct Case
    {
        // nullptr leaves the text the dialog opened with.
        const char* typed;
        const char* pressed;   // nullptr: Enter in the field
        // Empty for a cancel, in which case setProjectTempo is not compared.
        std::optional<double> bpm;
        bool setProjectTempo;
    };
    // The tempo comes from the field's text and not from the request's number: opened with 127.96
    // and "128", the untouched field gives 128.0. A comma works as the decimal sign, so "87,5"
    // gives 87.5, and Enter chooses the same as the project button.
    const std::vector<Case> cases {
        { nullptr, "set_clip_bpm_stretch", 128.0, false },   { nullptr, "set_clip_bpm_project", 128.0, true },
        { "87,5", nullptr, 87.5, true },                      { "99.5", "set_clip_bpm_stretch", 99.5, false },
        { nullptr, "set_clip_bpm_cancel", std::nullopt, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pressed != nullptr ? c.pressed : "enter");
        auto* dialog = open({ 127.96, "128" });
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getField().getText(), "128");
        if (c.typed != nullptr)
            dialog->getField().setText(c.typed, false);
        if (c.pressed != nullptr)
            press(c.pressed);
        else
            dialog->getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        const auto choice = closedWith();
        // Stops here on a mismatch, so below both optionals hold a value before either is read.
        ASSERT_EQ(choice.has_value(), c.bpm.has_value());
        if (choice.has_value())
        {
            EXPECT_EQ(choice->bpm, *c.bpm);
            EXPECT_EQ(choice->setProjectTempo, c.setProjectTempo);
        }
        // The next case calls open(), which looks at the top route, so the closed dialog's route
        // has to be gone first.
        settle();
        EXPECT_EQ(navigator.getNumRoutes(), 0);
    }
}

TEST_F(SetClipBpmDialogTest, AnInvalidTempoShowsItsErrorAndKeepsTheDialogOpen)
{
    auto* dialog = open({ std::nullopt, "120" });
    ASSERT_NE(dialog, nullptr);
    dialog->getField().setText("300", false);
    press("set_clip_bpm_project");
    EXPECT_EQ(dialog->getErrorText(), "BPM must be between 40 and 240.");
    // A lone comma consists of permitted characters but holds no number, so it gets the other
    // message in place of the range error.
    dialog->getField().setText(",", false);
    press("set_clip_bpm_stretch");
    EXPECT_EQ(dialog->getErrorText(), "Enter a valid BPM.");
    EXPECT_FALSE(result.isDone());
    EXPECT_EQ(navigator.getNumRoutes(), 1);

    // Only digits, "." and "," get through the field.
    dialog->getField().setText({}, false);
    // insertTextAtCaret goes through the input filter as typed text does. The filter drops single
    // characters and keeps the rest: "1a2-0,5b" loses a, - and b and leaves "120,5".
    dialog->getField().insertTextAtCaret("1a2-0,5b");
    EXPECT_EQ(dialog->getField().getText(), "120,5");
    press("set_clip_bpm_project");
    const auto choice = closedWith();
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->bpm, 120.5);
}

// A Japanese input method in its full-width mode types "１２０．５": dropped
// by the filter, its digits left nothing, or a wrong tempo beside ASCII ones.
TEST_F(SetClipBpmDialogTest, TheFieldTakesTheDigitsInputMethodsType)
{
    struct Case
    {
        const char* typed;
        const char* shown;
    };
    // Digits of other scripts become ASCII ones, the full-width stop becomes "." and the
    // ideographic comma ",". The second literal is split before its 0 because a hex escape would
    // otherwise swallow the 0 as one more hex digit.
    const Case cases[] = {
        { "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x95", "120.5" }, // １２０．５
        { "1\xEF\xBC\x92" "0", "120" },                                                        // 1２0
        { "\xE0\xA5\xA7\xE0\xA5\xA8\xE0\xA5\xA6\xE3\x80\x81\xE0\xA5\xAB", "120,5" }, // Devanagari digits, ideographic comma
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        auto* dialog = open({ std::nullopt, "100" });
        ASSERT_NE(dialog, nullptr);
        dialog->getField().setText({}, false);
        dialog->getField().insertTextAtCaret(juce::String::fromUTF8(c.typed));
        EXPECT_EQ(dialog->getField().getText(), c.shown);
        press("set_clip_bpm_stretch");
        const auto choice = closedWith();
        ASSERT_TRUE(choice.has_value());
        // getDoubleValue reads only "." as the decimal sign, so the comma is replaced first:
        // "120,5" is expected to close with 120.5.
        EXPECT_EQ(choice->bpm, juce::String(c.shown).replaceCharacter(',', '.').getDoubleValue());
        settle();
    }
}

TEST_F(SetClipBpmDialogTest, TheCardIsAtMost400Wide)
{
    // The window is far wider than 400, so the width measured is the card's own limit and not the
    // room it was given.
    messenger.setBounds(0, 0, 1000, 700);
    auto* dialog = open({ 120.0, "120" });
    ASSERT_NE(dialog, nullptr);
    navigator.currentRoute()->resized();
    EXPECT_EQ(dialog->getCardBounds().getWidth(), 400);
    // A close with any other text counts as cancelled.
    const auto other = showSetClipBpmDialog(
        [](std::unique_ptr<juce::Component>, std::optional<juce::Colour>) {
            // Stands in for the dialog service: it drops the dialog it is handed and completes at
            // once with a text that belongs to none of the buttons.
            return async::Task<std::optional<std::string>>::completed(std::string("later"));
        },
        { 120.0, "120" });
    ASSERT_TRUE(pumpUntil([&] { return other.isDone(); }));
    EXPECT_EQ(other.outcome().value(), std::nullopt);
}

// Goldens: detected, and the manual message with an error, on the editor's backdrop.
class SetClipBpmDialogSnapshot : public SetClipBpmDialogTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // An opaque fill, so nothing of the home page behind it reaches the golden images.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        SetClipBpmDialogTest::SetUp();
        ui::Translation::setLanguage(GetParam());
        // Index 0 puts it at the back, behind the home page's other children.
        home.addAndMakeVisible(backdrop, 0);
    }

    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        SetClipBpmDialogTest::TearDown();
    }

    // The language is part of the image's name: "detected" in Korean compares with
    // editor/set_clip_bpm_detected_ko. An empty answer from the comparison means a match.
    void check(const juce::String& name)
    {
        constexpr int width = 480, height = 420;
        messenger.setBounds(0, 0, width, height);
        backdrop.setBounds(0, 0, width, height);
        // The dialog was opened before the window got this size, so its route is laid out again
        // before rendering.
        if (auto* route = navigator.currentRoute())
            route->resized();
        const auto image = testing::renderOffscreen(messenger, width, height);
        const auto problem = testing::compareWithGolden(image, "editor/set_clip_bpm_" + name + "_" + GetParam());
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }

    Backdrop backdrop;
};

TEST_P(SetClipBpmDialogSnapshot, Detected)
{
    auto* dialog = open({ 127.96, "128" });
    ASSERT_NE(dialog, nullptr);
    // A blinking caret would make the image depend on the moment it was taken.
    dialog->getField().setCaretVisible(false);
    check("detected");
}

TEST_P(SetClipBpmDialogSnapshot, ManualWithItsError)
{
    auto* dialog = open({ std::nullopt, "120" });
    ASSERT_NE(dialog, nullptr);
    dialog->getField().setText("300", false);
    // 300 is outside 40 to 240, so the dialog stays open with its error showing, ready for the
    // picture.
    dialog->submit(true);
    dialog->getField().setCaretVisible(false);
    check("manual_error");
}

INSTANTIATE_TEST_SUITE_P(Languages, SetClipBpmDialogSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo
