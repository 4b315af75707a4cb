/*
 * Builds side rails through make(), whose callbacks record the chosen tabs in `selected` and count
 * create presses in `creates`, then checks the look, keys, layout, fades and progress ring of
 * their buttons. Clicks made with triggerClick arrive through the message loop, so tests pump
 * until the expected count is there, or pump what is pending before they claim that nothing
 * happened. Motion starts out reduced; tests of movement call enableAnimations, and those that
 * measure progress take a fake clock first and step it with advance(). The last test needs no rail
 * and checks the ring's arc as a function of time.
 */
#include "app/widgets/tramelo_main_side_rail.h"

#include "app/ui/tr.h"
#include "tests/app/widgets/kit_test_fixture.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using Background = TrameloDesktopRailIconButton::Background;

class SideRailTest : public tramelo::testing::KitTest
{
protected:
    // The rail stands alone, without parent or window, and is 800 high, which the layout test
    // counts on. Its callbacks capture the fixture, so a rail must not outlive the test that made
    // it.
    std::unique_ptr<TrameloMainSideRail> make(TrameloMainTab tab, bool creating)
    {
        TrameloMainSideRail::Options o;
        o.currentTab = tab;
        o.creatingProject = creating;
        o.onTabSelected = [this](TrameloMainTab t) { selected.push_back(t); };
        o.onCreateProject = [this] { ++creates; };
        auto rail = std::make_unique<TrameloMainSideRail>(std::move(o));
        rail->setBounds(0, 0, TrameloMainSideRail::width, 800);
        return rail;
    }

    // Tabs in the order they were reported, repeats included.
    std::vector<TrameloMainTab> selected;
    int creates = 0;
};

// Goes through all tabs, so it proves both that projects is lit and that no other tab is.
TEST_F(SideRailTest, SelectedTabUsesTheActiveAssetAndSelectedGlass)
{
    auto rail = make(TrameloMainTab::projects, false);
    for (const auto tab : allMainTabs)
    {
        const auto& button = rail->getTabButton(tab);
        const bool current = tab == TrameloMainTab::projects;
        EXPECT_EQ(button.getBackground(), current ? Background::selected : Background::idle);
        EXPECT_EQ(button.getOptions().iconAsset.endsWith("_active.svg"), current);
        EXPECT_EQ(button.getToggleState(), current) << "announced as selected";
    }
    EXPECT_EQ(rail->getTabButton(TrameloMainTab::home).getOptions().iconAsset, "assets/app_shell/nav_home.svg");
    // The title differs from the enumerator: the platform tab reads "Demos".
    EXPECT_EQ(rail->getTabButton(TrameloMainTab::platform).getTitle(), "Demos");
    EXPECT_EQ(rail->getCreateButton().getBackground(), Background::primary);
    EXPECT_FALSE(rail->getCreateButton().getToggleState()) << "the create button is never selected";
}

TEST_F(SideRailTest, PressingTheCurrentTabStillReportsIt)
{
    auto rail = make(TrameloMainTab::home, false);
    rail->getTabButton(TrameloMainTab::home).triggerClick();
    rail->getTabButton(TrameloMainTab::account).triggerClick();
    // triggerClick only posts the click, so both reports come while the loop is pumped. The rail
    // does not swallow the press on home, though home is already current.
    EXPECT_TRUE(pumpUntil([this] { return selected.size() == 2; }));
    EXPECT_EQ(selected, (std::vector<TrameloMainTab> { TrameloMainTab::home, TrameloMainTab::account }));
}

// Keyboard only: Return and Space press the focused button, as they press
// every other control; a shortcut's chord or a disabled button does nothing.
TEST_F(SideRailTest, ReturnAndSpacePressTheButtonsFromTheKeyboard)
{
    const struct
    {
        const char* name;
        juce::KeyPress key;
        bool presses;
    } cases[] = {
        { "Return", juce::KeyPress(juce::KeyPress::returnKey), true },
        { "Space", juce::KeyPress(juce::KeyPress::spaceKey), true },
        { "Ctrl+Space", juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0), false },
        { "a letter", juce::KeyPress('a'), false },
    };
    // As the window hands a key to the focused component.
    const auto press = [](juce::Component& focused, const juce::KeyPress& key) { return focused.keyPressed(key); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both records belong to the fixture and would otherwise carry over from the key before.
        selected.clear();
        creates = 0;
        auto rail = make(TrameloMainTab::home, false);
        EXPECT_EQ(press(rail->getTabButton(TrameloMainTab::account), c.key), c.presses);
        EXPECT_EQ(press(rail->getCreateButton(), c.key), c.presses);
        // Lets a posted press land before counting. Without it, the keys that should do nothing
        // would pass even if they pressed late.
        pumpPending();
        EXPECT_EQ(selected, c.presses ? std::vector<TrameloMainTab> { TrameloMainTab::account } : std::vector<TrameloMainTab> {});
        EXPECT_EQ(creates, c.presses ? 1 : 0);
    }
    // `creates` is 0 at this point, since the last case reset it and its key pressed nothing.
    auto busy = make(TrameloMainTab::home, true);
    EXPECT_FALSE(press(busy->getCreateButton(), juce::KeyPress(juce::KeyPress::spaceKey)));
    pumpPending();
    EXPECT_EQ(creates, 0) << "a creation already runs";
}

