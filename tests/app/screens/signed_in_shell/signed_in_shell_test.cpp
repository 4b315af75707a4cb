/*
 * Drives a whole signed-in shell, with its rail, pages, dialogs and notices, over scripted HTTP
 * replies and with frames and time that the tests move on by hand. The base fixture signs in, lets
 * a derived fixture change the shell's dependencies, builds the shell, places it and renders the
 * first frame, in that order. Derived fixtures put the shell in a navigator with a messenger, or
 * under a service tree with a language provider, and replace library, editor or feedback with
 * recorders. Since presses and replies arrive through the message loop, a test acts, then calls
 * settle() or runUntil(), and then looks at the pages and the recorded calls.
 */
#include "app/screens/signed_in_shell/signed_in_shell.h"

#include "app/helpers/app_links/project_invitation_destinations.h"

#include "app/screens/signed_in_shell/home_tab.h"
#include "app/screens/projects/projects_screen.h"
#include "app/ui/service_tree.h"
#include "app/widgets/tramelo_rail_brand_popover.h"
#include "app/ui/kit_text.h"
#include "app/ui/scaffold_messenger.h"
#include "app/widgets/app_snack_bar_content.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/tramelo_feedback_action.h"
#include "tests/app/helpers/sign_in/account_test_fixture.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/app/screens/signed_in_shell/test_locale.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <fstream>

