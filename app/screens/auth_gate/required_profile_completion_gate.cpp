/*
 * Shows and runs the form that collects user name, birthday, music profile, bio and consents. The
 * birthday, the choice, the ticks, one current error and the submitting flag live in the form,
 * while name and bio stay in their editors; after a change build() writes the state to the views
 * and lays out the column. Submitting checks the values locally, asks whether the name is free,
 * then stages and completes the sign-up through the account service. Flows that wait hold a weak
 * token and leave the form alone once it has expired.
 */
#include "app/screens/auth_gate/required_profile_completion_gate.h"

#include "app/core/iso8601.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/username_rules.h"
#include "app/models/music_profile_options.h"
#include "app/screens/login/auth_text_button.h"
#include "app/screens/login/sign_in_look.h"
#include "app/ui/auth_pictures.h"
#include "app/ui/button_keys.h"
#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/retranslatable.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/tramelo_auth_consent_row.h"
#include "app/widgets/tramelo_auth_inline_link.h"
#include "app/widgets/tramelo_auth_page_scaffold.h"
#include "app/widgets/tramelo_brand_lockup.h"
#include "app/widgets/tramelo_circular_glass_button.h"
#include "app/widgets/tramelo_field_action_icon_button.h"
#include "app/widgets/tramelo_glass_divider.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "app/widgets/tramelo_glass_panel.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "app/widgets/tramelo_glass_text_field_row.h"
#include "app/widgets/tramelo_locale_selector.h"
#include "embedding/common/required_services.h"

#include <cmath>
#include <cstdio>

namespace tramelo
{
namespace profile_form_parts
{
const char* const consentMessage = "Please agree to the Terms of Service and Privacy Policy.";
// slotOf() knows this message by its opening words "You must be at least ", so a new wording must
// keep them, or the error moves from the name panel to the general line.
const char* const ageMessage = "You must be at least 13 years old to use Tramelo.";
const char* const musicMessage = "Please choose what you use Tramelo for.";
const char* const bioMessage = "Bio must be 160 characters or fewer.";
const char* const unfinishedMessage = "Tramelo could not finish creating your account. Please try again.";

// The form keeps its own messages as their source texts and translates them
// when it shows them, so a change of language reaches them; an error given
// already translated is known by its translation.
bool isMessage(const std::string& error, const char* source)
{
    return error == source || error == ui::tr(source).toStdString();
}

constexpr float columnWidth = 348.0f;
constexpr float anchorHeight = 52.0f;
constexpr float bioHeight = 120.0f;

// Treats a missing text and one of blanks alike, so callers test one case; anything else comes
// back trimmed.
std::optional<std::string> nonBlank(const std::optional<std::string>& text)
{
    if (! text.has_value() || isBlank(*text))
        return std::nullopt;
    return trimmed(*text);
}

// A date of the same month and day some years back; 29 February of a
// non-leap year becomes 1 March.
widgets::CalendarDate yearsBefore(widgets::CalendarDate day, int years)
{
    // Only the year is moved, which can give a day that does not exist: 2024-02-29 less 13 years
    // is 2011-02-29, not ok(), so the result is 2011-03-01.
    const auto year = day.year() - std::chrono::years(years);
    const widgets::CalendarDate same = year / day.month() / day.day();
    if (same.ok())
        return same;
    return year / std::chrono::March / 1;
}

// The form's inline error: one translated line in orange.
std::unique_ptr<juce::Label> makeSlot()
{
    auto label = std::make_unique<juce::Label>();
    label->setFont(juce::Font(12.0f));
    label->setColour(juce::Label::textColourId, sign_in_look::warning);
    label->setJustificationType(juce::Justification::centred);
    // Without the label's own border the text gets the full height of its slot, 16 or 32 pixels in
    // layoutContent().
    label->setBorderSize({});
    label->setInterceptsMouseClicks(false, false);
    return label;
}

// The order is tied to the constructor, which adds the music heading first and the bio heading
// second. build() pairs them by index and also names the bio editor with entry 1.
const char* const headingTexts[] = { "What describes you best?", "Bio" };

std::unique_ptr<juce::Label> makeHeading()
{
    auto label = std::make_unique<juce::Label>();
    sign_in_look::styleLine(*label, 15.0f, true, 0.95f);
    label->setInterceptsMouseClicks(false, false);
    return label;
}

// The clear button of the birthday field: a small cross.
class ClearGlyph final : public juce::Component
{
public:
    explicit ClearGlyph(std::function<void()> action) : onPressed(std::move(action))
    {
        setAccessible(true);
        setMouseCursor(juce::MouseCursor::PointingHandCursor);
    }
    // Locking leaves the cross visible but dimmed, takes it out of the keyboard's focus order and
    // makes mouseUp() and keyPressed() ignore input. Whether it shows at all is decided in build()
    // by the birthday.
    void setActive(bool active)
    {
        enabled = active;
        setWantsKeyboardFocus(active);
        setAlpha(active ? 1.0f : 0.45f);
    }
    void paint(juce::Graphics& g) override
    {
        const auto box = getLocalBounds().toFloat().withSizeKeepingCentre(10.0f, 10.0f);
        g.setColour(sign_in_look::text.withAlpha(0.8f));
        g.drawLine({ box.getTopLeft(), box.getBottomRight() }, 1.6f);
        g.drawLine({ box.getBottomLeft(), box.getTopRight() }, 1.6f);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // The press counts when the button is released inside the bounds, so dragging off the
        // cross before letting go cancels it.
        if (enabled && onPressed && ! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            onPressed();
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        return keys.takePress(key, enabled && onPressed, [this] { onPressed(); });
    }
    void focusGained(FocusChangeType) override { keys.focusGained(); }

private:
    std::function<void()> onPressed;
    bool enabled = true;
    ui::ButtonKeys keys { *this };
};

// The birthday field's trailing buttons side by side.
class TrailingPair final : public sign_in_look::OwningParent
{
public:
    void resized() override
    {
        auto area = getLocalBounds();
        // Runs from the last child to the first, so the last one added sits at the right edge.
        // With a birthday set the cross stands left of the calendar; without one the hidden cross
        // is skipped and the calendar fills the single place.
        for (int i = getNumChildComponents() - 1; i >= 0; --i)
            if (auto* child = getChildComponent(i); child->isVisible())
                child->setBounds(area.removeFromRight(widgets::TrameloFieldActionIconButton::size));
    }
};

// The user name row, a divider and the birthday row.
class NameRows final : public sign_in_look::OwningParent
{
public:
    void resized() override
    {
        int y = 0;
        for (auto* child : getChildren())
        {
            // The divider is told from the field rows by its type and gets one pixel. Two rows and
            // a divider make the height of twice the row height plus 1 that layoutContent() gives
            // the panel.
            const int h = dynamic_cast<widgets::TrameloGlassDivider*>(child) != nullptr ? 1 : static_cast<int>(widgets::TrameloGlassTextFieldRow::height);
            child->setBounds(0, y, getWidth(), h);
            y += h;
        }
    }
};

class BioHolder final : public juce::Component
{
public:
    BioHolder()
    {
        editor.setMultiLine(true, true);
        editor.setReturnKeyStartsNewLine(true);
        // The editor counts characters, while submitFlow() measures UTF-16 units. Under a limit of
        // 160, 81 emoji of two units each can be typed here but measure 162 there, so the later
        // check is needed too.
        editor.setInputRestrictions(static_cast<int>(RequiredProfileRules::maxBioLength));
        editor.setFont(juce::Font(15.0f));
        editor.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
        editor.setColour(juce::TextEditor::textColourId, sign_in_look::text);
        editor.setScrollbarsShown(true);
        addAndMakeVisible(editor);
    }
    void resized() override { editor.setBounds(getLocalBounds().reduced(16, 10)); }

