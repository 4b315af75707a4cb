/*
 * Drives the login screen as a user would, typing and pressing through fixture helpers, and then
 * reads back its messages, control states, geometry and recorded requests. The first tests check
 * the layout and identifier rules without a screen; the rest differ in what answers them: scripted
 * HTTP replies, a local backend, or a social client that fails or is left out. What answers is put
 * in place before startServices, and showScreen comes after that. Presses finish in later
 * messages, so tests settle, run a frame or wait for a condition before checking such results. The
 * language and the animation clock are shared beyond one test, so tests that change them put them
 * back.
 */
#include "tests/app/screens/login/login_test_fixture.h"

#include "app/helpers/sign_in/password_policy.h"
#include "app/providers/locale_provider.h"
#include "app/ui/animation_clock.h"
#include "app/ui/tr.h"
#include "app/screens/login/email_verification_sheet.h"
#include "tests/support/descendant_watch.h"
#include "tests/support/expect_refused.h"
#include "tests/support/find_view.h"
#include "tests/support/scoped_kit_language.h"


namespace tramelo
{
namespace
{
using namespace std::chrono_literals;
using testing::ScriptedHttp;

// For createAccount, 17 % of 900 is 153, while 17 % of 1000 would be 170 and stops at 154, and 17
// % of 400 is 68 and rises to 96. Sign-in at 600 gives 300 - 258.5 = 41.5 and rises to 96 as well.
// Side padding is 24 at a width of 720 and 18 at 700, so the step lies between them.
TEST(LoginPageLayoutTest, MeasuresForTheSize)
{
    const struct
    {
        LoginEntryMode mode;
        float width, height, windowHeight;
        float padding, content, top;
    } cases[] = {
        { LoginEntryMode::signIn, 1200, 900, 900, 24, 348, 191.5f },   // half the window minus 258.5
        { LoginEntryMode::signIn, 1200, 600, 600, 24, 348, 96 },       // never under 96
        { LoginEntryMode::createAccount, 1200, 900, 900, 24, 348, 153 }, // 17 % of the height
        { LoginEntryMode::createAccount, 1200, 1000, 1000, 24, 348, 154 },
        { LoginEntryMode::createAccount, 1200, 400, 400, 24, 348, 96 },
        { LoginEntryMode::signIn, 720, 900, 900, 24, 348, 191.5f },
        { LoginEntryMode::signIn, 700, 900, 900, 18, 348, 191.5f },
        { LoginEntryMode::signIn, 330, 900, 900, 18, 288, 191.5f },
    };
    for (const auto& c : cases)
    {
        const auto l = LoginPageLayout::compute(c.mode, c.width, c.height, c.windowHeight, 0.0f);
        EXPECT_FLOAT_EQ(l.sidePadding, c.padding) << c.width;
        EXPECT_FLOAT_EQ(l.contentWidth, c.content) << c.width;
        EXPECT_FLOAT_EQ(l.topSpace, c.top) << c.width << " x " << c.height;
    }
}

// An identifier passes either as an email address or as a user name. Spaces around it do not
// count: three spaces are an empty identifier and refused, while an address with a space at either
// end passes. A user name may be one letter long and hold single hyphens and underscores inside;
// it is refused when it starts or ends with an underscore, doubles a hyphen or has 31 characters.
TEST(LoginIdentifierTest, EmailOrValidUserName)
{
    const struct
    {
        std::string identifier;
        bool accepted;
    } cases[] = {
        { "   ", false },
        { "Admin", false },             // tested as admin: reserved
        { "dj--mix", false },
        { "a_", false },
        { "_a", false },
        { std::string(31, 'a'), false },
        { "river@example", false },     // no dot after the at sign, and no user name
        { "a", true },
        { "dj_mix-2", true },
        { "DJ_MIX", true },             // tested in lower case
        { " river@example.com ", true },
    };
    // The quotes in the failure text make an identifier of nothing but spaces visible.
    for (const auto& c : cases)
        EXPECT_EQ(LoginScreen::isLikelyLoginIdentifier(c.identifier), c.accepted) << "'" << c.identifier << "'";
}

// Tests here choose the reply for a path through handlers and count the requests it received. A
// pending handler holds a request open until the test completes it through waiting.
class LoginSignInTest : public testing::LoginScreenTest
{
protected:
    void SetUp() override
    {
        LoginScreenTest::SetUp();
        // Set before startServices so that the services use the scripted object. The test keeps
        // the same object in scripted and can still add handlers afterwards.
        http = scripted;
        startServices();
    }

