#pragma once

// The form the gate shows while the signed-in account has no finished sign-up
// or no user name: the public user name, an optional birthday, the music
// profile, an optional bio and, when the profile has not accepted them yet,
// the legal terms. "Done" checks the form, asks whether the user name is
// free, stages the sign-up data and completes the sign-up through the app
// profile service. It never leaves by itself: the gate replaces it once the
// profile is complete, and its back action (the gate's) signs out. A language
// chosen while it shows changes its texts in place.
// Message thread only; after every wait it checks that it is still alive.

#include "app/core/http_client.h"
#include "app/models/app_user_snapshot.h"
#include "app/models/auth_user_profile.h"
#include "app/providers/app_user_service.h"
#include "app/screens/auth_gate/auth_screen_services.h"
#include "app/ui/change_notifier.h"
#include "app/widgets/platform_birthdate_picker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
class AuthTextButton;

namespace widgets
{
class TrameloAuthBackCircleButton;
class TrameloAuthConsentRow;
class TrameloAuthInlineLink;
class TrameloAuthPageScaffold;
class TrameloGlassPanel;
class TrameloGlassPillButton;
class TrameloGlassTextFieldRow;
class TrameloLocaleSelector;
} // namespace widgets

// The form's rules that need no view.
struct RequiredProfileRules
{
    using Date = widgets::CalendarDate;

    static constexpr std::size_t maxBioLength = 160; // UTF-16 code units

    // Thirteen years before today (29 February rolls over to 1 March).
    static Date latestAllowedBirthdate(Date today);
    // 1 January, 120 years before the latest allowed year.
    static Date earliestSelectableBirthdate(Date today);
    // Eighteen years before today, kept between the two above.
    static Date defaultBirthdateForPicker(Date today);
    // "yyyy-mm-dd", the text shown and sent.
    static std::string formatBirthdate(Date date);
    // The UTC calendar date of an ISO-8601 date or date-time; none when unparsable.
    static std::optional<Date> parseBirthdate(std::string_view text);
    static Date utcDateOf(AuthClock::time_point time);
    // Both legal versions non-blank and an acceptance time.
    static bool hasAcceptedLegalTerms(const AppUserSnapshot& profile);

    enum class ErrorSlot
    {
        none,
        username,
        music,
        bio,
        general,
    };
    // Where an error shows; the consent, music and bio messages are compared translated.
    static ErrorSlot slotOf(const std::string& error);
};

class RequiredProfileCompletionGate final : public juce::Component
{
public:
    struct Inputs
    {
        AuthUserProfile user;
        AppUserSnapshot profile;
        bool isBusy = false;
        std::optional<std::string> errorText;
        std::function<void()> onBack; // none while busy
    };

    // Shows the birthday dialog (PlatformBirthdatePicker by default).
    using BirthdatePicker = std::function<async::Task<std::optional<widgets::CalendarDate>>(
        const juce::Component& context, widgets::CalendarDate first, juce::String title, widgets::CalendarDate initial, widgets::CalendarDate last)>;

    struct Services
    {
        AuthScreenServices screens;
        std::shared_ptr<HttpClient> http; // a CurlHttpClient when null
        std::function<std::string()> apiBaseUrl; // required
        BirthdatePicker pickBirthdate;
    };

    // Throws std::invalid_argument without services.apiBaseUrl.
    RequiredProfileCompletionGate(AppUserService& appUser, Services services, Inputs inputs);
    ~RequiredProfileCompletionGate() override;

    // New parameters from the gate's rebuild.
    void update(Inputs inputs);

    // What the form holds, for its tests.
    const std::optional<std::string>& getError() const noexcept { return error; }
    RequiredProfileRules::ErrorSlot errorSlot() const;
    // The translated text shown in each slot, empty when the slot is unused.
    juce::String shownError(RequiredProfileRules::ErrorSlot slot) const;
    const std::optional<widgets::CalendarDate>& getBirthdate() const noexcept { return birthdate; }
    const std::optional<std::string>& getMusicProfile() const noexcept { return musicProfile; }
    bool isMusicMenuOpen() const noexcept { return musicMenuOpen; }
    bool isLegalAccepted() const noexcept { return acceptedLegalTerms; }
    bool isNewsletterOptIn() const noexcept { return newsletterOptIn; }
    bool isSubmitting() const noexcept { return submitting; }
    bool isLocked() const noexcept { return inputs.isBusy || submitting; }
    bool requiresConsent() const { return ! RequiredProfileRules::hasAcceptedLegalTerms(inputs.profile); }
    juce::String musicAnchorText() const;
    bool isUsernamePanelWarning() const;