namespace tramelo
{
namespace
{
using testing::ScriptedHttp;
using widgets::TrameloMainTab;

// Derived fixtures shape the shell through two hooks that SetUp calls: configure, while the shell
// does not exist yet, and placeShell, once it is made and before its first frame. Both are
// virtual, so an override replaces the default placing at 1280 by 800.
class SignedInShellTest : public testing::AccountTest
{
protected:
    void SetUp() override
    {
        AccountTest::SetUp();
        // The scripted client and its replies are in place before the auth service is made,
        // because the sign-in further down is answered from them.
        http = scripted;
        auto reply = testing::sessionReply("A1", "B1", "rt_1_x");
        reply["user"]["display_name"] = displayName;
        if (! email.empty())
            reply["user"]["email"] = email;
        scripted->handlers["/v1/auth/sign-in"] = ScriptedHttp::reply(200, reply);
        scripted->handlers["/v1/auth/sign-out"] = ScriptedHttp::reply(200, Json::object());
        auth = AuthService::create(authDependencies([] { return std::string("https://api.example.test"); }));
        ASSERT_TRUE(runUntil([&] { return ! auth->isInitializing(); }));
        await(auth->signInWithEmail("river@example.com", "pw"));

        SignedInShellState::Dependencies d;
        d.trackScreen = [this](const std::string& name) { screens.push_back(name); };
        // Runs after trackScreen is set and before the shell takes the dependencies, so an
        // override can add to them or replace them. The shell is still null here: a callback that
        // needs it has to read the member when it runs, not when it is assigned.
        configure(d);
        shell = std::make_unique<SignedInShell>(*auth, std::move(d));
        placeShell();
        // The shell reports its opening tab after a frame, so rendering one here means that each
        // test starts with projects_list already in screens.
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    virtual void configure(SignedInShellState::Dependencies&) {}
    virtual void placeShell() { shell->setBounds(0, 0, 1280, 800); }

    void TearDown() override
    {
        // The shell was given the auth service by reference, so it goes first.
        shell.reset();
        auth.reset();
        AccountTest::TearDown();
    }

    void select(TrameloMainTab tab)
    {
        // triggerClick sends the press through the message loop, so the tab has not changed yet
        // when it returns. If the tab is already the current one, the condition below holds from
        // the start and the settle() at the end is what lets the press arrive.
        shell->getRail().getTabButton(tab).triggerClick();
        ASSERT_TRUE(runUntil([&] { return shell->getState().currentTab() == tab; }));
        // A screen event waits for the frame after its tab change; without this one, the checks on
        // screens would miss the latest tab.
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    // Looks at direct children and no deeper. On the account page this gives the name and the
    // address, while the label inside the log-out action is left out and has to be read from the
    // action itself. ShellLanguageTest::allTexts goes through the whole tree instead.
    std::vector<juce::String> texts(juce::Component& root)
    {
        std::vector<juce::String> found;
        for (auto* child : root.getChildren())
            if (const auto* text = dynamic_cast<ui::KitText*>(child))
                found.push_back(text->getText());
        return found;
    }

    // Who signs in; a derived fixture may name someone else before SetUp.
    std::string displayName = "River Stone";
    std::string email;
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
    // The page starts where the rail ends and takes the rest of the width and the full height of
    // the bounds set in placeShell.
    EXPECT_EQ(projects->getBounds(), juce::Rectangle<int>(widgets::TrameloMainSideRail::width, 0, 1280 - widgets::TrameloMainSideRail::width, 800));

    select(TrameloMainTab::home);
    ASSERT_NE(shell->getPage(), nullptr);
    EXPECT_EQ(shell->getPage()->getComponentID(), "shell-home-page");
    // The projects page is hidden and not removed, so the pointer taken above can be compared
    // again after the last switch.
    EXPECT_FALSE(projects->isVisible());
    select(TrameloMainTab::account);
    EXPECT_EQ(shell->getPage()->getComponentID(), "shell-account-page");
    select(TrameloMainTab::projects);
    EXPECT_EQ(shell->getPage(), nullptr);
    EXPECT_EQ(shell->findChildWithID("shell-projects-page"), projects) << "kept across every switch";
    EXPECT_TRUE(projects->isVisible());
    // The account tab reports itself as settings, and coming back to projects is a real change, so
    // its event is there a second time.
    EXPECT_EQ(screens, (std::vector<std::string> { "projects_list", "home", "settings", "projects_list" }));
}

// Pressing the Demos tab while on it tells its page, as the other pages are told.
TEST_F(SignedInShellTest, TheDemosPageHearsItsTabPressedAgain)
{
    select(TrameloMainTab::platform);
    auto* demos = dynamic_cast<ProjectsScreen*>(shell->getPage());
    ASSERT_NE(demos, nullptr);
    // The signal is a counter, so the test compares it with its value before the press and depends
    // on no fixed start.
    const auto before = demos->getState().config().scrollToTopSignal;
    // The press is made without select(): the tab does not change, so there is no change to wait
    // for, and settle() is enough to deliver it.
    shell->getRail().getTabButton(TrameloMainTab::platform).triggerClick();
    ASSERT_TRUE(settle());
    ASSERT_EQ(shell->getPage(), demos) << "the page is kept";
    EXPECT_EQ(demos->getState().config().scrollToTopSignal, before + 1);
    EXPECT_TRUE(demos->getState().config().demoProjectsOnly);
}

TEST_F(SignedInShellTest, TheAccountPageShowsWhoIsSignedInAndLogsOut)
{
    select(TrameloMainTab::account);
    auto* page = shell->getPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(texts(*page), (std::vector<juce::String> { "River Stone", "river@example.com" }));

    // The log-out action is found as the page's last child, so this lookup depends on the page
    // adding it after the two texts.
    auto* logOut = dynamic_cast<widgets::TrameloFeedbackAction*>(page->getChildren().getLast());
    ASSERT_NE(logOut, nullptr);
    EXPECT_EQ(texts(*logOut), std::vector<juce::String> { "Log Out" });
    // The callback is run directly, without a press through the message loop. The sign-out behind
    // it is asynchronous, hence the wait for isSignedIn to turn false.
    logOut->onPressed();
    ASSERT_TRUE(runUntil([&] { return ! auth->isSignedIn(); }));
    ASSERT_TRUE(settle());
    // Signed out: the tab shows nothing; leaving the shell is the gate's work.
    ASSERT_NE(shell->getPage(), nullptr);
    // The page component itself stays in place after the sign-out; what goes is its content.
    EXPECT_EQ(shell->getPage()->getNumChildComponents(), 0);
}

// A tab press first takes keyboard focus away (a field on the old page keeps
// no caret behind the new one), also when the tab is already shown.
class ShellTabFocusTest : public SignedInShellTest
{
protected:
    void configure(SignedInShellState::Dependencies& d) override
    {
        // The tab is read at the moment focus is dropped, which makes the order visible. If the
        // tab changed first, the press on home would record home and not projects_list. The shell
        // is reached through the member, which is set by the time a press can run this.
        d.dropKeyboardFocus = [this] { events.push_back("focus dropped on " + std::string(SignedInShellState::screenName(shell->getState().currentTab()))); };
    }

    std::vector<std::string> events;
};

TEST_F(ShellTabFocusTest, ATabPressDropsKeyboardFocusBeforeTheTabChanges)
{
    select(TrameloMainTab::home);
    select(TrameloMainTab::home);
    select(TrameloMainTab::account);
    // Three presses give three records: projects to home, home pressed again, and home to account.
    // The middle one shows that a press on the current tab drops focus too.
    EXPECT_EQ(events, (std::vector<std::string> { "focus dropped on projects_list", "focus dropped on home",
                                                   "focus dropped on home" }));
}

// The create action, with the library and the editor faked: the shell sits in
// a navigator, as in the application, so the loading dialog and the editor
// are routes over it.
class ShellCreateProjectTest : public SignedInShellTest
{
protected:
    void configure(SignedInShellState::Dependencies& d) override
    {
        // The recorder starts before the shell is made and is dropped after it in TearDown, so it
        // covers the shell's whole life.
        sink = std::make_unique<testing::ScopedAnalyticsRecording>();
        d.projectFiles.createDir = [this](std::string name, ProjectLocation location) -> async::Task<std::filesystem::path> {
            // The location is kept as workspace and organisation joined by a bar, so a personal
            // project, with both empty, is recorded as "|". The call is recorded before the
            // failure branch, which makes created a list of attempts and not of folders made.
            created.push_back({ name, location.workspaceId + "|" + location.organizationId });
            if (failCreate)
                return async::Task<std::filesystem::path>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
            return async::Task<std::filesystem::path>::completed("/library/" + name);
        };
        d.projectFiles.ensureId = [this](std::filesystem::path) {
            if (failEnsureId)
                return async::Task<std::string>::failed(std::make_exception_ptr(std::runtime_error("project.json unreadable")));
            // This id comes back in the project_created event, where the first create test looks
            // for it.
            return async::Task<std::string>::completed("p_42");
        };
        d.projectFiles.discardDir = [this](std::filesystem::path folder) {
            // Recording the path lets a test check that the folder removed is the very one
            // createDir returned.
            discarded.push_back(std::move(folder));
            return async::Task<>::completed();
        };
        d.destinations = &destinations;
        d.projectFiles.notifyLibraryChanged = [this] { ++libraryNotices; };
        // An empty component on a real route stands for the editor. The push returns the route's
        // result, so navigator.back() in a test ends the editor for the flow that waits on it. The
        // folder and the account are recorded first, so editorFolders also tells how many editors
        // were opened.
        d.openEditor = [this](juce::Component& context, ProjectEditorHandOff handOff) {
            editorFolders.push_back(handOff.folder);
            editorAccounts.push_back(handOff.auth);
            return ui::Navigator::rootOf(context)->push<bool>(std::make_unique<ui::Route>(std::make_unique<juce::Component>(), ui::Route::Options {}));
        };
    }

    void placeShell() override
    {
        // The shell is the navigator's home and the navigator is the messenger's page. That gives
        // the shell a navigator above it for its dialog and editor routes, and a messenger for the
        // notices that notice() reads.
        navigator.setHome(shell.get());
        messenger.setPage(&navigator);
        messenger.setBounds(0, 0, 1280, 800);
    }

    // Gives an empty string both when no snack bar shows and when its content is of another type,
    // since the dynamic_cast yields null in either case.
    juce::String notice()
    {
        auto* content = dynamic_cast<widgets::AppSnackBarContent*>(messenger.getCurrentContent());
        return content != nullptr ? content->getMessage() : juce::String();
    }

    void TearDown() override
    {
        SignedInShellTest::TearDown();
        sink.reset();
    }

    // Delivers the press but leaves the clock alone, so the flow stops at the loading dialog's
    // pause until pastThePause() is called. Tests use that gap to sign out or to press again.
    void pressCreate()
    {
        shell->getRail().getCreateButton().triggerClick();
        ASSERT_TRUE(settle());
    }

    // Lets the loading dialog's pause pass.
    void pastThePause()
    {
        // The length of the pause is taken from the state's own constant, so a change to it needs
        // no change here.
        scheduler.advance(std::chrono::milliseconds(SignedInShellState::creationSettleMs));
        ASSERT_TRUE(settle());
    }

    // The first star opens the unique_ptr, the second the recording object, which gives the sink.
    std::vector<std::string> eventNames() const { return (**sink).names(); }

    // Goes through the navigator's children and not its top route, so a dialog lying under the
    // editor is found as well. A route that is closing may still be a child for a while; it counts
    // as gone.
    bool loadingDialogShown() const
    {
        for (int i = 0; i < navigator.getNumChildComponents(); ++i)
            if (auto* route = dynamic_cast<ui::Route*>(navigator.getChildComponent(i)))
                if (! route->isClosing() && route->getContent().getComponentID() == "loading-dialog")
                    return true;
        return false;
    }

    // Declared ahead of the navigator and the messenger, so the reduced motion holds when they are
    // made and until they are destroyed.
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    ui::Navigator navigator;
    ui::ScaffoldMessenger messenger;
    std::unique_ptr<testing::ScopedAnalyticsRecording> sink;
    std::vector<std::pair<std::string, std::string>> created;
    // The shell gets a pointer to this store in configure, so a test can hand it a destination
    // directly, without sending a link.
    ProjectInvitationDestinations destinations;
    std::vector<std::filesystem::path> editorFolders;
    std::vector<AuthService*> editorAccounts;
    std::vector<std::filesystem::path> discarded;
    int libraryNotices = 0;
    // Both flags are read when the fakes are called, not when they are installed, so a test can
    // set them after SetUp has built the shell.
    bool failCreate = false;
    bool failEnsureId = false;
};

TEST_F(ShellCreateProjectTest, MakesAPersonalProjectWithoutAskingAndOpensItInTheEditor)
{
    pressCreate();
    EXPECT_TRUE(shell->getState().isCreatingProject());
    EXPECT_TRUE(loadingDialogShown());
    pressCreate(); // a second press while one runs does nothing
    EXPECT_TRUE(created.empty()) << "nothing is made before the pause";

    pastThePause();
    ASSERT_TRUE(settle());
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0], (std::pair<std::string, std::string>("Untitled Project", "|"))) << "personal: no workspace, no organisation";
    ASSERT_EQ(editorFolders, std::vector<std::filesystem::path> { "/library/Untitled Project" });
    EXPECT_EQ(editorAccounts, std::vector<AuthService*> { auth.get() }) << "the editor is bound to the signed-in account";
    EXPECT_EQ(eventNames(), (std::vector<std::string> { "project_created", "first_project_created" }));
    // The event carries the id from the faked ensureId, so the id is settled before the event is
    // sent.
    EXPECT_EQ((**sink).events[0].second, (Json { { "project_id", "p_42" }, { "initial_track_count", 0 } }));
    EXPECT_EQ(navigator.getNumRoutes(), 2) << "the loading dialog waits under the editor";
    // No notice goes to the library while the editor is open; the count rises to 1 once it has
    // closed.
    EXPECT_EQ(libraryNotices, 0);

