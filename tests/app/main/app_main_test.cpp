/*
 * Drives a whole application start-up on a fake clock, with recorders in place of the start-up
 * steps, the probe and crash reporting. Tests take a full set of recording actions, change or
 * erase the one they are about, and hand it to start(), which runs main() to its end, or to
 * create() when they need to step in midway. What happened is read from the fixture's lists, the
 * captured debug output and the component tree under the fixture's view. Several tests then
 * destroy the application and check that process-wide hooks and keys no longer reach it.
 */
#include "app/main/app_main.h"
#include "app/main/root_nav_key.h"

#include "app/core/preferences_store.h"
#include "app/helpers/project_manager.h"
#include "app/l10n/l10n.h"
#include "app/ui/tr.h"
#include "embedding/async/completer.h"
#include "embedding/async/waits.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/expect_refused.h"
#include "tests/support/fake_time.h"
#include "tests/support/temporary_folder.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

// Crash reporting that remembers what it was given.
class RecordingCrashReporting final : public CrashReporting
{
public:
    async::Task<void> initialize() override
    {
        ++initializeCalls;
        return async::Task<void>::completed();
    }
    void captureException(const std::exception_ptr& error, const std::string& stackTrace) noexcept override
    {
        exceptions.push_back(describeException(error) + " @ " + stackTrace);
    }
    void captureFrameworkError(const FrameworkErrorDetails& details) noexcept override
    {
        frameworkErrors.push_back(details.library + ": " + describeException(details.exception));
    }

    int initializeCalls = 0;
    std::vector<std::string> exceptions;
    std::vector<std::string> frameworkErrors;
};

// Owns what the application borrows: its view, its preferences and the recorders. A test may
// therefore reset `app` on its own at any point and still read what was recorded.
class AppMainTest : public testing::FakeTimeTest
{
protected:
    void TearDown() override
    {
        // The actions given to the application write to `ran` and `probed`, which are declared
        // after `app` and would be destroyed before it, so it has to go here.
        app.reset();
        // The application's services leave the library asking their (now
        // gone) session for its account; later tests start without that.
        ProjectManager::resetForTesting();
        FakeTimeTest::TearDown();
    }

    // Every named step records itself, and what the probe hears is kept.
    StartupActions recordingActions()
    {
        StartupActions actions;
        // Filled from the order itself, so a step added there is recorded too and has to be added
        // to the expected list of steps.
        for (const auto name : startup_step::order)
            actions.steps[std::string(name)] = [this, name] {
                // The guard is process-wide and stays installed, so only the steps after the first tell.
                const bool guarded = name != startup_step::order[0] && ZeroOffsetPointerGuard::isInstalled();
                ran.push_back(std::string(name) + (guarded ? " (guarded)" : ""));
                return async::Task<void>::completed();
            };
        actions.startProbe = [this] { ran.push_back("probe"); };
        actions.probeError = [this](const std::string& source, const std::string& message) { probed.push_back(source + ": " + message); };
        // The gate's stages are the gate's tests' concern.
        actions.probeStage = [](std::string_view) {};
        actions.startIncomingLinks = [this] { ran.push_back("incoming links"); };
        // Metrics changes have a test of their own.
        actions.windowMetricsChanged = [] {};
        actions.crashReporting = crash;
        return actions;
    }

    // A failed main() is thrown again here, so the test fails with the original error. ASSERT_TRUE
    // leaves only this function, so when main() does not finish the calling test still goes on.
    void start(StartupActions actions)
    {
        create(std::move(actions));
        const auto running = app->main();
        ASSERT_TRUE(runUntil([&] { return running.isDone(); }));
        running.outcome().rethrowIfFailed();
    }

