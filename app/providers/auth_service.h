#pragma once

#include "app/models/auth_user_profile.h"
#include "app/ui/change_notifier.h"

#include <optional>
#include <string>

namespace tramelo
{

// The application's session: who is signed in, and a generation that rises
// whenever running session operations are invalidated. Only what start-up
// needs so far; sign-in, session restore and the HTTP clients arrive with the
// sign-in subsystem. Notifies on every change of the user or the generation.
// One per application; message thread only.
class AuthService : public ui::ChangeNotifier
{
public:
    AuthService() = default;
    AuthService(const AuthService&) = delete;
    AuthService& operator=(const AuthService&) = delete;

    // Null when nobody is signed in with application access.
    const std::optional<AuthUserProfile>& signedInUser() const noexcept { return user; }
    int getSessionGeneration() const noexcept { return sessionGeneration; }

    // The project library's account: the signed-in user's id, or none.
    std::optional<std::string> accountId() const;

protected:
    // For the sign-in flow (and tests): replaces the user and notifies.
    void setSignedInUser(std::optional<AuthUserProfile> newUser);
    void invalidateSessionOperations();

private:
    std::optional<AuthUserProfile> user;
    int sessionGeneration = 0;
};

} // namespace tramelo
