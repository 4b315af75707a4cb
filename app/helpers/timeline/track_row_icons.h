#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tramelo
{

// Row icon ids: 0 to 25 are outline glyphs, 26 to 41 emoji pictures; any
// other id shows id 0.
struct TrackRowIcons
{
    static constexpr std::int64_t count = 42;
    static constexpr std::int64_t firstEmoji = 26;

    // The id that is drawn for the given one.
    static std::int64_t shownId(std::int64_t iconId) noexcept { return iconId >= 0 && iconId < count ? iconId : 0; }
    static bool isEmoji(std::int64_t iconId) noexcept { return shownId(iconId) >= firstEmoji; }
    // The asset the id draws from.
    static juce::String assetPath(std::int64_t iconId);
};

// The view of a row icon in a colour and size. Emoji keep their own colours.
std::unique_ptr<juce::Component> buildTrackRowIcon(std::int64_t iconId, juce::Colour colour, float size);

} // namespace tramelo
