/*
 * Checks what the project name dialog answers, how its frame places it, how it looks and when its
 * field takes the keyboard. Most tests build the dialog through Closes, act on its field or
 * buttons directly, and then read the answers that onClose has collected. Button presses answer at
 * once, while Enter and keyboard focus arrive later and need messages pumped. The focus test also
 * controls when a frame is drawn, by installing a fake frame scheduler for its duration.
 */
#include "app/widgets/project_name_input_dialog.h"

#include "app/ui/media_settings.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/expect_refused.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/xvfb_window_fixture.h"


namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using ProjectNameInputDialogTest = tramelo::testing::KitTest;

// Collects the answers of the dialogs it makes. Their callbacks hold a pointer to this object, so
// it has to be declared before them and stay where it is while they live.
struct Closes
{
    // A list rather than one value, so that a second answer from the same dialog shows as an extra
    // entry instead of overwriting the first.
    std::vector<std::optional<std::string>> results;

    std::unique_ptr<ProjectNameInputDialog> dialog(const juce::String& name)
    {
        ProjectNameInputDialog::Options options;
        options.title = "Name Your Project";
        options.projectName = name;
        options.hintText = "Project name";
        options.onClose = [this](std::optional<std::string> result) { results.push_back(std::move(result)); };
        auto made = std::make_unique<ProjectNameInputDialog>(std::move(options));
        // The size is set here because the tests act on the dialog without a window or a frame
        // that would lay it out.
        made->setBounds(0, 0, 380, 160);
        return made;
    }
};

TEST_F(ProjectNameInputDialogTest, OnlyTheFirstCloseAnswers)
{
    struct Case
    {
        const char* name;
        std::function<void(ProjectNameInputDialog&)> act;
        // No value stands for a cancel; a string, even an empty one, stands for a save.
        std::optional<std::string> result;
    };
    // Each case starts from "  Untitled Project #3 ", so a save is expected to drop the outer
    // spaces and keep the inner ones. A blank field still saves, and answers with an empty string
    // rather than with the missing value that means cancel.
    const Case cases[] = {
        { "save twice", [](ProjectNameInputDialog& d) { d.getSaveButton().onPressed(); d.getSaveButton().onPressed(); },
          std::string("Untitled Project #3") },
        { "save, then cancel", [](ProjectNameInputDialog& d) { d.getSaveButton().onPressed(); d.getCancelButton().onPressed(); },
          std::string("Untitled Project #3") },
        { "cancel, then save", [](ProjectNameInputDialog& d) { d.getCancelButton().onPressed(); d.getSaveButton().onPressed(); },
          std::nullopt },
        { "enter", [](ProjectNameInputDialog& d) { d.getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); },
          std::string("Untitled Project #3") },
        { "a blank field", [](ProjectNameInputDialog& d) { d.getField().setText("   "); d.getSaveButton().onPressed(); },
          std::string() },
        { "an input method's spaces",
          [](ProjectNameInputDialog& d) { d.getField().setText(juce::String::fromUTF8("\xE3\x80\x80Song\xC2\xA0")); d.getSaveButton().onPressed(); },
          std::string("Song") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Closes closes;
        auto dialog = closes.dialog("  Untitled Project #3 ");
        c.act(*dialog);
        pumpUntil([&closes] { return ! closes.results.empty(); });   // Enter arrives as a posted message
        // Fatal on purpose: with no answer, reading the first entry below would be out of range. A
        // size of two would mean that the second press answered as well.
        ASSERT_EQ(closes.results.size(), 1u);
        EXPECT_EQ(closes.results[0], c.result);
        EXPECT_TRUE(dialog->isClosed());
    }
}

// Its Save and Cancel answer through onClose: a dialog without it would close on nothing.
TEST_F(ProjectNameInputDialogTest, IsRefusedWithoutWhatItAnswers)
{
    ProjectNameInputDialog::Options options;
    options.projectName = "Song";
    // The dialog is built inside the lambda so that the refusal happens while the helper is
    // running it.
    tramelo::testing::expectRefusedWithout("onClose", [&options] { ProjectNameInputDialog dialog(options); });
}

