/*
 * Shows the current language as a short underlined code beside a flag button and lets the user
 * pick another from a three-row glass menu. A press on the flag runs openMenu, which shows a
 * LocaleMenu; the chosen row closes it with a language code, and the result handler turns that
 * code into a Locale for choose. choose hands the locale to L10n together with the provider, and
 * the provider's notification leads back to rebuild. The provider holds the shared state:
 * currentLocale reads it afresh on each call, so code, flag, label and tick all follow it.
 */
#include "app/widgets/tramelo_locale_selector.h"

#include "app/l10n/l10n.h"
#include "app/l10n/locale_config.h"
#include "app/ui/route.h"
#include "app/ui/tap.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "embedding/async/run_detached.h"

namespace tramelo::widgets
{
namespace
{
// The order here is the order of the rows, and a row number is an index into this array. The count
// 3 is repeated in LocaleMenu's size, loops and rowCount and in openMenu's preferred height, so a
// new language must change them together.
const Locale menuLocales[] = { Locale { "en", "" }, Locale { "ko", "" }, Locale { "ja", "" } };
const juce::Colour localeTextLight(0xFFF4F4F4);

// Deprecated language subtags compare as their current form.
std::string canonicalLanguage(const std::string& code)
{
    // The match is exact and case-sensitive. "iw" gives "he", which shortCode then shows as "HE";
    // a code not listed comes back unchanged.
    static const std::pair<const char*, const char*> replaced[] = { { "iw", "he" }, { "in", "id" }, { "ji", "yi" }, { "jw", "jv" }, { "mo", "ro" } };
    for (const auto& [old, current] : replaced)
        if (code == old)
            return current;
    return code;
}

// The menu: one 52-high entry per language, its flag, "KR  한국어", a tick on
// the current one; the keys' highlight is a lighter fill.
class LocaleMenu final : public juce::Component, public DropdownRows
{
public:
    explicit LocaleMenu(Locale currentLocale) : current(std::move(currentLocale))
    {
        // 204 wide and 52 * 3 + 12 * 2 = 180 high, the same size openMenu asks of the dropdown.
        setSize(static_cast<int>(TrameloLocaleSelector::menuWidth),
                static_cast<int>(TrameloLocaleSelector::entryHeight * 3.0f + TrameloLocaleSelector::menuMargin * 2.0f));
    }

    static juce::String entryText(const Locale& locale)
    {
        return TrameloLocaleSelector::shortCode(locale) + "  " + juce::String::fromUTF8(L10n::languageName(locale).c_str());
    }

    // Shared by painting and hit testing, so a click lands on the row that is drawn there. Row 1
    // starts at 12 + 52 = 64 and is 204 - 24 = 180 wide.
    juce::Rectangle<float> entryBounds(int index) const
    {
        return { TrameloLocaleSelector::menuMargin, TrameloLocaleSelector::menuMargin + TrameloLocaleSelector::entryHeight * static_cast<float>(index),
                 static_cast<float>(getWidth()) - TrameloLocaleSelector::menuMargin * 2.0f, TrameloLocaleSelector::entryHeight };
    }

    void paint(juce::Graphics& g) override
    {
        for (int i = 0; i < 3; ++i)
        {
            auto row = entryBounds(i);
            // The current code is made canonical first because the menu holds only current forms.
            // If the language is not in the menu, no row is ticked.
            const bool selected = menuLocales[i].languageCode == canonicalLanguage(current.languageCode);
            if (selected)
            {
                g.setColour(localeTextLight.withAlpha(0.10f));
                g.fillRoundedRectangle(row.reduced(0.0f, 3.0f), 16.0f);
            }
            // A row can be both current and highlighted; the two translucent fills then lie on top
            // of each other.
            if (highlightedRow() == i)
            {
                g.setColour(localeTextLight.withAlpha(0.08f));
                g.fillRoundedRectangle(row.reduced(0.0f, 3.0f), 16.0f);
            }
            // The row is used up from its edges: 12 of inset, 25 for the flag and 12 of gap leave
            // 131 of 180 for the text. On the current row the tick takes 30 more from the right,
            // so it must be cut off before the text is drawn.
            row.removeFromLeft(12.0f);
            ui::drawAuthPicture(g, TrameloLocaleSelector::flagFor(menuLocales[i]), row.removeFromLeft(25.0f).withSizeKeepingCentre(25.0f, 25.0f));
            row.removeFromLeft(12.0f);
            if (selected)
                ui::drawAuthPicture(g, ui::AuthPicture::tick, row.removeFromRight(30.0f).withSizeKeepingCentre(18.0f, 18.0f), localeTextLight);
            g.setColour(localeTextLight);
            g.setFont(juce::Font(15.0f));
            g.drawText(entryText(menuLocales[i]), row, juce::Justification::centredLeft, true);
        }
    }

    void mouseUp(const juce::MouseEvent& e) override
    {
        if (ui::isSecondaryClick(e))
            return;
        // Rows touch without overlapping, so at most one matches. A release in the 12 margin
        // around them chooses nothing and leaves the menu open.
        for (int i = 0; i < 3; ++i)
            if (entryBounds(i).contains(e.position))
                return chooseRow(i);
    }

private:
    int rowCount() const override { return 3; }
    // The value is passed as a std::string because that is the result type openMenu requests from
    // the dropdown.
    void chooseRow(int row) override { ui::Route::popFrom(*this, std::string(menuLocales[row].languageCode)); }
    void highlightChanged() override { repaint(); }

