#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/app_popup.h"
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
        page.grabKeyboardFocus();
    }

    void TearDown() override
    {
        navigator.reset();
        media.reset();
        XvfbWindowTest::TearDown();
    }

    ui::RouteResult<bool> ask(bool confirmOnEnter)
    {
        widgets::ConfirmDialogOptions options;
        options.cancelLabel = "Cancel";
        options.confirmOnEnter = confirmOnEnter;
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
    ASSERT_TRUE(pumpUntil([&] { return onTop.isComplete() && navigator->getNumRoutes() == 2; }));
    pressEnter();
    ASSERT_TRUE(confirming.isComplete()) << "Enter did not reach the confirmation";
    EXPECT_EQ(confirming.get(), true);
    EXPECT_FALSE(plain.isComplete());
}

} // namespace
} // namespace tramelo::testing
