#pragma once

#include "app/l10n/locale.h"
#include "app/providers/locale_provider.h"
#include "app/widgets/tramelo_circular_glass_button.h"
#include "app/widgets/tramelo_glass_menu_host.h"

#include <functional>

namespace tramelo::widgets
{

// The language selector of the sign-in pages: the current language's short
// code, underlined, then a round flag button that opens a glass menu of
// English, Korean and Japanese (the current one ticked). Choosing sets the
// application's locale; the selector stores nothing itself. It rebuilds
// whenever the locale provider notifies.
class TrameloLocaleSelector final : public juce::Component
{
public:
    static constexpr float menuWidth = 204.0f;
    static constexpr float entryHeight = 52.0f;
    static constexpr float menuMargin = 12.0f;

    // afterChoice runs after the locale was set (the account's language is
    // staged there); it may be empty.
    TrameloLocaleSelector(LocaleProvider& provider, std::function<void(const Locale&)> afterChoice = {});

    static juce::String shortCode(const Locale& locale);
    static ui::AuthPicture flagFor(const Locale& locale);
    // The current locale, English when none is set.
    Locale currentLocale() const;

    // Chooses as a menu entry does.
    void choose(const Locale& locale);
    void openMenu();
    bool isMenuOpen() const;
    TrameloCircularGlassButton& getFlagButton() noexcept { return *flagButton; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void rebuild();
    // The flag button's screen-reader label, in the provider's language.
    juce::String flagButtonLabel() const;

    LocaleProvider& provider;
    std::function<void(const Locale&)> afterChoice;
    ui::ChangeNotifier::Subscription subscription;
    TrameloCircularGlassButton* flagButton = nullptr;
    std::unique_ptr<TrameloGlassMenuHost> host;
    GlassMenuController* controller = nullptr;
};

} // namespace tramelo::widgets
