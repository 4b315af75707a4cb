// The required profile form driven with real keys in a window on a private
// X server: Return in the user name field, the Tab order through the
// form's own controls, and the music-profile menu chosen with the keys.

#include "app/screens/auth_gate/required_profile_completion_gate.h"

#include "app/screens/login/auth_text_button.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/tramelo_auth_consent_row.h"
#include "app/widgets/tramelo_auth_inline_link.h"
#include "app/widgets/tramelo_circular_glass_button.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_glass_text_field_row.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/support/reader_tree.h"
#include "tests/support/find_view.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{

class RequiredProfileKeyboardWindowTest : public testing::XvfbInputWindowTest
{
protected:
    void SetUp() override
    {
        XvfbInputWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        appUser = std::make_shared<AppUserService>(testing::appUserTestDoubles());

        RequiredProfileCompletionGate::Services services;
        services.apiBaseUrl = [] { return std::string(); };
        services.screens.legalSiteUrl = [] { return std::string("https://legal.example.test"); };
        services.screens.displaySize = [] { return std::optional<juce::Point<float>>(); };
        services.pickBirthdate = [this](const juce::Component&, widgets::CalendarDate, juce::String, widgets::CalendarDate, widgets::CalendarDate) {
            ++pickerCalls;
            return async::Task<std::optional<widgets::CalendarDate>>::completed(std::nullopt);
        };
        RequiredProfileCompletionGate::Inputs inputs;
        inputs.user.userId = "u-1";
        inputs.user.email = "river@example.com";
        inputs.onBack = [] {};
        form = std::make_unique<RequiredProfileCompletionGate>(*appUser, std::move(services), std::move(inputs));
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&home);
        home.addAndMakeVisible(*form);
        navigator->setBounds(0, 0, 900, 980);
        home.setBounds(navigator->getLocalBounds());
        form->setBounds(home.getLocalBounds());
        ASSERT_TRUE(showWindow(*navigator));
    }

    void TearDown() override
    {
        if (navigator != nullptr)
            while (navigator->getNumRoutes() > 0 && navigator->back())
                pumpPending();
        navigator.reset();
        form.reset();
        appUser.reset();
        media.reset();
        XvfbInputWindowTest::TearDown();
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    static juce::String nameOf(const juce::Component* c)
    {
        return c == nullptr ? juce::String("nothing") : c->getTitle() + " (" + typeid(*c).name() + ")";
    }

    ::testing::AssertionResult giveKeysTo(juce::Component& c)
    {
        c.grabKeyboardFocus();
        if (pumpUntil([&] { return c.hasKeyboardFocus(false); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the keys stayed on " << nameOf(focused());
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    std::shared_ptr<AppUserService> appUser;
    juce::Component home;
    std::unique_ptr<RequiredProfileCompletionGate> form;
    std::unique_ptr<ui::Navigator> navigator;
    int pickerCalls = 0;
};

TEST_F(RequiredProfileKeyboardWindowTest, ReturnInTheNameFieldHandsTheKeysToTheBirthdayField)
{
    auto& name = form->getUsernameRow().getEditor();
    ASSERT_TRUE(giveKeysTo(name));
    const auto typed = name.getText();
    ASSERT_TRUE(input.key("Return"));
    EXPECT_TRUE(pumpUntil([&] { return form->getBirthdayRow().getEditor().hasKeyboardFocus(false); }))
        << "Return left the keys on " << nameOf(focused());
    EXPECT_EQ(name.getText(), typed);
    EXPECT_FALSE(form->isSubmitting());
}

// Tab walks the form in reading order, each field before its buttons, and
// every control the form acts with takes the keys on the way.
TEST_F(RequiredProfileKeyboardWindowTest, TabReachesEveryControlInReadingOrder)
{
    auto* termsLink = testing::findView<widgets::TrameloAuthInlineLink>(form->getTermsRow());
    ASSERT_NE(termsLink, nullptr);
    std::vector<widgets::TrameloAuthInlineLink*> links;
    for (auto* child : termsLink->getParentComponent()->getChildren())
        if (auto* link = dynamic_cast<widgets::TrameloAuthInlineLink*>(child))
            links.push_back(link);
    ASSERT_EQ(links.size(), 2u);
    const std::vector<juce::Component*> expected { &form->getBirthdayRow().getEditor(),
                                                   &form->getCalendarAction(),
                                                   &form->getGenerateButton(),
                                                   &form->getMusicAnchor(),
                                                   &form->getBioEditor(),
                                                   &form->getMarketingRow(),
                                                   &form->getTermsRow(),
                                                   links[0],
                                                   links[1],
                                                   &form->getAgreeAllRow(),
                                                   &form->getDoneButton(),
                                                   &form->getBackButton() };
    ASSERT_TRUE(giveKeysTo(form->getUsernameRow().getEditor()));
    for (auto* next : expected)
    {
        auto* from = focused();
        ASSERT_TRUE(input.key("Tab"));
        ASSERT_TRUE(pumpUntil([&] { return focused() != from; })) << "Tab left the keys on " << nameOf(from);
        ASSERT_EQ(focused(), next) << "after " << nameOf(from) << " Tab reached " << nameOf(focused()) << ", not " << nameOf(next);
    }
}

TEST_F(RequiredProfileKeyboardWindowTest, TheKeysPressTheFormsControls)
{
    // The music-profile menu: Return opens it, the arrows and Return choose.
    ASSERT_TRUE(giveKeysTo(form->getMusicAnchor()));
    ASSERT_TRUE(input.key("Return"));
    ASSERT_TRUE(pumpUntil([&] { return navigator->currentRoute() != nullptr && navigator->currentRoute()->isShowing(); }))
        << "Return opened no menu";
    for (const char* key : { "Down", "Down", "Return" })
        ASSERT_TRUE(input.key(key));
    EXPECT_TRUE(pumpUntil([&] { return form->getMusicProfile() == std::optional<std::string>("artist"); }));
    EXPECT_TRUE(pumpUntil([&] { return navigator->currentRoute() == nullptr; })) << "the menu stayed open";
    EXPECT_FALSE(form->isMusicMenuOpen());

    // A consent row ticks with Space; the calendar action opens the picker.
    ASSERT_TRUE(giveKeysTo(form->getAgreeAllRow()));
    ASSERT_TRUE(input.key("space"));
    EXPECT_TRUE(pumpUntil([&] { return form->isLegalAccepted() && form->isNewsletterOptIn(); }));
    ASSERT_TRUE(giveKeysTo(form->getCalendarAction()));
    ASSERT_TRUE(input.key("Return"));
    EXPECT_TRUE(pumpUntil([&] { return pickerCalls == 1; }));
    const auto name = form->getUsernameRow().getText();
    ASSERT_TRUE(giveKeysTo(form->getGenerateButton()));
    ASSERT_TRUE(input.key("Return"));
    EXPECT_TRUE(pumpUntil([&] { return form->getUsernameRow().getText() != name; })) << "Return made no user name";
}

// A reader meets every field and control of the form by what it shows, the
// bio field by the heading above it, and opens the music menu with a press:
// the bio field was nameless and the menu's anchor could not be pressed.
TEST_F(RequiredProfileKeyboardWindowTest, AReaderMeetsEachControlByNameAndOpensTheMusicMenu)
{
    const juce::StringArray met { "field: Username", "text: Birthday (yyyy.mm.dd)", "button: Select birthday", "button: Generate username",
                                  "label: What describes you best?", "button: Select one", "label: Bio", "field: Bio",
                                  "toggle: I agree to receive marketing and promotional material.",
                                  "toggle: I agree to Tramelo's terms and privacy policy.", "link: terms", "link: privacy policy",
                                  "toggle: Agree to all.", "button: Done", "button: Back" };
    EXPECT_EQ(testing::readerControlsWithin(*form).joinIntoString("\n"), met.joinIntoString("\n"));
    auto* anchor = testing::readerNodeOf(form->getMusicAnchor());
    ASSERT_NE(anchor, nullptr);
    ASSERT_TRUE(anchor->getActions().invoke(juce::AccessibilityActionType::press)) << "a reader cannot press it";
    EXPECT_TRUE(pumpUntil([&] { return form->isMusicMenuOpen(); }));
}

// While the form is locked a reader meets its inactive controls as disabled,
// not as buttons it can press: the music anchor and the calendar action
// offered a press that did nothing and read as enabled.
TEST_F(RequiredProfileKeyboardWindowTest, WhileLockedAReaderMeetsTheInactiveControlsAsDisabled)
{
    RequiredProfileCompletionGate::Inputs busy;
    busy.user.userId = "u-1";
    busy.user.email = "river@example.com";
    busy.isBusy = true;
    form->update(std::move(busy));
    ASSERT_TRUE(form->isLocked());
    ASSERT_TRUE(pumpPending());
    for (auto* view : { &form->getMusicAnchor(), &form->getCalendarAction() })
    {
        SCOPED_TRACE(view->getTitle());
        EXPECT_FALSE(view->isEnabled());
        if (auto* node = testing::readerNodeOf(*view))
            EXPECT_FALSE(node->getComponent().isEnabled());
    }
    // JUCE leaves disabled views out of a reader's walk: the user name field stays editable.
    const juce::StringArray met { "field: Username", "label: What describes you best?", "label: Bio" };
    EXPECT_EQ(testing::readerControlsWithin(*form).joinIntoString("\n"), met.joinIntoString("\n"));
}

} // namespace
} // namespace tramelo
