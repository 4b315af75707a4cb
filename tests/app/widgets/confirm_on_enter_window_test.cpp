/*
 * Checks which dialog, and which button in it, an Enter key press reaches when confirmations are
 * stacked over a focused page. The fixture shows a navigator as the window, ask() opens a
 * confirmation and hands back its pending answer, and pressEnter() sends the key through the
 * window's peer so that the normal focus handling picks the receiver. The tests then read whether
 * each answer is complete and what it holds. A dialog must be showing before the key is sent,
 * which ask() waits for.
 */
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/app_popup.h"
#include "app/widgets/tramelo_feedback_action.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::testing
{
namespace
{

// A confirmation over a page that held the keyboard, in a window on a
// private X server: Enter arrives through the window as a key press does.
class ConfirmOnEnterWindowTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&page);
        page.setWantsKeyboardFocus(true);
        navigator->setBounds(0, 0, 800, 600);
        ASSERT_TRUE(showWindow(*navigator));
        // Comes last because a component can only take the keyboard once it is showing in a
        // window.
        page.grabKeyboardFocus();
    }

    void TearDown() override
    {
        // The navigator is the window and points at page, so it goes first, while page, the motion
        // settings and the X server connection are still there.
        navigator.reset();
        media.reset();
        XvfbWindowTest::TearDown();
    }

    ui::RouteResult<bool> ask(bool confirmOnEnter)
    {
        widgets::ConfirmDialogOptions options;
        options.cancelLabel = "Cancel";
        options.confirmOnEnter = confirmOnEnter;
        // The answer is still open when it is returned; it completes once the dialog is closed or
        // confirmed.
        auto answer = widgets::showAppConfirmDialog("Delete", &page, "Delete this row and all its clips?", "Delete Row", options);
        EXPECT_TRUE(pumpUntil([&] { return navigator->currentRoute() != nullptr && navigator->currentRoute()->isShowing(); }));
        return answer;
    }

    void pressEnter()
    {
        navigator->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
        ASSERT_TRUE(pumpPending());
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component page;
    std::unique_ptr<ui::Navigator> navigator;
};

TEST_F(ConfirmOnEnterWindowTest, EnterConfirmsTheTopDialogThatAsksForIt)
{
    // Stays open at the bottom to the end of the test, so it also shows that a later Enter does
    // not fall through to it.
    auto plain = ask(false);
    pressEnter();
    EXPECT_FALSE(plain.isComplete()) << "a dialog without Enter took it";

    // Enter over the plain dialog reaches neither.
    auto confirming = ask(true);
    auto onTop = ask(false);
    pressEnter();
    EXPECT_FALSE(confirming.isComplete());
    EXPECT_FALSE(onTop.isComplete());

    navigator->back();
    // Closing the top dialog completes its answer and leaves two of the three routes, which makes
    // the confirming dialog the top one.
    ASSERT_TRUE(pumpUntil([&] { return onTop.isComplete() && navigator->getNumRoutes() == 2; }));
    pressEnter();
    ASSERT_TRUE(confirming.isComplete()) << "Enter did not reach the confirmation";
    EXPECT_EQ(confirming.get(), true);
    EXPECT_FALSE(plain.isComplete());
}

// Enter on an action the user reached with Tab presses that action: on
// Cancel it keeps the rows, and on the other action it confirms.
TEST_F(ConfirmOnEnterWindowTest, EnterPressesTheActionThatHasTheFocus)
{
    // Searches the top route's content with its own stack of components still to visit. Type and
    // title must both match, so another component with the same title is passed over. It returns
    // null if there is no such action.
    const auto actionTitled = [this](const juce::String& title) -> juce::Component* {
        std::vector<juce::Component*> open { &navigator->currentRoute()->getContent() };
        while (! open.empty())
        {
            auto* c = open.back();
            open.pop_back();
            if (dynamic_cast<widgets::TrameloFeedbackAction*>(c) != nullptr && c->getTitle() == title)
                return c;
            for (auto* child : c->getChildren())
                open.push_back(child);
        }
        return nullptr;
    };
    for (const auto& [title, answer] : { std::pair { "Cancel", false }, std::pair { "Delete", true } })
    {
        SCOPED_TRACE(title);
        // Enter would confirm this dialog by default, so the Cancel round shows that the focused
        // action comes first.
        auto asked = ask(true);
        auto* action = actionTitled(title);
        ASSERT_NE(action, nullptr);
        action->grabKeyboardFocus();
        ASSERT_TRUE(action->hasKeyboardFocus(false));
        pressEnter();
        // Waiting for zero routes makes sure that the next round searches its own dialog, not this
        // one on its way out.
        ASSERT_TRUE(pumpUntil([&] { return asked.isComplete() && navigator->getNumRoutes() == 0; }));
        EXPECT_EQ(asked.get(), answer);
    }
}

} // namespace
} // namespace tramelo::testing
