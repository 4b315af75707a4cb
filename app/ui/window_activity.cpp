#include "app/ui/window_activity.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

WindowActivity& WindowActivity::instance()
{
    static WindowActivity activity;
    return activity;
}

void WindowActivity::windowDeactivated()
{
    // JUCE keeps the held buttons as the last press and release it saw. A
    // window minimised mid-drag loses the pointer, and the release goes to
    // another window; reading the pointer now has JUCE read it again at its
    // next pointer event, so a button let go meanwhile ends the press there
    // instead of dragging on with no button held.
    juce::ModifierKeys::getCurrentModifiersRealtime();
    deactivated.notifyListeners();
}

} // namespace tramelo::ui
