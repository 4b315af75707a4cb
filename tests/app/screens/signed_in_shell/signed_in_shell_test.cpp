#include "app/screens/signed_in_shell/signed_in_shell.h"

#include "app/ui/kit_text.h"
#include "app/widgets/tramelo_feedback_action.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"

namespace tramelo
{
namespace
{
using testing::ScriptedHttp;
using widgets::TrameloMainTab;

class SignedInShellTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        http = scripted;
        auto reply = testing::sessionReply("A1", "B1", "rt_1_x");
        reply["user"]["display_name"] = "River Stone";
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, reply);
        scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
        auth = AuthService::create(authDependencies([] { return std::string("https://api.example.test"); }));
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        await(auth->signInWithEmail("river@example.com", "pw"));

        SignedInShellState::Dependencies d;
        d.trackScreen = [this](const std::string& name) { screens.push_back(name); };
        shell = std::make_unique<SignedInShell>(*auth, std::move(d));
        shell->setBounds(0, 0, 1280, 800);
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    void TearDown() override
    {
        shell.reset();
        auth.reset();
        AccountTest::TearDown();
    }

    void select(TrameloMainTab tab)
    {
        shell->getRail().getTabButton(tab).triggerClick();
        ASSERT_TRUE(runUntil([&] { return shell->getState().currentTab() == tab; }));
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    std::vector<juce::String> texts(juce::Component& root)
    {
        std::vector<juce::String> found;
        for (auto* child : root.getChildren())
            if (const auto* text = dynamic_cast<ui::KitText*>(child))
                found.push_back(text->getText());
        return found;
    }

    std::shared_ptr<ScriptedHttp> scripted = std::make_shared<ScriptedHttp>();
    std::shared_ptr<AuthService> auth;
    std::unique_ptr<SignedInShell> shell;
    std::vector<std::string> screens;
};

TEST_F(SignedInShellTest, OpensOnProjectsAndBuildsOtherPagesWhenTheirTabShows)
{
    EXPECT_EQ(shell->getPage(), nullptr) << "the projects page is the kept layer";
    EXPECT_TRUE(shell->getRail().getTabButton(TrameloMainTab::projects).getToggleState());
    EXPECT_EQ(screens, std::vector<std::string> { "projects_list" });
    auto* projects = shell->findChildWithID("shell-projects-page");
    ASSERT_NE(projects, nullptr);
    EXPECT_EQ(projects->getBounds(), juce::Rectangle<int>(widgets::TrameloMainSideRail::width, 0, 1280 - widgets::TrameloMainSideRail::width, 800));

    select(TrameloMainTab::home);
    ASSERT_NE(shell->getPage(), nullptr);
    EXPECT_EQ(shell->getPage()->getComponentID(), "shell-home-page");
    EXPECT_FALSE(projects->isVisible());
    select(TrameloMainTab::account);
    EXPECT_EQ(shell->getPage()->getComponentID(), "shell-account-page");
    select(TrameloMainTab::projects);
    EXPECT_EQ(shell->getPage(), nullptr);
    EXPECT_EQ(shell->findChildWithID("shell-projects-page"), projects) << "kept across every switch";
    EXPECT_TRUE(projects->isVisible());
    EXPECT_EQ(screens, (std::vector<std::string> { "projects_list", "home", "settings", "projects_list" }));
}

TEST_F(SignedInShellTest, TheAccountPageShowsWhoIsSignedInAndLogsOut)
{
    select(TrameloMainTab::account);
    auto* page = shell->getPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(texts(*page), (std::vector<juce::String> { "River Stone", "river@example.com" }));

    auto* logOut = dynamic_cast<widgets::TrameloFeedbackAction*>(page->getChildren().getLast());
    ASSERT_NE(logOut, nullptr);
    EXPECT_EQ(texts(*logOut), std::vector<juce::String> { "Log Out" });
    logOut->onPressed();
    ASSERT_TRUE(runUntil([&] { return ! auth->isSignedIn(); }));
    ASSERT_TRUE(settle());
    // Signed out: the tab shows nothing; leaving the shell is the gate's work.
    ASSERT_NE(shell->getPage(), nullptr);
    EXPECT_EQ(shell->getPage()->getNumChildComponents(), 0);
}
} // namespace
} // namespace tramelo
