#include "app/ui/key_layer.h"

#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace tramelo::ui
{
namespace
{
using K = juce::KeyPress;

// The keypad's keys reach JUCE as the main keys of the same meaning.
int keypadSymbolOf(int keyNumber)
{
    const std::pair<int, int> keypad[] = {
        { K::returnKey, XKB_KEY_KP_Enter }, { K::leftKey, XKB_KEY_KP_Left },     { K::rightKey, XKB_KEY_KP_Right },
        { K::upKey, XKB_KEY_KP_Up },        { K::downKey, XKB_KEY_KP_Down },     { K::homeKey, XKB_KEY_KP_Home },
        { K::endKey, XKB_KEY_KP_End },      { K::pageUpKey, XKB_KEY_KP_Page_Up }, { K::pageDownKey, XKB_KEY_KP_Page_Down },
        { K::insertKey, XKB_KEY_KP_Insert }, { K::deleteKey, XKB_KEY_KP_Delete }, { '+', XKB_KEY_KP_Add },
        { '-', XKB_KEY_KP_Subtract },       { '*', XKB_KEY_KP_Multiply },        { '/', XKB_KEY_KP_Divide },
        { '.', XKB_KEY_KP_Decimal },        { ',', XKB_KEY_KP_Separator },
    };
    if (keyNumber >= '0' && keyNumber <= '9')
        return XKB_KEY_KP_0 + (keyNumber - '0');
    for (const auto& [main, symbol] : keypad)
        if (main == keyNumber)
            return symbol;
    return XKB_KEY_NoSymbol;
}
} // namespace

bool isKeyCurrentlyDown(int keyNumber)
{
    if (juce::ComponentPeer::getNumPeers() == 0)
        return false;
    // JUCE finds the key of a key number as the one X key that has the
    // symbol of the same value. That misses a character beyond Latin-1 (a
    // Cyrillic, Greek or Hebrew letter has a symbol of its own, or the
    // Unicode form) and the keypad's keys, which JUCE reports as the main
    // keys: missed, a held key read as let go at each repeat, and every
    // repeat was a press of its own.
    std::array<int, 3> symbols { keyNumber, XKB_KEY_NoSymbol, XKB_KEY_NoSymbol };
    if (keyNumber > 0xff && keyNumber < 0x110000)
    {
        const auto codePoint = static_cast<std::uint32_t>(keyNumber);
        symbols = { XKB_KEY_NoSymbol, static_cast<int>(xkb_utf32_to_keysym(codePoint)), static_cast<int>(0x01000000u | codePoint) };
    }
    else
    {
        symbols[1] = keypadSymbolOf(keyNumber);
    }
    for (const auto symbol : symbols)
        if (symbol != XKB_KEY_NoSymbol && juce::KeyPress::isKeyCurrentlyDown(symbol))
            return true;
    return false;
}

} // namespace tramelo::ui
