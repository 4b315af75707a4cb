/*
 * Plays both halves of a social sign-in inside the test server. The authorise routes store a grant
 * under a random code and redirect with that code; the sign-in route passes its body to redeem,
 * which takes the grant out and turns it into an identity. That identity is then matched to an
 * account, or a new one is made, and answered through sessionReply. The grants map and its serial
 * counter are shared between requests and are touched only under the mutex.
 */
#include "local_backend/social_stand_in.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace tramelo::local_backend
{
namespace
{
using SocialJson = BackendJson;

std::string socialBase64Url(const unsigned char* bytes, std::size_t size)
{
    // The encoded length counts the closing NUL: a 32-byte digest needs 44 characters here, and
    // the resize below leaves the 43 of text. A NUL left in would break the comparison with a
    // challenge.
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Turns a verifier into the form a client sends as its S256 challenge, so the two can be compared
// as text.
std::string socialS256(const std::string& verifier)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return socialBase64Url(digest, sizeof(digest));
}

std::string socialOneTimeCode()
{
    // 24 bytes divide evenly into groups of three, so a code is always 32 characters.
    unsigned char raw[24];
    randombytes_buf(raw, sizeof(raw));
    return socialBase64Url(raw, sizeof(raw));
}

// Only the loopback redirect of the desktop flow is ever redirected to.
bool isSocialLoopbackRedirect(const std::string& uri, const std::string& provider)
{
    const std::string prefix = "http://127.0.0.1:";
    if (uri.rfind(prefix, 0) != 0)
        return false;
    // The port must be digits up to the first slash. With port 5123 the slash is at index 21 and
    // so is the first non-digit; anything else between colon and slash makes the two differ.
    const auto slash = uri.find('/', prefix.size());
    return slash != std::string::npos && uri.substr(slash) == "/oauth/" + provider
           && uri.find_first_not_of("0123456789", prefix.size()) == slash;
}

std::string socialText(const SocialJson& body, const char* key)
{
    const auto found = body.find(key);
    // A missing key or a value of another type reads as empty text, so a malformed body fails the
    // comparisons in redeem instead of throwing.
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}
} // namespace

std::optional<SocialIdentity> SocialStandIn::redeem(const BackendJson& authorisation)
{
    Grant grant;
    {
        const std::lock_guard lock(mutex);
        const auto found = grants.find(socialText(authorisation, "desktop_authorization_code"));
        if (found == grants.end())
            return std::nullopt;
        // Copied out so that the checks below, hashing included, run without the lock. The grant
        // is erased before they run, so a failed attempt uses up the code too.
        grant = found->second;
        grants.erase(found); // a code is redeemed once
    }
    // A grant issued at 1000 expires at 1300: it still redeems at 1299 but not at 1300. Kakao
    // grants are stored with an empty challenge, which skips the verifier.
    const bool matches = grant.expiresAt > accounts.now() && grant.provider == socialText(authorisation, "provider")
                         && grant.redirectUri == socialText(authorisation, "desktop_redirect_uri")
                         && (grant.challenge.empty() || socialS256(socialText(authorisation, "desktop_code_verifier")) == grant.challenge);
    if (! matches)
        return std::nullopt;
    return SocialIdentity { grant.provider, grant.email };
}

// The handlers keep this object's address, so it must outlive the server's use of them.
void SocialStandIn::addRoutes(httplib::Server& server)
{
    const auto authorize = [this](const char* provider) {
        return guarded(log, [this, provider](const httplib::Request& request, const BackendJson&, httplib::Response& response) {
            const auto redirect = request.get_param_value("redirect_uri");
            if (! isSocialLoopbackRedirect(redirect, provider) || request.get_param_value("response_type") != "code")
                return replyJson(response, 400, { { "error", "invalid_request" } });
            const bool google = std::string(provider) == "google";
            if (google && request.get_param_value("code_challenge_method") != "S256")
                return replyJson(response, 400, { { "error", "invalid_request" } });
            const auto code = socialOneTimeCode();
            const auto hint = request.get_param_value("login_hint");
            {
                const std::lock_guard lock(mutex);
                const auto now = accounts.now();
                // Expired grants go first, so a live one is dropped only when 64 live ones remain.
                // Dropping one then leaves 63, and the new grant makes 64 again.
                std::erase_if(grants, [now](const auto& entry) { return entry.second.expiresAt <= now; });
                // Full: the oldest grant goes.
                while (grants.size() >= grantLimit)
                    grants.erase(std::min_element(grants.begin(), grants.end(), [](const auto& a, const auto& b) {
                        // The map is ordered by random code, so age has to come from the serial.
                        return a.second.serial < b.second.serial;
                    }));
                grants[code] = { provider, redirect, google ? request.get_param_value("code_challenge") : std::string(),
                                 hint.empty() ? std::string("social.user@example.com") : hint, now + grantSeconds, ++grantsIssued };
            }
            const auto escape = [](const std::string& v) { return httplib::detail::encode_query_param(v); };
            // The accepted redirect ends exactly at the provider's path, so it has no query yet
            // and "?" can start one. Escaping keeps an "&" inside the state from splitting it.
            response.set_redirect(redirect + "?state=" + escape(request.get_param_value("state")) + "&code=" + escape(code));
        });
    };
    server.Get("/o/oauth2/v2/auth", authorize("google"));
    server.Get("/oauth/authorize", authorize("kakao"));

    server.Post("/v1/auth/social/sign-in", guarded(log, [this](const httplib::Request&, const BackendJson& body, httplib::Response& response) {
        const auto identity = redeem(body);
        if (! identity.has_value())
            return replyError(response, 400, "INVALID_GRANT", "Social sign-in failed. Please try again.");

        auto user = accounts.findUserByEmail(identity->email);
        if (! user.has_value())
        {
            AccountUser created;
            created.email = identity->email;
            created.displayName = identity->email.substr(0, identity->email.find('@'));
            created.emailVerified = true;
            // Recorded so that the next sign-in finds the same provider in the comparison below.
            created.profile = SocialJson { { "auth_provider", identity->provider } }.dump();
            user = accounts.createUser(created, socialOneTimeCode()); // no password anyone knows
            // Another sign-up of the address made its account meanwhile: that one answers.
            if (! user.has_value())
                user = accounts.findUserByEmail(identity->email);
            if (! user.has_value())
                return replyInternalError(response);
        }
        // Parsing without exceptions: an unreadable profile is not an object and, like one naming
        // no provider, counts as an e-mail account.
        const auto profile = SocialJson::parse(user->profile, nullptr, false);
        const auto existing = profile.is_object() ? profile.value("auth_provider", std::string("email")) : std::string("email");
        if (existing != identity->provider)
        {
            const std::map<std::string, std::string> labels = { { "email", "Email" }, { "google", "Google" }, { "kakao", "KakaoTalk" }, { "apple", "Apple" } };
            const auto label = labels.find(existing);
            SocialJson details = { { "email", identity->email }, { "existing_provider", existing },
                                   { "existing_provider_label", label != labels.end() ? label->second : existing },
                                   { "verification_required", existing == "email" && ! user->emailVerified },
                                   { "password_reset_available", existing == "email" } };
            return replyError(response, 409, "AUTH_METHOD_CONFLICT", "This email already uses another sign-in method.", std::move(details));
        }
        replyJson(response, 200, sessionReply(*user));
    }));
}

} // namespace tramelo::local_backend
