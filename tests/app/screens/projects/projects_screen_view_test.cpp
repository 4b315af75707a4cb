#include "app/screens/projects/project_context_menu_region.h"
#include "app/screens/projects/project_editor_placeholder.h"
#include "app/screens/projects/projects_screen.h"
#include "app/screens/projects/projects_screen_tiles.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/screens/projects/projects_screen_test_support.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/offscreen_render.h"
#include "tests/app/core/scoped_environment.h"

#include <gtest/gtest.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

juce::Component* findById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findById(*child, id))
            return found;
    return nullptr;
}

TEST(ProjectsScreenMetrics, NarrowLayoutsAndLargeText)
{
    struct Case
    {
        const char* label;
        float width;
        float scale;
        int tabs;
        float widestTab;
        bool narrow, compact;
        float searchBar, importBottom, listPadding;
    };
    const Case cases[] = {
        { "599 is narrow and compact", 599.0f, 1.0f, 2, 130.0f, true, true, 48.0f, 28.0f, 64.0f },
        { "600 fits two tabs", 600.0f, 1.0f, 2, 130.0f, false, false, 48.0f, 28.0f, 64.0f },
        { "600 with tabs too wide is compact", 600.0f, 1.0f, 3, 170.0f, false, true, 48.0f, 28.0f, 64.0f },
        { "text scale 2", 800.0f, 2.0f, 2, 130.0f, false, false, 70.0f, 39.0f, 86.0f },
        { "text scale below 1 counts as 1", 800.0f, 0.5f, 2, 130.0f, false, false, 48.0f, 28.0f, 64.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto m = ProjectsScreen::metricsFor(c.width, c.scale, false, c.tabs, c.widestTab);
        EXPECT_EQ(m.narrow, c.narrow);
        EXPECT_EQ(m.compactHeader, c.compact);
        EXPECT_FLOAT_EQ(m.searchBarHeight, c.searchBar);
        EXPECT_FLOAT_EQ(m.importButtonBottom, c.importBottom);
        EXPECT_FLOAT_EQ(m.listBottomPadding, c.listPadding);
    }
    EXPECT_FALSE(ProjectsScreen::metricsFor(300.0f, 1.0f, true, 1, 130.0f).narrow) << "the demo screen is never narrow";
}

// The screen in a navigator, on the test's time.
class ProjectsScreenViewTest : public ProjectsScreenTest
{
protected:
    void SetUp() override
    {
        ProjectsScreenTest::SetUp();
        ui::TypefaceSetup::install();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        navigator.setBounds(0, 0, 900, 640);
        navigator.setHome(&home);
        home.setBounds(navigator.getLocalBounds());
    }

    void TearDown() override
    {
        view.reset();
        ui::Translation::setLanguage("en");
        media.reset();
        ProjectsScreenTest::TearDown();
    }

    ProjectsScreen& show(ProjectsScreenConfig config = {}, bool scriptedLibrary = true)
    {
        auto s = services(scriptedLibrary);
        s.pushEditor = {};
        view = std::make_unique<ProjectsScreen>(config, std::move(s));
        home.addAndMakeVisible(*view);
        view->setBounds(home.getLocalBounds());
        EXPECT_TRUE(settle());
        return *view;
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component home;
    ui::Navigator navigator;
    std::unique_ptr<ProjectsScreen> view;
};

TEST_F(ProjectsScreenViewTest, BrowseShowsATileForEachFamilyAndOpensOneOnTheEditorRoute)
{
    signIn("alice");
    const auto folder = awaitTask(ProjectManager::createNewProjectDir("Song"));
    auto document = readJson(folder / "project.json");
    document["rows"] = Json::array({ Json { { "rowId", 1 }, { "name", "Drums" } }, Json { { "rowId", 2 }, { "name", "Bass" } } });
    writeText(folder / "project.json", encodeJsonText(document));
    const auto projectId = document.value("projectId", "");

    auto& screen = show({}, false);
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    ASSERT_TRUE(settle());
    auto* list = findById(screen, "projects_list_yourProjects");
    ASSERT_NE(list, nullptr);
    auto* tile = findById(screen, "device_project_" + juce::String(projectId));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->getTitle().startsWith("Open project Song, Last opened : ")) << tile->getTitle();

    const auto passes = screen.getState().refreshPassCount();
    const auto opening = screen.getState().openProject(folder);
    ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 1 && findById(navigator, "project_editor_placeholder") != nullptr; }));
    auto* placeholder = dynamic_cast<ProjectEditorPlaceholder*>(findById(navigator, "project_editor_placeholder"));
    ASSERT_NE(placeholder, nullptr);
    ASSERT_TRUE(runUntil([&] { return placeholder->isLoaded(); }));
    EXPECT_EQ(placeholder->projectName(), "Song");
    EXPECT_EQ(placeholder->rowNames(), juce::StringArray({ "Drums", "Bass" }));

    ui::Route::popFrom(*placeholder);
    awaitTask(opening);
    EXPECT_EQ(screen.getState().refreshPassCount(), passes + 1) << "back on the list, the library is refreshed";
}

