/*
 * Gives the base answers to the update queries as tasks that are already completed, so a caller
 * never waits on them. The stored version is the one piece of state, and it only affects the
 * version status.
 */
#include "app/helpers/telemetry/app_update_prompt_service.h"

namespace tramelo
{

const char* appUpdatePromptTypeName(AppUpdatePromptType type) noexcept
{
    switch (type)
    {
        case AppUpdatePromptType::soft: return "soft";
        case AppUpdatePromptType::force: return "force";
        // Leaves the switch for the shared return, which also covers a value outside the
        // enumerators.
        case AppUpdatePromptType::none: break;
    }
    return "none";
}

async::Task<std::optional<AppUpdateDecision>> AppUpdatePromptService::evaluate()
{
    return async::Task<std::optional<AppUpdateDecision>>::completed(std::nullopt);
}

async::Task<> AppUpdatePromptService::markPromptShown(AppUpdateDecision)
{
    return async::Task<>::completed();
}

std::string AppUpdatePromptService::buildVersion()
{
    return TRAMELO_BUILD_VERSION;
}

AppUpdatePromptService::AppUpdatePromptService(std::string version) : currentVersion(std::move(version)) {}

async::Task<std::optional<AppVersionStatus>> AppUpdatePromptService::getVersionStatus()
{
    // An empty version gives no status at all, not a status with a blank version in it.
    if (currentVersion.empty())
        return async::Task<std::optional<AppVersionStatus>>::completed(std::nullopt);
    return async::Task<std::optional<AppVersionStatus>>::completed(AppVersionStatus { currentVersion, std::string(), std::string(), false });
}

} // namespace tramelo
