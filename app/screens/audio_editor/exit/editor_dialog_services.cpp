/*
 * Checks that all four dialog presenters are set before EditorExit's constructor initialises its
 * dialogs from the result.
 */
#include "app/screens/audio_editor/exit/editor_dialog_services.h"

#include <stdexcept>

namespace tramelo
{

const EditorDialogServices& EditorDialogServices::required() const
{
    if (! showDialog)
        throw std::invalid_argument("The editor needs a dialog service (showDialog).");
    if (! showConfirmDialog)
        throw std::invalid_argument("The editor needs a confirmation dialog service (showConfirmDialog).");
    if (! showGlassDialog)
        throw std::invalid_argument("The editor needs a glass dialog service (showGlassDialog).");
    if (! showBottomSheet)
        throw std::invalid_argument("The editor needs a bottom sheet service (showBottomSheet).");
    // The reference is to this same object, so a caller that keeps the services beyond its life
    // must copy them.
    return *this;
}

} // namespace tramelo