    // The views, for tests to operate.
    widgets::TrameloGlassTextFieldRow& getUsernameRow() noexcept { return *usernameRow; }
    widgets::TrameloGlassTextFieldRow& getBirthdayRow() noexcept { return *birthdayRow; }
    juce::TextEditor& getBioEditor() noexcept { return *bioEditor; }
    AuthTextButton& getGenerateButton() noexcept { return *generateButton; }
    widgets::TrameloGlassPillButton& getDoneButton() noexcept { return *doneButton; }
    widgets::TrameloAuthBackCircleButton& getBackButton() noexcept { return *backButton; }
    widgets::TrameloAuthConsentRow& getMarketingRow() noexcept { return *marketingRow; }
    widgets::TrameloAuthConsentRow& getTermsRow() noexcept { return *termsRow; }
    widgets::TrameloAuthConsentRow& getAgreeAllRow() noexcept { return *agreeAllRow; }
    juce::Component& getMusicAnchor() noexcept;
    juce::Component& getCalendarAction() noexcept { return *calendarAction; }
    juce::Component& getClearBirthdayButton() noexcept { return *clearButton; }
    bool isConsentBlockShown() const;

    // The actions as their controls run them.
    void pickBirthdate();
    void clearBirthdate();
    void chooseMusicProfile(const std::string& id);
    void openMusicMenu();
    void generateUsername();
    void submit();

    void resized() override;

private:
    class Content;
    class MusicAnchor;
    class ConsentBlock;

    void build();
    void layoutContent();
    void setError(std::optional<std::string> text);
    std::string languageCode() const;
    void run(async::Task<> task);
    async::Task<> pickBirthdateFlow();
    async::Task<> openMusicMenuFlow();
    async::Task<> submitFlow();
    async::Task<> openLegalUrl(std::string path);

    AppUserService& appUser;
    Services services;
    Inputs inputs;
    std::optional<widgets::CalendarDate> birthdate;
    std::optional<std::string> musicProfile;
    bool musicMenuOpen = false;
    bool acceptedLegalTerms = false;
    bool newsletterOptIn = false;
    std::optional<std::string> error;
    bool submitting = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::vector<async::Task<>> running;

    std::unique_ptr<widgets::TrameloAuthPageScaffold> scaffold;
    juce::Viewport* viewport = nullptr;
    Content* content = nullptr;
    widgets::TrameloGlassPanel* namePanel = nullptr;
    widgets::TrameloGlassTextFieldRow* usernameRow = nullptr;
    widgets::TrameloGlassTextFieldRow* birthdayRow = nullptr;
    std::unique_ptr<juce::Component> birthdayTrailing;
    juce::Component* clearButton = nullptr;
    juce::Component* calendarAction = nullptr;
    AuthTextButton* generateButton = nullptr;
    MusicAnchor* musicAnchor = nullptr;
    widgets::TrameloGlassPanel* bioPanel = nullptr;
    juce::TextEditor* bioEditor = nullptr;
    ConsentBlock* consentBlock = nullptr;
    widgets::TrameloAuthConsentRow* marketingRow = nullptr;
    widgets::TrameloAuthConsentRow* termsRow = nullptr;
    widgets::TrameloAuthConsentRow* agreeAllRow = nullptr;
    widgets::TrameloAuthInlineLink* termsLink = nullptr;
    widgets::TrameloAuthInlineLink* privacyLink = nullptr;
    widgets::TrameloGlassPillButton* doneButton = nullptr;
    std::vector<juce::Label*> headings;
    std::vector<juce::Label*> slots; // username, music, bio, general
    std::unique_ptr<widgets::TrameloAuthBackCircleButton> backButton;
    std::unique_ptr<widgets::TrameloLocaleSelector> localeSelector;
    ui::ChangeNotifier::Subscription localeSubscription;
};

} // namespace tramelo
