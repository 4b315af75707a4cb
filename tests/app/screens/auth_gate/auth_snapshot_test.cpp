// Offscreen snapshots of the signed-out screens, their sheets and the
// required profile form in each language, compared with
// tests/golden/auth/<view>_<language>.png. Regenerate after an intended
// change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='AuthSnapshot*'

#include "app/providers/locale_provider.h"
#include "app/screens/auth_gate/required_profile_completion_gate.h"
#include "app/screens/login/email_verification_sheet.h"
#include "app/screens/login/forgot_password_sheet.h"
#include "app/screens/login/social_conflict_sheet.h"
#include "app/ui/tr.h"
#include "app/widgets/platform_birthdate_picker.h"
#include "app/widgets/tramelo_field_action_icon_button.h"
#include "app/widgets/tramelo_glass_text_field_row.h"
#include "app/widgets/tramelo_locale_selector.h"
#include "tests/app/screens/login/login_test_fixture.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <map>

namespace tramelo
{
namespace
{
constexpr int snapshotWidth = 1200;
constexpr int snapshotHeight = 900;
const char* const languages[] = { "en", "ko", "ja" };

class AuthSnapshotTest : public testing::LoginScreenTest
{
protected:
    void TearDown() override
    {
        while (navigator.getNumRoutes() > 0 && navigator.back())
            settle();
        settle();
        if (form != nullptr)
            home.removeChildComponent(form.get());
        form.reset();
        ui::Translation::setLanguage("en");
        LoginScreenTest::TearDown();
    }

    // The window's content as it is drawn now.
    juce::String compare(const juce::String& view, const char* language)
    {
        frame();
        const auto image = testing::renderOffscreen(messenger, snapshotWidth, snapshotHeight);
        return testing::compareWithGolden(image, "auth/" + view + "_" + language);
    }

    // The kit's texts and the screens' locale in one language.
    void useLanguage(const char* code)
    {
        ui::Translation::setLanguage(code);
        if (locales == nullptr)
            locales = std::make_unique<LocaleProvider>(
                [this]() -> PreferencesStore& {
                    if (! preferences.has_value())
                        preferences.emplace(PreferencesStore::open(folder / "preferences.json"));
                    return *preferences;
                },
                [] { return std::vector<Locale>(); });
        locales->setLocale(Locale::parse(code));
    }

    void showLocalised(LoginEntryMode mode)
    {
        if (screen != nullptr)
            home.removeChildComponent(screen.get());
        screen.reset();
        screen = std::make_unique<LoginScreen>(*auth, *appUser, sheetServices(), mode, [](LoginEntryMode) {},
                                               [](std::optional<LoginScreen::BackHandler>) {});
        home.addAndMakeVisible(*screen);
        messenger.setBounds(0, 0, snapshotWidth, snapshotHeight);
        home.setBounds(0, 0, snapshotWidth, snapshotHeight);
        screen->setBounds(0, 0, snapshotWidth, snapshotHeight);
        frame();
    }

    AuthScreenServices sheetServices()
    {
        AuthScreenServices services;
        services.localeProvider = locales.get();
        services.urlLauncher = launcher;
        services.now = [this] { return clockNow(); };
        services.displaySize = [] { return std::optional<juce::Point<float>>(); };
        return services;
    }

    void showProfileForm(const AppUserSnapshot& profile)
    {
        if (form != nullptr)
            home.removeChildComponent(form.get());
        form.reset();
        RequiredProfileCompletionGate::Services services;
        services.screens = sheetServices();
        services.apiBaseUrl = [this] { return base; };
        RequiredProfileCompletionGate::Inputs inputs;
        inputs.user = *auth->currentUser();
        inputs.profile = profile;
        inputs.onBack = [] {};
        form = std::make_unique<RequiredProfileCompletionGate>(*appUser, std::move(services), inputs);
        home.addAndMakeVisible(*form);
        form->setBounds(0, 0, snapshotWidth, snapshotHeight);
    }

