/*
 * Captures the analytics events sent during a test in memory, in order, so that the test can
 * compare them. The guard owns the recorder, installs it in place of the current sink and points
 * the shared service at an empty preferences file. On destruction it puts both back and deletes
 * the file.
 */
#pragma once

#include "app/core/analytics/analytics_service.h"
#include "app/core/analytics/analytics_sink.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tramelo::testing
{

// Records what reaches product analytics while it lives, with the shared
// service's memory (last screen, first projects) forgotten on both ends: its
// once-only records go to a fresh preferences file of its own, never the user's.
class RecordingAnalyticsSink final : public AnalyticsSink
{
public:
    void track(const std::string& event, const Json& properties) override { events.emplace_back(event, properties); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            found.push_back(e.first);
        return found;
    }

    std::vector<std::pair<std::string, Json>> events;
};

class ScopedAnalyticsRecording
{
public:
    // Members are set up in declaration order, so the recorder exists before it is installed, and
    // previousPreferences is read before the body resets the service to another path.
    ScopedAnalyticsRecording() : previous(analytics::installSink(sink))
    {
        // The process id keeps test processes running side by side apart, and the counter does the
        // same for recordings within one process.
        static std::atomic<int> made { 0 };
        preferences = std::filesystem::temp_directory_path()
                      / ("tramelo-analytics-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".json");
        std::filesystem::remove(preferences);
        AnalyticsService::shared().reset(preferences);
    }
    ~ScopedAnalyticsRecording()
    {
        analytics::installSink(previous);
        AnalyticsService::shared().reset(previousPreferences);
        // The error_code overload reports a failed removal without throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(preferences, ignored);
    }
    ScopedAnalyticsRecording(const ScopedAnalyticsRecording&) = delete;
    ScopedAnalyticsRecording& operator=(const ScopedAnalyticsRecording&) = delete;

    RecordingAnalyticsSink& operator*() const noexcept { return *sink; }
    RecordingAnalyticsSink* operator->() const noexcept { return sink.get(); }

private:
    std::shared_ptr<RecordingAnalyticsSink> sink = std::make_shared<RecordingAnalyticsSink>();
    std::shared_ptr<AnalyticsSink> previous;
    std::filesystem::path previousPreferences = AnalyticsService::shared().preferencesFile();
    std::filesystem::path preferences;
};

} // namespace tramelo::testing
