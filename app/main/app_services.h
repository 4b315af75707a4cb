#pragma once

#include "app/providers/account_directory_service.h"
#include "app/providers/app_user_service.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/providers/locale_provider.h"
#include "app/ui/service_tree.h"

#include <memory>

namespace tramelo
{

// The service tree every screen reads, outermost first: the locale provider,
// the session, and the profile and account services bound to the session.
// Each is created once and lives as long as the application. Creating it
// makes the project library resolve its account through the session.
class AppServices
{
public:
    // The platform's services of the session: the network, the build's
    // backend, the system's secure store and clock, telemetry and the
    // desktop social sign-in.
    static AuthServiceDependencies platformAuthServices();
    // The platform's services of the profile: the application's preferences
    // file, the network, the build's backend, the system clock and telemetry.
    static AppUserServiceDependencies platformAppUserServices();

    // What the account services use; every one is required.
    struct AccountSetup
    {
        AuthServiceDependencies auth;
        AppUserServiceDependencies appUser;
    };

    AppServices(LocaleProvider::PreferencesOpener openPreferences, LocaleProvider::SystemLocalesSource systemLocales,
                AccountSetup accounts);
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    LocaleProvider& localeProvider() noexcept { return *locale; }
    AuthService& authService() noexcept { return *auth; }
    AppUserService& appUserService() noexcept { return *appUser; }
    AccountDirectoryService& accountDirectoryService() noexcept { return *accountDirectory; }

    // Offers every service to the views inside the tree.
    void provideTo(ui::ServiceTree& tree) const;

private:
    std::shared_ptr<LocaleProvider> locale;
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<AppUserService> appUser;
    std::shared_ptr<AccountDirectoryService> accountDirectory;
};

} // namespace tramelo
