/*
 * Gathers the base names of audio files from live clips or from persisted payloads, and rolls a
 * list of undo steps back as one. Both name helpers cut paths down to the file name, so their
 * results can be compared. The rollback holds any exception until the engine's batch is ended,
 * then throws just one.
 */
#include "app/screens/audio_editor/editor_undo_action.h"

#include "app/core/text_units.h"
#include "embedding/async/async_error.h"
#include "tramelo_engine/tramelo_engine.h"

#include <exception>
#include <filesystem>

namespace tramelo
{

std::vector<std::string> audioFileNamesOf(const std::vector<EditorClip>& clips)
{
    std::vector<std::string> names;
    // Two clips of one file give its name twice; the list is not made unique.
    for (const auto& clip : clips)
        if (! clip->file.empty())
            names.push_back(clip->file.filename().string());
    return names;
}

std::vector<std::string> audioFileNamesOfPayloads(const Json& payloadOrList)
{
    std::vector<std::string> names;
    const auto add = [&names](const Json& payload) {
        if (! payload.is_object())
            return;
        const auto found = payload.find("fileName");
        if (found == payload.end() || ! found->is_string())
            return;
        // " audio/take.wav " gives "take.wav"; "audio/" has no file name and is dropped below.
        auto name = std::filesystem::path(trimmed(found->get<std::string>())).filename().string();
        if (! isBlank(name))
            names.push_back(std::move(name));
    };
    if (payloadOrList.is_array())
        for (const auto& payload : payloadOrList)
            add(payload);
    else
        add(payloadOrList);
    return names;
}

async::Task<> undoEditorActionsInReverse(std::vector<EditorUndoActionPtr> actions, bool forceGraphMutationBatch)
{
    // Outside any try: if this throws, no step is undone and no batch end is sent.
    if (forceGraphMutationBatch)
        co_await TrameloEngine::beginGraphMutationBatch();

    // The list is our own copy, so nothing can change it during the walk.
    std::exception_ptr firstFailure;
    // Kept rather than handled in place, since a catch block cannot co_await the batch's end.
    std::exception_ptr cancelled;
    for (auto it = actions.rbegin(); it != actions.rend() && cancelled == nullptr; ++it)
    {
        try
        {
            co_await (*it)->undo();
        }
        catch (const async::Cancelled&)
        {
            // The editor closed during the step's wait: the steps still to
            // go would reach into it. Only the engine's batch is ended.
            cancelled = std::current_exception();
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

    // Cancellation wins over an earlier step's failure, so the caller sees that the editor closed.
    if (cancelled != nullptr)
        std::rethrow_exception(cancelled);
    if (firstFailure != nullptr)
        std::rethrow_exception(firstFailure);
}

} // namespace tramelo
