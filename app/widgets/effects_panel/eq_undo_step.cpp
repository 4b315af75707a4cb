/*
 * Runs the body under the history's capture and adds the captured steps as one compound action,
 * without executing them again since the body's run has made them; an empty capture adds nothing.
 */
#include "app/widgets/effects_panel/eq_undo_step.h"

#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_undo_manager.h"

namespace tramelo::widgets
{

async::Task<> recordAsOneUndoStep(EditorUndoManager& history, std::string description, std::function<async::Task<>()> body)
{
    auto steps = co_await history.captureActions(std::move(body));
    if (steps.empty())
        co_return;
    co_await history.addWithoutExecute(std::make_shared<CompoundUndoAction>(std::move(description), std::move(steps)));
}

} // namespace tramelo::widgets
