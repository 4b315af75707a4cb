#pragma once

#include "app/core/json_text.h"
#include "app/helpers/sign_in/desktop_social_sign_in.h"
#include "app/models/auth_user_profile.h"
#include "embedding/async/task.h"

namespace tramelo
{

// What a provider's authorisation gives the backend.
struct NativeSocialSignInPayload
{
    AuthProviderType provider = AuthProviderType::google;
    Json payload = Json::object();
};

// The platform's social sign-in clients: Google and Kakao through the
// desktop browser flow with the build's client ids; Apple is not available
// here. Signing out of a provider would end a provider session, and the
// desktop flow never keeps one, so it does nothing.
class NativeSocialSignInClient
{
public:
    explicit NativeSocialSignInClient(DesktopSocialSignInSettings settingsToUse = {}) : settings(std::move(settingsToUse)) {}
    virtual ~NativeSocialSignInClient() = default;

    virtual async::Task<NativeSocialSignInPayload> signInWithGoogle();
    virtual async::Task<NativeSocialSignInPayload> signInWithKakao();
    virtual async::Task<NativeSocialSignInPayload> signInWithApple();
    virtual async::Task<> signOut(AuthProviderType /*provider*/) { return async::Task<>::completed(); }

    // The client ids; the build's when not replaced (tests).
    std::function<std::string()> googleClientId = &DesktopSocialSignIn::googleClientId;
    std::function<std::string()> kakaoClientId = &DesktopSocialSignIn::kakaoClientId;

private:
    async::Task<NativeSocialSignInPayload> desktop(AuthProviderType provider, std::string clientId);

    DesktopSocialSignInSettings settings;
};

} // namespace tramelo