// At the top centre, at most 420 wide, 20 from the sides, 56 from the top
// and 16 from the bottom; an on-screen keyboard does not move it.
TEST_F(ProjectNameInputDialogTest, TheFrameHoldsTheDialogAtTheTopCentre)
{
    // Set before the frame exists, so all three layouts are made with the inset in place. On the
    // 100 high screen an inset of 300 would leave no room at all if it were counted.
    ui::MediaSettings::current().keyboardBottomInset = 300;
    Closes closes;
    ProjectNameDialogFrame frame(closes.dialog("Song"));
    // Measured at 420 wide but expected in the 260 wide case too, so the test relies on the height
    // being the same at both widths.
    const auto height = static_cast<int>(frame.getDialog().getPreferredHeight(420.0f));
    // The numbers follow from the margins: (1280 - 420) / 2 = 430 from the left, 300 - 2 * 20 =
    // 260 wide, and 100 - 56 - 16 = 28 high when the screen is too short for the preferred height.
    const struct
    {
        juce::Rectangle<int> screen;
        juce::Rectangle<int> dialog;
    } cases[] = {
        { { 1280, 800 }, { 430, 56, 420, height } },
        { { 300, 800 }, { 20, 56, 260, height } },
        { { 1280, 100 }, { 430, 56, 420, 28 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.screen.toString());
        frame.setBounds(c.screen);
        EXPECT_EQ(frame.getDialog().getBounds(), c.dialog);
        EXPECT_TRUE(frame.hitTest(c.dialog.getCentreX(), c.dialog.getCentreY()));
        // When hitTest is false JUCE offers the press to what lies behind. Even on the shortest
        // screen the point is inside the frame: the dialog ends at 84 and the press is at 88 of
        // 100.
        EXPECT_FALSE(frame.hitTest(c.dialog.getCentreX(), c.dialog.getBottom() + 4)) << "a press below reaches the barrier";
    }
}

// Offscreen over the editor's barrier, compared with
// tests/golden/editor/name_dialog_<language>.png. Regenerate after an
// intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ProjectNameInputDialogTest.Looks*'
TEST_F(ProjectNameInputDialogTest, LooksLikeItsGoldensInEveryLanguage)
{
    ui::TypefaceSetup::install();
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        // The language has to be set before the options are filled, because tr() turns the labels
        // into finished strings there.
        ui::Translation::setLanguage(language);
        ProjectNameInputDialog::Options options;
        options.title = ui::tr("Name Your Project");
        options.projectName = "Untitled Project";
        options.hintText = ui::tr("Project name");
        options.cancelLabel = ui::tr("Cancel");
        options.saveLabel = ui::tr("Save");
        options.onClose = [](std::optional<std::string>) {};
        // Stands in for the dimmed editor: an opaque dark fill, then black at 58 percent over it.
        // Being opaque, it leaves no transparent pixels around the dialog in the picture.
        struct Barrier : juce::Component
        {
            void paint(juce::Graphics& g) override
            {
                g.fillAll(juce::Colour(0xFF14161A));
                g.fillAll(juce::Colours::black.withAlpha(0.58f));
            }
        } barrier;
        ProjectNameDialogFrame frame(std::make_unique<ProjectNameInputDialog>(std::move(options)));
        barrier.addAndMakeVisible(frame);
        barrier.setSize(560, 260);
        // The frame fills the picture and places the dialog itself: (560 - 420) / 2 = 70 from the
        // left and 56 from the top.
        frame.setBounds(barrier.getLocalBounds());
        const auto problem = tramelo::testing::compareWithGolden(tramelo::testing::renderOffscreen(barrier, 560, 260), juce::String("editor/name_dialog_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
    // The language is shared by the whole process, so it goes back to English for later tests. The
    // loop has no fatal assertion, so a picture that differs does not skip this line.
    ui::Translation::setLanguage("en");
}

// Fifty characters in any script; an emoji is one.
TEST_F(ProjectNameInputDialogTest, TheFieldTakesAtMostFiftyCharacters)
{
    struct Case
    {
        const char* label;
        juce::String typed;
        juce::String kept;
    };
    const auto korean = juce::String::fromUTF8("\xED\x95\x9C"); // 한
    const auto keys = juce::String::fromUTF8("\xF0\x9F\x8E\xB9"); // 🎹
    // Every case offers more than fifty characters: 30 pairs of "ab" are cut to 25, and "a" with
    // 60 emoji keeps 49 of them. A limit counted in bytes or UTF-16 units would stop the emoji
    // much earlier.
    const std::vector<Case> cases {
        { "latin", juce::String::repeatedString("ab", 30), juce::String::repeatedString("ab", 25) },
        { "hangul", juce::String::repeatedString(korean, 60), juce::String::repeatedString(korean, 50) },
        { "emoji", "a" + juce::String::repeatedString(keys, 60), "a" + juce::String::repeatedString(keys, 49) },
    };
    for (const auto& c : cases)
    {
        Closes closes;
        auto dialog = closes.dialog("");
        // The text goes in as one insertion, like a paste, and the part that fits is kept instead
        // of the whole being refused.
        dialog->getField().insertTextAtCaret(c.typed);
        EXPECT_EQ(dialog->getField().getText(), c.kept) << c.label;
        dialog->getSaveButton().onPressed();
        ASSERT_EQ(closes.results.size(), 1u);
        EXPECT_EQ(*closes.results[0], c.kept.toStdString()) << c.label;
    }
    Closes closes;
    auto dialog = closes.dialog("");
    EXPECT_EQ(dialog->getSaveButton().getWidth(), 112);
    EXPECT_EQ(dialog->getCancelButton().getWidth(), 112);
}

// A name longer than the field takes, made elsewhere, is shown and saved whole:
// cut, confirming it unchanged would rename the project.
TEST_F(ProjectNameInputDialogTest, ALongerNameIsKeptWholeAndTakesNoMore)
{
    Closes closes;
    // Five characters over the limit of fifty, which therefore applies to what is added and not to
    // the name given at the start.
    const auto name = juce::String::repeatedString(juce::String::fromUTF8("\xE6\x97\xA5"), 55); // 日 x 55
    auto dialog = closes.dialog(name);
    EXPECT_EQ(dialog->getField().getText(), name);
    // With the caret at the end, "x" would be an addition; over a selection it would replace text
    // and could make the name shorter.
    dialog->getField().moveCaretToEnd();
    dialog->getField().insertTextAtCaret("x");
    EXPECT_EQ(dialog->getField().getText(), name);
    dialog->getSaveButton().onPressed();
    ASSERT_EQ(closes.results.size(), 1u);
    EXPECT_EQ(*closes.results[0], name.toStdString());
}

// Lets a test decide when a frame is drawn, so it can look at the focus both before and after the
// dialog's first one.
class ProjectNameInputDialogWindowTest : public tramelo::testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        previousFrames = async::FrameScheduler::install(&frames);
    }

    void TearDown() override
    {
        // The previous scheduler goes back before the fixture is destroyed, since the installed
        // pointer refers to one of its members.
        async::FrameScheduler::install(previousFrames);
        XvfbWindowTest::TearDown();
    }

    // Draws a frame and runs what waited for it.
    void drawFrame()
    {
        // The frame comes first, because messages posted while it is drawn can only be pumped
        // afterwards.
        frames.renderFrame();
        ASSERT_TRUE(pumpPending());
    }

    async::FakeFrameScheduler frames;
    async::FrameScheduler* previousFrames = nullptr;
};

// Shown over a window, the dialog's field takes the keyboard once the dialog
// has been drawn, with the name it holds selected, so a new name can be typed
// at once in its place; a dialog closed before that leaves focus alone.
TEST_F(ProjectNameInputDialogWindowTest, TheFieldTakesFocusAfterTheDialogsFirstFrame)
{
    juce::Component window;
    window.setBounds(40, 30, 500, 300);
    ASSERT_TRUE(showWindow(window));

    Closes closes;
    auto closedAtOnce = closes.dialog("Other");
    window.addAndMakeVisible(*closedAtOnce);
    // Cancelled before any frame, so the frame drawn next is the one that would wrongly bring the
    // focus.
    closedAtOnce->getCancelButton().onPressed();
    drawFrame();
    EXPECT_FALSE(closedAtOnce->getField().hasKeyboardFocus(false));

    auto dialog = closes.dialog("Night Drive");
    window.addAndMakeVisible(*dialog);
    // Messages alone are run here, without a frame, to show that the focus waits for the drawing
    // and not just for the next turn.
    ASSERT_TRUE(pumpPending());
    EXPECT_FALSE(dialog->getField().hasKeyboardFocus(false)) << "not before the dialog is drawn";
    drawFrame();
    EXPECT_TRUE(pumpUntil([&dialog] { return dialog->getField().hasKeyboardFocus(false); }))
        << "the name field never took the keyboard";
    dialog->getField().insertTextAtCaret("Dawn");
    EXPECT_EQ(dialog->getField().getText(), "Dawn") << "typing replaces the name the dialog opened with";
    // The dialogs belong to the unique pointers, not to the window, so they are only detached
    // here.
    window.removeAllChildren();
}

} // namespace
