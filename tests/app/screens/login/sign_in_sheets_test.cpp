/*
 * Drives the forgot-password and email-verification sheets, and in places the sign-in and
 * create-account pages, against scripted HTTP replies and fake time. A test installs its replies
 * in the handlers of the scripted client, acts on a sheet, lets queued work run with settle or
 * runUntil, and then checks the messages shown, the requests sent and the session. Some sheets are
 * built bare, where their messages are read from the sheet itself; others are opened as routes
 * over a page, where messages are read from the messenger. The reader tests put the same tree in a
 * desktop window and work through accessibility handlers instead of the components' own methods.
 */
#include "app/screens/login/email_verification_sheet.h"
#include "app/screens/login/forgot_password_sheet.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/app_snack_bar_content.h"
#include "app/widgets/tramelo_feedback_surface.h"
#include "tests/app/screens/login/login_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/heard_announcements.h"
#include "tests/support/scoped_kit_language.h"
#include "tests/support/reader_tree.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
using testing::ScriptedHttp;

// Leaves a test signed out with running services but no screen. A test that needs a page under its
// sheet calls showScreen first, while bare sheets can be built straight on auth.
class SignInSheetsTest : public testing::LoginScreenTest
{
protected:
    void SetUp() override
    {
        LoginScreenTest::SetUp();
        // The base SetUp has to run first and startServices last, because startServices hands http
        // to the services as it builds them. A swap made after that would leave them on the
        // earlier client.
        http = scripted;
        startServices();
    }

    // Replaces the whole text through insertTextAtCaret, so the field's input filter applies as it
    // does to typing. The text can be read back at once, but unlike the fixture's type() nothing
    // is settled here, so a caller that depends on the change being reported must settle first.
    static void typeInto(SheetTextField& field, const juce::String& text)
    {
        field.getEditor().selectAll();
        field.getEditor().insertTextAtCaret(text);
    }

    // The forgot-password sheet opened over the shown screen, once it has risen.
    ForgotPasswordSheet* showResetSheet(const std::string& initialEmail)
    {
        ForgotPasswordSheetInputs inputs;
        inputs.initialEmail = initialEmail;
        inputs.isValidEmail = [](const std::string& e) { return LoginScreen::isLikelyEmail(e); };
        // The task goes into a fixture member because the sheet is still open when this helper
        // returns.
        resetSheetShown = showForgotPasswordSheet(*screen, *auth, {}, inputs);
        // Waits out the opening animation, so that positions measured by the caller are final. If
        // no route comes to rest in time the result is null, which callers must check before using
        // the sheet.
        if (! runUntil([&] { return navigator.currentRoute() != nullptr && ! navigator.currentRoute()->isAnimating(); }))
            return nullptr;
        // The route's content is a feedback surface with the sheet as its child, so two casts are
        // needed. A different content at either level gives null rather than a wrong pointer.
        auto* surface = dynamic_cast<widgets::TrameloFeedbackSurface*>(&navigator.currentRoute()->getContent());
        return surface != nullptr ? dynamic_cast<ForgotPasswordSheet*>(&surface->getChild()) : nullptr;
    }

    // Gives an empty string both when no notice is up and when the current content is of another
    // type, since dynamic_cast on a null pointer yields null. A comparison with the expected text
    // therefore fails plainly in both cases.
    juce::String shownNotice()
    {
        const auto* notice = dynamic_cast<widgets::AppSnackBarContent*>(messenger.getCurrentContent());
        return notice != nullptr ? notice->getMessage() : juce::String();
    }

    // The same object as http, kept under its own type so that tests can reach handlers, sent,
    // waiting and count.
    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
    // Result of the last reset sheet opened as a route; opening another overwrites it.
    async::Task<std::optional<bool>> resetSheetShown;
};