    // Kept under its own type beside the fixture's http, because tests need handlers, waiting and
    // count. It exists before SetUp runs, as gtest constructs the fixture first.
    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
};

// Every view the screen made, on both sides and with messages shown, goes with it.
TEST_F(LoginSignInTest, ClosingTheScreenFreesEveryViewItMade)
{
    showScreen();
    screen->getSignInPill().triggerPress(); // empty fields: messages shown
    settle();
    screen->getCreateAccountPill().triggerPress();
    frame();
    screen->getNextPill().triggerPress();
    frame();

    testing::expectClosingFreesEveryView(screen, 40u);
}

// Validation comes before the network, so the count of sign-in requests stays at 0 throughout. A
// press judges the fields afresh: a message goes once its field is valid, and two bad fields show
// two messages, the identifier's first.
TEST_F(LoginSignInTest, ValidationMessagesAndNoRequest)
{
    showScreen();
    auto& card = screen->getFieldsCard();
    // Spaces alone count as no identifier. The password is filled, so the identifier is the one
    // thing that fails.
    type(card.getIdentifierRow(), "   ");
    type(card.getPasswordRow(), "secret");
    screen->getSignInPill().triggerPress();
    settle();
    EXPECT_EQ(screen->getMessages().identifier, "Please enter a valid email or username.");
    EXPECT_TRUE(card.hasErrorBorder());
    EXPECT_EQ(scripted->count("/v1/auth/sign-in"), 0);

    // A valid identifier with an empty password: the identifier message goes.
    type(card.getIdentifierRow(), "dj_mix");
    type(card.getPasswordRow(), "");
    screen->getSignInPill().triggerPress();
    settle();
    EXPECT_FALSE(screen->getMessages().identifier.has_value());
    EXPECT_EQ(screen->getMessages().password, "Please enter your password.");

    // Then an invalid identifier shows both.
    type(card.getIdentifierRow(), "a_");
    // The password is still empty from the step before, so both fields fail on this press.
    screen->getSignInPill().triggerPress();
    settle();
    EXPECT_EQ(screen->shownSignInMessages(),
              (std::vector<juce::String> { "Please enter a valid email or username.", "Please enter your password." }));
    EXPECT_EQ(scripted->count("/v1/auth/sign-in"), 0);
}

// The label is painted, as the hint or above typed text, so only the field's
// own name tells a screen reader which field it is; it reads in the language
// in force and follows a change of language.
TEST_F(LoginSignInTest, EachFieldIsNamedByItsLabelInTheUsersLanguage)
{
    // Opened on first use and then handed out again by reference. It is declared before the
    // provider that calls openStore, so it also outlives it.
    std::optional<PreferencesStore> store;
    const auto openStore = [&]() -> PreferencesStore& {
        if (! store.has_value())
            store.emplace(PreferencesStore::open(folder / "preferences.json"));
        return *store;
    };
    LocaleProvider locales(openStore, [] { return std::vector<Locale>(); });
    localeProvider = &locales;
    // The kit's language and the provider's locale are two settings. Both go to Korean before the
    // screen is made, and both change again below.
    testing::ScopedKitLanguage language("ko");
    auto chosen = locales.setLocale(Locale::parse("ko"));
    // setLocale finishes later, so messages are run until its task is done; the screen is then
    // made with Korean in force.
    ASSERT_TRUE(runUntil([&] { return chosen.isDone(); }));
    showScreen();
    auto& card = screen->getFieldsCard();
    // Rows from both sides, reached while the screen shows sign-in: the create-account rows exist
    // and carry their names before that side is opened.
    const struct
    {
        widgets::TrameloGlassTextFieldRow& row;
        const char* korean;
        const char* japanese;
    } cases[] = {
        { card.getIdentifierRow(), "이메일 또는 사용자 이름", "メールアドレスまたはユーザー名" },
        { card.getPasswordRow(), "비밀번호", "パスワード" },
        { screen->getEmailRow(), "이메일", "メールアドレス" },
        { screen->getCodeRow(), "확인 코드", "確認コード" },
        { screen->getRegisterPasswordRow(), "비밀번호", "パスワード" },
        { screen->getConfirmRow(), "비밀번호 확인", "パスワードの確認" },
    };
    // With text typed the hint is gone; the name stays.
    for (const auto& c : cases)
        type(c.row, "1");

    const auto expectNames = [&](bool japanese) {
        for (const auto& c : cases)
        {
            const auto expected = juce::String::fromUTF8(japanese ? c.japanese : c.korean);
            SCOPED_TRACE(expected);
            // The editor's title is what its accessibility handler reports.
            EXPECT_EQ(c.row.getEditor().getTitle(), expected);
        }
    };
    expectNames(false);

    language.set("ja");
    chosen = locales.setLocale(Locale::parse("ja"));
    ASSERT_TRUE(runUntil([&] { return chosen.isDone(); }));
    // The screen hears of the change through the provider and has renamed its fields by the end of
    // this frame.
    frame();
    expectNames(true);
    // The screen listens to the provider: it goes first.
    home.removeChildComponent(screen.get());
    // The provider is a local and dies with this test body, while the screen belongs to the
    // fixture and would outlive it. Clearing the fixture's pointer afterwards keeps later code
    // from following it to a dead object.
    screen.reset();
    localeProvider = nullptr;
}

// A refusal without a message of its own names its status; it is shown in the
// user's language around the status.
TEST_F(LoginSignInTest, ARefusalThatCarriesItsStatusShowsInTheUsersLanguage)
{
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(418, Json::object());
    ui::Translation::setLanguage("ko");
    showScreen();
    type(screen->getFieldsCard().getIdentifierRow(), "dj_mix");
    type(screen->getFieldsCard().getPasswordRow(), "secret");
    screen->getSignInPill().triggerPress();
    ASSERT_TRUE(runUntil([&] { return screen->getMessages().general.has_value(); }));
    // The stored message stays English and is translated when it is shown. The status is part of
    // the sentence, so 418 has to be carried over into the Korean text.
    EXPECT_EQ(screen->getMessages().general, "Sign-in failed (418). Please try again.");
    EXPECT_EQ(screen->shownSignInMessages(), (std::vector<juce::String> { juce::String::fromUTF8("로그인에 실패했습니다 (418). 다시 시도해 주세요.") }));
    // The language is a static setting, so English is put back for the tests that follow.
    ui::Translation::setLanguage("en");
}

// A pending handler holds the request open, so the busy state lasts as long as the test needs it.
// Return in the password field submits like the pill does. While busy, Return in either field must
// not start a second request, so the count stays at 1.
TEST_F(LoginSignInTest, BusyDisablesEveryControlAndEnter)
{
    scripted->handlers["/v1/auth/sign-in"] = scripted->pending();
    showScreen();
    auto& card = screen->getFieldsCard();
    type(card.getIdentifierRow(), "river@example.com");
    type(card.getPasswordRow(), "pw");
    card.getPasswordRow().getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
    ASSERT_TRUE(auth->isBusy());
    frame();
    EXPECT_TRUE(screen->getSignInPill().isShowingSpinner());
    EXPECT_EQ(screen->getSignInPill().getLabel(), "Signing In...");
    EXPECT_FALSE(screen->getSignInPill().isActive());
    EXPECT_FALSE(screen->getCreateAccountPill().isActive());
    EXPECT_FALSE(screen->getForgotPasswordButton().isActive());
    for (auto* social : screen->getSocialButtons())
        EXPECT_FALSE(social->isActive());
    card.getPasswordRow().getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    card.getIdentifierRow().getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
    EXPECT_EQ(scripted->count("/v1/auth/sign-in"), 1);

    // Completing the held request ends the busy state and gives the controls back. The reply has a
    // code but no text, so the wording shown is the app's own.
    scripted->waiting.front().complete(HttpResponse { 401, R"({"code":"INVALID_CREDENTIALS"})", {} });
    ASSERT_TRUE(runUntil([&] { return ! auth->isBusy(); }));
    EXPECT_EQ(screen->getMessages().general, "Incorrect email, username, or password.");
    EXPECT_TRUE(screen->getSignInPill().isActive());
}

// The 403 is both shown as a message and answered with the verification sheet. The sheet starts
// with the address in lower case and the password exactly as typed: " pw " keeps its spaces, since
// trimming would make it a different password.
TEST_F(LoginSignInTest, UnconfirmedAccountShowsTheMessageAndOpensVerification)
{
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(
        403, { { "code", "EMAIL_CONFIRMATION_REQUIRED" }, { "error", "Please confirm your email first." }, { "details", { { "email", "river@example.com" } } } });
    showScreen();
    EXPECT_FALSE(screen->getEnterCodeButton().isVisible());
    type(screen->getFieldsCard().getIdentifierRow(), "River@Example.com");
    type(screen->getFieldsCard().getPasswordRow(), " pw ");
    screen->getSignInPill().triggerPress();
    // The sheet arrives as a route after the reply, so waiting for the route covers both.
    ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 1; }));
    EXPECT_EQ(screen->getMessages().general, "Please confirm your email first.");
    // The sheet is expected as the first child of the route's content. The cast gives null for
    // another kind of view, and the test then stops before using it.
    auto* sheet = dynamic_cast<EmailVerificationSheet*>(navigator.currentRoute()->getContent().getChildComponent(0));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->getEmailField().getText(), "river@example.com");
    EXPECT_EQ(sheet->getPasswordField().getText(), " pw ");
    // The held unverified account offers its code in sign-in mode.
    EXPECT_TRUE(screen->getEnterCodeButton().isVisible());
}

