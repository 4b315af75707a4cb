#pragma once

// Social sign-in on the desktop (RFC 8252): the provider's consent page opens
// in the user's own browser, and the one-time code comes back on a small HTTP
// listener bound to 127.0.0.1 only. Google's flow carries a PKCE verifier and
// a nonce, both flows a random state; all three come from the system's CSPRNG.
// The listener's handlers run on its own thread and hand the result to the
// message thread; the end of a flow stops the listener and joins its thread.
// One flow at a time per process.

#include "app/core/json_text.h"
#include "app/helpers/links/url_launcher.h"
#include "embedding/async/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tramelo
{

struct DesktopSocialSignInSettings
{
    std::shared_ptr<UrlLauncher> launcher;      // UrlLauncher::system() when null
    // The provider's authorisation site ("https://host"), by wire name; empty
    // when the build names none.
    std::function<std::string(std::string_view provider)> authorizationSite;
    int kakaoPort = 43819;                      // registered with the provider: fixed
    std::chrono::seconds timeout { 180 };
};

class DesktopSocialSignIn
{
public:
    static constexpr int kakaoLoopbackPort = 43819;

    // The authorisation map for the backend: "provider",
    // "desktop_authorization_code", "desktop_redirect_uri", and for Google
    // "desktop_code_verifier" and "desktop_nonce". Fails with AuthStateError
    // (the sentence to show) or std::invalid_argument when not configured.
    static async::Task<Json> authorize(std::string clientId, std::string provider, DesktopSocialSignInSettings settings = {});

    // 32 bytes of the system's CSPRNG in base64url without padding: 43 characters.
    static std::string random();
    // base64url (no padding) of SHA-256 of the verifier's bytes.
    static std::string codeChallenge(std::string_view verifier);
    static bool isRunning() noexcept;

    // The build's settings: client ids and authorisation sites (this build ships none).
    static std::string googleClientId();
    static std::string kakaoClientId();
    static std::string buildAuthorizationSite(std::string_view provider);

    // A provider's client id and authorisation site, the one rule behind the
    // three above: the build's own when it ships the provider's client id
    // (the stand-in then never read), else the stand-in's pages under a
    // stand-in client id, else none.
    struct ProviderPages
    {
        std::string clientId;
        std::string site;
    };
    static ProviderPages providerPagesFrom(std::string_view shippedClientId, std::string_view shippedSite,
                                           const std::function<std::string()>& standIn);

    // A build that ships no client id for a provider signs in against no
    // provider, unless the run-time setting names a local stand-in of the
    // providers' authorisation pages ("http://127.0.0.1:port", the local
    // backend of the whole-program tests): then that provider's pages are
    // there, under a stand-in client id. A build shipping its providers never
    // reads it. Empty when unset or not a literal loopback http address.
    static constexpr const char* localProviderStandInVariable = "TRAMELO_SOCIAL_SIGN_IN_STAND_IN";
    static const std::string& localProviderStandIn();
    // The stand-in's site that a value of the setting names; empty for none.
    static std::string localProviderStandInFrom(const char* value);
};

} // namespace tramelo
