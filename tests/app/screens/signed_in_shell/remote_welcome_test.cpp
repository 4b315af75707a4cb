/*
 * Drives the welcome tour on its own, then as the shell presents it over a navigator. The first
 * tests read page, pager, pills and button either with reduced motion, where a change is complete
 * when the call returns, or on a fake clock advanced in steps. The shell tests sign a scripted
 * user in through start(), let things settle, then look at the top route, the recorded analytics
 * and the stored welcome flag. Tests that loop over cases tear the fixture down between them, but
 * its preferences, recorder and update service carry over.
 */
#include "app/screens/signed_in_shell/remote_welcome_onboarding_screen.h"
#include "app/screens/signed_in_shell/signed_in_shell.h"

#include "app/providers/app_user_service.h"
#include "app/ui/service_tree.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/curves.h"
#include "app/ui/tr.h"
#include "app/ui/kit_text.h"
#include "app/widgets/app_dialog_body.h"
#include "app/widgets/app_notice_views.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/app/screens/signed_in_shell/test_locale.h"
#include "tests/app/widgets/kit_test_fixture.h"

namespace tramelo
{
namespace
{
using testing::ScriptedHttp;

// The one helper makes press, drag and release events, and only x differs. The mouse-down position
// inside the event is fixed at 300, so the tests rely on the tour measuring from the press event
// it received: a press at 500 released at 380 must count as -120, not as 380 - 300 = +80.
juce::MouseEvent swipe(juce::Component& c, float x)
{
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { x, 300.0f }, {}, 1.0f, 0, 0, 0, 0, &c, &c,
                            juce::Time::getCurrentTime(), { 300.0f, 300.0f }, juce::Time::getCurrentTime(), 1, false);
}

class WelcomeTourTest : public testing::AccountTest
{
protected:
    // The language is shared by the whole process, so it goes back to English before another test
    // reads any text.
    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        AccountTest::TearDown();
    }

    // Held for the whole test, so pages turn inside the call that asks for it and no clock has to
    // be advanced.
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
};

// Each pass checks page i and then presses the button. The first three presses turn to pages 1, 2
// and 3; the fourth, on the last page, has nowhere to turn and runs the completion instead, hence
// four labels and exactly one completion.
TEST_F(WelcomeTourTest, TheButtonWalksThePagesAndFinishesOnTheLast)
{
    int completions = 0;
    RemoteWelcomeOnboardingScreen tour([&] { ++completions; });
    tour.setBounds(0, 0, 900, 760);
    std::vector<juce::String> labels;
    for (int i = 0; i < RemoteWelcomeOnboardingScreen::pageCount; ++i)
    {
        EXPECT_EQ(tour.getPage(), i);
        EXPECT_EQ(tour.getPagerPosition(), static_cast<float>(i)) << "the pager jumps with reduced motion";
        EXPECT_EQ(tour.getIndicatorWidth(i), 22.0f) << "and so does the indicator";
        EXPECT_EQ(tour.getIndicatorOpacity(i), 1.0f);
        if (i > 0)
        {
            // The pill just left must be back at its resting width of 8 while the current one has
            // 22.
            EXPECT_EQ(tour.getIndicatorWidth(i - 1), 8.0f);
        }
        labels.push_back(tour.getPrimaryButton().getLabel());
        tour.getPrimaryButton().onPressed();
    }
    EXPECT_EQ(labels, (std::vector<juce::String> { "Next", "Next", "Next", "Get Started!" }));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(tour.getPrimaryButton().getComponentID(), "onboarding-primary-button");
    EXPECT_FALSE(tour.isAnimating()) << "pictures stand still with reduced motion";
}

// Without its completion the last page's "Get Started!" would do nothing.
TEST_F(WelcomeTourTest, ATourWithoutItsCompletionIsRefused)
{
    EXPECT_THROW(RemoteWelcomeOnboardingScreen tour(nullptr), std::invalid_argument);
}

