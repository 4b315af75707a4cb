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

    std::vector<TrameloMainTab> selected;
    int creates = 0;
};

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
    EXPECT_EQ(rail->getTabButton(TrameloMainTab::platform).getTitle(), "Demos");
    EXPECT_EQ(rail->getCreateButton().getBackground(), Background::primary);
    EXPECT_FALSE(rail->getCreateButton().getToggleState()) << "the create button is never selected";
}

TEST_F(SideRailTest, PressingTheCurrentTabStillReportsIt)
{
    auto rail = make(TrameloMainTab::home, false);
    rail->getTabButton(TrameloMainTab::home).triggerClick();
    rail->getTabButton(TrameloMainTab::account).triggerClick();
    EXPECT_TRUE(pumpUntil([this] { return selected.size() == 2; }));
    EXPECT_EQ(selected, (std::vector<TrameloMainTab> { TrameloMainTab::home, TrameloMainTab::account }));
}

TEST_F(SideRailTest, WhileCreatingTheCreateButtonIsDisabledAndSaysSo)
{
    auto rail = make(TrameloMainTab::home, true);
    auto& create = rail->getCreateButton();
    EXPECT_FALSE(create.isEnabled());
    EXPECT_EQ(create.getTitle(), juce::String::fromUTF8("Creating project…"));
    EXPECT_EQ(create.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    create.triggerClick();
    pumpPending();
    EXPECT_EQ(creates, 0);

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
    EXPECT_EQ(demos.getY() - home.getBottom(), 14);
    EXPECT_EQ(home.getWidth(), 52);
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
    b.setState(juce::Button::buttonNormal);
    b.setState(juce::Button::buttonDown);
    EXPECT_TRUE(pumpUntil([&] { return b.getPressScale() < 0.975f; }));
}

} // namespace
