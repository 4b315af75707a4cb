#pragma once

#include "app/providers/auth_bound_service.h"

namespace tramelo
{

// The account's feature flags and cloud locations: empty until the account
// subsystem loads them; it follows the AuthService like the profile service.
class AccountDirectoryService final : public AuthBoundService
{
private:
    void handleAuthState(AuthService&) override {}
};

} // namespace tramelo
