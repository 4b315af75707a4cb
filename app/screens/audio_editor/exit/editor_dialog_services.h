#pragma once

// The dialogs the editor shows over itself: the project's name on the first
// exit, a taken name or another account's project to confirm, the recovery
// of earlier saves. Required: an editor without them could not be left with
// Back (the naming step would count as cancelled), so a missing one stops
// the editor's construction.

#include "app/helpers/project_name_confirmation.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <memory>

namespace tramelo
{

// Shows the dialog, in the frame it brings, as the editor's glass modal,
// closed by a tap outside; answers how to close it.
using EditorDialogPresenter = std::function<std::function<void()>(std::unique_ptr<juce::Component> dialog)>;

// Shows the dialog as the editor's glass modal (the barrier colour, or black
// at 58 %); answers the text it was closed with, none when dismissed.
using GlassDialogPresenter = std::function<async::Task<std::optional<std::string>>(std::unique_ptr<juce::Component> dialog,
                                                                                    std::optional<juce::Colour> barrier)>;

// Shows the sheet at the bottom of the editor over a black barrier of that
// opacity, closed by a tap outside; answers how to close it.
using BottomSheetPresenter = std::function<std::function<void()>(std::unique_ptr<juce::Component> sheet, float barrierOpacity)>;

struct EditorDialogServices
{
    EditorDialogPresenter showDialog;
    ConfirmDialogPresenter showConfirmDialog;
    GlassDialogPresenter showGlassDialog;
    BottomSheetPresenter showBottomSheet;

    // Throws std::invalid_argument naming the first service that is missing.
    const EditorDialogServices& required() const;
};

} // namespace tramelo
