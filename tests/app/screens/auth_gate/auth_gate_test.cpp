/*
 * Checks how the gate turns the state of the session and user services into a stage and a screen,
 * first through its decision function with hand-made inputs, then through a whole gate over a
 * scripted backend. In the fixture tests a scripted reply changes a service, the service notifies
 * the gate, and the gate decides again and keeps or replaces its screen. The stage reaches
 * `probed` only after a rendered frame, and the last recorded stage influences the next decision,
 * so where a test calls frame() matters. Replies have to be scripted before the sign-in that asks
 * for them, and the session service must have finished initialising before a test signs in.
 */
#include "app/screens/auth_gate/auth_gate.h"
#include "app/l10n/l10n.h"

#include "app/screens/login/login_screen.h"
#include "app/screens/signed_in_shell/signed_in_shell.h"
#include "app/ui/animation_clock.h"
#include "app/ui/kit_text.h"
#include "app/ui/media_settings.h"
#include "app/ui/service_tree.h"
#include "app/widgets/tramelo_auth_page_scaffold.h"
#include "app/widgets/tramelo_circular_glass_button.h"
#include "app/widgets/tramelo_feedback_action.h"
#include "app/widgets/tramelo_glass_text_field_row.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/app/screens/auth_gate/stage_recorder.h"
#include "tests/app/screens/signed_in_shell/test_locale.h"
#include "tests/support/expect_refused.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

