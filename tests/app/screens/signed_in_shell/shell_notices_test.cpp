/*
 * Drives the shell's update prompt and remote announcements against in-memory fakes, and checks
 * which dialog, banner or snack bar results and what is recorded. The fixture nests a plain view
 * in a navigator and that in a messenger, then gives the notices hooks that read its own members,
 * so a test changes the situation by assigning a member. A call that opens a dialog stays
 * unfinished until the dialog is answered. Such tests therefore keep the returned task, settle,
 * act on the dialog and settle again, and use await where no answer is needed.
 */
#include "app/screens/signed_in_shell/shell_notices.h"

#include "app/screens/signed_in_shell/entry_content_runner.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/scaffold_messenger.h"
#include "app/widgets/app_dialog_body.h"
#include "app/widgets/app_snack_bar_content.h"
#include "tests/support/expect_refused.h"
#include "tests/support/find_view.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/support/awaiting_test.h"

#include <mutex>
#include <set>

namespace tramelo
{
namespace
{
using Clock = std::chrono::system_clock;

// Answers from a fixed decision and counts the calls. The decision is not used up by a prompt, so
// a second evaluation offers the same update again; while it is empty there is no update to offer.
class FakeUpdates final : public AppUpdatePromptService
{
public:
    async::Task<std::optional<AppUpdateDecision>> evaluate() override
    {
        // Counted before the answer, so a test can tell "never asked" from "asked, and nothing to
        // show".
        ++evaluations;
        return async::Task<std::optional<AppUpdateDecision>>::completed(decision);
    }
    async::Task<> markPromptShown(AppUpdateDecision) override
    {
        ++marks;
        return async::Task<>::completed();
    }

    std::optional<AppUpdateDecision> decision;
    int evaluations = 0, marks = 0;
};

// Remembers what the user did with each version, as the feed's manager does.
class FakeAnnouncements final : public RemoteAnnouncementManager
{
public:
    async::Task<std::optional<RemoteAnnouncement>> installedAnnouncement() override
    {
        return async::Task<std::optional<RemoteAnnouncement>>::completed(installed);
    }
    async::Task<bool> shouldShowBanner(RemoteAnnouncement a) override
    {
        // Having seen the dialog does not matter here: only a dismissal takes the banner away, so
        // in mode "both" the banner can stay up while the dialog is open.
        return async::Task<bool>::completed(a.showsBanner() && ! dismissed.contains(a.version));
    }
    async::Task<bool> shouldShowModal(RemoteAnnouncement a) override
    {
        const bool modal = a.presentationMode == "modal" || a.presentationMode == "both";
        // Unlike the banner, the dialog is also held back once its version was seen, even if the
        // user has not answered it yet.
        return async::Task<bool>::completed(modal && ! dismissed.contains(a.version) && ! seen.contains(a.version));
    }
    async::Task<> markModalSeen(RemoteAnnouncement a) override
    {
        // Leaves no trace in the log, which holds just impressions and dismissals; the exact log
        // comparisons in the tests rely on that.
        seen.insert(a.version);
        return async::Task<>::completed();
    }
    async::Task<> markDismissed(std::string action, RemoteAnnouncement a, std::string errorCode) override
    {
        dismissed.insert(a.version);
        // The action and the error code are joined by a space, and the space is left out when
        // there is no code. Action "primary_invalid_url" with code "invalid_url" gives "dismissed
        // primary_invalid_url invalid_url", while a plain "dismissed" action gives "dismissed
        // dismissed".
        log.push_back("dismissed " + action + (errorCode.empty() ? "" : " " + errorCode));
        return async::Task<>::completed();
    }
    void trackShown(const RemoteAnnouncement&, const std::string& mode) override { log.push_back("shown " + mode); }

