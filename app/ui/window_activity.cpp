#include "app/ui/window_activity.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

WindowActivity& WindowActivity::instance()
{
    static WindowActivity activity;
    return activity;
}

namespace
{
// JUCE keeps the held buttons as the last press and release it saw. A window
// minimised mid-drag loses the pointer, and the release goes to another
// window; reading the pointer has JUCE read it again at its next pointer
// event, so a button let go meanwhile ends the press there instead of
// dragging on with no button held.
void rereadHeldButtonsAtTheNextPointerEvent()
{
    juce::ModifierKeys::getCurrentModifiersRealtime();
}
} // namespace

void WindowActivity::windowDeactivated()
{
    rereadHeldButtonsAtTheNextPointerEvent();
    deactivated.notifyListeners();
}

// A move made between the deactivation and the window going (a window
// manager animating a minimise) has JUCE read the still-held button again;
// the release made once the window was gone is read once it is back.
void WindowActivity::windowActivated()
{
    rereadHeldButtonsAtTheNextPointerEvent();
}

} // namespace tramelo::ui