// Walks one bare sheet through its refusals in both steps: a bad address, then a weak password,
// then a confirmation that differs. The sheet is not shown anywhere, so its messages are read from
// getShownMessages, whose last entry is the newest.
TEST_F(SignInSheetsTest, ForgotPasswordRefusesBeforeSending)
{
    ForgotPasswordSheetInputs inputs;
    // A user name rather than an address: the sheet still fills it in, and the refusal comes when
    // the button is pressed.
    inputs.initialEmail = "dj_mix";
    inputs.isValidEmail = [](const std::string& e) { return LoginScreen::isLikelyEmail(e); };
    ForgotPasswordSheet sheet(*auth, {}, inputs);
    EXPECT_EQ(sheet.getEmailField().getText(), "dj_mix");
    sheet.pressPrimary();
    settle();
    EXPECT_EQ(sheet.getShownMessages(), std::vector<std::string> { "Enter a valid email address." });
    EXPECT_EQ(scripted->count("/v1/auth/password-reset"), 0);

    // Installed before the second press, because the sheet moves on to confirmReset only once this
    // reply has arrived, hence the runUntil below.
    scripted->handlers["/v1/auth/password-reset/request"] = ScriptedHttp::reply(200, Json::object());
    typeInto(sheet.getEmailField(), "river@example.com");
    sheet.pressPrimary();
    ASSERT_TRUE(runUntil([&] { return sheet.getStep() == ForgotPasswordSheet::Step::confirmReset; }));
    EXPECT_EQ(sheet.getShownMessages().back(), "Verification code sent.");
    // Enter in the e-mail field does nothing in the second step.
    sheet.getEmailField().getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
    // The one request is from the button press above; had Enter sent again, the count would be 2.
    EXPECT_EQ(scripted->count("/v1/auth/password-reset/request"), 1);

    typeInto(sheet.getCodeField(), " 123456 ");
    // Five lowercase letters break four rules: length, uppercase, number and symbol. The lowercase
    // rule is met, so the expected text has four lines and no fifth. The spaces around the code
    // draw no message of their own.
    typeInto(sheet.getNewPasswordField(), "abcde");
    sheet.pressPrimary();
    settle();
    EXPECT_EQ(sheet.getShownMessages().back(),
              "Password must be at least 8 characters.\nPassword must include an uppercase letter.\nPassword must include a number.\n"
              "Password must include a symbol.");
    // The confirmation must match character for character, spaces included.
    typeInto(sheet.getNewPasswordField(), " Sup3r-secret! ");
    // The password is 15 characters with its outer spaces and the confirmation 13 without them.
    // The password meets the strength rules, so the check gets as far as the comparison; trimming
    // either side would make the two equal and hide the difference.
    typeInto(sheet.getConfirmationField(), "Sup3r-secret!");
    sheet.pressPrimary();
    settle();
    EXPECT_EQ(sheet.getShownMessages().back(), "Passwords do not match.");
    EXPECT_EQ(scripted->count("/v1/auth/password-reset/confirm"), 0);
}

// Shown over the sign-in page: every message of the sheet, refusals too,
// is a notice over the sheet that takes its own presses, and the sheet grows
// with its second step, so every row stays on screen.
TEST_F(SignInSheetsTest, TheResetSheetShowsItsMessagesOverItselfAndGrowsIntoView)
{
    showScreen(LoginEntryMode::signIn, 1200, 900);
    auto* sheet = showResetSheet("dj_mix");
    ASSERT_NE(sheet, nullptr);
    auto* route = navigator.currentRoute();
    auto* surface = dynamic_cast<widgets::TrameloFeedbackSurface*>(&route->getContent());
    // Checks two things about a row: that it is inside the navigator, which fails if the sheet
    // grew past the page, and inside the surface, which fails if the sheet did not grow enough.
    // Since getBounds is relative to a component's parent, the second check converts into the
    // route's coordinates and the first into the navigator's.
    const auto onScreen = [&](const juce::Component& c) {
        return navigator.getLocalBounds().contains(navigator.getLocalArea(&c, c.getLocalBounds()))
               && surface->getBounds().contains(route->getLocalArea(&c, c.getLocalBounds()));
    };

    sheet->pressPrimary();
    settle();
    EXPECT_EQ(shownNotice(), "Enter a valid email address.");

    scripted->handlers["/v1/auth/password-reset/request"] = ScriptedHttp::reply(200, Json::object());
    typeInto(sheet->getEmailField(), "river@example.com");
    sheet->pressPrimary();
    ASSERT_TRUE(runUntil([&] { return sheet->getStep() == ForgotPasswordSheet::Step::confirmReset; }));
    // Gives work still queued after the step change a turn, so the notice and the taller layout
    // are in place before they are read and measured.
    settle();
    EXPECT_EQ(shownNotice(), "Verification code sent.");
    auto* notice = dynamic_cast<widgets::AppSnackBarContent*>(messenger.getCurrentContent());
    ASSERT_NE(notice, nullptr);
    messenger.setVisible(true); // hit tests look only at visible components
    // The point is the middle of the notice's card, converted to messenger coordinates.
    // getComponentAt returns the deepest component there, so a hit may be the notice or something
    // inside it; a component of the sheet would mean that the sheet takes the press.
    auto* atNotice = messenger.getComponentAt(messenger.getLocalPoint(notice, notice->getCardBounds().getCentre()));
    EXPECT_TRUE(atNotice == notice || notice->isParentOf(atNotice)) << "the notice lies under the sheet";
    for (const juce::Component* c : { static_cast<juce::Component*>(&sheet->getConfirmationField()),
                                      static_cast<juce::Component*>(&sheet->getPrimaryButton()),
                                      static_cast<juce::Component*>(&sheet->getCancelButton()) })
        EXPECT_TRUE(onScreen(*c)) << c->getTitle() << " lies off the sheet at " << navigator.getLocalArea(c, c->getLocalBounds()).toString();

    typeInto(sheet->getCodeField(), "123456");
    typeInto(sheet->getNewPasswordField(), "Sup3r-secret!");
    // Differs from the password in its last character only, so the strength rules pass and the
    // mismatch is what gets reported.
    typeInto(sheet->getConfirmationField(), "Sup3r-secret?");
    sheet->pressPrimary();
    settle();
    EXPECT_EQ(shownNotice(), "Passwords do not match.");
    navigator.back();
    settle();
}

