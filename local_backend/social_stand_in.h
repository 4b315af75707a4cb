#pragma once

// The social providers' stand-in for tests: their authorisation pages
// ("/o/oauth2/v2/auth", "/oauth/authorize") redirect at once to the loopback
// redirect URI with the state and a one-time code for the identity named by
// "login_hint"; "/v1/auth/social/sign-in" redeems the code once, checks the
// redirect URI and, for Google, the S256 code challenge, and answers like a
// password sign-in, or "AUTH_METHOD_CONFLICT" when the e-mail belongs to an
// account of another sign-in method. Codes are few and short-lived, as a
// provider's are.

#include "local_backend/account_store.h"
#include "local_backend/backend_replies.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace httplib
{
class Server;
}

namespace tramelo::local_backend
{

// Whom a redeemed provider authorisation names.
struct SocialIdentity
{
    std::string provider;
    std::string email;
};

class SocialStandIn
{
public:
    static constexpr std::size_t grantLimit = 64;
    static constexpr std::int64_t grantSeconds = 5 * 60;

    // signInReply makes a new session's reply for a user, as the password sign-in does.
    SocialStandIn(AccountStore& store, BackendLog& logToUse, std::function<BackendJson(const AccountUser&)> signInReply)
        : accounts(store), log(logToUse), sessionReply(std::move(signInReply))
    {
    }

    void addRoutes(httplib::Server& server);

    // Redeems a desktop authorisation map once; none when it is unknown,
    // expired, already used or does not match its authorisation.
    std::optional<SocialIdentity> redeem(const BackendJson& authorisation);

private:
    struct Grant
    {
        std::string provider;
        std::string redirectUri;
        std::string challenge;
        std::string email;
        std::int64_t expiresAt = 0;
        std::uint64_t serial = 0; // the order of issue
    };

    AccountStore& accounts;
    BackendLog& log;
    std::function<BackendJson(const AccountUser&)> sessionReply;
    std::mutex mutex;
    std::map<std::string, Grant> grants; // by one-time code
    std::uint64_t grantsIssued = 0;
};

} // namespace tramelo::local_backend
