/*
 * Feeds key presses and state changes straight to a KeyLayer, without a window, and checks the
 * phases it reports and the keys it counts as held.
 */
#include "app/ui/key_layer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace tramelo::ui;

TEST(KeyLayerTest, DownRepeatAndUpWithKeyNumbers)
{
    KeyLayer keys;
    std::set<int> physicallyDown;
    // Replaces the real keyboard state, so the test decides which keys are down.
    keys.isKeyDown = [&](int k) { return physicallyDown.count(k) != 0; };
    std::vector<std::pair<KeyLayer::Phase, int>> seen;
    keys.onKey = [&](const KeyLayer::KeyEvent& e)
    {
        seen.emplace_back(e.phase, e.keyNumber);
        return e.keyNumber == 'A';
    };

    physicallyDown = { 'A', juce::KeyPress::spaceKey };
    EXPECT_TRUE(keys.keyPressed(juce::KeyPress('A'), nullptr));
    EXPECT_TRUE(keys.keyPressed(juce::KeyPress('A'), nullptr));
    EXPECT_FALSE(keys.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey), nullptr)) << "unhandled keys go on";
    physicallyDown.erase('A');
    // A release carries no key: the layer finds it by asking isKeyDown about its held keys. Space
    // is still down, so only A goes up.
    EXPECT_TRUE(keys.keyStateChanged(false, nullptr));

    using P = KeyLayer::Phase;
    const std::vector<std::pair<P, int>> expected { { P::down, 'A' }, { P::repeat, 'A' }, { P::down, juce::KeyPress::spaceKey }, { P::up, 'A' } };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(keys.getHeldKeys(), std::set<int> { juce::KeyPress::spaceKey });
}

} // namespace