// A refusal of several lines (the rules a new password breaks) shows in the
// user's language, each line looked up on its own.
TEST_F(SignInSheetsTest, TheResetSheetShowsARefusalOfSeveralLinesInTheUsersLanguage)
{
    // Set before the screen and the sheet are built, so that both are made with Japanese in force.
    const testing::ScopedKitLanguage japanese("ja");
    showScreen(LoginEntryMode::signIn, 1200, 900);
    scripted->handlers["/v1/auth/password-reset/request"] = ScriptedHttp::reply(200, Json::object());
    auto* sheet = showResetSheet("river@example.com");
    ASSERT_NE(sheet, nullptr);
    sheet->pressPrimary();
    ASSERT_TRUE(runUntil([&] { return sheet->getStep() == ForgotPasswordSheet::Step::confirmReset; }));

    typeInto(sheet->getCodeField(), "123456");
    // Six characters with an uppercase letter, lowercase letters and a symbol, but no digit. Two
    // rules are broken, length and number, so the refusal has two lines, which is the least that
    // shows lines being translated one by one.
    typeInto(sheet->getNewPasswordField(), "Abcde!");
    sheet->pressPrimary();
    settle();
    // The literal holds UTF-8 bytes, which juce::String's plain char constructor does not decode,
    // so fromUTF8 is needed for the comparison to work.
    EXPECT_EQ(shownNotice(), juce::String::fromUTF8("パスワードは8文字以上にしてください。\nパスワードには数字を含めてください。"));
    navigator.back();
    settle();
}

