#include "app/screens/signed_in_shell/signed_in_shell_state.h"

#include "embedding/messenger_link.h"
#include "embedding/method_result_functions.h"
#include "embedding/async/completer.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/support/expect_refused.h"

#include <functional>
#include <stdexcept>

namespace tramelo
{
namespace
{
using widgets::TrameloMainTab;

class SignedInShellStateTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        auth = AuthService::create(authDependencies([] { return std::string("https://api.example.test"); }));
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
    }

    void TearDown() override
    {
        shell.reset();
        links.reset();
        link.reset();
        auth.reset();
        AccountTest::TearDown();
    }

    void start()
    {
        SignedInShellState::Dependencies d;
        d.auth = auth.get();
        d.destinations = &destinations;
        d.links = links.get();
        d.trackScreen = [this](const std::string& name) { screens.push_back(name); };
        d.isTopRoute = [this] { return onTop; };
        d.entryContent = [this] { ++entryRuns; return async::Task<>::completed(); };
        d.onChanged = [this] { ++rebuilds; };
        d.shownEditor = &shownEditor;
        d.openEditor = openNothing;
        shell = std::make_unique<SignedInShellState>(std::move(d));
    }

    // Every required service, and entry content that shows nothing.
    SignedInShellState::Dependencies requiredDependencies()
    {
        SignedInShellState::Dependencies d;
        d.auth = auth.get();
        d.entryContent = [] { return async::Task<>::completed(); };
        d.isTopRoute = [] { return true; };
        d.shownEditor = &shownEditor;
        d.openEditor = openNothing;
        d.onChanged = [] {};
        return d;
    }

    // Each service taken out of the required ones: the state is not made,
    // and the refusal names the service.
    using RemovedService = testing::RemovedService<SignedInShellState::Dependencies>;
    void expectEachRequired(std::initializer_list<RemovedService> cases)
    {
        testing::expectEachRefused<SignedInShellState::Dependencies>(cases, [this] { return requiredDependencies(); },
                                                                     [](SignedInShellState::Dependencies d) { SignedInShellState made { std::move(d) }; });
    }

