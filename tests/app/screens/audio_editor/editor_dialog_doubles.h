#pragma once

#include "app/screens/audio_editor/exit/editor_dialog_services.h"

namespace tramelo::testing
{

// Dialog services for an editor whose test shows no dialog: a dialog is
// dropped unanswered (as a tap outside closes it), a question is answered no,
// a glass dialog has nowhere to show and answers as dismissed.
inline EditorDialogServices unansweredDialogs()
{
    return { [](std::unique_ptr<juce::Component>) { return std::function<void()>([] {}); },
             [](const ConfirmDialogRequest&) { return async::Task<bool>::completed(false); },
             [] { return static_cast<const juce::Component*>(nullptr); } };
}

} // namespace tramelo::testing
