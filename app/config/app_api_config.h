#pragma once

#include <string>
#include <string_view>

namespace tramelo
{

// The base URL of the account and cloud backend, a build setting
// (APP_API_BASE_URL, with a second setting as fallback), else the run-time
// setting TRAMELO_API_BASE_URL. Empty means the backend features are unavailable.
class AppApiConfig
{
public:
    static const std::string& apiBaseUrl();
    static bool hasApiBaseUrl() { return ! apiBaseUrl().empty(); }

    // The primary value trimmed; when that is empty, the fallback trimmed;
    // when that is empty too, empty (blank settings leave the backend off).
    static std::string resolveBaseUrl(std::string_view primary, std::string_view fallback);
};

} // namespace tramelo