    void closeRoutes()
    {
        while (navigator.getNumRoutes() > 0 && navigator.back())
            settle();
        settle();
    }

    // The sheet of a conflict with the e-mail account of river@example.com
    // over the sign-in page in the language, compared with its golden and
    // closed. It offers the verification when that is required and the
    // session holds that unconfirmed account.
    void expectEmailAccountConflictSheet(const juce::String& view, const char* language, bool verificationRequired)
    {
        useLanguage(language);
        showLocalised(LoginEntryMode::signIn);
        AuthSocialAccountConflictException conflict("river@example.com", "This email already uses another sign-in method.", AuthProviderType::email,
                                                    "Email", verificationRequired, true);
        const auto guidance = SocialConflictGuidance::from(conflict, auth->currentUser());
        EXPECT_EQ(guidance.offerVerification, verificationRequired);
        auto choice = showSocialConflictSheet(*screen, guidance);
        EXPECT_EQ(compare(view, language), "");
        closeRoutes();
    }

    std::optional<PreferencesStore> preferences;
    std::unique_ptr<LocaleProvider> locales;
    std::unique_ptr<RequiredProfileCompletionGate> form;
    std::vector<async::Task<>> sheets;
};

TEST_F(AuthSnapshotTest, SignInAndItsSheets)
{
    startServices();
    for (const auto* language : languages)
    {
        SCOPED_TRACE(language);
        useLanguage(language);
        showLocalised(LoginEntryMode::signIn);
        EXPECT_EQ(compare("sign_in", language), "");

        auto* selector = testing::findView<widgets::TrameloLocaleSelector>(*screen);
        ASSERT_NE(selector, nullptr);
        selector->openMenu();
        settle();
        ASSERT_TRUE(selector->isMenuOpen());
        EXPECT_EQ(compare("language_menu", language), "");
        closeRoutes();

        ForgotPasswordSheetInputs inputs;
        inputs.initialEmail = "river@example.com";
        inputs.isValidEmail = [](const std::string& email) { return LoginScreen::isLikelyEmail(email); };
        auto forgot = showForgotPasswordSheet(*screen, *auth, sheetServices(), inputs);
        EXPECT_EQ(compare("forgot_password_sheet", language), "");
        closeRoutes();

        sheets.push_back(showEmailVerificationSheet(*screen, *auth, sheetServices(), std::string("river@example.com"), std::nullopt));
        EXPECT_EQ(compare("verification_sheet", language), "");
        closeRoutes();

        AuthSocialAccountConflictException conflict("river@example.com", "This email already uses another sign-in method.", AuthProviderType::google,
                                                    "Google", false, false);
        auto choice = showSocialConflictSheet(*screen, SocialConflictGuidance::from(conflict, std::nullopt));
        EXPECT_EQ(compare("conflict_sheet", language), "");
        closeRoutes();
    }
}

// A provider whose consent the person refused at the provider's page.
class RefusedSocialSnapshotClient final : public NativeSocialSignInClient
{
public:
    async::Task<NativeSocialSignInPayload> signInWithGoogle() override
    {
        return async::Task<NativeSocialSignInPayload>::failed(std::make_exception_ptr(AuthStateError("Social sign-in was cancelled or denied.")));
    }
};

// The conflict with an e-mail account, whose ways out lead back to e-mail
// sign-in and its password reset, and the sign-in page telling of a refused
// provider flow.
TEST_F(AuthSnapshotTest, TheEmailAccountConflictAndARefusedSocialSignIn)
{
    socialClient = std::make_shared<RefusedSocialSnapshotClient>();
    startServices();
    for (const auto* language : languages)
    {
        SCOPED_TRACE(language);
        expectEmailAccountConflictSheet("conflict_sheet_email_account", language, false);

        screen->getSocialButtons().front()->triggerPress();
        ASSERT_TRUE(runUntil([&] { return ! auth->isBusy() && ! appUser->isResolvingPostSignIn(); }));
        ASSERT_EQ(screen->getMessages().general, std::optional<std::string>("Social sign-in was cancelled or denied."));
        EXPECT_EQ(compare("sign_in_social_refused", language), "");
    }
}

// The conflict with the unconfirmed e-mail account the session holds: the
// sheet offers its verification beside e-mail sign-in and the password reset.
TEST_F(AuthSnapshotTest, TheConflictSheetForTheUnconfirmedAccountHeld)
{
    auto backend = std::make_unique<testing::LocalBackend>(folder / "backend", local_backend::AccountStoreSettings {});
    startServices(backend->url());
    EXPECT_THROW(await(auth->registerWithEmail("", "river@example.com", "", "", "en", "", "Sup3r-secret!")), AuthEmailConfirmationRequiredException);
    for (const auto* language : languages)
    {
        SCOPED_TRACE(language);
        expectEmailAccountConflictSheet("conflict_sheet_unconfirmed_account", language, true);
    }
}

TEST_F(AuthSnapshotTest, CreateAccountAwaitingItsCodeAndTheProfileForm)
{
    auto backend = std::make_unique<testing::LocalBackend>(folder / "backend", local_backend::AccountStoreSettings {});
    startServices(backend->url());
    EXPECT_THROW(await(auth->registerWithEmail("", "river@example.com", "", "", "en", "", "Sup3r-secret!")), AuthEmailConfirmationRequiredException);
    for (const auto* language : languages)
    {
        SCOPED_TRACE(language);
        useLanguage(language);
        showLocalised(LoginEntryMode::createAccount);
        type(screen->getEmailRow(), "river@example.com");
        ASSERT_TRUE(screen->isAwaitingCreateAccountCode());
        EXPECT_EQ(compare("create_account_awaiting_code", language), "");
    }
    home.removeChildComponent(screen.get());
    screen.reset();

    auto profile = AppUserSnapshot::fromAuthUser(*auth->currentUser(), clockNow());
    for (const auto* language : languages)
    {
        SCOPED_TRACE(language);
        useLanguage(language);
        showProfileForm(profile);
        EXPECT_EQ(compare("profile_form", language), "");
        // The open menu frosts what lies under it: the headings, the bio box
        // and "Done" do not show through its items.
        form->openMusicMenu();
        EXPECT_EQ(compare("profile_form_music_menu", language), "");
        closeRoutes();
    }
}

// The birthday dialog names the month in the language and steps it with the
// kit's chevrons.
TEST_F(AuthSnapshotTest, TheBirthdayDialog)
{
    using namespace std::chrono;
    startServices();
    for (const auto* language : languages)
    {
        SCOPED_TRACE(language);
        useLanguage(language);
        navigator.push<widgets::CalendarDate>(widgets::PlatformBirthdatePicker::makeRoute(widgets::PlatformBirthdatePicker::makePanel(
            1893y / January / 1, ui::tr("Select birthday"), 2008y / March / 15, 2013y / March / 15, nullptr)));
        settle();
        EXPECT_EQ(compare("birthday_dialog", language), "");
        // The year list is the kit's glass menu, the shown year marked.
        auto& dialog = navigator.currentRoute()->getContent();
        auto* calendar = testing::findView<widgets::BirthdateCalendar>(dialog);
        ASSERT_NE(calendar, nullptr);
        calendar->getYearButton().onClick();
        settle();
        EXPECT_EQ(compare("birthday_year_menu", language), "");
        navigator.back();
        settle();
        // Only its own buttons close it.
        ui::Route::popFrom(dialog, std::any());
        settle();
    }
}

// A language chosen while a screen shows (its own selector, or elsewhere)
// changes every text in place: the screen made in English then looks as one
// made in the new language, its typed text kept.
TEST_F(AuthSnapshotTest, ALanguageChosenWhileTheScreenShowsTakesEffectInPlace)
{
    auto backend = std::make_unique<testing::LocalBackend>(folder / "backend", local_backend::AccountStoreSettings {});
    startServices(backend->url());

    // The screen-reader labels, which no picture shows.
    struct Labels
    {
        const char* language;
        const char* resendCode;
        const char* showPassword;
        std::vector<const char*> socialButtons;
    };
    const std::map<std::string, Labels> labels = {
        { "en", { "Language", "Resend code", "Show password", { "Continue with Google", "Continue with Kakao" } } },
        { "ko", { "언어", "코드 다시 보내기", "비밀번호 표시", { "Google로 계속", "Kakao로 계속" } } },
        { "ja", { "言語", "コードを再送信", "パスワードを表示", { "Google で続行", "Kakao で続行" } } },
    };
    const auto titleOf = [](juce::Component* view) { return view != nullptr ? view->getTitle() : juce::String("(missing)"); };

    useLanguage("en");
    showLocalised(LoginEntryMode::signIn);
    for (const auto* language : { "ko", "ja", "en" })
    {
        SCOPED_TRACE(std::string("sign in, ") + language);
        useLanguage(language);
        EXPECT_EQ(compare("sign_in", language), "");
        auto* selector = testing::findView<widgets::TrameloLocaleSelector>(*screen);
        const auto& expected = labels.at(language);
        EXPECT_EQ(titleOf(selector != nullptr ? &selector->getFlagButton() : nullptr), juce::String::fromUTF8(expected.language));
        EXPECT_EQ(screen->getFieldsCard().getEyeButton().getTitle(), juce::String::fromUTF8(expected.showPassword));
        const auto social = screen->getSocialButtons();
        ASSERT_EQ(social.size(), expected.socialButtons.size());
        for (std::size_t i = 0; i < social.size(); ++i)
            EXPECT_EQ(social[i]->getTitle(), juce::String::fromUTF8(expected.socialButtons[i]));
    }

    // A code is on its way for the address: the screen awaits it.
    EXPECT_THROW(await(auth->registerWithEmail("", "river@example.com", "", "", "en", "", "Sup3r-secret!")), AuthEmailConfirmationRequiredException);
    showLocalised(LoginEntryMode::createAccount);
    type(screen->getEmailRow(), "river@example.com");
    ASSERT_TRUE(screen->isAwaitingCreateAccountCode());
    for (const auto* language : { "ko", "ja", "en" })
    {
        SCOPED_TRACE(std::string("create account, ") + language);
        useLanguage(language);
        EXPECT_EQ(compare("create_account_awaiting_code", language), "");
        const auto& expected = labels.at(language);
        EXPECT_EQ(screen->getResendButton().getTitle(), juce::String::fromUTF8(expected.resendCode));
        for (auto* row : { &screen->getRegisterPasswordRow(), &screen->getConfirmRow() })
            EXPECT_EQ(titleOf(testing::findView<widgets::TrameloFieldActionIconButton>(*row)), juce::String::fromUTF8(expected.showPassword));
    }
    home.removeChildComponent(screen.get());
    screen.reset();

    // The profile form, made in English.
    useLanguage("en");
    showProfileForm(AppUserSnapshot::fromAuthUser(*auth->currentUser(), clockNow()));
    for (const auto* language : { "ko", "ja", "en" })
    {
        SCOPED_TRACE(std::string("profile form, ") + language);
        useLanguage(language);
        EXPECT_EQ(compare("profile_form", language), "");
    }
    // An error on show follows the language too, in its own slot.
    const juce::String consent = "Please agree to the Terms of Service and Privacy Policy.";
    useLanguage("ko");
    form->submit();
    ASSERT_NE(ui::tr(consent), consent) << "no Korean text to compare with";
    EXPECT_EQ(form->shownError(RequiredProfileRules::ErrorSlot::general), ui::tr(consent));
    useLanguage("en");
    EXPECT_EQ(form->shownError(RequiredProfileRules::ErrorSlot::general), consent);
}


} // namespace
} // namespace tramelo