namespace tramelo
{
namespace
{
using testing::ScriptedHttp;
using testing::sessionReply;

AuthUserProfile gateUser(AuthProviderType provider = AuthProviderType::email)
{
    AuthUserProfile user;
    user.userId = "u-1";
    user.email = "river@example.com";
    user.emailVerified = true;
    user.provider = provider;
    return user;
}

// Starts from the same user as gateUser() and replaces just the two fields that decide between the
// form and the shell.
AppUserSnapshot gateSnapshot(const char* state, std::optional<std::string> username)
{
    auto snapshot = AppUserSnapshot::fromAuthUser(gateUser());
    snapshot.onboardingState = state;
    snapshot.username = std::move(username);
    return snapshot;
}

TEST(AuthGateDecisionTest, FirstMatchWins)
{
    // The baseline is a user who reaches the shell. A case that ends elsewhere therefore does so
    // because of the change it makes.
    const auto signedIn = [] {
        AuthGateInputs in;
        in.isSignedIn = true;
        in.signedInUser = gateUser();
        in.hasLoaded = true;
        in.snapshot = gateSnapshot("signup_complete", "river");
        return in;
    };
    // Works on a fresh copy of the baseline each time, so no change leaks from one case into the
    // next.
    const auto with = [&](const std::function<void(AuthGateInputs&)>& change) {
        auto in = signedIn();
        change(in);
        return in;
    };
    struct Case
    {
        const char* what;
        AuthGateInputs inputs;
        AuthGateDecision expected;
    };
    const Case cases[] = {
        { "restoring", with([](auto& in) { in.isInitializing = true; }), { "auth_initializing", "auth_initializing" } },
        { "nobody", AuthGateInputs {}, { "signed_out", "signed_out" } },
        { "signed in without a user", with([](auto& in) { in.signedInUser.reset(); }), { "signed_out_null_user", "signed_out_null_user" } },
        { "not loaded", with([](auto& in) { in.hasLoaded = false; }), { "profile_loading", "profile_loading", true, false, false } },
        { "resolving a social sign-in", with([](auto& in) { in.isResolvingPostSignIn = true; }),
          { "profile_loading", "profile_loading", true, true, false } },
        { "incomplete", with([](auto& in) { in.snapshot = gateSnapshot("bootstrap_only", "river"); }), { "required_profile", "required_profile" } },
        { "complete but no username", with([](auto& in) { in.snapshot = gateSnapshot("signup_complete", "  "); }),
          { "required_profile", "required_profile" } },
        { "saving the form", with([](auto& in) {
              // The baseline has already loaded its profile, so loading here means saving: the
              // form stays up instead of giving way to the loading panel, and only the last flag
              // of the decision reports the work.
              in.snapshot = gateSnapshot("bootstrap_only", std::nullopt);
              in.isLoading = true;
          }),
          { "required_profile", "required_profile", false, false, false, true } },
        { "no backend, no username", with([](auto& in) {
              // The same snapshot as in the case above, but without a backend address the missing
              // username does not hold the user at the form.
              in.hasApiBaseUrl = false;
              in.snapshot = gateSnapshot("bootstrap_only", std::nullopt);
          }),
          { "signed_in_shell", "signed_in_shell" } },
        { "no backend, sync pending", with([](auto& in) {
              // A pending sync comes before the shell, which the baseline's complete snapshot
              // would otherwise reach.
              in.hasApiBaseUrl = false;
              in.hasPendingSignupProfileSync = true;
              in.isLoading = true;
          }),
          { "pending_signup_sync", "pending_signup_sync", true, false, true } },
        { "complete", signedIn(), { "signed_in_shell", "signed_in_shell" } },
    };
    // With no earlier stage the compact loading variant cannot apply, so in this table the display
    // key equals the stage.
    for (const auto& c : cases)
        EXPECT_EQ(AuthGate::decide(c.inputs, std::nullopt), c.expected) << c.what;
}

// The stage is profile_loading in each case; only the display key depends on the stage before it.
// Coming from "signed_out" gives the login loading shell, while coming from "profile_loading", or
// from nothing on a cold start, gives the regular screen.
TEST(AuthGateDecisionTest, ASignInFromTheSignInScreenFirstShowsTheCompactLoadingScreen)
{
    // hasLoaded keeps its default, which is what makes this a user whose profile is still to come.
    AuthGateInputs loading;
    loading.isSignedIn = true;
    loading.signedInUser = gateUser();
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        { "signed_out", AuthGate::loginLoadingShell },
        { "signed_out_null_user", AuthGate::loginLoadingShell },
        { "profile_loading", "profile_loading" },
        { std::nullopt, "profile_loading" },
    };
    for (const auto& [last, display] : cases)
    {
        const auto decision = AuthGate::decide(loading, last);
        EXPECT_EQ(decision.stage, "profile_loading");
        EXPECT_EQ(decision.displayKey, display) << last.value_or("none");
    }
}

class AuthGateTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // Both services talk to this one script, so a sign-in and the profile request it leads to
        // are answered from the same table of handlers.
        http = scripted;
        // Scripted for the whole fixture, since several tests sign out in passing.
        scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
        auth = AuthService::create(authDependencies([] { return std::string("https://api.example.test/prod"); }));
        auto dependencies = testing::appUserTestDoubles();
        dependencies.preferences = std::make_shared<testing::MemoryAppUserPreferences>();
        dependencies.http = scripted;
        dependencies.apiBaseUrl = [] { return std::string("https://api.example.test/prod"); };
        dependencies.now = [this] { return clockNow(); };
        appUser = std::make_shared<AppUserService>(std::move(dependencies));
        // Bound before the gate exists, so the user service already follows the session when the
        // gate takes its first decision.
        appUser->bindAuth(*auth);
        SignedInShellState::Dependencies shell;
        // Collects the screen names the shell reports, by which a test can tell whether a second
        // shell was built.
        shell.trackScreen = [this](const std::string& name) { shellScreens.push_back(name); };
        gate = std::make_unique<AuthGate>(*auth, *appUser, [] { return std::string("https://api.example.test/prod"); },
                                          testing::recordStagesInto(probed), AuthScreenServices {},
                                          std::move(shell));
        // The screens need real bounds: the slide is checked by the new screen's x position and by
        // its bounds against the gate's.
        gate->setSize(400, 300);
    }

    void TearDown() override
    {
        // Goes first because it was constructed with references to both services.
        gate.reset();
        // The real client ends every request at its time-out; requests this
        // backend left unanswered end with the test, so the frames waiting on
        // them (which hold their service) finish.
        scripted->waiting.clear();
        // Lets the frames released above run to their end before ownership is checked.
        settle();
        // The fixture's pointer should be the last owner. A call still suspended inside the
        // service would hold another one, and the weak pointer would then not expire.
        const std::weak_ptr<AppUserService> userService = appUser;
        appUser.reset();
        EXPECT_TRUE(userService.expired()) << "a frame still holds the user service";
        auth.reset();
        AccountTest::TearDown();
    }

    // Signs in and returns with the profile loaded and one frame rendered, so the gate has settled
    // on the stage that onboardingState leads to: "bootstrap_only" ends at the form,
    // "signup_complete" at the shell. A failed ASSERT in here leaves only this helper, not the
    // calling test.
    void signIn(const char* onboardingState, AuthProviderType provider = AuthProviderType::email)
    {
        auto reply = sessionReply("A", "B", "rt_s_x");
        // The provider matters later: going back from the form leads an email user to account
        // creation and a social user to sign-in.
        reply["user"]["provider"] = std::string(AuthProviderTypeX::wireName(provider));
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, reply);
        // The username is filled in for either state, so the onboarding state alone decides
        // between the form and the shell. Scripted before the sign-in because that is what sets
        // off the profile request.
        scripted->handlers["/v1/users/me"] =
            ScriptedHttp::reply(200, { { "user_id", "u-1" },
                                       { "onboarding_state", onboardingState },
                                       { "username", "river" },
                                       { "display_name", "River Stone" } });
        await(auth->signInWithEmail("river@example.com", "pw"));
        ASSERT_TRUE(runUntil([&] { return appUser->hasLoaded() && ! appUser->isLoading(); }));
        frame();
    }

    // Signs in from the sign-in screen; the profile's load waits, so the status panel shows.
    void signInFromTheSignInScreenWhileTheProfileWaits()
    {
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        // Records "signed_out" as the last stage; without it the gate would take the coming wait
        // for a cold start and show the regular panel.
        frame();
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, sessionReply("A", "B", "rt_s_x"));
        // Left unanswered, so the gate stays at profile_loading for as long as the test looks at
        // it. TearDown drops the request.
        scripted->handlers["/v1/users/me"] = scripted->pending();
        await(auth->signInWithEmail("river@example.com", "pw"));
        // Runs callbacks but renders no frame: a frame would record profile_loading as the last
        // stage, and the next rebuild would replace the compact panel.
        settle();
    }

    // Renders a frame and runs its callbacks.
    void frame()
    {
        frames.renderFrame();
        settle();
    }

    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<AppUserService> appUser;
    std::unique_ptr<AuthGate> gate;
    // Stages in the order the probe wrote them, repeats included.
    std::vector<std::string> probed;
    std::vector<std::string> shellScreens;
};

