#include "app/screens/audio_editor/editor_help_dialog_route.h"

#include "app/ui/route.h"
#include "app/widgets/editor_help_ui.h"

namespace tramelo
{

async::Task<> showEditorHelpDialog(const GlassDialogPresenter& present, EditorHelpDialogBuilder build, std::optional<juce::Colour> barrier)
{
    // The button pops the route the dialog is shown in, once the dialog exists.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    auto dialog = build([shown] {
        if (*shown != nullptr)
            ui::Route::popFrom(**shown);
    });
    *shown = dialog.get();
    auto closing = present(std::move(dialog), barrier);
    co_await closing;
}

} // namespace tramelo
