#pragma once

#include "app/helpers/sign_in/auth_service.h"

namespace tramelo
{

// A service that follows one AuthService: binding moves its listener to the
// new service and handles the current auth state at once; binding the same
// service again does nothing. Message thread only.
class AuthBoundService
{
public:
    AuthBoundService() = default;
    virtual ~AuthBoundService() = default;
    AuthBoundService(const AuthBoundService&) = delete;
    AuthBoundService& operator=(const AuthBoundService&) = delete;

    void bindAuth(AuthService& auth);

    AuthService* getBoundAuth() const noexcept { return boundAuth; }

protected:
    // The bound service's state changed, or a new one was bound.
    virtual void handleAuthState(AuthService& auth) = 0;

private:
    AuthService* boundAuth = nullptr;
    ui::ChangeNotifier::Subscription subscription;
};

} // namespace tramelo
