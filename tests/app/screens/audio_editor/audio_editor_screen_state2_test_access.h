#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"

namespace tramelo
{

// The state object's private operations, for its tests.
struct AudioEditorScreenState2TestAccess
{
    static async::Task<> stabilizeAutomationTargetsAfterProjectLoad(AudioEditorScreenState2& state)
    {
        return state.stabilizeAutomationTargetsAfterProjectLoad();
    }

    static async::Task<> ensureLoadedAutomationDisplayRowsExist(AudioEditorScreenState2& state)
    {
        return state.ensureLoadedAutomationDisplayRowsExist();
    }

    static async::Task<> runBackButtonExitSequence(AudioEditorScreenState2& state)
    {
        return state.runBackButtonExitSequence();
    }

    static void trackUiClick(const AudioEditorScreenState2& state, const std::string& controlId, const std::string& surface,
                             const std::string& controlType, const Json& extra, const Json& value)
    {
        state.trackUiClick(controlId, surface, controlType, extra, value);
    }

    static void showSmallNotice(AudioEditorScreenState2& state, const std::string& message) { state.showSmallNotice(message); }

    static std::string localizedNoticeMessage(const AudioEditorScreenState2& state, const std::string& message)
    {
        return state.localizedNoticeMessage(message);
    }

    static async::Task<std::filesystem::path> viewerRenderFolder(AudioEditorScreenState2& state)
    {
        return state.viewerRenderFolder();
    }

    static Json analyticsPropertyValue(const Json& value) { return AudioEditorScreenState2::analyticsPropertyValue(value); }

    static std::optional<std::string> toolVariantForAnalytics(std::string_view tool, const std::vector<std::string>& types)
    {
        return AudioEditorScreenState2::toolVariantForAnalytics(tool, types);
    }

    static std::string formatDuration(std::chrono::microseconds duration)
    {
        return AudioEditorScreenState2::formatDuration(duration);
    }

    static std::vector<AutomationLaneSnapshot> pluginAutomationLanesForRowSave(const AudioEditorScreenState2& state,
                                                                               std::size_t row)
    {
        return state.pluginAutomationLanesForRowSave(row);
    }

    static async::Task<> persistUndoHistory(AudioEditorScreenState2& state) { return state.persistUndoHistory(); }

    static async::Task<> restorePersistedUndoHistory(AudioEditorScreenState2& state, const Json& projectJson)
    {
        return state.restorePersistedUndoHistory(projectJson);
    }

    template <typename T>
    static async::Task<T> measureManualPerformanceOperation(std::function<async::Task<T>()> operation)
    {
        return AudioEditorScreenState2::measureManualPerformanceOperation<T>(std::move(operation));
    }
};

} // namespace tramelo