// Only a press and a release are sent, with no drag between them, so the release alone has to
// decide the turn. Moving left by 120 goes forward, from page 0 to 3 in three swipes; moving right
// by 30 changes nothing, and by 120 goes back to page 2.
TEST_F(WelcomeTourTest, SwipingToTheLastPageTurnsTheButtonAtOnce)
{
    RemoteWelcomeOnboardingScreen tour([] {});
    tour.setBounds(0, 0, 900, 760);
    for (int i = 0; i < 3; ++i)
    {
        tour.mouseDown(swipe(tour, 500.0f));
        tour.mouseUp(swipe(tour, 380.0f));
    }
    EXPECT_EQ(tour.getPage(), 3);
    EXPECT_EQ(tour.getPrimaryButton().getLabel(), "Get Started!");
    tour.mouseDown(swipe(tour, 300.0f));
    tour.mouseUp(swipe(tour, 330.0f)); // too short to turn
    EXPECT_EQ(tour.getPage(), 3);
    tour.mouseDown(swipe(tour, 300.0f));
    tour.mouseUp(swipe(tour, 420.0f));
    EXPECT_EQ(tour.getPage(), 2);
    EXPECT_EQ(tour.getPrimaryButton().getLabel(), "Next");
}

// The language is set before each tour is built. Comparing with a one-element list also checks
// that the first page shows a single text. Japanese falls back to English here, although the
// shell's dialogs further down do have Japanese texts.
TEST_F(WelcomeTourTest, KoreanGetsKoreanCopyAndJapaneseTheEnglish)
{
    const std::pair<const char*, const char*> cases[] = { { "ko", "처음 뵙겠습니다" }, { "ja", "New here?" }, { "en", "New here?" } };
    for (const auto& [language, title] : cases)
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        RemoteWelcomeOnboardingScreen tour([] {});
        EXPECT_EQ(tour.getPageTexts(), juce::StringArray { juce::String::fromUTF8(title) });
    }
}

// The tour with motion, on a fake clock.
class WelcomeTourMotionTest : public testing::KitTest
{
protected:
    // Motion and the fake clock are switched on before the tour is built, so nothing in it starts
    // under the real clock.
    void SetUp() override
    {
        KitTest::SetUp();
        enableAnimations();
        useFakeClock();
        tourScreen = std::make_unique<RemoteWelcomeOnboardingScreen>([] {});
        tourScreen->setBounds(0, 0, 900, 760);
    }

    // The tour goes first, while the animation and clock set-up it runs on is still in place.
    void TearDown() override
    {
        tourScreen.reset();
        KitTest::TearDown();
    }

    // Expected values come from the app's own curve, so these tests check durations, start points
    // and targets, not the shape of the curve.
    static float easeOutCubic(float t) { return ui::Curves::easeOutCubic.transform(t); }

    std::unique_ptr<RemoteWelcomeOnboardingScreen> tourScreen;
    RemoteWelcomeOnboardingScreen& tour() { return *tourScreen; }
};

TEST_F(WelcomeTourMotionTest, NextSlidesThePagerAndThePageFollowsIt)
{
    tour().getPrimaryButton().onPressed();
    // The press only starts the slide: until the clock moves, both the pager and the page stay at
    // 0.
    EXPECT_EQ(tour().getPagerPosition(), 0.0f);
    EXPECT_EQ(tour().getPage(), 0);
    advance(RemoteWelcomeOnboardingScreen::pageMs / 2);
    const auto midway = easeOutCubic(0.5f);
    EXPECT_NEAR(tour().getPagerPosition(), midway, 1.0e-4f);
    EXPECT_TRUE(pumpUntil([&] { return tour().getPage() == 1; })) << "past half way the page is the next one";

    // Pressed again while sliding: on to the page after, from where the pager is.
    tour().getPrimaryButton().onPressed();
    // The second press must not make the pager jump. It keeps its place and starts a new slide of
    // full length towards page 2.
    EXPECT_NEAR(tour().getPagerPosition(), midway, 1.0e-4f);
    advance(RemoteWelcomeOnboardingScreen::pageMs / 2);
    // Half way through the new slide, the eased share applies to the way that was left. If midway
    // were 0.9, that would be 0.9 + 1.1 * 0.9 = 1.89.
    EXPECT_NEAR(tour().getPagerPosition(), midway + (2.0f - midway) * easeOutCubic(0.5f), 1.0e-4f);
    advance(RemoteWelcomeOnboardingScreen::pageMs / 2);
    EXPECT_TRUE(pumpUntil([&] { return tour().getPagerPosition() == 2.0f && tour().getPage() == 2; }));
    EXPECT_EQ(tour().getPrimaryButton().getLabel(), "Next");
}

