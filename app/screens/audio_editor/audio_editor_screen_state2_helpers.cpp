/*
 * Runs the top-bar back button's exit, reports UI clicks to analytics and picks the automation
 * lanes saved with a row. A tap is tracked, then starts a coroutine that plays a haptic, waits
 * briefly and awaits the back action. A shared gesture flag spans that coroutine, so taps made
 * meanwhile are dropped before they are tracked.
 */
#include "app/core/analytics/analytics_sink.h"
#include "app/core/start_without_waiting.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/editor_analytics_format.h"
#include "app/ui/app_haptics.h"
#include "embedding/async/waits.h"

#include <string>

namespace tramelo
{
namespace
{

constexpr auto backExitWait = std::chrono::milliseconds(48);

} // namespace

void AudioEditorScreenState2::handleBackButtonTap()
{
    if (stateFields.gestures.backExitSequenceRunning)
        return;
    trackUiClick("back_button", "top_bar");
    startWithoutWaiting(runBackButtonExitSequence(), "Back-button exit");
}

async::Task<> AudioEditorScreenState2::runBackButtonExitSequence()
{
    return backExitSequence(lifetime.token());
}

// The token is a by-value parameter, so it lives in the coroutine frame and can still be read once
// the editor is destroyed.
async::Task<> AudioEditorScreenState2::backExitSequence(async::CancellationToken alive)
{
    stateFields.gestures.backExitSequenceRunning = true;
    std::exception_ptr failure;
    try
    {
        ui::AppHaptics::impact(ui::AppHapticImpact::light);
        co_await async::nextFrame();
        co_await async::delay(backExitWait);
        // Always set: the constructor defaults it to the editor's own back action.
        auto leaving = services.handleBackPressed();
        co_await leaving;
    }
    catch (...)
    {
        // The editor is gone: touch nothing of it.
        if (alive.isCancelled())
            throw;
        // Held rather than rethrown here, so the flag is cleared first and a failed exit leaves
        // the button usable.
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
    // Merged last, so an extra "surface" entry replaces the argument above; a null or other
    // non-object extra adds nothing.
    if (extra.is_object())
        for (const auto& [key, entry] : extra.items())
            properties[key] = entry;
    analytics::track(analytics::uiClick, std::move(properties));
}

std::vector<AutomationLaneSnapshot> AudioEditorScreenState2::pluginAutomationLanesForRowSave(std::size_t rowIndex) const
{
    auto lanes = automationLanesForRowSave(openProject, rowIndex, buildContext);
    // Filters the local vector only; the project keeps its volume lanes.
    std::erase_if(lanes, [](const AutomationLaneSnapshot& lane) { return lane.targetId == "volume"; });
    return lanes;
}

} // namespace tramelo
