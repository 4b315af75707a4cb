#include "app/screens/projects/projects_screen.h"

#include "app/ui/media_settings.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/projects/listed_library_services.h"
#include "tests/support/find_view.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo
{
namespace
{
// The projects screen in a window holding the keyboard, listing a signed-out library.
class ProjectsListKeyboardWindowTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped())
            return;
        environment.isolateUserFolders(folder.getFile().getFullPathName().toStdString());
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        ProjectsScreenState::resetCacheForTesting();
    }

    void TearDown() override
    {
        screen.reset();
        ProjectsScreenState::resetCacheForTesting();
        media.reset();
        folder.getFile().deleteRecursively();
        XvfbWindowTest::TearDown();
    }

    ProjectsScreen& show(std::vector<ProjectMeta> listed)
    {
        projects = std::move(listed);
        auto services = testing::listedLibraryServices(projects, shownEditor);
        screen = std::make_unique<ProjectsScreen>(ProjectsScreenConfig {}, std::move(services));
        screen->setBounds(0, 0, 900, 640);
        return *screen;
    }

    juce::TemporaryFile folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<ui::ScopedMediaSettings> media;
    std::vector<ProjectMeta> projects;
    ShownProjectEditor shownEditor;
    std::unique_ptr<ProjectsScreen> screen;
};

// Tab walks a long list past the tiles made at first: each tile it reaches
// scrolls into view whole, so the tiles after it are made in turn.
TEST_F(ProjectsListKeyboardWindowTest, TabWalksALongListBringingEachTileIntoView)
{
    auto& shown = show(testing::numberedProjects(40, 100));
    ASSERT_TRUE(pumpUntil([&] { return shown.getState().libraryLoadedOnce() && ! shown.getState().isLoading(); }));
    shown.getState().setSortMode(ProjectSortMode::alphabetical);
    ASSERT_TRUE(pumpUntil([&] { return testing::findViewWithId(shown, "device_project_p0") != nullptr; }));
    ASSERT_TRUE(showWindow(shown));
    auto* tile = testing::findViewWithId(shown, "device_project_p0");
    ASSERT_NE(tile, nullptr);
    tile->grabKeyboardFocus();
    ASSERT_TRUE(tile->hasKeyboardFocus(false));

    auto* viewport = tile->findParentComponentOfClass<juce::Viewport>();
    ASSERT_NE(viewport, nullptr);
    for (int i = 1; i < 40; ++i)
    {
        SCOPED_TRACE(i);
        juce::Component::getCurrentlyFocusedComponent()->moveKeyboardFocusToSibling(true);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE(focused, nullptr);
        ASSERT_EQ(focused->getComponentID(), "device_project_p" + juce::String(i)) << "Tab reaches the next tile";
        const auto inColumn = viewport->getViewedComponent()->getLocalArea(focused, focused->getLocalBounds());
        ASSERT_TRUE(viewport->getViewArea().contains(inColumn)) << "the tile Tab reached shows whole";
    }
}

} // namespace
} // namespace tramelo