TEST_F(AuthGateTest, EveryRebuildWritesOneStageLineAfterItsFrame)
{
    // The gate decides while it is being constructed, so a stage can be read before any frame.
    EXPECT_EQ(gate->getDecision().stage, "auth_initializing");
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    EXPECT_TRUE(probed.empty()) << "nothing before the frame";
    frame();
    ASSERT_FALSE(probed.empty());
    // The gate has been rebuilt by now, yet the first stage is still recorded: a later rebuild
    // adds its line and does not replace one that waits for the frame.
    EXPECT_EQ(probed.front(), "auth_initializing");
    EXPECT_EQ(probed.back(), "signed_out");
    EXPECT_EQ(gate->getLastStage(), "signed_out");

    probed.clear();
    // Two notifications before a single frame must give two lines, although the stage is the same
    // both times.
    auth->notifyListeners();
    appUser->notifyListeners();
    frame();
    EXPECT_EQ(probed, (std::vector<std::string> { "signed_out", "signed_out" }));
}

// The stages are the start-up probe's record of where a start-up stuck: a
// gate without the probe would show its screens and record none.
TEST_F(AuthGateTest, AGateWithoutTheStageProbeIsRefused)
{
    testing::expectRefusedWithout("probe", [&] { AuthGate unprobed(*auth, *appUser, {}, AuthGate::StageProbe()); });
}