// The reports come in this order: true when create-account opens, true when the request makes Back
// inactive, true when the screen is idle again, and false in sign-in mode. A busy screen still
// hands out a handler, so true does not mean that Back will act; lastReportedBackAction tells the
// difference.
TEST_F(LoginSignInTest, BackHandlerFollowsModeAndBusy)
{
    scripted->handlers["/v1/auth/sign-up"] = scripted->pending();
    showScreen();
    EXPECT_TRUE(backReports.empty()) << "sign-in mode has none and reports nothing new";
    screen->getCreateAccountPill().triggerPress();
    EXPECT_EQ(modeChanges, std::vector<LoginEntryMode> { LoginEntryMode::createAccount });
    EXPECT_TRUE(backReports.empty()) << "reported after the frame";
    frame();
    ASSERT_EQ(backReports, std::vector<bool> { true });

    type(screen->getEmailRow(), "river@example.com");
    type(screen->getRegisterPasswordRow(), "Sup3r-secret!");
    type(screen->getConfirmRow(), "Sup3r-secret!");
    screen->getNextPill().triggerPress();
    settle();
    ASSERT_TRUE(auth->isBusy());
    frame();
    EXPECT_EQ(screen->lastReportedBackAction(), LoginVisibleBackAction::disabled);
    ASSERT_TRUE(backHandler.has_value());
    (*backHandler)(); // does nothing while busy
    EXPECT_EQ(screen->getMode(), LoginEntryMode::createAccount);

    // The 409 brings its own text, which is kept unchanged as the create-account side's general
    // message.
    scripted->waiting.front().complete(HttpResponse { 409, R"({"error":"An account with this email already exists."})", {} });
    ASSERT_TRUE(runUntil([&] { return ! auth->isBusy(); }));
    frame();
    EXPECT_EQ(screen->lastReportedBackAction(), LoginVisibleBackAction::signIn);
    EXPECT_EQ(screen->getMessages().registerGeneral, "An account with this email already exists.");
    (*backHandler)();
    // The withdrawal of the handler is reported after a frame, like its arrival.
    frame();
    EXPECT_EQ(screen->getMode(), LoginEntryMode::signIn);
    EXPECT_FALSE(backHandler.has_value());
    EXPECT_EQ(backReports, (std::vector<bool> { true, true, true, false }));
    // The typed address stays for the other side.
    EXPECT_EQ(screen->getFieldsCard().getIdentifierRow().getText(), "river@example.com");
}

