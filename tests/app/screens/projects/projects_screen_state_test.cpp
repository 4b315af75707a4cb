/*
 * Runs the projects screen's state object without a window and checks its public getters after
 * each step. Tests either fill the fixture's `library` fake and call open(), or create real
 * folders through ProjectManager and pass false as open's second argument. Work is asynchronous,
 * so a test pumps it with settle, runUntil or awaitTask before reading results; an expectation
 * placed right after a call checks what changed at once. Setting holdListings parks a listing
 * until releaseOne, which makes the state in the middle of a pass observable. Loaded lists outlive
 * a screen in a cache, so loops that need a fresh start destroy the screen and then reset that
 * cache.
 */
#include "app/screens/projects/projects_screen_state.h"

#include "app/core/file_system.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "embedding/async/error_hook.h"

#include "tests/app/screens/projects/projects_screen_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

// The Recent list of the real library finds the library's root, which may
// create its folder, on a worker: no file work on the message thread.
// The screen always shows its loader, notices and tabs, lists the library and imports through its picker, so what
// they need is required: a library call left out would end a refresh in a bad function call.
TEST_F(ProjectsScreenTest, EveryServiceTheScreenShowsThroughIsRequired)
{
    // Pairs a service's name with a function that empties it. The name doubles as the text
    // expected in the exception, so a renamed service has to change in both places.
    const std::pair<const char*, std::function<void(ProjectsScreenState::Services&)>> cases[] = {
        { "showLoadingDialog", [](auto& s) { s.showLoadingDialog = nullptr; } },
        { "showSnackBar", [](auto& s) { s.showSnackBar = nullptr; } },
        { "scrollTabToTop", [](auto& s) { s.scrollTabToTop = nullptr; } },
        { "debugLog", [](auto& s) { s.debugLog = nullptr; } },
        { "translate", [](auto& s) { s.translate = nullptr; } },
        { "pushEditor", [](auto& s) { s.pushEditor = nullptr; } },
        { "picker", [](auto& s) { s.picker = nullptr; } },
        { "shownEditor", [](auto& s) { s.shownEditor = nullptr; } },
        { "listProjects", [](auto& s) { s.library.listProjects = nullptr; } },
        { "listBundledDemos", [](auto& s) { s.library.listBundledDemos = nullptr; } },
        { "listDismissedDemos", [](auto& s) { s.library.listDismissedDemos = nullptr; } },
        { "listRecent", [](auto& s) { s.library.listRecent = nullptr; } },
    };
    for (const auto& [name, remove] : cases)
    {
        // A fresh, complete set for each case: the previous one was moved into the constructor,
        // and its missing service must not carry over into this case.
        auto s = services();
        remove(s);
        try
        {
            // The constructor itself has to throw. The line after it is reached only when
            // construction succeeds, which is the failure being looked for.
            ProjectsScreenState made(ProjectsScreenConfig {}, std::move(s));
            ADD_FAILURE() << name << " was not required";
        }
        catch (const std::invalid_argument& e)
        {
            // An invalid_argument about some other service would also land here, so the message
            // must contain the name of the one removed.
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST_F(ProjectsScreenTest, TheStandardRecentListTouchesNoFileOnTheMessageThread)
{
    std::vector<std::string> onMessageThread;
    // The hook sees the file system's operations on whichever thread makes them and keeps those
    // made on the message thread, with their paths, so a failing comparison prints the offending
    // calls and not just a count.
    fileSystem.before = [&onMessageThread](const std::string& operation, const std::filesystem::path& path) {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            onMessageThread.push_back(operation + " " + path.string());
    };
    const auto recent = awaitTask(ProjectLibraryAccess::standard().listRecent({}, std::nullopt));
    // The hook holds a reference to a local vector while fileSystem belongs to the fixture, so it
    // is detached before the vector goes out of scope.
    fileSystem.before = nullptr;
    EXPECT_TRUE(recent.empty());
    EXPECT_EQ(onMessageThread, std::vector<std::string> {});
}

// On a disk that takes its time over every call, the screen lists, searches,
// refreshes and opens with all of it off the message thread, and a library
// changed behind its back (a project renamed, one removed) lists as it now is.
TEST_F(ProjectsScreenTest, ASlowDiskKeepsTheMessageThreadFreeAndTheListTrue)
{
    signIn("alice");
    std::vector<fs::path> folders;
    for (const auto* name : { "Ballad", "Chorus Idea", "Drum Loop", "Evening" })
        folders.push_back(awaitTask(ProjectManager::createNewProjectDir(name)));
    const auto damaged = awaitTask(ProjectManager::createNewProjectDir("Damaged"));
    // Two kinds of unreadable folder stand among the good ones: this document breaks off in the
    // middle of a key, and the next folder loses its document altogether. Neither may be listed,
    // and neither may raise a load error.
    writeText(ProjectManager::projectJsonFile(damaged), "{\"version\":1,\"na");
    const auto empty = awaitTask(ProjectManager::createNewProjectDir("Empty"));
    fs::remove(ProjectManager::projectJsonFile(empty));

    std::mutex guard;
    std::vector<std::string> onMessageThread;
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            // The lock ends with the if block, so it is not held during the sleep below.
            const std::lock_guard lock(guard);
            onMessageThread.push_back(operation + " " + path.string());
        }
        // The delay applies on every thread, which stretches the first listing enough for the
        // requests below to arrive while it is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // Collected as a set because the order of the list is not under test here; several projects
    // with the same name would count as one.
    const auto names = [](const ProjectsScreenState& state) {
        std::set<std::string> listed;
        for (const auto& project : state.projects())
            listed.insert(project.name);
        return listed;
    };

    auto& state = open({}, false);
    // Asked for while the first listing runs.
    state.setSearchText("o");
    // Moving to Recent during the pass makes the recent list load alongside the library, so the
    // wait below asks for both.
    state.setLibraryTab(ProjectLibraryTab::recent);
    state.refresh();
    // Two passes are expected: the one opening the screen started, and the one refresh() asked for
    // meanwhile. Waiting for the count keeps the checks from running between them.
    ASSERT_TRUE(runUntil([&] { return state.libraryLoadedOnce() && state.recentLoaded() && state.refreshPassCount() == 2; }));
    ASSERT_TRUE(settle());
    // "Ballad" and "Evening" contain no "o" and are still expected, because projects() holds the
    // whole library and the search text does not narrow it.
    EXPECT_EQ(names(state), (std::set<std::string> { "Ballad", "Chorus Idea", "Drum Loop", "Evening" }));
    EXPECT_EQ(state.loadError(), std::nullopt) << "unreadable folders hide nothing else";

    // Changed directly on disk, past ProjectManager, so no library notification is sent and the
    // explicit refresh has to find both changes by itself.
    fs::rename(folders[0], folders[0].parent_path() / "Ballad Two");
    fs::remove_all(folders[1]);
    awaitTask(state.refresh());
    EXPECT_EQ(names(state), (std::set<std::string> { "Ballad", "Drum Loop", "Evening" })) << "the renamed folder lists by its document";
    // The name still comes from the document, but the directory must be the new one, or a later
    // open would go to a path that no longer exists.
    ASSERT_TRUE(std::any_of(state.projects().begin(), state.projects().end(),
                            [&](const ProjectMeta& p) { return p.directory.filename() == "Ballad Two"; }));

    state.setLibraryTab(ProjectLibraryTab::browse);
    // The recording hook is still attached, so file access made while opening is held to the same
    // rule as the listing.
    awaitTask(state.openTappedProject(folders[2]));
    EXPECT_EQ(pushed.size(), 1u);
    fileSystem.before = nullptr;
    EXPECT_EQ(onMessageThread, std::vector<std::string> {});
}

TEST_F(ProjectsScreenTest, RequestsDuringAPassCostExactlyOneMorePassWithTheirFlagsMerged)
{
    // Set before open() so that the very first pass stops at its listing and the requests below
    // fall inside it.
    library.holdListings = true;
    auto& state = open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(library.listings, 1);
    EXPECT_TRUE(state.isLoading()) << "an empty library shows the blocking loader";

    // The second flag permits the loader. Only the third request sets it, and the second request
    // sets just the first flag, so a merge that kept the first or the last request would lose one
    // of them.
    const auto first = state.refresh(false, false);
    const auto second = state.refresh(true, false);
    const auto third = state.refresh(false, true);
    // Lets the opening pass end. The merged pass then starts and parks at its own listing, which
    // is why the count reads 2 while the loader is still up.
    library.releaseOne();
    ASSERT_TRUE(settle());
    EXPECT_EQ(library.listings, 2) << "one more pass for three requests";
    EXPECT_TRUE(state.isLoading()) << "the merged pass may show the loader: one request asked for it";
    // A request made during a pass is not answered by that pass, which may have read the library
    // already; its task stays open until the merged pass ends.
    EXPECT_FALSE(first.isDone());

    library.releaseOne();
    ASSERT_TRUE(settle());
    EXPECT_EQ(library.listings, 2);
    EXPECT_EQ(state.refreshPassCount(), 2);
    // All three callers wait on the same merged pass, so a single release completes them together
    // and the listing count stays at 2.
    for (const auto* task : { &first, &second, &third })
        EXPECT_TRUE(task->isDone() && task->outcome().succeeded());
    EXPECT_FALSE(state.isLoading());
}

TEST_F(ProjectsScreenTest, TheBlockingLoaderShowsOnlyWhenThereIsNothingToShow)
{
    // `loading` is the expected result: the caller allows the loader and the lists this screen
    // offers are empty. A demo screen counts its demos, the main screen its projects. For "main
    // screen ignores demos" there is a demo but no project, so the loader shows.
    struct Case
    {
        const char* label;
        bool hasProjects;
        bool demoOnly;
        bool hasDemos;
        bool showLoader;
        bool loading;
    };
    const Case cases[] = {
        { "empty library", false, false, false, true, true },
        { "a project", true, false, false, true, false },
        { "caller refuses the loader", false, false, false, false, false },
        { "demo screen with demos", false, true, true, true, false },
        { "demo screen without demos", false, true, false, true, true },
        { "main screen ignores demos", false, false, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        library.projectsByUser["alice"] = c.hasProjects ? std::vector { projectNamed("Song", "p1") } : std::vector<ProjectMeta> {};
        library.demos = c.hasDemos ? std::vector { BundledDemoProjectAsset { "assets/demo_projects/a.tramelo", "a" } }
                                   : std::vector<BundledDemoProjectAsset> {};
        ProjectsScreenConfig config;
        config.demoProjectsOnly = c.demoOnly;
        config.demoProjectsTabSeparate = ! c.demoOnly;
        // This first pass runs unheld, so the screen already knows its lists when the held refresh
        // below decides about the loader.
        auto& state = open(config);
        ASSERT_TRUE(settle());
        library.holdListings = true;
        state.refresh(false, c.showLoader);
        ASSERT_TRUE(settle());
        // Read while the listing is parked; once the pass ends the loader is gone in every case
        // and would no longer tell them apart.
        EXPECT_EQ(state.isLoading(), c.loading);
        library.releaseOne();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(state.isLoading());
        // Put back so that the next case's opening pass can finish. The cache is cleared after the
        // screen is gone, because a case with an empty library would otherwise start from the
        // lists of the case before it.
        library.holdListings = false;
        screen.reset();
        ProjectsScreenState::resetCacheForTesting();
    }
}

TEST_F(ProjectsScreenTest, AnAccountSwitchDuringAPassWritesNothingAndResetsTheAccountsState)
{
    library.projectsByUser["alice"] = { projectNamed("Alice Song", "a1", 10) };
    library.projectsByUser["bob"] = { projectNamed("Bob Song", "b1", 10) };
    library.recent = { RecentProjectReference { "local", "a1", "/library/Alice Song", 5 } };
    auto& state = open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(state.projects().size(), 1u);
    // Selection, recent entries and sort mode are all set up before the switch, so the checks can
    // tell what belongs to the account and is dropped from what belongs to the view and stays.
    state.toggleSelection(state.projects().front());
    state.setSortMode(ProjectSortMode::alphabetical);
    ASSERT_EQ(state.selectedEntryCount(), 1);
    ASSERT_EQ(state.recentProjects().size(), 1u);

    library.holdListings = true;
    // This pass is started for alice and parked at its listing, so the switch happens while its
    // result is still on the way.
    state.refresh();
    ASSERT_TRUE(settle());
    auth.switchTo("bob");
    // No settle() comes between the switch and these checks: a frame drawn right after the switch
    // must not show alice's projects to bob.
    EXPECT_TRUE(state.projects().empty()) << "the reset clears the old account's lists at once";
    EXPECT_EQ(state.selectedEntryCount(), 0);
    // Accepts either state, since the recent list may already have been loaded again for the new
    // account.
    EXPECT_TRUE(state.recentProjects().empty() || state.recentLoaded());
    EXPECT_FALSE(state.libraryLoadedOnce());

    // The stale pass lists with the old gate; what it brings is not written.
    library.projectsByUser["bob"] = { projectNamed("Bob Song", "b1", 10) };
    library.releaseOne();
    ASSERT_TRUE(settle());
    // An empty list passes here too. What is ruled out is the late listing putting alice's song
    // back after the reset.
    for (const auto& project : state.projects())
        EXPECT_NE(project.name, "Alice Song");
    EXPECT_FALSE(state.isLoading()) << "the closing step clears the loader";

    // The second release lets the listing for bob finish, and from here on his one song is
    // required to be there.
    library.releaseOne();
    ASSERT_TRUE(settle());
    ASSERT_EQ(state.projects().size(), 1u);
    EXPECT_EQ(state.projects().front().name, "Bob Song");
    EXPECT_EQ(state.sortMode(), ProjectSortMode::alphabetical) << "view state other than selections stays";
}

TEST_F(ProjectsScreenTest, ListingAndRecentFailuresShowTheirTexts)
{
    library.projectsByUser["alice"] = { projectNamed("Song", "p1") };
    auto& state = open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(state.projects().size(), 1u);

    // No particular failure is set yet, so this covers the general text first. The table below
    // then separates the two texts by the exception's type.
    library.listingFails = true;
    awaitTask(state.refresh());
    EXPECT_EQ(state.loadError(), "We couldn't load your projects right now. Please try again.");
    EXPECT_TRUE(state.projects().empty()) << "not the previous list";
    EXPECT_TRUE(state.bundledDemos().empty());

    // The device's storage is told by the failure's type, in whatever words
    // the system put it, and a path naming the documents makes no other
    // failure one of storage.
    const std::string unavailable = "Projects are temporarily unavailable on this device. Please try again in a moment.";
    const std::string couldNotLoad = "We couldn't load your projects right now. Please try again.";
    const fs::path root = "/home/u/.local/share/tramelo/tramelo_projects";
    // The first two rows differ only in language and must give the same text, so matching on words
    // would fail. Error code 0 still counts as storage when the type is FileSystemError, while the
    // last row says "Permission denied" in a plain runtime_error and gets the general text.
    const std::pair<std::exception_ptr, std::string> failures[] = {
        { std::make_exception_ptr(FileSystemError("Could not list: Permission denied", root, EACCES)), unavailable },
        { std::make_exception_ptr(FileSystemError("Could not list: Keine Berechtigung", root, EACCES)), unavailable },
        { std::make_exception_ptr(FileSystemError("Could not open: Input/output error", root / "Song", EIO)), unavailable },
        { std::make_exception_ptr(fs::filesystem_error("directory_iterator", root, std::error_code(ENOSPC, std::generic_category()))),
          unavailable },
        { std::make_exception_ptr(FileSystemError("Library migration verification failed", root, 0)), unavailable },
        { std::make_exception_ptr(ProjectFormatError("/home/u/Documents/tramelo_projects/Song/project.json holds no project")),
          couldNotLoad },
        { std::make_exception_ptr(std::runtime_error("Permission denied: Documents")), couldNotLoad },
    };
    for (const auto& [failure, shown] : failures)
    {
        SCOPED_TRACE(async::describeError(failure));
        library.listingFailure = failure;
        awaitTask(state.refresh());
        EXPECT_EQ(state.loadError(), shown);
    }

    // From here the listing succeeds and just the recent history fails. The two errors are kept
    // apart: loadError is cleared by the good listing, and recentLoaded still turns true so that
    // the tab shows its message instead of waiting on.
    library.listingFails = false;
    library.recentFails = true;
    awaitTask(state.refresh());
    EXPECT_EQ(state.loadError(), std::nullopt);
    EXPECT_TRUE(state.recentLoaded());
    EXPECT_TRUE(state.recentProjects().empty());
    EXPECT_EQ(state.recentError(), "Recent history is unavailable. Your projects are available in Browse.");
}

// On a slow disk a Recent listing can outlast one started after it (the tab
// shown while a pass lists): the later listing read the newer history, so an
// earlier one that ends last, with its entries or its failure, writes nothing.
TEST_F(ProjectsScreenTest, AnOlderRecentListingEndingLastLeavesTheNewerOne)
{
    const RecentProjectReference older { "local", "a1", "/library/Old Song", 5 };
    const RecentProjectReference newer { "local", "a2", "/library/New Song", 9 };
    // Both songs are in the library, so either recent entry could be shown; if the older listing
    // were written last, "a1" would appear in the check below.
    library.projectsByUser["alice"] = { projectNamed("Old Song", "a1", 5), projectNamed("New Song", "a2", 9) };
    const std::pair<const char*, bool> cases[] = { { "the older brings its entries", false }, { "the older fails", true } };
    for (const auto& [label, olderFails] : cases)
    {
        SCOPED_TRACE(label);
        auto& state = open();
        ASSERT_TRUE(settle());
        // Held only after the opening pass has settled, so the held entries are exactly the two
        // calls below: index 0 is the older, index 1 the newer.
        library.holdRecent = true;
        state.refreshRecent();
        state.refreshRecent();
        ASSERT_EQ(library.heldRecent.size(), 2u);

        // The newer listing ends first. The older one then completes or fails on top of it and
        // must change neither the entries nor the error.
        library.heldRecent[1].complete({ newer });
        ASSERT_TRUE(settle());
        if (olderFails)
            library.heldRecent[0].fail(std::make_exception_ptr(std::runtime_error("slow disk gave up")));
        else
            library.heldRecent[0].complete({ older });
        ASSERT_TRUE(settle());
        ASSERT_EQ(state.recentProjects().size(), 1u);
        EXPECT_EQ(state.recentProjects().front().localProjectId, "a2");
        EXPECT_EQ(state.recentError(), std::nullopt);

        // Held tasks are dropped and the cache cleared, so that the second case again finds its
        // own two listings at indexes 0 and 1.
        library.holdRecent = false;
        library.heldRecent.clear();
        screen.reset();
        ProjectsScreenState::resetCacheForTesting();
    }
}

TEST_F(ProjectsScreenTest, DemosAlreadyImportedOrDismissedAreNotOffered)
{
    library.demos = { { "assets/demo_projects/a.tramelo", "a" }, { "assets/demo_projects/b.tramelo", "b" }, { "assets/demo_projects/c.tramelo", "c" } };
    auto imported = projectNamed("a", "p1");
    // An import is recognised by the asset path stored in the project. With "a" imported and "c"
    // dismissed, "b" is the one demo left to offer.
    imported.bundledDemoAssetPath = "assets/demo_projects/a.tramelo";
    library.projectsByUser["alice"] = { imported };
    library.dismissed = { "assets/demo_projects/c.tramelo" };
    auto& state = open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(state.bundledDemos().size(), 1u);
    EXPECT_EQ(state.bundledDemos().front().assetPath, "assets/demo_projects/b.tramelo");

    // With nothing dismissed, "c" returns beside "b", while "a" stays hidden because its imported
    // project is still in the library.
    library.dismissed.clear();
    awaitTask(state.refresh());
    EXPECT_EQ(state.bundledDemos().size(), 2u) << "both sets are read again on every pass";
}

TEST_F(ProjectsScreenTest, ABurstOfLibraryChangesRefreshesOnceAndAHiddenTabWaitsUntilShown)
{
    auto& state = open();
    ASSERT_TRUE(settle());
    // Counts are compared with this value, so the listing made on opening does not matter.
    const auto before = library.listings;

    for (int i = 0; i < 5; ++i)
    {
        // Five changes 30 ms apart on the fixture's scheduler. Each is settled on its own, so
        // merging them cannot rest on their arriving in the same turn of the message loop.
        ProjectManager::notifyProjectLibraryChanged();
        ASSERT_TRUE(settle());
        scheduler.advance(std::chrono::milliseconds(30));
    }
    // The condition is never true, so this pumps messages for the full second and gives a surplus
    // listing time to show up in the count.
    runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(library.listings, before + 1);

    ProjectsScreenConfig hidden;
    hidden.isActive = false;
    // The tab is hidden before the notification, so the change has to be remembered, not listed.
    state.updateConfig(hidden);
    ProjectManager::notifyProjectLibraryChanged();
    runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(library.listings, before + 1) << "nothing is listed while the tab is hidden";

    // Default settings make the tab active again. The remembered change costs one listing, giving
    // before + 2.
    state.updateConfig({});
    frames.renderFrame();
    runUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(library.listings, before + 2) << "the pending change refreshes once the tab shows";
}

TEST_F(ProjectsScreenTest, ARecreatedScreenShowsTheCachedListsAtOnceForTheSameAccountOnly)
{
    library.projectsByUser["alice"] = { projectNamed("Song", "p1") };
    library.demos = { { "assets/demo_projects/b.tramelo", "b" } };
    open();
    ASSERT_TRUE(settle());
    screen.reset();

    // With the listing parked, whatever the new screen shows at once can come only from the cache.
    library.holdListings = true;
    auto& again = open();
    EXPECT_FALSE(again.isLoading());
    EXPECT_EQ(again.projects().size(), 1u);
    EXPECT_EQ(again.bundledDemos().size(), 1u);
    library.releaseOne();
    ASSERT_TRUE(settle());
    screen.reset();

    // The cache still holds alice's lists. For bob they must count as absent: no projects, and the
    // loader up as on a first visit.
    auth.user = "bob";
    auto& other = open();
    EXPECT_TRUE(other.isLoading());
    EXPECT_TRUE(other.projects().empty());
    library.releaseOne();
    ASSERT_TRUE(settle());
}

TEST_F(ProjectsScreenTest, TwoAccountLibrariesOnDiskListOnlyTheSignedInAccountsProjects)
{
    signIn("alice");
    auth.user = "alice";
    awaitTask(ProjectManager::createNewProjectDir("Alice Song"));
    // `account` decides whose library a new folder goes into, while `auth` is what the screen
    // follows. It is changed alone here to plant bob's project, then put back before the screen
    // opens.
    account = "bob";
    awaitTask(ProjectManager::createNewProjectDir("Bob Song"));
    account = "alice";

    auto& state = open({}, false);
    ASSERT_TRUE(runUntil([&] { return state.libraryLoadedOnce(); }));
    ASSERT_EQ(state.projects().size(), 1u);
    EXPECT_EQ(state.projects().front().name, "Alice Song");

    // Set before the switch, because switchTo makes the screen reset and list again, and that
    // listing must already read bob's library.
    account = "bob";
    auth.switchTo("bob");
    // Waiting for a loaded and non-empty list skips the moment after the reset when the list is
    // still empty.
    ASSERT_TRUE(runUntil([&] { return state.libraryLoadedOnce() && ! state.projects().empty(); }));
    ASSERT_EQ(state.projects().size(), 1u);
    EXPECT_EQ(state.projects().front().name, "Bob Song");
}

TEST_F(ProjectsScreenTest, OpeningPushesTheEditorOnceAndRefreshesAfterIt)
{
    signIn("alice");
    const auto folder = awaitTask(ProjectManager::createNewProjectDir("Song"));
    auto& state = open({}, false);
    ASSERT_TRUE(settle());
    // Keeps the editor's route open, so the state during editing and after closing can be checked
    // separately.
    holdEditor = true;

    // Neither call is awaited, so the second arrives while the first is still preparing. It
    // returns a finished task and pushes nothing, leaving one editor.
    const auto first = state.openProject(folder);
    const auto second = state.openProject(folder);
    EXPECT_TRUE(second.isDone()) << "a second tap while preparing is dropped";
    ASSERT_TRUE(runUntil([&] { return ! pushed.empty(); }));
    EXPECT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed.front().folder, folder);
    EXPECT_EQ(openDialogs(), 0) << "every loading dialog is closed before the editor shows";
    EXPECT_FALSE(state.isPreparingOpen()) << "the token covers the preparation only";

    // Read while the editor is still open, so the extra pass can be traced to its closing.
    const auto passes = state.refreshPassCount();
    // Closing with this action has two effects checked below: the refresh, and a notice about the
    // newer cloud version.
    editorRoutes.front().complete(AudioEditorExitAction::openLatest);
    awaitTask(first);
    EXPECT_EQ(state.refreshPassCount(), passes + 1) << "the library refreshes after the editor closed";
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks.front().message, "Refresh Cloud to open the latest version. Your device work is kept.");
}

// A Recent entry of the user's shared-cache copy is listed, but such a copy
// opens only through the cloud, which this build lacks: the tap says so
// instead of doing nothing.
TEST_F(ProjectsScreenTest, ARecentSharedCacheCopySaysWhyItDoesNotOpen)
{
    signIn("alice");
    auto copy = projectNamed("Shared Song", "s1", 10);
    // The folder lies under the account's shared-cache root, and the recent entry repeats its ids
    // and path, so the entry resolves to this copy and is listed.
    copy.directory = SharedCloudCachePaths::accountRoot("/library", "alice") / "Shared Song";
    copy.cloudProjectId = "c1";
    library.projectsByUser["alice"] = { copy };
    library.recent = { RecentProjectReference { "shared", "s1", copy.directory, 5, "alice", "c1" } };
    auto& state = open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(state.recentProjects().size(), 1u);

    awaitTask(state.openTappedRecent(state.recentProjects().front()));
    EXPECT_TRUE(pushed.empty());
    EXPECT_EQ(openDialogs(), 0);
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks.front().message, "This shared project opens from the cloud, which is not available in this version.");
    EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::warning);
    EXPECT_FALSE(state.isPreparingOpen());
}