    navigator.back(); // the editor closes
    ASSERT_TRUE(settle());
    EXPECT_EQ(libraryNotices, 1);
    EXPECT_FALSE(loadingDialogShown());
    EXPECT_FALSE(shell->getState().isCreatingProject());
    EXPECT_TRUE(shell->getRail().getCreateButton().isEnabled());

    // A second project: the first-project event is sent once per user.
    pressCreate();
    pastThePause();
    navigator.back();
    ASSERT_TRUE(settle());
    EXPECT_EQ(eventNames(), (std::vector<std::string> { "project_created", "first_project_created", "project_created" }));
    EXPECT_TRUE(asyncErrors.empty());
}

// The shell itself knows when a route covers it: a project link then waits.
TEST_F(ShellCreateProjectTest, AProjectLinkChangesNoTabWhileARouteCoversTheShell)
{
    select(TrameloMainTab::home);
    // A bare route with an empty component is enough here: what counts is that something lies over
    // the shell, not that it is an editor.
    navigator.push<bool>(std::make_unique<ui::Route>(std::make_unique<juce::Component>(), ui::Route::Options {}));
    ASSERT_TRUE(settle());
    destinations.accept({ "g1", "", std::nullopt, true });
    ASSERT_TRUE(settle());
    EXPECT_EQ(shell->getState().currentTab(), TrameloMainTab::home);

    navigator.back();
    ASSERT_TRUE(settle());
    EXPECT_EQ(shell->getState().currentTab(), TrameloMainTab::home) << "closing the route is no trigger by itself";
    // This destination arrives with nothing over the shell, and that arrival is what moves the
    // tab.
    destinations.accept({ "g2", "p9", std::nullopt, false });
    ASSERT_TRUE(settle());
    EXPECT_EQ(shell->getState().currentTab(), TrameloMainTab::projects);
}

TEST_F(ShellCreateProjectTest, EndsQuietlyWhenTheSessionChangesDuringThePause)
{
    pressCreate();
    ASSERT_TRUE(loadingDialogShown());
    // The sign-out falls between the press and the making of the folder. After the pause the
    // session is no longer the one the press was made in, so neither a folder nor an editor
    // follows.
    await(auth->signOut());
    pastThePause();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(editorFolders.empty());
    EXPECT_FALSE(loadingDialogShown());
    EXPECT_FALSE(shell->getState().isCreatingProject());
    EXPECT_TRUE(asyncErrors.empty()) << "no failure: the flow just ends";
}

TEST_F(ShellCreateProjectTest, AFailureCleansUpSaysSoAndIsPassedOn)
{
    failCreate = true;
    // The state is called directly so that the test holds the task: a button press gives back
    // nothing from which success or failure could be read.
    auto creation = shell->getState().createMusicProject();
    pastThePause();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(creation.isDone());
    EXPECT_FALSE(creation.outcome().succeeded());
    EXPECT_FALSE(loadingDialogShown());
    // The home is not counted as a route, so 0 means that the dialog is gone as well. In the
    // successful flow the count is 2, the dialog and the editor.
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    EXPECT_FALSE(shell->getState().isCreatingProject());
    EXPECT_EQ(libraryNotices, 0);
    EXPECT_TRUE(discarded.empty()) << "no folder was made";
    EXPECT_TRUE((**sink).events.empty());
    EXPECT_EQ(notice(), "Could not create a new project. Please try again.") << "the press is answered";
}

// A folder made for a project whose id cannot then be read or written is
// removed again: the user is told that nothing was made, so no unopened
// project may stay listed and hold the name for the next press.
TEST_F(ShellCreateProjectTest, AProjectLeftWithoutItsIdIsRemovedAgainBeforeTheFailureIsTold)
{
    // The first step succeeds and the second fails: createDir returns /library/Untitled Project,
    // ensureId throws, and the same path has to arrive at discardDir.
    failEnsureId = true;
    auto creation = shell->getState().createMusicProject();
    pastThePause();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(creation.isDone());
    EXPECT_FALSE(creation.outcome().succeeded());
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(discarded, std::vector<std::filesystem::path> { "/library/Untitled Project" });
    EXPECT_TRUE(editorFolders.empty());
    EXPECT_FALSE(loadingDialogShown());
    EXPECT_FALSE(shell->getState().isCreatingProject());
    EXPECT_EQ(notice(), "Could not create a new project. Please try again.");
}

// The project exists once its folder is made: an analytics record that cannot
// be kept (its preferences file damaged or read-only) neither hides it from
// the user behind a failure notice nor leaves it unopened.
TEST_F(ShellCreateProjectTest, AnAnalyticsRecordThatCannotBeKeptStillOpensTheNewProject)
{
    // The text is JSON that breaks off. The temporary stream closes the file at the end of this
    // statement, so the damage is on disk before the flow starts.
    std::ofstream(AnalyticsService::shared().preferencesFile()) << "{ damaged";
    auto creation = shell->getState().createMusicProject();
    pastThePause();
    ASSERT_TRUE(settle());
    EXPECT_EQ(created.size(), 1u);
    ASSERT_EQ(editorFolders, std::vector<std::filesystem::path> { "/library/Untitled Project" });
    EXPECT_EQ(notice(), juce::String());
    navigator.back(); // the editor closes
    ASSERT_TRUE(settle());
    // The outcome is read after the editor has closed, because the flow still has to tell the
    // library at that point.
    ASSERT_TRUE(creation.isDone());
    EXPECT_TRUE(creation.outcome().succeeded());
    EXPECT_EQ(libraryNotices, 1);
    EXPECT_FALSE(shell->getState().isCreatingProject());
}

TEST_F(ShellCreateProjectTest, TheLoadingDialogGoesWhenTheShellGoesUnderTheEditor)
{
    pressCreate();
    pastThePause();
    ASSERT_TRUE(settle());
    ASSERT_EQ(navigator.getNumRoutes(), 2);
    // The shell leaves the navigator and is destroyed while the dialog and the editor stay as
    // routes. The flow still has to remove the dialog and tell the library, so what it needs for
    // that may not depend on the shell. The recording callbacks belong to the fixture and are
    // still there.
    navigator.setHome(nullptr);
    shell.reset();
    navigator.back(); // the editor closes after the shell went
    ASSERT_TRUE(settle());
    EXPECT_FALSE(loadingDialogShown()) << "no undismissable dialog is left behind";
    EXPECT_EQ(libraryNotices, 1) << "the library still hears of the new project";
}

// One editor at a time, whichever opener pushed it: both projects screens see
// the new project's editor (and hold a file's project until it closed), and a
// new project waits for an editor another opener pushed.
TEST_F(ShellCreateProjectTest, TheNewProjectsEditorIsTheOneEveryProjectsScreenWaitsFor)
{
    // The search goes in two steps, first to the kept projects page and then to the screen inside
    // it, so that it cannot end at the Demos page's screen.
    auto* projects = dynamic_cast<ProjectsScreen*>(shell->findChildWithID("shell-projects-page")->findChildWithID("projects_screen"));
    ASSERT_NE(projects, nullptr);
    pressCreate();
    pastThePause();
    ASSERT_EQ(editorFolders.size(), 1u);
    EXPECT_TRUE(projects->getState().editorShown());
    // The Demos page is built here, with the editor already open. It has to learn of the editor
    // from the shared record, since it was not there when the editor was pushed.
    select(TrameloMainTab::platform);
    auto* demos = dynamic_cast<ProjectsScreen*>(shell->getPage());
    ASSERT_NE(demos, nullptr);
    EXPECT_TRUE(demos->getState().editorShown());

    navigator.back(); // the editor closes
    ASSERT_TRUE(settle());
    EXPECT_FALSE(projects->getState().editorShown());
    EXPECT_FALSE(demos->getState().editorShown());
}

TEST_F(ShellCreateProjectTest, ANewProjectOpensOnceTheEditorAnotherOpenerPushedHasClosed)
{
    // Plays an editor opened from elsewhere: it counts as open until this completer is completed.
    // It is recorded before the press, so the create flow finds it there when its folder is ready.
    async::Completer<std::optional<AudioEditorExitAction>> importedEditor;
    shell->getShownEditor().record(importedEditor.task());
    pressCreate();
    pastThePause();
    ASSERT_TRUE(settle());
    EXPECT_EQ(created.size(), 1u) << "the project is made all the same";
    EXPECT_TRUE(editorFolders.empty()) << "no second editor over the open one";

    importedEditor.complete(std::nullopt);
    // The end of the first editor is what lets the new project's editor open, and that takes
    // further turns of the message loop.
    ASSERT_TRUE(runUntil([&] { return editorFolders.size() == 1; }));
    // The record now holds the new project's editor, so isShown() stays true until that one is
    // closed too.
    EXPECT_TRUE(shell->getShownEditor().isShown());
    navigator.back();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(shell->getShownEditor().isShown());
    EXPECT_FALSE(shell->getState().isCreatingProject());
    EXPECT_EQ(libraryNotices, 1);
}

TEST_F(ShellCreateProjectTest, TheNewProjectIsNamedInTheUsersLanguage)
{
    ui::Translation::setLanguage("ko");
    pressCreate();
    pastThePause();
    // The project was named during the pause's end, so the language can go back now. This comes
    // before the ASSERT, which would leave the test at once if it failed.
    ui::Translation::setLanguage("en");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].first, juce::String::fromUTF8("제목 없는 프로젝트").toStdString());
    navigator.back();
    ASSERT_TRUE(settle());
}

