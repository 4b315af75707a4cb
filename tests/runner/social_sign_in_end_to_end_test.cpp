#include "tests/runner/end_to_end_fixtures.h"
#include "tests/support/browser_stand_in.h"
#include "tests/support/user_wide_lock.h"

namespace tramelo
{
namespace
{
// Signing in with Google or Kakao as a person does: the button pressed, the
// provider's page in the browser (the local backend's stand-in), the
// account chosen there, and the program's loopback listener taking the code.
class SocialSignInEndToEndTest : public SignedInLibraryTest
{
protected:
    void SetUp() override
    {
        SignedInLibraryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        browser.emplace(toolFolder(), home / "pages-opened.txt", opens());
    }

    virtual testing::BrowserStandIn::Opens opens() const { return testing::BrowserStandIn::Opens::pages; }

    // Presses the provider's button and, in the browser it opened, chooses the account.
    ::testing::AssertionResult signInInTheBrowser(const std::string& button, const std::string& account)
    {
        if (auto pressed = press(withTitle(button), button); ! pressed)
            return pressed;
        return consentInTheBrowser(account);
    }

    ::testing::AssertionResult consentInTheBrowser(const std::string& account)
    {
        const auto page = awaitNextPage(*browser);
        if (! page.has_value())
            return ::testing::AssertionFailure() << "no page was opened in the browser";
        lastPage = *page;
        const auto landing = testing::BrowserStandIn::consentAs(*page, account);
        if (! landing.has_value() || landing->status != 200 || landing->body.find("You can close this tab") == std::string::npos)
            return ::testing::AssertionFailure() << "the browser did not land on the program's page after " << *page;
        return ::testing::AssertionSuccess();
    }

    std::function<bool()> showsText(const std::string& text) const { return shows(withTitle(text)); }
    // An action of the conflict sheet (its label inside carries the title too).
    static Match sheetAction(const std::string& title)
    {
        return [title](const auto& c) { return c.title == title && c.type.ends_with("TrameloFeedbackAction"); };
    }

    // Kakao's listener has one fixed port: the programs of this user's suites
    // take turns on it. Held until the fixture goes, after TearDown reaped
    // the program, which may still hold the port when a step failed.
    void holdKakaoPort() { kakaoPort.emplace("tramelo-kakao-loopback-port"); }

