#pragma once

#include "embedding/async/task.h"

#include <optional>
#include <string>

namespace tramelo
{

enum class AppUpdatePromptType
{
    none,
    soft,
    force
};

// The name analytics events carry: "none", "soft" or "force".
const char* appUpdatePromptTypeName(AppUpdatePromptType type) noexcept;

struct AppUpdateDecision
{
    AppUpdatePromptType type = AppUpdatePromptType::none;
    std::string currentVersion;
    std::string latestVersion;
    std::string storeUrl;
};

struct AppVersionStatus
{
    std::string currentVersion;
    std::string latestVersion;
    std::string storeUrl;
    bool updateAvailable = false;
};

// The update policy and the version status. This build has no update
// policy service yet, so the base makes no decision and stores nothing; its
// status is the running build's own version with no later one known. The
// policy service overrides it; tests fake it.
class AppUpdatePromptService
{
public:
    // The version of this build ("0.1.0").
    static std::string buildVersion();

    explicit AppUpdatePromptService(std::string currentVersion = buildVersion());
    virtual ~AppUpdatePromptService() = default;

    // None without a policy or a known version.
    virtual async::Task<std::optional<AppUpdateDecision>> evaluate();
    // Starts the prompt cadence for the decision's latest version.
    virtual async::Task<> markPromptShown(AppUpdateDecision decision);
    // None when the application's version is unknown.
    virtual async::Task<std::optional<AppVersionStatus>> getVersionStatus();
    // Whether a status can name a later version; without a policy it never does.
    virtual bool checksForUpdates() const noexcept { return false; }

private:
    std::string currentVersion;
};

} // namespace tramelo