    void frame()
    {
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    void runnerSends(const std::string& url)
    {
        embedding::MethodChannel(link->platform(), OpenTrameloService::channelName).invokeMethod("openTrameloUrl", embedding::EncodableValue(url));
        ASSERT_TRUE(settle());
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
    ProjectInvitationDestinations destinations;
    std::shared_ptr<OpenTrameloService> links = std::make_shared<OpenTrameloService>(link->application(), destinations);
    ShownProjectEditor shownEditor;
    // Signed out: nothing here signs in.
    std::shared_ptr<AuthService> auth;
    // An editor route that closes at once.
    static ui::RouteResult<bool> openNothing(juce::Component&, ProjectEditorHandOff)
    {
        ui::RouteResult<bool> closed;
        closed.complete(true);
        return closed;
    }
    std::unique_ptr<SignedInShellState> shell;
    std::vector<std::string> screens;
    bool onTop = true;
    int entryRuns = 0, rebuilds = 0;
};

TEST_F(SignedInShellStateTest, OpensOnProjectsAndTracksOnlyRealTabChangesAfterTheirFrame)
{
    start();
    EXPECT_EQ(shell->currentTab(), TrameloMainTab::projects);
    EXPECT_TRUE(screens.empty()) << "nothing before the first frame";
    frame();
    EXPECT_EQ(screens, std::vector<std::string> { "projects_list" });
    EXPECT_EQ(entryRuns, 1);

    shell->setTab(TrameloMainTab::projects);
    shell->setTab(TrameloMainTab::projects);
    frame();
    EXPECT_EQ(shell->tabReselectCount(), 2);
    EXPECT_EQ(screens.size(), 1u) << "a reselection sends nothing";

    for (const auto tab : { TrameloMainTab::home, TrameloMainTab::platform, TrameloMainTab::account })
    {
        shell->setTab(tab);
        EXPECT_EQ(shell->currentTab(), tab);
        frame();
    }
    EXPECT_EQ(screens, (std::vector<std::string> { "projects_list", "home", "platform", "settings" }));
    EXPECT_EQ(shell->tabReselectCount(), 2);
}

// Every real tab change is sent to analytics; a state made without the
// sender would drop them all.
TEST_F(SignedInShellStateTest, TheStateNeedsTheScreenTracking)
{
    expectEachRequired({
        { "trackScreen", [](auto& d) { d.trackScreen = nullptr; } },
    });
}

TEST_F(SignedInShellStateTest, TheStateNeedsToKnowWhetherTheShellIsOnTop)
{
    auto d = requiredDependencies();
    d.isTopRoute = nullptr;
    EXPECT_THROW(SignedInShellState { std::move(d) }, std::invalid_argument);
}

TEST_F(SignedInShellStateTest, TheStateNeedsAWayToDropTheKeyboardFocus)
{
    auto d = requiredDependencies();
    d.dropKeyboardFocus = nullptr;
    EXPECT_THROW(SignedInShellState { std::move(d) }, std::invalid_argument);
}

// The create-project button is always shown: each library operation it runs
// is required, or the press would end in a bad function call; so are the
// editor route, or the new project would never open, and the editor on
// screen, or its editor would open over another opener's.
TEST_F(SignedInShellStateTest, TheCreateFlowNeedsEveryLibraryOperationTheEditorRouteAndTheEditorOnScreen)
{
    expectEachRequired({
        { "createDir", [](auto& d) { d.projectFiles.createDir = nullptr; } },
        { "ensureId", [](auto& d) { d.projectFiles.ensureId = nullptr; } },
        { "discardDir", [](auto& d) { d.projectFiles.discardDir = nullptr; } },
        { "notifyLibraryChanged", [](auto& d) { d.projectFiles.notifyLibraryChanged = nullptr; } },
        { "shownEditor", [](auto& d) { d.shownEditor = nullptr; } },
        { "openEditor", [](auto& d) { d.openEditor = nullptr; } },
    });
}

// The view rebuilds only when the state tells it: a state without the hook
// would change tab, notices and entry content under a view that never shows them.
TEST_F(SignedInShellStateTest, TheStateNeedsTheViewsRebuild)
{
    expectEachRequired({
        { "onChanged", [](auto& d) { d.onChanged = nullptr; } },
    });
}

// The home tab's Submit is always shown: it sends through the feedback
// service with the session, so both are required, or a press would only end
// in "Feedback service is unavailable right now.".
TEST_F(SignedInShellStateTest, TheHomeFeedbackNeedsItsServiceAndTheSession)
{
    expectEachRequired({
        { "feedback", [](auto& d) { d.feedback = nullptr; } },
        { "auth", [](auto& d) { d.auth = nullptr; } },
    });
}

TEST_F(SignedInShellStateTest, ALinkWithADestinationSwitchesToProjectsOnlyWhenTheShellIsOnTop)
{
    await(links->init());
    start();
    frame();
    shell->setTab(TrameloMainTab::home);
    frame();

    // The editor covers the shell: the destination waits, the tab stays.
    onTop = false;
    runnerSends("tramelo://projects/g1");
    EXPECT_EQ(shell->currentTab(), TrameloMainTab::home);
    ASSERT_TRUE(destinations.pending().has_value());
    // Closing the editor is no trigger by itself.
    onTop = true;
    EXPECT_EQ(shell->currentTab(), TrameloMainTab::home);

    // The next link with a destination is.
    runnerSends("tramelo://projects/g1/members/p9");
    EXPECT_EQ(shell->currentTab(), TrameloMainTab::projects);
    EXPECT_EQ(shell->tabReselectCount(), 0) << "no reselection, and";
    EXPECT_EQ(screens.back(), "home") << "no screen event for the switch";

    // A link without a destination changes nothing.
    shell->setTab(TrameloMainTab::account);
    runnerSends("tramelo://elsewhere/x");
    EXPECT_EQ(shell->currentTab(), TrameloMainTab::account);
}

TEST_F(SignedInShellStateTest, TheInitialLinkIsTakenAfterTheFirstFrame)
{
    embedding::MethodChannel(link->platform(), OpenTrameloService::channelName)
        .setMethodCallHandler([](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            if (call.method() == "getInitialTrameloUrl")
                return result->success(embedding::EncodableValue(std::string("tramelo://projects/g1")));
            result->success();
        });
    await(links->init());
    destinations.clear(*destinations.pending()); // only the initial link is left to bring it
    start();
    shell->setTab(TrameloMainTab::home);
    EXPECT_EQ(links->getInitialUrl(), "tramelo://projects/g1");
    frame();
    EXPECT_EQ(links->getInitialUrl(), std::nullopt) << "taken by the shell";
}

TEST_F(SignedInShellStateTest, EntryContentRequestsDuringARunRepeatItOnceAfter)
{
    std::vector<async::Completer<void>> runs;
    int started = 0;
    EntryContentRunner runner([&] {
        ++started;
        runs.emplace_back("entry");
        return runs.back().task();
    });
    runner.request();
    runner.request();
    runner.request();
    EXPECT_EQ(started, 1) << "one at a time";
    runs[0].complete();
    ASSERT_TRUE(settle());
    EXPECT_EQ(started, 2) << "then once more for all the requests during it";
    runs[1].complete();
    ASSERT_TRUE(settle());
    EXPECT_EQ(started, 2);
    EXPECT_FALSE(runner.isRunning());
}
} // namespace
} // namespace tramelo
