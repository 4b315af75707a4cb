#pragma once

// The projects screen's state, apart from its views: the local library of the
// signed-in account, the demos on offer, the Recent list, the current tab,
// search, sort and selection, and the flows that open and import projects.
//
// One object per shown screen, message thread only. Views render from it and
// rebuild when it notifies. Asynchronous flows hold a token of the state's
// life: after every wait they stop when the state is gone, and flows that work
// for an account also stop when the session generation or the signed-in user
// changed. Passes of the library refresh never overlap: requests made during a
// pass are merged into one further pass.
//
// Cloud features stay off until the cloud listing exists: no cloud tab, entry
// or menu entry shows, and the cloud steps of the flows do nothing.

#include "app/helpers/project_library/bundled_demo_projects.h"
#include "app/helpers/project_library/project_recent_history.h"
#include "app/screens/projects/project_editor_route.h"
#include "app/screens/projects/project_file_picker.h"
#include "app/screens/projects/project_library_entries.h"
#include "app/screens/projects/shown_project_editor.h"
#include "app/ui/change_notifier.h"
#include "app/widgets/app_popup_tone.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/subscription.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

class AuthService;
class OpenTrameloService;

// What the shell gives the screen; a new one on every rebuild of the shell.
struct ProjectsScreenConfig
{
    int scrollToTopSignal = 0;
    bool demoProjectsOnly = false;
    bool isActive = true;
    bool demoProjectsTabSeparate = true;
    bool drawsHomeBackground = false;
    // The library's selection serves its bulk delete, which is not built yet:
    // until the shell offers it, nothing enters a selection, and a press held
    // on a tile is the tap it has always been.
    bool offersSelection = false;
};

// Where a new project goes: the workspace id ("" for the personal location).
struct CloudProjectLocation
{
    std::string id;
    std::optional<std::string> organizationId;
};

// The library calls of a refresh; the standard ones go to the project library.
struct ProjectLibraryAccess
{
    std::function<async::Task<std::vector<ProjectMeta>>(bool includeUnassigned)> listProjects;
    std::function<async::Task<std::vector<BundledDemoProjectAsset>>()> listBundledDemos;
    std::function<async::Task<std::set<std::string>>()> listDismissedDemos;
    // The Recent entries of the user, the history bootstrapped from the listing first.
    std::function<async::Task<std::vector<RecentProjectReference>>(std::vector<ProjectMeta> listing, std::optional<std::string> userId)>
        listRecent;

    static ProjectLibraryAccess standard();
};

class ProjectsScreenState : public ui::ChangeNotifier
{
public:
    // Closes the one dialog it was returned for.
    using LoadingDialogCloser = std::function<void()>;

    struct Services
    {
        AuthService* auth = nullptr;               // none: signed out
        OpenTrameloService* openFiles = nullptr;   // none: no incoming files
        ProjectLibraryAccess library = ProjectLibraryAccess::standard();
        std::shared_ptr<ProjectFilePicker> picker;
        // The editor on screen, shared with the shell's other openers.
        ShownProjectEditor* shownEditor = nullptr;
        // Required: every library call, shownEditor, picker, showLoadingDialog, showSnackBar, pushEditor,
        // scrollTabToTop, debugLog and translate (ProjectsScreen gives its own when unset).
        std::function<LoadingDialogCloser(const std::string& message)> showLoadingDialog;
        std::function<void(const std::string& message, widgets::AppPopupTone tone)> showSnackBar;
        ProjectEditorRoutePusher pushEditor;
        // Scrolls the list of the tab to offset 0 (the view knows its scroll positions).
        std::function<void(ProjectLibraryTab tab)> scrollTabToTop;
        // Writes a line to the debug log.
        std::function<void(const std::string& line)> debugLog;
        // Translates an English text for messages built here.
        std::function<std::string(std::string_view text)> translate;
        // Takes keyboard focus from the focused control (the search field)
        // before a tab change (unset: JUCE's focused component gives it away).
        std::function<void()> dropKeyboardFocus;
    };

    ProjectsScreenState(ProjectsScreenConfig config, Services services);
    ~ProjectsScreenState() override;
    ProjectsScreenState(const ProjectsScreenState&) = delete;
    ProjectsScreenState& operator=(const ProjectsScreenState&) = delete;

    static constexpr std::chrono::milliseconds libraryChangeDebounce { 200 };
    static constexpr std::chrono::milliseconds importDialogSettle { 200 };
    static constexpr std::chrono::milliseconds editorPushSettle { 300 };

    //==== Lifecycle
    const ProjectsScreenConfig& config() const noexcept { return configuration; }
    // The shell rebuilt the screen with a new configuration.
    void updateConfig(ProjectsScreenConfig next);
    // Drops the process-wide cache of the last lists (tests only).
    static void resetCacheForTesting();