    Locale current;
};
} // namespace

TrameloLocaleSelector::TrameloLocaleSelector(LocaleProvider& providerToUse, std::function<void(const Locale&)> after)
    : provider(providerToUse), afterChoice(std::move(after))
{
    // The host's builder is where controller and flagButton get their values. Both are plain
    // pointers that are null until it has run, which is why openMenu, isMenuOpen and rebuild test
    // them. The button itself is handed over to the host.
    host = std::make_unique<TrameloGlassMenuHost>([this](juce::Component&, GlassMenuController& menuController, bool) {
        controller = &menuController;
        auto button = std::make_unique<TrameloCircularGlassButton>(flagFor(currentLocale()), juce::Point<float>(25.0f, 25.0f),
                                                                   juce::Point<float>(), [this] { openMenu(); }, flagButtonLabel(), false);
        flagButton = button.get();
        return button;
    });
    addAndMakeVisible(*host);
    subscription = provider.listen([this] { rebuild(); });
}

// Korean and Japanese show "KR" and "JP", not the upper-case language codes "KO" and "JA"; other
// languages use their code as it is.
juce::String TrameloLocaleSelector::shortCode(const Locale& locale)
{
    const auto code = canonicalLanguage(locale.languageCode);
    if (code == "en")
        return "EN";
    if (code == "ko")
        return "KR";
    if (code == "ja")
        return "JP";
    return juce::String(code).toUpperCase();
}

ui::AuthPicture TrameloLocaleSelector::flagFor(const Locale& locale)
{
    const auto code = canonicalLanguage(locale.languageCode);
    if (code == "ko")
        return ui::AuthPicture::flagKo;
    if (code == "ja")
        return ui::AuthPicture::flagJa;
    // English doubles as the fallback for a language without a flag here.
    return ui::AuthPicture::flagEn;
}

Locale TrameloLocaleSelector::currentLocale() const
{
    return LocaleConfig::resolveLocale(provider.getLocale());
}

void TrameloLocaleSelector::choose(const Locale& locale)
{
    async::runDetached(L10n::setLocale(L10nContext { std::nullopt, &provider }, locale));
    // The callback gets the resolved locale, which may differ from the one passed in.
    if (afterChoice)
        afterChoice(LocaleConfig::resolveLocale(locale));
}

void TrameloLocaleSelector::openMenu()
{
    // A second press while the menu is open does nothing, and neither does a call before the host
    // has built the button.
    if (controller == nullptr || controller->isOpen() || flagButton == nullptr)
        return;
    GlassDropdownOptions options;
    options.minWidth = menuWidth;
    options.maxWidth = menuWidth;
    options.preferredHeight = entryHeight * 3.0f + menuMargin * 2.0f;
    options.padding = {};
    options.attach = GlassDropdownPlacement::Attach::topRightCorner;
    auto result = showTrameloGlassDropdown<std::string>(*flagButton, std::make_unique<LocaleMenu>(currentLocale()), options);
    // With the result already there, no menu is left to track, so the controller is never told
    // that one opened.
    if (result.isComplete())
        return;
    // The menu's callbacks may outlive this component. The safe pointer turns null when it is
    // deleted, and both lambdas check it before touching a member.
    juce::Component::SafePointer<TrameloLocaleSelector> self(this);
    // Gives the controller a way to close the menu: going back on the navigator that the flag
    // button belongs to.
    controller->opened([self] {
        if (self != nullptr && self->flagButton != nullptr)
            if (auto* navigator = ui::Navigator::of(*self->flagButton))
                navigator->back();
    });
    result.then([self](std::optional<std::string> code) {
        if (self == nullptr)
            return;
        // The menu reports every close.
        self->controller->closed();
        // Closing without a choice brings an empty optional, and the locale then stays as it is.
        if (code.has_value())
            self->choose(Locale { *code, "" });
    });
}

bool TrameloLocaleSelector::isMenuOpen() const
{
    return controller != nullptr && controller->isOpen();
}

juce::String TrameloLocaleSelector::flagButtonLabel() const
{
    return juce::String::fromUTF8(L10n::translate(L10nContext { std::nullopt, &provider }, "Language").c_str());
}

void TrameloLocaleSelector::rebuild()
{
    if (flagButton != nullptr)
    {
        // The button is changed in place, so flagButton and the host's hold on it stay valid. The
        // repaint below is for the short code, which this component draws itself.
        flagButton->getPictureView().setPicture(flagFor(currentLocale()));
        flagButton->setTitle(flagButtonLabel());
    }
    repaint();
}

void TrameloLocaleSelector::paint(juce::Graphics& g)
{
    const auto code = shortCode(currentLocale());
    const juce::Font font(15.0f);
    const float width = font.getStringWidthFloat(code);
    // Leaves out the button's width and a gap of 10, so the code ends just left of the flag that
    // resized puts at the right edge.
    const auto area = juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(getWidth()) - TrameloCircularGlassButton::size - 10.0f,
                                             static_cast<float>(getHeight()));
    g.setColour(localeTextLight);
    g.setFont(font);
    g.drawText(code, area, juce::Justification::centredRight, false);
    // Half the ascent below the centre is roughly the foot of the letters, and 1.5 more keeps the
    // line clear of them. With an ascent of 12 and a centre at 26 the line lies at 33.5. It is as
    // wide as the measured text and ends at the same right edge.
    const float baseline = area.getCentreY() + font.getAscent() * 0.5f + 1.5f;
    g.fillRect(area.getRight() - width, baseline, width, 1.0f);
}

void TrameloLocaleSelector::resized()
{
    host->setBounds(getLocalBounds().removeFromRight(static_cast<int>(TrameloCircularGlassButton::size))
                        .withSizeKeepingCentre(static_cast<int>(TrameloCircularGlassButton::size), static_cast<int>(TrameloCircularGlassButton::size)));
}

} // namespace tramelo::widgets
