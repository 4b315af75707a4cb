/*
 * Supplies the stateless rules behind the account service: refusing weak passwords, telling native
 * refresh tokens from legacy ones, deciding which profile has access, and reading loosely shaped
 * JSON replies. Backend refusals pass through authRefusalsAs, which turns them into an
 * AuthStateError worded by a function the caller passes in, passwordResetRefusal being one of
 * matching signature.
 */
#include "app/helpers/sign_in/auth_service_detail.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/password_policy.h"

namespace tramelo::auth_service_detail
{
namespace
{
std::string authJoinedIssues(const std::vector<std::string>& issues)
{
    std::string joined;
    for (const auto& issue : issues)
        joined += (joined.empty() ? "" : "\n") + issue;
    return joined;
}
} // namespace

void authRefuseWeakPassword(std::string_view password)
{
    if (const auto issues = PasswordPolicy::validateIssues(password); ! issues.empty())
        throw AuthStateError(authJoinedIssues(issues));
}

bool authIsNativeRefreshToken(std::string_view refreshToken)
{
    // Searching backwards from position 0 tests the start alone, so "rt_" further inside does not
    // count.
    return trimmed(refreshToken).rfind("rt_", 0) == 0;
}

bool authNeedsNativeSessionUpgrade(const CognitoTokens& tokens)
{
    return ! authIsNativeRefreshToken(tokens.refreshToken);
}

bool authHasSessionUserAccess(const std::optional<AuthUserProfile>& profile)
{
    // An e-mail profile needs its address verified; for another provider the profile is enough.
    return profile.has_value() && (profile->provider != AuthProviderType::email || profile->emailVerified);
}

Json authNonEmptyObjectAt(const Json& map, const char* key)
{
    // A missing key, a value of another type and an empty object all give the same empty object,
    // so callers need a single test.
    if (const auto found = map.find(key); found != map.end() && found->is_object() && ! found->empty())
        return *found;
    return Json::object();
}

std::string authBackendErrorText(const Json& map, const char* key)
{
    if (! map.is_object())
        return {};
    // A null value counts as missing; values of other types are turned into text.
    if (const auto found = map.find(key); found != map.end() && ! found->is_null())
        return trimmed(textOfValue(*found));
    return {};
}

bool looksLikeSocialPasswordFlowError(const CognitoApiException& error)
{
    // Neither code is specific to social accounts, so the wording decides. The message is
    // lowercased first, which means a phrase added here must be lowercase to match.
    if (error.code != "InvalidParameterException" && error.code != "NotAuthorizedException")
        return false;
    const auto message = lowerTrimmed(error.message);
    for (const auto* phrase : { "cannot reset password", "password reset is not supported", "no registered/verified email",
                                "external provider", "federated" })
        if (message.find(phrase) != std::string::npos)
            return true;
    return false;
}

std::string passwordResetRefusal(const CognitoApiException& error)
{
    if (error.code == "PASSWORD_RESET_UNAVAILABLE" || looksLikeSocialPasswordFlowError(error))
        return authSocialResetMessage;
    return AuthService::friendlyErrorMessage(error);
}


// Awaits the request, turning a backend refusal into the sentence to show.
async::Task<> authRefusalsAs(async::Task<> request, std::string (*sentence)(const CognitoApiException&))
{
    // Other exceptions pass through unchanged. The request is taken by value, so it lives in the
    // coroutine's frame until the await ends.
    try
    {
        co_await request;
    }
    catch (const CognitoApiException& error)
    {
        throw AuthStateError(sentence(error));
    }
}

Json authEventProperties(const char* key, const char* value)
{
    Json properties = Json::object();
    properties[key] = value;
    return properties;
}

} // namespace tramelo::auth_service_detail
