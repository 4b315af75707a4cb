/*
 * Keeps the projects screen's lists, tab, search, sort and selection, and notifies its listeners
 * after a change. Reloading goes through refresh(), where one drain loop runs the passes in turn;
 * a pass reads the projects, then the demos, then the recent history, and keeps what it read only
 * while the session it began under still holds. Library and cloud sync events reach refresh()
 * through a debounce timer, account changes reach it directly after the old account's lists are
 * dropped. A cache shared by the whole process gives a new screen its first lists. Work that
 * outlasts a call carries a token of the state's life, which the destructor cancels first.
 */
#include "app/screens/projects/projects_screen_state.h"

#include "app/ui/drop_keyboard_focus.h"

#include "app/core/file_system.h"
#include "app/core/text_units.h"
#include "app/helpers/app_links/open_tramelo_service.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/sign_in/auth_service.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/waits.h"
#include "embedding/common/required_services.h"

#include <algorithm>

namespace tramelo
{
namespace
{
// Shared by every projects screen in the process, so a re-created screen
// shows the last lists at once.
struct LibraryCache
{
    // The trimmed id the lists belong to, "" when signed out. Before the first pass has stored
    // anything it is nullopt, which equals no id, not even "".
    std::optional<std::string> userId;
    std::optional<std::vector<ProjectMeta>> projects;
    // Filled by refreshDemos(), apart from the projects, so for a while one list can be present
    // without the other.
    std::optional<std::vector<BundledDemoProjectAsset>> demos;
};

LibraryCache& libraryCache()
{
    // Built on the first call and kept until the process ends, so it outlives each screen that
    // uses it.
    static LibraryCache cache;
    return cache;
}

// The parameters are taken by value because the coroutine suspends before it uses them; references
// could dangle, or see the caller's list change, by the time it resumes.
async::Task<std::vector<RecentProjectReference>> listStandardRecent(std::vector<ProjectMeta> listing, std::optional<std::string> userId)
{
    auto locating = ProjectManager::rootDirOnWorker();
    ProjectRecentHistory history(co_await locating);
    co_await history.bootstrap(std::move(listing), {});
    co_return co_await history.list(std::move(userId));
}

// The screen always shows its loader, notices and tabs through these, opens projects in the editor (one at a time, whichever
// opener pushed it) and imports through the picker.
ProjectsScreenState::Services requiredServices(ProjectsScreenState::Services services)
{
    // The account service, the open-file service and dropKeyboardFocus are not in this list: the
    // first two are tested for null where they are used, and the constructor fills in the third.
    requireServices("The projects screen", {
        { static_cast<bool>(services.showLoadingDialog), "showLoadingDialog" },
        { static_cast<bool>(services.showSnackBar), "showSnackBar" },
        { static_cast<bool>(services.scrollTabToTop), "scrollTabToTop" },
        { static_cast<bool>(services.debugLog), "debugLog" },
        { static_cast<bool>(services.translate), "translate" },
        { static_cast<bool>(services.pushEditor), "pushEditor" },
        { services.picker != nullptr, "picker" },
        { services.shownEditor != nullptr, "shownEditor" },
        { static_cast<bool>(services.library.listProjects), "listProjects" },
        { static_cast<bool>(services.library.listBundledDemos), "listBundledDemos" },
        { static_cast<bool>(services.library.listDismissedDemos), "listDismissedDemos" },
        { static_cast<bool>(services.library.listRecent), "listRecent" },
    });
    return services;
}

} // namespace

// Refresh passes reach the library through these four functions alone, so a caller can hand in
// others and the state works the same.
ProjectLibraryAccess ProjectLibraryAccess::standard()
{
    ProjectLibraryAccess access;
    access.listProjects = [](bool includeUnassigned) { return ProjectManager::listProjects(includeUnassigned); };
    access.listBundledDemos = [] { return BundledDemoProjects::listBundledDemoProjectAssets(); };
    access.listDismissedDemos = [] { return BundledDemoProjects::listDismissedBundledDemoAssetPaths(); };
    access.listRecent = listStandardRecent;
    return access;
}

// The required services are checked while deps is initialised, before the body can call one. In
// the body the order counts: the session is recorded, listening starts, the cache is tried, and
// the wait for the first frame comes last.
ProjectsScreenState::ProjectsScreenState(ProjectsScreenConfig config, Services services)
    : configuration(config), deps(requiredServices(std::move(services)))
{
    if (! deps.dropKeyboardFocus)
        deps.dropKeyboardFocus = ui::dropKeyboardFocus;
    tab = configuration.demoProjectsOnly ? ProjectLibraryTab::demoProjects : ProjectLibraryTab::browse;
    if (deps.auth != nullptr)
    {
        // Recorded before listening starts, so that handleAuthChanged() can tell a real change
        // from a notification that brings the same session again.
        authGeneration = deps.auth->sessionGeneration();
        authUserId = deps.auth->signedInUserId();
        authSubscription = deps.auth->listen([this] { handleAuthChanged(); });
    }
    // Comes before the first refresh, so a library change made while that refresh runs is heard,
    // and before afterFirstFrame(), which needs the pending path remembered here.
    startListening();

    auto& cache = libraryCache();
    // Both lists must be present and belong to this account. With lists cached for "u1" and "u2"
    // signed in, the test fails and the screen loads from scratch.
    if (cache.userId == signedInUserId() && cache.projects.has_value() && cache.demos.has_value())
    {
        projectList = *cache.projects;
        demos = *cache.demos;
        loading = false;
        // The cached lists are already in place, so they are brought up to date without the
        // blocking loader.
        refresh(! configuration.demoProjectsOnly, false);
    }
    else
    {
        refresh(! configuration.demoProjectsOnly);
    }
    afterFirstFrame();
}

ProjectsScreenState::~ProjectsScreenState()
{
    // Cancelled before anything else is taken down, so coroutines still waiting can tell that the
    // state is going. The timer and the two ProjectManager listeners hold a plain pointer to this
    // object and have to be removed by hand.
    life.cancel();
    if (projectChangeTimer.has_value())
        async::Scheduler::current().cancelTimer(*projectChangeTimer);
    ProjectManager::removeLibraryRevisionListener(libraryListenerId);
    ProjectManager::removeCloudSyncListener(cloudSyncListenerId);
}

void ProjectsScreenState::resetCacheForTesting()
{
    libraryCache() = {};
}

void ProjectsScreenState::startListening()
{
    libraryListenerId = ProjectManager::addLibraryRevisionListener([this](std::int64_t) { handleProjectLibraryChanged(); });
    // The starting point for the first sync callback: what has finished is found by comparing with
    // this set, so a sync already running now is noticed when it ends.
    knownCloudSyncsInFlight = ProjectManager::cloudProjectSyncInFlight();
    cloudSyncListenerId = ProjectManager::addCloudSyncListener([this](const std::set<std::string>& inFlight) {
        handleCloudSyncActivityChanged(inFlight);
    });
    // Read before the stream is joined. afterFirstFrame() takes the initial path only if it still
    // equals this one.
    if (deps.openFiles != nullptr)
        pendingPathWhenListening = deps.openFiles->getInitialPath();
    if (deps.openFiles != nullptr)
        openFileSubscription = deps.openFiles->stream().subscribe([this](const std::string& path) {
            // A path handled from the stream stops being the initial path; left
            // there, this screen's first frame or the next screen (a new
            // sign-in) would import it again.
            deps.openFiles->clearInitialPath(path);
            // Everything the coroutine needs is passed as a parameter, not captured: parameters
            // are copied into the coroutine's frame, while captures live in the lambda object,
            // which is gone by the time the next frame arrives.
            [](ProjectsScreenState* self, std::filesystem::path file, Alive alive) -> async::Task<> {
                co_await async::nextFrame();
                co_await self->importProjectFromIncomingFile(std::move(file));
            }(this, path, life.token());
        });
}

void ProjectsScreenState::afterFirstFrame()
{
    // State and token are parameters here for the same reason as in startListening().
    [](ProjectsScreenState* self, Alive alive) -> async::Task<> {
        co_await async::nextFrame();
        if (self->deps.openFiles == nullptr)
            co_return;
        // A path published after the stream was joined comes from the stream
        // (in a later turn, however late): only the one pending then is ours.
        if (self->pendingPathWhenListening.has_value() && self->deps.openFiles->getInitialPath() == self->pendingPathWhenListening)
            if (auto pending = self->deps.openFiles->takeInitialPath())
                co_await self->importProjectFromIncomingFile(*pending);
    }(this, life.token());
}

// Gives "" both without an account service and when nobody is signed in, so callers and the cache
// need only one form of "no user".
std::string ProjectsScreenState::signedInUserId() const
{
    if (deps.auth == nullptr)
        return {};
    return trimmed(deps.auth->signedInUserId().value_or(""));
}

ProjectsScreenState::Session ProjectsScreenState::currentSession() const
{
    if (deps.auth == nullptr)
        return {};
    return { deps.auth->signedInUserId(), deps.auth->sessionGeneration() };
}

// Both the user and the generation must match, and a missing user counts as "". Thus {none, 3} and
// {"", 3} are the same session, while {"u1", 3} and {"u1", 4} are not, even though the user is.
bool ProjectsScreenState::sameSession(const Session& session) const
{
    const auto now = currentSession();
    return now.generation == session.generation && now.userId.value_or("") == session.userId.value_or("");
}

void ProjectsScreenState::changed()
{
    notifyListeners();
}

void ProjectsScreenState::snack(const std::string& message, widgets::AppPopupTone tone)
{
    deps.showSnackBar(message, tone);
}

void ProjectsScreenState::log(const std::string& line)
{
    deps.debugLog(line);
}

//==============================================================================
// Configuration, account and library changes

void ProjectsScreenState::updateConfig(ProjectsScreenConfig next)
{
    // The old configuration is kept for comparison: scrolling and the refresh on return depend on
    // what changed, not on the new values alone.
    const auto previous = std::exchange(configuration, next);
    // The signal's value means nothing by itself; a value different from the last one asks for one
    // scroll, and only on an active screen.
    if (next.isActive && next.scrollToTopSignal != previous.scrollToTopSignal)
        // Browse shows the Your Projects list.
        deps.scrollTabToTop(tab == ProjectLibraryTab::browse ? ProjectLibraryTab::yourProjects : tab);

    if (! next.isActive)
    {
        // The pending flag stays, so the change is refreshed when the tab shows again.
        if (projectChangeTimer.has_value())
            async::Scheduler::current().cancelTimer(*std::exchange(projectChangeTimer, std::nullopt));
        return;
    }
    // Runs only on the step from inactive to active. The state is tested again after the frame
    // because the screen may have been hidden in the meantime.
    if (! previous.isActive)
        [](ProjectsScreenState* self, Alive alive) -> async::Task<> {
            co_await async::nextFrame();
            // Without a pending change the cloud listing would refresh; it is off.
            if (self->configuration.isActive && self->projectChangeRefreshPending)
                self->scheduleProjectChangeRefresh();
        }(this, life.token());
}

void ProjectsScreenState::handleAuthChanged()
{
    if (deps.auth == nullptr)
        return;
    const auto generation = deps.auth->sessionGeneration();
    const auto user = deps.auth->signedInUserId();
    if (authGeneration == generation && authUserId == user)
        return;
    authGeneration = generation;
    authUserId = user;
    resetForAccountChange();
}

// Drops what belongs to the previous account before anything new is read. A pass still running for
// that account finds its session outdated and stores no lists, and the refresh requested at the
// end makes the drain run once more.
void ProjectsScreenState::resetForAccountChange()
{
    projectList.clear();
    loadedOnce = false;
    stableEntryOrder.clear();
    // The cached user id stays, but without lists the constructor's test fails, so a screen
    // created now does not start with the old account's projects.
    libraryCache().projects.reset();
    libraryCache().demos.reset();
    recent.clear();
    legacyProjects.clear();
    sharedCacheFamilyKeys.clear();
    if (projectChangeTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(projectChangeTimer, std::nullopt));
    projectChangeRefreshPending = false;
    settlingCloudSyncs.clear();
    locationFilter = "*";
    clearSelectionSets();
    recentListLoaded = false;
    changed();

    // This listing works from the project list just emptied. The refresh below starts a newer one,
    // whose higher number makes this one's late result be ignored.
    refreshRecent();
    refresh(true, false);
}

void ProjectsScreenState::handleProjectLibraryChanged()
{
    scheduleProjectChangeRefresh();
}

// Restarts the timer on each call, so a burst of changes leads to one refresh after the last of
// them. The flag is set before the early returns, so a change noted while hidden or during a sync
// is not lost: updateConfig() or the end of the last sync comes back for it.
void ProjectsScreenState::scheduleProjectChangeRefresh()
{
    projectChangeRefreshPending = true;
    if (! configuration.isActive)
        return;
    // The end of the last sync schedules the refresh by itself.
    if (! ProjectManager::cloudProjectSyncInFlight().empty())
        return;
    auto& scheduler = async::Scheduler::current();
    if (projectChangeTimer.has_value())
        scheduler.cancelTimer(*projectChangeTimer);
    projectChangeTimer = scheduler.postAfter(libraryChangeDebounce, [this] {
        // Cleared first, because the timer has fired and its id must not be cancelled later.
        projectChangeTimer.reset();
        // Tested again because the screen may have been hidden or a sync may have begun during the
        // wait. The pending flag then stays set for the next occasion.
        if (! configuration.isActive || ! ProjectManager::cloudProjectSyncInFlight().empty())
            return;
        projectChangeRefreshPending = false;
        finishSettlingRefresh(life.token());
    });
}

async::Task<> ProjectsScreenState::finishSettlingRefresh(Alive alive)
{
    // A copy, since the set can grow while the refresh is awaited. The copied keys remain in
    // settlingCloudSyncs until the refresh is done, so a finished sync counts as settling until
    // the lists have been read again.
    const auto settled = settlingCloudSyncs;
    co_await refresh(true, false);
    // Keys that settled meanwhile wait for the next refresh.
    for (const auto& key : settled)
        settlingCloudSyncs.erase(key);
    changed();
}

// Finds the finished syncs as those known before and now absent. With {a, b} known and {b, c}
// reported, a has finished, and {b, c} becomes the known set. The refresh is then asked for, but
// scheduleProjectChangeRefresh() holds it back while b or c is still running.
void ProjectsScreenState::handleCloudSyncActivityChanged(const std::set<std::string>& inFlight)
{
    std::set<std::string> finished;
    std::set_difference(knownCloudSyncsInFlight.begin(), knownCloudSyncsInFlight.end(), inFlight.begin(), inFlight.end(),
                        std::inserter(finished, finished.end()));
    knownCloudSyncsInFlight = inFlight;
    settlingCloudSyncs.insert(finished.begin(), finished.end());
    changed();
    if (! finished.empty())
        scheduleProjectChangeRefresh();
}

//==============================================================================
// Refresh

async::Task<> ProjectsScreenState::refresh(bool includeCloud, bool showBlockingLoader)
{
    // Requests add up instead of replacing each other: refresh(true, false) and refresh(false,
    // true) made during one pass lead to a single further pass with both options on.
    refreshQueued = true;
    queuedIncludeCloud = queuedIncludeCloud || includeCloud;
    queuedShowBlockingLoader = queuedShowBlockingLoader || showBlockingLoader;
    if (! refreshFuture.has_value())
        refreshFuture = drainProjectRefreshes(life.token());
    // Callers share the handle of the one drain, so awaiting it also waits for passes that others
    // have queued.
    return *refreshFuture;
}

async::Task<> ProjectsScreenState::drainProjectRefreshes(Alive alive)
{
    // Requests made during a pass cost exactly one more pass, however many there were.
    while (refreshQueued)
    {
        // The options are taken and the flag is lowered before the pass suspends. Done afterwards,
        // this would wipe out requests made while the pass ran.
        const bool includeCloud = std::exchange(queuedIncludeCloud, false);
        const bool showBlockingLoader = std::exchange(queuedShowBlockingLoader, false);
        refreshQueued = false;
        co_await refreshOnce(includeCloud, showBlockingLoader, alive);
    }
    // The handle is replaced by the next request, never dropped from inside the drain.
    refreshFuture.reset();
}

async::Task<> ProjectsScreenState::refreshOnce(bool includeCloud, bool showBlockingLoader, Alive alive)
{
    static_cast<void>(includeCloud); // the cloud listing it asks for is off
    ++passCount;
    loadErrorText.reset();
    // The loader appears only when there is nothing to show. Where demos share the list with
    // projects, demos already present are enough to keep it away; with a separate demo tab they do
    // not count.
    if (showBlockingLoader && projectList.empty() && (configuration.demoProjectsTabSeparate || demos.empty()))
        loading = true;
    changed();

    // Taken before the first wait. The account can change at each co_await below, so the session
    // is compared again before results are stored.
    const auto session = currentSession();
    auto demoListing = deps.library.listBundledDemos();
    std::exception_ptr failure;
    try
    {
        auto listing = co_await deps.library.listProjects(false);
        if (sameSession(session))
        {
            projectList = std::move(listing);
            loadedOnce = true;
            // A folder gone from the listing names no tile: its key would
            // hold the screen in selection mode with nothing shown selected.
            std::erase_if(selectedProjectKeys, [this](const std::string& key) {
                return std::none_of(projectList.begin(), projectList.end(),
                                    [&key](const ProjectMeta& project) { return project.directory.string() == key; });
            });

            std::vector<ProjectMeta> legacy;
            // A second listing, this time with unassigned projects included, is made only when an
            // account resolver is set; otherwise legacyProjects ends up empty.
            if (ProjectManager::hasLibraryAccountResolver())
                legacy = co_await deps.library.listProjects(true);
            // The listing above may have suspended, so the earlier session check no longer counts.
            if (sameSession(session))
            {
                legacyProjects = std::move(legacy);

                auto& cache = libraryCache();
                const auto userId = trimmed(session.userId.value_or(""));
                // Demos cached for another user were filtered by that user's projects. Without
                // them the cache is incomplete until refreshDemos() stores a new list.
                if (cache.userId != userId)
                    cache.demos.reset();
                cache.userId = userId;
                cache.projects = projectList;

                // With a tab of their own the demos are not waited for, so a slow demo listing
                // does not hold up the projects, and refreshDemos() logs its own failure. In a
                // shared list they are awaited, and their failure fails the pass.
                if (configuration.demoProjectsTabSeparate)
                    refreshDemos(std::move(demoListing), session, alive);
                else
                    co_await refreshDemos(std::move(demoListing), session, alive);

                if (sameSession(session))
                {
                    // Has to come before the recent listing, since refreshRecentImpl() returns at
                    // once while loading is set.
                    loading = false;
                    changed();
                    co_await refreshRecentImpl(alive);
                    // Cloud off (or the demo screen): no cloud listing to keep.
                    changed();
                    co_await refreshRecentImpl(alive);
                }
            }
        }
    }
    catch (...)
    {
        // On cancellation the state may already be destroyed, so the exception leaves before any
        // member is touched.
        if (alive.isCancelled())
            throw;
        failure = std::current_exception();
    }

    // A failure that belongs to a session since replaced must not empty the new account's lists or
    // show it an error.
    if (failure != nullptr && sameSession(session))
    {
        projectList.clear();
        demos.clear();
        loadErrorText = friendlyLoadError(failure);
    }
    loading = false;
    changed();
}

// Offers the bundled demos that are neither imported nor dismissed. With demos A, B and C, a
// project made from A and B dismissed, only C is left. It reads projectList, so the pass stores
// its projects before calling this.
async::Task<> ProjectsScreenState::refreshDemos(async::Task<std::vector<BundledDemoProjectAsset>> listing, Session session, Alive alive)
{
    try
    {
        auto assets = co_await listing;
        const auto dismissed = co_await deps.library.listDismissedDemos();
        if (! sameSession(session))
            co_return;
        std::set<std::string> imported;
        for (const auto& project : projectList)
            if (project.bundledDemoAssetPath.has_value())
                imported.insert(*project.bundledDemoAssetPath);
        std::erase_if(assets, [&](const BundledDemoProjectAsset& asset) {
            return imported.count(asset.assetPath) != 0 || dismissed.count(asset.assetPath) != 0;
        });
        demos = std::move(assets);
        libraryCache().demos = demos;
        changed();
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        // The caller awaits this task when demos share the list, so the error is passed on to fail
        // the pass. With a separate tab it ends here, in the log.
        if (! configuration.demoProjectsTabSeparate)
            throw;
        log("Demo project preload failed: " + async::describeError(std::current_exception()));
    }
}

std::string ProjectsScreenState::friendlyLoadError(const std::exception_ptr& failure)
{
    // The folders of the application and of the documents, and the
    // preferences file, are the file system's here: a failure of any of them
    // fails as a file-system error, with an error number or without one (a
    // check of the library's own, such as a copy that did not verify).
    if (failureErrorNumber(failure) != 0 || async::isOfType<FileSystemError>(failure))
        return "Projects are temporarily unavailable on this device. Please try again in a moment.";
    return "We couldn't load your projects right now. Please try again.";
}

// Does nothing while loading, because the pass that is loading lists the recent projects itself
// once it has the projects.
async::Task<> ProjectsScreenState::refreshRecent()
{
    if (configuration.demoProjectsOnly || loading)
        return async::Task<>::completed();
    return refreshRecentImpl(life.token());
}

async::Task<> ProjectsScreenState::refreshRecentImpl(Alive alive)
{
    if (configuration.demoProjectsOnly || loading)
        co_return;
    const auto session = currentSession();
    // A listing can outlast one started after it, which read the newer history.
    const int listing = ++recentListingsStarted;
    bool failed = false;
    try
    {
        auto entries = co_await deps.library.listRecent(projectList, session.userId);
        if (listing != recentListingsStarted)
            co_return;
        if (sameSession(session))
        {
            recent = std::move(entries);
            recentErrorText.reset();
            recentListLoaded = true;
            changed();
        }
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        failed = true;
    }
    // Only the newest listing may report a failure; an older one would otherwise wipe out entries
    // that a later listing has delivered.
    if (failed && listing == recentListingsStarted && currentSession().generation == session.generation)
    {
        recent.clear();
        recentListLoaded = true;
        recentErrorText = "Recent history is unavailable. Your projects are available in Browse.";
        changed();
    }
}

//==============================================================================
// Tabs, search, sort and selection

std::vector<ProjectLibraryTab> ProjectsScreenState::visibleTabs() const
{
    return visibleLibraryTabs(configuration.demoProjectsOnly, cloudProjectsFeatureEnabled());
}

// A tab that is not on offer is replaced by the first visible one, so at least one tab must be
// visible. A real change ends selection, since the selected items belong to the tab being left.
void ProjectsScreenState::setLibraryTab(ProjectLibraryTab next, bool animatePage)
{
    const auto tabs = visibleTabs();
    if (std::find(tabs.begin(), tabs.end(), next) == tabs.end())
        next = tabs.front();
    if (next == tab)
        return;
    deps.dropKeyboardFocus();
    tab = next;
    selectionModeOn = false;
    clearSelectionSets();
    // Remembers the page the pager is to travel to. If the tabs are Recent and Browse in that
    // order, choosing Browse stores 1. A change that came from the pager itself passes false, as
    // the page is already there.
    if (animatePage)
        pendingPageIndex = static_cast<int>(std::find(tabs.begin(), tabs.end(), next) - tabs.begin());
    changed();
    if (next == ProjectLibraryTab::recent)
        refreshRecent();
}

// While a page is awaited, pages passed on the way are ignored: travelling from 0 to 2, the report
// of 1 does nothing and that of 2 ends the wait. Without this the tab would jump to the page in
// between. With nothing awaited, the reported page decides the tab.
void ProjectsScreenState::handleLibraryPageChanged(int page)
{
    if (pendingPageIndex.has_value())
    {
        if (*pendingPageIndex == page)
            pendingPageIndex.reset();
        return;
    }
    const auto tabs = visibleTabs();
    if (page < 0 || page >= static_cast<int>(tabs.size()))
        return;
    setLibraryTab(tabs[static_cast<std::size_t>(page)], false);
}

void ProjectsScreenState::handleLibraryPagerSettled(int page)
{
    // Dropped even if the awaited page was not reached, so an animation that was interrupted
    // leaves the tab on the page where the pager came to rest.
    pendingPageIndex.reset();
    handleLibraryPageChanged(page);
}

void ProjectsScreenState::setSearchText(std::string text)
{
    search = std::move(text);
    // A trimmed, lower-case form beside the text as typed: "  Mix " gives "mix". The list filter
    // receives the typed text.
    lastSearchQuery = lowerAscii(trimmed(search));
    changed();
}

void ProjectsScreenState::setSortMode(ProjectSortMode mode)
{
    sort = mode;
    changed();
}

// Showing the thumbnails leaves selection mode and forgets the selected demos; hiding them changes
// no selection.
void ProjectsScreenState::setShowDemoThumbnails(bool show)
{
    demoThumbnails = show;
    if (show)
    {
        selectionModeOn = false;
        selectedDemoIds.clear();
    }
    changed();
}

// The result points at this object's own lists instead of copying them. Build it anew for each use
// and do not keep it across a wait, where a refresh could replace their contents.
ProjectLibraryListInputs ProjectsScreenState::listInputs() const
{
    ProjectLibraryListInputs inputs;
    inputs.projects = &projectList;
    inputs.sharedCacheFamilyKeys = &sharedCacheFamilyKeys;
    inputs.bundledDemos = &demos;
    inputs.searchText = search;
    inputs.locationFilter = locationFilter;
    inputs.availableLocationIds.clear();
    for (const auto& location : availableCloudDestinations())
        inputs.availableLocationIds.push_back(location.id);
    inputs.sortMode = sort;
    inputs.demoProjectsOnly = configuration.demoProjectsOnly;
    inputs.signedInUserId = signedInUserId();
    return inputs;
}

std::vector<ProjectListEntry> ProjectsScreenState::visibleEntriesForTab(ProjectLibraryTab which)
{
    // The namespace is spelled out because the member of the same name hides the free function.
    // The stable order is handed in on each call and lasts until the account changes.
    return tramelo::visibleEntriesForTab(which, listInputs(), stableEntryOrder);
}

std::vector<RecentListEntry> ProjectsScreenState::visibleRecentEntries() const
{
    return tramelo::visibleRecentEntries(recent, listInputs(), configuration.demoProjectsTabSeparate);
}

const ProjectMeta* ProjectsScreenState::recentLocalFor(const RecentProjectReference& entry) const
{
    return tramelo::recentLocalFor(entry, projectList);
}

std::vector<ProjectListEntry> ProjectsScreenState::visibleEntries()
{
    // Browse has no entries under its own name; it stands for the Your Projects list, as it does
    // for scrolling in updateConfig().
    return visibleEntriesForTab(tab == ProjectLibraryTab::browse ? ProjectLibraryTab::yourProjects : tab);
}

void ProjectsScreenState::clearSelectionSets()
{
    selectedProjectKeys.clear();
    selectedDemoIds.clear();
}

// Counts projects, not tiles: a selected family of three members and one demo make 4.
int ProjectsScreenState::selectedEntryCount() const noexcept
{
    return static_cast<int>(selectedProjectKeys.size() + selectedDemoIds.size());
}

void ProjectsScreenState::toggleSelectionMode()
{
    if (tab == ProjectLibraryTab::sharedWithMe || tab == ProjectLibraryTab::recent)
        return;
    if (selectionMode())
        clearSelection();
    else
    {
        selectionModeOn = true;
        changed();
    }
}

void ProjectsScreenState::clearSelection()
{
    // Nothing to clear means no notification, which spares the listeners a needless rebuild.
    if (! selectionModeOn && selectedEntryCount() == 0)
        return;
    selectionModeOn = false;
    clearSelectionSets();
    changed();
}

bool ProjectsScreenState::isSelected(const ProjectMeta& project) const
{
    // The directory path is the project's key in every selection method, and refreshOnce()
    // compares the same string when it removes keys of vanished folders.
    return selectedProjectKeys.count(project.directory.string()) != 0;
}

void ProjectsScreenState::toggleSelection(const ProjectMeta& project)
{
    const auto key = project.directory.string();
    // erase() returns how many keys it removed; 0 means the project was not selected, so it is
    // added.
    if (selectedProjectKeys.erase(key) == 0)
        selectedProjectKeys.insert(key);
    changed();
}

bool ProjectsScreenState::isFamilySelected(const ProjectFamilyGroup& family) const
{
    // True only when every member is selected, and also for a family without members, as all_of is
    // true for an empty range.
    return std::all_of(family.members().begin(), family.members().end(), [this](const ProjectMeta& m) { return isSelected(m); });
}

void ProjectsScreenState::toggleFamilySelection(const ProjectFamilyGroup& family)
{
    // Decided once, before the loop alters the selection. With one of three members selected the
    // family does not count as selected, so the first toggle selects all three and the next one
    // clears them.
    const bool selected = isFamilySelected(family);
    for (const auto& member : family.members())
    {
        if (selected)
            selectedProjectKeys.erase(member.directory.string());
        else
            selectedProjectKeys.insert(member.directory.string());
    }
    changed();
}

bool ProjectsScreenState::isFamilyExpanded(const ProjectFamilyGroup& family) const
{
    const auto id = family.familyId();
    return id.has_value() && expandedFamilies.count(*id) != 0;
}

void ProjectsScreenState::toggleFamilyExpansion(const ProjectFamilyGroup& family)
{
    const auto id = family.familyId();
    // A family without an id has no key to remember it by, and one with a single member has
    // nothing to unfold.
    if (! id.has_value() || family.members().size() <= 1)
        return;
    if (expandedFamilies.erase(*id) == 0)
        expandedFamilies.insert(*id);
    changed();
}

bool ProjectsScreenState::isBundledDemoSelected(const BundledDemoProjectAsset& demo) const
{
    return selectedDemoIds.count(demo.assetPath) != 0;
}

void ProjectsScreenState::toggleBundledDemoSelection(const BundledDemoProjectAsset& demo)
{
    if (selectedDemoIds.erase(demo.assetPath) == 0)
        selectedDemoIds.insert(demo.assetPath);
    changed();
}

bool ProjectsScreenState::allVisibleProjectsSelected()
{
    const auto entries = visibleEntries();
    // Tested apart because all_of would call an empty list fully selected.
    if (entries.empty())
        return false;
    return std::all_of(entries.begin(), entries.end(), [this](const ProjectListEntry& entry) {
        if (entry.bundledDemo.has_value())
            return isBundledDemoSelected(*entry.bundledDemo);
        // An entry with neither a demo nor a family holds nothing to select, so it does not stand
        // in the way of a true result.
        return ! entry.family.has_value() || isFamilySelected(*entry.family);
    });
}

void ProjectsScreenState::selectAllVisible()
{
    if (tab == ProjectLibraryTab::sharedWithMe || tab == ProjectLibraryTab::recent)
        return;
    const auto entries = visibleEntries();
    // The selection is replaced, not extended: items selected earlier that the search or filter
    // now hides are dropped. A visible family of three and one demo leave three project keys and
    // one demo id.
    clearSelectionSets();
    for (const auto& entry : entries)
    {
        if (entry.bundledDemo.has_value())
            selectedDemoIds.insert(entry.bundledDemo->assetPath);
        if (entry.family.has_value())
            for (const auto& member : entry.family->members())
                selectedProjectKeys.insert(member.directory.string());
    }
    changed();
}

} // namespace tramelo
