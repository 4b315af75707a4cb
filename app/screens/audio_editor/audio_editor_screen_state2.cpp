#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/screens/audio_editor/project_load_migrations.h"

#include <chrono>

namespace tramelo
{

AudioEditorScreenState2::AudioEditorScreenState2(Services s) : services(std::move(s))
{
    if (! services.nowMicros)
        services.nowMicros = [] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
}

Json AudioEditorScreenState2::buildProjectJsonSnapshot()
{
    if (canMutateProject())
        migrateAutomationClipsToLanePoints(openProject);
    auto context = buildContext;
    context.nowMs = services.nowMicros() / 1000;
    context.yieldToEventLoop = services.yieldToEventLoop;
    return tramelo::buildProjectJsonSnapshot(openProject, context);
}

void AudioEditorScreenState2::attachPersistedUndoHistoryToProjectJson(Json& document) const
{
    auto history = services.persistedUndoHistory ? services.persistedUndoHistory() : Json();
    if (history.is_null() || history.empty())
        document.erase("undoHistory");
    else
        document["undoHistory"] = std::move(history);
}

void AudioEditorScreenState2::preserveRejectedProjectTrack(const Json& entry, std::int64_t position, std::string reason)
{
    tramelo::preserveRejectedProjectTrack(openProject, entry, position, std::move(reason));
}

} // namespace tramelo
