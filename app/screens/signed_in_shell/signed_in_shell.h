#pragma once

#include "app/screens/projects/projects_screen_state.h"
#include "app/screens/signed_in_shell/signed_in_shell_state.h"
#include "app/widgets/tramelo_main_side_rail.h"
#include "app/widgets/tramelo_shell_background.h"

namespace tramelo::widgets
{
class RemoteAnnouncementBanner;
}

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AuthService;
class AppUserService;
class LocaleProvider;
class OpenTrameloService;
class ProjectsScreen;

// The application's main screen once a user is signed in: the side rail and
// the page of the current tab. The projects page stays alive across tab
// changes; every other page is built when its tab shows. Until the projects
// screen exists its pages are empty, and the account page shows the user's
// name and e-mail and "Log Out". Mounted under a service tree, it follows
// the tree's locale provider: a new language reaches every text it shows
// while pages keep what the user did on them.
class SignedInShell : public juce::Component
{
public:
    // The account page names the user from the app profile when one is given
    // and loaded, else from the session.
    SignedInShell(AuthService& auth, SignedInShellState::Dependencies stateDependencies, AppUserService* appUser = nullptr);
    ~SignedInShell() override;

    SignedInShellState& getState() noexcept { return *state; }
    widgets::TrameloMainSideRail& getRail() noexcept { return *rail; }
    // The project editor on screen, whichever of the shell's openers pushed it.
    ShownProjectEditor& getShownEditor() noexcept { return shownEditor; }
    juce::Component* getPage() noexcept { return page.get(); }
    // The announcement banner while one shows.
    juce::Component* getBanner() noexcept;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

private:
    void rebuild();
    void localeChanged();
    void updateBanner();
    std::unique_ptr<juce::Component> buildPage(widgets::TrameloMainTab tab);
    ProjectsScreenConfig projectsConfig(widgets::TrameloMainTab tab) const;
    // The Demos page's: its reselect count included.
    ProjectsScreenConfig demosConfig() const;

    AuthService& auth;
    AppUserService* appUser;
    // The project editor on screen, whichever opener pushed it: the create
    // flow, the projects screen or the Demos page. Outlives all three.
    ShownProjectEditor shownEditor;
    std::unique_ptr<SignedInShellState> state;
    widgets::TrameloShellBackground background;
    std::unique_ptr<widgets::TrameloMainSideRail> rail;
    juce::Component projectsPage;
    std::unique_ptr<ProjectsScreen> projectsScreen;
    OpenTrameloService* incomingFiles = nullptr;
    std::unique_ptr<juce::Component> page;
    std::optional<widgets::TrameloMainTab> pageTab;
    std::unique_ptr<widgets::RemoteAnnouncementBanner> banner;
    std::optional<std::string> bannerVersion;
    ui::ChangeNotifier::Subscription authSubscription;
    ui::ChangeNotifier::Subscription appUserSubscription;
    // The language the texts were last taken in, and the provider listened to while mounted.
    std::string shownLanguage;
    std::weak_ptr<LocaleProvider> listenedLocale;
    ui::ChangeNotifier::Subscription localeSubscription;
};

} // namespace tramelo
