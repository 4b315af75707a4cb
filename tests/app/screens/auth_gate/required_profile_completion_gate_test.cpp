// The required profile form: its rules, and the form on the real local backend.

#include "app/screens/auth_gate/required_profile_completion_gate.h"

#include "app/screens/login/auth_text_button.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_auth_consent_row.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "app/widgets/tramelo_glass_text_field_row.h"
#include "tests/app/screens/login/login_test_fixture.h"
#include "tests/support/descendant_watch.h"
#include "tests/support/expect_refused.h"
#include "tests/support/dropdown_keys.h"
#include "tests/support/offscreen_render.h"
#include "tests/app/screens/signed_in_shell/test_locale.h"

#include <gtest/gtest.h>

#include <future>

namespace tramelo
{
namespace
{
using namespace std::chrono;
using Date = widgets::CalendarDate;
using Slot = RequiredProfileRules::ErrorSlot;

// The latest allowed birthday lies 13 years before today and the picker's default 18, both on the
// same day and month. The earliest is 1 January 133 years back: 2026 gives 1893. From 29 February
// 2024 the 13-year step meets 2011, which has no such day, so the bound moves on to 1 March 2011,
// not back to 28 February.
TEST(RequiredProfileRulesTest, BirthdayBounds)
{
    const struct
    {
        Date today, latest, earliest, pickerDefault;
    } cases[] = {
        { 2026y / March / 15, 2013y / March / 15, 1893y / January / 1, 2008y / March / 15 },
        // 29 February of a year whose 13th and 18th years before are not leap years.
        { 2024y / February / 29, 2011y / March / 1, 1891y / January / 1, 2006y / March / 1 },
        { 2028y / February / 29, 2015y / March / 1, 1895y / January / 1, 2010y / March / 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(RequiredProfileRules::formatBirthdate(c.today));
        EXPECT_EQ(RequiredProfileRules::latestAllowedBirthdate(c.today), c.latest);
        EXPECT_EQ(RequiredProfileRules::earliestSelectableBirthdate(c.today), c.earliest);
        EXPECT_EQ(RequiredProfileRules::defaultBirthdateForPicker(c.today), c.pickerDefault);
    }
}

TEST(RequiredProfileRulesTest, StoredBirthdays)
{
    // Blanks around the text are dropped. The two offset rows cross midnight in opposite
    // directions: 23:30 at -05:00 is 04:30 UTC on the 4th, and 00:30 at +09:00 is 15:30 UTC on the
    // 2nd. Text that gives no real date yields nullopt instead of an exception.
    const struct
    {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        { "2001-02-03", 2001y / February / 3 },
        { " 2001-02-03 ", 2001y / February / 3 },
        { "2001-02-03T23:30:00-05:00", 2001y / February / 4 }, // to UTC, then its calendar date
        { "2001-02-03T00:30:00+09:00", 2001y / February / 2 },
        { "2001-02-03T12:00:00Z", 2001y / February / 3 },
        { "birthday", std::nullopt },
        { "", std::nullopt },
        // No such day: left for the user to pick, never shown and saved as another.
        { "2001-02-29", std::nullopt },
        { "2001-04-31T12:00:00Z", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequiredProfileRules::parseBirthdate(c.text), c.date) << c.text;
    // The year is padded to four digits, so 987 is written as "0987".
    EXPECT_EQ(RequiredProfileRules::formatBirthdate(987y / May / 6), "0987-05-06");
}

// Guards against reading a date without a zone as local time and then moving it to UTC. Midnight
// in Seoul is 15:00 UTC the day before, which would give 2 February; 23:59 in Los Angeles is
// already the 4th in UTC.
TEST(RequiredProfileRulesTest, ADateWithoutAZoneKeepsItsDayInEveryTimeZone)
{
    const auto* previous = std::getenv("TZ");
    // Copied before the loop, because setenv may overwrite or free the text that getenv pointed
    // to. Afterwards the old pointer serves just to tell whether TZ was set at all.
    const std::string saved = previous != nullptr ? previous : "";
    // Kiritimati (UTC+14) and Pago Pago (UTC-11) stand at the two ends of the offsets, so a shift
    // of the day in either direction would show.
    for (const char* zone : { "Asia/Seoul", "Pacific/Kiritimati", "America/Los_Angeles", "Pacific/Pago_Pago", "UTC" })
    {
        setenv("TZ", zone, 1);
        // setenv changes just the environment; tzset makes the C library take up the new zone.
        tzset();
        for (const char* text : { "2001-02-03", "20010203", "2001-02-03T00:00:00", "2001-02-03 23:59", "2001-02-03T12:00:00.250" })
            EXPECT_EQ(RequiredProfileRules::parseBirthdate(text), Date(2001y / February / 3)) << zone << " " << text;
        // With a zone the time is moved to UTC first, wherever the machine is.
        EXPECT_EQ(RequiredProfileRules::parseBirthdate("2001-02-03T23:30:00-05:00"), Date(2001y / February / 4)) << zone;
        EXPECT_EQ(RequiredProfileRules::parseBirthdate("2001-02-03 00:30 +09:00"), Date(2001y / February / 2)) << zone;
    }
    // An unset TZ and an empty one mean different things, so a variable that was absent is removed
    // again, not set to "". The zone belongs to the whole process and would otherwise carry over
    // into later tests.
    if (previous != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The slot is worked out from the message text alone, so rewording a message can move it to
// another place on the form. The age message has no "username" in it and still belongs to the
// username slot, while blank text counts as no error.
TEST(RequiredProfileRulesTest, ErrorSlots)
{
    const struct
    {
        std::string error;
        Slot slot;
    } cases[] = {
        { "Please choose a username.", Slot::username },
        { "That username is already taken.", Slot::username },
        { "You must be at least 13 years old to use Tramelo.", Slot::username },
        { "Please choose what you use Tramelo for.", Slot::music },
        { "Bio must be 160 characters or fewer.", Slot::bio },
        { "Please agree to the Terms of Service and Privacy Policy.", Slot::general },
        // No "username" in it: the general slot.
        { "Use lowercase letters, numbers, underscores, or hyphens.", Slot::general },
        { "Session expired. Please sign in again and finish account setup.", Slot::general },
        { "   ", Slot::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RequiredProfileRules::slotOf(c.error), c.slot) << c.error;
}

// Every request and every staged write, in order.
struct EventLog
{
    // The lock is needed because a staged write logs from its worker while the test reads the list
    // on its own thread.
    void add(std::string event)
    {
        const std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so the caller can compare it while further events
    // arrive.
    std::vector<std::string> list()
    {
        const std::lock_guard lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::vector<std::string> events;
};

// Notes each request and then passes it to a real curl client, so the form's traffic still reaches
// the local backend and gets its real answers.
class LoggingHttp final : public HttpClient
{
public:
    explicit LoggingHttp(std::shared_ptr<EventLog> logToUse) : log(std::move(logToUse)) {}

    async::Task<HttpResponse> send(HttpRequest request, async::CancellationToken cancellation) override
    {
        const auto path = request.url.substr(request.url.find("/v1/"));
        // Logged before sending, so a request that fails is listed too, and before the move on the
        // next line takes the request's method away.
        log->add(request.method + " " + path.substr(0, path.find('?')));
        return inner.send(std::move(request), cancellation);
    }

private:
    // Shared with the preferences double, which puts requests and staged writes into one list and
    // lets a test check their order across the two.
    std::shared_ptr<EventLog> log;
    CurlHttpClient inner;
};

class LoggingPreferences final : public AppUserPreferences
{
public:
    explicit LoggingPreferences(std::shared_ptr<EventLog> logToUse) : log(std::move(logToUse)) {}

    std::optional<std::string> getString(const std::string& key) override { return memory.getString(key); }
    std::optional<bool> getBool(const std::string& key) override { return memory.getBool(key); }
    void setString(const std::string& key, const std::string& value) override
    {
        // rfind with position 0 is a test for "starts with". Just the keys with the signup consent
        // prefix are logged and held; other strings go straight to memory.
        if (key.rfind(AppUserService::signupConsentPrefix, 0) == 0)
        {
            // The event is logged before the wait below, so a test can see that the staging write
            // has begun while it is still held back.
            log->add("stage " + Json::parse(value).value("username", std::string()));
            // A default-made shared_future has no state and must not be waited on, so tests that
            // leave holdStaging alone pass straight through.
            if (holdStaging.valid())
                holdStaging.wait();
        }
        memory.setString(key, value);
    }
    void setBool(const std::string& key, bool value) override { memory.setBool(key, value); }
    void remove(const std::string& key) override { memory.remove(key); }

    // When set before a submission, the staging write (on its worker) waits for it.
    std::shared_future<void> holdStaging;

private:
    std::shared_ptr<EventLog> log;
    testing::MemoryAppUserPreferences memory;
};

// The form's clock stands still at this moment, so the expected dates follow from it: someone born
// on 15 March 2013 turns 13 on this day, and someone born on the 16th is one day short.
const auto today = AuthClock::time_point(sys_days(2026y / March / 15) + 10h);

// A signed-in e-mail account on the local backend whose profile still needs completing.
class RequiredProfileFormTest : public testing::LoginScreenTest
{
protected:
    // Signs a new account up for real. The order matters: the backend gives the address that the
    // services ask for, auth must finish initializing, and appUser is bound to it before the
    // sign-up, so that the confirmed account's profile gets loaded. The tests start once that
    // profile is there.
    void SetUp() override
    {
        LoginScreenTest::SetUp();
        backend = std::make_unique<testing::LocalBackend>(folder / "backend", local_backend::AccountStoreSettings {});
        base = backend->url();
        http = std::make_shared<LoggingHttp>(log);
        auth = AuthService::create(authDependencies([this] { return base; }));
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        // Starts from the shared doubles and replaces the parts these tests observe: logged
        // preferences and HTTP, the real backend's address and the fixture's clock.
        auto dependencies = testing::appUserTestDoubles();
        dependencies.preferences = loggingPreferences;
        dependencies.apiBaseUrl = [this] { return base; };
        dependencies.now = [this] { return clockNow(); };
        dependencies.http = http;
        appUser = std::make_shared<AppUserService>(std::move(dependencies));
        appUser->bindAuth(*auth);

        // The exception is the expected result: the address still has to be confirmed. The code
        // the backend last issued for it then completes the sign-up on the next line.
        EXPECT_THROW(await(auth->registerWithEmail("", email, "", "", "en", "", "Sup3r-secret!")), AuthEmailConfirmationRequiredException);
        await(auth->confirmEmailSignUp(backend->lastCode(email), email, "Sup3r-secret!"));
        ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
        ASSERT_TRUE(appUser->snapshot().has_value());
    }

    // The form was built on a reference to appUser and on callbacks that capture this fixture, so
    // it goes before the base class takes its turn. A test that never opened a form leaves the
    // pointer null.
    void TearDown() override
    {
        if (form != nullptr)
            home.removeChildComponent(form.get());
        form.reset();
        LoginScreenTest::TearDown();
    }

    RequiredProfileCompletionGate::Inputs inputs(std::optional<AppUserSnapshot> profile = std::nullopt)
    {
        RequiredProfileCompletionGate::Inputs in;
        in.user = *auth->signedInUser();
        // The argument of value_or is evaluated even when a profile is passed in, so appUser must
        // hold a snapshot in both cases. SetUp asserts that it does.
        in.profile = profile.value_or(*appUser->snapshot());
        in.onBack = [this] { ++backPresses; };
        return in;
    }

    void open(std::optional<AppUserSnapshot> profile = std::nullopt)
    {
        RequiredProfileCompletionGate::Services services;
        services.http = http;
        services.apiBaseUrl = [this] { return base; };
        services.screens.urlLauncher = launcher;
        services.screens.legalSiteUrl = [] { return std::string("https://legal.example.test"); };
        services.screens.now = [] { return today; };
        services.screens.displaySize = [] { return std::optional<juce::Point<float>>(); };
        // Read once per opening, so a test that wants its own locale provider has to set the
        // member before it calls open().
        services.screens.localeProvider = localeProvider;
        // Stands in for the birthday dialog: it records the bounds it was given and answers at
        // once with pickerAnswer, so no route opens. It does not hold the answer to the bounds,
        // which lets a test enter a day the real limits would exclude.
        services.pickBirthdate = [this](const juce::Component&, Date first, juce::String title, Date initial, Date last) {
            pickerCalls.push_back({ first, initial, last });
            pickerTitles.push_back(title);
            return async::Task<std::optional<Date>>::completed(pickerAnswer);
        };
        // The assignment builds the new form before it destroys one still held, so tests that open
        // a second form reset the first beforehand.
        form = std::make_unique<RequiredProfileCompletionGate>(*appUser, std::move(services), inputs(profile));
        home.addAndMakeVisible(*form);
        home.setBounds(0, 0, 1200, 900);
        form->setBounds(0, 0, 1200, 900);
        frame();
    }

    // The legal terms, a user name and a music profile: a form that passes every check.
    void fillValid(const juce::String& name = "dj_cool_cat")
    {
        // The row is a toggle: tapping it when the terms are already accepted would withdraw the
        // consent.
        if (! form->isLegalAccepted())
            tap(form->getTermsRow());
        type(form->getUsernameRow(), name);
        form->chooseMusicProfile("producer");
    }

    void pickBirthday(std::optional<Date> day)
    {
        pickerAnswer = day;
        tap(form->getCalendarAction());
        settle();
    }

    std::string email = "river@example.com";
    // Declared ahead of loggingPreferences, whose initializer uses it; members are initialized in
    // the order of their declaration.
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<LoggingPreferences> loggingPreferences = std::make_shared<LoggingPreferences>(log);
    std::unique_ptr<testing::LocalBackend> backend;
    std::unique_ptr<RequiredProfileCompletionGate> form;
    std::optional<Date> pickerAnswer;
    // Each entry holds first, initial and last, in that order.
    std::vector<std::array<Date, 3>> pickerCalls;
    std::vector<juce::String> pickerTitles;
    int backPresses = 0;
};

// The form asks for the backend's address each time it checks a chosen user
// name before it saves: one made without a way to ask would end that save in
// a bad function call.
TEST_F(RequiredProfileFormTest, AFormWithoutTheBackendsAddressIsRefused)
{
    // Leaves out just the address among the two services it deals with here. The form is made
    // inside the lambda because the refusal is expected from the constructor itself.
    RequiredProfileCompletionGate::Services services;
    services.http = http;
    testing::expectRefusedWithout("apiBaseUrl", [&] { RequiredProfileCompletionGate unaddressed(*appUser, std::move(services), {}); });
}

// Every view the form made, with a birthday and an error shown, goes with it.
TEST_F(RequiredProfileFormTest, ClosingTheFormFreesEveryViewItMade)
{
    open();
    pickBirthday(2000y / January / 2);
    tap(form->getDoneButton()); // no terms accepted: an error shown
    frame();

    testing::expectClosingFreesEveryView(form, 30u);
}

TEST_F(RequiredProfileFormTest, OpensWithASuggestionOrTheStoredNameUnchanged)
{
    open();
    EXPECT_EQ(form->getUsernameRow().getText(), "river");
    EXPECT_TRUE(form->isConsentBlockShown());
    EXPECT_EQ(form->musicAnchorText(), "Select one");

    // The stored values carry blanks, capitals and an offset to show how each is read. The name is
    // trimmed but keeps its capital, the music profile is trimmed and lowercased to "dj", and
    // 00:30 at +09:00 becomes the 2nd in UTC. With both accepted versions and the time of
    // acceptance present, the consent block stays away.
    auto stored = *appUser->snapshot();
    stored.username = " Admin ";
    stored.musicProfile = " DJ ";
    stored.birthdate = "2001-02-03T00:30:00+09:00";
    stored.bio = "  hello  ";
    stored.acceptedTermsVersion = "t";
    stored.acceptedPrivacyVersion = "p";
    stored.acceptedAt = today;
    form.reset();
    open(stored);
    // Shown as stored even though it breaks the rules; the rules apply on submit.
    EXPECT_EQ(form->getUsernameRow().getText(), "Admin");
    EXPECT_EQ(form->getBirthdayRow().getText(), "2001-02-02");
    EXPECT_EQ(form->getBioEditor().getText(), "hello");
    // An unknown id shows "Select one" but counts as chosen.
    EXPECT_EQ(form->getMusicProfile(), "dj");
    EXPECT_EQ(form->musicAnchorText(), "Select one");
    EXPECT_FALSE(form->isConsentBlockShown());
    EXPECT_TRUE(form->isLegalAccepted());
}

// The music-profile menu grows out of its anchor: its top centre on the
// anchor's, not below it.
TEST_F(RequiredProfileFormTest, MusicMenuHangsFromTheAnchorsTopCentre)
{
    open();
    auto& anchor = form->getMusicAnchor();
    form->openMusicMenu();
    settle();
    auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    // The anchor's bounds are moved into the navigator's coordinates, where the card's bounds can
    // be compared with them.
    const auto anchorBounds = navigator.getLocalArea(&anchor, anchor.getLocalBounds());
    const auto card = route->getCardBounds();
    EXPECT_EQ(card.getY(), anchorBounds.getY());
    // Whole-pixel centres of an odd and an even width can differ by one, hence the tolerance.
    EXPECT_NEAR(card.getCentreX(), anchorBounds.getCentreX(), 1);
    EXPECT_TRUE(form->isMusicMenuOpen());
}

// The form is replaced while its music menu is open (the session ended, or the
// profile was completed elsewhere): the menu goes with it rather than staying
// over the next screen with a choice nothing hears.
TEST_F(RequiredProfileFormTest, TheMusicMenuClosesWhenTheFormGoes)
{
    open();
    form->openMusicMenu();
    settle();
    ASSERT_NE(dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute()), nullptr);
    // From here on the navigator is the place to look: the open menu is a route of its own, and
    // the test checks that it leaves together with the form.
    home.removeChildComponent(form.get());
    form.reset();
    settle();
    EXPECT_EQ(navigator.currentRoute(), nullptr);
}

// Return on the anchor opens the menu; the arrows light an option, Return or
// Space chooses it, Escape closes it and marks it closed.
TEST_F(RequiredProfileFormTest, TheMusicMenuIsOpenedAndChosenWithTheKeys)
{
    using namespace testing::dropdown_keys;
    // The Escape row first moves onto an option, which shows that lighting one does not choose it:
    // the profile stays empty.
    const struct
    {
        const char* name;
        std::vector<K> keys;
        std::optional<std::string> chosen;
    } cases[] = {
        { "Down Down Return", { down, down, enter }, "artist" },
        { "Up Space", { up, space }, "music_for_work" },
        { "Escape", { down, escape }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh form for each row, so a choice made in one row cannot pass for the result of the
        // next.
        form.reset();
        open();
        auto& anchor = form->getMusicAnchor();
        EXPECT_TRUE(anchor.getWantsKeyboardFocus());
        ASSERT_TRUE(anchor.keyPressed(enter));
        settle();
        auto* route = navigator.currentRoute();
        ASSERT_NE(route, nullptr) << "Return opened no menu";
        EXPECT_TRUE(testing::pressEachKey(*route, c.keys, [this] { settle(); }));
        EXPECT_EQ(form->getMusicProfile(), c.chosen);
        EXPECT_FALSE(form->isMusicMenuOpen());
        EXPECT_EQ(navigator.getNumRoutes(), 0) << "the menu stayed open";
    }
}

TEST_F(RequiredProfileFormTest, EachCheckStopsSubmissionWithItsMessageInItsSlot)
{
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* message;
        Slot slot;
    } cases[] = {
        { "terms not accepted", [this] { tap(form->getTermsRow()); }, "Please agree to the Terms of Service and Privacy Policy.", Slot::general },
        { "reserved name", [this] { type(form->getUsernameRow(), " Admin "); }, "That username is reserved.", Slot::username },
        { "bad characters", [this] { type(form->getUsernameRow(), "dj mix"); }, "Use lowercase letters, numbers, underscores, or hyphens.",
          Slot::general },
        { "one day under 13", [this] { pickBirthday(2013y / March / 16); }, "You must be at least 13 years old to use Tramelo.", Slot::username },
        { "no music profile",
          [this] {
              // fillValid has already chosen a music profile, so this row starts over with a new
              // form and fills in just the terms and the name.
              home.removeChildComponent(form.get());
              form.reset();
              open();
              tap(form->getTermsRow());
              type(form->getUsernameRow(), "dj_cool_cat");
          },
          "Please choose what you use Tramelo for.", Slot::music },
        { "long bio", [this] { form->getBioEditor().setText(juce::String::repeatedString("a", 161)); }, "Bio must be 160 characters or fewer.",
          Slot::bio },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (form != nullptr)
            home.removeChildComponent(form.get());
        form.reset();
        open();
        fillValid();
        c.change();
        settle();
        // Counted after the change and right before the submission, so that requests made by SetUp
        // or by reopening the form do not matter; the list may not grow by a single entry.
        const auto before = log->list().size();
        form->submit();
        settle();
        EXPECT_EQ(form->getError(), std::optional<std::string>(c.message));
        EXPECT_EQ(form->errorSlot(), c.slot);
        EXPECT_EQ(form->shownError(c.slot), juce::String(c.message));
        // The warning look of the user name panel goes with the slot, not with the field at fault:
        // the age message turns it on, while the message about bad characters, shown in the
        // general slot, does not.
        EXPECT_EQ(form->isUsernamePanelWarning(), c.slot == Slot::username);
        EXPECT_EQ(log->list().size(), before) << "nothing is sent";
        EXPECT_FALSE(form->isSubmitting());
    }
}

// The age limit includes the birthday itself: on 15 March 2026 a person born on 15 March 2013 may
// sign up. The test also follows one submission from its raw input to the saved profile.
TEST_F(RequiredProfileFormTest, ExactlyThirteenSubmitsInOrderAgainstTheLocalBackend)
{
    open();
    // Blanks and capitals are entered on purpose; the staged write and the saved profile must both
    // hold "dj_cool_cat".
    fillValid("  DJ_Cool_Cat ");
    pickBirthday(2013y / March / 15);
    ASSERT_EQ(pickerCalls.size(), 1u);
    EXPECT_EQ(pickerCalls[0], (std::array<Date, 3> { 1893y / January / 1, 2008y / March / 15, 2013y / March / 15 }));
    EXPECT_EQ(pickerTitles[0], "Select birthday");
    EXPECT_EQ(form->getBirthdayRow().getText(), "2013-03-15");
    form->getBioEditor().setText("  beats  ");
    // Drops the requests of the sign-up in SetUp, so the list compared below starts with this
    // submission.
    log->events.clear();

    form->submit();
    // Checked before the event loop turns again: submit() must lock the form before it returns, or
    // a second press could start another submission.
    EXPECT_TRUE(form->isSubmitting());
    EXPECT_TRUE(form->isLocked());
    EXPECT_TRUE(form->getDoneButton().isShowingSpinner());
    EXPECT_TRUE(form->getUsernameRow().getEditor().isEnabled()) << "the user name stays editable";
    ASSERT_TRUE(runUntil([&] { return ! form->isSubmitting(); }));

    EXPECT_EQ(form->getError(), std::nullopt);
    // The order is the point: the name is checked first, the consent is staged next, and the
    // profile is sent last.
    EXPECT_EQ(log->list(), (std::vector<std::string> { "GET /v1/users/username-availability", "stage dj_cool_cat", "PATCH /v1/users/me" }));
    const auto saved = *appUser->snapshot();
    EXPECT_TRUE(saved.isSignupComplete());
    EXPECT_EQ(saved.username, "dj_cool_cat");
    EXPECT_EQ(saved.birthdate, "2013-03-15");
    EXPECT_EQ(saved.musicProfile, "producer");
    EXPECT_EQ(saved.bio, "beats");
    EXPECT_TRUE(RequiredProfileRules::hasAcceptedLegalTerms(saved));
}

// The gate may drop the form while its staging write runs; the completion
// taken with it is still sent.
TEST_F(RequiredProfileFormTest, AFormDroppedWhileStagingStillCompletesTheProfile)
{
    open();
    fillValid();
    std::promise<void> release;
    // Set before submit(), since the worker reads it without a lock. If an assertion ends the test
    // early, destroying the promise also makes the future ready, so the waiting worker is let go.
    loggingPreferences->holdStaging = release.get_future().share();
    log->events.clear();
    form->submit();
    // Two events mean that the name check was sent and the worker has reached the staging write,
    // where it now waits. The missing PATCH shows that the profile is not sent ahead of the staged
    // consent.
    ASSERT_TRUE(turnLoopUntil([&] { return log->list().size() == 2u; }));
    EXPECT_EQ(log->list(), (std::vector<std::string> { "GET /v1/users/username-availability", "stage dj_cool_cat" }));

    home.removeChildComponent(form.get());
    form.reset();
    release.set_value();
    // With the form gone, the completion can be seen just through appUser, which the submission
    // must reach without touching the destroyed form.
    ASSERT_TRUE(runUntil([&] { return appUser->snapshot()->isSignupComplete(); }));
    EXPECT_EQ(log->list(), (std::vector<std::string> { "GET /v1/users/username-availability", "stage dj_cool_cat", "PATCH /v1/users/me" }));
    EXPECT_EQ(appUser->snapshot()->username, "dj_cool_cat");
}

TEST_F(RequiredProfileFormTest, ATakenNameShowsTheReasonAndKeepsTheInput)
{
    // The other account goes straight into the backend's store with "dj_taken" in its profile. The
    // name passes the form's own rules, so the refusal has to come from the availability request.
    backend->server->store().createUser(local_backend::AccountUser { "", "other@example.com", "", "", "", "", "", true, 0,
                                                                     R"({"username":"dj_taken"})" },
                                        "Other-secret1!");
    open();
    fillValid("dj_taken");
    pickBirthday(2000y / January / 2);
    log->events.clear();
    form->submit();
    ASSERT_TRUE(runUntil([&] { return ! form->isSubmitting(); }));
    EXPECT_EQ(form->getError(), std::optional<std::string>("That username is already taken."));
    EXPECT_EQ(form->errorSlot(), Slot::username);
    // The refusal ends the submission there: no consent is staged and no profile is sent.
    EXPECT_EQ(log->list(), (std::vector<std::string> { "GET /v1/users/username-availability" }));
    EXPECT_EQ(form->getUsernameRow().getText(), "dj_taken");
    EXPECT_EQ(form->getBirthdayRow().getText(), "2000-01-02");
    EXPECT_FALSE(appUser->snapshot()->isSignupComplete());
}

TEST_F(RequiredProfileFormTest, ConsentRowsBirthdayClearingAndErrorsFromTheGate)
{
    open();
    // "Agree to all." on and off sets and clears both.
    tap(form->getAgreeAllRow());
    EXPECT_TRUE(form->isLegalAccepted());
    EXPECT_TRUE(form->isNewsletterOptIn());
    tap(form->getAgreeAllRow());
    EXPECT_FALSE(form->isLegalAccepted());
    EXPECT_FALSE(form->isNewsletterOptIn());

    // Dismissing the picker changes nothing; the clear button empties the field.
    pickBirthday(std::nullopt);
    EXPECT_EQ(form->getBirthdate(), std::nullopt);
    pickBirthday(2001y / February / 3);
    // The clear button must show while there is a date to clear; clearing empties both the value
    // and the row's text.
    ASSERT_TRUE(form->getClearBirthdayButton().isVisible());
    tap(form->getClearBirthdayButton());
    EXPECT_EQ(form->getBirthdate(), std::nullopt);
    EXPECT_EQ(form->getBirthdayRow().getText(), "");

    // An error handed down while submitting is not shown; a later, different one is.
    fillValid();
    form->submit();
    // The update below has to arrive during the submission, so this must hold first; otherwise the
    // test would not cover an error that comes while the form is busy.
    ASSERT_TRUE(form->isSubmitting());
    auto busy = inputs();
    busy.errorText = "Failed to finish creating your account.";
    form->update(busy);
    EXPECT_EQ(form->getError(), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return ! form->isSubmitting(); }));
    auto later = inputs();
    later.errorText = "Session expired. Please sign in again and finish account setup.";
    form->update(later);
    EXPECT_EQ(form->errorSlot(), Slot::general);
    EXPECT_EQ(form->shownError(Slot::general), "Session expired. Please sign in again and finish account setup.");

    // An error that carries a status is shown in the user's language around it.
    ui::Translation::setLanguage("ko");
    auto carried = inputs();
    carried.errorText = "User bootstrap request failed (503).";
    form->update(carried);
    // The number is taken over from the English message: the translation is looked up for the text
    // around it, and 503 is put back in its place.
    EXPECT_EQ(form->shownError(Slot::general), juce::String::fromUTF8("사용자 정보를 불러오지 못했습니다 (503)."));

    // The service's text for a failure that carries no message of its own.
    for (const auto& [language, shown] : { std::pair { "ko", "알 수 없는 오류가 발생했습니다." }, std::pair { "ja", "不明なエラーが発生しました。" } })
    {
        ui::Translation::setLanguage(language);
        auto unknown = inputs();
        // The Japanese round pads the text with blanks. That makes it differ from the error
        // already held and shows that the blanks do not keep its translation from being found.
        unknown.errorText = language == std::string("ko") ? "Unknown error." : " Unknown error. ";
        form->update(unknown);
        EXPECT_EQ(form->shownError(Slot::general), juce::String::fromUTF8(shown)) << language;
    }
    // The language is shared by the whole process, and other tests compare with English texts.
    ui::Translation::setLanguage("en");
}

// A language chosen on the form, or anywhere, reaches every text at once and
// leaves what was entered: the form then draws as one opened in that language.
TEST_F(RequiredProfileFormTest, ALanguageChangeKeepsWhatWasEnteredAndDrawsAsAFormOpenedInIt)
{
    // Brings a form to one of three states: 0 has a birthday and a name, 1 adds the error from
    // pressing Done without consent, and 2 then fills the form in validly, which replaces "dj_x"
    // with "dj_cool_cat".
    const auto enter = [this](int step) {
        pickBirthday(2000y / January / 2);
        type(form->getUsernameRow(), "dj_x");
        if (step > 0)
            tap(form->getDoneButton()); // no terms accepted: an error shown
        if (step > 1)
            fillValid();
        frame();
    };
    const auto picture = [this] {
        frame();
        return testing::renderOffscreen(messenger, 1200, 900);
    };
    const auto close = [this] {
        home.removeChildComponent(form.get());
        form.reset();
    };
    for (const int step : { 0, 1, 2 })
        for (const char* code : { "ko", "ja" })
        {
            SCOPED_TRACE(std::to_string(step) + code);
            // A new locale for each round, so the first form is opened before the language under
            // test is set. The second is opened after that and serves as the picture to match.
            testing::TestLocale locale(folder.path());
            localeProvider = locale.provider.get();
            open();
            enter(step);
            locale.set(code);
            const auto switched = picture();
            EXPECT_EQ(form->getUsernameRow().getText(), step > 1 ? "dj_cool_cat" : "dj_x");
            EXPECT_EQ(form->getBirthdayRow().getText(), "2000-01-02");
            close();
            open();
            enter(step);
            // The second form went through the same steps in the new language from the start, so a
            // text, size or position that missed the change shows up as differing pixels.
            EXPECT_EQ(testing::countDifferentPixels(switched, picture(), 8), 0);
            close();
            // The provider belongs to the locale of this round, which ends here; the form that
            // used it has been closed just before.
            localeProvider = nullptr;
        }
}

} // namespace
} // namespace tramelo
