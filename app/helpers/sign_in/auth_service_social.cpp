#include "app/helpers/sign_in/auth_service.h"

#include "app/config/app_api_config.h"
#include "app/core/json_fields.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_service_detail.h"
#include "app/helpers/sign_in/password_policy.h"
#include "app/models/auth_session_document.h"
#include "embedding/async/waits.h"
#include "embedding/async/with_timeout.h"

#include <juce_core/juce_core.h>

#include <locale>

namespace tramelo
{
using namespace auth_service_detail;

// --- Social sign-in --------------------------------------------------------

async::Task<> AuthService::signInWithGoogle()
{
    return signInWithNativeSocial([client = socialSignIn] { return client->signInWithGoogle(); });
}

async::Task<> AuthService::signInWithKakao()
{
    return signInWithNativeSocial([client = socialSignIn] { return client->signInWithKakao(); });
}

async::Task<> AuthService::signInWithApple()
{
    return signInWithNativeSocial([client = socialSignIn] { return client->signInWithApple(); });
}

async::Task<NativeSocialSignInPayload> AuthService::beginDeleteAccountSocialReauth()
{
    const auto self = shared_from_this();
    if (! user.has_value())
        throw AuthStateError("No active account.");
    switch (user->provider)
    {
        case AuthProviderType::google: co_return co_await socialSignIn->signInWithGoogle();
        case AuthProviderType::kakao: co_return co_await socialSignIn->signInWithKakao();
        case AuthProviderType::apple: co_return co_await socialSignIn->signInWithApple();
        case AuthProviderType::email: break;
    }
    throw AuthStateError("Enter your current password to delete this account.");
}

async::Task<> AuthService::signInWithNativeSocial(std::function<async::Task<NativeSocialSignInPayload>()> authorize)
{
    const auto self = shared_from_this();
    if (isBlank(baseUrl()))
        throw AuthStateError("Social sign-in backend is not configured in this build. Rebuild with APP_API_BASE_URL before testing Google, "
                             "Apple, or Kakao sign-in.");
    std::function<async::Task<>()> body = [this, authorize = std::move(authorize)]() -> async::Task<> {
        auto payload = co_await authorize();
        co_await socialExchange(std::move(payload));
    };
    co_await runBusyTask(std::move(body));
}

async::Task<> AuthService::socialExchange(NativeSocialSignInPayload payload)
{
    const auto url = CognitoAuthClient::joinUrl(baseUrl(), "/v1/auth/social/sign-in");
    if (! isAllowedHttpUrl(url))
        throw AuthStateError("The sign-in server address must use https. Please check the app's server setting.");
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = { { "Accept", "application/json" }, { "Content-Type", "application/json" } };
    request.body = writeJsonText(payload.payload);
    request.timeout = signInAttemptLimit;
    HttpResponse response;
    try
    {
        response = co_await async::withTimeout(http->send(std::move(request)),
                                               std::chrono::duration_cast<std::chrono::milliseconds>(signInAttemptLimit));
    }
    catch (const async::TimeoutError&)
    {
        // The wait's own words ("timed out after ... ms") would reach the sign-in screen as they are.
        throw AuthStateError(authSlowConnectionMessage);
    }
    const auto parsedBody = parseJsonText(response.body);
    const Json map = parsedBody.ok() && parsedBody.value().is_object() ? parsedBody.value() : Json();
    if (response.status >= 200 && response.status <= 299)
    {
        co_await adoptSignInReply(map, payload.provider, "Social sign-in response shape is invalid.", "Social sign-in response is incomplete.");
        co_return;
    }
    const auto error = CognitoAuthClient::readErrorBody(map);
    const auto& code = error.code;
    auto message = messageForBackendCode(code).value_or(error.message);
    if (message.empty())
        message = "Social sign-in failed (" + std::to_string(response.status) + "). Please try again.";
    if (code == "AUTH_METHOD_CONFLICT")
    {
        const auto& details = error.details;
        auto email = lowerTrimmed(authBackendErrorText(details, "email"));
        if (email.empty())
            email = lowerTrimmed(authBackendErrorText(payload.payload, "email"));
        std::optional<AuthProviderType> existing;
        const auto existingName = authBackendErrorText(details, "existing_provider");
        for (const auto candidate : { AuthProviderType::email, AuthProviderType::google, AuthProviderType::apple, AuthProviderType::kakao })
            if (existingName == AuthProviderTypeX::wireName(candidate))
                existing = candidate;
        const auto flag = [&details](const char* key) {
            const auto found = details.find(key);
            return found != details.end() && found->is_boolean() && found->get<bool>();
        };
        throw AuthSocialAccountConflictException(email, message, existing, authBackendErrorText(details, "existing_provider_label"),
                                                 flag("verification_required"), flag("password_reset_available"));
    }
    throw AuthStateError(message);
}

} // namespace tramelo
