#include "app/screens/audio_editor/chat/chat_capabilities_dialog.h"

#include "app/ui/route.h"
#include "app/widgets/editor_help_content.h"
#include "app/widgets/editor_help_ui.h"

#include <memory>

namespace tramelo
{

async::Task<> showChatCapabilitiesDialog(const GlassDialogPresenter& present, juce::String providerName)
{
    // Close pops the route the dialog is shown in, once the dialog exists.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    auto dialog = widgets::buildChatCapabilitiesHelp(providerName, [shown] {
        if (*shown != nullptr)
            ui::Route::popFrom(**shown);
    });
    *shown = dialog.get();
    auto closing = present(std::move(dialog), juce::Colours::black.withAlpha(0.58f));
    co_await closing;
}

} // namespace tramelo
