#pragma once

// The dialogs the editor shows over itself: the project's name on the first
// exit, a taken name or another account's project to confirm, the recovery
// of earlier saves. Required: an editor without them could not be left with
// Back (the naming step would count as cancelled), so a missing one stops
// the editor's construction.

#include "app/helpers/project_name_confirmation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo
{

// Shows the dialog over the editor, closed by a tap outside; answers how to close it.
using EditorDialogPresenter = std::function<std::function<void()>(std::unique_ptr<juce::Component> dialog)>;

struct EditorDialogServices
{
    EditorDialogPresenter showDialog;
    ConfirmDialogPresenter showConfirmDialog;
    // The component the editor's glass dialogs show over; null while there
    // is none (such a dialog then answers as dismissed).
    std::function<const juce::Component*()> glassDialogContext;

    // Throws std::invalid_argument naming the first service that is missing.
    const EditorDialogServices& required() const;
};

} // namespace tramelo