TEST_F(ProjectsScreenTest, AnotherAccountsProjectOpensNothingAndSaysNothing)
{
    signIn("bob");
    const auto folder = awaitTask(ProjectManager::createNewProjectDir("Bob Song"));
    signIn("alice");
    auto& state = open({}, false);
    ASSERT_TRUE(settle());

    // Called with the folder itself, because alice's listing has no tile for bob's project. The
    // refusal still has to close its dialogs and release the preparing state, or later taps would
    // be dropped.
    awaitTask(state.openProject(folder));
    EXPECT_TRUE(pushed.empty());
    EXPECT_TRUE(snacks.empty());
    EXPECT_EQ(openDialogs(), 0);
    EXPECT_FALSE(state.isPreparingOpen());
}

// The open reads the owner as the listing does (a null owner is an absent
// one, for which the cloud account stands in): a tile the library lists for
// the user opens, and never stays dead under a tap that says nothing.
TEST_F(ProjectsScreenTest, AProjectListedForTheUserOpensWhicheverKeyNamesItsOwner)
{
    // Each function rewrites the freshly created document. The first leaves it alone, the second
    // removes the library owner, and the third keeps the key with a null value, which a mere test
    // for the key's presence would take for an owner.
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        { "its library account", [](Json&) {} },
        { "the cloud account alone", [](Json& d) {
             d.erase("libraryAccountId");
             d["cloudAccountId"] = "alice";
         } },
        { "the cloud account beside a null owner", [](Json& d) {
             d["libraryAccountId"] = nullptr;
             d["cloudAccountId"] = "alice";
         } },
    };
    signIn("alice");
    for (const auto& [label, shape] : cases)
    {
        SCOPED_TRACE(label);
        // Cleared per case because the check below counts one editor for this case alone.
        pushed.clear();
        const auto folder = awaitTask(ProjectManager::createNewProjectDir(label));
        auto document = ProjectManager::readProjectJsonNow(folder);
        shape(document);
        writeText(ProjectManager::projectJsonFile(folder), encodeJsonText(document));
        auto& state = open({}, false);
        ASSERT_TRUE(settle());
        // Searched by folder, not by list size, since the projects of earlier cases remain on disk
        // and are listed as well.
        ASSERT_TRUE(std::any_of(state.projects().begin(), state.projects().end(), [&](const ProjectMeta& p) { return p.directory == folder; }))
            << "listed for alice";

        awaitTask(state.openTappedProject(folder));
        EXPECT_EQ(pushed.size(), 1u);
        EXPECT_EQ(openDialogs(), 0);
    }
}