    juce::TextEditor editor;
};
} // namespace profile_form_parts

// --- Rules -----------------------------------------------------------------------

RequiredProfileRules::Date RequiredProfileRules::latestAllowedBirthdate(Date today)
{
    // Whoever turns 13 today is old enough: for 2024-06-15 the latest date is 2011-06-15 itself.
    return profile_form_parts::yearsBefore(today, 13);
}

RequiredProfileRules::Date RequiredProfileRules::earliestSelectableBirthdate(Date today)
{
    // Counts 120 years back from the latest allowed year and starts at that year's first day: for
    // 2024-06-15 the latest year is 2011, which gives 1891-01-01.
    return (latestAllowedBirthdate(today).year() - std::chrono::years(120)) / std::chrono::January / 1;
}

RequiredProfileRules::Date RequiredProfileRules::defaultBirthdateForPicker(Date today)
{
    // The comparison goes through sys_days, a plain day count, so std::clamp can order the dates.
    // For 2024-06-15 the wanted date is 2006-06-15, which lies between 1891-01-01 and 2011-06-15
    // and is kept.
    const auto wanted = std::chrono::sys_days(profile_form_parts::yearsBefore(today, 18));
    const auto low = std::chrono::sys_days(earliestSelectableBirthdate(today));
    const auto high = std::chrono::sys_days(latestAllowedBirthdate(today));
    return Date(std::clamp(wanted, low, high));
}

std::string RequiredProfileRules::formatBirthdate(Date date)
{
    // Month and day are padded to two digits, so 1 March 2011 becomes 2011-03-01, the form
    // parseBirthdate() reads back to the same date.
    char text[24];
    std::snprintf(text, sizeof(text), "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return text;
}

std::optional<RequiredProfileRules::Date> RequiredProfileRules::parseBirthdate(std::string_view text)
{
    const auto value = trimmed(text);
    if (value.empty())
        return std::nullopt;
    // A text without a zone names its calendar date itself: read as local time
    // and moved to UTC it would become the day before east of Greenwich (or
    // after, west of it), and each save would then move the birthday again.
    const auto timeAt = value.find_first_of("Tt ");
    // The search for a zone starts at the time part, because the hyphens of the date itself would
    // otherwise pass for an offset. "2001-05-04" has no time part and is read as
    // "2001-05-04T00:00Z"; "2001-05-04T10:00" just gets a "Z".
    const bool hasZone = timeAt != std::string::npos && value.find_first_of("Zz+-", timeAt) != std::string::npos;
    const auto ms = parseIso8601(hasZone ? value : timeAt == std::string::npos ? value + "T00:00Z" : value + "Z");
    if (! ms.has_value())
        return std::nullopt;
    // Floor, not truncation, keeps dates before 1970 right: 1969-12-31T23:00Z is -3600000 ms and
    // floors to 1969-12-31, where rounding towards zero would give 1970-01-01. A text with an
    // offset is dated by its UTC day.
    return Date(std::chrono::floor<std::chrono::days>(std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(*ms))));
}

RequiredProfileRules::Date RequiredProfileRules::utcDateOf(AuthClock::time_point time)
{
    // "Today" is the UTC day, so near midnight it can differ from the user's local date. The
    // picker's bounds and the age check on submit both start from it and therefore agree.
    return Date(std::chrono::floor<std::chrono::days>(std::chrono::time_point_cast<std::chrono::system_clock::duration>(time)));
}

bool RequiredProfileRules::hasAcceptedLegalTerms(const AppUserSnapshot& profile)
{
    // Acceptance needs all three: both versions non-blank and a time. A profile with one version
    // missing counts as not accepted.
    return ! isBlank(profile.acceptedTermsVersion.value_or(std::string())) && ! isBlank(profile.acceptedPrivacyVersion.value_or(std::string()))
           && profile.acceptedAt.has_value();
}

// Sorts an error text to the line that shows it. The music and bio messages are matched whole, in
// English or translated; then a text naming the username, or the age message, goes to the line
// under the name panel, which also holds the birthday. The consent message is kept out of that
// test and ends in the general line with whatever else is left.
RequiredProfileRules::ErrorSlot RequiredProfileRules::slotOf(const std::string& error)
{
    using namespace profile_form_parts;
    const auto e = trimmed(error);
    if (e.empty())
        return ErrorSlot::none;
    if (isMessage(e, musicMessage))
        return ErrorSlot::music;
    if (isMessage(e, bioMessage))
        return ErrorSlot::bio;
    if (! isMessage(e, consentMessage) && (lowerTrimmed(e).find("username") != std::string::npos || e.rfind("You must be at least ", 0) == 0))
        return ErrorSlot::username;
    return ErrorSlot::general;
}

// --- Views -----------------------------------------------------------------------

// The scrolled column; its children are the form's views, handed over to it.
class RequiredProfileCompletionGate::Content final : public sign_in_look::AdoptingColumn
{
};

// The glass anchor of the music-profile menu: the chosen label or "Select
// one" dimmed, and a chevron turned half a turn while the menu is closed.
class RequiredProfileCompletionGate::MusicAnchor final : public juce::Component
{
public:
    explicit MusicAnchor(std::function<void()> onTapToUse) : onTap(std::move(onTapToUse))
    {
        setAccessible(true);
        turn.onValue = [this](float) { repaint(); };
        // Zero stands for the closed menu and matches targetValue, so the first update() of a
        // closed menu starts no animation.
        turn.setValue(0.0f);
    }
    void update(juce::String textToShow, bool chosen, bool open, bool locked)
    {
        text = std::move(textToShow);
        hasChoice = chosen;
        enabled = ! locked;
        setWantsKeyboardFocus(enabled);
        // Readers hear it disabled while the form is locked.
        setEnabled(enabled);
        setTitle(text);
        setAlpha(locked ? 0.6f : 1.0f);
        setMouseCursor(locked ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
        const float target = open ? 1.0f : 0.0f;
        // build() calls this after every change of the form, so the turn starts only when the
        // target differs; otherwise each call would start the animation afresh. With animations
        // disabled the duration is 0.
        if (target != targetValue)
        {
            targetValue = target;
            turn.animateTo(target, ui::MediaSettings::animationsDisabled() ? 0 : 180);
        }
        repaint();
    }
    // The chevron's turn: pi while closed, 0 while open.
    float chevronAngle() const { return juce::MathConstants<float>::pi * (1.0f - turn.value()); }
    void paint(juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        ui::GlassPainter::paint(g, b, { ui::GlassPreset::card, ui::KitColours::offWhiteAt(0.30f), 24.0f, juce::Colours::white.withAlpha(0.14f), 1.0f });
        g.setColour(sign_in_look::text.withAlpha(hasChoice ? 1.0f : 0.55f));
        g.setFont(juce::Font(15.0f));
        g.drawText(text, b.reduced(22.0f, 0.0f).withTrimmedRight(24.0f), juce::Justification::centredLeft, true);
        const auto box = juce::Rectangle<float>(14.0f, 14.0f).withCentre({ b.getRight() - 30.0f, b.getCentreY() });
        juce::Graphics::ScopedSaveState saved(g);
        // The rotation applies to what is drawn next, so it comes after the text and glass; the
        // saved state undoes it at the end of paint().
        g.addTransform(juce::AffineTransform::rotation(chevronAngle(), box.getCentreX(), box.getCentreY()));
        ui::drawAuthPicture(g, ui::AuthPicture::dropdown, box, sign_in_look::text);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (enabled && onTap && ! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            onTap();
    }
    // Return or Space opens the menu, as a tap does.
    bool keyPressed(const juce::KeyPress& key) override
    {
        return keys.takePress(key, enabled && onTap, [this] { onTap(); });
    }
    void focusGained(FocusChangeType) override { keys.focusGained(); }
    // A reader's press opens it as a tap does.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::pressAccessibilityHandler(*this, [this] {
            if (enabled && onTap)
                onTap();
        });
    }

private:
    std::function<void()> onTap;
    juce::String text;
    bool hasChoice = false;
    bool enabled = true;
    float targetValue = 0.0f;
    ui::AnimationController turn;
    ui::ButtonKeys keys { *this };
};

// The consent rows in a rounded block whose border turns orange with the consent error.
class RequiredProfileCompletionGate::ConsentBlock final : public sign_in_look::OwningParent
{
public:
    ConsentBlock()
    {
        border.onValue = [this](float) { repaint(); };
    }
    void setWarning(bool warning)
    {
        const float target = warning ? 1.0f : 0.0f;
        // As with the anchor, an unchanged state must not restart the 160 ms fade, because build()
        // repeats this call.
        if (target != targetValue)
        {
            targetValue = target;
            border.animateTo(target, ui::MediaSettings::animationsDisabled() ? 0 : 160);
        }
    }
    // Reads the target rather than the fading value, so the answer changes at once and does not
    // wait for the animation.
    bool isWarning() const noexcept { return targetValue > 0.5f; }
    // Has to follow the same sums as resized(): 12 pixels at each side, 8 above, and 8 after each
    // row. Three rows of 24 need 8 + 3 * 32 = 104; if the two methods differ, the last row is cut
    // off or a gap remains.
    float preferredHeight(float width) const
    {
        float h = 8.0f;
        for (auto* child : getChildren())
            h += ui::preferredHeightOf(*child, width - 24.0f) + 8.0f;
        return h;
    }
    void resized() override
    {
        float y = 8.0f;
        const float width = static_cast<float>(getWidth()) - 24.0f;
        for (int i = 0; i < getNumChildComponents(); ++i)
        {
            auto* child = getChildComponent(i);
            // The height is asked for at the full row width even for the narrower last row,
            // because preferredHeight() reserved it that way.
            const float h = ui::preferredHeightOf(*child, width);
            // The last row, "Agree to all.", is narrower and centred.
            const float w = i == getNumChildComponents() - 1 ? 136.0f : width;
            child->setBounds(juce::Rectangle<float>((static_cast<float>(getWidth()) - w) / 2.0f, y, w, h).toNearestInt());
            y += h + 8.0f;
        }
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(sign_in_look::warning.withAlpha(0.72f * border.value()));
        g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(0.5f), 18.0f, 1.0f);
    }

private:
    ui::AnimationController border;
    float targetValue = 0.0f;
};

