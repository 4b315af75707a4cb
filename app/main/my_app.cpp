#include "app/main/my_app.h"

#include "app/l10n/locale_config.h"
#include "app/main/root_nav_key.h"
#include "app/widgets/system_safe_viewport.h"

namespace tramelo
{

MyApp::MyApp(AppServices& appServices) : services(appServices)
{
    setOpaque(true);
    setLookAndFeel(&theme);
    home = TrameloSystemSafeViewport::wrap(std::make_unique<AuthGatePlaceholder>());
    navigator.setHome(home.get());
    messenger.setPage(&navigator);
    addAndMakeVisible(messenger);
    rootNavKey().attach(navigator);
    services.localeProvider().addListener(this);

    // The first frames are English; the stored or system language follows
    // once loaded.
    juce::MessageManager::callAsync([this, weakAlive = std::weak_ptr<bool>(alive)] {
        if (weakAlive.expired())
            return;
        services.localeProvider().loadLocale();
        if (weakAlive.expired())
            return;
        setAppLocale(LocaleConfig::resolveLocale(services.localeProvider().getLocale()));
    });
}

MyApp::~MyApp()
{
    rootNavKey().detach(navigator);
    services.localeProvider().removeListener(this);
    setLookAndFeel(nullptr);
}

Locale MyApp::getLocale() const
{
    const auto& provided = services.localeProvider().getLocale();
    return LocaleConfig::resolveLocale(provided.has_value() ? provided : appLocale);
}

L10nContext MyApp::getL10nContext() const
{
    return { getLocale(), &services.localeProvider() };
}

void MyApp::setAppLocale(const Locale& locale)
{
    appLocale = LocaleConfig::resolveLocale(locale);
    repaint();
}

void MyApp::localeChanged()
{
    // Every view below takes its texts anew in the new language.
    repaint();
}

void MyApp::resized()
{
    messenger.setBounds(getLocalBounds());
}

} // namespace tramelo
