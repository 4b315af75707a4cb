#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

// What the library needs of the sign-in service: who is signed in, the session
// generation (changes whenever the session changes) and change notifications.
class AuthService
{
public:
    virtual ~AuthService() = default;

    virtual std::optional<std::string> signedInUserId() const = 0;
    virtual std::int64_t sessionGeneration() const = 0;
    virtual int addListener(std::function<void()> listener) = 0;
    virtual void removeListener(int id) = 0;
};

} // namespace tramelo
