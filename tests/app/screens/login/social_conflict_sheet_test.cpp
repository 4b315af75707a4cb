/*
 * Runs tables of sign-in conflicts through SocialConflictGuidance::from and compares the offers,
 * button label, description and guidance that come out, then checks which messages count as a
 * cancellation. Each guidance row becomes an AuthSocialAccountConflictException, which from()
 * weighs against the profile the session holds, if there is one. The expected texts are written
 * out in full, so a change of wording has to be made here too. The rows share no state, so they
 * can be added or reordered freely.
 */
#include "app/screens/login/social_conflict_sheet.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using P = AuthProviderType;

// The address goes into both the id, after "pending-email:", and the email field, so a row picks
// whom the session holds by the address alone.
AuthUserProfile unverified(const std::string& email)
{
    AuthUserProfile user;
    user.userId = "pending-email:" + email;
    user.email = email;
    user.provider = P::email;
    return user;
}

TEST(SocialConflictGuidanceTest, Matrix)
{
    const std::string google = "Use Google on the sign-in screen for this account. Tramelo does not auto-merge a confirmed account into a different provider.";
    const std::string kakao = "Use Kakao on the sign-in screen for this account. Tramelo does not auto-merge a confirmed account into a different provider.";
    const struct
    {
        const char* what;
        std::string email;
        // Empty when the provider is not known. The texts then fall back to email sign-in, but no
        // password reset is offered even with the reset flag set, as the "unknown provider" row
        // shows.
        std::optional<P> existing;
        // When empty, the name comes from the provider. For Kakao the description then says
        // "KakaoTalk", while the button and the guidance say "Kakao".
        std::string label;
        bool verification, reset;
        std::optional<AuthUserProfile> current;
        // The expected offers. Apple has no primary offer, yet its button label is still filled
        // in, so a caller has to look at offerPrimary and not at whether the label is empty.
        bool primary, verify, forgot;
        std::string primaryLabel, description, guidance;
    } cases[] = {
        { "Kakao meets Google", " River@Example.com ", P::google, "Google", false, false, std::nullopt, true, false, false, "Use Google Sign-In",
          "Tramelo already has an account for river@example.com using Google sign-in.", google },
        { "Google meets Kakao, label from the provider", "river@example.com", P::kakao, "", false, false, std::nullopt, true, false, false,
          "Use Kakao Sign-In", "Tramelo already has an account for river@example.com using KakaoTalk sign-in.", kakao },
        { "Apple: no primary action", "river@example.com", P::apple, "Apple", false, false, std::nullopt, false, false, false, "Use Apple Sign-In",
          "Tramelo already has an account for river@example.com using Apple sign-in.",
          "This account uses Apple sign-in. Sign in on an Apple device to access this account." },
        { "e-mail with reset", "river@example.com", P::email, "", false, true, std::nullopt, true, false, true, "Use Email Sign-In",
          "Tramelo already has an account for river@example.com using Email sign-in.",
          "Switch to email sign-in. If you forgot the password, use Forgot password for the same email." },
        { "unknown provider", "river@example.com", std::nullopt, "", false, true, std::nullopt, true, false, false, "Use Email Sign-In",
          "Tramelo already has an account for river@example.com using Email sign-in.", "Switch to email sign-in for this account." },
        { "unverified, held by the session", "river@example.com", P::email, "Email", true, false, unverified("river@example.com"), true, true, false,
          "Use Email Sign-In", "Tramelo already has an unverified account for river@example.com.",
          "Finish verifying that email account first, then keep using email sign-in for Tramelo." },
        { "unverified, another address held", "river@example.com", P::email, "Email", true, false, unverified("other@example.com"), true, false,
          false, "Use Email Sign-In", "Tramelo already has an unverified account for river@example.com.",
          "Finish verifying the original email account first. After that, keep using email sign-in for Tramelo." },
        { "no e-mail, unverified", "", P::email, "", true, false, std::nullopt, true, false, false, "Use Email Sign-In",
          "That social account matches an existing unverified Tramelo account.",
          "Finish verifying the original email account first. After that, keep using email sign-in for Tramelo." },
        { "no e-mail", "  ", P::google, "", false, false, std::nullopt, true, false, false, "Use Google Sign-In",
          "That social account matches an existing Tramelo account.", google },
    };
    for (const auto& c : cases)
    {
        const AuthSocialAccountConflictException conflict(c.email, "conflict", c.existing, c.label, c.verification, c.reset);
        const auto g = SocialConflictGuidance::from(conflict, c.current);
        EXPECT_EQ(g.offerPrimary, c.primary) << c.what;
        EXPECT_EQ(g.offerVerification, c.verify) << c.what;
        EXPECT_EQ(g.offerPasswordReset, c.forgot) << c.what;
        EXPECT_EQ(g.primaryActionLabel(), c.primaryLabel) << c.what;
        EXPECT_EQ(g.description(), c.description) << c.what;
        EXPECT_EQ(g.guidance(), c.guidance) << c.what;
    }
}

// The address and the provider's name stay as they are inside the translation.
TEST(SocialConflictGuidanceTest, TheDescriptionIsShownInTheUsersLanguage)
{
    const struct
    {
        const char* language;
        std::string email;
        std::optional<P> existing;
        bool verification;
        std::string shown;
    } cases[] = {
        { "ko", "river@example.com", P::google, false, "Tramelo에 이미 Google 로그인을 사용하는 river@example.com 계정이 있습니다." },
        { "ja", "river@example.com", P::kakao, false, "Tramelo にはすでに KakaoTalk でサインインする river@example.com のアカウントがあります。" },
        { "ko", "river@example.com", P::email, true, "Tramelo에 이미 인증되지 않은 river@example.com 계정이 있습니다." },
        { "ja", "river@example.com", P::email, true, "Tramelo にはすでに未確認の river@example.com のアカウントがあります。" },
        { "ko", "", P::google, false, "이 소셜 계정은 기존 Tramelo 계정과 일치합니다." },
        { "en", "river@example.com", P::google, false, "Tramelo already has an account for river@example.com using Google sign-in." },
        { "en", "river@example.com", P::email, true, "Tramelo already has an unverified account for river@example.com." },
    };
    for (const auto& c : cases)
    {
        // The label is left empty, so the provider's name in each translation is the one derived
        // from the provider, such as KakaoTalk in the Japanese row.
        const AuthSocialAccountConflictException conflict(c.email, "conflict", c.existing, "", c.verification, false);
        const auto g = SocialConflictGuidance::from(conflict, std::nullopt);
        EXPECT_EQ(g.localizedDescription(L10nContext { Locale { c.language, {} }, nullptr }), c.shown) << c.language << ": " << c.shown;
    }
}

TEST(SocialConflictGuidanceTest, OnlyTheThreeCancelTextsAreACancellation)
{
    // The whole text has to match after trimming and ignoring case: "  SIGN IN WAS CANCELLED. "
    // counts. The closing full stop is part of the match, and a longer text such as "cancelled or
    // denied." is not taken for a cancellation.
    const std::pair<const char*, bool> cases[] = {
        { "Social sign-in was cancelled.", true },
        { "  SIGN IN WAS CANCELLED. ", true },
        { "Sign-in was cancelled.", true },
        { "Social sign-in was cancelled or denied.", false },
        { "Sign-in was cancelled", false },
        { "", false },
    };
    for (const auto& [text, cancelled] : cases)
        EXPECT_EQ(isSocialSignInCancelled(text), cancelled) << text;
}

} // namespace
} // namespace tramelo