TEST_F(WelcomeTourMotionTest, TheIndicatorsPillsGrowAndShrinkWithThePage)
{
    struct Moment
    {
        // Milliseconds since the page change, not since the moment before.
        double at;
        float current; // the share of the way the new page's pill has grown
    };
    // The pills take 180 ms to change, so 90 is half the time but, because of the easing, not half
    // the growth.
    const Moment moments[] = { { 0.0, 0.0f }, { 90.0, easeOutCubic(0.5f) }, { 180.0, 1.0f } };
    tour().setPage(1);
    double elapsed = 0.0;
    for (const auto& m : moments)
    {
        SCOPED_TRACE(m.at);
        // The clock takes steps, so the time already spent is subtracted: 0, then 90, then another
        // 90.
        advance(m.at - elapsed);
        elapsed = m.at;
        // The two pills mirror each other between 8 and 22 in width and between 0.24 and 1 in
        // opacity. With a share of 0.5 both would be 15 wide with an opacity of 0.62.
        EXPECT_NEAR(tour().getIndicatorWidth(1), 8.0f + 14.0f * m.current, 1.0e-3f);
        EXPECT_NEAR(tour().getIndicatorWidth(0), 22.0f - 14.0f * m.current, 1.0e-3f);
        EXPECT_NEAR(tour().getIndicatorOpacity(1), 0.24f + 0.76f * m.current, 1.0e-4f);
        EXPECT_NEAR(tour().getIndicatorOpacity(0), 1.0f - 0.76f * m.current, 1.0e-4f);
        // A pill that is neither left nor entered must not move at all.
        EXPECT_EQ(tour().getIndicatorWidth(2), 8.0f);
    }
}

TEST_F(WelcomeTourMotionTest, ThePagesFollowADragAndSettleWhenReleased)
{
    constexpr float pagerWidth = 560.0f; // the pager's widest, in a 900 wide tour
    // No time passes between this and the press, yet the drag below is expected to count from
    // exactly 2, so setPage must not leave the pager sliding.
    tour().setPage(2);
    tour().mouseDown(swipe(tour(), 700.0f));
    // 0.6 of 560 is 336, so the pointer goes from 700 to 364. Moving left adds to the position: 2
    // + 336 / 560 = 2.6, which is nearest to page 3.
    tour().mouseDrag(swipe(tour(), 700.0f - 0.6f * pagerWidth));
    EXPECT_NEAR(tour().getPagerPosition(), 2.6f, 1.0e-4f);
    EXPECT_EQ(tour().getPage(), 3) << "the page follows the pager while dragging";
    EXPECT_EQ(tour().getPrimaryButton().getLabel(), "Get Started!");
    tour().mouseUp(swipe(tour(), 700.0f - 0.6f * pagerWidth));
    advance(RemoteWelcomeOnboardingScreen::pageMs / 2);
    // The release settles from where the finger left the pager, so only the remaining 0.4 of a
    // page is eased.
    EXPECT_NEAR(tour().getPagerPosition(), 2.6f + 0.4f * easeOutCubic(0.5f), 1.0e-4f);
    advance(RemoteWelcomeOnboardingScreen::pageMs / 2);
    EXPECT_FLOAT_EQ(tour().getPagerPosition(), 3.0f);

    // Too short a drag slides back to where it began.
    tour().mouseDown(swipe(tour(), 300.0f));
    tour().mouseDrag(swipe(tour(), 340.0f));
    // Moving right by 40 takes 40 / 560, about 0.07, off the position, which gives roughly 2.93.
    // That is not enough to turn, so the release eases it back up to 3.
    const auto dragged = 3.0f - 40.0f / pagerWidth;
    EXPECT_NEAR(tour().getPagerPosition(), dragged, 1.0e-4f);
    tour().mouseUp(swipe(tour(), 340.0f));
    advance(RemoteWelcomeOnboardingScreen::pageMs / 2);
    EXPECT_NEAR(tour().getPagerPosition(), dragged + (3.0f - dragged) * easeOutCubic(0.5f), 1.0e-4f);
    advance(RemoteWelcomeOnboardingScreen::pageMs / 2);
    EXPECT_FLOAT_EQ(tour().getPagerPosition(), 3.0f);
    EXPECT_EQ(tour().getPage(), 3);
}

