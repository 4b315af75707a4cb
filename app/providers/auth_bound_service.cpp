#include "app/providers/auth_bound_service.h"

namespace tramelo
{

AuthBoundService::~AuthBoundService()
{
    if (boundAuth != nullptr)
        boundAuth->removeListener(this);
}

void AuthBoundService::bindAuth(AuthService& auth)
{
    if (boundAuth == &auth)
        return;
    if (boundAuth != nullptr)
        boundAuth->removeListener(this);
    boundAuth = &auth;
    auth.addListener(this);
    handleAuthState(auth);
}

} // namespace tramelo