// The gate keeps the mode across its rebuilds and runs the visible Back: a
// screen without either would lose the mode or leave Back dead.
TEST_F(LoginSignInTest, IsRefusedWithoutItsModeOrBackReports)
{
    const auto mode = [](LoginEntryMode) {};
    const auto back = [](std::optional<LoginScreen::BackHandler>) {};
    // Each case leaves out one callback and supplies the other, so a refusal can be tied to the
    // one named. A nullptr here becomes an empty std::function.
    const struct
    {
        const char* missing;
        std::function<void(LoginEntryMode)> modeChanged;
        std::function<void(std::optional<LoginScreen::BackHandler>)> backChanged;
    } cases[] = {
        { "onModeChanged", nullptr, back },
        { "onVisibleBackHandlerChanged", mode, nullptr },
    };
    for (const auto& c : cases)
        tramelo::testing::expectRefusedWithout(c.missing, [this, &c] {
            // The refusal has to come from the constructor itself, as nothing is called on the
            // screen afterwards.
            LoginScreen refused(*auth, *appUser, AuthScreenServices {}, LoginEntryMode::signIn, c.modeChanged, c.backChanged);
        });
}

// Consents ticked on one visit to create-account must not carry over to the next, and neither must
// its messages. The fields stay empty so that Next raises an email message for the switch to
// clear.
TEST_F(LoginSignInTest, ModeSwitchUntticksConsentsAndClearsMessages)
{
    showScreen(LoginEntryMode::createAccount);
    tap(screen->getAgreeAllRow());
    EXPECT_TRUE(screen->isTermsAccepted());
    EXPECT_TRUE(screen->isMarketingAccepted());
    EXPECT_TRUE(screen->getAgreeAllRow().isChecked());
    screen->getNextPill().triggerPress();
    settle();
    EXPECT_TRUE(screen->getMessages().email.has_value());

    // No frame runs between these presses and the checks: the switch itself resets the state, not
    // a later rebuild of the views.
    screen->getBackButton().triggerPress();
    screen->getCreateAccountPill().triggerPress();
    EXPECT_FALSE(screen->isTermsAccepted());
    EXPECT_FALSE(screen->isMarketingAccepted());
    EXPECT_FALSE(screen->getMessages().email.has_value());
}

