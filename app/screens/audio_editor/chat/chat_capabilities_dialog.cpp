#include "app/screens/audio_editor/chat/chat_capabilities_dialog.h"

#include "app/screens/audio_editor/editor_help_dialog_route.h"
#include "app/widgets/editor_help_content.h"
#include "app/widgets/editor_help_ui.h"

namespace tramelo
{

async::Task<> showChatCapabilitiesDialog(const GlassDialogPresenter& present, juce::String providerName)
{
    return showEditorHelpDialog(
        present, [providerName](std::function<void()> onClose) { return widgets::buildChatCapabilitiesHelp(providerName, std::move(onClose)); },
        juce::Colours::black.withAlpha(0.58f));
}

} // namespace tramelo