// The home tab's composer, sent through the shell to the feedback endpoint.
class ShellHomeFeedbackTest : public SignedInShellTest
{
protected:
    void configure(SignedInShellState::Dependencies& d) override
    {
        FeedbackService::Dependencies service;
        // The client that answers the sign-in also takes the feedback, so a test can set the reply
        // under /v1/feedback and read the request from scripted->sent.
        service.http = scripted;
        service.apiBaseUrl = [] { return std::string("https://api.example.test"); };
        d.feedback = std::make_shared<FeedbackService>(std::move(service));
    }

    void placeShell() override
    {
        navigator.setHome(shell.get());
        messenger.setPage(&navigator);
        messenger.setBounds(0, 0, 1280, 800);
    }

    void TearDown() override
    {
        // Takes the shell out of the navigator while it still exists; the base TearDown destroys
        // it next.
        navigator.setHome(nullptr);
        SignedInShellTest::TearDown();
    }

    juce::String notice()
    {
        auto* content = dynamic_cast<widgets::AppSnackBarContent*>(messenger.getCurrentContent());
        return content != nullptr ? content->getMessage() : juce::String();
    }

    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    ui::Navigator navigator;
    ui::ScaffoldMessenger messenger;
};

TEST_F(ShellHomeFeedbackTest, TheHomeComposerSendsAsTheUserAndThanksOnlyOnSuccess)
{
    select(TrameloMainTab::home);
    auto* home = dynamic_cast<HomeTab*>(shell->getPage());
    ASSERT_NE(home, nullptr);
    auto& composer = home->getComposer();

    // The first send is refused and the second accepted, through the same composer. The message is
    // typed once, so the second request can carry it only if the failure left the text in place.
    scripted->handlers["/v1/feedback"] = ScriptedHttp::reply(400, Json { { "error", "Message rejected." } });
    composer.getMessageEditor().setText("The mixer is great");
    auto failing = composer.handleSubmit();
    ASSERT_TRUE(runUntil([&] { return failing.isDone(); }));
    EXPECT_EQ(notice(), "Message rejected.") << "the composer shows the failure, the shell adds nothing";
    EXPECT_EQ(composer.getSubmitLabel(), "Submit");

    scripted->handlers["/v1/feedback"] = ScriptedHttp::reply(200, Json::object());
    composer.setKind(FeedbackCategory::bugReport);
    auto sending = composer.handleSubmit();
    ASSERT_TRUE(runUntil([&] { return sending.isDone(); }));
    EXPECT_TRUE(sending.outcome().succeeded());
    EXPECT_EQ(notice(), "Thank you for your submission!");
    // The last request is the second send, made after the kind was changed; the first went out
    // before that.
    const auto body = Json::parse(*scripted->sent.back().body);
    EXPECT_EQ(body["source"], "home");
    EXPECT_EQ(body["category"], "bug_report");
    EXPECT_EQ(body["message"], "The mixer is great");
    // Nothing in this test allows contact by email, so this is the composer's default.
    EXPECT_EQ(body["allow_email_contact"], false);
}