// A refusal wider than the column shows whole on the create-account side:
// Japanese has no spaces to wrap at, and the line was one line high, cut
// with an ellipsis.
TEST_F(LoginSignInTest, ALongCreateAccountRefusalShowsWholeInEveryLanguage)
{
    const std::string refusal = "That email address cannot receive verification emails right now. Try another email or contact support.";
    // The text is sent under message here, while other replies in these tests send it under error;
    // both keys reach the user.
    scripted->handlers["/v1/auth/sign-up"] = ScriptedHttp::reply(400, { { "message", refusal } });
    for (const char* language : { "en", "ko", "ja" })
    {
        const testing::ScopedKitLanguage inLanguage(language);
        showScreen(LoginEntryMode::createAccount);
        type(screen->getEmailRow(), "river@example.com");
        type(screen->getRegisterPasswordRow(), "Sup3r-secret!");
        type(screen->getConfirmRow(), "Sup3r-secret!");
        screen->getNextPill().triggerPress();
        // The end of the busy state would not do alone, as the screen may not be busy yet right
        // after the press. The message shows that the reply has been handled.
        ASSERT_TRUE(runUntil([&] { return ! auth->isBusy() && screen->getMessages().registerGeneral.has_value(); })) << language;
        frame();
        const auto shown = screen->shownCreateAccountMessages();
        ASSERT_EQ(shown.size(), 1u) << language;
        if (std::string_view(language) != "en")
            EXPECT_NE(shown.front(), juce::String(refusal)) << language << ": shown translated";
        // The line is found by its text, in either kind of view that may draw it, so the test does
        // not depend on its place in the column.
        const juce::Component* line = nullptr;
        for (auto* child : screen->getContent().getChildren())
        {
            const auto* text = dynamic_cast<const ui::KitText*>(child);
            const auto* label = dynamic_cast<const juce::Label*>(child);
            if ((text != nullptr && text->getText() == shown.front()) || (label != nullptr && label->getText() == shown.front()))
                line = child;
        }
        ASSERT_NE(line, nullptr) << language;
        // As many lines high as the text needs at least, at 13 pixels a line.
        const float needed = std::ceil(juce::Font(13.0f).getStringWidthFloat(shown.front()) / static_cast<float>(line->getWidth()));
        // The text's unwrapped width divided by the line's width, rounded up, is the least number
        // of lines. A text of 800 pixels in a width of 348 gives 2.3, so 3 lines and at least 39
        // pixels. Breaking at words can take more lines, so a taller view passes too.
        EXPECT_GE(line->getHeight(), needed * 13.0f) << language << ": the message is cut";
        EXPECT_GE(screen->getMarketingRow().getY(), line->getBottom()) << language << ": the rows below move down";
    }
}

TEST_F(LoginSignInTest, ModeSwitchSlidesAndFadesOnlyWithMotion)
{
    double nowMs = 1000.0;
    // The test owns the animation time: the switch stands still until nowMs is moved, so its
    // start, middle and end can be checked. The source reads a local by reference, which is why
    // the previous one has to go back before the test ends.
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    showScreen(LoginEntryMode::signIn);
    auto& column = screen->getContent();

    // Reduced motion: the other side at once, unchanged.
    screen->getCreateAccountPill().triggerPress();
    EXPECT_FALSE(screen->isSwitchingMode());
    EXPECT_EQ(column.getAlpha(), 1.0f);
    EXPECT_TRUE(column.getTransform().isIdentity());

    // The setting counts at the time a switch starts, so the same screen that changed sides at
    // once now animates.
    ui::MediaSettings::current().disableAnimations = false;
    screen->getBackButton().triggerPress();
    ASSERT_TRUE(screen->isSwitchingMode());
    EXPECT_EQ(column.getAlpha(), 0.0f);
    // At a content width of 348 this is 17.4 pixels.
    const float slide = 0.05f * screen->currentLayout().contentWidth;
    EXPECT_FLOAT_EQ(column.getTransform().getTranslationX(), slide) << "from 5 % of its width to the right";
    nowMs += LoginScreen::modeSwitchMs / 2.0;
    // Half the duration in, the column is already partly visible, and its offset lies strictly
    // between the start and zero.
    EXPECT_TRUE(pumpUntil([&] { return column.getAlpha() > 0.0f; }));
    EXPECT_GT(column.getTransform().getTranslationX(), 0.0f);
    EXPECT_LT(column.getTransform().getTranslationX(), slide);
    // The time is now one and a half durations after the start, so the switch must be over, with
    // full opacity and no transform left behind.
    nowMs += LoginScreen::modeSwitchMs;
    EXPECT_TRUE(pumpUntil([&] { return ! screen->isSwitchingMode(); }));
    EXPECT_EQ(column.getAlpha(), 1.0f);
    EXPECT_TRUE(column.getTransform().isIdentity());
    EXPECT_EQ(screen->getMode(), LoginEntryMode::signIn);
    ui::AnimationClock::setSource(previousClock);
}

// The create-account stage against the real local backend.
class LoginCreateAccountTest : public testing::LoginScreenTest
{
protected:
    // The backend has to exist before startServices, which is given its address, and the screen
    // comes last because it works through those services.
    void SetUp() override
    {
        LoginScreenTest::SetUp();
        backend = std::make_unique<testing::LocalBackend>(folder / "backend", local_backend::AccountStoreSettings {});
        startServices(backend->url());
        showScreen(LoginEntryMode::createAccount);
    }

    // The reverse of SetUp: the base class tears down its part while the backend is still there,
    // and the backend goes last.
    void TearDown() override
    {
        LoginScreenTest::TearDown();
        backend.reset();
    }

    void fill(const juce::String& email, const juce::String& password, const juce::String& confirmation)
    {
        type(screen->getEmailRow(), email);
        type(screen->getRegisterPasswordRow(), password);
        type(screen->getConfirmRow(), confirmation);
    }

    void signUp()
    {
        fill("River@Example.com ", "Sup3r-secret!", "Sup3r-secret!");
        screen->getNextPill().triggerPress();
        ASSERT_TRUE(runUntil([&] { return screen->isAwaitingCreateAccountCode() && ! auth->isBusy(); }));
        frame();
    }

    std::unique_ptr<testing::LocalBackend> backend;
};

