#pragma once

// A ready-made help dialog on the editor's glass dialog: the dialog's own
// button pops the route it is shown in.

#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "embedding/async/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace tramelo
{

namespace widgets
{
class EditorHelpDialog;
}

// Builds the dialog around the callback that closes it.
using EditorHelpDialogBuilder = std::function<std::unique_ptr<widgets::EditorHelpDialog>(std::function<void()> onClose)>;

// Completes once the dialog is gone (closed by its button, tapped away, or
// never shown because the editor is no longer mounted).
async::Task<> showEditorHelpDialog(const GlassDialogPresenter& present, EditorHelpDialogBuilder build,
                                   std::optional<juce::Colour> barrier = std::nullopt);

} // namespace tramelo