// A project.json damaged on disk still opens from the recovery copy the
// editor loads, but only for the account that copy names.
TEST_F(ProjectsScreenTest, ADamagedDocumentOpensThroughItsRecoveryCopyForItsOwnerOnly)
{
    struct Case
    {
        const char* owner;
        bool opens;
    };
    // Both cases take the same steps and differ in who created the project; the one opening it is
    // alice each time.
    for (const auto& [owner, opens] : { Case { "alice", true }, Case { "bob", false } })
    {
        SCOPED_TRACE(owner);
        pushed.clear();
        signIn(owner);
        const auto folder = awaitTask(ProjectManager::createNewProjectDir(std::string(owner) + " Song"));
        // The document is read and saved as a checkpoint while it is still whole. Doing this after
        // the damage below would leave no good content to recover.
        awaitTask(JsonAudioProjectPersistence().saveProjectState(AudioProjectSaveMode::checkpoint, folder,
                                                                 ProjectManager::readProjectJsonNow(folder)));
        // The main document now breaks off before any owner is named, so the owner can be read
        // from the recovery copy alone.
        FileSystem::current().writeFile(ProjectManager::projectJsonFile(folder), "{\"version\":", false);
        signIn("alice");
        auto& state = open({}, false);
        ASSERT_TRUE(settle());

        awaitTask(state.openProject(folder));
        EXPECT_EQ(pushed.size(), opens ? 1u : 0u);
        EXPECT_EQ(openDialogs(), 0);
        EXPECT_FALSE(state.isPreparingOpen());
    }
}

