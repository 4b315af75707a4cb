#pragma once

#include "app/screens/audio_editor/exit/editor_dialog_services.h"

namespace tramelo::testing
{

// Dialog services for an editor whose test shows no dialog: a dialog is
// dropped unanswered (as a tap outside closes it), a question is answered no.
// A sheet is dropped the same way.
inline EditorDialogServices unansweredDialogs()
{
    return { [](std::unique_ptr<juce::Component>) { return std::function<void()>([] {}); },
             [](const ConfirmDialogRequest&) { return async::Task<bool>::completed(false); },
             [](std::unique_ptr<juce::Component>, std::optional<juce::Colour>) {
                 return async::Task<std::optional<std::string>>::completed(std::nullopt);
             },
             [](std::unique_ptr<juce::Component>, float) { return std::function<void()>([] {}); } };
}

} // namespace tramelo::testing
