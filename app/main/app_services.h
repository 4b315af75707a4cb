#pragma once

#include "app/providers/account_directory_service.h"
#include "app/providers/app_user_service.h"
#include "app/providers/auth_service.h"
#include "app/providers/locale_provider.h"

#include <memory>

namespace tramelo
{

// The service tree every screen reads, outermost first: the locale provider,
// the session, and the profile and account services bound to the session.
// Each is created once and lives as long as the application.
class AppServices
{
public:
    AppServices(LocaleProvider::PreferencesOpener openPreferences, LocaleProvider::SystemLocalesSource systemLocales);

    LocaleProvider& localeProvider() noexcept { return locale; }
    AuthService& authService() noexcept { return *auth; }
    AppUserService& appUserService() noexcept { return appUser; }
    AccountDirectoryService& accountDirectoryService() noexcept { return accountDirectory; }

private:
    LocaleProvider locale;
    std::unique_ptr<AuthService> auth;
    // Declared after the session they bind to, so they let go of it first.
    AppUserService appUser;
    AccountDirectoryService accountDirectory;
};

} // namespace tramelo
