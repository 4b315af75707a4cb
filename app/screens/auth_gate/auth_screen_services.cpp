/*
 * Fills in defaults for the services a caller left out, and joins the legal site's address with a
 * page's path.
 */
#include "app/screens/auth_gate/auth_screen_services.h"

#include "app/config/legal_site_config.h"
#include "app/core/text_units.h"
#include "app/l10n/locale_config.h"
#include "app/providers/locale_provider.h"

namespace tramelo
{

UrlLauncher& AuthScreenServices::launcher() const
{
    return urlLauncher != nullptr ? *urlLauncher : *UrlLauncher::system();
}

std::string AuthScreenServices::legalSite() const
{
    return trimmed(legalSiteUrl ? legalSiteUrl() : LegalSiteConfig::baseUrl());
}

Locale AuthScreenServices::locale() const
{
    return LocaleConfig::resolveLocale(localeProvider != nullptr ? localeProvider->getLocale() : std::nullopt);
}

std::string AuthScreenServices::legalPageUrl(std::string_view path) const
{
    auto site = legalSite();
    if (site.empty())
        return {};
    // Trailing slashes go because the path brings its own: site "S//" and "/terms" give "S/terms",
    // and a site of slashes alone leaves just the path.
    while (! site.empty() && site.back() == '/')
        site.pop_back();
    return site + std::string(path);
}

} // namespace tramelo