TEST_F(ProjectsScreenViewTest, RightClickOpensTheRowsMenuAtThePointerAndEscapeClosesIt)
{
    std::vector<ProjectMenuAction> chosen;
    const std::set built { ProjectMenuAction::rename, ProjectMenuAction::deleteProject };
    auto inner = std::make_unique<ProjectContextMenuRegion>(
        std::make_unique<juce::Component>(), [&] { return entriesWithActions(localProjectMenu({}), built); },
        [&](ProjectMenuAction a) { chosen.push_back(a); });
    auto* member = inner.get();
    int outerOpened = 0;
    ProjectContextMenuRegion outer(std::make_unique<juce::Component>(), [&] {
        ++outerOpened;
        return entriesWithActions(localProjectMenu({}), built);
    }, {});
    outer.getChild().addAndMakeVisible(*inner);
    home.addAndMakeVisible(outer);
    outer.setBounds(20, 20, 400, 200);
    member->setBounds(0, 100, 400, 60);

    const juce::Point<float> pointer(130.0f, 30.0f);
    const juce::MouseEvent rightClick(juce::Desktop::getInstance().getMainMouseSource(), pointer, juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f,
                                      0.0f, 0.0f, 0.0f, &member->getChild(), &member->getChild(), juce::Time::getCurrentTime(), pointer,
                                      juce::Time::getCurrentTime(), 1, false);
    member->mouseUp(rightClick);
    outer.mouseUp(rightClick.getEventRelativeTo(&member->getChild()));
    EXPECT_TRUE(member->isMenuOpen());
    EXPECT_FALSE(outer.isMenuOpen()) << "the innermost region answers";
    EXPECT_EQ(outerOpened, 0);
    EXPECT_EQ(member->menuAnchor(), juce::Point<int>(130, 30)) << "the menu opens at the pointer";
    EXPECT_EQ(navigator.getNumRoutes(), 1);

    EXPECT_TRUE(member->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(settle());
    drainMessageLoop();
    EXPECT_FALSE(member->isMenuOpen());
    EXPECT_FALSE(member->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "with no menu open, Escape passes on";
    EXPECT_TRUE(chosen.empty());
    home.removeChildComponent(&outer);
}

TEST_F(ProjectsScreenViewTest, ADemoTileWaitsInA116PxBoxAndNarrowLanesPaint)
{
    DemoProjectTile tile({ "assets/demo_projects/missing.tramelo", "Missing" }, [] {});
    ASSERT_TRUE(settle());
    EXPECT_FALSE(tile.hasPreview()) << "no readable preview keeps the spinner";
    EXPECT_EQ(tile.previewAreaHeight(), 116.0f);

    tile.setPreview(BundledDemoProjectPreview {});
    EXPECT_EQ(tile.previewAreaHeight(), 87.0f) << "no rows: an empty area 87 high";

    BundledDemoProjectPreviewRow row { 1, "Row", 0, "audio", 0xFF336699 };
    DemoTimelineLane lane { &row, { { 1, 0, 0.0, 0.15, { 0.2, 0.9 } }, { 1, 0, 0.99, 5.0, {} } } };
    juce::Image image(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(image);
    for (const float width : { 0.0f, 1.0f, 1.5f, 7.0f, 300.0f })
        paintDemoTimelineLane(g, { 0.0f, 0.0f, width, 29.0f }, lane, 5.0);
}

TEST_F(ProjectsScreenViewTest, Snapshots)
{
    library.projectsByUser["alice"] = { projectNamed("Morning Demo", "p1", 1709615220000), projectNamed("Bass Sketch", "p2", 1709000000000) };
    library.demos = { { "assets/demo_projects/a.tramelo", "Acoustic Groove" }, { "assets/demo_projects/b.tramelo", "Night Drive" } };
    testing::ScopedEnvironment zone;
    zone.set("TZ", "UTC");
    ::tzset();
    struct View
    {
        const char* name;
        bool demoOnly;
        bool empty;
    };
    for (const auto* language : { "en", "ko", "ja" })
        for (const View& v : { View { "browse", false, false }, View { "empty_library", false, true }, View { "demos", true, false } })
        {
            SCOPED_TRACE(juce::String(v.name) + " " + language);
            ui::Translation::setLanguage(language);
            ProjectsScreenState::resetCacheForTesting();
            auto saved = library.projectsByUser;
            if (v.empty)
                library.projectsByUser.clear();
            ProjectsScreenConfig config;
            config.demoProjectsOnly = v.demoOnly;
            config.demoProjectsTabSeparate = ! v.demoOnly;
            config.drawsHomeBackground = true;
            auto& screen = show(config);
            if (v.demoOnly)
                screen.getState().setShowDemoThumbnails(false);
            ASSERT_TRUE(settle());
            const auto image = renderOffscreen(screen, 900, 640);
            const auto problem = compareWithGolden(image, juce::String("projects/") + v.name + "_" + language);
            EXPECT_TRUE(problem.isEmpty()) << problem;
            library.projectsByUser = saved;
            view.reset();
        }
    zone.set("TZ", std::nullopt);
    ::tzset();
}

} // namespace
} // namespace tramelo::testing
