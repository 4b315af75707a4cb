#pragma once

#include "app/helpers/app_glass_quality.h"
#include "app/helpers/orientation_policy.h"
#include "app/main/app_services.h"
#include "app/main/my_app.h"
#include "app/main/startup_actions.h"
#include "app/main/zero_offset_pointer_guard.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/task.h"
#include "embedding/binary_messenger.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace tramelo
{

// The application's entry: brings the application up in a fixed order of
// isolated steps, installs the error hooks, builds the service tree and shows
// the root application in the host's view. Create, run and destroy it on the
// message thread; it keeps the error hooks installed while it lives.
class AppMain
{
public:
    // What the host gives the application.
    struct Host
    {
        embedding::BinaryMessenger messenger;  // the application's side of the channels
        juce::Component* view = nullptr;       // the root application fills it
        std::vector<std::string> arguments;    // entry-point arguments; not read
        LocaleProvider::PreferencesOpener openPreferences;
        LocaleProvider::SystemLocalesSource systemLocales;
        AppServices::AccountSetup accounts;
    };

    struct StepFailure
    {
        std::string stepName;
        std::string message;
    };

    // Throws std::invalid_argument when the actions lack the start-up probe,
    // the window-metrics action or the start of the incoming links.
    AppMain(Host host, StartupActions actions);
    ~AppMain();

    AppMain(const AppMain&) = delete;
    AppMain& operator=(const AppMain&) = delete;

    // Runs start-up; completes once the application is running.
    async::Task<void> main();

    const std::vector<StepFailure>& getFailedSteps() const noexcept { return failedSteps; }
    AppServices* getServices() noexcept { return services.get(); }
    AppGlassQualityScope* getGlassQualityScope() noexcept { return glassScope.get(); }
    MyApp* getRootApplication() noexcept { return root.get(); }
    CrashReporting& getCrashReporting() noexcept { return *crashReporting; }

private:
    void probeError(const std::string& source, const std::string& message) const;
    void installErrorHooks();
    async::Task<void> desktopSettingsRead();
    void showRootApplication();
    async::Task<void> runStep(std::string_view name);

    Host host;
    StartupActions actions;
    std::shared_ptr<CrashReporting> crashReporting;
    std::vector<StepFailure> failedSteps;

    std::unique_ptr<AppServices> services;
    std::unique_ptr<ZeroOffsetPointerGuard> guard;
    std::unique_ptr<ui::ServiceTree> serviceTree;
    std::unique_ptr<AppGlassQualityScope> glassScope; // wraps the whole tree
    std::unique_ptr<MyApp> root;
    std::unique_ptr<OrientationPolicyObserver> metricsObserver;

    bool hooksInstalled = false;
    async::ErrorHook previousAsyncHook;
    FrameworkErrorHandler previousFrameworkHandler;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo
