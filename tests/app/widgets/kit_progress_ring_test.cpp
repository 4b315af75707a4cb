#include "app/widgets/kit_progress_ring.h"

#include "app/ui/media_settings.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
using widgets::KitProgressRing;

class KitProgressRingWindowTest : public testing::XvfbWindowTest
{
protected:
    ui::ScopedMediaSettings motion { ui::MediaSettings::withReducedMotion(false) };
};

// A busy ring repaints its owner only while the owner shows: under a page
// that covers the shell (the editor opened by New Project) or in a hidden
// panel it rests, and it spins on once shown again.
TEST_F(KitProgressRingWindowTest, ARingRepaintsOnlyWhileItsOwnerShows)
{
    juce::Component window, panel, owner;
    KitProgressRing ring { owner };
    ring.setActive(true);
    EXPECT_TRUE(ring.isSpinning());
    EXPECT_FALSE(ring.isTicking()) << "not on screen yet";

    window.setBounds(0, 0, 200, 200);
    window.addAndMakeVisible(panel);
    panel.setBounds(window.getLocalBounds());
    panel.addAndMakeVisible(owner);
    owner.setBounds(0, 0, 40, 40);
    window.addToDesktop(0);
    window.setVisible(true);
    EXPECT_TRUE(ring.isTicking());

    panel.setVisible(false);
    EXPECT_TRUE(ring.isSpinning());
    EXPECT_FALSE(ring.isTicking()) << "hidden with its panel";
    panel.setVisible(true);
    EXPECT_TRUE(ring.isTicking());

    ring.setActive(false);
    EXPECT_FALSE(ring.isSpinning());
    EXPECT_FALSE(ring.isTicking());
    window.removeFromDesktop();
}

// A minimised window shows nothing: its ring rests until it is restored.
TEST_F(KitProgressRingWindowTest, ARingRestsWhileItsWindowIsMinimised)
{
    juce::Component window, owner;
    KitProgressRing ring { owner };
    ring.setActive(true);
    window.setBounds(0, 0, 200, 200);
    window.addAndMakeVisible(owner);
    owner.setBounds(0, 0, 40, 40);
    ASSERT_TRUE(showWindow(window));
    ASSERT_TRUE(ring.isTicking());

    const auto handle = reinterpret_cast<std::uintptr_t>(window.getWindowHandle());
    ASSERT_TRUE(xvfb.setMinimised(handle, true));
    EXPECT_TRUE(pumpUntil([&] { return ! ring.isTicking(); })) << "ticked on in a minimised window";
    EXPECT_TRUE(ring.isSpinning());
    ASSERT_TRUE(xvfb.setMinimised(handle, false));
    EXPECT_TRUE(pumpUntil([&] { return ring.isTicking(); })) << "never came back when restored";
    window.removeFromDesktop();
}

} // namespace
} // namespace tramelo
