#pragma once

// The projects screen's view: the library frame (header with the options
// menu, tab strip and refresh button; the page of the current tab; the
// search bar and the import button) built from ProjectsScreenState, in its
// main variant (Recent and Browse) and its demo variant (the demo list).
// Rebuilt whenever the state notifies.

#include "app/screens/projects/projects_screen_state.h"
#include "app/ui/retranslatable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class ProjectLibraryPager;
class ProjectTileMotion;
namespace ui
{
class KitIconView;
}
namespace widgets
{
class TrameloShellBackground;
}

class ProjectsScreen : public juce::Component, public ui::Retranslatable
{
public:
    // Services left empty get the window's: the loading dialog, snack bars,
    // the editor route (its placeholder) and the platform's file picker.
    ProjectsScreen(ProjectsScreenConfig config, ProjectsScreenState::Services services);
    ~ProjectsScreen() override;

    ProjectsScreenState& getState() noexcept { return *state; }
    ProjectTileMotion& getTileMotion() noexcept { return *tileMotion; }
    void updateConfig(ProjectsScreenConfig config);
    void retranslate() override;

    // Layout values of the frame for a width and a text scale.
    struct Metrics
    {
        bool narrow = false;
        bool compactHeader = false;
        float searchBarHeight = 48.0f;
        float importButtonBottom = 28.0f;
        float listBottomPadding = 64.0f;
    };
    static Metrics metricsFor(float width, float textScale, bool demoProjectsOnly, int visibleTabCount, float widestTab);
    static float widestTabWidth(const std::vector<ProjectLibraryTab>& tabs);

    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    // Heard from every component inside too: a rebuild held back by a press runs after it.
    void mouseUp(const juce::MouseEvent& e) override;

private:
    void rebuild();
    // Several changes in one turn rebuild once, in a later turn; while a press
    // is held on the screen, after its release, so that the tile it began on
    // is still there to take it.
    void queueRebuild();
    bool pressHeldOnScreen() const;
    void rebuildPage();
    std::unique_ptr<juce::Component> buildPageBody(ProjectLibraryTab tab);
    // Moves the pages to the current tab: animated while the state waits for
    // the pager to reach a page, else at once unless the pages are moving.
    void followCurrentTab();
    std::unique_ptr<juce::Component> buildBrowseList(ProjectLibraryTab tab);
    std::unique_ptr<juce::Component> buildRecentBody();
    std::unique_ptr<juce::Component> centredText(const juce::String& text, const juce::String& id);
    float listBottomPadding() const;
    void showOptionsMenu();
    float textScale() const;

    std::unique_ptr<ProjectsScreenState> state;
    ui::ChangeNotifier::Subscription subscription;
    // The platform's text scale may arrive or change while the screen shows.
    ui::ChangeNotifier::Subscription mediaSubscription;
    std::unique_ptr<juce::Component> optionsButton, tabStrip, trailingButton, demoHeader, importButton;
    std::unique_ptr<ProjectLibraryPager> pager;
    // The shell's home background, behind everything, while the screen draws it.
    std::unique_ptr<widgets::TrameloShellBackground> homeBackground;
    std::unique_ptr<ProjectTileMotion> tileMotion;
    std::vector<ProjectLibraryTab> pagedTabs;
    std::optional<int> animatedToPage;
    std::unique_ptr<juce::Component> searchBar;
    juce::TextEditor* searchField = nullptr;
    std::vector<ProjectLibraryTab> shownTabs;
    bool rebuildQueued = false;
    bool rebuildAfterRelease = false;
    // The demo toggle's icon (owned by demoHeader).
    ui::KitIconView* demoToggleIcon = nullptr;
    std::shared_ptr<ProjectsScreen*> alive;
};

} // namespace tramelo
