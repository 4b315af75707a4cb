#pragma once

#include "app/providers/auth_bound_service.h"

#include <optional>
#include <string>

namespace tramelo
{

// The signed-in user's application profile. Only what start-up needs so far:
// it follows the AuthService and forgets the profile of a user who is no
// longer signed in; loading and syncing arrive with the account subsystem.
class AppUserService final : public AuthBoundService
{
public:
    struct Snapshot
    {
        std::string userId;
    };

    // None until loaded.
    const std::optional<Snapshot>& getSnapshot() const noexcept { return snapshot; }

private:
    void handleAuthState(AuthService& auth) override;

    std::optional<Snapshot> snapshot;
};

} // namespace tramelo