    std::optional<testing::BrowserStandIn> browser;
    std::string lastPage;
    std::optional<testing::UserWideLock> kakaoPort;
};

struct SocialProvider
{
    const char* name;
    const char* button;
    const char* wireName;
    const char* authorisationPath;
};

void PrintTo(const SocialProvider& provider, std::ostream* out) { *out << provider.name; }

class SocialSignInOfEachProviderTest : public SocialSignInEndToEndTest, public ::testing::WithParamInterface<SocialProvider>
{
};

// An account of the provider with a finished profile: its sign-in leads to the signed-in shell.
TEST_P(SocialSignInOfEachProviderTest, ThePressedButtonsBrowserConsentReachesTheSignedInShell)
{
    const auto& provider = GetParam();
    if (std::string(provider.wireName) == "kakao")
        holdKakaoPort();
    addAccount("cloud@example.com", "cloud", "Sky", "Cloud", true, provider.wireName);

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signInInTheBrowser(provider.button, "cloud@example.com"));
    EXPECT_TRUE(lastPage.starts_with(backend->url() + provider.authorisationPath + "?client_id=")) << lastPage;
    ASSERT_TRUE(pumpUntil(reaches("signed_in_shell"), stepLimitMs)) << "last stage: " << lastStage();

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(SocialSignIn, SocialSignInOfEachProviderTest,
                         ::testing::Values(SocialProvider { "Google", "Continue with Google", "google", "/o/oauth2/v2/auth" },
                                           SocialProvider { "Kakao", "Continue with Kakao", "kakao", "/oauth/authorize" }),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr const char* emailConflictMessage = "This email already uses another sign-in method.";

// Google for the address of an e-mail account: the sheet opens over the
// general message, and each of its ways out leads where it says. Each round
// starts the same conflict again.
TEST_F(SocialSignInEndToEndTest, AConflictWithAnEmailAccountOpensTheSheetAndEachOfItsWaysOutLeadsOn)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    const auto reachConflict = [&] {
        if (auto signedIn = signInInTheBrowser("Continue with Google", email); ! signedIn)
            return signedIn;
        if (! awaitShown(sheetAction("Forgot Password")).has_value())
            return ::testing::AssertionFailure() << "the conflict sheet never showed";
        if (! awaitShown(withTitle(emailConflictMessage), stepLimitMs, false).has_value())
            return ::testing::AssertionFailure() << "the general message never showed";
        return ::testing::AssertionSuccess();
    };

    ASSERT_TRUE(reachConflict());
    EXPECT_TRUE(awaitShown(sheetAction("Use Email Sign-In")).has_value());
    EXPECT_FALSE(shows(sheetAction("Verify Email"))());
    ASSERT_TRUE(pressUntil(withTitle("Close"), "Close", hides(sheetAction("Forgot Password"))));
    EXPECT_TRUE(showsText(emailConflictMessage)());
    EXPECT_EQ(lastStage(), "signed_out");

    // Forgot Password: the reset sheet opens for the conflict's address.
    ASSERT_TRUE(reachConflict());
    ASSERT_TRUE(pressUntil(sheetAction("Forgot Password"), "Forgot Password", shows(withTitle("Send Reset Code"))));
    // The sheet's field is known by its hint (the map names a bare editor by its hint).
    const auto resetAddress = testing::findShown(testing::readComponentMap(mapFile()), fieldLabelled("name@example.com"));
    ASSERT_TRUE(resetAddress.has_value());
    EXPECT_EQ(resetAddress->characters, static_cast<int>(email.size()));
    ASSERT_TRUE(pressUntil(withTitle("Cancel"), "Cancel", hides(withTitle("Send Reset Code"))));

    // Use Email Sign-In: the address filled in, the password left to type.
    // The form holds other texts first, so that only the action can leave
    // the address and an empty password there.
    const std::string otherIdentifier = "someone.else@example.org";
    ASSERT_NE(otherIdentifier.size(), email.size());
    ASSERT_TRUE(typeInto("Email or Username", otherIdentifier));
    ASSERT_TRUE(typeInto("Password", password));
    ASSERT_TRUE(reachConflict());
    ASSERT_TRUE(pressUntil(sheetAction("Use Email Sign-In"), "Use Email Sign-In", hides(sheetAction("Forgot Password"))));
    const auto identifier = awaitShown(fieldLabelled("Email or Username"));
    ASSERT_TRUE(identifier.has_value());
    EXPECT_EQ(identifier->characters, static_cast<int>(email.size()));
    const auto typedPassword = awaitShown(fieldLabelled("Password"));
    ASSERT_TRUE(typedPassword.has_value());
    EXPECT_EQ(typedPassword->characters, 0);
    EXPECT_TRUE(showsText(emailConflictMessage)());
    ASSERT_TRUE(typeInto("Password", password));
    ASSERT_TRUE(pressUntil(withTitle("Sign In"), "Sign In", reaches("signed_in_shell")));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Google for the address of an unconfirmed e-mail account whose sign-in was
// just tried: the sheet offers to verify it, and the mailed code typed in the
// verification sheet finishes the sign-in.
TEST_F(SocialSignInEndToEndTest, AConflictWithTheUnconfirmedAccountJustTriedOffersItsVerification)
{
    const std::string unconfirmed = "dawn@example.com";
    addAccount(unconfirmed, "dawn", "Dawn", "Field", false);

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signInAs(unconfirmed, shows(withTitle("Resend code"))));
    ASSERT_TRUE(pressUntil(withTitle("Cancel"), "Cancel", hides(withTitle("Resend code"))));

    ASSERT_TRUE(signInInTheBrowser("Continue with Google", unconfirmed));
    ASSERT_TRUE(awaitShown(sheetAction("Verify Email")).has_value());
    EXPECT_TRUE(showsText("Finish verifying that email account first, then keep using email sign-in for Tramelo.")());
    ASSERT_TRUE(pressUntil(sheetAction("Verify Email"), "Verify Email in the conflict sheet", shows(withTitle("Resend code"))));
    ASSERT_TRUE(verifyWithAMailedCode(unconfirmed));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// Kakao for the address of a Google account: the sheet's primary action is
// the Google sign-in, which the browser completes into the shell.
TEST_F(SocialSignInEndToEndTest, AConflictWithAGoogleAccountSignsInWithGoogleFromTheSheet)
{
    holdKakaoPort();
    addAccount("cloud@example.com", "cloud", "Sky", "Cloud", true, "google");

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(signInInTheBrowser("Continue with Kakao", "cloud@example.com"));
    ASSERT_TRUE(awaitShown(sheetAction("Use Google Sign-In")).has_value());
    EXPECT_FALSE(shows(sheetAction("Forgot Password"))());
    ASSERT_TRUE(press(sheetAction("Use Google Sign-In"), "Use Google Sign-In"));
    ASSERT_TRUE(consentInTheBrowser("cloud@example.com"));
    EXPECT_TRUE(lastPage.starts_with(backend->url() + "/o/oauth2/v2/auth?")) << lastPage;
    ASSERT_TRUE(pumpUntil(reaches("signed_in_shell"), stepLimitMs)) << "last stage: " << lastStage();

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

// The person refuses at the provider's page: the sign-in page shows why and stays signed out.
TEST_F(SocialSignInEndToEndTest, ARefusalAtTheProvidersPageShowsItsError)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(press(withTitle("Continue with Google"), "Continue with Google"));
    const auto page = awaitNextPage(*browser);
    ASSERT_TRUE(page.has_value());
    const auto landing = testing::BrowserStandIn::refuse(*page);
    ASSERT_TRUE(landing.has_value());
    EXPECT_EQ(landing->status, 200);
    EXPECT_TRUE(awaitShown(withTitle("Social sign-in was cancelled or denied."), stepLimitMs, false).has_value());
    EXPECT_EQ(lastStage(), "signed_out");

    // The flow is over: the next press opens a new page.
    ASSERT_TRUE(signInInTheBrowser("Continue with Google", "cloud@example.com"));
    EXPECT_TRUE(pumpUntil(reaches("required_profile"), stepLimitMs)) << "last stage: " << lastStage();

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

class SocialSignInWithoutABrowserTest : public SocialSignInEndToEndTest
{
protected:
    testing::BrowserStandIn::Opens opens() const override { return testing::BrowserStandIn::Opens::nothing; }
};

TEST_F(SocialSignInWithoutABrowserTest, PressingGoogleShowsThatTheBrowserCouldNotOpen)
{
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(pressUntil(withTitle("Continue with Google"), "Continue with Google", showsText("Could not open your browser for sign-in.")));
    EXPECT_EQ(lastStage(), "signed_out");

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
