#include "app/core/analytics/analytics_service.h"

#include "app/core/analytics/analytics_sink.h"
#include "app/core/preferences_store.h"
#include "embedding/async/run_on_worker.h"

#include <juce_core/juce_core.h>

namespace tramelo
{
namespace AnalyticsEvents
{
namespace
{
constexpr const char* welcomeCampaign = "figma_onboarding_v1";
constexpr const char* welcomeMediaType = "local_4step";
constexpr const char* welcomeMediaVersion = "2026-03-30";

Json welcomeProperties()
{
    Json p = Json::object();
    p["campaign_version"] = welcomeCampaign;
    p["media_type"] = welcomeMediaType;
    p["media_version"] = welcomeMediaVersion;
    return p;
}
} // namespace

AnalyticsEvent projectCreated(const std::string& projectId)
{
    Json p = Json::object();
    p["project_id"] = projectId;
    p["initial_track_count"] = 0;
    return { "project_created", std::move(p) };
}

AnalyticsEvent appUpdatePromptShown(const std::string& currentVersion, const std::string& latestVersion, const std::string& promptType)
{
    Json p = Json::object();
    p["prompt_type"] = promptType;
    p["current_version"] = currentVersion;
    p["latest_version"] = latestVersion;
    return { "app_update_prompt_shown", std::move(p) };
}

AnalyticsEvent appUpdatePromptInteracted(const std::string& action, const std::string& currentVersion, const std::string& latestVersion,
                                         const std::string& promptType, const std::string& errorCode)
{
    Json p = Json::object();
    p["action"] = action;
    p["prompt_type"] = promptType;
    p["current_version"] = currentVersion;
    p["latest_version"] = latestVersion;
    p["error_code"] = errorCode;
    return { "app_update_prompt_interacted", std::move(p) };
}

AnalyticsEvent welcomeOnboardingShown()
{
    return { "welcome_onboarding_shown", welcomeProperties() };
}

AnalyticsEvent welcomeOnboardingCompleted()
{
    auto p = welcomeProperties();
    p["action"] = "primary";
    return { "welcome_onboarding_completed", std::move(p) };
}
} // namespace AnalyticsEvents

namespace
{
constexpr const char* firstProjectKeyPrefix = "tramelo.analytics.first_project_created.";
// Stands in for the device id while this build has no analytics client to make one.
constexpr const char* thisDeviceId = "device";

std::string trimmed(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str()).trim().toStdString();
}
} // namespace

AnalyticsService::AnalyticsService(std::filesystem::path preferencesFile) : preferences(std::move(preferencesFile)) {}

AnalyticsService& AnalyticsService::shared()
{
    static AnalyticsService service(PreferencesStore::defaultFile());
    return service;
}

async::Task<> AnalyticsService::track(AnalyticsEvent event)
{
    // Blank properties are dropped by the sink's entry point.
    analytics::track(event.name, std::move(event.properties));
    return async::Task<>::completed();
}

async::Task<> AnalyticsService::trackScreen(std::string screenName)
{
    const auto name = trimmed(screenName);
    if (name.empty() || name == lastScreen)
        return async::Task<>::completed();
    lastScreen = name;
    Json p = Json::object();
    p["screen_name"] = name;
    return track({ "screen_view", std::move(p) });
}

async::Task<> AnalyticsService::trackFirstProjectCreated(std::string projectId, std::string distinctId)
{
    auto id = trimmed(distinctId);
    if (id.empty())
        id = thisDeviceId;
    const auto key = firstProjectKeyPrefix + id;
    const auto file = preferences;
    // Each awaited task is a named local: temporaries inside a co_await expression are not safe with this compiler.
    auto read = async::runOnWorker("first project record read", [file, key] {
        return PreferencesStore::open(file).getBool(key).value_or(false);
    });
    if (co_await read)
        co_return;
    AnalyticsEvent event { "first_project_created", Json::object() };
    event.properties["project_id"] = projectId;
    auto sent = track(std::move(event));
    co_await sent;
    // Stored even while nothing is collected, so the event never goes out later for this id.
    auto write = async::runOnWorker("first project record write", [file, key] { PreferencesStore::open(file).setBool(key, true); });
    co_await write;
}

void AnalyticsService::reset(std::filesystem::path preferencesFile)
{
    preferences = std::move(preferencesFile);
    lastScreen.clear();
}

} // namespace tramelo
