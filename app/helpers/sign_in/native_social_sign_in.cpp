/*
 * Routes Google and Kakao through one shared browser flow and pairs the map it returns with the
 * provider it belongs to, while Apple ends in a task that has already failed.
 */
#include "app/helpers/sign_in/native_social_sign_in.h"

#include "app/helpers/sign_in/auth_service.h"

namespace tramelo
{

async::Task<NativeSocialSignInPayload> NativeSocialSignInClient::desktop(AuthProviderType provider, std::string clientId)
{
    NativeSocialSignInPayload result;
    result.provider = provider;
    result.payload = co_await DesktopSocialSignIn::authorize(std::move(clientId), std::string(AuthProviderTypeX::wireName(provider)), settings);
    co_return result;
}

async::Task<NativeSocialSignInPayload> NativeSocialSignInClient::signInWithGoogle()
{
    // Calling an empty std::function would throw here, outside the task, so an unset one becomes
    // an empty client id passed on to the flow.
    return desktop(AuthProviderType::google, googleClientId ? googleClientId() : std::string());
}

async::Task<NativeSocialSignInPayload> NativeSocialSignInClient::signInWithKakao()
{
    return desktop(AuthProviderType::kakao, kakaoClientId ? kakaoClientId() : std::string());
}

async::Task<NativeSocialSignInPayload> NativeSocialSignInClient::signInWithApple()
{
    return async::Task<NativeSocialSignInPayload>::failed(
        std::make_exception_ptr(AuthStateError("Apple sign-in is only supported on Apple platforms in this build.")));
}

} // namespace tramelo
