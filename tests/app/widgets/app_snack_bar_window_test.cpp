// Notices under Xvfb, pressed through the X server: a notice that shows over
// a sheet is pressed without taking the keys from the field being typed in.
#include "app/ui/bottom_sheet_route.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/preferred_height.h"
#include "app/ui/scaffold_messenger.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/app_snack_bar.h"
#include "tests/support/heard_announcements.h"
#include "tests/support/xvfb_window_fixture.h"

#include <vector>

namespace tramelo
{
namespace
{

// A sheet with one field, as the sign-in sheets have.
struct FieldSheet final : juce::Component, ui::PreferredHeight
{
    FieldSheet() { addAndMakeVisible(field); }
    void resized() override { field.setBounds(20, 20, 300, 30); }
    float getPreferredHeight(float) const override { return 300.0f; }

    juce::TextEditor field;
};

// The messenger is the window itself, the navigator is its page and home sits under the navigator,
// so a sheet and a notice meet in one window and compete for the same keyboard focus.
class AppSnackBarWindowTest : public testing::XvfbInputWindowTest
{
protected:
    void SetUp() override
    {
        XvfbInputWindowTest::SetUp();
        // The base can skip or fail without throwing, so the flags are read here before anything
        // touches a window. TearDown still runs after this return, with media null and no routes
        // open.
        if (IsSkipped() || HasFatalFailure())
            return;
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        navigator.setHome(&home);
        messenger.setPage(&navigator);
        messenger.setBounds(0, 0, 800, 600);
        ASSERT_TRUE(showWindow(messenger));
    }

    void TearDown() override
    {
        // Routes close while the window is still up, with a pump after each one. A back() that
        // returns false ends the loop, so a route that stays cannot hang the test.
        while (navigator.getNumRoutes() > 0 && navigator.back())
            pumpPending();
        messenger.clearSnackBars();
        pumpUntil([this] { return messenger.getCurrentContent() == nullptr; });
        messenger.removeFromDesktop();
        media.reset();
        XvfbInputWindowTest::TearDown();
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component home;
    ui::Navigator navigator;
    // Destroyed first, as the last member declared, so it goes before the navigator and home it
    // was pointed at.
    ui::ScaffoldMessenger messenger;
};

TEST_F(AppSnackBarWindowTest, PressingANoticeOverASheetLeavesTheKeysWithTheSheetsField)
{
    struct Case
    {
        const char* what;
        bool withAction;
    };
    for (const auto& c : { Case { "its close button", false }, Case { "its action", true } })
    {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<FieldSheet>();
        // Taken before the move: ownership passes to the route, but the object stays where it is,
        // so the reference holds while the sheet lives.
        auto& sheet = *owned;
        (void) ui::showModalBottomSheet<bool>(home, std::move(owned), 0.58f);
        ASSERT_TRUE(pumpUntil([&] { return sheet.field.isShowing(); }));
        ASSERT_TRUE(input.click(centreOf(sheet.field)));
        ASSERT_TRUE(pumpUntil([&] { return sheet.field.hasKeyboardFocus(false); }));
        // Typing before the notice exists proves that the field really receives keys, so a later
        // loss can only come from the notice or the press on it.
        ASSERT_TRUE(input.type("12"));
        ASSERT_TRUE(pumpUntil([&] { return sheet.field.getText() == "12"; }));

        bool acted = false;
        widgets::SnackBarOptions options;
        if (c.withAction)
            options.action = widgets::SnackBarAction { "Undo", [&acted] { acted = true; } };
        messenger.showSnackBar(widgets::buildAppSnackBar(widgets::AppToastBody::makeMessageText("Verification code sent."), &sheet, options));
        auto* notice = dynamic_cast<widgets::AppToastBody*>(messenger.getCurrentContent());
        ASSERT_NE(notice, nullptr);
        // The press waits for full opacity, so it lands on a notice that has finished appearing.
        ASSERT_TRUE(pumpUntil([&] { return notice->isShowing() && notice->getAlpha() == 1.0f; }));
        auto& pressed = c.withAction ? *notice->getActionButton() : notice->getCloseButton();
        ASSERT_TRUE(input.click(centreOf(pressed)));
        // The two cases end differently: the action is known by its callback, the close button by
        // the notice leaving the messenger.
        ASSERT_TRUE(pumpUntil([&] { return c.withAction ? acted : messenger.getCurrentContent() == nullptr; }));

        // Nothing clicks the field again, so these keys reach it only if the press left the focus
        // alone: "12" becomes "1234".
        ASSERT_TRUE(input.type("34"));
        EXPECT_TRUE(pumpUntil([&] { return sheet.field.getText() == "1234"; })) << "the field holds " << sheet.field.getText();
        EXPECT_TRUE(sheet.field.hasKeyboardFocus(false));

        navigator.back();
        messenger.clearSnackBars();
        // Both must be gone before the next case, which would otherwise start with this one's
        // sheet or notice still up.
        ASSERT_TRUE(pumpUntil([&] { return navigator.getNumRoutes() == 0 && messenger.getCurrentContent() == nullptr; }));
    }
}

// A notice is live: a reader hears its message once as it shows, and not
// again while it stays.
TEST_F(AppSnackBarWindowTest, AReaderHearsANoticeOnceAsItShows)
{
    // Created before the notice is shown, so that the first announcement is among those recorded.
    testing::HeardAnnouncements heard;
    widgets::SnackBarOptions options;
    options.action = widgets::SnackBarAction { "Undo", [] {} };
    messenger.showSnackBar(widgets::buildAppSnackBar(widgets::AppToastBody::makeMessageText("Verification code sent."), &home, options));
    auto* notice = dynamic_cast<widgets::AppToastBody*>(messenger.getCurrentContent());
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return notice->isShowing() && notice->getAlpha() == 1.0f; }));
    // Hiding and showing the same notice is the likeliest way to set off a second announcement.
    // The pump gives a late one time to arrive, and the comparison below fails for none as well as
    // for two.
    notice->setVisible(false);
    notice->setVisible(true);
    pumpPending();
    EXPECT_EQ(heard.texts, std::vector<juce::String> { "Verification code sent." });
}

} // namespace
} // namespace tramelo