// The label is painted above each field, so only the field's own name tells
// a screen reader (and the component map) which field it is, in the user's
// language.
TEST_F(SignInSheetsTest, EachSheetFieldIsNamedByItsLabelForScreenReaders)
{
    const testing::ScopedKitLanguage korean("ko");
    ForgotPasswordSheetInputs inputs;
    inputs.initialEmail = "river@example.com";
    inputs.isValidEmail = [](const std::string& e) { return LoginScreen::isLikelyEmail(e); };
    // Both sheets stay unopened: the names are already on the editors after construction, so no
    // route or window is needed.
    ForgotPasswordSheet reset(*auth, {}, inputs);
    EmailVerificationSheet verification(*auth, {}, "river@example.com", "typed pw");
    const struct
    {
        // A reference, as components cannot be copied; the two sheets above must outlive the
        // table. The label beside it is the English text that is looked up for the expected name.
        SheetTextField& field;
        const char* label;
    } cases[] = {
        { reset.getEmailField(), "Email" },
        { reset.getCodeField(), "Verification Code" },
        { reset.getNewPasswordField(), "New Password" },
        { reset.getConfirmationField(), "Confirm New Password" },
        { verification.getEmailField(), "Email" },
        { verification.getCodeField(), "Verification Code" },
        { verification.getPasswordField(), "Password" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The editor's title is what its accessibility handler and the component map report.
        const auto name = c.field.getEditor().getTitle();
        // Comparing with the lookup alone would also pass if the lookup gave the English text
        // back, so the next line requires the name to differ from it.
        EXPECT_EQ(name, ui::tr(c.label));
        EXPECT_NE(name, juce::String(c.label)) << "read in the user's language";
    }
}

// The sheet is given the generation of the session it was opened for. The test then signs out and
// in again as the same user: the address still matches, yet the generation has changed, and that
// must be enough to stop the sheet from acting on the new session.
TEST_F(SignInSheetsTest, SetPasswordSheetIsBoundToItsSession)
{
    auto reply = testing::sessionReply("A", "B", "rt_s_x");
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, reply);
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
    scripted->handlers["/v1/auth/password-reset/request"] = ScriptedHttp::reply(200, Json::object());
    scripted->handlers["/v1/auth/password-reset/confirm"] = ScriptedHttp::reply(200, Json::object());
    await(auth->signInWithEmail("river@example.com", "pw"));
    // A copy, because the signed-in user is dropped by the sign-out further down while the address
    // is still needed by the validity check, which captures it by value.
    const auto email = auth->signedInUser()->email;

    std::vector<std::string> order;
    const auto generation = auth->sessionGeneration();
    ForgotPasswordSheetInputs inputs;
    inputs.initialEmail = email;
    inputs.isValidEmail = [email](const std::string& typed) { return typed == email; };
    inputs.expectedSessionGeneration = generation;
    // Leaves a trace if it runs. The list must still be empty at the end, since no password was
    // updated for the session the sheet belongs to.
    inputs.onPasswordUpdated = [&]() -> async::Task<> {
        order.push_back("updated");
        return async::Task<>::completed();
    };
    auto sheet = std::make_unique<ForgotPasswordSheet>(*auth, AuthScreenServices {}, inputs);
    EXPECT_EQ(sheet->getTitle(), "Set password");
    EXPECT_TRUE(sheet->getEmailField().getEditor().isReadOnly());
    // While the session still matches, the request goes through. This shows that the later silence
    // comes from the changed session and not from a sheet that could not send at all.
    sheet->pressPrimary();
    ASSERT_TRUE(runUntil([&] { return sheet->getStep() == ForgotPasswordSheet::Step::confirmReset; }));

    // Another session: every action does nothing.
    await(auth->signOut());
    await(auth->signInWithEmail("river@example.com", "pw"));
    EXPECT_NE(auth->sessionGeneration(), generation);
    // The code and both passwords are valid, so no refusal of the form can explain why nothing is
    // sent.
    typeInto(sheet->getCodeField(), "123456");
    typeInto(sheet->getNewPasswordField(), "Sup3r-secret!");
    typeInto(sheet->getConfirmationField(), "Sup3r-secret!");
    // The list already holds the sign-ins, the sign-out and the code request, so the check
    // compares with its size here instead of with zero.
    const auto sentBefore = scripted->sent.size();
    sheet->pressPrimary();
    sheet->requestCode();
    settle();
    EXPECT_EQ(scripted->sent.size(), sentBefore);
    EXPECT_TRUE(order.empty());
    // The old sheet must not sign out the new session either.
    EXPECT_TRUE(auth->signedInUser().has_value());
}

// A sheet dismissed while "Update Password" waits is gone when the reply
// comes; the success still signs that session out.
TEST_F(SignInSheetsTest, SetPasswordSuccessAfterTheSheetWasDismissedSignsOut)
{
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, testing::sessionReply("A", "B", "rt_s_x"));
    scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
    scripted->handlers["/v1/auth/password-reset/request"] = ScriptedHttp::reply(200, Json::object());
    // This reply is held back: the request lands in waiting and stays open until the test
    // completes it, which leaves room to dismiss the sheet in between.
    scripted->handlers["/v1/auth/password-reset/confirm"] = scripted->pending();
    await(auth->signInWithEmail("river@example.com", "pw"));

    // Opened over the fixture's bare home component, as no login screen is needed. The returned
    // task is kept to check at the end that it has finished.
    auto shown = showSetPasswordSheet(home, *auth, AuthScreenServices {}, auth->signedInUser()->email);
    settle();
    ASSERT_NE(navigator.currentRoute(), nullptr);
    auto* sheet = testing::findView<ForgotPasswordSheet>(navigator.currentRoute()->getContent());
    ASSERT_NE(sheet, nullptr);
    sheet->pressPrimary();
    ASSERT_TRUE(runUntil([&] { return sheet->getStep() == ForgotPasswordSheet::Step::confirmReset; }));
    typeInto(sheet->getCodeField(), "123456");
    typeInto(sheet->getNewPasswordField(), "Sup3r-secret!");
    typeInto(sheet->getConfirmationField(), "Sup3r-secret!");
    sheet->pressPrimary();
    // The sheet may be dismissed only after the request is really out; earlier, the test would not
    // cover a reply that arrives late.
    ASSERT_TRUE(runUntil([&] { return ! scripted->waiting.empty(); }));

    // Escape or a barrier tap dismisses the sheet even while it is busy.
    ASSERT_TRUE(navigator.back());
    // Waits until the route is gone and not merely closing, so the reply finds no sheet. The sheet
    // pointer must not be used from here on.
    ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 0; }));
    scripted->waiting.front().complete(HttpResponse { 200, "{}", {} });
    ASSERT_TRUE(runUntil([&] { return ! auth->signedInUser().has_value(); }));
    settle();
    EXPECT_EQ(scripted->count("/v1/auth/sign-out"), 1);
    EXPECT_TRUE(shown.isDone());
}

