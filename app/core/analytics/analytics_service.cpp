#include "app/core/analytics/analytics_service.h"

#include "app/core/analytics/analytics_sink.h"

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

AnalyticsService& AnalyticsService::shared()
{
    static AnalyticsService service;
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
    const auto name = juce::String::fromUTF8(screenName.c_str()).trim().toStdString();
    if (name.empty() || name == lastScreen)
        return async::Task<>::completed();
    lastScreen = name;
    Json p = Json::object();
    p["screen_name"] = name;
    return track({ "screen_view", std::move(p) });
}

async::Task<> AnalyticsService::trackFirstProjectCreated(std::string projectId, std::string distinctId)
{
    const auto id = distinctId.empty() ? std::string("device") : std::move(distinctId);
    if (! firstProjectSentFor.insert(id).second)
        return async::Task<>::completed();
    Json p = Json::object();
    p["project_id"] = projectId;
    return track({ "first_project_created", std::move(p) });
}

void AnalyticsService::reset()
{
    lastScreen.clear();
    firstProjectSentFor.clear();
}

} // namespace tramelo