RequiredProfileCompletionGate::RequiredProfileCompletionGate(AppUserService& appUserToUse, Services servicesToUse, Inputs initial)
    : appUser(appUserToUse), services(std::move(servicesToUse)), inputs(std::move(initial))
{
    using namespace widgets;
    using namespace profile_form_parts;
    // Without the backend's address the user name would never be checked.
    requireServices("The required profile form", { { static_cast<bool>(services.apiBaseUrl), "apiBaseUrl" } });
    if (! services.pickBirthdate)
        services.pickBirthdate = [](const juce::Component& context, CalendarDate first, juce::String title, CalendarDate initialDate, CalendarDate last) {
            return PlatformBirthdatePicker::show(context, first, std::move(title), initialDate, last);
        };
    if (services.http == nullptr)
        services.http = std::make_shared<CurlHttpClient>();

    auto column = std::make_unique<Content>();
    // The raw pointer is taken before the column moves into the page. The scaffold later takes the
    // page, so these pointers hold as long as the form keeps the scaffold.
    content = column.get();
    auto page = sign_in_look::scrolledPage(std::move(column), viewport);
    const auto own = [this](auto component) { return content->adopt(std::move(component), true); };

    // The lockup must be adopted first: layoutContent() finds it as child 0 of the column.
    own(std::make_unique<TrameloBrandLockup>(false));
    {
        auto rows = std::make_unique<NameRows>();
        TrameloGlassTextFieldRow::Options nameOptions;
        nameOptions.actionNext = true;
        nameOptions.onChanged = [this](const juce::String&) {
            // Typing takes away a standing error. Without one there is nothing to clear, and the
            // test spares a full build() for each keystroke.
            if (error.has_value())
                setError(std::nullopt);
        };
        auto name = std::make_unique<TrameloGlassTextFieldRow>(std::move(nameOptions));
        usernameRow = name.get();
        rows->addAndMakeVisible(*name.release());
        rows->addAndMakeVisible(*std::make_unique<TrameloGlassDivider>().release());
        TrameloGlassTextFieldRow::Options birthdayOptions;
        // The date cannot be typed; a tap on the row opens the picker, as the calendar button
        // does.
        birthdayOptions.readOnly = true;
        birthdayOptions.onTap = [this] { pickBirthdate(); };
        auto birthday = std::make_unique<TrameloGlassTextFieldRow>(std::move(birthdayOptions));
        birthdayRow = birthday.get();
        rows->addAndMakeVisible(*birthday.release());
        auto trailing = std::make_unique<TrailingPair>();
        auto clear = std::make_unique<ClearGlyph>([this] { clearBirthdate(); });
        clearButton = clear.get();
        // Added hidden, since build() shows the cross once a birthday is set.
        trailing->addChildComponent(*clear.release());
        auto calendar = std::make_unique<TrameloFieldActionIconButton>("assets/auth/calendar_icon.png", juce::String(), [this] { pickBirthdate(); });
        calendar->setComponentID("profile-birthday-calendar-action");
        calendarAction = calendar.get();
        trailing->addAndMakeVisible(*calendar.release());
        // The form owns this view and the row just gets a pointer to it, which is why the
        // destructor has to detach it.
        birthdayTrailing = std::move(trailing);
        birthdayRow->setTrailing(birthdayTrailing.get());
        namePanel = own(std::make_unique<TrameloGlassPanel>(std::move(rows), juce::Colours::white.withAlpha(0.14f)));
    }
    // The order in which the four slots are pushed is their meaning: 0 name, 1 music, 2 bio, 3
    // general. build(), shownError() and layoutContent() use these indices, so a slot added in
    // between shifts all of them.
    slots.push_back(own(makeSlot()));
    generateButton = own(std::make_unique<AuthTextButton>(juce::String(), juce::Justification::centredRight));
    headings.push_back(own(makeHeading()));
    musicAnchor = own(std::make_unique<MusicAnchor>([this] { openMusicMenu(); }));
    slots.push_back(own(makeSlot()));
    headings.push_back(own(makeHeading()));
    {
        auto holder = std::make_unique<BioHolder>();
        bioEditor = &holder->editor;
        bioEditor->onTextChange = [this] {
            if (error.has_value())
                setError(std::nullopt);
        };
        bioPanel = own(std::make_unique<TrameloGlassPanel>(std::move(holder), juce::Colours::white.withAlpha(0.14f)));
    }
    {
        auto block = std::make_unique<ConsentBlock>();
        auto marketing = std::make_unique<TrameloAuthConsentRow>(false, nullptr, "I agree to receive marketing and promotional material.");
        marketingRow = marketing.get();
        block->addAndMakeVisible(*marketing.release());
        // The call also fills termsLink and privacyLink, which build() later gives their actions.
        auto termsConsent = makeLegalTermsConsentRow(termsLink, privacyLink);
        termsRow = termsConsent.get();
        block->addAndMakeVisible(*termsConsent.release());
        // Must stay the last row of the block, because ConsentBlock::resized() makes the last
        // child the narrow, centred one.
        auto all = std::make_unique<TrameloAuthConsentRow>(false, nullptr, "Agree to all.");
        agreeAllRow = all.get();
        block->addAndMakeVisible(*all.release());
        consentBlock = own(std::move(block));
    }
    slots.push_back(own(makeSlot()));
    slots.push_back(own(makeSlot()));
    doneButton = own(std::make_unique<TrameloGlassPillButton>(ui::tr("Done"), nullptr, 124.0f, false, sign_in_look::blueTint));

    backButton = std::make_unique<TrameloAuthBackCircleButton>(nullptr);
    // The back button and the language selector go on the page, not in the scrolled column, so
    // they keep their place while the form scrolls.
    page->addAndMakeVisible(*backButton);
    if (services.screens.localeProvider != nullptr)
    {
        localeSelector = std::make_unique<TrameloLocaleSelector>(*services.screens.localeProvider, [this](const Locale& locale) {
            run(appUser.stageLocalePreference(locale.languageCode));
        });
        page->addAndMakeVisible(*localeSelector);
    }
    scaffold = std::make_unique<TrameloAuthPageScaffold>(std::move(page), false, services.screens.displaySize);
    addAndMakeVisible(*scaffold);

    // Initial values.
    const auto& profile = inputs.profile;
    const auto name = trimmed(profile.username.value_or(std::string()));
    // A stored name wins; a blank or missing one is replaced by a suggestion made from the account
    // and the profile, which the user can overwrite.
    usernameRow->setText(juce::String::fromUTF8((name.empty() ? UsernameRules::suggest(inputs.user, profile) : name).c_str()));
    birthdate = RequiredProfileRules::parseBirthdate(profile.birthdate.value_or(std::string()));
    if (const auto music = nonBlank(profile.musicProfile))
        musicProfile = lowerTrimmed(*music);
    // The false keeps the editor from announcing the change, so filling in the stored bio does not
    // count as typing.
    bioEditor->setText(juce::String::fromUTF8(trimmed(profile.bio.value_or(std::string())).c_str()), false);
    acceptedLegalTerms = RequiredProfileRules::hasAcceptedLegalTerms(profile);
    newsletterOptIn = profile.newsletterOptIn;
    // An error already present in the first inputs is not shown; update() brings up one that
    // differs from it.
    error.reset();
    // A language chosen here or anywhere shows at once; what was entered stays.
    if (services.screens.localeProvider != nullptr)
        localeSubscription = services.screens.localeProvider->listen([this] {
            ui::retranslateTree(*this);
            build();
            resized();
        });
    // Comes last because build() uses every view pointer set above. The form has no size yet, so
    // layoutContent() returns early until resized() runs.
    build();
}

