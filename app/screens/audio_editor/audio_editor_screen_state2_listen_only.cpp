// Discarding the edits made while a listen-only frozen mix plays, when the
// user declines the editable copy or it cannot be made.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/core/debug_log.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/tramelo_engine.h"


namespace tramelo
{

async::Task<> AudioEditorScreenState2::discardListenOnlyEdit() { return discardListenOnlyEditImpl(lifetime.token()); }

async::Task<> AudioEditorScreenState2::discardListenOnlyEditImpl([[maybe_unused]] Alive alive)
{
    undoHistory.manager().dropPendingGatedActions();
    // Read first: the undo steps below report themselves as in-memory
    // changes, yet they only bring the project back to what is stored.
    const bool changedInMemory = stateFields.access.listenOnlyInMemoryDirty;
    const auto baseline = stateFields.access.listenOnlyBaselineUndoDepth;
    if (undoHistory.manager().undoDepth() > baseline)
    {
        auto undoing = undoHistory.manager().undoSteps(static_cast<int>(undoHistory.manager().undoDepth() - baseline));
        co_await undoing;
    }
    editorSave.autosaveCoordinator().clearDirty();
    stateFields.access.listenOnlyInMemoryDirty = false;
    if (changedInMemory && isShown() && ! stateFields.startup.isProjectLoading)
    {
        auto reloading = reloadStoredProjectAfterDiscard(alive);
        co_await reloading;
        co_return;
    }
    if (isShown())
        refreshAudioEditorView();
}

async::Task<> AudioEditorScreenState2::reloadStoredProjectAfterDiscard([[maybe_unused]] Alive alive)
{
    // The load admits the stored clips into the clip list: the ones in memory
    // leave the engine and the list first, under ids that are not reused.
    auto& clipFields = stateFields.clips;
    std::vector<std::int64_t> engineIds;
    for (const auto& clip : openProject.clips)
        if (const auto id = clip->engineClipId; id >= 0)
        {
            engineIds.push_back(id);
            clipFields.retiredEngineClipIds.insert(id);
            clipFields.freeEngineClipIds.erase(id);
        }
    auto& startup = stateFields.startup;
    bool loaded = false;
    try
    {
        if (! engineIds.empty())
        {
            auto unloading = TrameloEngine::unloadClipsDetailed(engineIds);
            if (! succeeded(co_await unloading))
                throw EditorStateError("listen_only_discard_clip_unload_failed");
        }
        const auto clips = openProject.clips;
        for (const auto& clip : clips)
            clipIndex.removeClip(clip, false);
        openProject.clips.clear();
        startup.loadedOnce = false;
        startup.projectLoadAttempted = false;
        auto loading = loadProjectIfAny();
        loaded = co_await loading;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        debugPrint("Listen-only discard reload failed: " + async::describeError(std::current_exception()));
    }
    if (loaded || ! isShown())
        co_return;
    // What is left in memory no longer matches the folder: the editor closes
    // as after an unsafe opening, and nothing of it is written.
    startup.loadedOnce = false;
    editorSave.autosaveCoordinator().clearDirty();
    editorNotices.showSmallNotice("This project could not be opened safely. Reopen it to try again.");
    services.popEditorRoute();
}

} // namespace tramelo
