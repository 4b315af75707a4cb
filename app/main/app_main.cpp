/*
 * Brings the application up, shows it in the host's view and takes it down again. Start-up awaits
 * the named steps one by one, then installs the error hooks, waits a limited time for the desktop
 * settings, builds the services and component tree, and starts the background services. Since the
 * object can be destroyed while a step is pending, the coroutine and the step reports check a weak
 * reference to a shared flag before they touch members. Destruction puts the former error hooks
 * back and takes the tree apart from the outside in.
 */
#include "app/main/app_main.h"

#include "app/core/preferences_store.h"
#include "app/l10n/system_locales.h"
#include "app/main/startup_step.h"
#include "app/ui/trackpad_touch_count.h"
#include "embedding/common/required_services.h"
#include "embedding/async/with_timeout.h"

namespace tramelo
{
namespace
{
// The framework's own source label for the probe.
constexpr const char* frameworkErrorSource = "framework";
} // namespace

// The reporter is read from the member actions, since the parameter has been moved from by then.
// This relies on actions being declared before crashReporting in the class.
AppMain::AppMain(Host appHost, StartupActions startupActions)
    : host(std::move(appHost)), actions(std::move(startupActions)), crashReporting(actions.crashReporting)
{
    requireServices("The application's start-up", {
        { static_cast<bool>(actions.startProbe), "startProbe" },
        { static_cast<bool>(actions.probeError), "probeError" },
        { static_cast<bool>(actions.probeStage), "probeStage" },
        { static_cast<bool>(actions.windowMetricsChanged), "windowMetricsChanged" },
        { static_cast<bool>(actions.startIncomingLinks), "startIncomingLinks" },
    });
    if (crashReporting == nullptr)
        crashReporting = std::make_shared<InertCrashReporting>();
}

AppMain::~AppMain()
{
    metricsObserver.reset();
    // If start-up ended before the hooks went in, there are no saved handlers, and restoring would
    // replace the current ones with empty ones.
    if (hooksInstalled)
    {
        // The installed hooks capture this, so they are taken out while the members they use still
        // exist.
        async::setErrorHook(std::move(previousAsyncHook));
        setFrameworkErrorHandler(std::move(previousFrameworkHandler));
    }
    if (guard != nullptr && host.view != nullptr)
        host.view->removeChildComponent(guard.get());
    // From here the order is the reverse of construction, because the outer objects refer to the
    // inner ones: guard, glass scope, service tree, root, services. The implicit member order
    // would destroy the root before the tree that has it as a child.
    guard.reset();
    glassScope.reset();
    serviceTree.reset();
    root.reset();
    services.reset();
}

void AppMain::probeError(const std::string& source, const std::string& message) const
{
    actions.probeError(source, message);
}

// An entry in actions.steps takes precedence over the built-in action of the same name. A name
// with neither is passed on with an empty action.
async::Task<void> AppMain::runStep(std::string_view name)
{
    std::function<async::Task<void>()> action;
    if (const auto found = actions.steps.find(name); found != actions.steps.end())
        action = found->second;
    else if (name == startup_step::crashReportingInitialize)
        action = [reporting = crashReporting] { return reporting->initialize(); };
    else if (name == startup_step::orientationApply)
        action = [this] {
            // Taken at once on the desktop, so the observer follows a policy in force.
            auto applied = applyPreferredOrientationsForCurrentWindow();
            // The null check keeps a repeated run from creating a second observer.
            if (metricsObserver == nullptr && host.view != nullptr)
                metricsObserver = std::make_unique<OrientationPolicyObserver>(*host.view, actions.windowMetricsChanged);
            return applied;
        };

    StartupStepReporting reporting;
    // A step may finish after the application is gone; its reports are dropped then.
    reporting.probeError = [this, weakAlive = std::weak_ptr<bool>(alive)](const std::string& source, const std::string& message) {
        if (! weakAlive.expired())
            probeError(source, message);
    };
    reporting.recordFailure = [this, weakAlive = std::weak_ptr<bool>(alive)](const std::string& step, const std::string& message) {
        if (! weakAlive.expired())
            failedSteps.push_back({ step, message });
    };
    return runStartupStep(std::string(name), std::move(action), std::move(reporting));
}

async::Task<void> AppMain::main()
{
    actions.startProbe();

    // This copy lives in the coroutine's frame, so it can still be tested after the object is
    // gone.
    const auto weakAlive = std::weak_ptr<bool>(alive);
    bool first = true;
    for (const auto name : startup_step::order)
    {
        co_await runStep(name);
        // Has to come straight after the await, before a member is used again.
        if (weakAlive.expired())
            co_return;
        // The guard follows the first step, which prepares the visual components.
        if (std::exchange(first, false))
            ZeroOffsetPointerGuard::install();
    }

    installErrorHooks();
    co_await desktopSettingsRead();
    if (weakAlive.expired())
        co_return;
    showRootApplication();

    // Background services: their failures never reach start-up.
    actions.startIncomingLinks();
    if (actions.startDesktopUpdater)
        actions.startDesktopUpdater();
}

async::Task<void> AppMain::desktopSettingsRead()
{
    // Without a read to wait for, start-up goes on at once.
    if (! actions.desktopSettingsRead.isValid())
        co_return;
    try
    {
        co_await async::withTimeout(actions.desktopSettingsRead, StartupActions::desktopSettingsWaitLimit);
    }
    catch (...)
    {
        // Late, missing or failed: the root shows with the settings as they are.
    }
}

// The former handlers are kept for the destructor and are not called by the new ones, so these
// replace them while the application lives.
void AppMain::installErrorHooks()
{
    // Framework errors: probe, presented on the debug output, crash reporting.
    previousFrameworkHandler = setFrameworkErrorHandler([this](const FrameworkErrorDetails& details) {
        probeError(frameworkErrorSource, describeException(details.exception));
        presentFrameworkError(details);
        crashReporting->captureFrameworkError(details);
    });

    // Uncaught asynchronous errors: probe and crash reporting; handled, never fatal.
    previousAsyncHook = async::setErrorHook([this](const async::ErrorReport& report) {
        probeError("platform", report.message);
        crashReporting->captureException(report.error, report.where);
    });
    hooksInstalled = true;
}

// Meant to run once, as it moves the account setup out of host. The services are provided to the
// tree before the root joins it.
void AppMain::showRootApplication()
{
    auto openPreferences = host.openPreferences;
    if (! openPreferences)
    {
        // Opened on first use and kept: a failure is retried next time.
        openPreferences = [store = std::shared_ptr<PreferencesStore>()]() mutable -> PreferencesStore& {
            if (store == nullptr)
                store = std::make_shared<PreferencesStore>(PreferencesStore::open(PreferencesStore::defaultFile()));
            return *store;
        };
    }
    auto systemLocales = host.systemLocales ? host.systemLocales : LocaleProvider::SystemLocalesSource([] { return systemPreferredLocales(); });

    services = std::make_unique<AppServices>(std::move(openPreferences), std::move(systemLocales), std::move(host.accounts));
    // The host reports trackpad contacts on this channel; the timeline's three-finger box reads the count.
    ui::TrackpadTouchCount::ensureListening(host.messenger);
    SignedInShellState::Dependencies shell;
    // The root gets plain pointers; actions keeps ownership and outlives the root, which the
    // destructor resets explicitly.
    shell.destinations = actions.projectDestinations.get();
    shell.links = actions.incomingLinks.get();
    root = std::make_unique<MyApp>(*services, actions.probeStage, std::move(shell));
    serviceTree = std::make_unique<ui::ServiceTree>();
    services->provideTo(*serviceTree);
    serviceTree->addAndMakeVisible(*root);
    glassScope = std::make_unique<AppGlassQualityScope>(*serviceTree);
    guard = std::make_unique<ZeroOffsetPointerGuard>();
    guard->setContent(glassScope.get());

    // Without a view the tree is still built and reachable through the getters, but it is attached
    // to nothing.
    if (host.view != nullptr)
    {
        host.view->addAndMakeVisible(*guard);
        guard->setBounds(host.view->getLocalBounds());
    }
}

} // namespace tramelo