RequiredProfileCompletionGate::~RequiredProfileCompletionGate()
{
    *alive = false;
    // The row may be destroyed after the trailing view, depending on the order of the members, so
    // it must let go of its pointer while both still exist.
    birthdayRow->setTrailing(nullptr);
}

// Takes over new inputs without touching what the user entered: name, birthday, music choice, bio
// and newsletter tick stay. Two things can change besides the inputs, the terms tick and the shown
// error.
void RequiredProfileCompletionGate::update(Inputs next)
{
    // Copied before the inputs are replaced, as the test for a new error needs the old text.
    const auto previousError = inputs.errorText;
    inputs = std::move(next);
    // Goes one way, from not accepted to accepted. A profile that arrives without acceptance does
    // not remove a tick the user has just set.
    if (! acceptedLegalTerms && RequiredProfileRules::hasAcceptedLegalTerms(inputs.profile))
        acceptedLegalTerms = true;
    // Shows an outside error when it is new and not blank, so one the user has cleared by typing
    // does not return with the next update. During a submit it is held back, because submitFlow()
    // sets the error itself at the end. An error that disappears from the inputs does not clear
    // the one shown.
    if (inputs.errorText != previousError && inputs.errorText.has_value() && ! isBlank(*inputs.errorText) && ! submitting)
        error = inputs.errorText;
    build();
}

