#include "app/screens/signed_in_shell/signed_in_shell_state.h"

#include "app/helpers/app_links/incoming_tramelo_url.h"
#include "embedding/async/frame_scheduler.h"

namespace tramelo
{
using widgets::TrameloMainTab;

SignedInShellState::SignedInShellState(Dependencies dependencies)
    : deps(std::move(dependencies)), entryRunner(deps.entryContent), alive(std::make_shared<SignedInShellState*>(this))
{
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
    if (deps.trackScreen)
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

void SignedInShellState::changed()
{
    if (deps.onChanged)
        deps.onChanged();
}

} // namespace tramelo
