/*
 * Changes the session's user or generation first and notifies afterwards, so listeners reading
 * back see the new value; nullopt clears the user.
 */
#include "app/providers/auth_service.h"

namespace tramelo
{

std::optional<std::string> AuthService::accountId() const
{
    if (user.has_value())
        return user->userId;
    return std::nullopt;
}

void AuthService::setSignedInUser(std::optional<AuthUserProfile> newUser)
{
    user = std::move(newUser);
    notifyListeners();
}

void AuthService::invalidateSessionOperations()
{
    ++sessionGeneration;
    notifyListeners();
}

} // namespace tramelo
