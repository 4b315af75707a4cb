#pragma once

// The editor's ready-made help dialogs. Each takes the callback that closes
// it (the caller pops the dialog) and returns the dialog with its texts
// translated.

#include "app/widgets/editor_help_ui.h"

#include <functional>
#include <memory>

namespace tramelo::widgets
{

std::unique_ptr<EditorHelpDialog> buildCompatibilityHelp(std::function<void()> onClose);
std::unique_ptr<EditorHelpDialog> buildTempoModeHelp(std::function<void()> onClose);
std::unique_ptr<EditorHelpDialog> buildPianoRollHelp(std::function<void()> onClose);
std::unique_ptr<EditorHelpDialog> buildFileBrowserHelp(std::function<void()> onClose);
// What the assistant can do. The privacy paragraph names the AI provider the
// application is configured with, so the sentence stays true when it changes.
std::unique_ptr<EditorHelpDialog> buildChatCapabilitiesHelp(const juce::String& providerName, std::function<void()> onClose);

// The English text of a "chat_help_*" text; the key itself when unknown.
juce::String editorChatHelpEnglish(const juce::String& key);

} // namespace tramelo::widgets
