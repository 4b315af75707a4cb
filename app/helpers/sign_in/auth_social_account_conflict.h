#pragma once

#include "app/models/auth_user_profile.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tramelo
{

// The social account's e-mail already belongs to an account of another
// sign-in method; what the user can do about it.
class AuthSocialAccountConflictException : public std::runtime_error
{
public:
    AuthSocialAccountConflictException(std::string emailToUse, const std::string& message, std::optional<AuthProviderType> existing,
                                       std::string existingLabel, bool verification, bool passwordReset)
        : std::runtime_error(message), email(std::move(emailToUse)), existingProvider(existing), existingProviderLabel(std::move(existingLabel)),
          verificationRequired(verification), passwordResetAvailable(passwordReset)
    {
    }

    std::string message() const { return what(); }

    std::string email;
    std::optional<AuthProviderType> existingProvider;
    std::string existingProviderLabel;
    bool verificationRequired = false;
    bool passwordResetAvailable = false;
};

} // namespace tramelo
