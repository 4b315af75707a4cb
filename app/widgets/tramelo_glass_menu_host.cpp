/*
 * Builds a popup menu's content around a shared controller, which Escape then uses to close
 * whatever menu is open. The content fills the host, and a press in it gives the host the keyboard
 * focus that Escape needs.
 */
#include "app/widgets/tramelo_glass_menu_host.h"

#include "app/ui/media_settings.h"
#include "app/ui/window_drag_exclusion.h"

namespace tramelo::widgets
{

TrameloGlassMenuHost::TrameloGlassMenuHost(const Builder& builder)
{
    ui::WindowDragExclusion::mark(*this);
    setWantsKeyboardFocus(true);
    // The controller is declared before content, so it exists before the builder runs and outlives
    // what the builder returns.
    content = builder(*this, controller, ui::MediaSettings::animationsDisabled());
    if (content != nullptr)
    {
        addAndMakeVisible(*content);
        // Presses anywhere inside, children included, take the focus.
        content->addMouseListener(this, true);
    }
}

TrameloGlassMenuHost::~TrameloGlassMenuHost()
{
    if (content != nullptr)
        content->removeMouseListener(this);
}

bool TrameloGlassMenuHost::keyPressed(const juce::KeyPress& key)
{
    // With no menu open, Escape is left for others to handle.
    if (key != juce::KeyPress::escapeKey || ! controller.isOpen())
        return false;
    controller.close();
    return true;
}

void TrameloGlassMenuHost::mouseDown(const juce::MouseEvent&)
{
    if (isShowing())
        grabKeyboardFocus();
}

void TrameloGlassMenuHost::resized()
{
    if (content != nullptr)
        content->setBounds(getLocalBounds());
}

} // namespace tramelo::widgets