    // Only builds the application; main() is left to the caller, for tests that look in while
    // start-up is still running.
    void create(StartupActions actions)
    {
        AppMain::Host host;
        host.view = &view;
        // Opened at the first call and kept, so later calls get the same store; the reference
        // points into the fixture and outlasts the application.
        host.openPreferences = [this]() -> PreferencesStore& {
            if (! preferences.has_value())
                preferences = PreferencesStore::open(folder / "preferences.json");
            return *preferences;
        };
        // French comes first but is not supported, so the language that start-up settles on is ja.
        host.systemLocales = [] { return std::vector<Locale> { Locale::parse("fr_FR"), Locale::parse("ja_JP") }; };
        // No keyring, no preferences file and no backend of this machine.
        host.accounts.auth = testing::authTestDoubles();
        host.accounts.auth.apiBaseUrl = [] { return std::string(); };
        host.accounts.appUser = testing::appUserTestDoubles();
        host.accounts.appUser.apiBaseUrl = [] { return std::string(); };
        app = std::make_unique<AppMain>(std::move(host), std::move(actions));
    }

    testing::TemporaryFolder folder;
    std::optional<PreferencesStore> preferences;
    juce::Component view;
    std::shared_ptr<RecordingCrashReporting> crash = std::make_shared<RecordingCrashReporting>();
    std::unique_ptr<AppMain> app;
    std::vector<std::string> ran;
    std::vector<std::string> probed;
};

// Suspends before it throws, so the failure arrives through the task and not from the call. It
// holds nothing of the application, which may therefore go during the wait.
async::Task<void> failAfterAWait()
{
    co_await async::delay(10ms);
    throw std::runtime_error("consent store unreadable");
}