// The usual way to change the error: every call rebuilds, so callers that have just changed other
// state need no build() of their own. Pass nullopt to clear it.
void RequiredProfileCompletionGate::setError(std::optional<std::string> text)
{
    error = std::move(text);
    build();
}

RequiredProfileRules::ErrorSlot RequiredProfileCompletionGate::errorSlot() const
{
    return RequiredProfileRules::slotOf(error.value_or(std::string()));
}

juce::String RequiredProfileCompletionGate::shownError(RequiredProfileRules::ErrorSlot slot) const
{
    using Slot = RequiredProfileRules::ErrorSlot;
    // The indices are those of the slots vector; -1 means there is no error and yields an empty
    // text, as does a slot that is hidden.
    const int index = slot == Slot::username ? 0 : slot == Slot::music ? 1 : slot == Slot::bio ? 2 : slot == Slot::general ? 3 : -1;
    if (index < 0 || ! slots[static_cast<std::size_t>(index)]->isVisible())
        return {};
    return slots[static_cast<std::size_t>(index)]->getText();
}

bool RequiredProfileCompletionGate::isUsernamePanelWarning() const
{
    return errorSlot() == RequiredProfileRules::ErrorSlot::username;
}

juce::Component& RequiredProfileCompletionGate::getMusicAnchor() noexcept
{
    return *musicAnchor;
}

bool RequiredProfileCompletionGate::isConsentBlockShown() const
{
    return consentBlock->isVisible();
}

juce::String RequiredProfileCompletionGate::musicAnchorText() const
{
    const auto label = musicProfileLabel(musicProfile);
    // An id without a known label, or no id at all, reads "Select one"; build() dims the text by
    // the same test.
    return label.empty() ? ui::tr("Select one") : ui::tr(label.c_str());
}

std::string RequiredProfileCompletionGate::languageCode() const
{
    return services.screens.locale().languageCode;
}

void RequiredProfileCompletionGate::run(async::Task<> task)
{
    // Finished tasks are dropped; the running ones live as long as the form.
    std::erase_if(running, [](const async::Task<>& t) { return t.isDone(); });
    if (! task.isDone())
        running.push_back(std::move(task));
}