    std::optional<RemoteAnnouncement> installed;
    std::set<std::string> dismissed, seen;
    std::vector<std::string> log;
};

// Every announcement built here carries the same version, and the fake remembers answers by
// version. Dismissing one therefore silences the next one too, unless the test changes the version
// or clears the fake's set.
RemoteAnnouncement announcement(const std::string& mode, const std::string& url = "https://tramelo.example/news")
{
    RemoteAnnouncement a;
    a.version = "2026-04";
    a.presentationMode = mode;
    a.title = "New sounds";
    a.body = "Forty new drum kits.";
    a.primaryButtonLabel = "Open";
    a.secondaryButtonLabel = "Not now";
    a.primaryActionUrl = url;
    return a;
}

// The installed version comes before the offered one; the analytics test expects them back as
// current_version 1.2.0 and latest_version 1.4.0.
AppUpdateDecision decision(AppUpdatePromptType type, const std::string& storeUrl = "https://tramelo.example/download")
{
    return { type, "1.2.0", "1.4.0", storeUrl };
}

class ShellNoticesTest : public testing::AwaitingTest
{
protected:
    void SetUp() override
    {
        AwaitingTest::SetUp();
        navigator.setHome(&view);
        messenger.setPage(&navigator);
        messenger.setBounds(0, 0, 1000, 700);
        ShellNotices::Services services { updates, announcements, launcher };
        ShellNotices::Hooks hooks;
        // The hooks look at the fixture's members when they are called, not when they are set, so
        // tests can flip mounted, createdAt or welcomeOnScreen after the notices exist. A null
        // view stands for a shell that has gone.
        hooks.view = [this]() -> juce::Component* { return mounted ? &view : nullptr; };
        hooks.accountCreatedAt = [this] { return createdAt; };
        hooks.welcomeVisible = [this] { return welcomeOnScreen; };
        hooks.changed = [this] { ++rebuilds; };
        notices = std::make_unique<ShellNotices>(services, hooks);
    }

    void TearDown() override
    {
        // The notices hold hooks that point into this fixture, so they go before the base class
        // takes down what it set up.
        notices.reset();
        AwaitingTest::TearDown();
    }

    // Looks in the topmost route only, and gives null both when no route is open and when that
    // route holds no dialog body.
    widgets::AppDialogBody* dialogBody()
    {
        auto* route = navigator.currentRoute();
        return route != nullptr ? testing::findView<widgets::AppDialogBody>(*route) : nullptr;
    }


    // Calls the button's handler directly and lets the work it starts settle. Index 0 is the
    // declining button when there are two ("Not now", "Later") and the update button when a forced
    // prompt has just one. A failed assertion in here leaves this helper, not the test that called
    // it.
    void press(int button)
    {
        ASSERT_NE(dialogBody(), nullptr);
        dialogBody()->getButton(button).onPressed();
        ASSERT_TRUE(settle());
    }

    // An empty string means that no snack bar of this kind is showing, which lets the case tables
    // use an empty notice for "nothing said".
    juce::String snackBar()
    {
        auto* content = dynamic_cast<widgets::AppSnackBarContent*>(messenger.getCurrentContent());
        return content != nullptr ? content->getMessage() : juce::String();
    }

    // Gives the properties of the events with this name, in the order recorded, as text. Comparing
    // the whole text makes an unexpected extra property fail a test just as a missing one does.
    std::vector<std::string> events(const std::string& name)
    {
        std::vector<std::string> found;
        for (const auto& [event, properties] : sink->events)
            if (event == name)
                found.push_back(properties.dump());
        return found;
    }

