/*
 * Lays out the signed-in screen as a side rail, one page beside it and an optional announcement
 * banner on top. Rail clicks go to the state object, whose onChanged leads back to `rebuild`, the
 * one place that brings the rail, page, banner and layout in line with the current tab. The
 * projects screen is kept and merely hidden, while other pages are replaced when the tab changes.
 * `pageTab` and `bannerVersion` record what the current views were built for, so emptying one
 * makes the next rebuild create that view anew. Session, profile and language listeners rely on
 * this.
 */
#include "app/screens/signed_in_shell/signed_in_shell.h"

#include "app/screens/signed_in_shell/home_tab.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/providers/app_user_service.h"
#include "app/providers/locale_provider.h"
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/projects/projects_screen.h"
#include "app/ui/kit_text.h"
#include "app/ui/navigator.h"
#include "app/ui/retranslatable.h"
#include "app/ui/service_tree.h"
#include "app/ui/tr.h"
#include "app/widgets/app_notice_views.h"
#include "app/widgets/tramelo_rail_brand_popover.h"
#include "app/widgets/tramelo_rail_info_popover.h"
#include "app/widgets/tramelo_shell_dialog_button.h"

namespace tramelo
{
using widgets::TrameloMainTab;

namespace
{
// The account tab until the account screen is built: who is signed in, and the way out.
class ShellAccountPage : public juce::Component
{
public:
    // The page reads the user and the busy state once, here, and listens to nothing. The shell
    // replaces the whole page when the session or the profile changes, which is also how the
    // button becomes enabled again.
    ShellAccountPage(AuthService& service, const AppUserService* appUser)
        : auth(service),
          // One line each, cut at the end: a second line of a long name ran
          // under the address, and a long address lost both its ends.
          name({}, { 22.0f, true, juce::Colour(0xFFF4F4F4), 1.2f, juce::Justification::centredTop, false, true }),
          email({}, { 14.0f, false, juce::Colour(0xFFF4F4F4).withAlpha(0.6f), 1.2f, juce::Justification::centredTop, false, true }),
          logOut(ui::tr("Log Out"), [this] { auth.signOut(); })
    {
        // This points into the service's own snapshot and is used just within the constructor; the
        // labels receive converted copies. Without a service or a loaded profile it is null, and
        // the session's user is shown instead.
        const auto* snapshot = appUser != nullptr && appUser->snapshot().has_value() ? &*appUser->snapshot() : nullptr;
        if (snapshot != nullptr)
        {
            name.setText(juce::String::fromUTF8(snapshot->displayName.c_str()));
            email.setText(juce::String::fromUTF8(snapshot->email.c_str()));
        }
        else if (const auto user = auth.signedInUser())
        {
            name.setText(juce::String::fromUTF8(user->displayName.c_str()));
            email.setText(juce::String::fromUTF8(user->email.c_str()));
        }
        // No second sign-out while one runs.
        logOut.setEnabled(! auth.isBusy());
        for (auto* child : std::initializer_list<juce::Component*> { &name, &email, &logOut })
            addAndMakeVisible(*child);
        setComponentID("shell-account-page");
    }

    void resized() override
    {
        // In a page of 1000 by 600 the column is 420 by 160 at (290, 220). The rows take 32, 28,
        // 24 and 44, 128 in all, so 32 stay free at the bottom. A page narrower than 420 gives the
        // column its full width.
        auto column = getLocalBounds().withSizeKeepingCentre(juce::jmin(420, getWidth()), 160);
        name.setBounds(column.removeFromTop(32));
        email.setBounds(column.removeFromTop(28));
        column.removeFromTop(24);
        logOut.setBounds(column.removeFromTop(44).withSizeKeepingCentre(212, 44));
    }