// Writes the whole state of the form to its views and changes none of that state, so it may be
// called again at any time. Controls get an empty action while the form is locked, which is how a
// running submit keeps values from being changed.
void RequiredProfileCompletionGate::build()
{
    using Slot = RequiredProfileRules::ErrorSlot;
    const bool locked = isLocked();
    const bool hasBirthday = birthdate.has_value();
    // Every text is taken here, so a change of language reaches them all.
    usernameRow->setLabel(ui::tr("Username"));
    birthdayRow->setLabel(ui::tr("Birthday (yyyy.mm.dd)"));
    calendarAction->setTitle(ui::tr("Select birthday"));
    clearButton->setTitle(ui::tr("Clear"));
    for (std::size_t i = 0; i < headings.size(); ++i)
        headings[i]->setText(ui::tr(profile_form_parts::headingTexts[i]), juce::dontSendNotification);
    bioEditor->setTextToShowWhenEmpty(ui::tr("Tell people a bit about yourself"), sign_in_look::text.withAlpha(0.45f));
    // The heading above it is only a label beside it: the field is named by it.
    bioEditor->setTitle(ui::tr(profile_form_parts::headingTexts[1]));
    birthdayRow->setText(hasBirthday ? juce::String(RequiredProfileRules::formatBirthdate(*birthdate)) : juce::String());
    birthdayRow->setEnabled(! locked);
    clearButton->setVisible(hasBirthday);
    static_cast<profile_form_parts::ClearGlyph*>(clearButton)->setActive(! locked);
    static_cast<widgets::TrameloFieldActionIconButton*>(calendarAction)->setAction(locked ? std::function<void()>() : [this] { pickBirthdate(); });
    // The row gives its trailing view the width that view has.
    const int buttons = hasBirthday ? 2 : 1;
    birthdayTrailing->setSize(buttons * widgets::TrameloFieldActionIconButton::size, widgets::TrameloFieldActionIconButton::size);
    // Called directly because resizing the trailing view does not itself lay out the row, and the
    // text must make room for one button or two.
    birthdayRow->resized();
    generateButton->update(ui::tr("Generate username"), locked ? std::function<void()>() : [this] { generateUsername(); });
    musicAnchor->update(musicAnchorText(), ! musicProfileLabel(musicProfile).empty(), musicMenuOpen, locked);
    bioEditor->setReadOnly(locked);
    bioEditor->setEnabled(! locked);

    const auto slot = errorSlot();
    const auto shown = ui::trAccountMessage(juce::String::fromUTF8(trimmed(error.value_or(std::string())).c_str()));
    // Must list the slots in the order the constructor pushed them. There is one error at a time,
    // so at most one line is visible and the others are emptied as well as hidden.
    const Slot order[] = { Slot::username, Slot::music, Slot::bio, Slot::general };
    for (std::size_t i = 0; i < 4; ++i)
    {
        slots[i]->setText(slot == order[i] ? shown : juce::String(), juce::dontSendNotification);
        slots[i]->setVisible(slot == order[i]);
    }
    namePanel->setBorderColour(slot == Slot::username ? sign_in_look::warning.withAlpha(0.72f) : juce::Colours::white.withAlpha(0.14f));

    const bool consent = requiresConsent();
    consentBlock->setVisible(consent);
    // The block turns orange for the consent message alone. Its text goes to the general line, so
    // with that error slot 3 shows the message while the border marks where to act.
    consentBlock->setWarning(profile_form_parts::isMessage(trimmed(error.value_or(std::string())), profile_form_parts::consentMessage));
    // Wraps a change of a tick: first the flag is set, then setError() clears the error and
    // rebuilds, so the rows read the new value. A locked form gets an empty function instead.
    const auto consentAction = [this, locked](std::function<void(bool)> change) {
        return locked ? std::function<void(bool)>() : [this, change](bool value) {
            change(value);
            setError(std::nullopt);
        };
    };
    marketingRow->update(newsletterOptIn, consentAction([this](bool v) { newsletterOptIn = v; }));
    termsRow->update(acceptedLegalTerms, consentAction([this](bool v) { acceptedLegalTerms = v; }));
    // This tick has no state of its own; it shows terms and newsletter together. With just the
    // terms accepted it is unticked, setting it ticks both, and clearing it clears both.
    agreeAllRow->update(acceptedLegalTerms && newsletterOptIn, consentAction([this](bool v) {
        acceptedLegalTerms = v;
        newsletterOptIn = v;
    }));
    termsLink->setAction(locked ? std::function<void()>() : [this] { run(openLegalUrl("/terms")); });
    privacyLink->setAction(locked ? std::function<void()>() : [this] { run(openLegalUrl("/privacy")); });

    doneButton->update(ui::tr("Done"), [this] { submit(); }, locked);
    backButton->setAction(locked || ! inputs.onBack ? std::function<void()>() : inputs.onBack);
    // Last, because the error lines and the consent block may just have appeared or gone, which
    // moves everything below them.
    layoutContent();
}

void RequiredProfileCompletionGate::resized()
{
    scaffold->setBounds(getLocalBounds());
    layoutContent();
}

void RequiredProfileCompletionGate::layoutContent()
{
    using namespace profile_form_parts;
    // build() also runs while the form is being constructed, before it has a width to lay out in.
    if (viewport == nullptr || getWidth() <= 0)
        return;
    auto& page = scaffold->getBody();
    const auto area = page.getLocalBounds().toFloat();
    const float keyboard = ui::MediaSettings::current().keyboardBottomInset;
    // The viewport ends above the on-screen keyboard, so the lower fields can be scrolled into
    // view while typing.
    viewport->setBounds(area.withTrimmedBottom(keyboard).toNearestInt());
    backButton->setBounds(juce::Rectangle<float>(16.0f, 16.0f, widgets::TrameloCircularGlassButton::size, widgets::TrameloCircularGlassButton::size).toNearestInt());
    if (localeSelector != nullptr)
        localeSelector->setBounds(juce::Rectangle<float>(area.getRight() - 16.0f - 96.0f, 16.0f, 96.0f, widgets::TrameloCircularGlassButton::size).toNearestInt());

    // At most 348 wide and centred: a page of 390 gives x = 21, a page of 320 uses its full width
    // with x = 0.
    const float width = juce::jmin(columnWidth, area.getWidth());
    const float x = (area.getWidth() - width) / 2.0f;
    float y = 88.0f;
    // Puts a view at y and moves y past it and its gap. A hidden view takes neither height nor
    // gap, so the rest moves up. A negative width or position means the column's own: the Done
    // button, 124 wide in a column of 348 at x = 21, lands at 133.
    const auto place = [&](juce::Component* c, float h, float gapAfter, float w = -1.0f, float atX = -1.0f) {
        if (c == nullptr || ! c->isVisible())
            return;
        const float cw = w < 0.0f ? width : w;
        c->setBounds(juce::Rectangle<float>(atX < 0.0f ? x + (width - cw) / 2.0f : atX, y, cw, h).toNearestInt());
        y += h + gapAfter;
    };
    auto* lockup = content->getChildComponent(0);
    place(lockup, ui::preferredHeightOf(*lockup, width), 24.0f);
    place(namePanel, widgets::TrameloGlassTextFieldRow::height * 2.0f + 1.0f, 8.0f);
    place(slots[0], 16.0f, 6.0f);
    place(generateButton, 28.0f, 14.0f);
    place(headings[0], 22.0f, 10.0f);
    place(musicAnchor, anchorHeight, 8.0f);
    place(slots[1], 16.0f, 6.0f);
    place(headings[1], 22.0f, 10.0f);
    place(bioPanel, bioHeight, 14.0f);
    if (consentBlock->isVisible())
        place(consentBlock, consentBlock->preferredHeight(width), 12.0f);
    // The bio line stands below the consent block, away from its editor, next to the general line.
    place(slots[2], 16.0f, 6.0f);
    place(slots[3], 32.0f, 8.0f);
    place(doneButton, widgets::TrameloGlassPillButton::height, 36.0f, 124.0f);
    // At least as high as the part above the keyboard, so a short form still fills the view: with
    // 800 high and a keyboard of 300 the minimum is 500. Rounding up keeps the last pixels within
    // reach of scrolling.
    content->setSize(static_cast<int>(area.getWidth()), static_cast<int>(std::ceil(std::max(y, area.getHeight() - keyboard))));
}

