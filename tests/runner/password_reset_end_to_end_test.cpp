#include "tests/runner/end_to_end_fixtures.h"

namespace tramelo
{
namespace
{
using PasswordResetEndToEndTest = SignedInLibraryTest;

// From the sign-in page's "Forgot password?": the sheet takes the address
// typed on the page, mails a code, and sets the new password with it; the
// sheet closes and the new password signs in where the old one no longer does.
TEST_F(PasswordResetEndToEndTest, AMailedCodeSetsTheNewPasswordThatThenSignsIn)
{
    const std::string newPassword = "N3w-river-pass!";
    launchSignedOutOrRestored();
    ASSERT_TRUE(awaitStage("signed_out"));
    ASSERT_TRUE(typeInto("Email or Username", email));
    ASSERT_TRUE(pressUntil(withTitle("Forgot password?"), "Forgot password?", shows(withTitle("Send Reset Code"))));
    // The sheet's fields are known by their hints (the map names a bare editor by its hint).
    const auto address = awaitShown(fieldLabelled("name@example.com"));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->characters, static_cast<int>(email.size())) << "the sheet does not hold the address typed on the page";

    ASSERT_TRUE(pressUntil(withTitle("Send Reset Code"), "Send Reset Code", shows(fieldLabelled("Enter code"))));
    std::string code;
    ASSERT_TRUE(pumpUntil([&] { return (code = backend->lastCode(email)).size() == 6; }, stepLimitMs)) << "no code was mailed";
    ASSERT_TRUE(typeInto("Enter code", code));
    ASSERT_TRUE(typeInto("At least 8 characters", newPassword));
    ASSERT_TRUE(typeInto("Re-enter password", newPassword));
    ASSERT_TRUE(pressUntil(withTitle("Update Password"), "Update Password", hides(withTitle("Update Password"))));

    // The old password is refused, the new one signs in.
    ASSERT_TRUE(typeInto("Password", password));
    ASSERT_TRUE(pressUntil(withTitle("Sign In"), "Sign In with the old password", shows(ofType("InlineErrorBanner"))));
    EXPECT_EQ(lastStage(), "signed_out");
    ASSERT_TRUE(typeInto("Password", newPassword));
    ASSERT_TRUE(pressUntil(withTitle("Sign In"), "Sign In with the new password", reaches("signed_in_shell")));

    ::kill(child, SIGTERM);
    EXPECT_EQ(awaitExit(), std::optional<int>(0));
}

} // namespace
} // namespace tramelo