    //==== Library
    const std::vector<ProjectMeta>& projects() const noexcept { return projectList; }
    bool isLoading() const noexcept { return loading; }
    const std::optional<std::string>& loadError() const noexcept { return loadErrorText; }
    bool libraryLoadedOnce() const noexcept { return loadedOnce; }
    const std::vector<BundledDemoProjectAsset>& bundledDemos() const noexcept { return demos; }
    const std::vector<RecentProjectReference>& recentProjects() const noexcept { return recent; }
    const std::optional<std::string>& recentError() const noexcept { return recentErrorText; }
    bool recentLoaded() const noexcept { return recentListLoaded; }
    // The Recent entries the tab lists (searched and sorted), and the library
    // project an entry stands for.
    std::vector<RecentListEntry> visibleRecentEntries() const;
    const ProjectMeta* recentLocalFor(const RecentProjectReference& entry) const;
    std::string signedInUserId() const;
    bool cloudProjectsFeatureEnabled() const noexcept { return false; }

    // Requests a pass; completes when the drain that serves it has finished.
    async::Task<> refresh(bool includeCloud = false, bool showBlockingLoader = true);
    async::Task<> refreshRecent();
    // Passes run since creation (every pass, finished or not).
    int refreshPassCount() const noexcept { return passCount; }
    // The user's text of a failed pass, told by the failure's type, never by
    // its wording, which the system may word otherwise or name a path in.
    static std::string friendlyLoadError(const std::exception_ptr& failure);

    //==== Tabs, search, sort
    std::vector<ProjectLibraryTab> visibleTabs() const;
    ProjectLibraryTab libraryTab() const noexcept { return tab; }
    // A tab that is not visible becomes the first visible one.
    void setLibraryTab(ProjectLibraryTab next, bool animatePage = true);
    const std::optional<int>& pendingPage() const noexcept { return pendingPageIndex; }
    void handleLibraryPageChanged(int page);
    // The pages came to rest on a page. A drag may have taken over a tab
    // change's move and left them short of its page: the wait for that page
    // ends, and the tab is the page in view.
    void handleLibraryPagerSettled(int page);
    const std::string& searchText() const noexcept { return search; }
    void setSearchText(std::string text);
    ProjectSortMode sortMode() const noexcept { return sort; }
    void setSortMode(ProjectSortMode mode);
    bool showDemoThumbnails() const noexcept { return demoThumbnails; }
    void setShowDemoThumbnails(bool show);

    std::vector<ProjectListEntry> visibleEntriesForTab(ProjectLibraryTab which);
    std::vector<ProjectListEntry> visibleEntries();

    //==== Selection
    int selectedEntryCount() const noexcept;
    bool selectionMode() const noexcept { return selectionModeOn || selectedEntryCount() > 0; }
    void toggleSelectionMode();
    void clearSelection();
    bool isSelected(const ProjectMeta& project) const;
    void toggleSelection(const ProjectMeta& project);
    bool isFamilySelected(const ProjectFamilyGroup& family) const;
    void toggleFamilySelection(const ProjectFamilyGroup& family);
    bool isFamilyExpanded(const ProjectFamilyGroup& family) const;
    void toggleFamilyExpansion(const ProjectFamilyGroup& family);
    bool isBundledDemoSelected(const BundledDemoProjectAsset& demo) const;
    void toggleBundledDemoSelection(const BundledDemoProjectAsset& demo);
    bool allVisibleProjectsSelected();
    void selectAllVisible();

    //==== Opening and imports
    // Drops the request while another open is being prepared; failures pass to the caller.
    async::Task<> openProject(std::filesystem::path folder,
                              bool checkCloud = true,
                              std::optional<AudioEditorInitialAction> initialAction = std::nullopt);
    bool isPreparingOpen() const noexcept { return openingToken != nullptr; }
    // A project editor is on screen, whichever opener pushed it.
    bool editorShown() const noexcept { return deps.shownEditor->isShown(); }
    // Opens the entry's library project; with the cloud listing off, an entry
    // without one opens nothing (the Recent tab does not list it).
    async::Task<> openRecent(RecentProjectReference entry);
    // What a tap on a tile or a Recent entry starts: the open, and when it
    // fails (the folder gone, its document unreadable) the error said and the
    // list refreshed, so the tile of a vanished project goes.
    async::Task<> openTappedProject(std::filesystem::path folder);
    async::Task<> openTappedRecent(RecentProjectReference entry);
    // None when cancelled or while a picker is already open.
    async::Task<std::optional<std::vector<std::filesystem::path>>> pickFilesSafely();
    bool isPickingFiles() const noexcept { return pickingFiles; }
    // The import button: pick, then import the picked bundle without waiting.
    async::Task<> importFromPicker();
    async::Task<> importProjectFromFile(std::filesystem::path bundle);
    async::Task<> importBundledDemoAndOpen(BundledDemoProjectAsset demo);
    async::Task<> importProjectFromIncomingFile(std::filesystem::path file);
    async::Task<> importAudioFileAsNewProject(std::filesystem::path file);
    static bool isIncomingAudioFile(const std::filesystem::path& path);
    static std::string safeIncomingAudioFileName(const std::string& fileName);

