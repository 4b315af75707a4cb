#include "tests/runner/end_to_end_fixtures.h"

namespace tramelo
{
namespace
{
using EmailVerificationEndToEndTest = SignedInLibraryTest;

// An account whose address was never confirmed: signing in opens the
// verification sheet, and the mailed code typed there finishes the sign-in.
TEST_F(EmailVerificationEndToEndTest, SigningInToAnUnconfirmedAccountOpensTheSheetWhoseMailedCodeFinishesTheSignIn)
{
    const std::string unconfirmed = "dawn@example.com";
    addAccount(unconfirmed, "dawn", "Dawn", "Field", false);

    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(typeInto("Email or Username", unconfirmed));
    ASSERT_TRUE(typeInto("Password", password));
    ASSERT_TRUE(pressUntil(withTitle("Sign In"), "Sign In", shows(withTitle("Verify Email"))));
    EXPECT_EQ(lastStage(), "signed_out");

    ASSERT_TRUE(pressUntil(withTitle("Resend code"), "Resend code", [&] { return backend->lastCode(unconfirmed).size() == 6; }));
    // The sheet's fields are known by their hints (the map names a bare editor by its hint).
    ASSERT_TRUE(typeInto("Enter code", backend->lastCode(unconfirmed)));
    ASSERT_TRUE(pressUntil(withTitle("Verify Email"), "Verify Email", reaches("signed_in_shell")));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
