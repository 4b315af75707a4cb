/*
 * Creates the locale, sign-in, user and account directory services, connects the last two to the
 * same sign-in service and publishes the four to a component tree. The static functions assemble
 * the platform's dependencies, which the constructor takes from its caller.
 */
#include "app/main/app_services.h"

#include "app/config/app_api_config.h"
#include "app/core/preferences_store.h"
#include "app/helpers/project_manager.h"

namespace tramelo
{

// The base URL and clock are passed as functions, so they are read when called and not fixed here.
AuthServiceDependencies AppServices::platformAuthServices()
{
    AuthServiceDependencies services;
    services.http = std::make_shared<CurlHttpClient>();
    services.apiBaseUrl = [] { return AppApiConfig::apiBaseUrl(); };
    services.storage = SensitiveStorage::instance();
    services.now = [] { return AuthClock::now(); };
    services.telemetry = std::make_shared<AccountTelemetry>();
    services.socialSignIn = std::make_shared<NativeSocialSignInClient>();
    return services;
}

AppUserServiceDependencies AppServices::platformAppUserServices()
{
    AppUserServiceDependencies services;
    services.preferences = AppUserPreferences::inFile(PreferencesStore::defaultFile());
    services.http = std::make_shared<CurlHttpClient>();
    services.apiBaseUrl = [] { return AppApiConfig::apiBaseUrl(); };
    services.now = [] { return AuthClock::now(); };
    services.telemetry = std::make_shared<AccountTelemetry>();
    return services;
}

AppServices::AppServices(LocaleProvider::PreferencesOpener openPreferences, LocaleProvider::SystemLocalesSource systemLocales,
                         AccountSetup accounts)
    : locale(std::make_shared<LocaleProvider>(std::move(openPreferences), std::move(systemLocales))),
      auth(AuthService::create(std::move(accounts.auth))),
      appUser(std::make_shared<AppUserService>(std::move(accounts.appUser))),
      accountDirectory(std::make_shared<AccountDirectoryService>())
{
    // Held weakly, so a resolver that outlives the session answers "no account".
    ProjectManager::setLibraryAccountResolver([weakAuth = std::weak_ptr<AuthService>(auth)]() -> std::optional<std::string> {
        // The user id is asked for at each call, so the answer follows sign-in and sign-out.
        if (const auto session = weakAuth.lock())
            return session->signedInUserId();
        return std::nullopt;
    });
    // Both bindings need auth, which the initialiser list has created by now.
    appUser->bindAuth(*auth);
    accountDirectory->bindAuth(*auth);
}

// The tree is handed the shared pointers themselves, so it works with the same instances.
void AppServices::provideTo(ui::ServiceTree& tree) const
{
    tree.provide(locale);
    tree.provide(auth);
    tree.provide(appUser);
    tree.provide(accountDirectory);
}

} // namespace tramelo
