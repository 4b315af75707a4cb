#include "app/screens/signed_in_shell/signed_in_shell_state.h"

#include "app/config/cloud_features.h"
#include "embedding/common/required_services.h"
#include "app/core/analytics/analytics_service.h"
#include "app/core/debug_log.h"
#include "app/helpers/app_links/incoming_tramelo_url.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/providers/app_user_service.h"
#include "app/screens/signed_in_shell/remote_welcome_onboarding_screen.h"
#include "app/ui/navigator.h"
#include "app/config/app_api_config.h"
#include "app/core/http_client.h"
#include "app/ui/tr.h"
#include "app/widgets/app_snack_bar.h"
#include "embedding/async/async_error.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/waits.h"

namespace tramelo
{
using widgets::TrameloMainTab;

namespace
{
std::optional<std::string> signedInUserId(const AuthService& auth)
{
    if (const auto user = auth.signedInUser())
        return user->userId;
    return std::nullopt;
}
} // namespace

ShellProjectFiles ShellProjectFiles::fromProjectManager()
{
    ShellProjectFiles files;
    files.createDir = [](std::string name, ProjectLocation location) {
        return ProjectManager::createNewProjectDir(std::move(name), location.organizationId, location.workspaceId);
    };
    files.ensureId = [](std::filesystem::path folder) { return ProjectManager::ensureProjectId(std::move(folder)); };
    files.discardDir = [](std::filesystem::path folder) { return ProjectManager::deleteProject(std::move(folder)); };
    files.notifyLibraryChanged = [] { ProjectManager::notifyProjectLibraryChanged(); };
    return files;
}

std::shared_ptr<FeedbackService> SignedInShellState::defaultFeedbackService()
{
    FeedbackService::Dependencies d;
    d.http = std::make_shared<CurlHttpClient>();
    d.apiBaseUrl = [] { return AppApiConfig::apiBaseUrl(); };
    return std::make_shared<FeedbackService>(std::move(d));
}

async::Task<> SignedInShellState::submitHomeFeedback(FeedbackCategory category, std::string message, bool allowEmailContact)
{
    FeedbackSubmissionRequest request;
    request.category = category;
    request.source = FeedbackSource::home;
    request.message = std::move(message);
    request.allowEmailContact = allowEmailContact;
    const std::weak_ptr<SignedInShellState*> weak = alive;
    const auto service = deps.feedback;
    co_await service->submit(*deps.auth, std::move(request));
    if (! weak.expired() && shellView != nullptr)
        widgets::showAppSnackBar(shellView.getComponent(), "Thank you for your submission!");
}

void SignedInShellState::defaultTrackScreen(const std::string& screenName)
{
    AnalyticsService::shared().trackScreen(screenName);
}

SignedInShellState::SignedInShellState(Dependencies dependencies)
    : deps(std::move(dependencies)),
      notices(std::make_unique<ShellNotices>(deps.notices,
                                             ShellNotices::Hooks { [this] { return shellView.getComponent(); },
                                                                   [this] { return accountCreatedAt(); },
                                                                   [this] { return remoteWelcomeVisible; },
                                                                   [this] { changed(); } })),
      entryRunner(deps.entryContent ? deps.entryContent : [this] { return initializeEntryContent(); }),
      alive(std::make_shared<SignedInShellState*>(this))
{
    // The create flow runs every library operation: the create button is always shown.
    // So is the home tab's feedback Submit, which sends through the session.
    requireServices("SignedInShellState", { { static_cast<bool>(deps.isTopRoute), "isTopRoute" },
                                            { deps.auth != nullptr, "auth" },
                                            { deps.feedback != nullptr, "feedback" },
                                            { static_cast<bool>(deps.dropKeyboardFocus), "dropKeyboardFocus" },
                                            { static_cast<bool>(deps.trackScreen), "trackScreen" },
                                            { static_cast<bool>(deps.projectFiles.createDir), "createDir" },
                                            { static_cast<bool>(deps.projectFiles.ensureId), "ensureId" },
                                            { static_cast<bool>(deps.projectFiles.discardDir), "discardDir" },
                                            { static_cast<bool>(deps.projectFiles.notifyLibraryChanged), "notifyLibraryChanged" },
                                            { static_cast<bool>(deps.openEditor), "openEditor" },
                                            { deps.shownEditor != nullptr, "shownEditor" },
                                            { static_cast<bool>(deps.onChanged), "onChanged" } });
    if (deps.appUser != nullptr)
        appUserSubscription = deps.appUser->listen([this] { handleAppUserChanged(); });
    if (deps.destinations != nullptr)
        destinationSubscription = deps.destinations->listen([this] { handleProjectDestination(); });
    if (deps.links != nullptr)
        urlSubscription = deps.links->urlStream().subscribe([this](const std::string& url) { handleIncomingUrl(url); });
    async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr<SignedInShellState*>(alive)] {
        if (const auto self = weak.lock())
            (*self)->afterFirstFrame();
    });
}