TEST_F(AuthGateTest, RequiredProfileBackReturnsAnEmailUserToCreateAccountAndTheShellResetsTheMode)
{
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    signIn("bootstrap_only");
    EXPECT_EQ(gate->getDecision().stage, "required_profile");

    // Signs out and, for an email user, turns the sign-in screen to its account creation side.
    await(gate->handleRequiredProfileBack());
    frame();
    EXPECT_EQ(gate->getDecision().stage, "signed_out");
    EXPECT_EQ(gate->getEntryMode(), LoginEntryMode::createAccount);

    signIn("signup_complete");
    frame();
    EXPECT_EQ(gate->getDecision().stage, "signed_in_shell");
    // Reaching the shell sets the side back, so the choice made by going back from the form does
    // not outlast this sign-in.
    EXPECT_EQ(gate->getEntryMode(), LoginEntryMode::signIn);
    const std::vector<std::string> path { "profile_loading", "signed_in_shell" };
    // std::search wants the two stages next to each other: loading followed directly by the shell
    // matches, loading, form, shell does not.
    EXPECT_NE(std::search(probed.begin(), probed.end(), path.begin(), path.end()), probed.end());
}

TEST_F(AuthGateTest, RequiredProfileShowsTheFormKeptAcrossRebuildsAndItsBackSignsOut)
{
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    signIn("bootstrap_only");
    // The cast checks that the form is the gate's direct screen and gives access to its fields.
    auto* form = dynamic_cast<RequiredProfileCompletionGate*>(gate->getScreen());
    ASSERT_NE(form, nullptr);
    // Differs from the "river" of the scripted profile, so a form filled again from the profile
    // would be noticed below.
    form->getUsernameRow().setText("typed_name");

    auth->notifyListeners();
    appUser->notifyListeners();
    frame();
    // Compares the object, not just its type: a new form of the same kind would have lost the
    // input and the focus.
    ASSERT_EQ(gate->getScreen(), form) << "the same form, with what was typed";
    EXPECT_EQ(form->getUsernameRow().getText(), "typed_name");

    form->getBackButton().triggerPress();
    // The press only starts the sign-out, which finishes later, so its end has to be waited for.
    ASSERT_TRUE(runUntil([&] { return ! auth->isSignedIn(); }));
    frame();
    EXPECT_EQ(gate->getDecision().stage, "signed_out");
}

TEST_F(AuthGateTest, ASocialUserGoesBackToTheSignInSide)
{
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    signIn("bootstrap_only", AuthProviderType::google);
    // Puts the gate on the other side first, so that signIn at the end can come only from the way
    // back and not from the initial value.
    gate->handleSignedOutModeChanged(LoginEntryMode::createAccount);
    await(gate->handleRequiredProfileBack());
    EXPECT_EQ(gate->getDecision().stage, "signed_out");
    EXPECT_EQ(gate->getEntryMode(), LoginEntryMode::signIn);
}

// The status panels stand on the sign-in pages' landscape, as the pages
// before and after them do.
AuthGateStatusPanel* statusPanelOnTheSignInBackground(AuthGate& gate)
{
    // Looks for the panel anywhere below the gate's screen. A null result means another screen is
    // showing, which the callers assert on; a missing background is recorded as a failure but
    // still returns the panel.
    auto* panel = gate.getScreen() != nullptr ? testing::findView<AuthGateStatusPanel>(*gate.getScreen()) : nullptr;
    if (panel == nullptr)
        return nullptr;
    EXPECT_NE(panel->findParentComponentOfClass<widgets::TrameloAuthPageScaffold>(), nullptr) << panel->getTitle();
    return panel;
}

