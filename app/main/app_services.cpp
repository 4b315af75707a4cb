#include "app/main/app_services.h"

namespace tramelo
{

AppServices::AppServices(LocaleProvider::PreferencesOpener openPreferences, LocaleProvider::SystemLocalesSource systemLocales)
    : locale(std::move(openPreferences), std::move(systemLocales)),
      auth(std::make_unique<AuthService>())
{
    appUser.bindAuth(*auth);
    accountDirectory.bindAuth(*auth);
}

} // namespace tramelo
