#include "app/screens/audio_editor/editor_undo_action.h"

#include "tramelo_engine/tramelo_engine.h"

#include <exception>

namespace tramelo
{

std::vector<std::string> audioFileNamesOf(const std::vector<EditorClip>& clips)
{
    std::vector<std::string> names;
    for (const auto& clip : clips)
        if (! clip->file.empty())
            names.push_back(clip->file.filename().string());
    return names;
}

async::Task<> undoEditorActionsInReverse(std::vector<EditorUndoActionPtr> actions, bool forceGraphMutationBatch)
{
    if (forceGraphMutationBatch)
        co_await TrameloEngine::beginGraphMutationBatch();

    // The list is our own copy, so nothing can change it during the walk.
    std::exception_ptr firstFailure;
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
    {
        try
        {
            co_await (*it)->undo();
        }
        catch (...)
        {
            if (firstFailure == nullptr)
                firstFailure = std::current_exception();
        }
    }

    if (forceGraphMutationBatch)
    {
        try
        {
            co_await TrameloEngine::endGraphMutationBatch();
        }
        catch (...)
        {
            if (firstFailure == nullptr)
                firstFailure = std::current_exception();
        }
    }

    if (firstFailure != nullptr)
        std::rethrow_exception(firstFailure);
}

} // namespace tramelo