TEST_F(AuthGateTest, JustSignedInShowsTheCompactPanelAColdStartTheRegularOne)
{
    signInFromTheSignInScreenWhileTheProfileWaits();
    // No frame has been rendered since the sign-in, so "signed_out" is still the last stage and
    // the compact variant applies.
    EXPECT_EQ(gate->getDecision().displayKey, AuthGate::loginLoadingShell);
    auto* panel = statusPanelOnTheSignInBackground(*gate);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isCompact());
    EXPECT_EQ(panel->getMessage(), "Checking your sign-in...");

    // The frame records profile_loading as the last stage, and the notification makes the gate
    // decide again with it. The stage is unchanged, but its display key moves from the login
    // loading shell to "profile_loading", so the screen is replaced and the panel has to be looked
    // up again.
    frame();
    appUser->notifyListeners();
    panel = statusPanelOnTheSignInBackground(*gate);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(gate->getDecision().displayKey, "profile_loading");
    EXPECT_FALSE(panel->isCompact());
    EXPECT_EQ(panel->getTitle(), "Loading your account");
    EXPECT_EQ(panel->getMessage(), "We are getting everything ready for you.");

    // While the stage stays, the screen is updated in place: its ring turns on
    // from where it was instead of starting over at every notification, and
    // its message follows what the services say now.
    auto* const screen = gate->getScreen();
    // Resolving changes the message but neither the stage nor the display key, so the gate must
    // keep the screen object.
    appUser->beginPostSignInResolution();
    auth->notifyListeners();
    EXPECT_EQ(gate->getScreen(), screen);
    EXPECT_EQ(statusPanelOnTheSignInBackground(*gate), panel) << "the panel and its ring were made again";
    EXPECT_EQ(panel->getMessage(), "Checking your sign-in...");
    appUser->completePostSignInResolution();
    // The text must have changed back without a notification sent by hand.
    EXPECT_EQ(statusPanelOnTheSignInBackground(*gate), panel);
    EXPECT_EQ(panel->getMessage(), "We are getting everything ready for you.");
    EXPECT_TRUE(panel->isRingTurning());
}

// The stored language lands after the first frames, often while the account
// still loads: the panel shown then reads in it at once, not only at the next
// change of the session.
TEST_F(AuthGateTest, TheStatusPanelReadsInALanguageThatArrivesWhileItShows)
{
    testing::TestLocale locale(folder.path());
    // A still ring: only the texts may change what is painted.
    const ui::ScopedMediaSettings still(ui::MediaSettings::withReducedMotion(true));
    signInFromTheSignInScreenWhileTheProfileWaits();
    auto* panel = statusPanelOnTheSignInBackground(*gate);
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->getMessage(), "Checking your sign-in...");

    const auto image = [&] { return testing::renderOffscreen(*panel, 360, 160); };
    // The picture to compare with at both ends: Korean and Japanese must differ from it, and after
    // the return to English not one pixel may. A ring that turned would break that last check.
    const auto english = image();
    for (const char* code : { "ko", "ja" })
    {
        SCOPED_TRACE(code);
        locale.set(code);
        EXPECT_EQ(statusPanelOnTheSignInBackground(*gate), panel) << "the same panel, not one built anew";
        // The expected texts are looked up by their English wording, so the test follows the
        // translations and does not repeat them.
        const L10nContext context { Locale { code, "" }, nullptr };
        EXPECT_EQ(panel->getTitle(), juce::String::fromUTF8(L10n::translate(context, "Loading your account").c_str()));
        EXPECT_EQ(panel->getMessage(), juce::String::fromUTF8(L10n::translate(context, "Checking your sign-in...").c_str()));
        // The getters alone could be right while the panel still paints its old texts, hence the
        // comparison of pictures.
        EXPECT_GT(testing::countDifferentPixels(image(), english), 0) << "what is painted follows";
    }
    locale.set("en");
    EXPECT_EQ(testing::countDifferentPixels(image(), english), 0);
}