// A send that ends after the home tab was left, its composer gone with what
// was typed, still tells how it went: a failure as the composer would have.
TEST_F(ShellHomeFeedbackTest, ASendEndingAfterTheHomeTabWasLeftStillTellsHowItWent)
{
    // Each case gives the server's answer and the notice it should lead to: the refusal shows the
    // server's own text, the success the thanks.
    const struct
    {
        int status;
        Json body;
        const char* notice;
    } cases[] = {
        { 400, Json { { "error", "Message rejected." } }, "Message rejected." },
        { 200, Json::object(), "Thank you for your submission!" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.notice);
        select(TrameloMainTab::home);
        auto* home = dynamic_cast<HomeTab*>(shell->getPage());
        ASSERT_NE(home, nullptr);
        // The request stays open until the test completes it, which leaves time to go to another
        // tab in between.
        scripted->handlers["/v1/feedback"] = scripted->pending();
        home->getComposer().getMessageEditor().setText("The mixer is great");
        auto sending = home->getComposer().handleSubmit();
        // The tab may be left only after the request has gone out, or the test would cover a send
        // that had not begun.
        ASSERT_TRUE(runUntil([&] { return ! scripted->waiting.empty(); }));
        select(TrameloMainTab::projects);
        ASSERT_EQ(dynamic_cast<HomeTab*>(shell->getPage()), nullptr);
        // Clears earlier messages, so the notice read below comes from this send and not from the
        // round before.
        messenger.clearSnackBars();

        scripted->waiting.back().complete(HttpResponse { c.status, c.body.dump(), {} });
        ASSERT_TRUE(runUntil([&] { return sending.isDone(); }));
        EXPECT_EQ(notice(), juce::String(c.notice));
        // The next round waits until this list has an entry; one left over would end that wait
        // before the new request was sent.
        scripted->waiting.clear();
    }
}

