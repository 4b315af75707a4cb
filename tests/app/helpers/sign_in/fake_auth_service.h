#pragma once

#include "app/helpers/sign_in/auth_service.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "embedding/async/scheduler.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tramelo::testing
{

// A sign-in service whose signed-in user and session generation the test sets.
class FakeAuthService : public AuthService
{
public:
    FakeAuthService() : AuthService(authTestDoubles()) {}

    std::optional<std::string> user { "me" };
    std::int64_t generation = 3;

    // Asked off the message thread, where the real service may not be read.
    mutable std::atomic<int> offMessageThreadCalls { 0 };

    std::optional<std::string> signedInUserId() const override
    {
        countOffMessageThread();
        return user;
    }
    std::int64_t sessionGeneration() const override
    {
        countOffMessageThread();
        return generation;
    }

    void signOut()
    {
        user.reset();
        ++generation;
        notifyListeners();
    }

    void signInAs(std::string userId)
    {
        user = std::move(userId);
        ++generation;
        notifyListeners();
    }

private:
    void countOffMessageThread() const
    {
        if (! async::Scheduler::current().isMessageThread())
            ++offMessageThreadCalls;
    }
};

} // namespace tramelo::testing