// The panel's ring says the wait goes on: it turns while the account loads
// (and stands still only when the desktop asks for no motion).
TEST_F(AuthGateTest, TheStatusPanelsRingTurnsWhileItWaits)
{
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, sessionReply("A", "B", "rt_s_x"));
    scripted->handlers["/v1/users/me"] = scripted->pending();
    // Each round signs in afresh, so each gets a panel made under its own motion setting.
    for (const bool reduced : { false, true })
    {
        // Set before the sign-in, because the panel is created during it.
        const ui::ScopedMediaSettings motion(ui::MediaSettings::withReducedMotion(reduced));
        await(auth->signInWithEmail("river@example.com", "pw"));
        settle();
        auto* panel = statusPanelOnTheSignInBackground(*gate);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->isRingTurning(), ! reduced) << "reduced motion " << reduced;
        // Returns to "signed_out" and records it, so the next round starts from the same place as
        // the first.
        await(auth->signOut());
        frame();
    }
}

TEST_F(AuthGateTest, ASignUpStillSyncingShowsTheFinishingPanel)
{
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    signIn("signup_complete");
    AppUserService::StagedSignup staged;
    staged.email = "river@example.com";
    staged.username = "river";
    staged.languageCode = "en";
    staged.acceptedLegalTerms = true;
    // Keeps the sign-up staged without sending it, which holds the gate in the pending stage while
    // the panel is checked.
    staged.syncImmediately = false;
    await(appUser->stageSignupConsents(staged));
    frame();
    ASSERT_EQ(gate->getDecision().stage, "pending_signup_sync");
    auto* panel = statusPanelOnTheSignInBackground(*gate);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getTitle(), "Finishing setup");
    EXPECT_EQ(panel->getMessage(), "Preparing your account...");
}

TEST_F(AuthGateTest, AChangeOfScreenSlidesTheNewOneInOverTheLeavingOne)
{
    // Held still, so a slow machine cannot end the slide before it is looked at.
    const auto realClock = ui::AnimationClock::setSource([] { return 0.0; });
    // A guard, so the real clock also comes back when an ASSERT leaves the test early; otherwise
    // later tests would run on a stopped clock.
    const juce::ScopeGuard restoreClock { [&] { ui::AnimationClock::setSource(realClock); } };
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    // The stage changed from the splash: both screens are shown while it runs.
    ASSERT_NE(gate->getOutgoingScreen(), nullptr);
    // With the clock at its start the new screen is not yet opaque and still stands to the right
    // of its place.
    EXPECT_TRUE(gate->getScreen()->getAlpha() < 1.0f);
    EXPECT_GT(gate->getScreen()->getX(), 0);

    // A rebuild that keeps the screen updates it in place, without a transition.
    const auto* leaving = gate->getOutgoingScreen();
    // The same leaving screen must still be there afterwards: a rebuild neither ends nor restarts
    // the running slide.
    auth->notifyListeners();
    EXPECT_EQ(gate->getOutgoingScreen(), leaving);

    // With animations off, the change is immediate.
    const ui::ScopedMediaSettings reduced(ui::MediaSettings::withReducedMotion(true));
    gate->handleSignedOutModeChanged(LoginEntryMode::createAccount);
    scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, sessionReply("A", "B", "rt_s_x"));
    scripted->handlers["/v1/users/me"] = scripted->pending();
    await(auth->signInWithEmail("river@example.com", "pw"));
    // The sign-in has just replaced the screen, yet nothing is left of the old one, and the new
    // one is opaque and in place without a frame in between.
    EXPECT_EQ(gate->getOutgoingScreen(), nullptr);
    EXPECT_EQ(gate->getScreen()->getAlpha(), 1.0f);
    EXPECT_EQ(gate->getScreen()->getBounds(), gate->getLocalBounds());
}