// One press meets an address without a dot after the at sign, a password that breaks the policy
// and a confirmation that differs. The messages follow the order of the fields. The backend holds
// no code for the address afterwards, so the sign-up did not get as far as issuing one.
TEST_F(LoginCreateAccountTest, ThreeErrorsInOrderWithBothBordersOrange)
{
    fill("river@example", "abc", "abd");
    screen->getNextPill().triggerPress();
    settle();
    const auto shown = screen->shownCreateAccountMessages();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Please enter a valid email address.");
    // One line per broken rule.
    const auto issues = PasswordPolicy::validateIssues("abc");
    // The password error is one string with line breaks. Comparing its line count with the
    // policy's own list keeps the test right when rules are added or removed.
    EXPECT_EQ(juce::StringArray::fromLines(shown[1]).size(), static_cast<int>(issues.size()));
    EXPECT_EQ(shown[2], "Passwords do not match.");
    EXPECT_TRUE(screen->requirementsInWarningColour());
    // Paints the panel into an image and reads the middle of its top row, where the border runs,
    // away from the corners.
    const auto colourOf = [](widgets::TrameloGlassPanel& panel) {
        auto image = panel.createComponentSnapshot(panel.getLocalBounds());
        return image.getPixelAt(panel.getWidth() / 2, 0);
    };
    EXPECT_GT(colourOf(screen->getEmailPanel()).getRed(), 150) << "orange border";
    EXPECT_GT(colourOf(screen->getPasswordPanel()).getRed(), 150) << "orange border";
    EXPECT_TRUE(backend->lastCode("river@example").empty());
}

// The line follows the typing, without a press of Next. A password that meets the rules clears the
// warning while the confirmation is still empty, so an empty confirmation is not yet a mismatch;
// one that is a character short is.
TEST_F(LoginCreateAccountTest, RequirementsLineTurnsOrangeWhileTyping)
{
    EXPECT_FALSE(screen->requirementsInWarningColour());
    type(screen->getRegisterPasswordRow(), "weak");
    EXPECT_TRUE(screen->requirementsInWarningColour());
    type(screen->getRegisterPasswordRow(), "Sup3r-secret!");
    EXPECT_FALSE(screen->requirementsInWarningColour());
    type(screen->getConfirmRow(), "Sup3r-secret");
    EXPECT_TRUE(screen->requirementsInWarningColour());
}

TEST_F(LoginCreateAccountTest, SignUpStartsTheCountdownAndTheCodeSignsIn)
{
    signUp();
    // The consents were staged for the address, marketing declined.
    const auto staged = preferences->getString(std::string(AppUserService::signupConsentPrefix) + ".river@example.com");
    ASSERT_TRUE(staged.has_value());
    // The default of true makes a missing key fail as well: declined marketing has to be written
    // down as false.
    EXPECT_FALSE(Json::parse(*staged).value("newsletter_opt_in", true));
    // Unticked terms are not recorded as accepted.
    for (const char* key : { "accepted_terms_version", "accepted_privacy_version", "accepted_at" })
        EXPECT_TRUE(Json::parse(*staged).at(key).is_null()) << key;
    EXPECT_EQ(screen->noticeText(), "Confirmation code sent!");
    EXPECT_TRUE(screen->getCodeRow().isVisible());
    EXPECT_EQ(screen->confirmationCodeCountdownLabel(), "20:00");
    EXPECT_EQ(screen->getCodeRow().isSuffixShown(), true);
    passTime(1s);
    EXPECT_EQ(screen->confirmationCodeCountdownLabel(), "19:59");
    // This is more than the 19:59 left, and the label stops at 00:00 instead of running on below
    // it.
    passTime(30min);
    EXPECT_EQ(screen->confirmationCodeCountdownLabel(), "00:00");

    // Resend restarts it at 20 minutes.
    tap(screen->getResendButton());
    // The label is part of the wait because the screen may not be busy yet right after the tap,
    // when it still reads 00:00.
    ASSERT_TRUE(runUntil([&] { return ! auth->isBusy() && screen->confirmationCodeCountdownLabel() == "20:00"; }));

    // Digits only, at most six.
    type(screen->getCodeRow(), "12ab3456789");
    // Letters are dropped before the length is cut: 12ab3456789 becomes 123456789 and then 123456.
    // Cutting first would leave 12ab34 and end as 1234.
    EXPECT_EQ(screen->getCodeRow().getText(), "123456");
    type(screen->getCodeRow(), backend->lastCode("river@example.com"));
    screen->getNextPill().triggerPress();
    ASSERT_TRUE(runUntil([&] { return auth->signedInUser().has_value(); }));
    // Neither consent was needed.
    EXPECT_FALSE(screen->isTermsAccepted());
}