// The application's own feedback service tells the backend which build sent a report.
TEST(ShellFeedbackServiceTest, TheDefaultServiceNamesTheBuildsVersion)
{
    const auto client = SignedInShellState::defaultFeedbackService()->clientContext();
    // Guards the comparison below: value() gives an empty string when app_version is absent, so an
    // empty build version would match a missing field.
    ASSERT_FALSE(AppUpdatePromptService::buildVersion().empty());
    EXPECT_EQ(client.value("app_version", ""), AppUpdatePromptService::buildVersion()) << writeJsonText(client);
}

// The shell mounted under a service tree whose locale provider the test
// switches, as the running application's root does.
class ShellLanguageTest : public SignedInShellTest
{
protected:
    // The provider has to be in the tree before the base SetUp runs, because that call builds the
    // shell and mounts it through placeShell.
    void SetUp() override
    {
        tree.provide(locale.provider);
        tree.setBounds(0, 0, 1280, 800);
        SignedInShellTest::SetUp();
    }

    void placeShell() override
    {
        // The tree does not own the shell; the base fixture's unique_ptr does and destroys it in
        // TearDown, while the tree still exists.
        tree.addAndMakeVisible(*shell);
        shell->setBounds(tree.getLocalBounds());
    }

    // Changes the language and then runs a frame and the message loop, so views that update later
    // have done so before the checks. It works without a mounted shell too, as the listener test
    // needs.
    void switchTo(const char* code)
    {
        locale.set(code);
        frames.renderFrame();
        ASSERT_TRUE(settle());
    }

    // Adds a component's own text before those of its children, taken in child order. The account
    // page test compares the whole list and so depends on this order.
    static void collectTexts(const juce::Component& root, juce::StringArray& out)
    {
        if (const auto* text = dynamic_cast<const ui::KitText*>(&root))
            out.add(text->getText());
        for (auto* child : root.getChildren())
            collectTexts(*child, out);
    }

    static juce::StringArray allTexts(const juce::Component& root)
    {
        juce::StringArray out;
        collectTexts(root, out);
        return out;
    }

    widgets::TrameloRailBrandPopover& brandPopover()
    {
        // The cast is to a reference, so a component of another type under this id ends in
        // std::bad_cast.
        return dynamic_cast<widgets::TrameloRailBrandPopover&>(*shell->getRail().findChildWithID("tramelo-rail-info-popover"));
    }

    // What the shell shows in one language; the home copy is English for every language but Korean.
    struct Language
    {
        const char* code;
        const char* home;
        const char* newProject;
        const char* about;
        const char* tagline;
        const char* search;
        const char* projectOptions;
        const char* headline;
        const char* sendFeedback;
        const char* bugReport;
        const char* submit;
        const char* logOut;
        const char* demoThumbnails;
    };

    // Korean comes first and English last. The shell starts in English, so each step of a loop is
    // a real change, and each loop ends in English again.
    static std::vector<Language> languages()
    {
        return {
            { "ko", "홈", "새 프로젝트", "Tramelo 정보", "AI 기반 음악 제작", "검색", "프로젝트 옵션", "나의 음악을 세상과 연결하다", "피드백 보내기",
              "버그 신고", "제출", "로그아웃", "데모 프로젝트 썸네일 보기" },
            { "ja", "ホーム", "新規プロジェクト", "Tramelo について", "AI アシストの音楽制作", "検索", "プロジェクトオプション",
              "Made anywhere. Heard everywhere.", "フィードバックを送信", "バグ報告", "送信", "ログアウト",
              "デモプロジェクトのサムネイルを表示" },
            { "en", "Home", "New Project", "About Tramelo", "AI-assisted music production", "Search", "Project options",
              "Made anywhere. Heard everywhere.", "Send Feedback", "Bug Report", "Submit", "Log Out",
              "Show demo project thumbnails" },
        };
    }