// The shell, in a navigator, for a signed-in user whose profile says whether
// the welcome was seen.
class ShellWelcomeTest : public testing::AccountTest
{
protected:
    // Builds everything from the replies up to a shell on screen, and the order matters. Replies
    // and the local flag must be in place before the services ask for them, and the shell is made
    // only once the profile has loaded. When it returns, whatever the shell opens by itself, the
    // tour or the update prompt, is already the top route.
    void start(const std::string& onboardingState, bool seenLocally = false)
    {
        http = scripted;
        auto reply = testing::sessionReply("Au-1", "Bu-1", "rt_u-1_x", 3600, true, "u-1");
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, reply);
        Json record = { { "user_id", "u-1" }, { "email", "river@example.com" }, { "onboarding_state", onboardingState }, { "username", "river" } };
        scripted->handlers["/v1/users/me"] = ScriptedHttp::reply(200, record);
        // The key ends in the user's id, so the flag counts for this user only. It says the
        // welcome was seen on this device, whatever the profile says.
        if (seenLocally)
            preferences->setBool("tramelo.app_user.welcome_seen.v1.u-1", true);
        auth = AuthService::create(authDependencies([] { return std::string("https://api.example.test"); }));
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        auto d = testing::appUserTestDoubles();
        d.preferences = preferences;
        d.http = scripted;
        d.apiBaseUrl = [] { return std::string("https://api.example.test"); };
        d.now = [this] { return clockNow(); };
        d.telemetry = telemetry;
        appUser = std::make_shared<AppUserService>(std::move(d));
        // Bound before the sign-in below, so that the user service learns of it and loads the
        // profile awaited afterwards.
        appUser->bindAuth(*auth);
        await(auth->signInWithEmail("river@example.com", "pw"));
        ASSERT_TRUE(runUntil([&] { return appUser->snapshot().has_value() && ! appUser->isLoading(); }));

        SignedInShellState::Dependencies shellDeps;
        // Screen tracking does nothing here, since tests compare the complete list of recorded
        // events.
        shellDeps.trackScreen = [](const std::string&) {};
        shellDeps.notices.updates = updates;
        // Left alone unless a test set its own feed before calling start(); a feed set later would
        // not reach the shell.
        if (announcements != nullptr)
            shellDeps.notices.announcements = announcements;
        // The shell gets auth by reference and the user service as a plain pointer, so both must
        // outlive it. TearDown() releases the shell first for that reason.
        shell = std::make_unique<SignedInShell>(*auth, std::move(shellDeps), appUser.get());
        navigator->setHome(shell.get());
        navigator->setBounds(0, 0, 1280, 800);
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    // Tests with several cases call this themselves and the framework calls it again at the end,
    // so it has to work when shell, appUser and auth are already empty. The fresh navigator lets
    // start() run again in the same test.
    void TearDown() override
    {
        // Dialogs still open answer as their navigator goes, while the test's loop still runs.
        navigator->setHome(nullptr);
        navigator = std::make_unique<ui::Navigator>();
        shell.reset();
        appUser.reset();
        auth.reset();
        AccountTest::TearDown();
    }

    // Null when no route is open, and also when the top route shows something else, such as the
    // update prompt. Tests ask again after each step rather than keep the pointer, because the
    // tour goes away with its route.
    RemoteWelcomeOnboardingScreen* tour()
    {
        auto* route = navigator->currentRoute();
        return route != nullptr ? dynamic_cast<RemoteWelcomeOnboardingScreen*>(&route->getContent()) : nullptr;
    }

