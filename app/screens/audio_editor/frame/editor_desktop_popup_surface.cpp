/*
 * Lays out a box at most options.width wide, centred in the view it is given, and reports the
 * height it would like; both go through boxHeightFor, so the box gets the height it asked for
 * unless the view is too small.
 */
#include "app/screens/audio_editor/frame/editor_desktop_popup_surface.h"

#include "app/widgets/editor_popup_ui.h"

namespace tramelo
{

EditorDesktopPopupSurface::EditorDesktopPopupSurface(std::unique_ptr<juce::Component> c, Options o) : options(o), child(c.get())
{
    // The initialiser list has already read the child's address, because c is empty once it is
    // moved in here.
    surface = std::make_unique<widgets::EditorPopupSurface>(std::move(c), options.padding, radius);
    addAndMakeVisible(*surface);
}

float EditorDesktopPopupSurface::boxHeightFor(float boxWidth) const
{
    if (options.height.has_value())
        return *options.height;
    return ui::preferredHeightOf(*surface, boxWidth);
}

float EditorDesktopPopupSurface::getPreferredHeight(float width) const
{
    const auto boxWidth = juce::jmin(options.width, juce::jmax(0.0f, width - options.outerPadding.horizontal()));
    return boxHeightFor(boxWidth) + options.outerPadding.vertical();
}

juce::Rectangle<int> EditorDesktopPopupSurface::boxBounds() const
{
    const auto area = options.outerPadding.deflate(getLocalBounds().toFloat());
    const auto width = juce::jmin(options.width, area.getWidth());
    const auto height = juce::jmin(boxHeightFor(width), area.getHeight());
    return area.withSizeKeepingCentre(width, height).getSmallestIntegerContainer();
}

void EditorDesktopPopupSurface::resized()
{
    surface->setBounds(boxBounds());
}

} // namespace tramelo