    // The literals hold UTF-8, while juce::String's constructor from a plain char pointer is meant
    // for ASCII, so the Korean and Japanese texts have to be converted here.
    static juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

    // Declared before the tree and therefore destroyed after it, so the provider outlives the tree
    // that offers it.
    testing::TestLocale locale { folder.path() };
    ui::ServiceTree tree;
};

TEST_F(ShellLanguageTest, TheRailThePopoverAndTheProjectsPageTakeTheNewLanguage)
{
    // The popover is opened and the search text typed before the first switch, so the loop can
    // show that a new language neither closes the one nor clears the other.
    auto& popover = brandPopover();
    popover.open();
    ASSERT_NE(popover.getPanel(), nullptr);
    auto* field = dynamic_cast<juce::TextEditor*>(testing::findViewWithId(*shell, "project_library_search_field"));
    ASSERT_NE(field, nullptr);
    field->setText("drums", true);

    for (const auto& language : languages())
    {
        SCOPED_TRACE(language.code);
        switchTo(language.code);
        auto& home = shell->getRail().getTabButton(TrameloMainTab::home);
        EXPECT_EQ(home.getTooltip(), utf8(language.home));
        EXPECT_EQ(home.getTitle(), utf8(language.home)) << "the accessible title follows";
        EXPECT_EQ(shell->getRail().getCreateButton().getTitle(), utf8(language.newProject));
        EXPECT_EQ(popover.getTitle(), utf8(language.about));
        EXPECT_EQ(popover.getTooltip(), utf8(language.about));
        ASSERT_NE(popover.getPanel(), nullptr) << "the open popover stays open";
        EXPECT_TRUE(allTexts(*popover.getPanel()).contains(utf8(language.tagline)));

        EXPECT_EQ(field->getTextToShowWhenEmpty(), utf8(language.search));
        EXPECT_EQ(field->getText(), "drums") << "the search text stays";
        // The button is looked up again in each round, while the search field is one pointer held
        // throughout; its text would be lost if the field were replaced.
        auto* options = testing::findViewWithId(*shell, "project-tools-button");
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->getTitle(), utf8(language.projectOptions));
        EXPECT_EQ(shell->getState().currentTab(), TrameloMainTab::projects);
    }
}

TEST_F(ShellLanguageTest, TheHomePageTakesTheNewLanguageAndKeepsWhatTheUserDid)
{
    select(TrameloMainTab::home);
    auto* home = dynamic_cast<HomeTab*>(shell->getPage());
    ASSERT_NE(home, nullptr);
    // An open question, a kind, a message and a scroll position are set once here. Each is checked
    // after every switch, so a page that rebuilt its parts would be noticed even if its texts were
    // right.
    home->getFaq().toggle(2);
    auto& composer = home->getComposer();
    composer.setKind(FeedbackCategory::bugReport);
    composer.getMessageEditor().setText("The fader sticks");
    home->getViewport().setViewPosition(0, 1500);

    for (const auto& language : languages())
    {
        SCOPED_TRACE(language.code);
        switchTo(language.code);
        ASSERT_EQ(shell->getPage(), home) << "the page is kept, not built anew";
        EXPECT_EQ(home->getTexts()[0], utf8(language.headline));
        // A page made after the switch serves as the standard for all texts, so a text that fails
        // to follow is found without listing them here. It has to be built inside the loop, in the
        // language of the round.
        const HomeTab fresh(0, [](FeedbackCategory, std::string, bool) { return async::Task<>::completed(); });
        EXPECT_EQ(home->getTexts(), fresh.getTexts()) << "every text as a page made in this language";
        EXPECT_EQ(composer.getHeading(), utf8(language.sendFeedback));
        EXPECT_EQ(composer.getKindCaptions()[1], utf8(language.bugReport));
        EXPECT_EQ(composer.getSubmitLabel(), utf8(language.submit));
        EXPECT_EQ(home->getViewport().getViewPositionY(), 1500);
        EXPECT_EQ(home->getFaq().getOpenIndex(), std::optional<int>(2));
        EXPECT_EQ(composer.getKind(), FeedbackCategory::bugReport);
        EXPECT_EQ(composer.getMessageEditor().getText(), "The fader sticks");
    }
}

TEST_F(ShellLanguageTest, TheAccountPageTakesTheNewLanguage)
{
    select(TrameloMainTab::account);
    for (const auto& language : languages())
    {
        SCOPED_TRACE(language.code);
        switchTo(language.code);
        ASSERT_NE(shell->getPage(), nullptr);
        EXPECT_EQ(shell->getPage()->getComponentID(), "shell-account-page");
        // The name and address are the account's own and stay as they are while the label changes.
        // allTexts also enters the action, so the label is in the same list, after the other two.
        EXPECT_EQ(allTexts(*shell->getPage()), (juce::StringArray { "River Stone", "river@example.com", utf8(language.logOut) }));
    }
}