SignedInShellState::~SignedInShellState() = default;

void SignedInShellState::closeOwnDialogs()
{
    // The tour is the signed-in user's: after a sign-out from elsewhere it
    // stayed over the sign-in page with nobody to answer.
    if (auto* tour = welcomeScreen.getComponent())
        ui::Route::popFrom(*tour);
    notices->closeOpenDialog();
}

const char* SignedInShellState::screenName(TrameloMainTab tab) noexcept
{
    switch (tab)
    {
        case TrameloMainTab::home: return "home";
        case TrameloMainTab::platform: return "platform";
        case TrameloMainTab::projects: return "projects_list";
        case TrameloMainTab::account: break;
    }
    return "settings";
}

void SignedInShellState::setTab(TrameloMainTab next)
{
    deps.dropKeyboardFocus();
    if (next == tab)
    {
        ++reselectCount;
        return changed();
    }
    tab = next;
    changed();
    async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr<SignedInShellState*>(alive)] {
        if (const auto self = weak.lock())
            (*self)->trackSelectedTab();
    });
}

void SignedInShellState::afterFirstFrame()
{
    trackSelectedTab();
    handleProjectDestination();
    if (deps.links != nullptr)
        if (const auto initial = deps.links->getInitialUrl(); initial.has_value() && ! initial->empty())
            handleIncomingUrl(*initial);
    entryRunner.request();
}

void SignedInShellState::trackSelectedTab()
{
    if (lastTrackedTab == tab)
        return;
    lastTrackedTab = tab;
    deps.trackScreen(screenName(tab));
}

void SignedInShellState::handleProjectDestination()
{
    // Under the editor or a dialog the destination waits for the next trigger.
    if (deps.destinations == nullptr || ! deps.destinations->pending().has_value() || ! deps.isTopRoute())
        return;
    // Rebuilt also when already there: the projects screen takes the destination.
    tab = TrameloMainTab::projects;
    changed();
}

void SignedInShellState::handleIncomingUrl(const std::string& url)
{
    if (! IncomingTrameloUrl::parse(url).has_value())
        return;
    if (deps.links != nullptr)
        deps.links->clearInitialUrl(url);
    handleProjectDestination();
}

