#pragma once

#include "app/l10n/l10n_context.h"
#include "app/main/app_services.h"
#include "app/main/tramelo_theme.h"
#include "app/screens/auth_gate/auth_gate.h"
#include "app/ui/navigator.h"
#include "app/ui/scaffold_messenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tramelo
{

// The application's root view: the dark theme, the interface language, the
// notices over the root navigator (reachable through rootNavKey) and its home
// screen (the authentication gate). It loads the language at start
// and follows every change of it; while it lives, ui::tr() translates in its
// language. Message thread only.
class MyApp final : public juce::Component
{
public:
    // The probe hears each stage the authentication gate records; it is
    // required (std::invalid_argument without it). The signed-in shell gets
    // shellDependencies.
    MyApp(AppServices& services, AuthGate::StageProbe probeStage, SignedInShellState::Dependencies shellDependencies = {});
    ~MyApp() override;

    // The resolved interface language: the provider's, else the last one
    // taken over, else English.
    Locale getLocale() const;
    // The language context of every text below: the resolved language until
    // the provider has one, then the provider itself, so each later change
    // reaches the texts at once.
    L10nContext getL10nContext() const;

    void setAppLocale(const Locale& locale);

    juce::Component& getHome() noexcept { return *home; }
    ui::Navigator& getNavigator() noexcept { return navigator; }
    // Shows every control's tooltip once the pointer has rested on it.
    const juce::TooltipWindow& getTooltipWindow() const noexcept { return tooltips; }
    static constexpr int tooltipDelayMs = 450;

    void resized() override;

private:
    void localeChanged();

    AppServices& services;
    TrameloTheme theme;
    std::optional<Locale> appLocale;
    std::unique_ptr<juce::Component> home;
    ui::Navigator navigator;
    ui::ScaffoldMessenger messenger;
    // Without one JUCE shows no tooltip at all.
    juce::TooltipWindow tooltips { this, tooltipDelayMs };
    ui::ChangeNotifier::Subscription localeSubscription;
    // Tells the posted load whether this view is still there.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo
