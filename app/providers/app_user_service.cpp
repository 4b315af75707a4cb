#include "app/providers/app_user_service.h"

namespace tramelo
{

void AppUserService::handleAuthState(AuthService& auth)
{
    const auto& user = auth.signedInUser();
    if (! user.has_value() || (snapshot.has_value() && snapshot->userId != user->userId))
        snapshot.reset();
}

} // namespace tramelo
