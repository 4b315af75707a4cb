#pragma once

#include "app/screens/audio_editor/editor_undo_manager.h"
#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"

#include <vector>

namespace tramelo::testing
{

// Another capture begun in the very turn the first one's end resumes its
// waiters, before a gesture waiting for the first has resumed. Its body ends
// a turn later, while that gesture looks again, or when secondBody does.
inline async::Task<> captureOnceEnded(async::Task<std::vector<EditorUndoActionPtr>> first, EditorUndoManager& undo,
                                      async::Task<> secondBody = async::Task<>::completed(),
                                      [[maybe_unused]] async::CancellationToken alive = {})
{
    auto firstSteps = co_await first;
    auto second = undo.captureActions([secondBody] { return secondBody; });
    auto secondSteps = co_await second;
}

} // namespace tramelo::testing
