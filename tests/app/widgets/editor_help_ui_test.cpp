// The help dialogs (a dialog taller than the window keeps its header and
// button and scrolls only the blocks; dividers under every tip but the last;
// the chat help names the configured provider) and the help popover's focus
// (Escape closes it once and gives the focus back; a mouse close leaves the
// focus where the user put it).
#include "app/widgets/editor_help_content.h"

#include "app/ui/tr.h"
#include "app/widgets/editor_popup_ui.h"
#include "embedding/async/fake_frame_scheduler.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/xvfb_window_fixture.h"
#include "tests/support/reader_tree.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

class EditorHelpTest : public testing::KitTest
{
};

// Keeps the tips in block order and skips paragraphs and headings, so the last entry is the
// dialog's last tip even when other blocks follow it.
std::vector<const EditorHelpTip*> tipsOf(EditorHelpDialog& d)
{
    std::vector<const EditorHelpTip*> tips;
    for (auto* block : d.getBlocks())
        if (auto* tip = dynamic_cast<const EditorHelpTip*>(block))
            tips.push_back(tip);
    return tips;
}

TEST_F(EditorHelpTest, EveryReadyDialogHasItsTextsAndNoDividerUnderItsLastTip)
{
    int closes = 0;
    // All five dialogs share this callback, so the count after the loop shows that each button
    // closes its dialog exactly once.
    const auto onClose = [&closes] { ++closes; };
    const struct
    {
        const char* title;
        std::unique_ptr<EditorHelpDialog> dialog;
        std::size_t blocks, tips;
        const char* button;
        bool primary;
    } cases[] = {
        { "Compatible version", buildCompatibilityHelp(onClose), 5, 3, "Close", false },
        { "Tempo Mode", buildTempoModeHelp(onClose), 1, 0, "Close", false },
        { "Piano Roll Quick Guide", buildPianoRollHelp(onClose), 5, 4, "Got it", true },
        { "File Browser Help", buildFileBrowserHelp(onClose), 7, 6, "Got it", true },
        { "What can Tramelo AI do?", buildChatCapabilitiesHelp("Example AI", onClose), 10, 0, "Close", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.title);
        auto& d = *c.dialog;
        EXPECT_EQ(d.getTitleText(), c.title);
        EXPECT_EQ(d.getBlocks().size(), c.blocks);
        const auto tips = tipsOf(d);
        ASSERT_EQ(tips.size(), c.tips);
        // With three tips, 0 and 1 have a divider and 2 has none; with no tips the loop does not
        // run.
        for (std::size_t i = 0; i < tips.size(); ++i)
            EXPECT_EQ(tips[i]->hasDivider(), i + 1 < tips.size()) << "tip " << i;
        EXPECT_EQ(d.getButton().getOptions().primary, c.primary);
        // The button's action is called directly; no window or key is needed to reach it.
        d.getButton().getOptions().onPressed();
    }
    EXPECT_EQ(closes, 5);

    auto chat = buildChatCapabilitiesHelp("Example AI", [] {});
    // The second block must be a paragraph: the cast to a reference throws on another type, which
    // fails the test instead of reading a wrong block.
    const auto& privacy = dynamic_cast<EditorHelpParagraph&>(*chat->getBlocks()[1]);
    EXPECT_EQ(privacy.getText().getText(), "AI requests send your prompt, recent chat context, and project summary to Tramelo and the active AI provider. "
                                           "Current provider: Example AI. Raw audio is not sent.");
    EXPECT_EQ(editorChatHelpEnglish("chat_help_tooltip"), "AI help");

    ui::Translation::setLanguage("ko");
    EXPECT_EQ(buildChatCapabilitiesHelp("Example AI", [] {})->getTitleText(), juce::String::fromUTF8("Tramelo AI는 무엇을 할 수 있나요?"));
    // The language would stay Korean for whatever runs next; the check above is an EXPECT, so a
    // mismatch there still reaches this line.
    ui::Translation::setLanguage("en");
}