// --- Actions ---------------------------------------------------------------------

void RequiredProfileCompletionGate::pickBirthdate()
{
    if (! isLocked())
        run(pickBirthdateFlow());
}

async::Task<> RequiredProfileCompletionGate::pickBirthdateFlow()
{
    // Taken before the wait, since the form can be gone when the dialog closes. After each wait
    // the token must be tested before any member is touched.
    const std::weak_ptr<bool> weak = alive;
    const auto today = RequiredProfileRules::utcDateOf(services.screens.currentTime());
    const auto first = RequiredProfileRules::earliestSelectableBirthdate(today);
    const auto last = RequiredProfileRules::latestAllowedBirthdate(today);
    auto initial = birthdate.value_or(RequiredProfileRules::defaultBirthdateForPicker(today));
    // The dialog needs its initial date inside its bounds; a stored birthday
    // outside them opens at the nearer bound.
    initial = widgets::CalendarDate(std::clamp(std::chrono::sys_days(initial), std::chrono::sys_days(first), std::chrono::sys_days(last)));
    const auto picked = co_await services.pickBirthdate(*this, first, ui::tr("Select birthday"), initial, last);
    // Closing the dialog without a date leaves the birthday and any standing error as they were.
    if (weak.expired() || ! picked.has_value())
        co_return;
    birthdate = *picked;
    setError(std::nullopt);
}

void RequiredProfileCompletionGate::clearBirthdate()
{
    if (isLocked())
        return;
    birthdate.reset();
    setError(std::nullopt);
}

void RequiredProfileCompletionGate::chooseMusicProfile(const std::string& id)
{
    musicProfile = id;
    musicMenuOpen = false;
    setError(std::nullopt);
}

void RequiredProfileCompletionGate::openMusicMenu()
{
    // The open flag stops a second menu from being opened over the first.
    if (! isLocked() && ! musicMenuOpen)
        run(openMusicMenuFlow());
}

namespace profile_form_parts
{
// The menu's items, one per option; the chosen one semi-bold with a check
// mark, the keys' highlight a faint fill.
class MusicMenu final : public juce::Component, public widgets::DropdownRows
{
public:
    static constexpr float itemHeight = 44.0f;

    explicit MusicMenu(std::optional<std::string> chosenId) : chosen(std::move(chosenId))
    {
        // The 8 extra pixels are 4 above and 4 below the rows: five options would need 228.
        // paint() and mouseUp() both start from the same 4.
        setSize(260, static_cast<int>(itemHeight * static_cast<float>(musicProfileOptions.size())) + 8);
    }
    void paint(juce::Graphics& g) override
    {
        float y = 4.0f;
        for (const auto& option : musicProfileOptions)
        {
            const bool isChosen = chosen.has_value() && *chosen == option.id;
            const auto row = juce::Rectangle<float>(0.0f, y, static_cast<float>(getWidth()), itemHeight).reduced(18.0f, 0.0f);
            // The loop has no counter, so the row number comes from the option's place in the
            // array.
            if (highlightedRow() == static_cast<int>(&option - musicProfileOptions.data()))
            {
                g.setColour(juce::Colour(0xFF101114).withAlpha(0.08f));
                g.fillRoundedRectangle(row.expanded(10.0f, -3.0f), 16.0f);
            }
            g.setColour(juce::Colour(0xFF101114));
            g.setFont(juce::Font(15.0f, isChosen ? juce::Font::bold : juce::Font::plain));
            g.drawText(ui::tr(std::string(option.label).c_str()), row.withTrimmedRight(22.0f), juce::Justification::centredLeft, true);
            if (isChosen)
                ui::drawAuthPicture(g, ui::AuthPicture::tick, juce::Rectangle<float>(16.0f, 16.0f).withCentre({ row.getRight() - 8.0f, row.getCentreY() }), juce::Colour(0xFF101114));
            y += itemHeight;
        }
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // Undoes the layout of paint(): y = 100 gives 96 / 44, so row 2. The 4 pixels at the top
        // truncate to 0 and count as the first row; those at the bottom give an index past the
        // last option and are refused.
        const int index = static_cast<int>((e.position.y - 4.0f) / itemHeight);
        if (index >= 0 && index < static_cast<int>(musicProfileOptions.size()) && ! ui::isSecondaryClick(e)
            && getLocalBounds().contains(e.getPosition()))
            chooseRow(index);
    }

private:
    int rowCount() const override { return static_cast<int>(musicProfileOptions.size()); }
    // Closes the menu with the option's id as its result, which is what openMusicMenuFlow() waits
    // for. Clicks and keys both end here.
    void chooseRow(int row) override { ui::Route::popFrom(*this, std::string(musicProfileOptions[static_cast<std::size_t>(row)].id)); }
    void highlightChanged() override { repaint(); }

    std::optional<std::string> chosen;
};
} // namespace profile_form_parts

async::Task<> RequiredProfileCompletionGate::openMusicMenuFlow()
{
    const std::weak_ptr<bool> weak = alive;
    // Set before build(), so the chevron turns as the menu opens, and openMusicMenu() refuses
    // another one meanwhile.
    musicMenuOpen = true;
    build();
    widgets::GlassDropdownOptions options;
    options.minWidth = 260.0f;
    options.attach = widgets::GlassDropdownPlacement::Attach::topCentre;
    const auto choice = co_await widgets::showTrameloGlassDropdown<std::string>(*musicAnchor, std::make_unique<profile_form_parts::MusicMenu>(musicProfile), options).task();
    if (weak.expired())
        co_return;
    // chooseMusicProfile() resets the open flag and rebuilds itself. A menu closed without a
    // choice has to do both here, and leaves the current choice and error alone.
    if (choice.has_value())
        chooseMusicProfile(*choice);
    else
    {
        musicMenuOpen = false;
        build();
    }
}