// The gate takes the sign-in screen's reported side over at once: the side
// that leaves must still be the one the user saw, fading out over the new one.
TEST_F(AuthGateTest, SwitchingTheSignInScreensSideInTheGateShowsTheLeavingSideFirst)
{
    // The clock reads this variable, so time passes only when the test adds to it.
    double nowMs = 0.0;
    const auto realClock = ui::AnimationClock::setSource([&] { return nowMs; });
    const juce::ScopeGuard restoreClock { [&] { ui::AnimationClock::setSource(realClock); } };
    gate->setSize(1200, 900);
    {
        // Reduced motion applies to this block only: the gate reaches the sign-in screen without a
        // slide, and the switch of sides afterwards is animated as usual.
        const ui::ScopedMediaSettings reduced(ui::MediaSettings::withReducedMotion(true));
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        frame();
    }
    auto* login = dynamic_cast<LoginScreen*>(gate->getScreen());
    ASSERT_NE(login, nullptr);
    // A screen still leaving would be part of the picture taken next and spoil the comparison.
    ASSERT_EQ(gate->getOutgoingScreen(), nullptr);
    const auto before = gate->createComponentSnapshot(gate->getLocalBounds()).convertedToFormat(juce::Image::ARGB);

    login->getCreateAccountPill().triggerPress();
    ASSERT_TRUE(login->isSwitchingMode());
    EXPECT_EQ(login->getMode(), LoginEntryMode::createAccount);
    // The gate already holds the new side while the switch is still running, which is the
    // situation this test is about.
    EXPECT_EQ(gate->getEntryMode(), LoginEntryMode::createAccount);
    // Held at its start: the new side is still transparent, the old one whole.
    const auto picture = [&] { return gate->createComponentSnapshot(gate->getLocalBounds()).convertedToFormat(juce::Image::ARGB); };
    // Sampled pixels that differ from the picture before the press.
    const auto differing = [&before](const juce::Image& shot) {
        int count = 0;
        // Every fourth pixel in both directions is enough: 1200 x 900 gives 300 x 225 = 67,500
        // samples.
        for (int y = 0; y < before.getHeight(); y += 4)
            for (int x = 0; x < before.getWidth(); x += 4)
            {
                const auto a = before.getPixelAt(x, y);
                const auto b = shot.getPixelAt(x, y);
                // Adds up the three channel differences and ignores small ones: (10, 8, 6) sums to
                // 24 and does not count, (10, 8, 7) sums to 25 and does.
                if (std::abs(a.getRed() - b.getRed()) + std::abs(a.getGreen() - b.getGreen()) + std::abs(a.getBlue() - b.getBlue()) > 24)
                    ++count;
            }
        return count;
    };
    const int samples = (before.getWidth() / 4) * (before.getHeight() / 4);
    // Under one per cent, that is fewer than 675 of the 67,500 samples, may differ while the clock
    // stands at the start.
    EXPECT_LT(differing(picture()), samples / 100) << "the sign-in side vanished instead of fading out";

    // Twice the length of the switch, so the next step of the animation finds itself past the end.
    nowMs += 2.0 * LoginScreen::modeSwitchMs;
    ASSERT_TRUE(pumpUntil([&] { return ! login->isSwitchingMode(); }));
    // More than two per cent, 1,350 samples, must differ now. The gap between the two limits keeps
    // the start and the end clearly apart.
    EXPECT_GT(differing(picture()), samples / 50) << "the create-account side shows at the end";
}

// The running application's gate sits under the service tree: the shell it
// builds on sign-in follows that tree's locale provider.
TEST_F(AuthGateTest, TheShellFollowsTheLanguageOfTheTreeTheGateSitsIn)
{
    testing::TestLocale locale(folder.path());
    ui::ServiceTree tree;
    tree.provide(locale.provider);
    // Joined to the tree before the sign-in, since the shell is built during it and has to find
    // the provider through its parents.
    tree.addAndMakeVisible(*gate);
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    signIn("signup_complete");
    auto* shell = dynamic_cast<SignedInShell*>(gate->getScreen());
    ASSERT_NE(shell, nullptr);

    locale.set("ko");
    EXPECT_EQ(shell->getRail().getTabButton(widgets::TrameloMainTab::home).getTitle(), juce::String::fromUTF8("홈"));
    // The gate belongs to the fixture and outlives this local tree, so it is taken out first.
    tree.removeChildComponent(gate.get());
}

