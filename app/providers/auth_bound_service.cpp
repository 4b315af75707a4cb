/*
 * Follows one AuthService through boundAuth, which is set before listening because the listener
 * dereferences it.
 */
#include "app/providers/auth_bound_service.h"

namespace tramelo
{

void AuthBoundService::bindAuth(AuthService& auth)
{
    if (boundAuth == &auth)
        return;
    boundAuth = &auth;
    subscription = auth.listen([this] { handleAuthState(*boundAuth); });
    handleAuthState(auth);
}

} // namespace tramelo
