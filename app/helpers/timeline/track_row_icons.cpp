#include "app/helpers/timeline/track_row_icons.h"

#include "app/widgets/editor_toolbar_ui.h"

namespace tramelo
{

std::unique_ptr<juce::Component> buildTrackRowIcon(std::int64_t, juce::Colour colour, float size)
{
    auto icon = std::make_unique<widgets::EditorAssetIcon>("assets/daw/row_icon_default.svg", size, size);
    icon->setTint(colour);
    return icon;
}

} // namespace tramelo
