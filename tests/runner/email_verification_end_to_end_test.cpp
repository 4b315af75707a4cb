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
    ASSERT_TRUE(signInAs(unconfirmed, shows(withTitle("Verify Email"))));
    EXPECT_EQ(lastStage(), "signed_out");
    ASSERT_TRUE(verifyWithAMailedCode(unconfirmed));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
