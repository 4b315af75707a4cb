/*
 * Builds the root view from the inside out: the gate in a safe viewport, the navigator showing it,
 * and the messenger that fills the window. The locale provider drives the texts: each change it
 * announces, and the end of the first load, renews the translation context and repaints. The
 * destructor undoes the process-wide registrations made here, namely the navigator key and the
 * translation context.
 */
#include "app/main/my_app.h"

#include "app/l10n/locale_config.h"
#include "app/main/root_nav_key.h"
#include "app/ui/tr.h"
#include "app/widgets/system_safe_viewport.h"
#include "embedding/common/required_services.h"

namespace tramelo
{

MyApp::MyApp(AppServices& appServices, AuthGate::StageProbe probeStage, SignedInShellState::Dependencies shellDependencies)
    : services(appServices)
{
    // Refused before the view takes the theme or the root navigator's key.
    requireServices("The application's root view", { { static_cast<bool>(probeStage), "probeStage" } });
    setOpaque(true);
    setLookAndFeel(&theme);
    AuthScreenServices signedOutServices;
    signedOutServices.localeProvider = &services.localeProvider();
    home = TrameloSystemSafeViewport::wrap(
        std::make_unique<AuthGate>(services.authService(), services.appUserService(), std::function<std::string()>(), std::move(probeStage),
                                    signedOutServices, std::move(shellDependencies)));
    navigator.setHome(home.get());
    messenger.setPage(&navigator);
    addAndMakeVisible(messenger);
    rootNavKey().attach(navigator);
    localeSubscription = services.localeProvider().listen([this] { localeChanged(); });
    ui::Translation::setContext(getL10nContext());

    // The first frames are English; the stored or system language follows
    // once loaded.
    juce::MessageManager::callAsync([this, weakAlive = std::weak_ptr<bool>(alive)] {
        // Both callbacks may run after the view is gone. The flag's only owner is this view, so an
        // expired pointer means that nothing reached through this may be touched.
        if (weakAlive.expired())
            return;
        services.localeProvider().loadLocale().onComplete([this, weakAlive](const async::Outcome<void>&) {
            if (weakAlive.expired())
                return;
            setAppLocale(LocaleConfig::resolveLocale(services.localeProvider().getLocale()));
        });
    });
}

MyApp::~MyApp()
{
    rootNavKey().detach(navigator);
    // Ends before the context is cleared, so that no later locale change can install this view's
    // context again.
    localeSubscription.reset();
    // Texts no longer follow a language this view held.
    ui::Translation::setContext({});
    // The theme is a member and is destroyed before the Component base, which must not be left
    // pointing at it.
    setLookAndFeel(nullptr);
}

Locale MyApp::getLocale() const
{
    const auto& provided = services.localeProvider().getLocale();
    return LocaleConfig::resolveLocale(provided.has_value() ? provided : appLocale);
}

L10nContext MyApp::getL10nContext() const
{
    auto& provider = services.localeProvider();
    if (provider.getLocale().has_value())
        return { std::nullopt, &provider };
    // With no provider locale yet, the context carries a fixed one, so setAppLocale has to build a
    // new context to change it.
    return { getLocale(), &provider };
}

void MyApp::setAppLocale(const Locale& locale)
{
    appLocale = LocaleConfig::resolveLocale(locale);
    ui::Translation::setContext(getL10nContext());
    repaint();
}

void MyApp::localeChanged()
{
    ui::Translation::setContext(getL10nContext());
    // Every view below takes its texts anew in the new language.
    repaint();
}

void MyApp::resized()
{
    messenger.setBounds(getLocalBounds());
}

} // namespace tramelo
