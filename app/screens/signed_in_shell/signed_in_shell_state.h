#pragma once

// The signed-in shell's state, apart from its view: the tab shown, the count
// of reselections every page receives, the screen events sent on tab changes,
// the switch to the projects tab when an app link brings a project
// destination, and the entry-content runs. Lives on the message thread; the
// view rebuilds when onChanged is called.

#include "app/helpers/app_links/open_tramelo_service.h"
#include "app/helpers/app_links/project_invitation_destinations.h"
#include "app/screens/signed_in_shell/entry_content_runner.h"
#include "app/widgets/tramelo_main_tab.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class SignedInShellState
{
public:
    struct Dependencies
    {
        ProjectInvitationDestinations* destinations = nullptr;
        OpenTrameloService* links = nullptr; // none: no incoming links
        // The screen name sent to analytics for each tab change.
        std::function<void(const std::string& screenName)> trackScreen;
        // Whether the shell's route is the top-most one (no editor or dialog over it).
        std::function<bool()> isTopRoute = [] { return true; };
        // The welcome tour, update prompt and announcements, in order.
        EntryContentRunner::Sequence entryContent = [] { return async::Task<>::completed(); };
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

private:
    void afterFirstFrame();
    void trackSelectedTab();
    void handleProjectDestination();
    void handleIncomingUrl(const std::string& url);
    void changed();

    Dependencies deps;
    widgets::TrameloMainTab tab = widgets::TrameloMainTab::projects;
    std::optional<widgets::TrameloMainTab> lastTrackedTab;
    int reselectCount = 0;
    EntryContentRunner entryRunner;
    ui::ChangeNotifier::Subscription destinationSubscription;
    async::Subscription urlSubscription;
    std::shared_ptr<SignedInShellState*> alive;
};

} // namespace tramelo