TEST_F(ProjectsScreenTest, TabsSelectionAndSelectAllFollowTheVisibleTabs)
{
    library.projectsByUser["alice"] = { projectNamed("B", "p2", 2), projectNamed("A", "p1", 1) };
    auto& state = open();
    ASSERT_TRUE(settle());
    // The order gives the page numbers used below: Recent is page 0 and Browse is page 1.
    EXPECT_EQ(state.visibleTabs(), (std::vector { ProjectLibraryTab::recent, ProjectLibraryTab::browse }));
    EXPECT_EQ(state.libraryTab(), ProjectLibraryTab::browse);

    EXPECT_FALSE(state.allVisibleProjectsSelected());
    state.selectAllVisible();
    EXPECT_EQ(state.selectedEntryCount(), 2);
    EXPECT_TRUE(state.selectionMode());
    EXPECT_TRUE(state.allVisibleProjectsSelected());

    state.setLibraryTab(ProjectLibraryTab::browse);
    EXPECT_EQ(state.selectedEntryCount(), 2) << "selecting the current tab changes nothing";
    EXPECT_EQ(focusDrops, 0);

    // A real change of tab, unlike the one above: it clears the two selected entries, drops the
    // focus once and leaves page 0 pending for the animation.
    state.setLibraryTab(ProjectLibraryTab::yourProjects);
    EXPECT_EQ(state.libraryTab(), ProjectLibraryTab::recent) << "a tab without a page becomes the first visible one";
    EXPECT_EQ(focusDrops, 1) << "the search field lets go of the keys at a tab change";
    EXPECT_EQ(state.selectedEntryCount(), 0);
    EXPECT_EQ(state.pendingPage(), 0);

    state.toggleSelectionMode();
    state.selectAllVisible();
    EXPECT_FALSE(state.selectionMode()) << "nothing to select on Recent";

    // Page 0 is still pending, so a report of page 1 is taken as part of the animation. Once page
    // 0 itself is reported, the same report of page 1 counts as a swipe and changes the tab.
    state.handleLibraryPageChanged(1);
    EXPECT_EQ(state.libraryTab(), ProjectLibraryTab::recent) << "pages passed while animating are ignored";
    state.handleLibraryPageChanged(0);
    state.handleLibraryPageChanged(1);
    EXPECT_EQ(state.libraryTab(), ProjectLibraryTab::browse);
    // There are two pages, so 7 is out of range and the tab stays as it was.
    state.handleLibraryPageChanged(7);
    EXPECT_EQ(state.libraryTab(), ProjectLibraryTab::browse);

    // Selection mode can be on with nothing selected; on Browse it is switched by hand and does
    // not depend on the count.
    state.toggleSelectionMode();
    EXPECT_TRUE(state.selectionMode());
    EXPECT_EQ(state.selectedEntryCount(), 0);
    state.toggleSelectionMode();
    EXPECT_FALSE(state.selectionMode());
}

