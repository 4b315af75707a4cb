// The key layer on a real X server, the server repeating a held key as a
// keyboard does: a held key is one press and its repeats.
#include "app/ui/key_layer.h"

#include "tests/support/xvfb_window_fixture.h"

#include <vector>

namespace tramelo::testing
{
namespace
{

struct KeyTarget : juce::Component
{
    KeyTarget() { setWantsKeyboardFocus(true); }
    bool keyPressed(const juce::KeyPress&) override
    {
        ++rawPresses;
        return true;
    }
    int rawPresses = 0;
};

// The X name of the key held.
class KeyLayerWindowTest : public XvfbInputWindowTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        XvfbInputWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        target.setSize(200, 100);
        layer.onKey = [this](const ui::KeyLayer::KeyEvent& e) {
            phases.push_back(e.phase);
            return false;
        };
        target.addKeyListener(&layer);
        ASSERT_TRUE(showWindow(target));
        target.grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&] { return target.hasKeyboardFocus(false); }));
        ASSERT_TRUE(repeating = xvfb.setKeyRepeat(true));
    }

    void TearDown() override
    {
        if (repeating)
            xvfb.setKeyRepeat(false);
        target.removeKeyListener(&layer);
        XvfbInputWindowTest::TearDown();
    }

    KeyTarget target;
    ui::KeyLayer layer;
    std::vector<ui::KeyLayer::Phase> phases;
    bool repeating = false;
};

// Held until the window has heard it four times, the key is one press and
// then repeats only: a shortcut or a button that ignores repeats (mute,
// solo, a dialog's confirm) acts once however long it is held. The keypad's
// keys reach JUCE as the main keys of the same meaning.
TEST_P(KeyLayerWindowTest, AHeldKeyIsOnePressAndItsRepeats)
{
    ASSERT_TRUE(input.keyDown(GetParam()));
    const bool repeated = pumpUntil([&] { return target.rawPresses >= 4; });
    const auto seen = phases;
    ASSERT_TRUE(input.keyUp(GetParam()));
    ASSERT_TRUE(repeated) << "the window heard the key " << target.rawPresses << " times";
    std::vector<ui::KeyLayer::Phase> expected(seen.size(), ui::KeyLayer::Phase::repeat);
    expected.front() = ui::KeyLayer::Phase::down;
    EXPECT_EQ(seen, expected) << "0 is a press, 1 a repeat, 2 a release";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyLayerWindowTest, ::testing::Values("m", "KP_Enter", "KP_Left", "KP_Delete", "KP_Add"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace tramelo::testing
