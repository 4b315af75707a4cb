#pragma once

#include "app/helpers/sign_in/auth_service.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo::testing
{

// An account session a test sets: signed in as "me" until signOut(), which
// moves the session generation on and tells the listeners.
class FakeAuthService : public AuthService
{
public:
    FakeAuthService() : AuthService(inMemory()) {}

    std::optional<std::string> user { "me" };
    std::int64_t generation = 3;

    std::optional<std::string> signedInUserId() const override { return user; }
    std::int64_t sessionGeneration() const override { return generation; }

    void signOut()
    {
        user.reset();
        ++generation;
        notifyListeners();
    }

private:
    static Dependencies inMemory()
    {
        Dependencies dependencies;
        dependencies.storage = SensitiveStorage(std::make_shared<MemoryKeyValueBackend>(), std::make_shared<MemoryKeyValueBackend>());
        return dependencies;
    }
};

} // namespace tramelo::testing