void RequiredProfileCompletionGate::generateUsername()
{
    if (isLocked())
        return;
    usernameRow->setText(juce::String(UsernameRules::generate()));
    setError(std::nullopt);
}

void RequiredProfileCompletionGate::submit()
{
    if (! submitting && ! inputs.isBusy)
        run(submitFlow());
}

// Checks consent, name, age, music choice and bio in that order and stops at the first failure,
// since the form shows one error. These checks run before the submitting flag is set, so their
// early returns have nothing to unlock; after that, each path on which the form still exists must
// reset it.
async::Task<> RequiredProfileCompletionGate::submitFlow()
{
    using namespace profile_form_parts;
    const std::weak_ptr<bool> weak = alive;
    if (submitting || inputs.isBusy)
        co_return;
    if (! acceptedLegalTerms)
    {
        setError(std::string(consentMessage));
        co_return;
    }
    // The checked and sent name is trimmed and in lower case: " Ana_B " becomes "ana_b". The field
    // keeps what was typed.
    const auto username = lowerTrimmed(usernameRow->getText().toStdString());
    if (const auto invalid = UsernameRules::validate(username))
    {
        setError(*invalid);
        co_return;
    }
    const auto today = RequiredProfileRules::utcDateOf(services.screens.currentTime());
    // The birthday may be left out; one that is given must not be later than the limit. On
    // 2024-06-15 a birthday of 2011-06-15 passes and 2011-06-16 fails.
    if (birthdate.has_value() && std::chrono::sys_days(*birthdate) > std::chrono::sys_days(RequiredProfileRules::latestAllowedBirthdate(today)))
    {
        setError(std::string(ageMessage));
        co_return;
    }
    if (! musicProfile.has_value())
    {
        setError(std::string(musicMessage));
        co_return;
    }
    const auto bio = trimmed(bioEditor->getText().toStdString());
    if (utf16Length(bio) > RequiredProfileRules::maxBioLength)
    {
        setError(std::string(bioMessage));
        co_return;
    }

    const auto language = languageCode();
    // Account and profile are copied because update() can replace the inputs during the waits
    // below; the whole submit then works from one state.
    const auto user = inputs.user;
    const auto profile = inputs.profile;
    error.reset();
    // Set before the first wait and shown by build(), so a second press of Done is refused while
    // the requests run.
    submitting = true;
    build();

    // Named before the wait: GCC destroys a conditional's temporary twice
    // inside a co_await expression.
    const auto baseUrl = services.apiBaseUrl();
    const auto taken = co_await UsernameRules::checkAvailability(services.http, baseUrl, username, profile.username);
    if (weak.expired())
        co_return;
    // A value here is the message to show, and nothing has been staged yet. The user can change
    // the name and submit again.
    if (taken.has_value())
    {
        error = *taken;
        submitting = false;
        build();
        co_return;
    }

    const auto birthdayText = birthdate.has_value() ? std::optional<std::string>(RequiredProfileRules::formatBirthdate(*birthdate)) : std::nullopt;
    const auto displayName = isBlank(profile.displayName) ? user.displayName : trimmed(profile.displayName);
    // An empty bio is sent as no value rather than as an empty text.
    const auto bioValue = bio.empty() ? std::nullopt : std::optional<std::string>(bio);
    std::optional<std::string> failure;
    try
    {
        AppUserService::SignupProfile signup;
        signup.bio = bioValue;
        signup.birthdate = birthdayText;
        signup.displayName = displayName;
        signup.email = user.email;
        signup.familyName = profile.familyName;
        signup.givenName = profile.givenName;
        signup.languageCode = language;
        signup.musicProfile = musicProfile;
        signup.newsletterOptIn = newsletterOptIn;
        signup.username = username;
        // Staged first with the same values, so a failed completion can be sent again later.
        AppUserService::StagedSignup staged { signup.birthdate, signup.displayName, signup.email, signup.familyName, signup.givenName,
                                              signup.languageCode, signup.newsletterOptIn, acceptedLegalTerms, signup.username, signup.bio,
                                              signup.musicProfile, false };
        // The completion goes on when the form is dropped during the staging,
        // so it holds the service itself, not the form's reference.
        const auto service = appUser.shared_from_this();
        // No check of the token stands between the two calls, on purpose for the flow: both use
        // locals and the held service, so the completion is sent even when the form has gone.
        co_await service->stageSignupConsents(std::move(staged));
        co_await service->completeSignupProfile(std::move(signup));

        if (weak.expired())
            co_return;
        const auto& saved = appUser.snapshot();
        // Success is judged by the profile the service now holds, not by the calls returning
        // without an exception: the sign-up must be complete and have a user name. Otherwise the
        // service's last error is shown, or the general message if there is none.
        const bool complete = saved.has_value() && saved->isSignupComplete() && ! isBlank(saved->username.value_or(std::string()));
        if (! complete)
        {
            const auto last = appUser.lastError();
            failure = last.has_value() && ! isBlank(*last) ? *last : std::string(unfinishedMessage);
        }
    }
    catch (const std::exception& e)
    {
        std::string text = e.what();
        // Takes the 11 characters of the marker "Bad state: " out of the text, so "Bad state: No
        // session" is shown as "No session".
        if (const auto at = text.find("Bad state: "); at != std::string::npos)
            text.erase(at, 11);
        failure = text;
    }
    // Needed again here, because an exception skips the check inside the try block and the form
    // may have gone during those waits.
    if (weak.expired())
        co_return;
    if (failure.has_value())
        error = failure;
    // Unlocks the form after success as well as failure. It does not close itself; whoever owns it
    // decides from the services what to show next.
    submitting = false;
    build();
}

// The path is taken by value, so the coroutine keeps its own copy and does not depend on the
// caller's text. Without a legal site the address is empty and nothing is opened.
async::Task<> RequiredProfileCompletionGate::openLegalUrl(std::string path)
{
    // The result is not shown: the form stays as it is either way.
    const auto url = services.screens.legalPageUrl(path);
    if (! url.empty())
        co_await services.screens.launcher().launch(url);
}

} // namespace tramelo