    // A soft update waits for the tour, then shows.
    class SoftUpdate final : public AppUpdatePromptService
    {
    public:
        // Answers at once with the same soft update and counts the call, so a test can tell
        // whether the shell has got as far as asking.
        async::Task<std::optional<AppUpdateDecision>> evaluate() override
        {
            ++evaluations;
            return async::Task<std::optional<AppUpdateDecision>>::completed(
                AppUpdateDecision { AppUpdatePromptType::soft, "1.2.0", "1.4.0", "https://tramelo.example/get" });
        }
        int evaluations = 0;
    };

    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    std::shared_ptr<SoftUpdate> updates = std::make_shared<SoftUpdate>();
    std::shared_ptr<RemoteAnnouncementManager> announcements; // none: the build's, which has no feed
    // Declared before the services and the shell, so it is destroyed after them and anything they
    // record while going still lands in this recorder.
    testing::ScopedAnalyticsRecording analytics;
    std::shared_ptr<testing::MemoryAppUserPreferences> preferences = std::make_shared<testing::MemoryAppUserPreferences>();
    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
    std::shared_ptr<AuthService> auth;
    std::shared_ptr<AppUserService> appUser;
    std::unique_ptr<ui::Navigator> navigator = std::make_unique<ui::Navigator>();
    std::unique_ptr<SignedInShell> shell;
};