    // Where new projects go. With the cloud off only the personal location
    // exists, so nothing is asked.
    async::Task<std::optional<CloudProjectLocation>> chooseCreationLocation();
    bool canCreateInLocation(const std::string& locationId) const;
    // The locations the account can reach now, the personal one first.
    std::vector<CloudProjectLocation> availableCloudDestinations() const;

private:
    struct Session
    {
        std::optional<std::string> userId;
        std::int64_t generation = 0;
    };

    using Alive = async::CancellationToken;

    Session currentSession() const;
    bool sameSession(const Session& session) const;
    void changed();
    void startListening();
    void afterFirstFrame();
    void handleAuthChanged();
    void resetForAccountChange();
    void handleProjectLibraryChanged();
    void scheduleProjectChangeRefresh();
    void handleCloudSyncActivityChanged(const std::set<std::string>& inFlight);
    void clearSelectionSets();
    ProjectLibraryListInputs listInputs() const;

    async::Task<> drainProjectRefreshes(Alive alive);
    async::Task<> refreshOnce(bool includeCloud, bool showBlockingLoader, Alive alive);
    async::Task<> refreshDemos(async::Task<std::vector<BundledDemoProjectAsset>> listing, Session session, Alive alive);
    async::Task<> refreshRecentImpl(Alive alive);
    async::Task<> finishSettlingRefresh(Alive alive);
    async::Task<> openProjectImpl(std::filesystem::path folder, bool checkCloud, std::optional<AudioEditorInitialAction> initialAction, Alive alive);
    async::Task<> reportFailedOpen(async::Task<> opening, Session session, Alive alive);
    async::Task<> pushEditorImpl(std::filesystem::path folder, std::optional<AudioEditorInitialAction> initialAction, Alive alive);
    async::Task<> openImportedProject(std::filesystem::path folder, Session session, Alive alive);
    // Waits until the editor on screen has closed, whichever opener pushed
    // it; false when the session changed meanwhile.
    async::Task<bool> untilEditorClosed(Session session, Alive alive);
    async::Task<std::optional<AudioEditorExitAction>> pushEditorRoute(ProjectEditorHandOff handOff);
    async::Task<> importBundle(std::filesystem::path bundle, Alive alive);
    async::Task<> importDemo(BundledDemoProjectAsset demo, Alive alive);
    async::Task<> importAudio(std::filesystem::path file, Alive alive);
    async::Task<> runImport(std::string loadingMessage, std::function<async::Task<std::filesystem::path>()> makeProject,
                            Alive alive);
    async::Task<std::filesystem::path> createProjectFromAudio(std::filesystem::path file, CloudProjectLocation location);
    async::Task<std::optional<std::vector<std::filesystem::path>>> pickFiles(Alive alive);
    async::Task<> importPicked(Alive alive);
    LoadingDialogCloser showLoading(const std::string& message);
    std::string translated(std::string_view text) const;
    void snack(const std::string& message, widgets::AppPopupTone tone = widgets::AppPopupTone::info);
    void log(const std::string& line);

    ProjectsScreenConfig configuration;
    Services deps;
    async::CancellationSource life;

    // Session tracking.
    std::optional<std::int64_t> authGeneration;
    std::optional<std::string> authUserId;
    ui::ChangeNotifier::Subscription authSubscription;

    // Library and Recent.
    std::vector<ProjectMeta> projectList;
    std::vector<ProjectMeta> legacyProjects;
    bool loading = true;
    std::optional<std::string> loadErrorText;
    bool loadedOnce = false;
    std::vector<BundledDemoProjectAsset> demos;
    std::vector<RecentProjectReference> recent;
    std::optional<std::string> recentErrorText;
    bool recentListLoaded = false;
    // Recent listings started; only the latest writes what it read.
    int recentListingsStarted = 0;
    std::map<std::string, std::string> sharedCacheFamilyKeys;

    // Refresh scheduling.
    std::optional<async::Task<>> refreshFuture;
    bool refreshQueued = false;
    bool queuedIncludeCloud = false;
    bool queuedShowBlockingLoader = false;
    int passCount = 0;
    std::optional<async::Scheduler::TimerId> projectChangeTimer;
    bool projectChangeRefreshPending = false;
    std::set<std::string> knownCloudSyncsInFlight;
    std::set<std::string> settlingCloudSyncs;
    int libraryListenerId = 0;
    int cloudSyncListenerId = 0;
    async::Subscription openFileSubscription;
    // The pending path as the stream was joined: one published later comes from the stream.
    std::optional<std::string> pendingPathWhenListening;

    // View state.
    ProjectLibraryTab tab = ProjectLibraryTab::yourProjects;
    std::optional<int> pendingPageIndex;
    std::string search;
    std::string lastSearchQuery;
    ProjectSortMode sort = ProjectSortMode::recent;
    StableEntryOrder stableEntryOrder;
    std::set<std::string> selectedProjectKeys;
    std::set<std::string> selectedDemoIds;
    std::set<std::string> expandedFamilies;
    bool selectionModeOn = false;
    bool demoThumbnails = true;
    std::string locationFilter = "*";

    // Running operations.
    bool pickingFiles = false;
    std::shared_ptr<int> openingToken;
};

} // namespace tramelo