// A rail without its tab or create action would show buttons that do nothing.
TEST_F(SideRailTest, ARailWithoutItsActionsIsRefusedNamingTheMissingOne)
{
    const struct
    {
        const char* missing;
        std::function<void(TrameloMainSideRail::Options&)> leaveOut;
    } cases[] = {
        { "onTabSelected", [](auto& o) { o.onTabSelected = nullptr; } },
        { "onCreateProject", [](auto& o) { o.onCreateProject = nullptr; } },
    };
    for (const auto& c : cases)
    {
        // Each case starts from complete options and takes one away, so a refusal can only be due
        // to that one.
        TrameloMainSideRail::Options o;
        o.onTabSelected = [](TrameloMainTab) {};
        o.onCreateProject = [] {};
        c.leaveOut(o);
        try
        {
            TrameloMainSideRail rail(std::move(o));
            // Reached only if the constructor did not throw. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "built without " << c.missing;
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
        }
    }
}

TEST_F(SideRailTest, WhileCreatingTheCreateButtonIsDisabledAndSaysSo)
{
    auto rail = make(TrameloMainTab::home, true);
    auto& create = rail->getCreateButton();
    EXPECT_FALSE(create.isEnabled());
    EXPECT_EQ(create.getTitle(), juce::String::fromUTF8("Creating project…"));
    EXPECT_EQ(create.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    // A disabled JUCE button drops a posted click when it arrives, so the loop has to run before
    // the count means anything.
    create.triggerClick();
    pumpPending();
    EXPECT_EQ(creates, 0);

    // This rail shares `creates` with the busy one above. The wait for exactly 1 works because
    // that one added nothing.
    auto idle = make(TrameloMainTab::home, false);
    EXPECT_EQ(idle->getCreateButton().getTitle(), "New Project");
    idle->getCreateButton().triggerClick();
    EXPECT_TRUE(pumpUntil([this] { return creates == 1; }));
}

TEST_F(SideRailTest, ButtonsStackFromTheTopAndCreateSitsAtTheBottom)
{
    auto rail = make(TrameloMainTab::home, false);
    const auto home = rail->getTabButton(TrameloMainTab::home).getBounds();
    const auto demos = rail->getTabButton(TrameloMainTab::platform).getBounds();
    // The gap of 14 runs from the bottom of home to the top of platform, so it holds only while
    // the two are neighbours.
    EXPECT_EQ(demos.getY() - home.getBottom(), 14);
    EXPECT_EQ(home.getWidth(), 52);
    // With the rail 800 high, the button ends at 774, measured from the bottom and not from the
    // last tab.
    EXPECT_EQ(rail->getCreateButton().getBottom(), 800 - 26);
    EXPECT_EQ(rail->getCreateButton().getBounds().getCentreX(), 40);
}

TEST_F(SideRailTest, ReducedMotionKeepsPressedButtonsFullSize)
{
    auto rail = make(TrameloMainTab::home, false);
    auto& b = rail->getTabButton(TrameloMainTab::account);
    b.setState(juce::Button::buttonDown);
    EXPECT_FLOAT_EQ(b.getPressScale(), 1.0f);

    enableAnimations();
    // setState does nothing when the state is unchanged. The button is still down from the first
    // part, so it is let go first to make the second press a real change.
    b.setState(juce::Button::buttonNormal);
    b.setState(juce::Button::buttonDown);
    EXPECT_TRUE(pumpUntil([&] { return b.getPressScale() < 0.975f; }));
}

TEST_F(SideRailTest, ChangingTheTabCrossFadesTheButtonsInPlace)
{
    auto rail = make(TrameloMainTab::home, false);
    // Both addresses are taken before any update, to show later that update() changes the buttons
    // in place and does not build new ones.
    auto* homeButton = &rail->getTabButton(TrameloMainTab::home);
    auto* projectsButton = &rail->getTabButton(TrameloMainTab::projects);

    // Reduced motion: the backgrounds swap at once.
    rail->update(TrameloMainTab::account, false);
    // Home was selected until this update. With reduced motion it is idle at once, with no old
    // background left to fade out.
    EXPECT_EQ(homeButton->getBackground(), Background::idle);
    EXPECT_FALSE(homeButton->getOutgoingBackground().has_value());
    EXPECT_FLOAT_EQ(homeButton->getIncomingVisibility(), 1.0f);

    useFakeClock();
    enableAnimations();
    // Account is current since the last update, so the fade runs between account and projects
    // while home stays idle throughout.
    rail->update(TrameloMainTab::projects, false);
    EXPECT_EQ(&rail->getTabButton(TrameloMainTab::projects), projectsButton) << "the same buttons, updated";
    EXPECT_EQ(projectsButton->getBackground(), Background::selected);
    EXPECT_TRUE(projectsButton->getOptions().iconAsset.endsWith("nav_projects_active.svg"));
    EXPECT_TRUE(projectsButton->getToggleState());
    auto& accountButton = rail->getTabButton(TrameloMainTab::account);
    EXPECT_EQ(accountButton.getOutgoingBackground(), Background::selected);
    EXPECT_FALSE(accountButton.getToggleState());

    advance(90); // half of the fade in; the fade out (140) is further along
    EXPECT_GT(projectsButton->getIncomingVisibility(), 0.0f);
    EXPECT_LT(projectsButton->getIncomingVisibility(), 1.0f);
    EXPECT_EQ(projectsButton->getOutgoingBackground(), Background::idle);
    EXPECT_LT(projectsButton->getOutgoingVisibility(), 1.0f);

    // A whole fade-in on top of the 90 already passed goes beyond its end, so the visibility must
    // rest at exactly 1 and not overshoot.
    advance(TrameloDesktopRailIconButton::fadeInMs);
    EXPECT_FLOAT_EQ(projectsButton->getIncomingVisibility(), 1.0f);
    EXPECT_TRUE(pumpUntil([&] { return ! projectsButton->getOutgoingBackground().has_value(); }));
    EXPECT_FALSE(homeButton->getOutgoingBackground().has_value()) << "an unchanged button does not fade";
}

TEST_F(SideRailTest, CreatingProgressRingSpinsAndStopsWhenDone)
{
    // Made before animations are switched on: the ring is shown as active, yet does not turn.
    auto still = make(TrameloMainTab::home, true);
    EXPECT_TRUE(still->getCreateButton().getProgressRing().isActive());
    EXPECT_FALSE(still->getCreateButton().getProgressRing().isSpinning()) << "reduced motion: a still ring";

    useFakeClock();
    enableAnimations();
    auto rail = make(TrameloMainTab::home, true);
    const auto& ring = rail->getCreateButton().getProgressRing();
    ASSERT_TRUE(ring.isSpinning());
    const auto first = ring.currentArc();
    advance(300);
    const auto later = ring.currentArc();
    // Start and sweep must both differ, as the arc turns and changes its length at the same time.
    EXPECT_NE(first.start, later.start);
    EXPECT_NE(first.sweep, later.sweep);

    // `ring` still refers to the ring from before the update, so update() has to keep the button
    // and its ring alive.
    rail->update(TrameloMainTab::home, false);
    EXPECT_FALSE(ring.isSpinning());
    EXPECT_TRUE(rail->getCreateButton().isEnabled());
    EXPECT_EQ(rail->getCreateButton().getTitle(), "New Project");
    rail->getCreateButton().triggerClick();
    EXPECT_TRUE(pumpUntil([this] { return creates == 1; }));
}

// Checks that the arc moves smoothly, also where a cycle or a rotation starts over. Start and
// sweep are fractions of a full turn.
TEST(KitProgressRingArc, EndsChaseWithoutJumps)
{
    using Ring = KitProgressRing;
    // Distance to the nearest whole turn, so that passing the top is no jump: from 0.995 to 0.001
    // the difference is -0.994, which rounds to -1 and leaves 0.006.
    const auto wrap = [](float d) { return std::abs(d - std::round(d)); };
    for (const double at : { 0.0, Ring::cycleMs * 0.25, Ring::cycleMs * 0.5, Ring::cycleMs, Ring::cycleMs * 2.7, Ring::rotationMs * 5.0 })
    {
        SCOPED_TRACE(at);
        // Samples one millisecond apart, on either side of the moment. At 0.0 the earlier one is
        // -0.5, so arcAt has to take a time below zero.
        const auto before = Ring::arcAt(at - 0.5), after = Ring::arcAt(at + 0.5);
        EXPECT_LT(wrap(after.start - before.start), 0.01f);
        EXPECT_NEAR(after.sweep, before.sweep, 0.01f);
        // The arc never shrinks to nothing and never closes into a full ring: its sweep stays
        // between 0.02 and 0.75 of a turn.
        EXPECT_GE(after.sweep, 0.02f);
        EXPECT_LE(after.sweep, 0.75f);
    }
    // Bounds alone would also let an arc of fixed length pass. These two checks make it open wide
    // by mid-cycle and be short again just before the cycle ends.
    EXPECT_GT(Ring::arcAt(Ring::cycleMs * 0.5).sweep, 0.7f) << "the head has run ahead";
    EXPECT_LT(Ring::arcAt(Ring::cycleMs * 0.999).sweep, 0.05f) << "the tail has caught up";
}

} // namespace
