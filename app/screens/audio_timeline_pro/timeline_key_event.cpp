/*
 * Translates JUCE key codes into the ids that bindings store, and checks whether a stored id is
 * one this translation can produce. Printable keys are handled by character range and the rest
 * through one shared table, so both directions have to change together.
 */
#include "app/screens/audio_timeline_pro/timeline_key_event.h"

#include <array>
#include <utility>

namespace tramelo
{
namespace
{
// The named keys a binding can hold, by JUCE key code and logical key id.
const std::array<std::pair<int, std::int64_t>, 24>& namedKeys()
{
    using K = juce::KeyPress;
    // Filled on the first call, because JUCE defines these codes in its own sources and not as
    // compile-time values in its header.
    static const std::array<std::pair<int, std::int64_t>, 24> keys { {
        { K::backspaceKey, 0x100000008 },    { K::tabKey, 0x100000009 },          { K::returnKey, 0x10000000d },
        { K::escapeKey, 0x10000001b },       { K::deleteKey, 0x10000007f },       { K::downKey, 0x100000301 },
        { K::leftKey, 0x100000302 },         { K::rightKey, 0x100000303 },        { K::upKey, 0x100000304 },
        { K::endKey, 0x100000305 },          { K::homeKey, 0x100000306 },         { K::pageDownKey, 0x100000307 },
        { K::pageUpKey, 0x100000308 },       { K::insertKey, 0x100000407 },       { K::numberPad0, 0x200000230 },
        { K::numberPad1, 0x200000231 },      { K::numberPad2, 0x200000232 },      { K::numberPad3, 0x200000233 },
        { K::numberPad4, 0x200000234 },      { K::numberPad5, 0x200000235 },      { K::numberPad6, 0x200000236 },
        { K::numberPad7, 0x200000237 },      { K::numberPad8, 0x200000238 },      { K::numberPad9, 0x200000239 },
    } };
    return keys;
}
} // namespace

bool TimelineKeyEvent::isDeleteOrBackspace() const noexcept
{
    return keyCode == juce::KeyPress::deleteKey || keyCode == juce::KeyPress::backspaceKey;
}

std::optional<std::int64_t> timelineLogicalKeyId(int keyCode) noexcept
{
    // Space lies outside this range and has its own case below. 'A' (65) becomes 97, so a letter
    // has one id whichever case the key code has.
    if (keyCode > 0x20 && keyCode < 0x7f)
        return keyCode >= 'A' && keyCode <= 'Z' ? keyCode - 'A' + 'a' : keyCode;
    if (keyCode == juce::KeyPress::spaceKey)
        return 0x20;
    for (const auto& [code, id] : namedKeys())
        if (code == keyCode)
            return id;
    return std::nullopt;
}

bool isKnownTimelineLogicalKeyId(std::int64_t keyId) noexcept
{
    // Upper-case letters are refused because the translation above never returns them: 65 is
    // unknown while 97 is known.
    if (keyId >= 0x20 && keyId < 0x7f)
        return keyId < 'A' || keyId > 'Z';
    for (const auto& entry : namedKeys())
        if (entry.second == keyId)
            return true;
    return false;
}

} // namespace tramelo
