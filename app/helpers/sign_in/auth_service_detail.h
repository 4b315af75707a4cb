#pragma once

#include "app/helpers/sign_in/auth_service.h"

#include <optional>
#include <string>
#include <string_view>

// What the account service's parts (session and tokens, e-mail accounts,
// social sign-in, the refusal rules) share; nothing outside them includes it.
namespace tramelo::auth_service_detail
{
inline constexpr const char* authSessionExpiredMessage = "Session expired. Please sign in again.";
inline constexpr const char* authNoActiveAccountMessage = "No active account.";
inline constexpr const char* authSlowConnectionMessage = "Connection is slow right now. Please try again in a moment.";
inline constexpr const char* authInvalidCodeMessage = "Invalid or expired verification code.";
inline constexpr const char* authSocialResetMessage = "Password reset is not available for this account. Try signing in with Google, Apple, or Kakao instead.";

// Throws AuthStateError with every rule a new password breaks, one per line.
void authRefuseWeakPassword(std::string_view password);
bool authIsNativeRefreshToken(std::string_view refreshToken);
bool authNeedsNativeSessionUpgrade(const CognitoTokens& tokens);
bool authHasSessionUserAccess(const std::optional<AuthUserProfile>& profile);
Json authNonEmptyObjectAt(const Json& map, const char* key);
std::string authBackendErrorText(const Json& map, const char* key);
bool looksLikeSocialPasswordFlowError(const CognitoApiException& error);
std::string passwordResetRefusal(const CognitoApiException& error);
// Awaits the request, turning a backend refusal into the sentence to show.
async::Task<> authRefusalsAs(async::Task<> request, std::string (*sentence)(const CognitoApiException&));
Json authEventProperties(const char* key, const char* value);
} // namespace tramelo::auth_service_detail
