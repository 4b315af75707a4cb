#pragma once

#include "embedding/async/task.h"

#include <functional>
#include <string>

namespace tramelo
{
class EditorUndoManager;
}

namespace tramelo::widgets
{

// The editor's side of EqPageBindings::asOneUndoStep: the undo steps the
// body's commits make are captured and recorded as one compound step with
// the description (nothing when they changed nothing). A failing body rolls
// its steps back and its error surfaces.
async::Task<> recordAsOneUndoStep(EditorUndoManager& history, std::string description, std::function<async::Task<>()> body);

} // namespace tramelo::widgets