// The terms are ticked before the sign-up because the consents are staged during it. One tick
// records both versions, those of this build, together with a time, and marketing stays declined.
TEST_F(LoginCreateAccountTest, TickedTermsAreStagedAsAccepted)
{
    tap(screen->getTermsRow());
    signUp();
    const auto staged = preferences->getString(std::string(AppUserService::signupConsentPrefix) + ".river@example.com");
    ASSERT_TRUE(staged.has_value());
    const auto object = Json::parse(*staged);
    EXPECT_EQ(object.value("accepted_terms_version", ""), AppUserSnapshot::acceptedTermsVersionOfBuild);
    EXPECT_EQ(object.value("accepted_privacy_version", ""), AppUserSnapshot::acceptedPrivacyVersionOfBuild);
    EXPECT_TRUE(object.at("accepted_at").is_string());
    EXPECT_FALSE(object.value("newsletter_opt_in", true));
}

// A field reports typing in a later message; a rebuild in between (another
// control, the countdown) must not put the older text back.
TEST_F(LoginCreateAccountTest, KeysTypedBeforeTheFieldReportsThemSurviveARebuild)
{
    // The code row is visible and the countdown runs only once a code is awaited, and the test
    // needs both.
    signUp();
    const struct
    {
        const char* field;
        widgets::TrameloGlassTextFieldRow& row;
        juce::String typed;
    } cases[] = {
        { "code", screen->getCodeRow(), "12" },
        { "password", screen->getRegisterPasswordRow(), "Sup3r-secret!x" },
        { "confirmation", screen->getConfirmRow(), "Sup3r-secret!y" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.field);
        // With the old text selected, the insertion replaces it. The editor's report of the change
        // then waits in the message queue until settle below.
        c.row.getEditor().selectAll();
        c.row.getEditor().insertTextAtCaret(c.typed);
        // This tap causes a rebuild while the report is still waiting. The first check tells
        // whether the rebuild kept the new text, the second whether it is still there once the
        // report has arrived.
        tap(screen->getMarketingRow());
        EXPECT_EQ(c.row.getText(), c.typed);
        settle();
        EXPECT_EQ(c.row.getText(), c.typed);
    }
    passTime(1s);
    for (const auto& c : cases)
        EXPECT_EQ(c.row.getText(), c.typed) << c.field << " after the countdown's rebuild";
}

// The awaiting state belongs to the address that was signed up. Another address hides the code row
// and resets the notice, and typing the first one again brings the state back without a new
// sign-up.
TEST_F(LoginCreateAccountTest, EditingTheAddressLeavesTheAwaitingState)
{
    signUp();
    type(screen->getEmailRow(), "other@example.com");
    frame();
    EXPECT_FALSE(screen->isAwaitingCreateAccountCode());
    EXPECT_FALSE(screen->getCodeRow().isVisible());
    EXPECT_EQ(screen->noticeText(), "Confirmation code will be sent to your email inbox.");
    type(screen->getEmailRow(), "river@example.com");
    EXPECT_TRUE(screen->isAwaitingCreateAccountCode());
}

TEST_F(LoginCreateAccountTest, LegalLinksOpenTheSitesPagesOrSayTheyCannot)
{
    tap(screen->getTermsLink());
    settle();
    EXPECT_EQ(launcher->opened, std::vector<std::string> { "https://legal.example.test/terms" });
    EXPECT_EQ(snackText(), juce::String());

    // The launcher still records the address it is asked to open but now reports failure, which
    // the screen turns into a message.
    launcher->answer = false;
    tap(screen->getPrivacyLink());
    settle();
    EXPECT_EQ(launcher->opened.back(), "https://legal.example.test/privacy");
    EXPECT_TRUE(snackText().contains("Could not open this link right now.")) << snackText();

    // The message reads in the user's language.
    messenger.hideCurrentSnackBar();
    // The first message has to be gone, or the check below could read it in place of the new one.
    settle();
    // The screen was made before this change of language, so the message must take its language
    // when it is raised.
    testing::ScopedKitLanguage language("ko");
    tap(screen->getTermsLink());
    settle();
    EXPECT_TRUE(snackText().contains(juce::String::fromUTF8("지금은 이 링크를 열 수 없습니다."))) << snackText();
}

} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{
// A provider whose authorisation fails with the given text.
class FailingSocialClient final : public NativeSocialSignInClient
{
public:
    // Returns a task that has already failed, so no browser or network takes part. The text is
    // read at the time of the call.
    async::Task<NativeSocialSignInPayload> signInWithGoogle() override
    {
        return async::Task<NativeSocialSignInPayload>::failed(std::make_exception_ptr(AuthStateError(message)));
    }
    // Set by the test, which shares the client with the services and can change the text between
    // attempts.
    std::string message;
};

// Starts no services by itself, so a test can put its social client and http in place before it
// calls startServices.
class LoginSocialTest : public testing::LoginScreenTest
{
};

// A cancellation is recognised by its whole text and not by its beginning: the third case starts
// like the first but goes on with "or denied", and is shown. The fourth loses its "Bad state: "
// prefix on the way to the user.
TEST_F(LoginSocialTest, CancelledSaysNothingOtherFailuresShowAndTheBracketCloses)
{
    auto failing = std::make_shared<FailingSocialClient>();
    socialClient = failing;
    http = std::make_shared<ScriptedHttp>();
    startServices();
    showScreen();
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "Social sign-in was cancelled.", std::nullopt },
        { "Sign in was cancelled.", std::nullopt },
        { "Social sign-in was cancelled or denied.", "Social sign-in was cancelled or denied." },
        { "Bad state: Could not open your browser for sign-in.", "Could not open your browser for sign-in." },
    };
    for (const auto& [failure, shown] : cases)
    {
        failing->message = failure;
        screen->getSocialButtons().front()->triggerPress();
        // A failed attempt also has to end the resolving that follows a sign-in. If that flag
        // stayed up, this wait would not succeed.
        ASSERT_TRUE(runUntil([&] { return ! auth->isBusy() && ! appUser->isResolvingPostSignIn(); })) << failure;
        EXPECT_EQ(screen->getMessages().general, shown) << failure;
    }
}

