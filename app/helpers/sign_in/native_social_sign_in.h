#pragma once

#include "app/models/auth_user_profile.h"
#include "embedding/async/task.h"

namespace tramelo
{

// The platform's social sign-in clients. Signing out of a provider ends its
// local sign-in so the next social sign-in asks again; no provider client runs
// on this platform yet, so it does nothing.
class NativeSocialSignInClient
{
public:
    virtual ~NativeSocialSignInClient() = default;

    virtual async::Task<> signOut(AuthProviderType /*provider*/) { return async::Task<>::completed(); }
};

} // namespace tramelo