// The account tab in the shell, compared with tests/golden/shell/account_<language>.png.
TEST_F(ShellLanguageTest, AccountPageSnapshots)
{
    // The fonts the window draws with; the rail's selection drawn where it ends, not part way.
    ui::TypefaceSetup::install();
    const ui::ScopedMediaSettings still(ui::MediaSettings::withReducedMotion(true));
    select(TrameloMainTab::account);
    for (const auto& language : languages())
    {
        SCOPED_TRACE(language.code);
        switchTo(language.code);
        // The picture is taken of the tree with the shell mounted in it, so the rail and its
        // labels are compared along with the page.
        const auto problem = testing::compareWithGolden(testing::renderOffscreen(tree, 1280, 800), juce::String("shell/account_") + language.code);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
}

// An account whose name and address are wider than the page's column.
class ShellLongAccountTest : public SignedInShellTest
{
protected:
    // GoogleTest runs SetUp after the constructor, and SetUp copies both values into the sign-in
    // reply, so they have to be set here.
    ShellLongAccountTest()
    {
        displayName = "River Alexandra Montgomery-Featherstonehaugh Wellington Stone the Third";
        email = "river.alexandra.montgomery.featherstonehaugh.wellington@subdomain.example-company.co.uk";
    }
};

// Each stays on its own line, cut at its end: the name's second line ran
// under the address, and the address, centred and wider than its box, lost
// both its ends with nothing to show it was cut. Compared with
// tests/golden/shell/account_long_names.png.
TEST_F(ShellLongAccountTest, ALongNameAndAddressStayOnTheirLinesCutAtTheirEnds)
{
    ui::TypefaceSetup::install();
    const ui::ScopedMediaSettings still(ui::MediaSettings::withReducedMotion(true));
    select(TrameloMainTab::account);
    auto* page = testing::findViewWithId(*shell, "shell-account-page");
    ASSERT_NE(page, nullptr);
    std::vector<ui::KitText*> lines;
    for (auto* child : page->getChildren())
        if (auto* text = dynamic_cast<ui::KitText*>(child))
            lines.push_back(text);
    ASSERT_EQ(lines.size(), 2u);
    for (auto* line : lines)
    {
        SCOPED_TRACE(line->getText());
        // The columns and rows of the box that carry ink.
        const auto shot = line->createComponentSnapshot(line->getLocalBounds()).convertedToFormat(juce::Image::ARGB);
        // The start values stand for no ink: left lies past the last column, right and bottom
        // before the first. If right is still -1 after the scan, no pixel counted.
        int left = shot.getWidth(), right = -1, bottom = -1;
        // Finds the outermost columns and the lowest row with ink. A pixel with an alpha of 60 or
        // less is passed over, so faint smoothing at the edge of a letter does not count.
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                if (shot.getPixelAt(x, y).getAlpha() > 60)
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0) << "nothing drawn";
        EXPECT_LE(juce::roundToInt(line->getStyle().size * 1.2f), line->getHeight()) << "one line fits the box";
        // A line is taken as 1.2 times the type size. With a size of 20 that is 24 rows, numbered
        // 0 to 23, so ink in row 24 would belong to a second line.
        EXPECT_LT(bottom, juce::roundToInt(line->getStyle().size * 1.2f)) << "ink below the first line";
        // Ink at one edge is allowed, since a long line may fill its box from the left. Ink in
        // both the first and the last column is the mark of a centred text running over on both
        // sides.
        EXPECT_FALSE(left == 0 && right == shot.getWidth() - 1) << "cut at both edges";
    }
    const auto problem = testing::compareWithGolden(testing::renderOffscreen(*shell, 1280, 800), "shell/account_long_names");
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

TEST_F(ShellLanguageTest, TheDemosPageTakesTheNewLanguageAndKeepsItsView)
{
    select(TrameloMainTab::platform);
    auto* demos = dynamic_cast<ProjectsScreen*>(shell->getPage());
    ASSERT_NE(demos, nullptr);
    // The choice is made before the first switch and read again after each, along with the page's
    // identity, so both a rebuilt page and a reset setting would show.
    demos->getState().setShowDemoThumbnails(false);
    ASSERT_TRUE(settle());
    for (const auto& language : languages())
    {
        SCOPED_TRACE(language.code);
        switchTo(language.code);
        ASSERT_EQ(shell->getPage(), demos) << "the page is kept, not built anew";
        EXPECT_FALSE(demos->getState().showDemoThumbnails());
        auto* toggle = testing::findViewWithId(*demos, "demo_view_toggle");
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->getTitle(), utf8(language.demoThumbnails));
    }
}

// Taken out of the tree the shell stops listening; mounted again it catches
// up with a language chosen meanwhile; destroyed it leaves no listener.
TEST_F(ShellLanguageTest, TheShellListensOnlyWhileMounted)
{
    EXPECT_TRUE(locale.provider->hasListeners());
    tree.removeChildComponent(shell.get());
    EXPECT_FALSE(locale.provider->hasListeners());
    switchTo("ko");
    // The change to Korean came while the shell was out of the tree, so the rail still has the
    // English title.
    EXPECT_EQ(shell->getRail().getTabButton(TrameloMainTab::home).getTitle(), "Home");

    tree.addAndMakeVisible(*shell);
    EXPECT_TRUE(locale.provider->hasListeners());
    // No frame is rendered between mounting and this check, so the shell has to take the current
    // language while it is being added and not wait for the next change.
    EXPECT_EQ(shell->getRail().getTabButton(TrameloMainTab::home).getTitle(), utf8("홈"));

    // The shell is destroyed while still mounted, without being taken out first. The two switches
    // after it would call into the destroyed shell if a listener were left.
    shell.reset();
    EXPECT_FALSE(locale.provider->hasListeners());
    switchTo("ja");
    switchTo("en");
}
} // namespace
} // namespace tramelo
