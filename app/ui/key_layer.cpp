#include "app/ui/key_layer.h"

#include <X11/keysym.h>

#include <utility>

namespace tramelo::ui
{
namespace
{
using K = juce::KeyPress;

// The keypad's keys reach JUCE as the main keys of the same meaning; 0 for
// a key the keypad has not.
int keypadSymbolOf(int keyNumber)
{
    const std::pair<int, int> keypad[] = {
        { K::returnKey, XK_KP_Enter }, { K::leftKey, XK_KP_Left },     { K::rightKey, XK_KP_Right },
        { K::upKey, XK_KP_Up },        { K::downKey, XK_KP_Down },     { K::homeKey, XK_KP_Home },
        { K::endKey, XK_KP_End },      { K::pageUpKey, XK_KP_Page_Up }, { K::pageDownKey, XK_KP_Page_Down },
        { K::insertKey, XK_KP_Insert }, { K::deleteKey, XK_KP_Delete }, { '+', XK_KP_Add },
        { '-', XK_KP_Subtract },       { '*', XK_KP_Multiply },        { '/', XK_KP_Divide },
        { '.', XK_KP_Decimal },        { ',', XK_KP_Separator },
    };
    if (keyNumber >= '0' && keyNumber <= '9')
        return XK_KP_0 + (keyNumber - '0');
    for (const auto& [main, symbol] : keypad)
        if (main == keyNumber)
            return symbol;
    return 0;
}
} // namespace

bool isKeyCurrentlyDown(int keyNumber)
{
    if (juce::ComponentPeer::getNumPeers() == 0)
        return false;
    // JUCE finds the key of a key number as the one X key with the symbol of
    // that value, and reports the keypad's keys as the main keys: the main
    // key found up, a held keypad key read as let go at each repeat, and
    // every repeat was a press of its own.
    if (juce::KeyPress::isKeyCurrentlyDown(keyNumber))
        return true;
    const auto keypad = keypadSymbolOf(keyNumber);
    return keypad != 0 && juce::KeyPress::isKeyCurrentlyDown(keypad);
}

} // namespace tramelo::ui
