#include "app/core/analytics/analytics_sink.h"

#include "app/core/text_units.h"

#include <utility>

namespace tramelo
{
namespace
{

class InertAnalyticsSink final : public AnalyticsSink
{
public:
    void track(const std::string&, const Json&) override {}
};

std::shared_ptr<AnalyticsSink>& installedAnalyticsSink()
{
    static std::shared_ptr<AnalyticsSink> sink = std::make_shared<InertAnalyticsSink>();
    return sink;
}

bool isEmptyAnalyticsProperty(const Json& value)
{
    return value.is_null() || (value.is_string() && isBlank(value.get_ref<const std::string&>()));
}

} // namespace

namespace analytics
{

void track(const std::string& event, Json properties)
{
    Json kept = Json::object();
    if (properties.is_object())
        for (auto& [key, value] : properties.items())
            if (! isEmptyAnalyticsProperty(value))
                kept[key] = std::move(value);
    const auto sink = installedAnalyticsSink();
    sink->track(event, kept);
}

std::shared_ptr<AnalyticsSink> installSink(std::shared_ptr<AnalyticsSink> sink)
{
    auto previous = std::move(installedAnalyticsSink());
    installedAnalyticsSink() = sink != nullptr ? std::move(sink) : std::make_shared<InertAnalyticsSink>();
    return previous;
}

} // namespace analytics
} // namespace tramelo