// A selected project whose folder is gone at the next listing names no tile:
// kept, it would hold the screen in selection mode with nothing shown
// selected, and every tap would toggle instead of opening.
TEST_F(ProjectsScreenTest, ASelectedProjectGoneFromTheListingLeavesTheSelection)
{
    library.projectsByUser["alice"] = { projectNamed("B", "p2", 2), projectNamed("A", "p1", 1) };
    auto& state = open();
    ASSERT_TRUE(settle());
    ASSERT_EQ(state.projects().size(), 2u);
    for (const auto& project : state.projects())
        state.toggleSelection(project);
    ASSERT_EQ(state.selectedEntryCount(), 2);

    // The selected "B" disappears while "A" remains, so the refresh has to drop one entry and not
    // the whole selection.
    library.projectsByUser["alice"] = { projectNamed("A", "p1", 1) };
    state.refresh();
    ASSERT_TRUE(settle());
    ASSERT_EQ(state.projects().size(), 1u);
    EXPECT_EQ(state.selectedEntryCount(), 1) << "the project still listed stays selected";
    EXPECT_TRUE(state.isSelected(state.projects().front()));

    library.projectsByUser["alice"] = {};
    state.refresh();
    ASSERT_TRUE(settle());
    EXPECT_EQ(state.selectedEntryCount(), 0);
    // When the listing removes the last selected entry, selection mode ends with it and a tap
    // opens a project again.
    EXPECT_FALSE(state.selectionMode());
}

TEST_F(ProjectsScreenTest, ReselectingTheShownTabScrollsItsListToTheTop)
{
    std::vector<ProjectLibraryTab> scrolled;
    auto s = services();
    // The screen is built by hand here because this service has to be replaced before the
    // constructor takes the set.
    s.scrollTabToTop = [&](ProjectLibraryTab t) { scrolled.push_back(t); };
    screen = std::make_unique<ProjectsScreenState>(ProjectsScreenConfig {}, std::move(s));
    ASSERT_TRUE(settle());

    ProjectsScreenConfig next;
    // A changed signal value is the request to scroll; the config carries no other difference from
    // the one the screen was built with.
    next.scrollToTopSignal = 1;
    screen->updateConfig(next);
    EXPECT_EQ(scrolled, (std::vector { ProjectLibraryTab::yourProjects })) << "Browse scrolls the Your Projects list";

    next.isActive = false;
    // The signal changes again, so it is the inactive tab, and not a repeated value, that keeps
    // the list from scrolling.
    next.scrollToTopSignal = 2;
    screen->updateConfig(next);
    EXPECT_EQ(scrolled.size(), 1u) << "a hidden tab only switches";
}

} // namespace
} // namespace tramelo::testing
