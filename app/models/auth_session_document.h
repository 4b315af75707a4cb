#pragma once

#include "app/models/auth_user_profile.h"

#include <optional>
#include <string>

namespace tramelo
{

// The stored session: the user, the tokens when signed in, and the backend
// user name of an e-mail account still waiting for its confirmation (a
// document without tokens is such a pending session). Written whole on every
// change, deleted on sign-out.
struct AuthSessionDocument
{
    static constexpr const char* storageKey = "tramelo.auth.session.v2";

    AuthUserProfile user;
    std::optional<CognitoTokens> tokens;
    std::optional<std::string> pendingEmailUsername;

    // None for text that is not JSON or whose parts are not objects. An object
    // without a "user" object but with a top-level "userId" is an older layout
    // that is itself the profile.
    static std::optional<AuthSessionDocument> fromText(const std::string& text, AuthClock::time_point now = AuthClock::now());
    std::string toText() const;
};

} // namespace tramelo