TEST_F(EditorHelpTest, ADialogTallerThanTheWindowScrollsOnlyItsBlocks)
{
    auto dialog = buildFileBrowserHelp([] {});
    // The natural height is for the whole dialog, with the 24 kept free above and below the card,
    // not for the card alone.
    const auto natural = dialog->getPreferredHeight(600.0f);
    // In 360 the card runs from 24 to 336, which leaves it 312 tall, less than the blocks need.
    dialog->setBounds(0, 0, 600, 360);
    ASSERT_GT(natural, 360.0f);
    const auto card = dialog->cardBounds();
    EXPECT_EQ(card.getWidth(), 420) << "no wider than its maximum";
    EXPECT_EQ(card.getY(), 24);
    EXPECT_EQ(card.getBottom(), 360 - 24);
    auto& header = dialog->getHeader();
    auto& button = dialog->getButton();
    auto& viewport = dialog->getBodyViewport();
    // The header, button and viewport are placed in the card's coordinates, so the header starts
    // at 0 while the card itself starts at 24.
    EXPECT_EQ(header.getY(), 0);
    // A lower limit only, 58 in all, so a header that needs more height still passes.
    EXPECT_GE(header.getHeight(), 18 + 28 + 12);
    // In the 312 tall card the button ends at 294, whatever the length of the blocks.
    EXPECT_EQ(button.getBottom(), card.getHeight() - 18) << "the button stays in view";
    EXPECT_EQ(button.getRight(), card.getWidth() - 20);
    EXPECT_EQ(viewport.getY(), header.getBottom());
    EXPECT_LT(viewport.getHeight(), viewport.getViewedComponent()->getHeight()) << "the blocks scroll";
    // The position is far past the end and the viewport stops at its last one, so this scrolls to
    // the bottom without knowing the blocks' height.
    viewport.setViewPosition(0, 10000);
    EXPECT_EQ(header.getY(), 0);
    EXPECT_GT(viewport.getViewPositionY(), 0);

    // With room, the card is its natural height.
    dialog->setBounds(0, 0, 600, 2000);
    // The 48 is the 24 above and the 24 below the card, which the natural height includes.
    EXPECT_EQ(dialog->cardBounds().getHeight(), juce::roundToInt(natural - 48.0f));
}

class EditorHelpPopoverWindowTest : public tramelo::testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Installing returns the scheduler that was there before, which is kept so the teardown
        // can put it back.
        previousFrames = async::FrameScheduler::install(&frames);
        window.setBounds(40, 30, 500, 400);
        other.setWantsKeyboardFocus(true);
        window.addAndMakeVisible(other);
        other.setBounds(10, 10, 80, 30);
        another.setWantsKeyboardFocus(true);
        window.addAndMakeVisible(another);
        another.setBounds(10, 50, 80, 30);
        ASSERT_TRUE(showWindow(window));
    }

    void TearDown() override
    {
        // The popover goes while the window and the fake scheduler it was opened with are still in
        // place; only then is the earlier scheduler restored, before the fake one is destroyed
        // with the fixture.
        popover.reset();
        window.removeAllChildren();
        async::FrameScheduler::install(previousFrames);
        XvfbWindowTest::TearDown();
    }

    void open()
    {
        // The host removes the popover from inside the popover's call: the
        // callback must still be there when the host goes on.
        auto held = std::make_shared<int>(0);
        // The weak pointer does not keep the token alive. Once this function returns, only the
        // callback's own copies hold it, so it expires when the last of them is destroyed.
        closeToken = held;
        popover = std::make_unique<EditorHelpPopover>("Tuning", "Drag a blob to change its pitch.", "Close", [this, held] {
            ++closes;
            // This destroys the popover that is making the call. The lambda still uses its
            // captures afterwards, so the popover has to run a copy that does not die with it.
            popover.reset();
            EXPECT_FALSE(closeToken.expired()) << "the running close was destroyed";
        });
        window.addAndMakeVisible(*popover);
        popover->setBounds(150, 50, 300, 200);
        // The fake scheduler draws no frame by itself, so one is rendered by hand before the
        // messages it leaves are pumped.
        frames.renderFrame();
        ASSERT_TRUE(pumpPending());
    }

    async::FakeFrameScheduler frames;
    async::FrameScheduler* previousFrames = nullptr;
    juce::Component window, other, another;
    std::unique_ptr<EditorHelpPopover> popover;
    std::weak_ptr<int> closeToken;
    int closes = 0;
};

TEST_F(EditorHelpPopoverWindowTest, EscapeClosesItOnceAndTheFocusGoesBack)
{
    // JUCE gives the focus only to a component that is showing, so the window is waited for before
    // the focus is asked for.
    ASSERT_TRUE(pumpUntil([this] { return window.isShowing(); }));
    // The focus is placed before the popover opens, since this is the control it must return to.
    other.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([this] { return other.hasKeyboardFocus(false); }));
    open();
    // The popover takes the focus some messages after it opens; an Escape sent earlier would go to
    // the other control.
    ASSERT_TRUE(pumpUntil([this] { return popover != nullptr && popover->getFocusNode().hasKeyboardFocus(false); }));
    EXPECT_EQ(popover->getFocusNode().getTitle(), "Editor help");

    const auto escape = juce::KeyPress(juce::KeyPress::escapeKey);
    // The key goes where JUCE sends it: to the focused component and its listeners.
    EXPECT_TRUE(juce::ComponentPeer::getPeerFor(&window)->handleKeyPress(escape));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(popover, nullptr);
    EXPECT_TRUE(other.hasKeyboardFocus(false)) << "the focus went back";
    juce::ComponentPeer::getPeerFor(&window)->handleKeyPress(escape);
    EXPECT_EQ(closes, 1) << "a second Escape is not the popover's";
}

