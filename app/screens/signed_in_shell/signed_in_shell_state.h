#pragma once

// The signed-in shell's state, apart from its view: the tab shown, the count
// of reselections every page receives, the screen events sent on tab changes,
// the switch to the projects tab when an app link brings a project
// destination, and the entry-content runs. Lives on the message thread; the
// view rebuilds when onChanged is called.

#include "app/helpers/app_links/open_tramelo_service.h"
#include "app/helpers/app_links/project_invitation_destinations.h"
#include "app/helpers/telemetry/feedback_service.h"
#include "app/screens/projects/project_editor_route.h"
#include "app/screens/projects/shown_project_editor.h"
#include "app/screens/signed_in_shell/entry_content_runner.h"
#include "app/screens/signed_in_shell/shell_notices.h"
#include "app/ui/drop_keyboard_focus.h"
#include "app/ui/route_result.h"
#include "app/widgets/loading_dialog.h"
#include "app/widgets/tramelo_main_tab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AuthService;
class AppUserService;

// Where a new project is made: the personal library has empty ids.
struct ProjectLocation
{
    std::string workspaceId;
    std::string organizationId;
    std::string label = "Personal";
};

// The project library operations the create flow uses (all required); ProjectManager's by default.
struct ShellProjectFiles
{
    std::function<async::Task<std::filesystem::path>(std::string name, ProjectLocation location)> createDir;
    std::function<async::Task<std::string>(std::filesystem::path folder)> ensureId;
    // Removes a folder createDir made for a project the flow then failed to finish.
    std::function<async::Task<>(std::filesystem::path folder)> discardDir;
    std::function<void()> notifyLibraryChanged;

    static ShellProjectFiles fromProjectManager();
};

// Opens the editor as a route above the context's navigator; the result
// completes when that route is closed.
using ShellEditorOpener = std::function<ui::RouteResult<bool>(juce::Component& context, ProjectEditorHandOff handOff)>;

class SignedInShellState
{
public:
    struct Dependencies
    {
        // Required: the session a new project is made for and the home tab's feedback is sent with.
        AuthService* auth = nullptr;
        ShellProjectFiles projectFiles = ShellProjectFiles::fromProjectManager();
        // Required: the editor route a new project opens in; the SignedInShell gives its own.
        ShellEditorOpener openEditor;
        // Required: the editor on screen, shared with the projects screens; the
        // SignedInShell gives its own. A new project opens once it closed.
        ShownProjectEditor* shownEditor = nullptr;
        // The profile whose changes run the entry content again, and whose
        // account age decides which announcements show.
        AppUserService* appUser = nullptr;
        ShellNotices::Services notices;
        // Required: where the home tab's feedback goes (its Submit is always shown).
        std::shared_ptr<FeedbackService> feedback = defaultFeedbackService();
        ProjectInvitationDestinations* destinations = nullptr;
        OpenTrameloService* links = nullptr; // none: no incoming links
        // Required: the screen name sent to analytics for each tab change.
        std::function<void(const std::string& screenName)> trackScreen = defaultTrackScreen;
        // Required: takes keyboard focus from the focused control before a tab change.
        std::function<void()> dropKeyboardFocus = ui::dropKeyboardFocus;
        // Required: whether the shell's route is the top-most one (no editor
        // or dialog over it). SignedInShell answers it from its navigators
        // when none is given; a missing one throws std::invalid_argument.
        std::function<bool()> isTopRoute;
        // What runs on entry; none: the welcome tour, update prompt and announcements, in order.
        EntryContentRunner::Sequence entryContent;
        // Required: rebuilds the view; the SignedInShell gives its own.
        std::function<void()> onChanged;
    };

    explicit SignedInShellState(Dependencies dependencies);
    ~SignedInShellState();
    SignedInShellState(const SignedInShellState&) = delete;
    SignedInShellState& operator=(const SignedInShellState&) = delete;

    static const char* screenName(widgets::TrameloMainTab tab) noexcept;

    widgets::TrameloMainTab currentTab() const noexcept { return tab; }
    int tabReselectCount() const noexcept { return reselectCount; }

    // The rail's tab callback: another tab shows and is tracked after the next
    // frame; the current one again raises the reselect count only.
    void setTab(widgets::TrameloMainTab next);
    // Runs the entry content again, one run at a time.
    void requestEntryContent() { entryRunner.request(); }

    // The view the state's dialogs and notices show over; the shell sets it.
    void attachView(juce::Component* view) { shellView = view; }
    // Closes what the shell opened on the root navigator (the tour, a notice's
    // prompt), which outlives it; the shell calls it as it goes, while its views
    // are still whole. Their waits end on a later turn and find the shell gone.
    void closeOwnDialogs();

    bool isCreatingProject() const noexcept { return creatingProject; }
    // The rail's create action: makes an untitled project in the personal
    // library and opens it in the editor, under a loading dialog. Ends
    // quietly when the session or the user changes meanwhile, or the shell
    // goes; a failure is passed on after the clean-up.
    async::Task<> createMusicProject();

    // How long the loading dialog shows before the project is made.
    static constexpr int creationSettleMs = 300;

    static void defaultTrackScreen(const std::string& screenName);
    static std::shared_ptr<FeedbackService> defaultFeedbackService();

    // The home composer's submit: sends as the signed-in user, then thanks
    // the user; a failure is passed on to the composer.
    async::Task<> submitHomeFeedback(FeedbackCategory category, std::string message, bool allowEmailContact);

    ShellNotices& getNotices() noexcept { return *notices; }

    // The welcome tour: shown once per shell to a user who has not seen it,
    // first of the entry content; the other notices wait while it shows.
    async::Task<> maybePresentRemoteWelcome();
    bool isRemoteWelcomePresented() const noexcept { return remoteWelcomePresented; }
    bool isRemoteWelcomeVisible() const noexcept { return remoteWelcomeVisible; }
    // The tour while it is on screen, else none.
    juce::Component* getRemoteWelcomeScreen() const noexcept { return welcomeScreen.getComponent(); }

private:
    void afterFirstFrame();
    void trackSelectedTab();
    void handleProjectDestination();
    void handleIncomingUrl(const std::string& url);
    void changed();
    async::Task<> initializeEntryContent();
    void handleAppUserChanged();
    std::optional<std::chrono::system_clock::time_point> accountCreatedAt() const;
    async::Task<> runProjectCreation(std::function<bool()> isCurrentCreation, std::shared_ptr<widgets::LoadingDialogHandle> dialog);

    Dependencies deps;
    juce::Component::SafePointer<juce::Component> shellView;
    juce::Component::SafePointer<juce::Component> welcomeScreen;
    bool creatingProject = false;
    bool remoteWelcomePresented = false, remoteWelcomeVisible = false;
    widgets::TrameloMainTab tab = widgets::TrameloMainTab::projects;
    std::optional<widgets::TrameloMainTab> lastTrackedTab;
    int reselectCount = 0;
    std::unique_ptr<ShellNotices> notices;
    EntryContentRunner entryRunner;
    ui::ChangeNotifier::Subscription appUserSubscription;
    ui::ChangeNotifier::Subscription destinationSubscription;
    async::Subscription urlSubscription;
    std::shared_ptr<SignedInShellState*> alive;
};

} // namespace tramelo