// With no session the sheet also asks for the password, so that it can sign the user in after
// verification. The table then breaks one field at a time, and the rest of the test covers what
// the code field admits, what Enter does and how a server error is shown.
TEST_F(SignInSheetsTest, VerificationSheetAsksForThePasswordWithoutASession)
{
    EmailVerificationSheet sheet(*auth, {}, "river@example.com", "typed pw");
    EXPECT_TRUE(sheet.needsPasswordForSessionUpgrade());
    EXPECT_TRUE(sheet.getPasswordField().isVisible());
    EXPECT_EQ(sheet.getPasswordField().getText(), "typed pw");
    EXPECT_TRUE(sheet.getPasswordField().isObscured());
    ASSERT_NE(sheet.getPasswordField().getEyeButton(), nullptr);
    EXPECT_EQ(sheet.getPasswordField().getEyeButton()->getTitle(), "Show password") << "an icon alone says nothing to a screen reader";

    // The last row pairs a two-digit code with a blank password and expects the password message,
    // so a short code is not refused by itself. Blank text counts as missing in both the code and
    // the password.
    const struct
    {
        const char* email;
        const char* code;
        const char* password;
        const char* error;
    } cases[] = {
        { "river@example", "123456", "pw", "Enter a valid email address." },
        { "river @example.com", "123456", "pw", "Enter a valid email address." },
        { "river@example.com", "   ", "pw", "Enter the verification code." },
        { "river@example.com", "12", "   ", "Enter your password so Tramelo can finish signing you in after verification." },
    };
    for (const auto& c : cases)
    {
        typeInto(sheet.getEmailField(), c.email);
        // setText goes round the input filter, which typeInto would not: the blank code in the
        // third row holds no digits and could not be typed in.
        sheet.getCodeField().getEditor().setText(c.code, false);
        typeInto(sheet.getPasswordField(), c.password);
        sheet.confirm();
        settle();
        EXPECT_EQ(sheet.getError(), std::optional<juce::String>(c.error)) << c.email << " / " << c.code;
    }
    EXPECT_TRUE(scripted->sent.empty());

    // Letters are not admitted, and at most six digits.
    sheet.getCodeField().getEditor().setText({}, false);
    // Without its letters the input is 12345678, and the first six digits stay. The field was
    // emptied just before, so nothing left from the table counts towards the six.
    typeInto(sheet.getCodeField(), "1a2b345678");
    EXPECT_EQ(sheet.getCodeField().getText(), "123456");

    // Enter in the code field moves on while the password is asked for.
    typeInto(sheet.getEmailField(), " River@Example.com ");
    typeInto(sheet.getPasswordField(), "pw");
    // Address, code and password are all filled in at this point, so a confirm triggered by Enter
    // would have sent a request.
    sheet.getCodeField().getEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    settle();
    EXPECT_TRUE(scripted->sent.empty());

    scripted->handlers["/v1/auth/confirm-sign-up"] = ScriptedHttp::reply(400, { { "error", "Invalid or expired verification code." } });
    sheet.confirm();
    // Both conditions are needed: a request is in the list while its reply is still outstanding,
    // and the service is also idle before the request has started.
    ASSERT_TRUE(runUntil([&] { return ! scripted->sent.empty() && ! auth->isBusy(); }));
    EXPECT_EQ(sheet.getError(), std::optional<juce::String>("Invalid or expired verification code."));
    EXPECT_EQ(Json::parse(*scripted->sent.back().body).value("email", ""), "river@example.com");
}


