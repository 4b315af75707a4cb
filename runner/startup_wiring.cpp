#include "runner/startup_wiring.h"

#include "tramelo_engine/desktop_display_recovery.h"
#include "tramelo_engine/platform_capabilities.h"
#include "tramelo_engine/tramelo_engine.h"
#include "tramelo_engine/windows_startup_probe.h"

namespace tramelo
{
namespace
{
async::Task<void> refreshPlatformCapabilities()
{
    co_await PlatformCapabilities::refresh();
}
} // namespace

StartupActions makeStartupActions(const embedding::BinaryMessenger& applicationMessenger)
{
    // Binds the application's engine client to this host's engine.
    TrameloEngine::attach(applicationMessenger);

    StartupActions actions;
    actions.startProbe = [] { WindowsStartupProbe::instance().start(); };
    actions.probeError = [](const std::string& source, const std::string& message) {
        WindowsStartupProbe::instance().error(source, message);
    };
    actions.probeStage = [](std::string_view stage) { WindowsStartupProbe::instance().stage(stage); };
    actions.steps[std::string(startup_step::displayRecoveryInstall)] = [applicationMessenger] {
        installDesktopDisplayRecoveryHandler(applicationMessenger);
        return async::Task<void>::completed();
    };
    actions.windowMetricsChanged = [] { scheduleDesktopDisplayRecoveryFrame(); };
    actions.steps[std::string(startup_step::platformCapabilitiesRefresh)] = [] { return refreshPlatformCapabilities(); };
    // Analytics, licences, crash reporting, the updater and the incoming-link
    // service join here as their subsystems are built.
    return actions;
}

} // namespace tramelo
