#pragma once

// The social providers' stand-in for tests: their authorisation pages
// ("/o/oauth2/v2/auth", "/oauth/authorize") redirect at once to the loopback
// redirect URI with the state and a one-time code for the identity named by
// "login_hint"; "/v1/auth/social/sign-in" redeems the code once, checks the
// redirect URI and, for Google, the S256 code challenge, and answers like a
// password sign-in, or "AUTH_METHOD_CONFLICT" when the e-mail belongs to an
// account of another sign-in method.

#include "local_backend/account_store.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace httplib
{
class Server;
}

namespace tramelo::local_backend
{

class SocialStandIn
{
public:
    // signInReply makes a new session's reply for a user, as the password sign-in does.
    SocialStandIn(AccountStore& store, std::function<std::string(const AccountUser&)> signInReply)
        : accounts(store), sessionReply(std::move(signInReply))
    {
    }

    void addRoutes(httplib::Server& server);

private:
    struct Grant
    {
        std::string provider;
        std::string redirectUri;
        std::string challenge;
        std::string email;
    };

    AccountStore& accounts;
    std::function<std::string(const AccountUser&)> sessionReply;
    std::mutex mutex;
    std::map<std::string, Grant> grants; // by one-time code
};

} // namespace tramelo::local_backend