// The sheets in a shown window: JUCE gives readers only what is in one.
class SignInSheetReadersTest : public testing::XvfbDesktopTest<SignInSheetsTest>
{
protected:
    // The messenger is the root that holds the navigator, and through it pages and sheets, so
    // showing it puts the whole tree within a reader's reach.
    juce::Component& desktopWindow() override { return messenger; }

    // The sheet on top, once it has risen.
    juce::Component* risenSheet()
    {
        // The same wait as in showResetSheet, but the result is a plain component because it
        // serves both kinds of sheet; callers cast it, and null means that no sheet came to rest.
        if (! runUntil([&] { return navigator.currentRoute() != nullptr && ! navigator.currentRoute()->isAnimating(); }))
            return nullptr;
        auto* surface = dynamic_cast<widgets::TrameloFeedbackSurface*>(&navigator.currentRoute()->getContent());
        return surface != nullptr ? &surface->getChild() : nullptr;
    }
};

// A reader meets each sheet's and the create-account page's texts, fields,
// buttons and links by what they show, and presses each as a tap does: the
// buttons and links were names a reader could not press, an inline error was
// only painted, and the terms row, labelled by a line with links, had no name.
TEST_F(SignInSheetReadersTest, AReaderMeetsEachSheetsControlsByNameAndPressesItsButtons)
{
    // One press, found by the exact title a reader hears, and the condition that shows it took
    // effect.
    struct Step
    {
        const char* press;
        std::function<bool(juce::Component& shown)> done;
    };
    struct Case
    {
        const char* what;
        // Shows the part; what the reader walks.
        std::function<juce::Component*()> show;
        // Expected role and title pairs in the order in which a reader meets them, so a moved
        // control fails as well as a missing one.
        juce::StringArray met;
        std::vector<Step> steps;
    };
    showScreen(LoginEntryMode::signIn, 1200, 900);
    std::optional<async::Task<>> verificationShown;
    // Looks at the navigator and leaves its argument alone, because the sheet may be gone once
    // Cancel has worked.
    const auto closed = [this](juce::Component&) { return navigator.currentRoute() == nullptr; };
    // The cases share one fixture and depend on their order. Both sheets end with Cancel, so the
    // next case starts without a route, and the create-account page comes last because showing it
    // replaces the screen the sheets were opened on. The launcher's list also grows across steps:
    // one entry after the terms link, two after the privacy link.
    const Case cases[] = {
        { "the reset sheet",
          [this] {
              ForgotPasswordSheetInputs inputs;
              inputs.initialEmail = "dj_mix";
              inputs.isValidEmail = [](const std::string& e) { return LoginScreen::isLikelyEmail(e); };
              resetSheetShown = showForgotPasswordSheet(*screen, *auth, {}, inputs);
              return risenSheet();
          },
          { "label: Reset your password", "label: We will send a verification code to your email.", "field: Email", "button: Send Reset Code",
            "button: Cancel" },
          { { "Send Reset Code",
              [](juce::Component& sheet) {
                  return dynamic_cast<ForgotPasswordSheet&>(sheet).getShownMessages() == std::vector<std::string> { "Enter a valid email address." };
              } },
            { "Cancel", closed } } },
        { "the verification sheet",
          [&] {
              verificationShown = showEmailVerificationSheet(*screen, *auth, {}, std::string("river@example.com"), std::string("typed pw"));
              return risenSheet();
          },
          { "label: Verify your email", "label: Enter the code from your email and your password to finish signing in.", "field: Email",
            "field: Verification Code", "field: Password", "button: Show password", "button: Resend code", "button: Verify Email", "button: Cancel" },
          { { "Show password", [](juce::Component& sheet) { return ! dynamic_cast<EmailVerificationSheet&>(sheet).getPasswordField().isObscured(); } },
            { "Verify Email",
              [](juce::Component& sheet) {
                  // The error is read out as shown.
                  return testing::readerNodesWithin(sheet).contains("unspecified: Enter the verification code.");
              } },
            { "Cancel", closed } } },
        { "the create-account page",
          [this] {
              showScreen(LoginEntryMode::createAccount, 1200, 900);
              settle();
              return screen.get();
          },
          { "field: Email", "label: Confirmation code will be sent to your email inbox.", "field: Password", "button: Show password",
            "field: Confirm Password", "button: Show password",
            "label: Use at least 8 characters, an uppercase letter, a lowercase letter, a number, a symbol.",
            "toggle: I agree to receive marketing and promotional material.", "toggle: I agree to Tramelo's terms and privacy policy.",
            "link: terms", "link: privacy policy", "toggle: Agree to all.", "button: Next", "button: Back" },
          { { "terms", [this](juce::Component&) { return launcher->opened.size() == 1; } },
            { "privacy policy", [this](juce::Component&) { return launcher->opened.size() == 2; } } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto* shown = c.show();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(testing::readerControlsWithin(*shown).joinIntoString("\n"), c.met.joinIntoString("\n"));
        for (const auto& step : c.steps)
        {
            SCOPED_TRACE(step.press);
            // Looked up again for each step, since a press can change titles, as "Show password"
            // does. The title must match in full, so "terms" finds the link and not the toggle
            // that mentions terms; among equal titles the last one is taken.
            juce::AccessibilityHandler* button = nullptr;
            for (auto* node : testing::readerHandlersWithin(*shown))
                if (node->getTitle() == step.press)
                    button = node;
            ASSERT_NE(button, nullptr);
            // invoke returns false when the handler has no press action, which is how a control
            // that is named but cannot be pressed is caught.
            ASSERT_TRUE(button->getActions().invoke(juce::AccessibilityActionType::press)) << "a reader cannot press it";
            ASSERT_TRUE(runUntil([&] { return step.done(*shown); }));
        }
    }
}

// A password's eye button tells a reader what a press on it does now, in the
// language in force: it kept saying "Show password" once the password showed.
TEST_F(SignInSheetReadersTest, AnEyeButtonTellsAReaderWhatAPressOnItDoesNow)
{
    std::optional<async::Task<>> verificationShown;
    struct Case
    {
        const char* what;
        const char* language;
        // Shows the part; its eye button.
        std::function<juce::Component*()> eye;
        const char *showText, *hideText;
    };
    // Each case builds its own part, so its password starts hidden whatever the case before left
    // behind.
    const Case cases[] = {
        { "the sign-in page", "en",
          [this]() -> juce::Component* {
              showScreen(LoginEntryMode::signIn, 1200, 900);
              return &screen->getFieldsCard().getEyeButton();
          },
          "Show password", "Hide password" },
        { "the create-account password", "ko",
          [this]() -> juce::Component* {
              showScreen(LoginEntryMode::createAccount, 1200, 900);
              return testing::findView<widgets::TrameloFieldActionIconButton>(screen->getRegisterPasswordRow());
          },
          "\uBE44\uBC00\uBC88\uD638 \uD45C\uC2DC", "\uBE44\uBC00\uBC88\uD638 \uC228\uAE30\uAE30" },
        { "the create-account confirmation", "en",
          [this]() -> juce::Component* {
              showScreen(LoginEntryMode::createAccount, 1200, 900);
              return testing::findView<widgets::TrameloFieldActionIconButton>(screen->getConfirmRow());
          },
          "Show password", "Hide password" },
        { "the verification sheet", "ja",
          [&]() -> juce::Component* {
              showScreen(LoginEntryMode::signIn, 1200, 900);
              verificationShown = showEmailVerificationSheet(*screen, *auth, {}, std::string("river@example.com"), std::string("typed pw"));
              // A null from risenSheet passes through the cast as null, so a sheet that did not
              // open is reported by the assertion in the loop.
              auto* sheet = dynamic_cast<EmailVerificationSheet*>(risenSheet());
              return sheet != nullptr ? sheet->getPasswordField().getEyeButton() : nullptr;
          },
          "\u30D1\u30B9\u30EF\u30FC\u30C9\u3092\u8868\u793A", "\u30D1\u30B9\u30EF\u30FC\u30C9\u3092\u975E\u8868\u793A" },
    };
    testing::ScopedKitLanguage language("en");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Must come before the part is built below, so that the button gets its first title in
        // this language.
        language.set(c.language);
        auto* eye = c.eye();
        ASSERT_NE(eye, nullptr);
        settle();
        // Each pass checks the title and then presses, so the titles must run show, hide, show.
        // The third pass proves that the second press turned the password back to hidden.
        for (const auto* heard : { c.showText, c.hideText, c.showText })
        {
            auto* node = testing::readerNodeOf(*eye);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->getTitle(), juce::String::fromUTF8(heard));
            ASSERT_TRUE(node->getActions().invoke(juce::AccessibilityActionType::press));
            settle();
        }
    }
}