// The sentence contains a number, so it cannot be looked up as one fixed text: 502 has to be
// carried over into the Japanese sentence.
TEST_F(LoginSocialTest, AFailureThatCarriesItsStatusShowsInTheUsersLanguage)
{
    auto failing = std::make_shared<FailingSocialClient>();
    failing->message = "Social sign-in failed (502). Please try again.";
    socialClient = failing;
    http = std::make_shared<ScriptedHttp>();
    startServices();
    ui::Translation::setLanguage("ja");
    showScreen();
    screen->getSocialButtons().front()->triggerPress();
    ASSERT_TRUE(runUntil([&] { return ! auth->isBusy() && ! appUser->isResolvingPostSignIn(); }));
    EXPECT_EQ(screen->shownSignInMessages(),
              (std::vector<juce::String> { juce::String::fromUTF8("ソーシャルサインインに失敗しました (502)。もう一度お試しください。") }));
    ui::Translation::setLanguage("en");
}

// With socialClient left unset, the desktop sign-in itself answers. It has to give up before a
// browser is opened, so the launcher has recorded no address at the end.
TEST_F(LoginSocialTest, WithoutClientIdsDesktopSignInIsNotConfigured)
{
    http = std::make_shared<ScriptedHttp>();
    startServices();
    showScreen();
    ASSERT_EQ(screen->getSocialButtons().size(), 2u) << "Google and Kakao; no Apple on the desktop";
    for (auto* button : screen->getSocialButtons())
    {
        button->triggerPress();
        ASSERT_TRUE(runUntil([&] { return ! auth->isBusy() && ! appUser->isResolvingPostSignIn(); }));
        EXPECT_EQ(screen->getMessages().general, "Desktop sign-in is not configured.");
    }
    EXPECT_TRUE(launcher->opened.empty());
}

// A message of several lines, as a long refusal or its translation makes,
// is shown whole: the strip grows to hold it and Japanese breaks within its
// width, so no text reaches into the strip's margins or past its edges.
TEST_F(LoginSocialTest, ALongMessageStaysInsideItsStripInEveryLanguage)
{
    auto failing = std::make_shared<FailingSocialClient>();
    failing->message = "Social sign-in backend is not configured in this build. Rebuild with APP_API_BASE_URL before testing Google, "
                       "Apple, or Kakao sign-in.";
    socialClient = failing;
    http = std::make_shared<ScriptedHttp>();
    startServices();
    for (const char* language : { "en", "ko", "ja" })
    {
        const testing::ScopedKitLanguage inLanguage(language);
        showScreen();
        screen->getSocialButtons().front()->triggerPress();
        ASSERT_TRUE(runUntil([&] { return ! auth->isBusy() && ! appUser->isResolvingPostSignIn(); })) << language;
        frame();
        // Looked up again in each pass, as showScreen has run anew for the language.
        auto* banner = testing::findView<InlineErrorBanner>(screen->getContent());
        ASSERT_NE(banner, nullptr) << language;
        if (std::string_view(language) != "en")
            EXPECT_NE(banner->shownText(), juce::String(failing->message)) << language << ": shown translated";
        // Reading painted pixels checks what the user sees, not what the layout claims. The
        // conversion gives them an alpha channel for isText to read.
        const auto shot = banner->createComponentSnapshot(banner->getLocalBounds()).convertedToFormat(juce::Image::ARGB);
        // The text is near white; the strip, its border and its icon are red.
        const auto isText = [&shot](int x, int y) {
            // White has green and blue at 255 and passes, while a strong red is low in both and
            // fails. The alpha limit leaves out the faint edges of letters.
            const auto p = shot.getPixelAt(x, y);
            return p.getAlpha() > 120 && p.getGreen() > 170 && p.getBlue() > 170;
        };
        // Counts text pixels in the top and bottom 5 rows and the last 11 columns. In a strip 60
        // pixels high, those rows are 0 to 4 and 55 to 59. The left edge is not part of the count.
        int outside = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                if ((y < 5 || y >= shot.getHeight() - 5 || x >= shot.getWidth() - 11) && isText(x, y))
                    ++outside;
        EXPECT_EQ(outside, 0) << language << ": the message is cut or runs over the strip's edge";
        // The views below it move down with it.
        EXPECT_GE(screen->getSignInPill().getY(), banner->getBottom()) << language;
    }
}

} // namespace
} // namespace tramelo