    // Members are built from the top down and destroyed from the bottom up, so reduced motion is
    // already set when the navigator and the messenger are built and lasts until they are gone.
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    juce::Component view;
    ui::Navigator navigator;
    ui::ScaffoldMessenger messenger;
    testing::ScopedAnalyticsRecording sink;
    std::shared_ptr<FakeUpdates> updates = std::make_shared<FakeUpdates>();
    std::shared_ptr<FakeAnnouncements> announcements = std::make_shared<FakeAnnouncements>();
    std::mutex launchMutex;
    std::vector<std::vector<std::string>> launched;
    bool launchSucceeds = true;
    // Stands in for starting a program: the argument list is recorded before the result is given,
    // so a launch that is made to fail still counts as an attempt in launched.
    std::shared_ptr<UrlLauncher> launcher = std::make_shared<ProgramUrlLauncher>([this](const std::vector<std::string>& arguments) {
        const std::lock_guard lock(launchMutex);
        launched.push_back(arguments);
        return launchSucceeds;
    });
    std::optional<Clock::time_point> createdAt = Clock::time_point(std::chrono::hours(24 * 365 * 56));
    bool mounted = true;
    bool welcomeOnScreen = false;
    int rebuilds = 0;
    // Declared last so that, even without the reset in TearDown, it would be destroyed before the
    // services and the members its hooks read.
    std::unique_ptr<ShellNotices> notices;
};

// Without the view a dialog would be shown over nothing, without the account's
// age no announcement would ever show, without the tour's state the first
// prompt would end in a bad function call, and without the change hook the
// rail would never show what the notices learnt.
TEST_F(ShellNoticesTest, NoticesWithoutAHookTheyNeedAreRefused)
{
    using Hooks = ShellNotices::Hooks;
    testing::expectEachRefused<Hooks>(
        {
            { "view", [](Hooks& h) { h.view = nullptr; } },
            { "accountCreatedAt", [](Hooks& h) { h.accountCreatedAt = nullptr; } },
            { "welcomeVisible", [](Hooks& h) { h.welcomeVisible = nullptr; } },
            { "changed", [](Hooks& h) { h.changed = nullptr; } },
        },
        [this] {
            Hooks hooks;
            hooks.view = [this]() -> juce::Component* { return &view; };
            hooks.accountCreatedAt = [this] { return createdAt; };
            hooks.changed = [] {};
            return hooks;
        },
        [](Hooks hooks) { ShellNotices refused({}, std::move(hooks)); });
}

TEST_F(ShellNoticesTest, ServicesThatAnswerNothingShowNothing)
{
    ShellNotices::Hooks hooks;
    hooks.view = [this]() -> juce::Component* { return &view; };
    hooks.accountCreatedAt = [this] { return createdAt; };
    hooks.changed = [] {};
    ShellNotices inert({}, hooks);
    await(inert.maybePresentAppUpdatePrompt());
    await(inert.refreshRemoteAnnouncementState());
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    EXPECT_FALSE(inert.bannerAnnouncement().has_value());
    // Without an update policy the status is the build's own version, nothing newer.
    const auto status = await(inert.desktopVersionStatus());
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->currentVersion, AppUpdatePromptService::buildVersion());
    EXPECT_FALSE(status->updateAvailable);
    EXPECT_TRUE(sink->events.empty());
}

TEST_F(ShellNoticesTest, BothShowsTheBannerOnceThenTheDialogAndAnyActionRemovesBoth)
{
    announcements->installed = announcement("both");
    // Not awaited: the run includes the dialog and ends only when that is answered, which happens
    // further down.
    auto run = notices->refreshRemoteAnnouncementState();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(notices->showsBanner());
    ASSERT_NE(dialogBody(), nullptr) << "the dialog follows the banner";
    EXPECT_EQ(announcements->log, (std::vector<std::string> { "shown banner", "shown modal" }));

    // A refresh while the dialog shows records no second banner impression and no second dialog.
    auto again = notices->refreshRemoteAnnouncementState();
    ASSERT_TRUE(settle());
    EXPECT_EQ(navigator.getNumRoutes(), 1);

    press(0); // "Not now"
    ASSERT_TRUE(run.isDone() && again.isDone());
    // The whole log is compared again because it also covers the overlapping refresh: a second
    // impression of either kind would show up as an extra entry.
    EXPECT_EQ(announcements->log, (std::vector<std::string> { "shown banner", "shown modal", "dismissed secondary" }));
    EXPECT_FALSE(notices->bannerAnnouncement().has_value()) << "the banner goes with the dialog";
    await(notices->refreshRemoteAnnouncementState());
    EXPECT_FALSE(notices->bannerAnnouncement().has_value()) << "for good, for that version";
}

TEST_F(ShellNoticesTest, AModalOnlyAnnouncementDrawsNoBanner)
{
    announcements->installed = announcement("modal");
    auto run = notices->refreshRemoteAnnouncementState();
    ASSERT_TRUE(settle());
    // The announcement is held whatever its mode; showsBanner() is what decides whether a banner
    // is drawn for it.
    EXPECT_TRUE(notices->bannerAnnouncement().has_value());
    EXPECT_FALSE(notices->showsBanner());
    EXPECT_EQ(announcements->log, std::vector<std::string> { "shown modal" });
    navigator.back(); // a tap beside it
    ASSERT_TRUE(settle());
    EXPECT_EQ(announcements->log.back(), "dismissed dismissed");
}

TEST_F(ShellNoticesTest, AnAnnouncementForNewerAccountsLeavesOlderOnesAndItsBannerGoes)
{
    announcements->installed = announcement("banner");
    await(notices->refreshRemoteAnnouncementState());
    ASSERT_TRUE(notices->showsBanner());

    // Sets the limit one hour after the account was made, so the account is just too old. The
    // version stays the same and was never dismissed, so the banner can only have gone because of
    // the age rule.
    announcements->installed->minAccountCreatedAt = *createdAt + std::chrono::hours(1);
    await(notices->refreshRemoteAnnouncementState());
    EXPECT_FALSE(notices->bannerAnnouncement().has_value());

    createdAt.reset(); // no profile of the signed-in user: nothing is asked
    // The age limit is lifted as well, so the missing account date is the one thing left that can
    // keep the announcement away.
    announcements->installed->minAccountCreatedAt.reset();
    await(notices->refreshRemoteAnnouncementState());
    EXPECT_FALSE(notices->bannerAnnouncement().has_value());
    EXPECT_EQ(announcements->log, std::vector<std::string> { "shown banner" });
}

// Calls the action directly, without a banner on screen. A blank link is a plain dismissal,
// surrounding spaces are trimmed, and a refused or failed link still dismisses the announcement,
// with the reason in the record.
TEST_F(ShellNoticesTest, AnnouncementLinksOpenOnlyAsHttpsPages)
{
    struct Case
    {
        const char* name;
        std::string url;
        bool opens;
        std::string recorded;
        juce::String notice;
    };
    const Case cases[] = {
        { "no link", "  ", true, "dismissed primary", {} },
        { "a page", " https://tramelo.example/news ", true, "dismissed primary", {} },
        { "the browser fails", "https://tramelo.example/news", false, "dismissed primary_launch_failed launch_failed",
          "Unable to open link right now." },
        { "a local file", "file:///etc/passwd", true, "dismissed primary_invalid_url invalid_url", {} },
        { "a script", "javascript:alert(1)", true, "dismissed primary_invalid_url invalid_url", {} },
        { "not a link", "not a url", true, "dismissed primary_invalid_url invalid_url", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        launched.clear();
        announcements->log.clear();
        launchSucceeds = c.opens;
        messenger.hideCurrentSnackBar();
        await(notices->handleAnnouncementAction("primary", announcement("banner", c.url)));
        EXPECT_EQ(announcements->log, std::vector<std::string> { c.recorded });
        EXPECT_EQ(snackBar(), c.notice);
        // A launch is expected unless the link was refused or is blank. The failing browser is
        // expected to be called too: its record is "primary_launch_failed", so the value is true
        // and one launch must be seen, whereas "  " trims to nothing and gives none.
        const bool shouldLaunch = c.recorded != "dismissed primary_invalid_url invalid_url" && ! juce::String(c.url).trim().isEmpty();
        ASSERT_EQ(launched.size(), shouldLaunch ? 1u : 0u);
        if (shouldLaunch)
        {
            // The program and the address are separate arguments, and the address has lost the
            // spaces the second case put around it.
            EXPECT_EQ(launched[0], (std::vector<std::string> { "xdg-open", "https://tramelo.example/news" }));
        }
    }
}

// A second press on the banner, or on its other button, while the first
// action still waits for the browser neither opens the page again nor
// records a second answer.
TEST_F(ShellNoticesTest, AnAnnouncementIsActedOnOnceWhilePressesComeInARow)
{
    for (const char* second : { "primary", "dismissed" })
    {
        SCOPED_TRACE(second);
        launched.clear();
        announcements->log.clear();
        // The first round dismissed this very version, so without clearing the set the second
        // round would have no banner to press.
        announcements->dismissed.clear();
        announcements->installed = announcement("banner");
        await(notices->refreshRemoteAnnouncementState());
        ASSERT_TRUE(notices->showsBanner());
        // Drops the "shown banner" entry of the refresh, so that the log below holds answers
        // alone.
        announcements->log.clear();

        auto first = notices->handleAnnouncementAction("primary", *notices->bannerAnnouncement());
        // Reads the banner's announcement again, which relies on the notices still holding it
        // while the first action is under way.
        auto again = notices->handleAnnouncementAction(second, *notices->bannerAnnouncement());
        ASSERT_TRUE(settle());
        ASSERT_TRUE(first.isDone() && again.isDone());
        EXPECT_EQ(launched.size(), 1u);
        EXPECT_EQ(announcements->log, std::vector<std::string> { "dismissed primary" });
        EXPECT_FALSE(notices->bannerAnnouncement().has_value());
    }
    // Once acted on, a later press on another announcement is heard.
    auto other = announcement("banner");
    other.version = "2026-05";
    await(notices->handleAnnouncementAction("dismissed", other));
    EXPECT_EQ(announcements->log.back(), "dismissed dismissed");
}

TEST_F(ShellNoticesTest, UpdatePromptAnswersAndWhatTheyRecord)
{
    struct Case
    {
        const char* name;
        AppUpdateDecision decision;
        // Kept as a function because the buttons exist only once the prompt is open; the loop
        // calls it after checking that the prompt shows.
        std::function<void()> act;
        bool launchSucceeds;
        std::string action, errorCode;
        juce::String notice;
    };
    const Case cases[] = {
        { "soft, update", decision(AppUpdatePromptType::soft), [this] { press(1); }, true, "update", "", {} },
        { "soft, later", decision(AppUpdatePromptType::soft), [this] { press(0); }, true, "later", "", {} },
        { "soft, tap beside", decision(AppUpdatePromptType::soft), [this] { navigator.back(); }, true, "dismissed", "", {} },
        { "bad store address", decision(AppUpdatePromptType::soft, "store page"), [this] { press(1); }, true, "update_invalid_url",
          "invalid_url", "Update link is not configured yet." },
        { "plain http store", decision(AppUpdatePromptType::force, "http://tramelo.example/"), [this] { press(0); }, true,
          "update_invalid_url", "invalid_url", "Update link is not configured yet." },
        { "launch fails", decision(AppUpdatePromptType::force), [this] { press(0); }, false, "update_launch_failed", "launch_failed",
          "Unable to open the store right now." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sink->events.clear();
        messenger.hideCurrentSnackBar();
        updates->decision = c.decision;
        launchSucceeds = c.launchSucceeds;
        // Kept rather than awaited, since the prompt's run cannot end before act() has answered
        // it.
        auto run = notices->maybePresentAppUpdatePrompt();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(notices->isUpdatePromptShowing());
        c.act();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(run.isDone());
        EXPECT_FALSE(notices->isUpdatePromptShowing());
        const auto typeName = std::string(appUpdatePromptTypeName(c.decision.type));
        Json shown = { { "prompt_type", typeName }, { "current_version", "1.2.0" }, { "latest_version", "1.4.0" } };
        Json interacted = { { "action", c.action }, { "prompt_type", typeName }, { "current_version", "1.2.0" }, { "latest_version", "1.4.0" } };
        // The key is added only for failures, so a successful answer that carried an error_code,
        // even an empty one, would fail the comparison.
        if (! c.errorCode.empty())
            interacted["error_code"] = c.errorCode;
        EXPECT_EQ(events("app_update_prompt_shown"), std::vector<std::string> { shown.dump() });
        EXPECT_EQ(events("app_update_prompt_interacted"), std::vector<std::string> { interacted.dump() });
        EXPECT_EQ(snackBar(), c.notice);
    }
}

TEST_F(ShellNoticesTest, AForcedUpdateCannotBeWavedAway)
{
    updates->decision = decision(AppUpdatePromptType::force);
    auto run = notices->maybePresentAppUpdatePrompt();
    ASSERT_TRUE(settle());
    ASSERT_NE(dialogBody(), nullptr);
    EXPECT_EQ(dialogBody()->getNumButtons(), 1) << "no Later for a forced update";
    EXPECT_EQ(dialogBody()->getTitle().getText(), "Update Required");
    navigator.back();
    // Uses the current route straight after back(), so it also depends on back() having left the
    // forced prompt in place.
    navigator.currentRoute()->dismissByBarrier();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(run.isDone());
    EXPECT_TRUE(notices->isUpdatePromptShowing());
    press(0);
    EXPECT_TRUE(run.isDone());
}

TEST_F(ShellNoticesTest, NothingShowsOverTheWelcomeTourOrOnceTheShellWent)
{
    updates->decision = decision(AppUpdatePromptType::soft);
    announcements->installed = announcement("both");
    welcomeOnScreen = true;
    await(notices->maybePresentAppUpdatePrompt());
    await(notices->refreshRemoteAnnouncementState());
    // During the tour the update service is not even asked, so no evaluation is spent on a prompt
    // that could not be shown.
    EXPECT_EQ(updates->evaluations, 0);
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    EXPECT_TRUE(announcements->log.empty());

    welcomeOnScreen = false;
    mounted = false;
    await(notices->maybePresentAppUpdatePrompt());
    await(notices->refreshRemoteAnnouncementState());
    // With the view gone the prompt must not be marked as shown, as nobody saw it; this half makes
    // no claim about whether the service was asked.
    EXPECT_EQ(updates->marks, 0);
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    EXPECT_TRUE(announcements->log.empty());
}

TEST_F(ShellNoticesTest, OverlappingEntryRunsShowOneDialog)
{
    updates->decision = decision(AppUpdatePromptType::soft);
    int runs = 0;
    EntryContentRunner runner([&]() -> async::Task<> {
        ++runs;
        return notices->maybePresentAppUpdatePrompt();
    });
    runner.request();
    ASSERT_TRUE(settle());
    runner.request();
    // Two requests arrive while the first run waits on its dialog. They merge into one waiting
    // run, so the total ends at 2 runs, not 3.
    runner.request();
    ASSERT_TRUE(settle());
    EXPECT_EQ(navigator.getNumRoutes(), 1);
    EXPECT_EQ(runs, 1);

    press(0); // Later: the run ends, and the one waiting request runs once
    ASSERT_TRUE(settle());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(updates->marks, 2) << "the fake answers again; a real policy would hold it back by its cadence";
    // Answers the dialog of the second run. The count staying at 2 afterwards shows that no
    // further request was left waiting.
    press(0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(navigator.getNumRoutes(), 0);
}

} // namespace
} // namespace tramelo