async::Task<> SignedInShellState::createMusicProject()
{
    if (creatingProject)
        co_return;
    creatingProject = true;
    changed();

    // The flow belongs to the session and user it started in.
    const std::weak_ptr<SignedInShellState*> weak = alive;
    auto* auth = deps.auth;
    const auto generation = auth->sessionGeneration();
    const auto userId = signedInUserId(*auth);
    auto isCurrentCreation = [weak, auth, generation, userId] {
        const auto self = weak.lock();
        return self != nullptr && (*self)->shellView != nullptr && auth->sessionGeneration() == generation
               && signedInUserId(*auth) == userId;
    };

    const auto dialog = std::make_shared<widgets::LoadingDialogHandle>();
    std::exception_ptr failure;
    try
    {
        co_await runProjectCreation(isCurrentCreation, dialog);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // The loading dialog goes even when the shell went: nobody else could close it.
    dialog->close();
    if (const auto self = weak.lock())
    {
        (*self)->creatingProject = false;
        (*self)->changed();
    }
    if (failure == nullptr)
        co_return;
    // The user pressed the button and saw a dialog come and go: say that
    // nothing was made, unless the session it was made for has gone.
    if (isCurrentCreation())
    {
        widgets::ShowSnackBarOptions options;
        options.tone = widgets::AppPopupTone::error;
        widgets::showAppSnackBar(shellView.getComponent(), "Could not create a new project. Please try again.", options);
    }
    std::rethrow_exception(failure);
}

async::Task<> SignedInShellState::runProjectCreation(std::function<bool()> isCurrentCreation,
                                                     std::shared_ptr<widgets::LoadingDialogHandle> dialog)
{
    if (! isCurrentCreation())
        co_return;
    // Without the cloud features every new project is a personal one, made without asking.
    static_assert(! config::cloudProjectsEnabled, "the location picker comes with the cloud projects");
    const ProjectLocation location;
    const auto files = deps.projectFiles;
    const auto openEditor = deps.openEditor;
    const auto userId = signedInUserId(*deps.auth).value_or(std::string());
    const std::weak_ptr<SignedInShellState*> weak = alive;

    *dialog = widgets::showLoadingDialog(shellView.getComponent(), ui::tr("Creating project…"));
    co_await async::delay(std::chrono::milliseconds(creationSettleMs));
    if (! isCurrentCreation())
        co_return;

    const auto folder = co_await files.createDir(ui::tr("Untitled Project").toStdString(), location);
    std::string projectId;
    std::exception_ptr idFailure;
    try
    {
        projectId = co_await files.ensureId(folder);
    }
    catch (...)
    {
        idFailure = std::current_exception();
    }
    if (idFailure != nullptr)
    {
        // The user is told that nothing was made: the folder goes again rather
        // than stay listed as an unopened project that holds the name. A
        // leftover matters less than the failure, which is passed on.
        try
        {
            co_await files.discardDir(folder);
        }
        catch (...)
        {
        }
        std::rethrow_exception(idFailure);
    }
    // The project exists from here on: a record analytics cannot keep (its
    // preferences unreadable or read-only) must not leave it unopened behind
    // a failure notice, nor make every later press add another.
    try
    {
        auto tracking = AnalyticsService::shared().track(AnalyticsEvents::projectCreated(projectId));
        co_await tracking;
        auto recording = AnalyticsService::shared().trackFirstProjectCreated(projectId, userId);
        co_await recording;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (const std::exception& error)
    {
        debugPrint(std::string("Project creation not recorded for analytics: ") + error.what());
    }

    if (weak.expired() || shellView == nullptr)
        co_return;
    // One editor at a time: one another opener pushed meanwhile (a file
    // opened from the file manager) is closed first.
    auto* shownEditor = deps.shownEditor;
    if (shownEditor->isShown())
    {
        co_await shownEditor->untilClosed({});
        if (! isCurrentCreation())
            co_return;
    }
    // The loading dialog stays under the editor until the flow ends.
    // Opened as every opener opens a local project: bound to the signed-in account.
    const auto closed = openEditor(*shellView, ProjectEditorHandOff { folder, false, std::nullopt, deps.auth });
    co_await shownEditor->record(closed.task());
    files.notifyLibraryChanged();
}

async::Task<> SignedInShellState::initializeEntryContent()
{
    const std::weak_ptr<SignedInShellState*> weak = alive;
    const auto gone = [&weak, this] { return weak.expired() || shellView == nullptr; };
    co_await maybePresentRemoteWelcome();
    if (gone())
        co_return;
    co_await notices->maybePresentAppUpdatePrompt();
    if (gone())
        co_return;
    co_await notices->refreshRemoteAnnouncementState();
}

async::Task<> SignedInShellState::maybePresentRemoteWelcome()
{
    auto* appUser = deps.appUser;
    if (remoteWelcomePresented || remoteWelcomeVisible || appUser == nullptr || ! appUser->snapshot().has_value())
        co_return;
    const auto userId = appUser->snapshot()->userId;
    const std::weak_ptr<SignedInShellState*> weak = alive;
    const bool seenLocally = co_await appUser->hasSeenWelcomeOnboardingLocally(userId);
    if (weak.expired() || shellView == nullptr || ! appUser->snapshot().has_value() || appUser->snapshot()->userId != userId)
        co_return;
    if (seenLocally || appUser->snapshot()->hasSeenWelcomeOnboarding())
        co_return;
    auto* navigator = ui::Navigator::rootOf(*shellView);
    if (navigator == nullptr)
        co_return;

    remoteWelcomePresented = remoteWelcomeVisible = true;
    AnalyticsService::shared().track(AnalyticsEvents::welcomeOnboardingShown());
    // Only finishing the tour closes it: no barrier, no back action.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    auto screen = std::make_unique<RemoteWelcomeOnboardingScreen>([shown] {
        if (auto* tour = shown->getComponent())
            ui::Route::popFrom(*tour, std::string("primary"));
    });
    *shown = screen.get();
    welcomeScreen = screen.get();
    ui::Route::Options options;
    options.barrierDismissible = false;
    options.enterMs = options.exitMs = 300; // reduced motion makes it jump
    const auto closed = navigator->push<std::string>(std::make_unique<ui::Route>(std::move(screen), options));
    const auto answer = co_await closed.task();
    if (weak.expired())
        co_return;
    remoteWelcomeVisible = false;
    if (shellView == nullptr || answer != std::optional<std::string>("primary"))
        co_return;
    co_await AnalyticsService::shared().track(AnalyticsEvents::welcomeOnboardingCompleted());
    co_await appUser->stageWelcomeOnboardingSeen();
}

void SignedInShellState::handleAppUserChanged()
{
    // Never over a tour or a dialog on screen: the run after it picks the change up.
    if (shellView == nullptr || remoteWelcomeVisible || notices->isUpdatePromptShowing() || notices->isAnnouncementModalShowing())
        return;
    entryRunner.request();
}

std::optional<std::chrono::system_clock::time_point> SignedInShellState::accountCreatedAt() const
{
    if (deps.appUser == nullptr || ! deps.appUser->snapshot().has_value())
        return std::nullopt;
    const auto& profile = *deps.appUser->snapshot();
    // Only the signed-in user's profile counts; a stale one of another user does not.
    if (signedInUserId(*deps.auth) != profile.userId)
        return std::nullopt;
    return profile.createdAt;
}

void SignedInShellState::changed()
{
    deps.onChanged();
}

} // namespace tramelo
