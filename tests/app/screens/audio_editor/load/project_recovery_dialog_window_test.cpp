// The editor's recovery dialog as the application shows it: on the window's
// navigator, pressed through the window as the mouse and keyboard press it.
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/ui/navigator.h"
#include "app/widgets/project_recovery_dialog.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/support/find_view.h"
#include "tests/support/peer_click.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::testing
{
namespace
{

// Presses the recovery dialog's retry button twice through a shown window and requires a single
// retry. The fixture makes a focusable page the navigator's home, then builds the editor state
// with one plug-in issue and a retry service that counts its calls. Notices are swallowed, since
// the test looks only at the dialog. The test presses once, waits for the count, presses again
// while the route is closing and reads the count after the route has gone.
class SilentNoticeHost final : public EditorNoticeHost
{
public:
    void hideCurrentNotice() override {}
    void showNotice(ui::ScaffoldMessenger::SnackBar) override {}
};

class ProjectRecoveryDialogWindowTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        // A skip or fatal failure in the base setup only returns from that function, so it is
        // checked again here before the window is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        page.setWantsKeyboardFocus(true);
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&page);
        navigator->setBounds(0, 0, 1000, 700);
        ASSERT_TRUE(showWindow(*navigator));

        auto services = editorServiceDoubles();
        services.noticeHost = [this] { return &host; };
        services.retryDesktopPluginRestore = [this] {
            ++retries;
            return async::Task<>::completed();
        };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), AudioEditorScreen::applicationDialogs(page));
        // The missing plug-in type is what makes the dialog offer a retry button.
        AudioEditorScreenState2TestAccess::loadIssues(*state) = { { ProjectLoadIssueType::missingPlugin, "Master FX Missing Plugin", "Not installed." } };
    }

    void TearDown() override
    {
        // Members would otherwise outlive the base teardown, so the state and then the navigator
        // are destroyed while the window support is still up.
        state.reset();
        navigator.reset();
        XvfbWindowTest::TearDown();
    }

    // The dialog opened on the navigator, fully in.
    widgets::ProjectRecoveryDialog* open()
    {
        // Null means that no route opened, that it did not settle in time or that it holds no
        // recovery dialog; the caller's assertion reports it.
        state->projectLoad().showProjectRecoveryDialog();
        auto* route = navigator->currentRoute();
        if (route == nullptr || ! pumpUntil([route] { return ! route->isAnimating(); }))
            return nullptr;
        return findView<widgets::ProjectRecoveryDialog>(route->getContent());
    }

    juce::Component page { "page" };
    std::unique_ptr<ui::Navigator> navigator;
    SilentNoticeHost host;
    std::unique_ptr<AudioEditorScreenState2> state;
    int retries = 0;
};

// Retry closes the dialog and retries. The dialog stays on screen while it
// fades out: a double-click, or Return pressed again, retried twice.
TEST_F(ProjectRecoveryDialogWindowTest, RetryPressedAgainWhileTheDialogLeavesRetriesOnce)
{
    const struct
    {
        const char* what;
        std::function<void(juce::Component& window, juce::Button&, juce::int64&)> press;
    } presses[] = {
        { "a click", [](juce::Component& window, juce::Button& retry, juce::int64& clock) { clickThroughPeer(window, retry, clock); } },
        { "Return on the focused button",
          [](juce::Component& window, juce::Button&, juce::int64&) { window.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey)); } },
    };
    juce::int64 clock = juce::Time::currentTimeMillis();
    for (const auto& p : presses)
    {
        SCOPED_TRACE(p.what);
        retries = 0;
        // The page holds the focus before the dialog opens, so the last check can tell that it
        // came back.
        page.grabKeyboardFocus();
        auto* dialog = open();
        ASSERT_NE(dialog, nullptr);
        ASSERT_NE(dialog->getRetryButton(), nullptr);
        auto& retry = *dialog->getRetryButton();
        retry.setWantsKeyboardFocus(true);
        retry.grabKeyboardFocus();
        ASSERT_TRUE(retry.hasKeyboardFocus(false));
        auto* route = ui::Route::of(*dialog);
        p.press(*navigator, retry, clock);
        // Pumping stops as soon as the retry has run, so the second press lands while the route
        // still exists.
        ASSERT_TRUE(pumpUntil([&] { return retries == 1; }));
        ASSERT_TRUE(route->isClosing());
        ASSERT_EQ(navigator->getNumRoutes(), 1) << "the dialog is still fading out";
        p.press(*navigator, retry, clock);
        // The count is read only after the route has gone, which leaves a late second retry time
        // to show up.
        ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; }));
        EXPECT_EQ(retries, 1);
        EXPECT_TRUE(page.hasKeyboardFocus(false)) << "the keys went back to the page";
    }
}

} // namespace
} // namespace tramelo::testing
