#include "app/core/analytics/analytics_sink.h"
#include "app/core/debug_log.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/ui/app_haptics.h"
#include "embedding/async/waits.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace tramelo
{
namespace
{

std::string twoDigitsOf(std::int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

constexpr auto backExitWait = std::chrono::milliseconds(48);

} // namespace

void AudioEditorScreenState2::handleBackButtonTap()
{
    if (stateFields.gestures.backExitSequenceRunning)
        return;
    auto exiting = runBackButtonExitSequence();
    exiting.onComplete([](const async::Outcome<void>& outcome) {
        if (! outcome.succeeded() && ! outcome.wasCancelled())
            debugPrint("Back-button exit failed");
    });
}

async::Task<> AudioEditorScreenState2::runBackButtonExitSequence()
{
    return backExitSequence(lifetime.token());
}

async::Task<> AudioEditorScreenState2::backExitSequence(async::CancellationToken alive)
{
    stateFields.gestures.backExitSequenceRunning = true;
    std::exception_ptr failure;
    try
    {
        ui::AppHaptics::impact(ui::AppHapticImpact::light);
        co_await async::nextFrame();
        co_await async::delay(backExitWait);
        if (services.handleBackPressed)
        {
            auto leaving = services.handleBackPressed();
            co_await leaving;
        }
    }
    catch (...)
    {
        // The editor is gone: touch nothing of it.
        if (alive.isCancelled())
            throw;
        failure = std::current_exception();
    }
    stateFields.gestures.backExitSequenceRunning = false;
    if (failure)
        std::rethrow_exception(failure);
}

void AudioEditorScreenState2::trackUiClick(const std::string& controlId, const std::string& surface,
                                           const std::string& controlType, const Json& extra, const Json& value) const
{
    Json properties = Json::object();
    properties["control_id"] = controlId;
    properties["surface"] = surface;
    properties["control_type"] = controlType;
    properties["project_id"] = openProject.projectId;
    properties["value"] = analyticsPropertyValue(value);
    if (extra.is_object())
        for (const auto& [key, entry] : extra.items())
            properties[key] = entry;
    analytics::track(analytics::uiClick, std::move(properties));
}

Json AudioEditorScreenState2::analyticsPropertyValue(const Json& value)
{
    if (value.is_null())
        return Json();
    if (value.is_boolean())
        return value;
    if (value.is_number())
    {
        const auto number = value.get<double>();
        // NaN and the infinities have no JSON text.
        if (! std::isfinite(number))
            return Json();
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", number);
        return Json(std::strtod(text, nullptr));
    }
    auto text = trimmed(value.is_string() ? value.get_ref<const std::string&>() : value.dump());
    return text.empty() ? Json() : Json(std::move(text));
}

std::optional<std::string> AudioEditorScreenState2::toolVariantForAnalytics(std::string_view toolName,
                                                                            const std::vector<std::string>& distinctActionTypes)
{
    auto tool = lowerAscii(trimmed(toolName));
    if (tool.empty())
        return std::nullopt;
    if (distinctActionTypes.empty())
        return tool;
    if (distinctActionTypes.size() == 1)
        return distinctActionTypes.front();
    return std::string("multi_action");
}

std::string AudioEditorScreenState2::formatDuration(std::chrono::microseconds duration)
{
    const auto totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    const auto minutes = (totalMs / 60000) % 60;
    const auto seconds = (totalMs / 1000) % 60;
    const auto hundredths = (totalMs % 1000) / 10;
    return twoDigitsOf(minutes) + ":" + twoDigitsOf(seconds) + ":" + twoDigitsOf(hundredths);
}

std::vector<AutomationLaneSnapshot> AudioEditorScreenState2::pluginAutomationLanesForRowSave(std::size_t rowIndex) const
{
    auto lanes = automationLanesForRowSave(openProject, rowIndex, buildContext);
    std::erase_if(lanes, [](const AutomationLaneSnapshot& lane) { return lane.targetId == "volume"; });
    return lanes;
}

} // namespace tramelo
