#pragma once

// The chat bar's help: what the assistant can and cannot do, and what a
// request sends to whom, on the editor's glass dialog.

#include "app/screens/audio_editor/exit/editor_dialog_services.h"
#include "embedding/async/task.h"

#include <juce_core/juce_core.h>

namespace tramelo
{

// Completes once the dialog is gone (closed, tapped away, or never shown
// because the editor is no longer mounted). The provider is the one the
// chat sends its requests to, so the privacy sentence stays true.
async::Task<> showChatCapabilitiesDialog(const GlassDialogPresenter& present, juce::String providerName);

} // namespace tramelo