TEST_F(AuthGateTest, TheShellKeepsItsTabAcrossTheGatesRebuilds)
{
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    signIn("signup_complete");
    auto* shell = dynamic_cast<SignedInShell*>(gate->getScreen());
    ASSERT_NE(shell, nullptr);
    // Moves off the first tab on purpose: a shell built anew starts on projects, so losing it
    // would show in the checks below.
    shell->getRail().getTabButton(widgets::TrameloMainTab::account).triggerClick();
    frame();
    ASSERT_EQ(shell->getState().currentTab(), widgets::TrameloMainTab::account);

    // The last one changes something a signed-in user does not see, and it too must leave the
    // shell alone.
    const std::pair<const char*, std::function<void()>> rebuilds[] = {
        { "session notice", [&] { auth->notifyListeners(); } },
        { "profile notice", [&] { appUser->notifyListeners(); } },
        { "sign-in side changed", [&] { gate->handleSignedOutModeChanged(LoginEntryMode::createAccount); } },
    };
    for (const auto& [what, rebuild] : rebuilds)
    {
        rebuild();
        frame();
        EXPECT_EQ(gate->getScreen(), shell) << what;
        EXPECT_EQ(shell->getState().currentTab(), widgets::TrameloMainTab::account) << what;
    }
    EXPECT_EQ(probed.back(), "signed_in_shell");
    // One shell, so one first-frame screen event.
    EXPECT_EQ(shellScreens, (std::vector<std::string> { "projects_list", "settings" }));
}

TEST_F(AuthGateTest, LogOutFromTheShellsAccountPageReturnsToSignIn)
{
    ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    frame();
    signIn("signup_complete");
    auto* shell = dynamic_cast<SignedInShell*>(gate->getScreen());
    ASSERT_NE(shell, nullptr);
    shell->getRail().getTabButton(widgets::TrameloMainTab::account).triggerClick();
    frame();
    ASSERT_NE(shell->getPage(), nullptr);
    // The name comes from the app profile, not the session.
    ASSERT_NE(auth->signedInUser()->displayName, "River Stone");
    std::vector<juce::String> shown;
    // Gathers the text children in their order on the page, so the name has to stand before the
    // address.
    for (auto* child : shell->getPage()->getChildren())
        if (const auto* text = dynamic_cast<ui::KitText*>(child))
            shown.push_back(text->getText());
    EXPECT_EQ(shown, (std::vector<juce::String> { "River Stone", "river@example.com" }));
    // Relies on the log-out action being the last child of the page.
    auto* logOut = dynamic_cast<widgets::TrameloFeedbackAction*>(shell->getPage()->getChildren().getLast());
    ASSERT_NE(logOut, nullptr);

    // Calls the action's handler directly; the sign-out it starts finishes later.
    logOut->onPressed();
    ASSERT_TRUE(runUntil([&] { return ! auth->isSignedIn(); }));
    frame();
    EXPECT_EQ(gate->getDecision().stage, "signed_out");
    EXPECT_NE(dynamic_cast<LoginScreen*>(gate->getScreen()), nullptr);
    EXPECT_EQ(probed.back(), "signed_out");

    // Signing in again brings a fresh shell on its first tab.
    signIn("signup_complete");
    // Fetched again, because the earlier pointer belongs to the shell that the sign-out replaced.
    shell = dynamic_cast<SignedInShell*>(gate->getScreen());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->getState().currentTab(), widgets::TrameloMainTab::projects);
}

} // namespace
} // namespace tramelo
