#include "runner/startup_wiring.h"

namespace tramelo
{

StartupActions makeStartupActions(const embedding::BinaryMessenger&)
{
    // The engine client adds the start-up probe, "display_recovery.install" and
    // "platform_capabilities.refresh" here; the telemetry subsystem adds
    // analytics, crash reporting and the updater; the shared-projects
    // subsystem the incoming-link service.
    return {};
}

} // namespace tramelo
