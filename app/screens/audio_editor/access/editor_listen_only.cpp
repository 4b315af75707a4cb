#include "app/screens/audio_editor/access/editor_listen_only.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/save/editor_save.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/error_hook.h"
#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{

EditorListenOnly::EditorListenOnly(Session s, Services given) : session(s), services(std::move(given))
{
    requireServices("The editor's listen-only discard", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.forgetClip), "forgetClip" },
        { static_cast<bool>(services.loadProjectIfAny), "loadProjectIfAny" },
        { static_cast<bool>(services.popEditorRoute), "popEditorRoute" },
    });
}

async::Task<> EditorListenOnly::discardListenOnlyEdit() { return discardImpl(session.alive); }

async::Task<> EditorListenOnly::discardImpl([[maybe_unused]] Alive alive)
{
    session.undo.manager().dropPendingGatedActions();
    // Read first: the undo steps below report themselves as in-memory
    // changes, yet they only bring the project back to what is stored.
    const bool changedInMemory = session.fields.access.listenOnlyInMemoryDirty;
    const auto baseline = session.fields.access.listenOnlyBaselineUndoDepth;
    if (session.undo.manager().undoDepth() > baseline)
    {
        // The user has just declined the editable copy: taking the project
        // back must not ask for it again, once per step undone.
        auto& discarding = session.fields.access.discardingListenOnlyEdits;
        discarding = true;
        auto undoing = session.undo.manager().undoSteps(static_cast<int>(session.undo.manager().undoDepth() - baseline));
        std::exception_ptr failure;
        try
        {
            co_await undoing;
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        discarding = false;
        if (failure != nullptr)
            std::rethrow_exception(failure);
    }
    session.save.autosaveCoordinator().clearDirty();
    session.fields.access.listenOnlyInMemoryDirty = false;
    if (changedInMemory && services.isShown() && ! session.fields.startup.isProjectLoading)
    {
        auto reloading = reloadStoredProjectAfterDiscard(alive);
        co_await reloading;
        co_return;
    }
    if (services.isShown())
        services.refreshAudioEditorView();
}

async::Task<> EditorListenOnly::reloadStoredProjectAfterDiscard([[maybe_unused]] Alive alive)
{
    // The load admits the stored clips into the clip list: the ones in memory
    // leave the engine and the list first, under ids that are not reused.
    auto& clipFields = session.fields.clips;
    std::vector<std::int64_t> engineIds;
    for (const auto& clip : session.project.clips)
        if (const auto id = clip->engineClipId; id >= 0)
        {
            engineIds.push_back(id);
            clipFields.retiredEngineClipIds.insert(id);
            clipFields.freeEngineClipIds.erase(id);
        }
    auto& startup = session.fields.startup;
    bool loaded = false;
    try
    {
        if (! engineIds.empty())
        {
            auto unloading = TrameloEngine::unloadClipsDetailed(engineIds);
            if (! succeeded(co_await unloading))
                throw EditorStateError("listen_only_discard_clip_unload_failed");
        }
        const auto clips = session.project.clips;
        for (const auto& clip : clips)
            services.forgetClip(clip);
        session.project.clips.clear();
        startup.loadedOnce = false;
        startup.projectLoadAttempted = false;
        auto loading = services.loadProjectIfAny();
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
    if (loaded || ! services.isShown())
        co_return;
    // What is left in memory no longer matches the folder: the editor closes
    // as after an unsafe opening, and nothing of it is written.
    startup.loadedOnce = false;
    session.save.autosaveCoordinator().clearDirty();
    session.notices.showSmallNotice("This project could not be opened safely. Reopen it to try again.");
    services.popEditorRoute();
}

} // namespace tramelo
