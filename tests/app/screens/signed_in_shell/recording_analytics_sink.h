#pragma once

#include "app/core/analytics/analytics_service.h"
#include "app/core/analytics/analytics_sink.h"

#include <string>
#include <utility>
#include <vector>

namespace tramelo::testing
{

// Records what reaches product analytics while it lives, with the shared
// service's memory (last screen, first projects) forgotten on both ends.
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
    ScopedAnalyticsRecording() : previous(analytics::installSink(sink)) { AnalyticsService::shared().reset(); }
    ~ScopedAnalyticsRecording()
    {
        analytics::installSink(previous);
        AnalyticsService::shared().reset();
    }
    ScopedAnalyticsRecording(const ScopedAnalyticsRecording&) = delete;
    ScopedAnalyticsRecording& operator=(const ScopedAnalyticsRecording&) = delete;

    RecordingAnalyticsSink& operator*() const noexcept { return *sink; }
    RecordingAnalyticsSink* operator->() const noexcept { return sink.get(); }

private:
    std::shared_ptr<RecordingAnalyticsSink> sink = std::make_shared<RecordingAnalyticsSink>();
    std::shared_ptr<AnalyticsSink> previous;
};

} // namespace tramelo::testing
