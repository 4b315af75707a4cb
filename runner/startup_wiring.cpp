#include "runner/startup_wiring.h"

#include "app/helpers/app_links/open_tramelo_service.h"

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

StartupActions makeStartupActions(const embedding::BinaryMessenger& applicationMessenger, async::Task<void> desktopSettingsRead)
{
    // Binds the application's engine client to this host's engine.
    TrameloEngine::attach(applicationMessenger);

    StartupActions actions;
    actions.startProbe = [] { WindowsStartupProbe::instance().start(); };
    actions.probeError = [](const std::string& source, const std::string& message) {
        WindowsStartupProbe::instance().error(source, message);
    };
    actions.probeStage = [](std::string_view stage) { WindowsStartupProbe::instance().stage(stage); };
    actions.desktopSettingsRead = std::move(desktopSettingsRead);
    actions.steps[std::string(startup_step::displayRecoveryInstall)] = [applicationMessenger] {
        installDesktopDisplayRecoveryHandler(applicationMessenger);
        return async::Task<void>::completed();
    };
    actions.windowMetricsChanged = [] { scheduleDesktopDisplayRecoveryFrame(); };
    actions.steps[std::string(startup_step::platformCapabilitiesRefresh)] = [] { return refreshPlatformCapabilities(); };
    // The application's side of "tramelo/open_file", alive as long as the
    // actions are (the application's whole run).
    const auto destinations = std::make_shared<ProjectInvitationDestinations>();
    const auto links = std::make_shared<OpenTrameloService>(applicationMessenger, *destinations);
    actions.startIncomingLinks = [destinations, links] { links->init(); };
    actions.projectDestinations = destinations;
    actions.incomingLinks = links;
    // Analytics, licences, crash reporting and the updater join here as their
    // subsystems are built.
    return actions;
}

} // namespace tramelo