// A sign-in message is said to a reader as it appears, in the language in
// force, as a live region is; a build that keeps it shown says it no more.
// It was only named, so a reader heard nothing when a sign-in was refused.
TEST_F(SignInSheetReadersTest, ASignInMessageIsSaidToAReaderAsItAppears)
{
    testing::HeardAnnouncements heard;
    testing::ScopedKitLanguage language("en");
    showScreen(LoginEntryMode::signIn, 1200, 900);
    auto& card = screen->getFieldsCard();
    const auto signIn = [this] {
        tap(screen->getSignInPill());
        settle();
    };
    // An action and the exact announcements it must cause; an empty list means that the reader
    // must hear nothing.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::vector<const char*> heard;
    };
    // The steps build on each other. The empty identifier is refused first; the eye button then
    // rebuilds the card with that message kept, and nothing is said. With "river" the identifier
    // passes and the missing password is refused instead. Emptying the identifier again, now in
    // Korean, adds its message beside the password one, and only the added message is said.
    const Step steps[] = {
        { "an identifier that is none", [&] { signIn(); }, { "Please enter a valid email or username." } },
        { "a build that keeps it", [&] { tap(card.getEyeButton()); }, {} },
        { "another message in its place",
          [&] {
              type(card.getIdentifierRow(), "river");
              signIn();
          },
          { "Please enter your password." } },
        { "a second message beside the first, in Korean",
          [&] {
              language.set("ko");
              type(card.getIdentifierRow(), "");
              signIn();
          },
          { "\uC62C\uBC14\uB978 \uC774\uBA54\uC77C \uB610\uB294 \uC0AC\uC6A9\uC790 \uC774\uB984\uC744 \uC785\uB825\uD574 \uC8FC\uC138\uC694." } },
    };
    settle();
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        // Cleared before each action, so the list holds what this step alone caused, without
        // anything said while the screen opened.
        heard.texts.clear();
        step.act();
        std::vector<juce::String> expected;
        for (const auto* text : step.heard)
            expected.push_back(juce::String::fromUTF8(text));
        EXPECT_EQ(heard.texts, expected);
    }
    EXPECT_EQ(screen->shownSignInMessages().size(), 2u) << "the password message stayed beside the new one";
}

