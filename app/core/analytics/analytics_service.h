#pragma once

#include "app/core/json_text.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <string>

namespace tramelo
{

// One product analytics event: its name and its properties in order.
struct AnalyticsEvent
{
    std::string name;
    Json properties = Json::object();
};

// The events the shell and its notices send.
namespace AnalyticsEvents
{
AnalyticsEvent projectCreated(const std::string& projectId);
AnalyticsEvent appUpdatePromptShown(const std::string& currentVersion, const std::string& latestVersion, const std::string& promptType);
AnalyticsEvent appUpdatePromptInteracted(const std::string& action, const std::string& currentVersion, const std::string& latestVersion,
                                         const std::string& promptType, const std::string& errorCode = {});
AnalyticsEvent welcomeOnboardingShown();
AnalyticsEvent welcomeOnboardingCompleted();
} // namespace AnalyticsEvents

// Product analytics as the application sees it. This build has no analytics
// client: every event goes to the installed sink (analytics::installSink),
// which drops it unless a test records it. Message thread only; nothing here
// fails but the first-project record (see below).
class AnalyticsService
{
public:
    // Keeps its once-only records in this preferences file.
    explicit AnalyticsService(std::filesystem::path preferencesFile);
    // The application's instance, on the default preferences file.
    static AnalyticsService& shared();

    async::Task<> track(AnalyticsEvent event);
    // A "screen_view" with the trimmed name; an empty name or the last one sent again is skipped.
    async::Task<> trackScreen(std::string screenName);
    // "first_project_created" once per distinct id (the user id, else this device),
    // remembered in the preferences so that a restart does not send it again. The
    // record is read and written off the message thread; a preferences file that
    // cannot be read or written fails the task.
    async::Task<> trackFirstProjectCreated(std::string projectId, std::string distinctId);

    // Forgets the last screen sent and keeps the once-only records in this file (tests).
    void reset(std::filesystem::path preferencesFile);
    const std::filesystem::path& preferencesFile() const noexcept { return preferences; }

private:
    std::filesystem::path preferences;
    std::string lastScreen;
};

} // namespace tramelo