    juce::Component& getLogOutButton() noexcept { return logOut; }

private:
    AuthService& auth;
    ui::KitText name, email;
    widgets::TrameloShellDialogButton logOut;
};
} // namespace

SignedInShell::SignedInShell(AuthService& service, SignedInShellState::Dependencies stateDependencies, AppUserService* appUserToUse)
    : auth(service), appUser(appUserToUse)
{
    setOpaque(true);
    // Added hidden: `rebuild` decides whether it shows. Being added first keeps it behind the
    // pages.
    addChildComponent(background);
    addAndMakeVisible(projectsPage);
    projectsPage.setComponentID("shell-projects-page");

    // These two replace whatever the caller passed, since state and pages must share one session
    // and one record of the open editor. The editor opener and the top-route test below are filled
    // in only when the caller left them empty.
    stateDependencies.auth = &auth;
    stateDependencies.shownEditor = &shownEditor;
    // The editor route, shared with the projects screen.
    if (! stateDependencies.openEditor)
        stateDependencies.openEditor = [](juce::Component& context, ProjectEditorHandOff handOff) {
            // The editor route's own result is dropped. Whoever opened the editor just receives
            // true once that route has ended.
            ui::RouteResult<bool> closed;
            openProjectEditorRoute(context, std::move(handOff)).then([closed](auto) { closed.complete(true); });
            return closed;
        };
    // Over the editor or a dialog the shell is not on top: a project link waits then.
    if (! stateDependencies.isTopRoute)
        stateDependencies.isTopRoute = [this] {
            // Both the nearest navigator and the root one are asked, because a dialog on the root
            // can cover the shell while its own navigator still has it on top. A navigator that is
            // not found is skipped, so an unmounted shell counts as on top.
            for (const auto* navigator : { ui::Navigator::of(*this), ui::Navigator::rootOf(*this) })
                if (navigator != nullptr && ! navigator->showsOnTop(*this))
                    return false;
            return true;
        };
    // Read here because the dependencies are moved into the state below, and the projects screen
    // needs the same service later.
    incomingFiles = stateDependencies.links;
    stateDependencies.appUser = appUser;
    auto userChanged = std::move(stateDependencies.onChanged);
    // The shell rebuilds first, so the caller's own handler already finds the new page and rail in
    // place.
    stateDependencies.onChanged = [this, userChanged] {
        rebuild();
        if (userChanged)
            userChanged();
    };
    // The state has to exist before the rail and the projects screen, whose options read the
    // current tab and the reselect count from it.
    state = std::make_unique<SignedInShellState>(std::move(stateDependencies));
    state->attachView(this);

    widgets::TrameloMainSideRail::Options railOptions;
    railOptions.currentTab = state->currentTab();
    railOptions.onTabSelected = [this](TrameloMainTab tab) { state->setTab(tab); };
    railOptions.onCreateProject = [this] { state->createMusicProject(); };
    railOptions.topPadding = 56.0f;
    railOptions.brandPopover = std::make_unique<widgets::TrameloRailBrandPopover>(
        [this](std::function<void()> close) {
            return std::make_unique<widgets::TrameloRailInfoPopover>(state->getNotices().updateService(), std::move(close));
        },
        [this] { state->getNotices().refreshDesktopVersionStatus(); });
    rail = std::make_unique<widgets::TrameloMainSideRail>(std::move(railOptions));
    addAndMakeVisible(*rail);

    ProjectsScreenState::Services projectServices;
    projectServices.auth = &auth;
    projectServices.openFiles = incomingFiles;
    projectServices.shownEditor = &shownEditor;
    projectsScreen = std::make_unique<ProjectsScreen>(projectsConfig(TrameloMainTab::projects), std::move(projectServices));
    projectsPage.addAndMakeVisible(*projectsScreen);

    // The account page follows the session (busy, signed out) and the profile.
    const auto refreshAccountPage = [this] {
        // Emptying `pageTab` makes it differ from the current tab, so `rebuild` creates a new
        // account page. On other tabs nothing happens, as the account page is built from fresh
        // data when it is next opened.
        if (pageTab == TrameloMainTab::account)
        {
            pageTab.reset();
            rebuild();
        }
    };
    authSubscription = auth.listen(refreshAccountPage);
    if (appUser != nullptr)
        appUserSubscription = appUser->listen(refreshAccountPage);
    // The views made so far took their texts in this language. Noting it lets
    // `parentHierarchyChanged` tell whether the language moved on before the shell was mounted.
    shownLanguage = ui::Translation::languageCode();
    rebuild();
}

// JUCE calls this for a change at any level above the shell, so an unchanged provider returns
// early. When no provider is found the subscription ends and the remembered one is emptied, so
// mounting under the same provider again subscribes afresh.
void SignedInShell::parentHierarchyChanged()
{
    const auto provider = ui::ServiceTree::find<LocaleProvider>(*this);
    if (provider != nullptr && provider == listenedLocale.lock())
        return;
    localeSubscription.reset();
    listenedLocale = provider;
    if (provider == nullptr)
        return;
    localeSubscription = provider->listen([this] { localeChanged(); });
    // Mounted again after the language changed elsewhere.
    if (shownLanguage != ui::Translation::languageCode())
        localeChanged();
}

void SignedInShell::localeChanged()
{
    shownLanguage = ui::Translation::languageCode();
    // The account page and the banner hold nothing of the user's: they are
    // made anew. Every other view keeps its state and takes its texts anew.
    if (pageTab == TrameloMainTab::account)
        pageTab.reset();
    // The announcement itself is the same, so `updateBanner` would keep the old view if its
    // version were still remembered.
    bannerVersion.reset();
    rebuild();
    ui::retranslateTree(*this);
    // The tour and the notices' dialogs lie over the shell on the navigator, outside its tree.
    for (auto* over : { state->getRemoteWelcomeScreen(), state->getNotices().getOpenDialog() })
        if (over != nullptr)
            ui::retranslateTree(*over);
}

// The dialogs lie on a navigator and would not go away with this component's children. Closing
// them in the destructor's body means that the members still exist if closing calls back into the
// shell.
SignedInShell::~SignedInShell() { state->closeOwnDialogs(); }

ProjectsScreenConfig SignedInShell::projectsConfig(TrameloMainTab tab) const
{
    ProjectsScreenConfig config;
    // The projects screen outlives tab changes, so it has to be told whether it is the one
    // showing. The reselect count acts as a signal: a changed number asks the screen to scroll to
    // its top.
    config.isActive = tab == TrameloMainTab::projects;
    config.scrollToTopSignal = state->tabReselectCount();
    return config;
}

ProjectsScreenConfig SignedInShell::demosConfig() const
{
    ProjectsScreenConfig demos;
    demos.demoProjectsOnly = true;
    demos.demoProjectsTabSeparate = false;
    demos.drawsHomeBackground = true;
    demos.scrollToTopSignal = state->tabReselectCount();
    return demos;
}

// Defined here because the header only declares the banner class, and turning its pointer into a
// Component pointer needs the full type.
juce::Component* SignedInShell::getBanner() noexcept
{
    return banner.get();
}

// The result is never null: a signed-out account tab and unknown tabs get an empty component. That
// matters because `rebuild` takes a null page as a reason to build again.
std::unique_ptr<juce::Component> SignedInShell::buildPage(TrameloMainTab tab)
{
    if (tab == TrameloMainTab::account)
        return auth.signedInUser().has_value() ? std::make_unique<ShellAccountPage>(auth, appUser) : std::make_unique<juce::Component>();
    // The platform tab is the one labelled "Demos".
    if (tab == TrameloMainTab::platform)
    {
        // Incoming files are not passed on here, so the kept projects screen is the only one given
        // them. The editor record is shared, so an editor opened from this page is known to the
        // whole shell.
        ProjectsScreenState::Services services;
        services.auth = &auth;
        services.shownEditor = &shownEditor;
        auto screen = std::make_unique<ProjectsScreen>(demosConfig(), std::move(services));
        screen->setComponentID("shell-demos-page");
        return screen;
    }
    if (tab == TrameloMainTab::home)
        return std::make_unique<HomeTab>(state->tabReselectCount(), [this](FeedbackCategory category, std::string message, bool allow) {
            return state->submitHomeFeedback(category, std::move(message), allow);
        });
    return std::make_unique<juce::Component>();
}

// Runs after every state change, not just a tab change, so a page that already fits the tab is
// kept and given fresh values. Going from home to account builds a new page, while choosing home
// again merely hands the existing one the new count.
void SignedInShell::rebuild()
{
    const auto tab = state->currentTab();
    rail->update(tab, state->isCreatingProject());
    // The shell draws the home background behind the projects tab only.
    background.setVisible(tab == TrameloMainTab::projects);
    projectsPage.setVisible(tab == TrameloMainTab::projects);
    // The test allows a rebuild before the constructor has made the projects screen.
    if (projectsScreen != nullptr)
        projectsScreen->updateConfig(projectsConfig(tab));
    // The projects tab has its own lasting page, so the other page is freed, and what was held in
    // its views goes with it.
    if (tab == TrameloMainTab::projects)
        page.reset();
    else if (pageTab != tab || page == nullptr)
    {
        page = buildPage(tab);
        addAndMakeVisible(*page);
    }
    else if (auto* home = dynamic_cast<HomeTab*>(page.get()))
        home->setTabReselectCount(state->tabReselectCount());
    else if (auto* demos = dynamic_cast<ProjectsScreen*>(page.get()))
        demos->updateConfig(demosConfig());
    pageTab = tab;
    updateBanner();
    // Called directly because a new page or banner has no bounds yet, and the shell's own size has
    // not changed to trigger it.
    resized();
    repaint();
}

void SignedInShell::updateBanner()
{
    auto& notices = state->getNotices();
    if (! notices.showsBanner())
    {
        banner.reset();
        bannerVersion.reset();
        return;
    }
    const auto& announcement = *notices.bannerAnnouncement();
    // The same version keeps its view, so frequent rebuilds do not replace a banner the user is
    // about to press.
    if (banner != nullptr && bannerVersion == announcement.version)
        return;
    // Makes one click handler per action name. The announcement is looked up at the moment of the
    // press, so the handler acts on the one held then, and does nothing if it has been cleared.
    const auto act = [this](std::string action) {
        return [this, action] {
            if (const auto& shown = state->getNotices().bannerAnnouncement())
                state->getNotices().handleAnnouncementAction(action, *shown);
        };
    };
    banner = std::make_unique<widgets::RemoteAnnouncementBanner>(announcement, act("primary"), act("dismissed"));
    bannerVersion = announcement.version;
    addAndMakeVisible(*banner);
}

void SignedInShell::paint(juce::Graphics& g)
{
    // The shell declares itself opaque, so this has to cover its whole area: JUCE does not paint
    // what lies behind an opaque component.
    g.fillAll(juce::Colour(0xFF090909));
}

void SignedInShell::resized()
{
    auto area = getLocalBounds();
    background.setBounds(area);
    rail->setBounds(area.removeFromLeft(widgets::TrameloMainSideRail::width));
    projectsPage.setBounds(area);
    if (projectsScreen != nullptr)
        projectsScreen->setBounds(projectsPage.getLocalBounds());
    if (page != nullptr)
        page->setBounds(area);
    if (banner != nullptr)
    {
        // Across the top of the pages, clear of the system chrome, at most 980 wide.
        const auto width = juce::jmin(static_cast<float>(area.getWidth()), widgets::RemoteAnnouncementBanner::maxWidth);
        // The height depends on the width, so the width is settled first. With pages starting at x
        // 100 and 1200 wide, the banner is 980 wide and centred on 700, so it starts at 210. In
        // pages 600 wide it fills all 600. Its top lies 10 below theirs; the centre's y of 0 is
        // overwritten.
        const auto height = banner->getPreferredHeight(width);
        banner->setBounds(juce::Rectangle<float>(width, height)
                              .withCentre({ static_cast<float>(area.getCentreX()), 0.0f })
                              .withY(static_cast<float>(area.getY()) + 10.0f)
                              .toNearestInt());
        // A page added after the banner would otherwise cover it. Passing false leaves the
        // keyboard focus where it is.
        banner->toFront(false);
    }
}

} // namespace tramelo
