#include "app/helpers/timeline/track_row_icons.h"

#include "app/widgets/editor_toolbar_ui.h"

#include <array>

namespace tramelo
{
namespace
{
// Ids 26 to 41: microphone, guitar, drum, saxophone, trumpet, violin, grinning
// face, face with sunglasses, robot, alien monster, ghost, fire, sparkles,
// crescent moon, gem stone, rocket.
constexpr std::array<const char*, 16> emojiCodes { "1f3a4", "1f3b8", "1f941", "1f3b7", "1f3ba", "1f3bb", "1f600", "1f60e",
                                                   "1f916", "1f47e", "1f47b", "1f525", "2728",  "1f319", "1f48e", "1f680" };
} // namespace

juce::String TrackRowIcons::assetPath(std::int64_t iconId)
{
    const auto id = shownId(iconId);
    if (id == 0)
        return "assets/daw/row_icon_default.svg";
    if (id >= firstEmoji)
        return juce::String("assets/daw/row_emoji/") + emojiCodes[static_cast<std::size_t>(id - firstEmoji)] + ".svg";
    return "assets/daw/row_icon_" + juce::String(id) + ".svg";
}

std::unique_ptr<juce::Component> buildTrackRowIcon(std::int64_t iconId, juce::Colour colour, float size)
{
    auto icon = std::make_unique<widgets::EditorAssetIcon>(TrackRowIcons::assetPath(iconId), size, size);
    icon->setComponentID("track_row_icon_" + juce::String(TrackRowIcons::shownId(iconId)));
    if (! TrackRowIcons::isEmoji(iconId))
        icon->setTint(colour);
    return icon;
}

} // namespace tramelo
