#include "app/config/app_api_config.h"

#include "app/core/text_units.h"

#include <cstdlib>

#ifndef TRAMELO_APP_API_BASE_URL
#define TRAMELO_APP_API_BASE_URL ""
#endif
#ifndef TRAMELO_APP_API_BASE_URL_FALLBACK
#define TRAMELO_APP_API_BASE_URL_FALLBACK ""
#endif

namespace tramelo
{

std::string AppApiConfig::resolveBaseUrl(std::string_view primary, std::string_view fallback)
{
    if (const auto value = trimmedView(primary); ! value.empty())
        return std::string(value);
    if (const auto value = trimmedView(fallback); ! value.empty())
        return std::string(value);
    // Only blanks are left: a blank URL would make the backend look configured.
    return {};
}

const std::string& AppApiConfig::apiBaseUrl()
{
    // The build setting wins; else the run-time setting (scripts/run points it at the local backend).
    static const std::string url = [] {
        const char* runTime = std::getenv("TRAMELO_API_BASE_URL");
        return resolveBaseUrl(resolveBaseUrl(TRAMELO_APP_API_BASE_URL, TRAMELO_APP_API_BASE_URL_FALLBACK),
                              runTime != nullptr ? runTime : "");
    }();
    return url;
}

} // namespace tramelo