TEST_F(AppMainTest, AFailingStepIsReportedAndStartUpGoesOn)
{
    struct Case
    {
        const char* label;
        StartupActions::StepAction failing;
    };
    // The first lambda is no coroutine: it throws from the call itself, before there is a task to
    // await. The second returns a task that fails 10 ms later. Both have to end in the same
    // report.
    const Case cases[] = {
        { "throws at once", []() -> async::Task<void> { throw std::runtime_error("consent store unreadable"); } },
        { "fails after a wait", [] { return failAfterAWait(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ran.clear();
        probed.clear();
        view.removeAllChildren();
        // create() builds the new application before its assignment destroys the old one, so
        // without this reset two would exist at once.
        app.reset();

        auto actions = recordingActions();
        // The replacement does not record itself, which is why analytics.initialize is missing
        // from the expected order below.
        actions.steps["analytics.initialize"] = c.failing;
        testing::DebugCapture output;
        start(std::move(actions));

        // The other steps all run and the links start last. The first step carries no guard mark,
        // by the recorder's own rule.
        EXPECT_EQ(ran, (std::vector<std::string> { "probe", "glass.initialize", "orientation.apply (guarded)",
                                                   "display_recovery.install (guarded)", "platform_capabilities.refresh (guarded)",
                                                   "licenses.register (guarded)", "crash_reporting.initialize (guarded)",
                                                   "incoming links" }));
        EXPECT_NE(output.text().find("Startup step failed (analytics.initialize): consent store unreadable\n"), std::string::npos)
            << output.text();
        EXPECT_NE(output.text().find("tramelo.startup while running startup step \"analytics.initialize\""), std::string::npos)
            << output.text();
        EXPECT_EQ(probed, (std::vector<std::string> { "analytics.initialize: consent store unreadable" }));
        ASSERT_EQ(app->getFailedSteps().size(), 1u);
        EXPECT_EQ(app->getFailedSteps()[0].stepName, "analytics.initialize");
        // Before the hooks are installed, errors are only presented.
        EXPECT_TRUE(crash->frameworkErrors.empty());
        // The root application is shown all the same.
        ASSERT_NE(app->getRootApplication(), nullptr);
        EXPECT_TRUE(view.isParentOf(app->getRootApplication()));
    }
}

// The probe is the one record of a start-up that went wrong: actions
// without it would start an application that writes nothing there. Without
// the metrics action a moved window would never get its recovery frame, and
// without the links' start a file opened from the desktop would go nowhere.
TEST_F(AppMainTest, StartUpIsRefusedWithoutAnActionItNeeds)
{
    // Each case clears one action from an otherwise full set. Only create() is attempted, so the
    // refusal has to come from building the application, before main() runs any step.
    tramelo::testing::expectEachRefused<StartupActions>(
        {
            { "startProbe", [](StartupActions& a) { a.startProbe = nullptr; } },
            { "probeError", [](StartupActions& a) { a.probeError = nullptr; } },
            { "probeStage", [](StartupActions& a) { a.probeStage = nullptr; } },
            { "windowMetricsChanged", [](StartupActions& a) { a.windowMetricsChanged = nullptr; } },
            { "startIncomingLinks", [](StartupActions& a) { a.startIncomingLinks = nullptr; } },
        },
        [this] { return recordingActions(); }, [this](StartupActions actions) { create(std::move(actions)); });
}

// The step fails 10 ms after it started, and the application is destroyed inside that wait. Its
// main() must still finish and print the failure, but may no longer call the probe.
TEST_F(AppMainTest, AStepThatFailsAfterTheAppIsGoneReportsToNobody)
{
    auto actions = recordingActions();
    bool failingStepStarted = false;
    // The flag is set in the call itself, before the wait, so the test can stop between the start
    // of the step and its failure.
    actions.steps["analytics.initialize"] = [&failingStepStarted] {
        failingStepStarted = true;
        return failAfterAWait();
    };
    testing::DebugCapture output;
    create(std::move(actions));
    const auto running = app->main();
    ASSERT_TRUE(runUntil([&] { return failingStepStarted; }));
    ASSERT_FALSE(running.isDone());

    app.reset();
    ASSERT_TRUE(runUntil([&] { return running.isDone(); }));
    EXPECT_TRUE(probed.empty());
    EXPECT_NE(output.text().find("Startup step failed (analytics.initialize): consent store unreadable\n"), std::string::npos)
        << output.text();
}

// The root application, and so the first frame, follows the desktop's
// settings read in the background: it is built once they are in, or without
// them once the wait's limit has passed.
TEST_F(AppMainTest, TheRootApplicationWaitsForTheDesktopSettingsWithinALimit)
{
    for (const bool answers : { true, false })
    {
        SCOPED_TRACE(answers ? "answers" : "never answers");
        view.removeAllChildren();
        app.reset();
        ran.clear();
        const async::Completer<void> read;
        auto actions = recordingActions();
        actions.desktopSettingsRead = read.task();
        create(std::move(actions));
        const auto started = scheduler.now();
        const auto running = app->main();
        // Runs whatever can run without moving the clock; main() is then left waiting for the
        // settings.
        ASSERT_TRUE(settle());
        EXPECT_EQ(ran.back(), "crash_reporting.initialize (guarded)") << "the steps do not wait";
        EXPECT_EQ(app->getRootApplication(), nullptr);

        if (answers)
            read.complete();
        ASSERT_TRUE(runUntil([&] { return running.isDone(); }));
        // The clock is fake, so the times are exact: an answer costs 0 ms, and silence costs the
        // whole limit and no more.
        EXPECT_EQ(scheduler.now() - started, answers ? 0ms : StartupActions::desktopSettingsWaitLimit);
        ASSERT_NE(app->getRootApplication(), nullptr);
        EXPECT_TRUE(view.isParentOf(app->getRootApplication()));
        EXPECT_EQ(ran.back(), "incoming links");
    }
}

TEST_F(AppMainTest, CrashReportingStepInitialisesTheReporterWhenNoActionIsGiven)
{
    auto actions = recordingActions();
    // A step with no action falls back to the application's own, which here initialises the
    // reporter it was given.
    actions.steps.erase("crash_reporting.initialize");
    start(std::move(actions));
    EXPECT_EQ(crash->initializeCalls, 1);
}

TEST_F(AppMainTest, WindowMetricsChangesAreToldOnceTheOrientationStepRan)
{
    int changes = 0;
    auto actions = recordingActions();
    // The recorder would stand in for the step after which changes of the view are passed on, so
    // it is taken out.
    actions.steps.erase("orientation.apply");
    actions.windowMetricsChanged = [&changes] { ++changes; };
    start(std::move(actions));

    view.setBounds(0, 0, 1440, 900);
    view.setBounds(0, 0, 1200, 800);
    view.setTopLeftPosition(20, 20);
    // Two resizes and one move make three calls: they are passed on one by one, not gathered into
    // a burst.
    EXPECT_EQ(changes, 3);

    app.reset();
    view.setBounds(0, 0, 1300, 800);
    EXPECT_EQ(changes, 3);
}

TEST_F(AppMainTest, OrientationStepLiftsEveryRestrictionAndReappliesItAfterResizesSettle)
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.setOrientationsEnabled(juce::Desktop::upright);
    auto actions = recordingActions();
    actions.steps.erase("orientation.apply");
    start(std::move(actions));
    EXPECT_EQ(desktop.getOrientationsEnabled(), juce::Desktop::allOrientations);
    EXPECT_TRUE(app->getFailedSteps().empty());

    // Something else narrows the preference; the next burst of resizes restores it once settled.
    desktop.setOrientationsEnabled(juce::Desktop::upright);
    // The wait of 120 ms restarts with each resize. The second one comes at 60 ms, so at 179 ms,
    // 119 ms after it, nothing has changed yet, and 1 ms later the preference is restored. Were
    // the wait counted from the first resize, it would be back at 120 ms already.
    view.setBounds(0, 0, 1440, 900);
    scheduler.advance(60ms);
    view.setBounds(0, 0, 1200, 800);
    scheduler.advance(119ms);
    EXPECT_EQ(desktop.getOrientationsEnabled(), juce::Desktop::upright);
    scheduler.advance(1ms);
    EXPECT_EQ(desktop.getOrientationsEnabled(), juce::Desktop::allOrientations);
}

TEST_F(AppMainTest, GlassQualityScopeWrapsTheWholeTree)
{
    start(recordingActions());
    auto* scope = app->getGlassQualityScope();
    ASSERT_NE(scope, nullptr);
    auto& home = app->getRootApplication()->getHome();
    EXPECT_TRUE(scope->isParentOf(&home));
    // The scope sits outside the service tree, right inside the pointer guard that fills the view.
    EXPECT_EQ(scope->getParentComponent()->getParentComponent(), &view);
    EXPECT_EQ(ui::ServiceTree::find<GlassQualitySettings>(home), ui::ServiceTree::find<GlassQualitySettings>(*scope));
    const auto settings = AppGlassQualityScope::settingsFor(home);
    for (const auto level : { settings.preferred, settings.reduced, settings.fallback })
        EXPECT_EQ(level, GlassQuality::minimal);
}

TEST_F(AppMainTest, ErrorsAfterStartUpReachTheProbeAndCrashReportingUntilTheAppGoes)
{
    start(recordingActions());
    testing::DebugCapture output;

    async::reportError("timer callback", std::make_exception_ptr(std::runtime_error("disk full")));
    reportFrameworkError({ std::make_exception_ptr(std::logic_error("bad layout")), "juce", "during paint" });

    // The same error is told in two ways: crash reporting gets the context where a stack trace
    // would go, the probe gets the source "platform" and no context.
    EXPECT_EQ(crash->exceptions, (std::vector<std::string> { "disk full @ timer callback" }));
    EXPECT_EQ(crash->frameworkErrors, (std::vector<std::string> { "juce: bad layout" }));
    EXPECT_EQ(probed, (std::vector<std::string> { "platform: disk full", "framework: bad layout" }));
    EXPECT_NE(output.text().find("bad layout"), std::string::npos) << "framework errors are still printed";

    app.reset();
    reportFrameworkError({ std::make_exception_ptr(std::logic_error("later")), "juce", "during paint" });
    EXPECT_EQ(crash->frameworkErrors.size(), 1u);
}

TEST_F(AppMainTest, ServiceTreeOffersTheServicesToTheRootAndBindsThemToTheSession)
{
    start(recordingActions());
    auto& services = *app->getServices();
    auto& home = app->getRootApplication()->getHome();
    // Addresses are compared, so a second instance of a service would not pass.
    EXPECT_EQ(ui::ServiceTree::find<AuthService>(home).get(), &services.authService());
    EXPECT_EQ(ui::ServiceTree::find<LocaleProvider>(home).get(), &services.localeProvider());
    EXPECT_EQ(ui::ServiceTree::find<AppUserService>(home).get(), &services.appUserService());
    EXPECT_EQ(ui::ServiceTree::find<AccountDirectoryService>(home).get(), &services.accountDirectoryService());

    EXPECT_EQ(services.appUserService().getBoundAuth(), &services.authService());
    EXPECT_EQ(services.accountDirectoryService().getBoundAuth(), &services.authService());

    // Signed out, the project library has no account; nor once the session is gone.
    EXPECT_TRUE(ProjectManager::hasLibraryAccountResolver());
    EXPECT_EQ(ProjectManager::libraryAccountId(), std::nullopt);
    app.reset();
    // The resolver is process-wide and stays after the application, so it has to answer with no
    // account and not reach for the destroyed session.
    EXPECT_EQ(ProjectManager::libraryAccountId(), std::nullopt);
}

TEST_F(AppMainTest, HomeSitsUnderTheRootNavigatorWhichTheRootKeyReachesWhileTheAppLives)
{
    view.setBounds(0, 0, 800, 600);
    start(recordingActions());
    auto* root = app->getRootApplication();
    auto& home = root->getHome();
    auto* navigator = rootNavKey().currentNavigator();
    ASSERT_EQ(navigator, &root->getNavigator());
    EXPECT_EQ(ui::Navigator::rootOf(home), navigator);
    EXPECT_NE(ui::ScaffoldMessenger::of(home), nullptr);
    EXPECT_EQ(home.getBounds(), view.getLocalBounds());
    // The one tooltip window of the app: without it no control's tooltip shows.
    EXPECT_EQ(root->getTooltipWindow().getParentComponent(), root);

    // The key is global, so it has to let go of the navigator; `root`, `home` and `navigator`
    // dangle from here on.
    app.reset();
    EXPECT_EQ(rootNavKey().currentNavigator(), nullptr);
}

TEST_F(AppMainTest, RootApplicationLoadsTheSystemLanguageAndStoresIt)
{
    start(recordingActions());
    auto* root = app->getRootApplication();
    ASSERT_NE(root, nullptr);
    // main() can finish before the language is loaded, so the locale is waited for.
    ASSERT_TRUE(runUntil([&] { return app->getServices()->localeProvider().getLocale().has_value(); }));
    EXPECT_EQ(root->getLocale().languageCode, "ja");
    // A second store reads the file anew, so this checks what was written and not what the first
    // store holds in memory.
    EXPECT_EQ(PreferencesStore::open(folder / "preferences.json").getString("language_code"), "ja");
}

TEST_F(AppMainTest, KitTextsFollowTheLanguageChosenThroughTheProvider)
{
    start(recordingActions());
    auto& provider = app->getServices()->localeProvider();
    ASSERT_TRUE(runUntil([&] { return provider.getLocale().has_value(); }));
    EXPECT_EQ(ui::tr("Try again"), juce::String::fromUTF8("再試行"));

    // The texts change within the call, with no wait in between.
    provider.setLocale(Locale { "ko", {} });
    EXPECT_EQ(ui::tr("Try again"), juce::String::fromUTF8("다시 시도"));

    // Also when the change goes through L10n with the root's context.
    L10n::setLocale(app->getRootApplication()->getL10nContext(), Locale { "en", {} });
    EXPECT_EQ(ui::tr("Try again"), "Try again");
}

} // namespace
} // namespace tramelo