TEST_F(EditorHelpPopoverWindowTest, ClosedByTheMouseWhileAnotherControlHoldsTheFocusTheFocusStays)
{
    ASSERT_TRUE(pumpUntil([this] { return window.isShowing(); }));
    other.grabKeyboardFocus();
    open();
    ASSERT_TRUE(pumpUntil([this] { return popover != nullptr && popover->getFocusNode().hasKeyboardFocus(false); }));
    // The focus now sits on a third place, neither in the popover nor where it was at opening, so
    // giving it back on close would show as a move to the first control.
    another.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([this] { return another.hasKeyboardFocus(false); }));
    // Running the action directly keeps a key or click from moving the focus. It also destroys the
    // popover, so nothing may use it after this line.
    popover->getCloseButton().getOptions().onPressed();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(another.hasKeyboardFocus(false));
    EXPECT_FALSE(other.hasKeyboardFocus(false));
}

// A reader meets the popover's title once, as a heading, as in a help dialog.
TEST_F(EditorHelpPopoverWindowTest, AReaderMeetsTheTitleOnceAsAHeading)
{
    open();
    const auto met = tramelo::testing::readerControlsWithin(*popover);
    EXPECT_TRUE(met.contains("heading: Tuning")) << met.joinIntoString("\n");
    // Rows are counted by their ending whatever their role, so the title repeated as plain text
    // next to the heading would make this 2.
    int titled = 0;
    for (const auto& node : met)
        titled += node.endsWith(": Tuning") ? 1 : 0;
    EXPECT_EQ(titled, 1) << met.joinIntoString("\n");
}


// A reader meets a help dialog's title once, as a heading, and each tip as
// one row named by its title that tells its description; a paragraph or a
// bullet is its text, with no unnamed block around it.
class EditorHelpReaderTest : public tramelo::testing::XvfbWindowTest
{
};

TEST_F(EditorHelpReaderTest, AReaderMeetsTheTitleAsAHeadingAndEachTipAsOneNamedRow)
{
    struct Case
    {
        const char* what;
        // A builder rather than a dialog, so each one is made inside the loop and only one exists
        // at a time.
        std::function<std::unique_ptr<EditorHelpDialog>()> build;
        // A row reads as role, colon and name; a tip adds its description after a bar, which is
        // how one row tells both.
        juce::StringArray header, body;
    };
    const Case cases[] = {
        { "paragraphs and tips", [] { return buildCompatibilityHelp([] {}); },
          { "heading: Compatible version" },
          { "unspecified: This project uses third-party plug-ins. Prepare a compatible version so anyone can open it on mobile or another device "
            "without those plug-ins.",
            "text: Your original stays editable | The editable project and its plug-in settings stay bundled and unchanged.",
            "text: Rendered audio keeps the sound | It covers third-party plug-ins and frozen tracks. A rendered Master track is added when needed.",
            "text: Edits stay separate | Editing the compatible version creates a separate normal project.",
            "unspecified: Prepare again after changing affected tracks or the master. Saving and cloud sync still work normally." } },
        { "headings and bullets", [] { return buildChatCapabilitiesHelp("Stand-in AI", [] {}); },
          { "heading: What can Tramelo AI do?" },
          { "unspecified: Tramelo AI is your production assistant.",
            "unspecified: AI requests send your prompt, recent chat context, and project summary to Tramelo and the active AI provider. Current "
            "provider: Stand-in AI. Raw audio is not sent.",
            "heading: It can", "unspecified: Adjust mix settings and match a reference track.",
            "unspecified: Edit clips, split stems, align tempo, and turn audio into MIDI.", "unspecified: Add starter-pack samples and generate MIDI ideas.",
            juce::String::fromUTF8("unspecified: Try: “Mix my project like this reference track.” “Turn this into MIDI.” “Add house drums 128.”"),
            "heading: It will not", "unspecified: Generate brand-new audio, vocals, or instruments from scratch.",
            "unspecified: Generate a finished song from a single prompt." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto dialog = c.build();
        dialog->setBounds(20, 20, 600, 1000);
        ASSERT_TRUE(showWindow(*dialog));
        // Joined into one string, the rows must agree in order and number as well as text, and a
        // mismatch prints the whole list.
        EXPECT_EQ(tramelo::testing::readerControlsWithin(dialog->getHeader()).joinIntoString("\n"), c.header.joinIntoString("\n"));
        EXPECT_EQ(tramelo::testing::readerControlsWithin(dialog->getBodyViewport()).joinIntoString("\n"), c.body.joinIntoString("\n"));
        // The dialog was shown as a window of its own, so it leaves the desktop before it is
        // destroyed and the next case opens another.
        dialog->removeFromDesktop();
    }
}

} // namespace
} // namespace tramelo
