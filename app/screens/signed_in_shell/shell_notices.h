#pragma once

#include "app/helpers/links/url_launcher.h"
#include "app/helpers/telemetry/app_update_prompt_service.h"
#include "app/helpers/telemetry/remote_announcement_manager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tramelo
{

// The notices the signed-in shell shows on entry: the update prompt and the
// remote announcement's banner and dialog, with the version status the rail's
// information popover reads. Dialogs go on the root navigator of the shell's
// view; texts are translated. Message thread only.
class ShellNotices
{
public:
    struct Services
    {
        std::shared_ptr<AppUpdatePromptService> updates = std::make_shared<AppUpdatePromptService>();
        std::shared_ptr<RemoteAnnouncementManager> announcements = std::make_shared<RemoteAnnouncementManager>();
        std::shared_ptr<UrlLauncher> launcher = UrlLauncher::system();
    };

    // All are required (std::invalid_argument without one); welcomeVisible
    // starts as "no tour", so only an emptied one is refused.
    struct Hooks
    {
        // The shell's view while it is mounted; none once it went.
        std::function<juce::Component*()> view;
        // The account's creation time while a profile of the signed-in user is held.
        std::function<std::optional<std::chrono::system_clock::time_point>()> accountCreatedAt;
        // Whether the welcome tour is on screen.
        std::function<bool()> welcomeVisible = [] { return false; };
        std::function<void()> changed;
    };

    ShellNotices(Services services, Hooks hooks);
    ~ShellNotices();
    ShellNotices(const ShellNotices&) = delete;
    ShellNotices& operator=(const ShellNotices&) = delete;

    async::Task<> maybePresentAppUpdatePrompt();
    async::Task<> refreshRemoteAnnouncementState();
    // The banner's and the dialog's actions: "primary", "secondary" or "dismissed".
    async::Task<> handleAnnouncementAction(std::string action, RemoteAnnouncement announcement);

    // Asks for the version status again (the popover has closed).
    void refreshDesktopVersionStatus();
    const async::Task<std::optional<AppVersionStatus>>& desktopVersionStatus() const noexcept { return versionStatus; }

    bool isUpdatePromptShowing() const noexcept { return updatePromptShowing; }
    bool isAnnouncementModalShowing() const noexcept { return announcementModalShowing; }
    // Closes the open prompt, unanswered.
    void closeOpenDialog();
    // The announcement whose banner the shell draws when its presentation has one.
    const std::optional<RemoteAnnouncement>& bannerAnnouncement() const noexcept { return banner; }
    bool showsBanner() const { return banner.has_value() && banner->showsBanner(); }

    AppUpdatePromptService& updateService() noexcept { return *services.updates; }
    // The update prompt or announcement dialog on screen, else none.
    juce::Component* getOpenDialog() const noexcept { return openDialog.getComponent(); }

private:
    bool mounted() const;
    void requestVersionStatus();
    async::Task<> handleAppUpdateAction(AppUpdateDecision decision, std::string action);
    async::Task<> presentRemoteAnnouncementModal(RemoteAnnouncement announcement);
    async::Task<> actOnAnnouncement(std::string action, RemoteAnnouncement announcement);
    void clearBanner();
    void changed();

    Services services;
    Hooks hooks;
    async::Task<std::optional<AppVersionStatus>> versionStatus;
    std::optional<RemoteAnnouncement> banner;
    std::optional<std::string> trackedBannerVersion;
    // The versions whose answer is being handled.
    std::set<std::string> actedOn;
    bool updatePromptShowing = false;
    bool announcementModalShowing = false;
    juce::Component::SafePointer<juce::Component> openDialog;
    std::shared_ptr<ShellNotices*> alive;
};

} // namespace tramelo