// While the service is busy a reader meets the verification sheet's buttons
// as disabled, not as buttons it can press: "Show password" offered a press
// that did nothing and read as enabled.
TEST_F(SignInSheetReadersTest, WhileTheServiceIsBusyAReaderMeetsTheSheetsButtonsAsDisabled)
{
    showScreen(LoginEntryMode::signIn, 1200, 900);
    scripted->handlers["/v1/auth/confirm-sign-up"] = scripted->pending();
    auto shown = showEmailVerificationSheet(*screen, *auth, {}, std::string("river@example.com"), std::string("typed pw"));
    auto* sheet = dynamic_cast<EmailVerificationSheet*>(risenSheet());
    ASSERT_NE(sheet, nullptr);
    auto* eye = sheet->getPasswordField().getEyeButton();
    ASSERT_NE(eye, nullptr);
    EXPECT_TRUE(eye->isEnabled());
    // The address and password were filled in when the sheet was opened, so the code is the last
    // thing confirm needs to get past its checks and send.
    typeInto(sheet->getCodeField(), "123456");
    sheet->confirm();
    ASSERT_TRUE(runUntil([&] { return ! scripted->waiting.empty() && auth->isBusy(); }));
    settle();
    EXPECT_FALSE(eye->isEnabled());
    // JUCE leaves disabled views out of a reader's walk.
    const juce::StringArray met { "label: Verify your email", "label: Enter the code from your email and your password to finish signing in.",
                                  "field: Email", "field: Verification Code", "field: Password" };
    EXPECT_EQ(testing::readerControlsWithin(*sheet).joinIntoString("\n"), met.joinIntoString("\n"));
    // A refusal ends the wait without signing anyone in, so the sheet is still there and its eye
    // button can be checked again.
    scripted->waiting.front().complete(HttpResponse { 400, "{}", {} });
    ASSERT_TRUE(runUntil([&] { return ! auth->isBusy(); }));
    settle();
    EXPECT_TRUE(eye->isEnabled()) << "the eye stayed disabled after the service was done";
}

} // namespace
} // namespace tramelo
