/*
 * Translates JUCE key codes into the stored key numbering and gives those ids their labels. A
 * pressed key enters through fromJuceKeyCode; keyLabel asks isKnown first, and both search the
 * same name table. The held modifiers are read live from JUCE, apart from that path, and nothing
 * is cached between calls.
 */
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_keys.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string_view>
#include <utility>

namespace tramelo::desktop_keys
{
namespace
{
constexpr std::int64_t f12 = f1 + 11;

// Both isKnown and keyLabel read this table, so a new id that is neither a character nor a
// function key needs an entry here, or it counts as unknown and has no label.
constexpr std::pair<std::int64_t, std::string_view> namedKeys[] = {
    { backspace, "Backspace" },   { tab, "Tab" },
    { enter, "Enter" },           { escape, "Escape" },
    { deleteKey, "Delete" },      { arrowDown, "Arrow Down" },
    { arrowLeft, "Arrow Left" },  { arrowRight, "Arrow Right" },
    { arrowUp, "Arrow Up" },      { end, "End" },
    { home, "Home" },             { pageDown, "Page Down" },
    { pageUp, "Page Up" },        { insert, "Insert" },
    { numpadEnter, "Numpad Enter" },
    { controlLeft, "Control Left" }, { controlRight, "Control Right" },
    { shiftLeft, "Shift Left" },  { shiftRight, "Shift Right" },
    { altLeft, "Alt Left" },      { altRight, "Alt Right" },
    { metaLeft, "Meta Left" },    { metaRight, "Meta Right" },
};

// With Shift held JUCE reports the shifted character; the key is the unshifted
// one, read as on a US keyboard (JUCE does not say which key made it).
constexpr std::string_view shiftedCharacters = "!@#$%^&*()_+{}|:\"<>?~";
// Paired with the string above by position, so both must keep the same length and order: '?' at
// index 19 gives '/'.
constexpr std::string_view unshiftedCharacters = "1234567890-=[]\\;',./`";

std::string utf8Of(juce::juce_wchar c)
{
    return juce::String::charToString(c).toStdString();
}
} // namespace

std::optional<std::int64_t> fromJuceKeyCode(int keyCode, bool shiftHeld) noexcept
{
    using K = juce::KeyPress;
    const std::pair<int, std::int64_t> special[] = {
        { K::spaceKey, space },       { K::tabKey, tab },         { K::returnKey, enter },
        { K::escapeKey, escape },     { K::backspaceKey, backspace }, { K::deleteKey, deleteKey },
        { K::insertKey, insert },     { K::leftKey, arrowLeft },  { K::rightKey, arrowRight },
        { K::upKey, arrowUp },        { K::downKey, arrowDown },  { K::homeKey, home },
        { K::endKey, end },           { K::pageUpKey, pageUp },   { K::pageDownKey, pageDown },
    };
    // Special codes are matched before the character ranges, so one whose value fell inside a
    // range could not be taken for a character.
    for (const auto& [code, id] : special)
        if (code == keyCode)
            return id;
    const int functionKeys[] = { K::F1Key, K::F2Key, K::F3Key, K::F4Key, K::F5Key,  K::F6Key,
                                 K::F7Key, K::F8Key, K::F9Key, K::F10Key, K::F11Key, K::F12Key };
    // The position in the list gives the id, whatever codes JUCE uses: F5 at index 4 becomes f1 +
    // 4.
    for (std::size_t i = 0; i < std::size(functionKeys); ++i)
        if (functionKeys[i] == keyCode)
            return f1 + static_cast<std::int64_t>(i);
    if (keyCode >= 'A' && keyCode <= 'Z')
        return static_cast<std::int64_t>(keyCode - 'A' + 'a');
    if (keyCode > 0x20 && keyCode < 0x7f)
    {
        // With Shift, '!' becomes '1'; without it, '!' stays a key of its own. A character not in
        // the table is kept even with Shift held.
        if (const auto at = shiftedCharacters.find(static_cast<char>(keyCode)); shiftHeld && at != std::string_view::npos)
            return static_cast<std::int64_t>(unshiftedCharacters[at]);
        return static_cast<std::int64_t>(keyCode);
    }
    // Other layouts' character keys: the code point, Latin-1 capitals in lower case
    // (the C library's case mapping depends on the process's locale).
    if (keyCode >= 0xc0 && keyCode <= 0xde && keyCode != 0xd7)
        return static_cast<std::int64_t>(keyCode + 0x20);
    // The multiplication sign 0xd7, left out above because it has no lower case, is returned
    // unchanged here. 0x110000 is the first value past Unicode's last code point.
    if (keyCode >= 0xa0 && keyCode < 0x110000)
        return static_cast<std::int64_t>(keyCode);
    return std::nullopt;
}

bool isKnown(std::int64_t keyId) noexcept
{
    // Capitals are refused because letter ids are lower case: 'z' is known, 'Z' is not.
    if (keyId == space || (keyId > 0x20 && keyId < 0x7f && ! (keyId >= 'A' && keyId <= 'Z')))
        return true;
    if (keyId >= 0xa0 && keyId < 0x110000)
        return true;
    if (keyId >= f1 && keyId <= f12)
        return true;
    for (const auto& [id, name] : namedKeys)
        if (id == keyId)
            return true;
    return false;
}

bool isModifier(std::int64_t keyId) noexcept
{
    // Relies on the eight modifier ids being consecutive; numpadEnter shares their plane but lies
    // above this range.
    return keyId >= controlLeft && keyId <= metaRight;
}

std::string keyLabel(std::int64_t keyId)
{
    if (! isKnown(keyId))
        return {};
    if (keyId >= f1 && keyId <= f12)
        return "F" + std::to_string(keyId - f1 + 1);
    for (const auto& [id, name] : namedKeys)
        if (id == keyId)
            return std::string(name);
    // Only character ids get this far, so the cast to a code point loses nothing.
    return utf8Of(static_cast<juce::juce_wchar>(keyId));
}

HeldModifiers heldModifiersNow()
{
    const auto mods = juce::ModifierKeys::currentModifiers;
    // X11's Super_L and Super_R key symbols; without a window there is no
    // display connection to ask (and no key reached us from one).
    const bool super = juce::ComponentPeer::getNumPeers() > 0
                       && (juce::KeyPress::isKeyCurrentlyDown(0xffeb) || juce::KeyPress::isKeyCurrentlyDown(0xffec));
    // Filled by position in the order meta, control, shift, alt; since all four are bools, a
    // swapped pair would still compile.
    return { super, mods.isCtrlDown(), mods.isShiftDown(), mods.isAltDown() };
}

} // namespace tramelo::desktop_keys
