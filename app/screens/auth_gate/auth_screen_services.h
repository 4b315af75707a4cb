#pragma once

// What the signed-out screens need beyond the two account services: the
// locale provider (language selector, language code of requests), the URL
// launcher for the legal pages, the legal web site, a wall clock for the
// code countdown and the display size for the background. Every member has
// a default for the running application; tests replace them.

#include "app/helpers/links/url_launcher.h"
#include "app/l10n/locale.h"
#include "app/models/auth_user_profile.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class LocaleProvider;

struct AuthScreenServices
{
    LocaleProvider* localeProvider = nullptr;      // no language selector when null
    std::shared_ptr<UrlLauncher> urlLauncher;      // UrlLauncher::system() when null
    std::function<std::string()> legalSiteUrl;     // the build setting when empty
    std::function<AuthClock::time_point()> now;    // the system clock when empty
    std::function<std::optional<juce::Point<float>>()> displaySize; // the window's display when empty

    UrlLauncher& launcher() const;
    std::string legalSite() const;
    AuthClock::time_point currentTime() const { return now ? now() : AuthClock::now(); }
    // The language of the screens: the provider's locale resolved, else English.
    Locale locale() const;
    // The address of a legal page ("/terms", "/privacy") on the web site; empty without a site.
    std::string legalPageUrl(std::string_view path) const;
};

} // namespace tramelo