// The first state is padded and in capitals, so it is recognised only if spaces and case are
// ignored. In the second case the profile does not say the welcome was seen, and the local flag
// alone keeps the tour away. That case comes last because the flag stays in the shared
// preferences.
TEST_F(ShellWelcomeTest, SeenByTheProfileOrOnThisDeviceMeansNoTour)
{
    struct Case
    {
        const char* state;
        bool seenLocally;
    };
    const Case cases[] = { { " SIGNUP_COMPLETE_WELCOME_SEEN ", false }, { "signup_complete", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        start(c.state, c.seenLocally);
        EXPECT_EQ(tour(), nullptr);
        EXPECT_FALSE(shell->getState().isRemoteWelcomePresented());
        // Gives the next case fresh services and a fresh shell; the framework's own TearDown()
        // follows the last pass.
        TearDown();
        AccountTest::SetUp();
    }
}

// Follows one new user through the whole sequence: the tour is shown and cannot be backed out of,
// its last button completes it, the update prompt follows, and the welcome then counts as seen
// both in the profile and on the device.
TEST_F(ShellWelcomeTest, ANewUserSeesTheTourOnceAndFinishingItIsRemembered)
{
    start("signup_complete");
    ASSERT_NE(tour(), nullptr);
    EXPECT_TRUE(shell->getState().isRemoteWelcomeVisible());
    EXPECT_EQ(analytics->names(), std::vector<std::string> { "welcome_onboarding_shown" });
    EXPECT_EQ(updates->evaluations, 0) << "the update prompt waits for the tour";
    navigator->back(); // the back action is refused
    ASSERT_TRUE(settle());
    ASSERT_NE(tour(), nullptr);

    for (int i = 0; i < RemoteWelcomeOnboardingScreen::pageCount; ++i)
        tour()->getPrimaryButton().onPressed();
    // Completion does not finish inside the last press, so the test runs the loop until the tour
    // is gone, then lets the next prompt open.
    ASSERT_TRUE(runUntil([&] { return ! shell->getState().isRemoteWelcomeVisible(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(analytics->names(), (std::vector<std::string> { "welcome_onboarding_shown", "welcome_onboarding_completed", "app_update_prompt_shown" }));
    // Index 1 is the completion event in the list just checked; its action says that the main
    // button ended the tour.
    EXPECT_EQ(analytics->events[1].second["action"], "primary");
    EXPECT_EQ(updates->evaluations, 1) << "then the sequence goes on with the update prompt";
    EXPECT_TRUE(shell->getState().getNotices().isUpdatePromptShowing());
    // Unlike the tour, the soft update prompt lets the back action close it.
    navigator->back(); // "dismissed"
    ASSERT_TRUE(settle());
    EXPECT_TRUE(appUser->snapshot()->hasSeenWelcomeOnboarding());
    EXPECT_TRUE(await(appUser->hasSeenWelcomeOnboardingLocally("u-1")));

    // Asks the same shell directly, so that a missing tour cannot be put down to the request never
    // having been made.
    await(shell->getState().maybePresentRemoteWelcome());
    EXPECT_EQ(tour(), nullptr) << "never twice in one shell";
}

// What a shell can have open on the root navigator when it goes: the tour of a
// fresh sign-up, or the update prompt of one who has seen it.
const struct
{
    const char* what;
    const char* onboardingState;
} shellPromptCases[] = { { "the tour", "signup_complete" }, { "the update prompt", " SIGNUP_COMPLETE_WELCOME_SEEN " } };

// A sign-out from elsewhere (another device, a revoked session) takes the
// shell away under what it opened on the root navigator: that goes with it.
TEST_F(ShellWelcomeTest, TheShellsTourAndNoticesGoWithTheShell)
{
    for (const auto& c : shellPromptCases)
    {
        SCOPED_TRACE(c.what);
        start(c.onboardingState);
        // One route means the prompt of this case is really open, without which the check for zero
        // below would prove nothing.
        ASSERT_EQ(navigator->getNumRoutes(), 1);
        await(auth->signOut());
        // Here the shell leaves the page before it is destroyed; the next test destroys it while
        // it is still the navigator's home.
        navigator->setHome(nullptr);
        shell.reset();
        ASSERT_TRUE(settle());
        EXPECT_EQ(navigator->getNumRoutes(), 0) << "nothing of the signed-in user stays over the sign-in page";
        // Made a std::string so that the text is compared, not two pointers. Only the tour case
        // can check the flag for a welcome that was closed unseen.
        if (c.onboardingState == std::string("signup_complete"))
            EXPECT_FALSE(await(appUser->hasSeenWelcomeOnboardingLocally("u-1"))) << "a tour closed so is not a tour seen";
        TearDown();
        AccountTest::SetUp();
    }
}

// Inside the authentication gate the shell is still on the page when it goes:
// its prompts close from its destructor, and nobody answers them for the user.
TEST_F(ShellWelcomeTest, AShellDroppedWhileOnThePageAnswersNothingForTheUser)
{
    for (const auto& c : shellPromptCases)
    {
        SCOPED_TRACE(c.what);
        start(c.onboardingState);
        ASSERT_EQ(navigator->getNumRoutes(), 1);
        // The recorder lives through both cases, so the second starts with the first one's events.
        // Comparing with a copy taken now shows only what the closing adds.
        const auto shownBefore = analytics->names();
        shell.reset();
        ASSERT_TRUE(settle());
        EXPECT_EQ(navigator->getNumRoutes(), 0);
        EXPECT_EQ(analytics->names(), shownBefore) << "no completion, no dismissal recorded for a prompt the user never answered";
        if (c.onboardingState == std::string("signup_complete"))
            EXPECT_FALSE(await(appUser->hasSeenWelcomeOnboardingLocally("u-1")));
        TearDown();
        AccountTest::SetUp();
    }
}

// Changes the language three times under one open tour, without building it again. The texts must
// follow while the page stays the last one, which is also the one whose button label differs from
// "Next".
TEST_F(ShellWelcomeTest, TheTourOnScreenTakesANewLanguage)
{
    testing::TestLocale locale(folder.path());
    start("signup_complete");
    ASSERT_NE(tour(), nullptr);
    tour()->setPage(RemoteWelcomeOnboardingScreen::pageCount - 1);
    ui::ServiceTree tree;
    tree.provide(locale.provider);
    // Puts the navigator, with the tour already open in it, under the tree that provides the
    // locale, so that the change reaches views built earlier.
    tree.addAndMakeVisible(*navigator);

    struct Case
    {
        const char* language;
        const char* button;
        const char* title;
    };
    const Case cases[] = { { "ko", "시작하기", "시작해보세요." }, { "ja", "Get Started!", "Start now." }, { "en", "Get Started!", "Start now." } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        locale.set(c.language);
        ASSERT_NE(tour(), nullptr);
        EXPECT_EQ(tour()->getPrimaryButton().getLabel(), juce::String::fromUTF8(c.button));
        EXPECT_TRUE(tour()->getPageTexts().contains(juce::String::fromUTF8(c.title)));
        EXPECT_EQ(tour()->getPage(), RemoteWelcomeOnboardingScreen::pageCount - 1) << "the tour stays on its page";
    }
    // The navigator belongs to the fixture and the tree only to this test, so they are parted
    // before the tree goes.
    tree.removeChildComponent(navigator.get());
}

// The texts a view shows itself, in order.
juce::StringArray textsIn(juce::Component& view)
{
    juce::StringArray texts;
    for (auto* child : view.getChildren())
        if (auto* text = dynamic_cast<ui::KitText*>(child))
            texts.add(text->getText());
    return texts;
}

// A feed holding a banner for everyone.
class BannerFeed final : public RemoteAnnouncementManager
{
public:
    async::Task<std::optional<RemoteAnnouncement>> installedAnnouncement() override
    {
        RemoteAnnouncement banner;
        banner.version = "2026-05";
        banner.presentationMode = "banner";
        banner.title = "New sounds";
        banner.body = "Forty new drum kits.";
        return async::Task<std::optional<RemoteAnnouncement>>::completed(banner);
    }
    // Says yes each time, so only the order of the notices decides when the banner appears.
    async::Task<bool> shouldShowBanner(RemoteAnnouncement) override { return async::Task<bool>::completed(true); }
};

// The update prompt first, then the banner: both take a new language, and the
// feed's own texts stay as they came.
TEST_F(ShellWelcomeTest, TheNoticesTakeANewLanguageAndKeepTheFeedsTexts)
{
    testing::TestLocale locale(folder.path());
    // Must come before start(), which hands the feed to the shell as it builds it.
    announcements = std::make_shared<BannerFeed>();
    start(" SIGNUP_COMPLETE_WELCOME_SEEN ");
    ui::ServiceTree tree;
    tree.provide(locale.provider);
    tree.addAndMakeVisible(*navigator);

    struct Case
    {
        const char* language;
        const char* title;
        const char* later;
        const char* close;
    };
    const Case cases[] = { { "ko", "업데이트 가능", "나중에", "닫기" },
                           { "ja", "アップデートがあります", "後で", "閉じる" },
                           { "en", "Update Available", "Later", "Close" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        locale.set(c.language);
        // The route and the dialog body are looked up again for each language, so the test does
        // not depend on the same views surviving the change.
        auto* route = navigator->currentRoute();
        ASSERT_NE(route, nullptr);
        auto* body = testing::findView<widgets::AppDialogBody>(route->getContent());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->getTitle().getText(), juce::String::fromUTF8(c.title));
        EXPECT_EQ(textsIn(body->getButton(0)), juce::StringArray { juce::String::fromUTF8(c.later) });
    }
    ASSERT_TRUE(shell->getState().getNotices().isUpdatePromptShowing());
    auto* body = testing::findView<widgets::AppDialogBody>(navigator->currentRoute()->getContent());
    body->getButton(0).onPressed(); // "later" still answers the prompt
    // The banner waits for the prompt's answer, so it can only turn up after the press above.
    ASSERT_TRUE(runUntil([&] { return shell->getBanner() != nullptr; }));
    EXPECT_FALSE(shell->getState().getNotices().isUpdatePromptShowing());
    // Searched by name because showing the prompt has already recorded an event of its own before
    // this one.
    const auto answered = std::find_if(analytics->events.begin(), analytics->events.end(),
                                       [](const auto& event) { return event.first == "app_update_prompt_interacted"; });
    ASSERT_NE(answered, analytics->events.end());
    EXPECT_EQ(answered->second["action"], "later");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        locale.set(c.language);
        auto* banner = dynamic_cast<widgets::RemoteAnnouncementBanner*>(shell->getBanner());
        ASSERT_NE(banner, nullptr);
        // The title and body came from the feed and must read the same in all three languages;
        // only the label of the dismiss button, checked next, is translated.
        EXPECT_EQ(textsIn(*banner), (juce::StringArray { "New sounds", "Forty new drum kits." }));
        EXPECT_EQ(textsIn(banner->getDismissButton()), juce::StringArray { juce::String::fromUTF8(c.close) });
    }
    tree.removeChildComponent(navigator.get());
}
} // namespace
} // namespace tramelo
