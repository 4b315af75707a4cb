#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/projects/project_context_menu_region.h"
#include "app/screens/audio_editor/frame/editor_body.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"
#include "app/widgets/audio_startup_recovery_card.h"
#include "app/screens/projects/project_library_pager.h"
#include "app/screens/projects/project_search_bar.h"
#include "app/screens/projects/projects_screen.h"
#include "app/screens/projects/projects_screen_tiles.h"
#include "app/ui/animation_clock.h"
#include "app/ui/long_press.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "app/widgets/tramelo_shell_background.h"
#include "app/ui/platform_text_scale.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/support/still_press.h"
#include "tests/app/screens/projects/projects_screen_test_support.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/dropdown_keys.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/peer_click.h"
#include "tests/support/find_view.h"
#include "tests/support/reader_tree.h"
#include "tests/support/xvfb_window_fixture.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "embedding/messenger_link.h"
#include "tramelo_engine/tramelo_engine.h"

#include "app/ui/kit_icon.h"

#include <gtest/gtest.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

// A press and release at a point of the component.
void click(juce::Component& target, juce::Point<float> at = { 20.0f, 20.0f })
{
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, &target, &target, juce::Time::getCurrentTime(), at,
                             juce::Time::getCurrentTime(), 1, false);
    target.mouseDown(e);
    target.mouseUp(e);
}

// A secondary-button release at a point of the component, as a right click ends.
juce::MouseEvent rightClickOn(juce::Component& target, juce::Point<float> at)
{
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
             juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false };
}

// One project of the family "fam" (a frozen mix or its original).
ProjectMeta familyMember(const char* name, const char* id, bool frozen)
{
    auto meta = projectNamed(name, id, 1000);
    meta.directory = fs::path("/library") / id;
    meta.familyId = "fam";
    if (frozen)
        meta.mixKind = "frozen";
    return meta;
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

TEST(ProjectTileParts, TheHeaderPutsTheChipBesideTheTitleOrUnderItBelow360)
{
    using R = juce::Rectangle<float>;
    struct Case
    {
        const char* label;
        float width;
        std::optional<juce::Point<float>> chip;
        bool stacked;
        R title;
        std::optional<R> chipAt;
        float height;
    };
    const Case cases[] = {
        { "360 with a chip: one row, 10 apart", 360.0f, juce::Point<float>(100.0f, 14.0f), false, R(0, 0, 250, 24), R(260, 5, 100, 14), 24.0f },
        { "359 with a chip: the chip 2 under the title", 359.0f, juce::Point<float>(100.0f, 14.0f), true, R(0, 0, 359, 24), R(0, 26, 100, 14), 40.0f },
        { "narrow without a chip keeps one row", 200.0f, std::nullopt, false, R(0, 0, 200, 24), std::nullopt, 24.0f },
        { "a three-line chip sets the row's height", 500.0f, juce::Point<float>(180.0f, 42.0f), false, R(0, 0, 310, 42), R(320, 0, 180, 42), 42.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto layout = layOutProjectTileHeader(c.width, c.chip);
        EXPECT_EQ(layout.stacked, c.stacked);
        EXPECT_EQ(layout.title, c.title);
        EXPECT_EQ(layout.chip, c.chipAt);
        EXPECT_FLOAT_EQ(layout.height, c.height);
    }
}

TEST(ProjectTileParts, ThePressOutweighsTheHoverWhichOutweighsTheFocus)
{
    struct Case
    {
        bool pressed, hovered, focused;
        float alpha;
    };
    const Case cases[] = {
        { false, false, false, 0.0f }, { true, true, true, 0.14f }, { false, true, true, 0.08f }, { false, false, true, 0.10f },
    };
    for (const auto& c : cases)
    {
        const auto overlay = projectTileOverlayColour(c.pressed, c.hovered, c.focused);
        EXPECT_NEAR(overlay.getFloatAlpha(), c.alpha, 0.005f) << c.pressed << c.hovered << c.focused;
        if (c.alpha > 0.0f)
        {
            EXPECT_EQ(overlay.withAlpha(1.0f), juce::Colours::white);
        }
    }
}

// What a reader meets on a tile part.
std::unique_ptr<juce::AccessibilityHandler> readerOf(juce::Component* part)
{
    auto* tilePart = dynamic_cast<InteractiveTilePart*>(part);
    EXPECT_NE(tilePart, nullptr) << "no tile part";
    return tilePart != nullptr ? tilePart->createAccessibilityHandler() : nullptr;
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
        // The editor the route opens runs on a small engine behind the real channel.
        link = std::make_unique<embedding::MessengerLink>();
        TrameloEngine::attach(link->application());
        engine.install(embedding::MethodChannel(link->platform(), "tramelo_engine"));
    }

    void TearDown() override
    {
        // Routes still open go first, so their editors shut down on this test's loop.
        for (auto* route = navigator.currentRoute(); route != nullptr; route = navigator.currentRoute())
        {
            route->pop();
            settle();
        }
        view.reset();
        settle();
        TrameloEngine::attach({});
        link.reset();
        auto& wide = AudioEditorScreenState2::processWide();
        wide.pendingEngineShutdown.reset();
        wide.pendingBackgroundLeave.reset();
        ui::Translation::setLanguage("en");
        media.reset();
        ProjectsScreenTest::TearDown();
    }

    ProjectsScreen& show(ProjectsScreenConfig config = {}, bool scriptedLibrary = true)
    {
        auto s = services(scriptedLibrary);
        // The screen's own: the view is what is under test.
        s.pushEditor = {};
        s.scrollTabToTop = {};
        s.debugLog = {};
        s.translate = {};
        view = std::make_unique<ProjectsScreen>(config, std::move(s));
        home.addAndMakeVisible(*view);
        view->setBounds(home.getLocalBounds());
        EXPECT_TRUE(settle());
        return *view;
    }

    // The demo screen listing the demos as rows.
    ProjectsScreen& showDemoList(std::vector<BundledDemoProjectAsset> demos, bool offersSelection = false)
    {
        library.demos = std::move(demos);
        ProjectsScreenConfig config;
        config.offersSelection = offersSelection;
        config.demoProjectsOnly = true;
        config.demoProjectsTabSeparate = false;
        auto& screen = show(config);
        screen.getState().setShowDemoThumbnails(false);
        EXPECT_TRUE(settle());
        return screen;
    }

    // Browse, once listed, with the family of "Song" (p1 and its frozen mix
    // p2) and the single project "Solo" (p3); the family expanded when asked.
    ProjectsScreen& showFamilies(ProjectsScreenConfig config = {}, bool expanded = false)
    {
        ProjectsScreenState::resetCacheForTesting();
        library.projectsByUser["alice"] = { familyMember("Song", "p1", false), familyMember("Song Frozen mix", "p2", true), projectNamed("Solo", "p3", 500) };
        auto& screen = show(config);
        EXPECT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce() && findViewWithId(screen, "device_project_p1") != nullptr; }));
        if (auto* tile = findViewWithId(screen, "device_project_p1"); expanded && tile != nullptr)
        {
            click(*tile);
            EXPECT_TRUE(settle());
        }
        return screen;
    }

    // The Recent page with one entry, the project "alpha" (p1).
    ProjectsScreen& showRecent()
    {
        ProjectsScreenState::resetCacheForTesting();
        library.projectsByUser["alice"] = { projectNamed("alpha", "p1") };
        library.recent = { RecentProjectReference { "local", "p1", fs::path("/library") / "alpha", 1709615100000 } };
        auto& screen = show();
        EXPECT_TRUE(runUntil([&] { return screen.getState().recentLoaded(); }));
        screen.getState().setLibraryTab(ProjectLibraryTab::recent);
        EXPECT_TRUE(settle());
        return screen;
    }

    // The demo screen showing the demos as thumbnails.
    ProjectsScreen& showDemoTiles(std::vector<BundledDemoProjectAsset> demos)
    {
        library.demos = std::move(demos);
        ProjectsScreenConfig config;
        config.demoProjectsOnly = true;
        config.demoProjectsTabSeparate = false;
        return show(config);
    }

    // Whether the screen started opening a project: the scripted folders
    // cannot be read, so an open ends saying so.
    bool startedOpening() const
    {
        return ! snacks.empty() || navigator.getNumRoutes() > 0 || (view != nullptr && view->getState().isPreparingOpen());
    }

    // The screen on the real library once listed, and the tile of the project in the folder.
    void showWithTileOf(const fs::path& folder, juce::Component*& tile)
    {
        const auto projectId = readJson(folder / "project.json").value("projectId", "");
        auto& screen = show({}, false);
        ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
        ASSERT_TRUE(settle());
        tile = findViewWithId(screen, "device_project_" + juce::String(projectId));
        ASSERT_NE(tile, nullptr);
    }

    // The top bar's back button (or the recovery card's), then the editor's
    // back step (a frame and a short wait).
    void pressBack(AudioEditorScreen& page, const juce::String& button = "audio_editor_back_button")
    {
        auto* back = findViewWithId(page, button);
        ASSERT_NE(back, nullptr);
        click(*back);
        ASSERT_TRUE(settle());
        frames.renderFrame();
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    std::unique_ptr<embedding::MessengerLink> link;
    ProjectLoadEngineDouble engine;
    juce::Component home;
    ui::Navigator navigator;
    std::unique_ptr<ProjectsScreen> view;
};

// The screen on a window of a private X server: readers meet only what is
// on a window, so there the framework walks its parts as a reader does.
class ProjectTileReadersTest : public XvfbDesktopTest<ProjectsScreenViewTest>
{
protected:
    juce::Component& desktopWindow() override { return navigator; }

    // The nodes a reader meets walking the window that belong to the part:
    // those of its right-click region, or of the part itself where it has
    // none, and of the views inside them.
    static juce::StringArray readerNodesOfPart(juce::Component& part)
    {
        auto* region = part.findParentComponentOfClass<ProjectContextMenuRegion>();
        return testing::readerNodesWithin(region != nullptr ? *region : part);
    }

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
    auto* list = findViewWithId(screen, "projects_list_yourProjects");
    ASSERT_NE(list, nullptr);
    auto* tile = findViewWithId(screen, "device_project_" + juce::String(projectId));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->getTitle().startsWith("Open project Song, Last opened : ")) << tile->getTitle();

    const auto passes = screen.getState().refreshPassCount();
    const auto opening = screen.getState().openProject(folder);
    ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 1 && findViewWithId(navigator, "audio_editor_screen") != nullptr; }));
    auto* editor = dynamic_cast<AudioEditorScreen*>(findViewWithId(navigator, "audio_editor_screen"));
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->getState().fields().startup.editorSessionReady) << "the editor loads after its first frame";
    EXPECT_TRUE(engine.callsOf("initialise").empty());

    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return editor->getState().fields().startup.editorSessionReady; }));
    EXPECT_EQ(editor->getState().project().projectName, "Song");
    EXPECT_EQ(editor->getTitle(), "Song");
    EXPECT_EQ(editor->body().timeline().headers().headerNames(), juce::StringArray({ "Drums", "Bass" }));
    EXPECT_EQ(engine.rowIds(), (std::vector<std::int64_t> { 1, 2 })) << "the rows shown are the editor's, made on the engine";
    EXPECT_EQ(editor->getState().rows().rowCount(), 2u);

    pressBack(*editor);
    ASSERT_TRUE(runUntil([&] { return opening.isDone(); }));
    // The page leaves at once; its route goes once the editor's exit, which
    // starts after the next frame, is done.
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 0; }));
    EXPECT_EQ(screen.getState().refreshPassCount(), passes + 1) << "back on the list, the library is refreshed";
    EXPECT_FALSE(engine.callsOf("shutdown").empty()) << "the editor that went shut its engine down";
}

// A list that could not be loaded says so with its reason and offers Retry, which loads it again.
TEST_F(ProjectsScreenViewTest, ALoadErrorOffersRetry)
{
    library.projectsByUser["alice"] = { projectNamed("Song", "p1") };
    library.listingFails = true;
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().loadError().has_value(); }));
    ASSERT_TRUE(settle());
    auto* retry = findViewWithId(screen, "projects_load_retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisible() && ! retry->getBounds().isEmpty());

    library.listingFails = false;
    click(*retry);
    ASSERT_TRUE(runUntil([&] { return ! screen.getState().loadError().has_value() && screen.getState().projects().size() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(findViewWithId(screen, "projects_load_retry"), nullptr);
    EXPECT_NE(findViewWithId(screen, "device_project_p1"), nullptr);
}

// Pressing the projects tab again takes Browse, the page that lists Your
// Projects, back to its top: at once with reduced motion, else over 280 ms,
// through the rebuilds of its page on the way.
TEST_F(ProjectsScreenViewTest, AReselectedTabTakesTheBrowseListBackToItsTop)
{
    signIn("alice");
    for (int i = 0; i < 14; ++i)
        awaitTask(ProjectManager::createNewProjectDir("Song " + std::to_string(i)));
    auto& screen = show({}, false);
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    ASSERT_TRUE(settle());
    const auto findViewport = [&]() -> juce::Viewport* {
        auto* l = findViewWithId(screen, "projects_list_yourProjects");
        if (l == nullptr)
            return nullptr;
        for (auto* child : l->getChildren())
            if (auto* v = dynamic_cast<juce::Viewport*>(child))
                return v;
        return nullptr;
    };
    const auto viewY = [&] {
        auto* v = findViewport();
        return v != nullptr ? v->getViewPositionY() : -1;
    };

    double nowMs = 1000.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    struct Case
    {
        const char* label;
        bool reducedMotion;
    };
    int signal = 0;
    for (const auto& c : { Case { "reduced motion jumps", true }, Case { "the move takes 280 ms", false } })
    {
        SCOPED_TRACE(c.label);
        ui::MediaSettings::current().disableAnimations = c.reducedMotion;
        juce::Viewport* viewport = findViewport();
        ASSERT_NE(viewport, nullptr) << "the page scrolls its list";
        viewport->setViewPosition(0, 400);
        ASSERT_EQ(viewport->getViewPositionY(), 400) << "the list is taller than its page";

        ProjectsScreenConfig reselected;
        reselected.scrollToTopSignal = ++signal;
        screen.updateConfig(reselected);
        ASSERT_TRUE(settle());
        if (! c.reducedMotion)
        {
            EXPECT_EQ(viewY(), 400) << "nothing before time passes";
            nowMs += 140.0;
            // Ease-out: seven eighths of the way at half time.
            EXPECT_TRUE(pumpUntil([&] { return viewY() == 50; })) << viewY();
            // A rebuild of the page on the way does not end the move.
            screen.getState().setSortMode(ProjectSortMode::recent);
            ASSERT_TRUE(settle());
            nowMs += 160.0;
            EXPECT_TRUE(pumpUntil([&] { return viewY() == 0; })) << viewY();
        }
        // The page is built anew with the position it had, then moves up.
        EXPECT_EQ(viewY(), 0);
    }
    ui::AnimationClock::setSource(previousClock);
}

// A long Browse list makes only the tiles about its view: its whole length
// stands from the start, so scrolling makes the rows it reaches where they
// were measured (nothing already shown moves) and lets go of those far
// behind; the end shows the last entries, and a search narrows the list.
TEST_F(ProjectsScreenViewTest, ALongListMakesTheTilesInViewAndMoreAsItScrolls)
{
    constexpr int projectCount = 300;
    auto& listed = library.projectsByUser["alice"];
    const auto nameOf = [](int i) {
        auto number = std::to_string(i);
        return "Song " + std::string(3 - number.size(), '0') + number;
    };
    for (int i = 0; i < projectCount; ++i)
        listed.push_back(projectNamed(nameOf(i), "p" + std::to_string(i)));
    // Rows of several heights: every 40th family has a frozen mix and is expanded.
    for (int i = 0; i < projectCount; i += 40)
    {
        auto& original = listed[static_cast<std::size_t>(i)];
        original.familyId = "family-" + std::to_string(i);
        auto mix = projectNamed(nameOf(i) + " Frozen mix", "m" + std::to_string(i));
        mix.familyId = original.familyId;
        mix.mixKind = "frozen";
        listed.push_back(mix);
    }
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    screen.getState().setSortMode(ProjectSortMode::alphabetical);
    for (const auto& entry : screen.getState().visibleEntriesForTab(ProjectLibraryTab::yourProjects))
        if (entry.family.has_value() && entry.family->members().size() > 1)
            screen.getState().toggleFamilyExpansion(*entry.family);
    ASSERT_TRUE(settle());

    const auto browseViewport = [&]() -> juce::Viewport* {
        if (auto* list = findViewWithId(screen, "projects_list_yourProjects"))
            for (auto* child : list->getChildren())
                if (auto* v = dynamic_cast<juce::Viewport*>(child))
                    return v;
        return nullptr;
    };
    auto* viewport = browseViewport();
    ASSERT_NE(viewport, nullptr);
    auto* column = viewport->getViewedComponent();
    ASSERT_NE(column, nullptr);
    // The made tiles by name, with their places in the column.
    const auto madeTiles = [&] {
        std::map<juce::String, juce::Rectangle<int>> made;
        for (auto* row : column->getChildren())
            for (auto* tile : row->getChildren())
                if (tile->getComponentID().startsWith("device_project_p"))
                    made[tile->getTitle().fromFirstOccurrenceOf("Open project ", false, false).upToFirstOccurrenceOf(",", false, false)] =
                        row->getBounds();
        return made;
    };
    const auto viewHeight = viewport->getViewHeight();
    ASSERT_GT(viewHeight, 200);

    auto made = madeTiles();
    EXPECT_TRUE(made.count("Song 000") == 1 && made.count("Song 001") == 1) << "the first tiles are made";
    EXPECT_LT(made.size(), 30u) << "about a screenful of tiles is made, not one per entry";
    EXPECT_GT(made["Song 000"].getHeight(), made["Song 001"].getHeight()) << "an expanded family is taller";
    const auto length = column->getHeight();
    EXPECT_GT(length, projectCount * 80) << "the column is as long as the whole list";

    // Down to the end a third of a view at a time, then back up.
    std::vector<int> steps;
    for (int y = 0; y < length; y += viewHeight / 3)
        steps.push_back(y);
    steps.push_back(length);
    const std::vector<int> down = steps;
    steps.insert(steps.end(), down.rbegin(), down.rend());
    for (const auto y : steps)
    {
        SCOPED_TRACE(y);
        viewport->setViewPosition(0, y);
        const auto next = madeTiles();
        for (const auto& [name, bounds] : next)
            if (const auto before = made.find(name); before != made.end())
                ASSERT_EQ(bounds, before->second) << name << " moved while the list scrolled";
        ASSERT_EQ(column->getHeight(), length) << "the length changed while scrolling";
        ASSERT_LT(next.size(), 30u);
        const auto view = viewport->getViewArea();
        ASSERT_TRUE(std::any_of(next.begin(), next.end(), [&](const auto& tile) { return tile.second.intersects(view); })) << "the view shows tiles";
        made = next;
    }
    viewport->setViewPosition(0, length);
    made = madeTiles();
    ASSERT_EQ(made.count(juce::String(nameOf(projectCount - 1))), 1u) << "the end shows the last entry";
    EXPECT_TRUE(made[juce::String(nameOf(projectCount - 1))].intersects(viewport->getViewArea()));
    EXPECT_EQ(made.count("Song 000"), 0u) << "the first tiles, far behind, were let go";
    viewport->setViewPosition(0, 0);
    made = madeTiles();
    EXPECT_EQ(made.count("Song 000"), 1u) << "back at the top the first entry shows again";
    EXPECT_EQ(made.count(juce::String(nameOf(projectCount - 1))), 0u);

    // A search narrows the list to its matches, all made.
    screen.getState().setSearchText("Song 12");
    ASSERT_TRUE(settle());
    viewport = browseViewport();
    ASSERT_NE(viewport, nullptr);
    column = viewport->getViewedComponent();
    made = madeTiles();
    EXPECT_EQ(made.count("Song 120"), 1u);
    EXPECT_EQ(made.count("Song 000"), 0u);
    EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](const auto& tile) { return tile.first.startsWith("Song 12"); }));
    EXPECT_LT(column->getHeight(), length / 20) << "the column is as long as the ten matches";
}

// The Recent page lists the entries of the signed-in account that stand for a
// project in the library, searched and sorted as Browse is, and says why
// when it lists none; the last row clears the floating search bar.
TEST_F(ProjectsScreenViewTest, TheRecentPageListsTheEntriesWithTheirLibraryProject)
{
    const auto entry = [](const char* kind, const char* id, const char* folder, std::int64_t openedAt) {
        return RecentProjectReference { kind, id, fs::path("/library") / folder, openedAt };
    };
    const std::vector<ProjectMeta> live { projectNamed("Beta", "p2"), projectNamed("alpha", "p1"), projectNamed("Demo Song", "d1") };
    const std::vector<RecentProjectReference> history {
        entry("local", "p2", "Beta", 1709615220000),
        entry("local", "gone", "Gone Song", 1709615210000), // its folder was removed
        entry("demo", "d1", "Demo Song", 1709615200000),
        entry("local", "p1", "alpha", 1709615100000),
    };
    struct Case
    {
        const char* label;
        std::vector<RecentProjectReference> recent;
        const char* search;
        ProjectSortMode sort;
        bool holdListing, historyFails;
        std::vector<juce::String> rows;
        const char* messageId;
        const char* message;
    };
    const Case cases[] = {
        { "entries without a library project and demos are left out", history, "", ProjectSortMode::recent, false, false, { "p2", "p1" }, nullptr,
          nullptr },
        { "the alphabetical sort compares names in lower case", history, "", ProjectSortMode::alphabetical, false, false, { "p1", "p2" }, nullptr,
          nullptr },
        { "a search keeps the names that hold it", history, " ALP ", ProjectSortMode::recent, false, false, { "p1" }, nullptr, nullptr },
        { "a search that matches nothing", history, "zzz", ProjectSortMode::recent, false, false, {}, "recent_empty", "No matching projects." },
        { "an empty history", {}, "", ProjectSortMode::recent, false, false, {}, "recent_empty", "Projects you open on this device appear here." },
        { "an empty history searched for an input method's space", {}, "\xE3\x80\x80", ProjectSortMode::recent, false, false, {}, "recent_empty",
          "Projects you open on this device appear here." },
        { "only an entry that lost its project", { history[1] }, "", ProjectSortMode::recent, false, false, {}, "recent_empty",
          "Projects you open on this device appear here." },
        { "the history not loaded yet", history, "", ProjectSortMode::recent, true, false, {}, "recent_loading", "Loading projects…" },
        { "a history that cannot be read", history, "", ProjectSortMode::recent, false, true, {}, "recent_error",
          "Recent history is unavailable. Your projects are available in Browse." },
    };
    signIn("alice");
    // A new screen on the Recent tab, its history loaded unless the listing is held.
    const auto showRecent = [&](std::vector<ProjectMeta> projects, std::vector<RecentProjectReference> recent) -> ProjectsScreen& {
        ProjectsScreenState::resetCacheForTesting();
        library.projectsByUser["alice"] = std::move(projects);
        library.recent = std::move(recent);
        auto& screen = show();
        if (! library.holdListings)
            EXPECT_TRUE(runUntil([&] { return screen.getState().recentLoaded(); }));
        screen.getState().setLibraryTab(ProjectLibraryTab::recent);
        EXPECT_TRUE(settle());
        return screen;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        library.holdListings = c.holdListing;
        library.recentFails = c.historyFails;
        auto& screen = showRecent(live, c.recent);
        screen.getState().setSearchText(c.search);
        screen.getState().setSortMode(c.sort);
        ASSERT_TRUE(settle());

        std::vector<juce::String> rows;
        std::function<void(juce::Component&)> collect = [&](juce::Component& at) {
            if (at.getComponentID().startsWith("recent_project_"))
                rows.push_back(at.getComponentID().fromFirstOccurrenceOf("recent_project_", false, false));
            for (auto* child : at.getChildren())
                collect(*child);
        };
        collect(screen);
        EXPECT_EQ(rows, c.rows);
        for (const auto& id : c.rows)
        {
            auto* card = findViewWithId(screen, "recent_project_" + id);
            EXPECT_TRUE(card->getDescription().startsWith("Last opened : ")) << card->getDescription();
            EXPECT_TRUE(card->getDescription().contains("Saved on this device")) << card->getDescription();
        }
        auto* message = c.messageId != nullptr ? findViewWithId(screen, c.messageId) : nullptr;
        if (c.messageId != nullptr)
        {
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->getTitle(), juce::String::fromUTF8(c.message));
        }
        for (const auto* other : { "recent_empty", "recent_loading", "recent_error" })
            if (c.messageId == nullptr || juce::String(other) != c.messageId)
                EXPECT_EQ(findViewWithId(screen, other), nullptr) << other;

        if (c.holdListing)
        {
            library.holdListings = false;
            library.releaseOne();
            ASSERT_TRUE(settle());
        }
        view.reset();
    }
    library.recentFails = false;

    // A tap opens the entry's library project.
    {
        auto& screen = showRecent(live, history);
        auto* card = findViewWithId(screen, "recent_project_p1");
        ASSERT_NE(card, nullptr);
        click(*card);
        EXPECT_TRUE(screen.getState().isPreparingOpen()) << "the tap did not open the project";
        view.reset();
        settle();
    }

    // A long list scrolled to its end: the last row stands above the search bar.
    std::vector<ProjectMeta> many;
    std::vector<RecentProjectReference> opened;
    for (int i = 0; i < 14; ++i)
    {
        const auto name = "Song " + std::to_string(i);
        many.push_back(projectNamed(name, "s" + std::to_string(i)));
        opened.push_back(RecentProjectReference { "local", "s" + std::to_string(i), fs::path("/library") / name, 1709615220000 - i });
    }
    auto& screen = showRecent(many, opened);
    auto* list = findViewWithId(screen, "projects_list_recent");
    ASSERT_NE(list, nullptr);
    auto* viewport = findView<juce::Viewport>(*list);
    ASSERT_NE(viewport, nullptr);
    viewport->setViewPosition(0, viewport->getViewedComponent()->getHeight());
    auto* last = findViewWithId(screen, "recent_project_s13");
    auto* bar = findViewWithId(screen, "project_library_search_field")->getParentComponent();
    ASSERT_NE(last, nullptr);
    const auto lastBottom = screen.getLocalArea(last, last->getLocalBounds()).getBottom();
    EXPECT_LE(lastBottom, bar->getY()) << "the last row sits under the search bar";
}

// A Recent card reads to assistive tools as the one action it is, named after
// its project in the user's language; a project without a name is a cloud
// project. The page's refresh button is named for refreshing, not retrying.
TEST_F(ProjectsScreenViewTest, ARecentCardAndTheRefreshButtonAreNamedInTheLanguage)
{
    struct Case
    {
        const char* language;
        const char* name;
        const char* label;
        const char* refresh;
    };
    const Case cases[] = {
        { "en", "Night Drive", "Open recent project Night Drive", "Refresh" },
        { "en", "", "Open recent project Cloud project", "Refresh" },
        { "ko", "Night Drive", "최근 프로젝트 Night Drive 열기", "새로고침" },
        { "ko", "", "최근 프로젝트 클라우드 프로젝트 열기", "새로고침" },
        { "ja", "Night Drive", "最近のプロジェクト Night Drive を開く", "更新" },
        { "ja", "", "最近のプロジェクト クラウドプロジェクト を開く", "更新" },
    };
    signIn("alice");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.language) + " " + c.name);
        ui::Translation::setLanguage(c.language);
        ProjectsScreenState::resetCacheForTesting();
        auto project = projectNamed("Song", "p1");
        project.name = c.name;
        library.projectsByUser["alice"] = { project };
        library.recent = { RecentProjectReference { "local", "p1", project.directory, 1709615220000 } };
        auto& screen = show();
        ASSERT_TRUE(runUntil([&] { return screen.getState().recentLoaded(); }));
        screen.getState().setLibraryTab(ProjectLibraryTab::recent);
        ASSERT_TRUE(settle());

        auto* card = findViewWithId(screen, "recent_project_p1");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->getTitle(), juce::String::fromUTF8(c.label));
        EXPECT_EQ(card->getNumChildComponents(), 0) << "its texts are painted: one element, not several";
        auto* refresh = findViewWithId(screen, "recent_projects_refresh");
        ASSERT_NE(refresh, nullptr);
        EXPECT_EQ(refresh->getTitle(), juce::String::fromUTF8(c.refresh));
        view.reset();
        settle();
    }
}

// Escape reaches the editor's back before its route: it closes an open
// popup and nothing else, and with none open it leaves the editor; the
// route itself never goes by Escape.
TEST_F(ProjectsScreenViewTest, AnEscapeThatReachesTheEditorsRouteNeitherPopsItNorLeavesTheEditor)
{
    signIn("alice");
    const auto folder = awaitTask(ProjectManager::createNewProjectDir("Song"));
    auto& screen = show({}, false);
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    const auto opening = screen.getState().openProject(folder);
    ASSERT_TRUE(runUntil([&] { return findViewWithId(navigator, "audio_editor_screen") != nullptr; }));
    auto* editor = dynamic_cast<AudioEditorScreen*>(findViewWithId(navigator, "audio_editor_screen"));
    ASSERT_NE(editor, nullptr);
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return editor->getState().fields().startup.editorSessionReady; }));
    auto* route = ui::Route::of(*editor);
    ASSERT_NE(route, nullptr);
    const juce::KeyPress escape(juce::KeyPress::escapeKey);

    route->keyPressed(escape);
    ASSERT_TRUE(settle());
    EXPECT_EQ(navigator.getNumRoutes(), 1) << "the route's own Escape does not dismiss it";

    // What Escape closes, the editor's keys closed before it got here: the rest is ignored.
    EXPECT_TRUE(editor->keyPressed(escape, route));
    ASSERT_TRUE(settle());
    frames.renderFrame();
    EXPECT_EQ(navigator.getNumRoutes(), 1);
    EXPECT_FALSE(editor->getState().fields().gestures.backExitSequenceRunning) << "Escape started leaving the editor";
    EXPECT_FALSE(opening.isDone());
}

// A tap is told from a swipe by how far the pointer went, not by how long
// it was held: a slow click on a tile still opens the project.
TEST_F(ProjectsScreenViewTest, ASlowStillPressOpensATileAndAPressThatTravelledDoesNot)
{
    signIn("alice");
    juce::Component* tile = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithTileOf(awaitTask(ProjectManager::createNewProjectDir("Song")), tile));

    // What JUCE hands a release after a press held for 400 ms: its own
    // "dragged" flag is set by the time alone.
    const auto release = [&](juce::Point<float> down, juce::Point<float> up) {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), up, {}, 1.0f, 0, 0, 0, 0, tile, tile, now, down,
                                 now - juce::RelativeTime::milliseconds(400), 1, true);
        tile->mouseDown(e);
        tile->mouseUp(e);
    };
    release({ 40.0f, 30.0f }, { 80.0f, 30.0f });
    ASSERT_TRUE(settle());
    EXPECT_EQ(navigator.getNumRoutes(), 0) << "a press that travelled 40 px is a swipe";

    release({ 40.0f, 30.0f }, { 41.0f, 30.0f });
    ASSERT_TRUE(runUntil([&] { return findViewWithId(navigator, "audio_editor_screen") != nullptr; })) << "a slow, still press is a tap";
    auto* editor = dynamic_cast<AudioEditorScreen*>(findViewWithId(navigator, "audio_editor_screen"));
    ASSERT_NE(editor, nullptr);
    frames.renderFrame();
    ASSERT_TRUE(runUntil([&] { return editor->getState().fields().startup.editorSessionReady; }));
    pressBack(*editor);
    // The editor's exit starts after a frame and its route goes after the exit.
    ASSERT_TRUE(runUntil([&] {
        frames.renderFrame();
        return navigator.getNumRoutes() == 0;
    }));
}

// A tile whose project went behind the program's back (its folder removed,
// or its document damaged with no recovery copy) says so when tapped, and the
// refreshed list no longer offers it.
TEST_F(ProjectsScreenViewTest, ATappedProjectThatCanNoLongerBeReadSaysSoAndLeavesTheList)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> spoil;
    };
    const Case cases[] = {
        { "folder removed", [](const fs::path& folder) { fs::remove_all(folder); } },
        { "document damaged", [](const fs::path& folder) { writeText(folder / "project.json", "{\"version\":6,\"name\":\"So"); } },
    };
    signIn("alice");
    for (const auto& [name, spoil] : cases)
    {
        SCOPED_TRACE(name);
        snacks.clear();
        const auto folder = awaitTask(ProjectManager::createNewProjectDir(name));
        const auto projectId = readJson(folder / "project.json").value("projectId", "");
        juce::Component* tile = nullptr;
        ASSERT_NO_FATAL_FAILURE(showWithTileOf(folder, tile));
        auto& screen = *view;

        spoil(folder);
        click(*tile, { 40.0f, 30.0f });
        ASSERT_TRUE(runUntil([&] { return ! snacks.empty(); })) << "the tap is answered";
        EXPECT_EQ(snacks.front().message, "This project could not be opened. It may have been moved, deleted or damaged.");
        EXPECT_EQ(snacks.front().tone, widgets::AppPopupTone::error);
        EXPECT_EQ(navigator.getNumRoutes(), 0);
        ASSERT_TRUE(runUntil([&] { return findViewWithId(screen, "device_project_" + juce::String(projectId)) == nullptr; }))
            << "the list is refreshed without the project";
        EXPECT_FALSE(screen.getState().isPreparingOpen());
        home.removeChildComponent(view.get());
        view.reset();
        ASSERT_TRUE(settle());
    }
}

TEST_F(ProjectsScreenViewTest, TheEditorPageTellsAFailedStartAndClosesOnAnUnsafeLoad)
{
    signIn("alice");
    auto& screen = show({}, false);
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));

    struct Case
    {
        const char* label;
        bool engineRefuses;
        const char* tracks;
        bool routeCloses;
    };
    const Case cases[] = {
        { "the engine does not start: the page stays with the failure", true, "[]", false },
        { "a clip list the load cannot read: the editor closes its route", false, R"(["text"])", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        engine = ProjectLoadEngineDouble {};
        engine.install(embedding::MethodChannel(link->platform(), "tramelo_engine"));
        if (c.engineRefuses)
            engine.fixedReplies["initialise"] = embedding::MethodReply::makeError("ENGINE", std::string("engine refused"));
        const auto folder = awaitTask(ProjectManager::createNewProjectDir("Song"));
        auto document = readJson(folder / "project.json");
        document["tracks"] = Json::parse(c.tracks);
        writeText(folder / "project.json", encodeJsonText(document));

        const auto opening = screen.getState().openProject(folder, false);
        ASSERT_TRUE(runUntil([&] { return findViewWithId(navigator, "audio_editor_screen") != nullptr; }));
        auto* editor = dynamic_cast<AudioEditorScreen*>(findViewWithId(navigator, "audio_editor_screen"));
        frames.renderFrame();
        if (c.routeCloses)
        {
            ASSERT_TRUE(runUntil([&] { return opening.isDone(); }));
            EXPECT_EQ(navigator.getNumRoutes(), 0);
            continue;
        }
        ASSERT_TRUE(runUntil([&] { return editor->getState().fields().startup.editorStartupFailed; }));
        EXPECT_FALSE(editor->getState().fields().startup.editorSessionReady);
        EXPECT_EQ(navigator.getNumRoutes(), 1);
        ASSERT_NE(editor->recoveryCard(), nullptr) << "the failure shows the recovery card";
        pressBack(*editor, AudioStartupRecoveryCard::backId);
        ASSERT_TRUE(runUntil([&] { return opening.isDone(); }));
        frames.renderFrame();
        ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 0; }));
    }
}

TEST_F(ProjectsScreenViewTest, AStatusChipHasAChevronOnlyWithAnActionAndStaysWithin180PxAndThreeLines)
{
    struct Case
    {
        const char* label;
        const char* text;
        ProjectStatusIcon icon;
        bool withAction;
        bool chevron, spinner;
    };
    const Case cases[] = {
        { "a plain status", "Saved on this device", ProjectStatusIcon::phoneAndroidRounded, false, false, false },
        { "a status that recovers", "Saved on this device · Cloud save pending", ProjectStatusIcon::cloudQueueRounded, true, true, false },
        { "syncing shows a spinner", "Saving to cloud…", ProjectStatusIcon::syncRounded, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        int taps = 0;
        ProjectTileStatusView chip(c.text, c.icon, juce::Colours::white, c.withAction ? std::function<void()>([&] { ++taps; }) : nullptr);
        chip.setSize(static_cast<int>(chip.preferredWidth()), static_cast<int>(chip.heightForWidth(chip.preferredWidth())));
        EXPECT_EQ(chip.showsChevron(), c.chevron);
        EXPECT_EQ(chip.showsSpinner(), c.spinner);
        bool clicks = false, childClicks = false;
        chip.getInterceptsMouseClicks(clicks, childClicks);
        EXPECT_EQ(clicks, c.withAction) << "a chip without an action does not react";
        click(chip, { 4.0f, 4.0f });
        EXPECT_EQ(taps, c.withAction ? 1 : 0);
    }
    ProjectTileStatusView longChip("Edit access\nDevice sync needs recovery and a great deal more to say about it than fits",
                                   ProjectStatusIcon::editOutlined, juce::Colours::white, nullptr);
    EXPECT_FLOAT_EQ(longChip.preferredWidth(), ProjectTileStatusView::maximumWidth);
    const auto lineHeight = juce::Font(12.0f).getHeight();
    EXPECT_FLOAT_EQ(longChip.heightForWidth(180.0f), 3.0f * lineHeight) << "three lines at most";
    EXPECT_FLOAT_EQ(ProjectTileStatusView("View Only", ProjectStatusIcon::visibilityOutlined, juce::Colours::white, nullptr).heightForWidth(180.0f),
                    std::max(ProjectTileStatusView::iconSize, lineHeight))
        << "one line, as tall as its icon at least";
}

// A status may hold several lines or a keyed cloud message, which have no
// row of their own: the chip translates them piece by piece.
TEST_F(ProjectsScreenViewTest, AStatusChipTranslatesAStatusOfSeveralLinesOrAKeyedOne)
{
    struct Case
    {
        const char* language;
        const char* english;
        const char* shown;
    };
    const Case cases[] = {
        { "ko", "Edit access\nDevice sync needs recovery", "편집 권한\n기기 동기화 복구가 필요합니다" },
        { "ja", "Edit access\nDevice sync needs recovery", "編集権限\nデバイスの同期の復旧が必要です" },
        { "ko", "Saving to cloud… Retry in 5s.", "클라우드에 저장 중… 5초 후 다시 시도합니다." },
        { "ja", "Saving to cloud… Retry in 5s.", "クラウドに保存中… 5秒後に再試行します。" },
        { "en", "Edit access\nDevice sync needs recovery", "Edit access\nDevice sync needs recovery" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.language) + ": " + c.english);
        ui::Translation::setLanguage(c.language);
        const ProjectTileStatusView chip(juce::String::fromUTF8(c.english), ProjectStatusIcon::editOutlined, juce::Colours::white, nullptr);
        EXPECT_EQ(chip.shownLabel(), juce::String::fromUTF8(c.shown));
    }
}

TEST_F(ProjectsScreenViewTest, ANewChipLabelOrIconCrossFadesOver160MsAndANewColourDoesNot)
{
    using Look = ProjectTileMotion::ChipLook;
    const Look saved { "Saved on this device", ProjectStatusIcon::phoneAndroidRounded, juce::Colours::white };
    const Look amber { "Saved on this device", ProjectStatusIcon::phoneAndroidRounded, juce::Colour(0xFFFFC56E) };
    const Look syncing { "Saving to cloud…", ProjectStatusIcon::syncRounded, juce::Colours::white };
    const Look choose { "Saved on this device", ProjectStatusIcon::compareArrowsRounded, juce::Colours::white };

    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 1000.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    int frames = 0;
    ProjectTileMotion motion([&] { ++frames; });
    struct Case
    {
        const char* label;
        std::optional<Look> next;
        std::optional<juce::String> fadingOut;
    };
    const Case cases[] = {
        { "a tile seen for the first time shows its chip as it is", saved, std::nullopt },
        { "a new colour alone does not fade", amber, std::nullopt },
        { "a new label fades the old chip out", syncing, juce::String("Saved on this device") },
        { "a new icon with the old label fades too", choose, "Saving to cloud…" },
        { "a chip that goes fades out", std::nullopt, "Saved on this device" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto outgoing = motion.showChip("tile", c.next);
        ASSERT_EQ(outgoing.has_value(), c.fadingOut.has_value());
        if (! outgoing.has_value())
        {
            EXPECT_FLOAT_EQ(motion.chipOpacity("tile"), 1.0f);
            continue;
        }
        EXPECT_EQ(outgoing->label, *c.fadingOut);
        EXPECT_FLOAT_EQ(motion.chipOpacity("tile"), 0.0f);
        EXPECT_FLOAT_EQ(motion.outgoingChipOpacity("tile"), 1.0f);
        nowMs += 80.0;
        EXPECT_GT(motion.chipOpacity("tile"), 0.5f) << "the new chip comes in on ease-out";
        EXPECT_GT(motion.outgoingChipOpacity("tile"), 0.5f) << "the old one leaves on ease-in";
        nowMs += 80.0;
        motion.tick();
        EXPECT_FALSE(motion.isMoving());
        EXPECT_FLOAT_EQ(motion.chipOpacity("tile"), 1.0f);
        EXPECT_FLOAT_EQ(motion.outgoingChipOpacity("tile"), 0.0f);
    }
    EXPECT_GT(frames, 0);

    ui::MediaSettings::current().disableAnimations = true;
    EXPECT_FALSE(motion.showChip("tile", saved).has_value()) << "reduced motion: the chip changes at once";
    ui::AnimationClock::setSource(previousClock);
}

TEST_F(ProjectsScreenViewTest, TheSearchClearControlShowsWithTextOrFocusAndItsTapClearsOrUnfocuses)
{
    auto& state = open();
    struct Case
    {
        const char* label;
        const char* typed;
        bool focused;
        bool shown;
        const char* textAfterTap;
        bool focusedAfterTap, shownAfterTap;
    };
    const Case cases[] = {
        { "empty and unfocused: hidden, a tap does nothing", "", false, false, "", false, false },
        { "a space with focus: shown; the tap only takes the focus", " ", true, true, " ", false, false },
        { "text without focus: shown; the tap clears it", "drum", false, true, "", false, false },
        { "text with focus: the tap clears it and the control stays", "drum", true, true, "", true, true },
        // An input method's ideographic space is as blank as an ASCII one.
        { "an ideographic space without focus: hidden", "\xE3\x80\x80", false, false, "\xE3\x80\x80", false, false },
        { "an ideographic space with focus: the tap only takes the focus", "\xE3\x80\x80", true, true, "\xE3\x80\x80", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ProjectSearchBar bar(state);
        bar.setBounds(0, 0, 400, 48);
        bar.field.setText(juce::String::fromUTF8(c.typed), true);
        if (c.focused)
            bar.field.focusGained(juce::Component::focusChangedDirectly);
        ASSERT_TRUE(settle());
        EXPECT_EQ(state.searchText(), c.typed);
        EXPECT_EQ(bar.clear.isShown(), c.shown);
        EXPECT_EQ(bar.clear.getComponentID(), c.shown ? "search-clear-visible" : "search-icon-hidden");

        click(bar.clear, { 10.0f, 10.0f });
        ASSERT_TRUE(settle());
        EXPECT_EQ(bar.field.getText(), juce::String::fromUTF8(c.textAfterTap));
        EXPECT_EQ(state.searchText(), c.textAfterTap);
        EXPECT_EQ(bar.field.isFocused(), c.focusedAfterTap);
        EXPECT_EQ(bar.clear.isShown(), c.shownAfterTap);
    }
}

TEST_F(ProjectsScreenViewTest, TheSearchClearControlFadesIn140MsUnlessMotionIsReduced)
{
    auto& state = open();
    ProjectSearchBar reduced(state);
    reduced.field.setText("a", true);
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(reduced.clear.opacity(), 1.0f) << "reduced motion: at its end at once";

    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 1000.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    ProjectSearchBar bar(state);
    bar.field.setText("a", true);
    ASSERT_TRUE(settle());
    EXPECT_FLOAT_EQ(bar.clear.opacity(), 0.0f);
    nowMs += 70.0;
    EXPECT_GT(bar.clear.opacity(), 0.5f) << "ease-out: past half way at half time";
    EXPECT_LT(bar.clear.opacity(), 1.0f);
    nowMs += 70.0;
    EXPECT_FLOAT_EQ(bar.clear.opacity(), 1.0f);
    ui::AnimationClock::setSource(previousClock);
}

TEST_F(ProjectsScreenViewTest, TheUsersTextScaleSizesTheSearchBarAndImportButton)
{
    struct Case
    {
        float textScale;
        int barHeight, importBottom, rowHeight;
    };
    for (const auto& c : { Case { 1.0f, 48, 28, 22 }, Case { 2.0f, 70, 39, 44 }, Case { 0.5f, 48, 28, 22 } })
    {
        SCOPED_TRACE(c.textScale);
        auto settings = ui::MediaSettings::withReducedMotion(true);
        settings.textScaleFactor = c.textScale;
        ui::ScopedMediaSettings scaled(settings);
        auto& screen = show();
        auto* field = dynamic_cast<ProjectSearchField*>(findViewWithId(screen, "project_library_search_field"));
        auto* import = findViewWithId(screen, "projects_import");
        ASSERT_NE(field, nullptr);
        ASSERT_NE(import, nullptr);
        EXPECT_EQ(field->getParentComponent()->getHeight(), c.barHeight);
        EXPECT_EQ(screen.getHeight() - field->getParentComponent()->getBottom(), 28);
        EXPECT_EQ(screen.getHeight() - import->getBottom(), c.importBottom);
        EXPECT_EQ(field->getHeight(), c.rowHeight);
        view.reset();
    }
}

TEST_F(ProjectsScreenViewTest, ATextScaleArrivingWhileShownLaysTheScreenOutAgain)
{
    ui::ScopedMediaSettings restored(ui::MediaSettings::current());
    auto& screen = show();
    auto* field = dynamic_cast<ProjectSearchField*>(findViewWithId(screen, "project_library_search_field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getParentComponent()->getHeight(), 48);

    ui::PlatformTextScale::applyToMediaSettings(2.0f);
    ASSERT_TRUE(settle());
    field = dynamic_cast<ProjectSearchField*>(findViewWithId(screen, "project_library_search_field"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getParentComponent()->getHeight(), 70);
    EXPECT_EQ(screen.getHeight() - findViewWithId(screen, "projects_import")->getBottom(), 39);
}

TEST_F(ProjectsScreenViewTest, ATileOffersExpansionOnlyForFamiliesAndTheSelectionMarkWhileSelecting)
{
    library.projectsByUser["alice"] = { familyMember("Song", "p1", false), familyMember("Song Frozen mix", "p2", true), projectNamed("Solo", "p3", 500) };
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    ASSERT_TRUE(settle());
    EXPECT_NE(findViewWithId(screen, "device_project_expand_p1"), nullptr) << "a family of two";
    EXPECT_EQ(findViewWithId(screen, "device_project_expand_p3"), nullptr) << "a single project has no expand button";

    screen.getState().toggleSelectionMode();
    ASSERT_TRUE(settle());
    EXPECT_EQ(findViewWithId(screen, "device_project_expand_p1"), nullptr) << "while selecting the mark stands instead";
}

// The frozen mixes of a deleted original stand as tiles of their own, all
// of one family id: each keeps its own chip, never fading out another's.
TEST_F(ProjectsScreenViewTest, OrphanedFrozenMixesOfOneFamilyKeepTheirOwnChips)
{
    auto bound = familyMember("Song Frozen mix", "p2", true);
    bound.cloudProjectId = "c2";
    library.projectsByUser["alice"] = { bound, familyMember("Song Frozen mix 2", "p4", true) };
    signIn("alice");
    ui::MediaSettings::current().disableAnimations = false;
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    ASSERT_TRUE(settle());
    for (const auto* id : { "device_project_p2", "device_project_p4" })
    {
        SCOPED_TRACE(id);
        auto* tile = findViewWithId(screen, id);
        ASSERT_NE(tile, nullptr);
        int chips = 0;
        for (auto* child : tile->getChildren())
            chips += dynamic_cast<ProjectTileStatusView*>(child) != nullptr ? 1 : 0;
        EXPECT_EQ(chips, 1) << "only the tile's own chip, none fading out";
    }
}

// Where the library offers a selection, a long press takes or drops the
// selection of what a tile or demo row stands for, whether or not selecting,
// and its release is no tap; a press that travels is neither; a short press
// still does what a tap does. Where it offers none, a held press is a tap.
TEST_F(ProjectsScreenViewTest, ALongPressTogglesTheSelectionOfATileOrDemoRowAndIsNoTap)
{
    signIn("alice");
    const BundledDemoProjectAsset demo { "assets/demo_projects/a.tramelo", "Acoustic Groove" };
    bool offered = false;
    const auto offering = [&] {
        ProjectsScreenConfig config;
        config.offersSelection = offered;
        return config;
    };
    struct Case
    {
        const char* what;
        std::function<ProjectsScreen&()> show;
        juce::String id;
        int selectedEntries; // by a long press on it
        std::function<bool()> tapped;
    };
    const Case cases[] = {
        { "a family's tile",
          [&]() -> ProjectsScreen& {
              library.projectsByUser["alice"] = { familyMember("Song", "p1", false), familyMember("Song Frozen mix", "p2", true) };
              return show(offering());
          },
          "device_project_p1", 2, [&] { return findViewWithId(*view, "device_member_p1") != nullptr; } },
        { "a single project's tile",
          [&]() -> ProjectsScreen& {
              library.projectsByUser["alice"] = { projectNamed("Solo", "p3", 500) };
              return show(offering());
          },
          "device_project_p3", 1,
          // The scripted folder cannot be read: the open it starts says so.
          [&] { return ! snacks.empty() || navigator.getNumRoutes() > 0; } },
        { "a demo row", [&]() -> ProjectsScreen& { return showDemoList({ demo }, offered); }, "demo_project_assets/demo_projects/a.tramelo", 1,
          [&] { return ! dialogs.empty(); } },
    };
    for (const bool offers : { false, true })
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + (offers ? ", selection offered" : ", no selection offered"));
        offered = offers;
        snacks.clear();
        dialogs.clear();
        auto& screen = c.show();
        ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce() && findViewWithId(screen, c.id) != nullptr; }));
        auto& state = screen.getState();
        // Holds a press on the part for a while on the test's clock, travelling
        // on the way; a rebuild may take the part away under the press, and
        // JUCE then hands its release to nobody.
        const auto hold = [&](std::chrono::milliseconds held, float travel) {
            juce::Component::SafePointer<juce::Component> part(findViewWithId(screen, c.id));
            ASSERT_NE(part.getComponent(), nullptr);
            const juce::Point<float> down { 40.0f, 30.0f }, at { 40.0f + travel, 30.0f };
            const auto now = juce::Time::getCurrentTime();
            const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, part, part, now, down, now, 1,
                                     travel > 0.0f);
            part->mouseDown(e.withNewPosition(down));
            if (travel > 0.0f)
                part->mouseDrag(e);
            scheduler.advance(held);
            if (part != nullptr)
                part->mouseUp(e);
            ASSERT_TRUE(settle());
        };

        if (! offers)
        {
            ASSERT_NO_FATAL_FAILURE(hold(ui::LongPress::holdTime, 0.0f));
            EXPECT_EQ(state.selectedEntryCount(), 0) << "nothing enters a selection that serves nothing";
            EXPECT_FALSE(state.selectionMode());
            EXPECT_TRUE(runUntil(c.tapped)) << "a held press is a tap";
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(hold(ui::LongPress::holdTime, 40.0f));
        EXPECT_EQ(state.selectedEntryCount(), 0) << "a press that travelled is no long press";
        EXPECT_FALSE(c.tapped()) << "nor a tap";

        ASSERT_NO_FATAL_FAILURE(hold(ui::LongPress::holdTime, 0.0f));
        EXPECT_EQ(state.selectedEntryCount(), c.selectedEntries);
        EXPECT_TRUE(state.selectionMode()) << "the selection puts the page in selection mode";
        EXPECT_FALSE(c.tapped()) << "a long press is not also a tap";
        auto* shown = findViewWithId(screen, c.id);
        ASSERT_NE(shown, nullptr);
        // While selecting, the mark stands where the expand and download buttons are otherwise.
        EXPECT_EQ(findViewWithId(*shown, "device_project_expand_p1"), nullptr);
        EXPECT_EQ(findViewWithId(*shown, "demo_project_import_assets/demo_projects/a.tramelo"), nullptr);

        ASSERT_NO_FATAL_FAILURE(hold(ui::LongPress::holdTime, 0.0f));
        EXPECT_EQ(state.selectedEntryCount(), 0) << "while selecting, a long press drops it again";
        EXPECT_FALSE(state.selectionMode());
        EXPECT_FALSE(c.tapped());

        ASSERT_NO_FATAL_FAILURE(hold(ui::LongPress::holdTime - std::chrono::milliseconds(1), 0.0f));
        EXPECT_EQ(state.selectedEntryCount(), 0);
        EXPECT_TRUE(runUntil(c.tapped)) << "a short press is a tap";
    }
}

// A long press takes the family only on its tile's head: held below it, in
// the expanded tile's space around its member rows, it selects nothing and
// is no tap either.
TEST_F(ProjectsScreenViewTest, ALongPressTakesAFamilyOnlyOnItsTilesHead)
{
    signIn("alice");
    ProjectsScreenConfig offering;
    offering.offersSelection = true;
    const struct
    {
        const char* where;
        bool onHead;
        int selectedEntries;
    } cases[] = {
        { "on the head", true, 2 },
        { "below the member rows", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.where);
        auto& screen = showFamilies(offering, true);
        auto* tile = findViewWithId(screen, "device_project_p1");
        ASSERT_NE(tile, nullptr);
        int rowsEnd = 0;
        for (const auto* id : { "device_member_p1", "device_member_p2" })
        {
            auto* row = findViewWithId(*tile, id);
            ASSERT_NE(row, nullptr) << "the family is not expanded";
            rowsEnd = std::max(rowsEnd, tile->getLocalArea(row, row->getLocalBounds()).getBottom());
        }
        const juce::Point<float> at { 40.0f, c.onHead ? 30.0f : static_cast<float>(rowsEnd + 3) };
        ASSERT_LT(at.y, static_cast<float>(tile->getHeight()));
        juce::Component::SafePointer<juce::Component> held(tile);
        const auto press = stillPressEvent(*tile, at, stillPresses[0]);
        tile->mouseDown(press);
        scheduler.advance(ui::LongPress::holdTime);
        // A long press rebuilds the list, taking the tile away under the press.
        if (held != nullptr)
            held->mouseUp(press);
        ASSERT_TRUE(settle());
        EXPECT_EQ(screen.getState().selectedEntryCount(), c.selectedEntries);
        EXPECT_EQ(screen.getState().selectionMode(), c.selectedEntries > 0);
        EXPECT_NE(findViewWithId(screen, "device_member_p1"), nullptr) << "the press was taken for a tap that closed the family";
    }
}

// A tile is one button to readers: the views inside it (title, status chip,
// date line, expand button, import button) are not nodes of their own, and
// neither is the region that gives it its right-click menu. The member rows
// of an open family stay buttons of their own: only they open or select a
// member.
TEST_F(ProjectTileReadersTest, AReaderMeetsEachTileAsOneButtonAndAnOpenFamilysMembersAsTheirOwn)
{
    signIn("alice");
    const BundledDemoProjectAsset demo { "assets/demo_projects/a.tramelo", "Acoustic Groove" };
    struct Case
    {
        const char* what;
        std::function<ProjectsScreen&()> show;
        juce::String id;
        // The nodes met after the part's own, whose title is the part's.
        juce::StringArray others;
    };
    const Case cases[] = {
        { "a single project's tile", [this]() -> ProjectsScreen& { return showFamilies(); }, "device_project_p3", {} },
        { "a closed family's tile", [this]() -> ProjectsScreen& { return showFamilies(); }, "device_project_p1", {} },
        { "an open family's tile", [this]() -> ProjectsScreen& { return showFamilies({}, true); }, "device_project_p1",
          { "button: Original", "button: Frozen mix" } },
        { "a member row", [this]() -> ProjectsScreen& { return showFamilies({}, true); }, "device_member_p2", {} },
        { "a Recent card", [this]() -> ProjectsScreen& { return showRecent(); }, "recent_project_p1", {} },
        { "a demo row", [&]() -> ProjectsScreen& { return showDemoList({ demo }); }, "demo_project_assets/demo_projects/a.tramelo", {} },
        { "a demo thumbnail", [&]() -> ProjectsScreen& { return showDemoTiles({ demo }); }, "demo_tile_assets/demo_projects/a.tramelo", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& screen = c.show();
        auto* part = findViewWithId(screen, c.id);
        ASSERT_NE(part, nullptr);
        ASSERT_TRUE(part->getTitle().isNotEmpty());
        juce::StringArray expected { "button: " + part->getTitle() };
        expected.addArray(c.others);
        EXPECT_EQ(readerNodesOfPart(*part).joinIntoString("\n"), expected.joinIntoString("\n"));
        auto* own = part->getAccessibilityHandler();
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->getActions().contains(juce::AccessibilityActionType::press)) << "a reader cannot press it";
    }
}

// To a reader each tile part is one button whose press does what a tap
// does. Only while its list is selecting does it tell, as its drawn mark
// does, whether it is selected; Recent cards and demo thumbnails are never
// selected and never tell.
// The shell hands the screen its configuration on each of its own rebuilds,
// which come at any time (a notice arriving, the create button's state): a
// press held on a row keeps its row, and its release is the tap it began.
TEST_F(ProjectTileReadersTest, ARowPressedAsTheShellRebuildsTakesItsRelease)
{
    signIn("alice");
    auto& screen = showDemoList({ { "assets/demo_projects/a.tramelo", "Acoustic Groove" } });
    auto* row = findViewWithId(screen, "demo_project_assets/demo_projects/a.tramelo");
    ASSERT_NE(row, nullptr);
    const auto at = navigator.getLocalPoint(row, row->getLocalBounds().getCentre().withX(60)).toFloat();
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    juce::int64 clock = juce::Time::currentTimeMillis();
    ASSERT_TRUE(sendThroughPeer(navigator, at, {}, ++clock));
    sendThroughPeer(navigator, at, held, ++clock);

    screen.updateConfig(screen.getState().config());
    sendThroughPeer(navigator, at, {}, ++clock);
    ASSERT_TRUE(settle());
    EXPECT_EQ(dialogs.size(), 1u) << "the release went to no row";
    ASSERT_TRUE(runUntil([&] { return openDialogs() == 0; }));
    ASSERT_TRUE(settle());
}

TEST_F(ProjectsScreenViewTest, ATilePartIsAButtonToReadersThatTellsItsSelectionOnlyWhileSelecting)
{
    signIn("alice");
    const BundledDemoProjectAsset first { "assets/demo_projects/a.tramelo", "Acoustic Groove" }, second { "assets/demo_projects/b.tramelo", "Bright Keys" };
    struct Case
    {
        const char* what;
        std::function<ProjectsScreen&()> show;
        juce::String id;
        std::function<bool()> tapped;
        // Selects another part of the list through the state, or drops it
        // again; where none is named, the part is never selected.
        std::function<void(ProjectsScreenState&)> selectOther;
        juce::String otherId;
    };
    const auto selectDemo = [second](ProjectsScreenState& state) { state.toggleBundledDemoSelection(second); };
    const auto demoImporting = [this] { return ! dialogs.empty(); };
    const Case cases[] = {
        { "a family's tile", [this]() -> ProjectsScreen& { return showFamilies(); }, "device_project_p1",
          [this] { return findViewWithId(*view, "device_member_p1") != nullptr; },
          [](ProjectsScreenState& state) { state.toggleSelection(projectNamed("Solo", "p3", 500)); }, "device_project_p3" },
        { "a demo row", [&]() -> ProjectsScreen& { return showDemoList({ first, second }); }, "demo_project_assets/demo_projects/a.tramelo", demoImporting,
          selectDemo, "demo_project_assets/demo_projects/b.tramelo" },
        { "a Recent card", [this]() -> ProjectsScreen& { return showRecent(); }, "recent_project_p1", [this] { return startedOpening(); },
          // The Recent page offers no selection, but the library may hold the card's project in one.
          [](ProjectsScreenState& state) { state.toggleSelection(projectNamed("alpha", "p1")); }, {} },
        { "a demo thumbnail", [&]() -> ProjectsScreen& { return showDemoTiles({ first, second }); }, "demo_tile_assets/demo_projects/a.tramelo",
          demoImporting, selectDemo, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        snacks.clear();
        auto& screen = c.show();
        auto& state = screen.getState();
        // The screen makes its parts anew as the state changes: each look finds the part again.
        const auto readerNow = [&](const juce::String& id) { return readerOf(findViewWithId(screen, id)); };
        // Selects or drops the other part, then reads this one again.
        const auto toggleOther = [&](bool selecting) {
            c.selectOther(state);
            EXPECT_TRUE(settle());
            EXPECT_EQ(state.selectionMode(), selecting);
            return readerNow(c.id);
        };
        auto reader = readerNow(c.id);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getRole(), juce::AccessibilityRole::button);
        EXPECT_FALSE(reader->getCurrentState().isCheckable()) << "at rest it tells a selection";

        reader = toggleOther(true);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->getCurrentState().isCheckable(), c.otherId.isNotEmpty());
        EXPECT_FALSE(reader->getCurrentState().isChecked()) << "it reads selected, another one being selected";
        if (c.otherId.isNotEmpty())
        {
            const auto other = readerNow(c.otherId);
            ASSERT_NE(other, nullptr);
            EXPECT_TRUE(other->getCurrentState().isCheckable());
            EXPECT_TRUE(other->getCurrentState().isChecked()) << "the selected part does not read selected";
        }

        reader = toggleOther(false);
        ASSERT_NE(reader, nullptr);
        EXPECT_FALSE(reader->getCurrentState().isCheckable()) << "the selection over, it still tells one";
        EXPECT_FALSE(c.tapped());
        EXPECT_TRUE(reader->getActions().invoke(juce::AccessibilityActionType::press)) << "a reader cannot press it";
        reader.reset();
        EXPECT_TRUE(runUntil(c.tapped)) << "its press is not its tap";
    }
}

// A right or middle click is a gesture of its own: on no tile part does it
// do what a tap does; a left click, quick or slow, still does.
TEST_F(ProjectsScreenViewTest, OnlyALeftClickTapsATilePart)
{
    signIn("alice");
    const BundledDemoProjectAsset demo { "assets/demo_projects/a.tramelo", "Acoustic Groove" };
    const auto opening = [this] { return startedOpening(); };
    const auto importing = [this] { return ! dialogs.empty(); };
    const struct
    {
        const char* what;
        std::function<ProjectsScreen&()> show;
        juce::String id;
        juce::Point<float> at;
        std::function<bool()> tapped;
    } cases[] = {
        { "a family's tile", [this]() -> ProjectsScreen& { return showFamilies(); }, "device_project_p1", { 40.0f, 30.0f },
          [this] { return findViewWithId(*view, "device_member_p1") != nullptr; } },
        { "a single project's tile", [this]() -> ProjectsScreen& { return showFamilies(); }, "device_project_p3", { 40.0f, 30.0f }, opening },
        { "a member row", [this]() -> ProjectsScreen& { return showFamilies({}, true); }, "device_member_p2", { 20.0f, 20.0f }, opening },
        { "a Recent card", [this]() -> ProjectsScreen& { return showRecent(); }, "recent_project_p1", { 40.0f, 30.0f }, opening },
        { "a demo row", [&]() -> ProjectsScreen& { return showDemoList({ demo }); }, "demo_project_assets/demo_projects/a.tramelo", { 40.0f, 30.0f },
          importing },
        { "a demo thumbnail", [&]() -> ProjectsScreen& { return showDemoTiles({ demo }); }, "demo_tile_assets/demo_projects/a.tramelo", { 40.0f, 30.0f },
          importing },
    };
    for (const auto& c : cases)
        for (const auto& press : stillPresses)
        {
            SCOPED_TRACE(std::string(c.what) + ", " + press.what);
            auto& screen = c.show();
            dialogs.clear();
            snacks.clear();
            auto* part = findViewWithId(screen, c.id);
            ASSERT_NE(part, nullptr);
            pressStill(*part, c.at, press);
            if (press.isTap)
                EXPECT_TRUE(runUntil(c.tapped)) << "a left click is no tap";
            else
            {
                ASSERT_TRUE(settle());
                EXPECT_FALSE(c.tapped()) << "it was taken for a tap";
            }
        }

    // A status chip's action answers the same presses.
    int taps = 0;
    ProjectTileStatusView chip("Cloud save pending", ProjectStatusIcon::cloudQueueRounded, juce::Colours::white, [&] { ++taps; });
    chip.setSize(160, 20);
    for (const auto& press : stillPresses)
    {
        SCOPED_TRACE(std::string("a status chip, ") + press.what);
        const auto before = taps;
        pressStill(chip, { 10.0f, 10.0f }, press);
        EXPECT_EQ(taps - before, press.isTap ? 1 : 0);
    }
    // A press that travels along the chip, as a swipe of the pages carries it, is none.
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent swiped(juce::Desktop::getInstance().getMainMouseSource(), { 40.0f, 10.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &chip,
                                  &chip, now, { 10.0f, 10.0f }, now, 1, true);
    const auto before = taps;
    chip.mouseDown(swiped.withNewPosition(juce::Point<float> { 10.0f, 10.0f }));
    chip.mouseUp(swiped);
    EXPECT_EQ(taps, before) << "a swipe begun on the chip ran its action";
}

TEST_F(ProjectsScreenViewTest, AFamilyTileOpensAndClosesItsMemberAreaOver200Ms)
{
    library.projectsByUser["alice"] = { familyMember("Song", "p1", false), familyMember("Song Frozen mix", "p2", true) };
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    ASSERT_TRUE(settle());
    const auto tileHeight = [&] {
        auto* tile = findViewWithId(screen, "device_project_p1");
        return tile != nullptr ? tile->getParentComponent()->getHeight() : -1;
    };
    const auto press = [&](const char* id) {
        auto* button = findViewWithId(screen, id);
        ASSERT_NE(button, nullptr);
        click(*button);
        ASSERT_TRUE(settle());
    };
    const auto collapsed = tileHeight();
    const auto expanded = collapsed + 2 * 48 + 8;

    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 5000.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    auto& motion = screen.getTileMotion();
    press("device_project_expand_p1");
    EXPECT_EQ(tileHeight(), collapsed) << "the area starts closed";
    EXPECT_NE(findViewWithId(screen, "device_member_p2"), nullptr);
    nowMs += 100.0;
    motion.tick();
    EXPECT_GT(tileHeight(), (collapsed + expanded) / 2) << "ease-out: past half way at half time";
    EXPECT_LT(tileHeight(), expanded);
    nowMs += 100.0;
    motion.tick();
    EXPECT_FALSE(motion.isMoving());
    EXPECT_EQ(tileHeight(), expanded);

    press("device_project_expand_p1");
    nowMs += 50.0;
    motion.tick();
    EXPECT_GT(tileHeight(), collapsed);
    EXPECT_NE(findViewWithId(screen, "device_member_p2"), nullptr) << "the rows stay while the area closes over them";
    nowMs += 150.0;
    motion.tick();
    EXPECT_EQ(tileHeight(), collapsed);

    ui::MediaSettings::current().disableAnimations = true;
    press("device_project_expand_p1");
    EXPECT_EQ(tileHeight(), expanded) << "reduced motion: open at once";
    ui::AnimationClock::setSource(previousClock);
}

// The pager's frames on the fake animation clock, until the pages rest.
void runPagerFrames(ProjectLibraryPager& pager, double& nowMs)
{
    for (int frame = 0; frame < 200 && pager.isMoving(); ++frame)
    {
        nowMs += 16.0;
        pager.tick();
    }
}

// A sideways drag over the pages in ten steps, released at toX.
void dragPages(ProjectLibraryPager& pager, float fromX, float toX)
{
    pager.dragStarted({ fromX, 200.0f });
    for (int i = 1; i <= 10; ++i)
        pager.dragMoved({ fromX + (toX - fromX) * static_cast<float>(i) / 10.0f, 200.0f }, 0.02 * i);
    pager.dragEnded(0.2);
}

TEST_F(ProjectsScreenViewTest, ATabChangeMovesThePagesAndASwipeChangesTheTab)
{
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    auto* pager = dynamic_cast<ProjectLibraryPager*>(findViewWithId(screen, "projects_library_pages"));
    ASSERT_NE(pager, nullptr);
    ASSERT_EQ(screen.getState().visibleTabs(), (std::vector { ProjectLibraryTab::recent, ProjectLibraryTab::browse }));
    EXPECT_DOUBLE_EQ(pager->position(), 1.0) << "Browse, the second page";

    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 0.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    screen.getState().setLibraryTab(ProjectLibraryTab::recent);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen.getState().pendingPage(), 0);
    EXPECT_TRUE(pager->isMoving());
    nowMs += 100.0;
    pager->tick();
    EXPECT_EQ(screen.getState().libraryTab(), ProjectLibraryTab::recent) << "the page passed does not change the tab";
    nowMs += 100.0;
    pager->tick();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(screen.getState().pendingPage().has_value()) << "reaching the page ends the wait for it";
    EXPECT_DOUBLE_EQ(pager->position(), 0.0);
    EXPECT_NE(findViewWithId(screen, "recent_empty"), nullptr);

    // Dragging the Recent page to the left brings Browse back and makes it the tab.
    pager->dragStarted({ 700.0f, 200.0f });
    for (int i = 1; i <= 10; ++i)
        pager->dragMoved({ 700.0f - 60.0f * static_cast<float>(i), 200.0f }, 0.02 * i);
    pager->dragEnded(0.2);
    for (int frame = 0; frame < 100 && pager->isMoving(); ++frame)
    {
        nowMs += 16.0;
        pager->tick();
    }
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(pager->position(), 1.0);
    EXPECT_EQ(screen.getState().libraryTab(), ProjectLibraryTab::browse);
    EXPECT_NE(pager->pageAt(1), nullptr);
    EXPECT_EQ(pager->pageAt(0), nullptr);
    ui::AnimationClock::setSource(previousClock);
}

// A drag that takes the pages early in a tab change's move and brings them
// back: the pages rest short of the page the tab change went for. The tab is
// the page in view, and swipes change it again.
TEST_F(ProjectsScreenViewTest, ADragThatTakesOverATabChangesMoveLeavesTheTabOnThePageInView)
{
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    auto* pager = dynamic_cast<ProjectLibraryPager*>(findViewWithId(screen, "projects_library_pages"));
    ASSERT_NE(pager, nullptr);
    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 0.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    const auto runFrames = [&] { runPagerFrames(*pager, nowMs); };
    const auto swipe = [&](float fromX, float toX) {
        dragPages(*pager, fromX, toX);
        runFrames();
    };

    screen.getState().setLibraryTab(ProjectLibraryTab::recent);
    ASSERT_TRUE(settle());
    nowMs += 10.0;
    pager->tick();
    ASSERT_GT(pager->position(), 0.5) << "still nearest Browse";
    swipe(300.0f, 0.0f);
    ASSERT_TRUE(settle());
    ASSERT_DOUBLE_EQ(pager->position(), 1.0);
    EXPECT_EQ(screen.getState().libraryTab(), ProjectLibraryTab::browse) << "the tab names the page in view";
    EXPECT_FALSE(screen.getState().pendingPage().has_value());

    swipe(100.0f, 600.0f);
    ASSERT_TRUE(settle());
    EXPECT_DOUBLE_EQ(pager->position(), 0.0);
    EXPECT_EQ(screen.getState().libraryTab(), ProjectLibraryTab::recent);
    swipe(600.0f, 100.0f);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen.getState().libraryTab(), ProjectLibraryTab::browse);

    // A tab change to the page already in view waits for nothing.
    screen.getState().setLibraryTab(ProjectLibraryTab::recent);
    ASSERT_TRUE(settle());
    nowMs += 10.0;
    pager->tick();
    swipe(300.0f, 0.0f);
    ASSERT_TRUE(settle());
    screen.getState().setLibraryTab(ProjectLibraryTab::browse);
    ASSERT_TRUE(settle());
    runFrames();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(screen.getState().pendingPage().has_value());
    swipe(100.0f, 600.0f);
    ASSERT_TRUE(settle());
    EXPECT_EQ(screen.getState().libraryTab(), ProjectLibraryTab::recent) << "a swipe changes the tab again";
    ui::AnimationClock::setSource(previousClock);
}

// The screen rebuilds after a tab change, so a move can come to rest before
// the pager is sent to a newer tab's page: that rest went for the older page,
// and setting the tab back to it lost the newer click. The pages go on to the
// newer tab.
TEST_F(ProjectsScreenViewTest, AMoveThatRestsBeforeANewerTabChangeReachesThePagerLeavesTheNewerTab)
{
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    auto* pager = dynamic_cast<ProjectLibraryPager*>(findViewWithId(screen, "projects_library_pages"));
    ASSERT_NE(pager, nullptr);
    ASSERT_DOUBLE_EQ(pager->position(), 1.0) << "Browse, the second page";
    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 0.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    const auto runFrames = [&] { runPagerFrames(*pager, nowMs); };
    auto& state = screen.getState();

    const struct
    {
        const char* name;
        std::function<void()> moveTowardsRecent;
    } moves[] = {
        { "a tab change's move",
          [&] {
              state.setLibraryTab(ProjectLibraryTab::recent);
              ASSERT_TRUE(settle());
              nowMs += 100.0;
              pager->tick();
          } },
        { "a swipe's settling spring",
          [&] {
              dragPages(*pager, 100.0f, 600.0f);
              nowMs += 16.0;
              pager->tick();
          } },
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE(m.name);
        state.setLibraryTab(ProjectLibraryTab::browse);
        ASSERT_TRUE(settle());
        runFrames();
        ASSERT_DOUBLE_EQ(pager->position(), 1.0);
        m.moveTowardsRecent();
        ASSERT_TRUE(pager->isMoving());
        ASSERT_EQ(state.libraryTab(), ProjectLibraryTab::recent);
        // Browse is clicked; the move ends before the screen rebuilds.
        state.setLibraryTab(ProjectLibraryTab::browse);
        runFrames();
        ASSERT_TRUE(settle());
        runFrames();
        ASSERT_TRUE(settle());
        EXPECT_EQ(state.libraryTab(), ProjectLibraryTab::browse);
        EXPECT_DOUBLE_EQ(pager->position(), 1.0);
        EXPECT_FALSE(state.pendingPage().has_value());
    }

    // The tab set changing under a pending move: the pages jump to the tab in
    // the new set and nothing waits for a page of the old one.
    state.setLibraryTab(ProjectLibraryTab::recent);
    ASSERT_TRUE(settle());
    nowMs += 100.0;
    pager->tick();
    state.setLibraryTab(ProjectLibraryTab::browse);
    ProjectsScreenConfig demosOnly;
    demosOnly.demoProjectsOnly = true;
    screen.updateConfig(demosOnly);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(pager->isMoving());
    EXPECT_FALSE(state.pendingPage().has_value());
    EXPECT_EQ(state.libraryTab(), ProjectLibraryTab::demoProjects);
    EXPECT_DOUBLE_EQ(pager->position(), 0.0);
    ui::AnimationClock::setSource(previousClock);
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

    const auto rightClick = rightClickOn(member->getChild(), { 130.0f, 30.0f });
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

// None of a tile's actions is in this build yet, so its menu holds nothing:
// a right click on a tile or a member row opens no menu at all, never an
// empty card.
TEST_F(ProjectsScreenViewTest, ARightClickOnATileWithoutActionsOpensNoMenu)
{
    library.projectsByUser["alice"] = { familyMember("Song", "p1", false), familyMember("Song Frozen mix", "p2", true), projectNamed("Solo", "p3", 500) };
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    ASSERT_TRUE(settle());
    auto* expand = findViewWithId(screen, "device_project_expand_p1");
    ASSERT_NE(expand, nullptr);
    click(*expand);
    ASSERT_TRUE(settle());
    for (const char* id : { "device_project_p1", "device_member_p2", "device_project_p3" })
    {
        SCOPED_TRACE(id);
        auto* part = findViewWithId(screen, id);
        ASSERT_NE(part, nullptr);
        auto* region = dynamic_cast<ProjectContextMenuRegion*>(part->getParentComponent());
        ASSERT_NE(region, nullptr);
        region->mouseUp(rightClickOn(*part, { 30.0f, 20.0f }));
        ASSERT_TRUE(settle());
        EXPECT_FALSE(region->isMenuOpen());
        EXPECT_EQ(navigator.getNumRoutes(), 0);
        EXPECT_EQ(findViewWithId(navigator, "project_menu"), nullptr);
    }
}

// A tile is a Tab stop of its own, and Return or Space does what a tap does
// (here: a family tile opens and closes its member area). Tab stopped on the
// wrapping right-click region instead, which showed no focus and took no key.
TEST_F(ProjectsScreenViewTest, ATileIsReachedWithTabAndTappedWithReturnOrSpace)
{
    library.projectsByUser["alice"] = { familyMember("Song", "p1", false), familyMember("Song Frozen mix", "p2", true) };
    signIn("alice");
    auto& screen = show();
    ASSERT_TRUE(runUntil([&] { return screen.getState().libraryLoadedOnce(); }));
    ASSERT_TRUE(settle());
    auto* tile = findViewWithId(screen, "device_project_p1");
    ASSERT_NE(tile, nullptr);
    const auto stops = juce::KeyboardFocusTraverser().getAllComponents(&screen);
    const auto isStop = [&](const juce::Component* c) { return std::find(stops.begin(), stops.end(), c) != stops.end(); };
    EXPECT_TRUE(isStop(tile)) << "Tab does not reach the tile";
    EXPECT_FALSE(isStop(tile->getParentComponent())) << "Tab stops on the tile's region";

    const auto entries = screen.getState().visibleEntriesForTab(ProjectLibraryTab::yourProjects);
    ASSERT_FALSE(entries.empty());
    const auto family = entries.front().family;
    ASSERT_TRUE(family.has_value());
    using K = juce::KeyPress;
    const struct
    {
        K key;
        bool expanded;
    } cases[] = { { K(K::returnKey), true }, { K(K::spaceKey), false }, { K(K::returnKey, juce::ModifierKeys::ctrlModifier, 0), false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.key.getTextDescription());
        tile = findViewWithId(screen, "device_project_p1");
        ASSERT_NE(tile, nullptr);
        tile->keyPressed(c.key);
        ASSERT_TRUE(settle());
        EXPECT_EQ(screen.getState().isFamilyExpanded(*family), c.expanded);
    }
}

// Tab stops on a tile part and on an open family's member rows, never on
// the round button inside a part: readers do not meet that button, so Tab
// landed where a reader heard nothing, and the part's own press does the same.
TEST_F(ProjectsScreenViewTest, TabPassesOverTheRoundButtonsInsideATilePart)
{
    signIn("alice");
    const BundledDemoProjectAsset demo { "assets/demo_projects/a.tramelo", "Acoustic Groove" };
    struct Case
    {
        const char* what;
        std::function<ProjectsScreen&()> show;
        std::vector<juce::String> stops;
        juce::String button;
    };
    const Case cases[] = {
        { "a closed family", [this]() -> ProjectsScreen& { return showFamilies(); }, { "device_project_p1" }, "device_project_expand_p1" },
        { "an open family", [this]() -> ProjectsScreen& { return showFamilies({}, true); },
          { "device_project_p1", "device_member_p1", "device_member_p2" }, "device_project_expand_p1" },
        { "a demo row", [&]() -> ProjectsScreen& { return showDemoList({ demo }); }, { "demo_project_assets/demo_projects/a.tramelo" },
          "demo_project_import_assets/demo_projects/a.tramelo" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto& screen = c.show();
        const auto all = juce::KeyboardFocusTraverser().getAllComponents(&screen);
        const auto isStop = [&](const juce::Component* v) { return v != nullptr && std::find(all.begin(), all.end(), v) != all.end(); };
        for (const auto& id : c.stops)
            EXPECT_TRUE(isStop(findViewWithId(screen, id))) << id << " is no Tab stop";
        auto* button = findViewWithId(screen, c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(isStop(button)) << "Tab stops where a reader hears nothing";
        const auto inside = std::count_if(all.begin(), all.end(), [&](const juce::Component* v) { return button->isParentOf(v); });
        EXPECT_EQ(inside, 0) << "Tab stops inside the button";
    }
}

// "Project options" opens the kit's glass menu at its button, not the
// framework's popup, and a row sorts the library. The menu is roomier from a
// 700 wide window on, and each row shows its icon before its label.
TEST_F(ProjectsScreenViewTest, ProjectOptionsOpenTheKitsMenuAndItsRowsSort)
{
    const struct
    {
        int windowWidth;
        int menuWidth, rowHeight, iconSize;
    } cases[] = { { 900, 240, 44, 20 }, { 700, 240, 44, 20 }, { 699, 216, 36, 18 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("window " + std::to_string(c.windowWidth));
        navigator.setBounds(0, 0, c.windowWidth, 640);
        home.setBounds(navigator.getLocalBounds());
        auto& screen = show();
        auto* button = findViewWithId(screen, "project-tools-button");
        ASSERT_NE(button, nullptr);
        if (auto* pressable = dynamic_cast<juce::Button*>(button))
            pressable->triggerClick();
        else
            click(*button);
        ASSERT_TRUE(settle());
        ASSERT_EQ(navigator.getNumRoutes(), 1) << "no glass menu opened";
        auto* menu = findViewWithId(navigator, "project_menu");
        ASSERT_NE(menu, nullptr);
        auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
        ASSERT_NE(route, nullptr);
        // Both rows show: the card is as tall as they are, not an empty sliver.
        EXPECT_EQ(menu->getHeight(), 2 * c.rowHeight);
        EXPECT_EQ(route->getCardBounds().getHeight(), 2 * c.rowHeight);
        EXPECT_EQ(menu->getWidth(), c.menuWidth);

        // The icon stands 16 in from the row's edge, the label 12 after it.
        const auto picture = menu->createComponentSnapshot(menu->getLocalBounds(), false);
        const auto inkIn = [&](juce::Rectangle<int> area) {
            int ink = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    ink += picture.getPixelAt(x, y).getAlpha() > 128 && picture.getPixelAt(x, y).getBrightness() > 0.8f ? 1 : 0;
            return ink;
        };
        for (int row = 0; row < 2; ++row)
        {
            EXPECT_GT(inkIn({ 16, row * c.rowHeight, c.iconSize, c.rowHeight }), 4) << "no icon in row " << row;
            EXPECT_EQ(inkIn({ 16 + c.iconSize + 1, row * c.rowHeight, 10, c.rowHeight }), 0) << "no gap after the icon in row " << row;
            EXPECT_GT(inkIn({ 16 + c.iconSize + 12, row * c.rowHeight, 60, c.rowHeight }), 4) << "no label in row " << row;
        }

        // The second row: "Sort alphabetically".
        click(*menu, { 40.0f, static_cast<float>(c.rowHeight) * 1.5f });
        ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 0; }));
        EXPECT_EQ(screen.getState().sortMode(), ProjectSortMode::alphabetical);
        home.removeChildComponent(view.get());
        view.reset();
        ASSERT_TRUE(settle());
    }
}

// The options menu is chosen from with the keys as well: Down lights the
// first row and Down again the second, Return sorts by it; Escape closes the
// menu and leaves the sort as it was.
TEST_F(ProjectsScreenViewTest, ProjectOptionsRowsAreChosenWithTheKeys)
{
    using namespace tramelo::testing::dropdown_keys;
    auto& screen = show();
    const struct
    {
        std::vector<K> keys;
        ProjectSortMode sorted;
    } cases[] = {
        { { down, down, enter }, ProjectSortMode::alphabetical },
        { { up, up, enter }, ProjectSortMode::recent },
        { { down, escape }, ProjectSortMode::recent },
    };
    for (const auto& c : cases)
    {
        screen.getState().setSortMode(ProjectSortMode::recent);
        ASSERT_TRUE(settle());
        auto* button = findViewWithId(screen, "project-tools-button");
        ASSERT_NE(button, nullptr);
        click(*button);
        ASSERT_TRUE(settle());
        auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
        ASSERT_NE(route, nullptr) << "no glass menu opened";
        EXPECT_TRUE(tramelo::testing::pressEachKey(*route, c.keys, [] {}));
        ASSERT_TRUE(runUntil([&] { return navigator.getNumRoutes() == 0; })) << "the menu stayed open";
        EXPECT_EQ(screen.getState().sortMode(), c.sorted);
    }
}

// Listed demos end in a 40 round download button that imports the demo, as
// a tap on the row does.
TEST_F(ProjectsScreenViewTest, ADemoRowImportsFromItsDownloadButton)
{
    auto& screen = showDemoList({ { "assets/demo_projects/a.tramelo", "Acoustic Groove" } });
    auto* row = findViewWithId(screen, "demo_project_assets/demo_projects/a.tramelo");
    ASSERT_NE(row, nullptr);
    auto* button = findViewWithId(*row, "demo_project_import_assets/demo_projects/a.tramelo");
    ASSERT_NE(button, nullptr) << "the row has no download button";
    EXPECT_EQ(button->getBounds().getWidth(), 40);
    EXPECT_EQ(button->getBounds().getHeight(), 40);
    EXPECT_GT(button->getBounds().getX(), row->getWidth() / 2) << "the button trails the row";
    EXPECT_TRUE(row->getLocalBounds().contains(button->getBounds()));

    click(*button);
    ASSERT_TRUE(runUntil([&] { return ! dialogs.empty(); }));
    EXPECT_EQ(dialogs.front().message, "Importing…");
}

// While selecting, a demo row draws its mark, open or ticked, where its
// download button stands otherwise.
TEST_F(ProjectsScreenViewTest, WhileSelectingADemoRowDrawsItsMarkWhereItsDownloadButtonStands)
{
    const BundledDemoProjectAsset picked { "assets/demo_projects/a.tramelo", "Acoustic Groove" }, other { "assets/demo_projects/b.tramelo", "Bright Keys" };
    auto& screen = showDemoList({ picked, other });
    screen.getState().toggleBundledDemoSelection(picked);
    ASSERT_TRUE(settle());
    // Opaque near-white pixels of the mark's box: the mark's strokes, which the glass tint never is.
    const auto markInk = [&](const BundledDemoProjectAsset& demo) {
        auto* row = findViewWithId(screen, "demo_project_" + juce::String(demo.assetPath));
        if (row == nullptr)
            return -1;
        EXPECT_EQ(findViewWithId(*row, "demo_project_import_" + juce::String(demo.assetPath)), nullptr);
        const auto image = renderOffscreen(*row, row->getWidth(), row->getHeight());
        const auto card = row->getLocalBounds().reduced(2, 4);
        const auto box = juce::Rectangle<int>(card.getRight() - 14 - 40, card.getCentreY() - 20, 40, 40).withSizeKeepingCentre(24, 24);
        int ink = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
            {
                const auto p = image.getPixelAt(x, y);
                ink += p.getAlpha() >= 250 && p.getRed() >= 235 && p.getGreen() >= 235 && p.getBlue() >= 235 ? 1 : 0;
            }
        return ink;
    };
    const auto ticked = markInk(picked), open = markInk(other);
    EXPECT_GT(open, 40) << "the row being selected draws no open mark";
    EXPECT_GT(ticked, open + 8) << "the selected row's mark has no tick";
}

// The demo list ends as the other lists do, the search bar's height and 16
// below its last row, although the demo screen shows no search bar.
TEST_F(ProjectsScreenViewTest, TheDemoListEndsTheSearchBarsHeightAnd16BelowItsLastRow)
{
    auto& screen = showDemoList({ { "assets/demo_projects/a.tramelo", "Acoustic Groove" }, { "assets/demo_projects/b.tramelo", "Bass Walk" } });
    auto* list = findViewWithId(screen, "projects_list_demoProjects");
    ASSERT_NE(list, nullptr);
    auto* viewport = findView<juce::Viewport>(*list);
    ASSERT_NE(viewport, nullptr);
    auto* column = viewport->getViewedComponent();
    auto* last = findViewWithId(screen, "demo_project_assets/demo_projects/b.tramelo");
    ASSERT_NE(last, nullptr);
    const auto lastBottom = column->getLocalArea(last, last->getLocalBounds()).getBottom();
    // The search bar (26 + 22 at this scale) and 16, and no row gap after the last row.
    EXPECT_EQ(column->getHeight() - lastBottom, 48 + 16);
}

TEST_F(ProjectsScreenViewTest, ADemoTileWaitsInA116PxBoxAndNarrowLanesPaint)
{
    DemoProjectTile tile({ "assets/demo_projects/missing.tramelo", "Missing" }, [] {}, [] {});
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

// Lanes share the preview's height, so the second of two starts half a pixel
// down; its grid stands where the lane does, each line 1 px wide and centred
// on its place (the bottom one on the lane's last half pixel row).
TEST_F(ProjectsScreenViewTest, ADemoLaneHalfAPixelDownDrawsItsGridWhereItStands)
{
    BundledDemoProjectPreviewRow row { 1, "Row", 0, "audio", 0 };
    const DemoTimelineLane lane { &row, {} };
    juce::Image image(juce::Image::ARGB, 80, 40, true);
    {
        juce::Graphics g(image);
        paintDemoTimelineLane(g, { 12.0f, 10.5f, 60.0f, 20.0f }, lane, 1.0);
    }
    const auto alphaAt = [&](int x, int y) { return image.getPixelAt(x, y).getFloatAlpha(); };
    const struct
    {
        const char* label;
        juce::Point<int> pixel;
        float alpha;
    } cases[] = {
        { "bottom line, upper half", { 17, 29 }, 0.085f },
        { "bottom line, lower half", { 17, 30 }, 0.085f },
        { "below the lane", { 17, 31 }, 0.0f },
        { "first vertical line, left half", { 21, 20 }, 0.085f },
        { "first vertical line, right half", { 22, 20 }, 0.085f },
        { "between lines", { 17, 20 }, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(alphaAt(c.pixel.x, c.pixel.y), c.alpha, 0.02f) << c.label;
}

// A demo tile is a button for the keyboard too, and shows its press with a
// white splash at 12 %.
TEST_F(ProjectsScreenViewTest, ADemoTileOpensFromTheKeyboardAndShowsItsPress)
{
    int taps = 0;
    DemoProjectTile tile({ "assets/demo_projects/missing.tramelo", "Missing" }, [&] { ++taps; }, [] {});
    ASSERT_TRUE(settle());
    tile.setSize(400, 184);
    EXPECT_TRUE(tile.getWantsKeyboardFocus()) << "not a Tab stop";
    EXPECT_TRUE(tile.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_TRUE(tile.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(taps, 2);

    const juce::Point<float> corner(6.0f, 100.0f);   // inside the rounding, off the ring and the name
    const auto at = corner.toInt();
    const auto before = tile.createComponentSnapshot(tile.getLocalBounds(), false).getPixelAt(at.x, at.y).getFloatAlpha();
    const auto press = tramelo::testing::stillPressEvent(tile, corner, tramelo::testing::stillPresses[0]);
    tile.mouseDown(press);
    const auto pressed = tile.createComponentSnapshot(tile.getLocalBounds(), false).getPixelAt(at.x, at.y).getFloatAlpha();
    // White at 12 % over the tile's translucent surface.
    EXPECT_NEAR(pressed, before + 0.12f * (1.0f - before), 0.01f);
    tile.mouseUp(press);
    EXPECT_EQ(taps, 3);
    EXPECT_NEAR(tile.createComponentSnapshot(tile.getLocalBounds(), false).getPixelAt(at.x, at.y).getFloatAlpha(), before, 0.001f)
        << "the press stayed shown";
}

// How opaque a 400 px wide demo tile's waiting ring is at an angle from
// twelve o'clock, or at the centre of its box when none. The tile is
// translucent: the ring shows as more opaque pixels, looked for across the
// band a 22 px ring's stroke can cover.
float waitingRingOpacityAt(const juce::Image& picture, std::optional<float> degreesFromTwelve)
{
    const juce::Point<float> centre(200.0f, 14.0f + 26.0f + 58.0f);
    if (! degreesFromTwelve.has_value())
        return picture.getPixelAt(juce::roundToInt(centre.x), juce::roundToInt(centre.y)).getFloatAlpha();
    const auto radians = juce::degreesToRadians(*degreesFromTwelve);
    float most = 0.0f;
    for (const float radius : { 9.0f, 10.0f, 11.0f, 12.0f })
    {
        const auto at = centre + juce::Point<float>(std::sin(radians), -std::cos(radians)) * radius;
        most = std::max(most, picture.getPixelAt(juce::roundToInt(at.x), juce::roundToInt(at.y)).getFloatAlpha());
    }
    return most;
}

// A thumbnail is as tall as what it shows, and says so when its preview
// arrives; while it waits, the kit's ring stands in the box (with reduced
// motion a three-quarter ring whose gap is the upper left quarter).
TEST_F(ProjectsScreenViewTest, ADemoTileIsAsTallAsItsPreviewAndWaitsWithTheKitsRing)
{
    int heightChanges = 0;
    DemoProjectTile tile({ "assets/demo_projects/missing.tramelo", "Missing" }, [] {}, [&] { ++heightChanges; });
    ASSERT_TRUE(settle());
    EXPECT_EQ(tile.getPreferredHeight(400.0f), 40.0f + 116.0f + 28.0f);

    tile.setSize(400, 184);
    const auto picture = tile.createComponentSnapshot(tile.getLocalBounds(), false);
    const auto inside = waitingRingOpacityAt(picture, std::nullopt);
    EXPECT_GT(waitingRingOpacityAt(picture, 135.0f), inside + 0.2f) << "no ring drawn";
    EXPECT_LT(waitingRingOpacityAt(picture, 315.0f), inside + 0.05f) << "a closed circle, not the kit's ring";

    BundledDemoProjectPreview preview;
    preview.rows = { BundledDemoProjectPreviewRow { 1, "Row", 0, "audio", 0 } };
    tile.setPreview(preview);
    EXPECT_EQ(tile.getPreferredHeight(400.0f), 40.0f + 87.0f + 28.0f);
    EXPECT_EQ(heightChanges, 1);
    tile.setPreview(preview);
    EXPECT_EQ(heightChanges, 1) << "the same height is no change";
}

// The Demos page makes its tiles anew on every rebuild (a refresh, a search,
// a selection): a tile whose preview was read before shows it at once, at its
// own height, instead of a turn of the waiting ring and the taller box.
TEST_F(ProjectsScreenViewTest, ADemoTileWhosePreviewWasReadBeforeShowsItAtOnce)
{
    const auto assets = ProjectLibraryTest::home / "app";
    BundledDemoProjects::setAssetRoot(assets);
    writeText(assets / "assets/demo_projects/Groove.tramelo.preview.json",
              R"({"name":"Groove","rows":[{"rowId":1,"name":"Drums","iconId":0,"kind":"audio","color":0}]})");
    const BundledDemoProjectAsset demo { "assets/demo_projects/Groove.tramelo", "Groove" };
    const auto readNow = [&] {
        return DemoProjectTile(demo, [] {}, [] {}).hasPreview();
    };
    EXPECT_FALSE(readNow()) << "the first read takes a worker";
    {
        DemoProjectTile first(demo, [] {}, [] {});
        ASSERT_TRUE(runUntil([&] { return first.hasPreview(); }));
    }
    EXPECT_TRUE(readNow());
    BundledDemoProjects::resetForTesting();
}

// A demo whose preview cannot be read keeps its ring in the box, standing
// still where motion is allowed: nothing more will come, and a turning ring
// would keep the Demos page repainting for good.
TEST_F(ProjectsScreenViewTest, ADemoTileWithoutAReadablePreviewKeepsItsRingStill)
{
    ui::MediaSettings::current().disableAnimations = false;
    double nowMs = 1000.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    {
        DemoProjectTile tile({ "assets/demo_projects/unreadable.tramelo", "Unreadable" }, [] {}, [] {});
        tile.setSize(400, 184);
        ASSERT_TRUE(settle());
        ASSERT_FALSE(tile.hasPreview());
        const auto pictureAt = [&](double ms) {
            nowMs = ms;
            return tile.createComponentSnapshot(tile.getLocalBounds(), false);
        };
        const auto first = pictureAt(1000.0);
        for (const double later : { 1300.0, 1700.0, 2500.0 })
            EXPECT_EQ(countDifferentPixels(first, pictureAt(later)), 0) << "the ring still turns " << later - 1000.0 << " ms on";
        EXPECT_GT(waitingRingOpacityAt(first, 135.0f), waitingRingOpacityAt(first, std::nullopt) + 0.2f) << "the ring went";
    }
    ui::AnimationClock::setSource(previousClock);
    ui::MediaSettings::current().disableAnimations = true;
}

// A screen that draws the home background (the Demos page, where the shell
// draws none) paints the shell's own behind its content; the projects tab,
// over the shell's, paints none.
TEST_F(ProjectsScreenViewTest, TheDemosPageDrawsTheShellsHomeBackgroundBehindItsList)
{
    widgets::TrameloShellBackground shellBackground;
    shellBackground.setBounds(0, 0, 900, 640);
    const auto expected = renderOffscreen(shellBackground, 900, 640);
    const juce::Point<int> emptySpots[] = { { 450, 500 }, { 60, 540 }, { 860, 400 } };
    for (const bool drawn : { true, false })
    {
        SCOPED_TRACE(drawn ? "drawn" : "left to the shell");
        ProjectsScreenConfig config;
        config.demoProjectsOnly = drawn;
        config.drawsHomeBackground = drawn;
        const auto image = renderOffscreen(show(config), 900, 640);
        for (const auto spot : emptySpots)
        {
            if (drawn)
                EXPECT_EQ(image.getPixelAt(spot.x, spot.y).getARGB(), expected.getPixelAt(spot.x, spot.y).getARGB()) << spot.toString();
            else
                EXPECT_EQ(image.getPixelAt(spot.x, spot.y).getAlpha(), 0) << spot.toString();
        }
        view.reset();
    }
}

// The demo view toggle shows what it switches to: a list icon while the
// thumbnails show, a grid icon while the list does.
TEST_F(ProjectsScreenViewTest, TheDemoViewToggleShowsAListOrAGridIcon)
{
    ProjectsScreenConfig config;
    config.demoProjectsOnly = true;
    config.demoProjectsTabSeparate = false;
    auto& screen = show(config);
    const auto toggleIcon = [&]() -> std::optional<ui::KitIcon> {
        auto* toggle = findViewWithId(screen, "demo_view_toggle");
        if (toggle == nullptr)
            return std::nullopt;
        for (auto* child : toggle->getChildren())
            if (auto* icon = dynamic_cast<ui::KitIconView*>(child))
                return icon->getIcon();
        return std::nullopt;
    };
    EXPECT_EQ(toggleIcon(), std::optional(ui::KitIcon::viewList));
    EXPECT_EQ(findViewWithId(screen, "demo_view_toggle")->getTitle(), "Show demo projects as a list");

    screen.getState().setShowDemoThumbnails(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(toggleIcon(), std::optional(ui::KitIcon::gridView));
    EXPECT_EQ(findViewWithId(screen, "demo_view_toggle")->getTitle(), "Show demo project thumbnails");
}

// Switching views, the toggle's grid icon fades in over its list icon in
// 180 ms, and back again; with reduced motion the icon changes at once.
TEST_F(ProjectsScreenViewTest, TheDemoViewTogglesIconCrossFadesIn180MsUnlessMotionIsReduced)
{
    ProjectsScreenConfig config;
    config.demoProjectsOnly = true;
    config.demoProjectsTabSeparate = false;
    double nowMs = 1000.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    auto& screen = show(config);
    const auto picture = [&] {
        auto* toggle = findViewWithId(screen, "demo_view_toggle");
        return toggle != nullptr ? toggle->createComponentSnapshot(toggle->getLocalBounds(), false) : juce::Image();
    };
    // The mean difference of two pictures of the toggle, 0 … 255 a channel.
    const auto difference = [](const juce::Image& a, const juce::Image& b) {
        if (! a.isValid() || a.getBounds() != b.getBounds())
            return 255.0;
        double sum = 0.0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
                sum += std::abs(p.getRed() - q.getRed()) + std::abs(p.getGreen() - q.getGreen()) + std::abs(p.getBlue() - q.getBlue())
                       + std::abs(p.getAlpha() - q.getAlpha());
            }
        return sum / (4.0 * a.getWidth() * a.getHeight());
    };
    const auto list = picture();
    screen.getState().setShowDemoThumbnails(false);
    ASSERT_TRUE(settle());
    const auto grid = picture();
    ASSERT_GT(difference(list, grid), 0.5) << "the two icons look alike";
    EXPECT_EQ(difference(picture(), grid), 0.0) << "reduced motion: the grid icon at once";

    ui::MediaSettings::current().disableAnimations = false;
    for (const auto& [to, from, shown] : { std::tuple { &list, &grid, true }, std::tuple { &grid, &list, false } })
    {
        SCOPED_TRACE(shown ? "to the list icon" : "to the grid icon");
        screen.getState().setShowDemoThumbnails(shown);
        ASSERT_TRUE(settle());
        EXPECT_EQ(difference(picture(), *from), 0.0) << "the old icon first";
        nowMs += 90.0;
        const auto halfway = picture();
        EXPECT_GT(difference(halfway, *from), 0.1) << "half way: the new icon shows";
        EXPECT_GT(difference(halfway, *to), 0.1) << "half way: the old icon still shows";
        nowMs += 90.0;
        EXPECT_EQ(difference(picture(), *to), 0.0) << "after 180 ms: the new icon alone";
    }
    ui::AnimationClock::setSource(previousClock);
}

TEST_F(ProjectsScreenViewTest, Snapshots)
{
    library.projectsByUser["alice"] = { projectNamed("Morning Demo", "p1", 1709615220000), projectNamed("Bass Sketch", "p2", 1709000000000) };
    library.demos = { { "assets/demo_projects/a.tramelo", "Acoustic Groove" }, { "assets/demo_projects/b.tramelo", "Night Drive" } };
    library.recent = { RecentProjectReference { "local", "p2", "/library/Bass Sketch", 1709615220000 },
                       RecentProjectReference { "local", "p1", "/library/Morning Demo", 1709000000000 } };
    testing::ScopedEnvironment zone;
    zone.set("TZ", "UTC");
    ::tzset();
    struct View
    {
        const char* name;
        bool demoOnly;
        bool empty;
        bool recent = false;
    };
    for (const auto* language : { "en", "ko", "ja" })
        for (const View& v : { View { "browse", false, false }, View { "empty_library", false, true }, View { "demos", true, false },
                               View { "recent", false, false, true } })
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
            if (v.recent)
            {
                ASSERT_TRUE(runUntil([&] { return screen.getState().recentLoaded(); }));
                screen.getState().setLibraryTab(ProjectLibraryTab::recent);
            }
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

// The options menu over the library, in each language.
TEST_F(ProjectsScreenViewTest, OptionsMenuSnapshots)
{
    library.projectsByUser["alice"] = { projectNamed("Morning Demo", "p1", 1709615220000), projectNamed("Bass Sketch", "p2", 1709000000000) };
    // The tiles' dates in one zone wherever the test runs.
    testing::ScopedEnvironment zone;
    zone.set("TZ", "UTC");
    ::tzset();
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        ProjectsScreenState::resetCacheForTesting();
        ProjectsScreenConfig config;
        config.drawsHomeBackground = true;
        auto& screen = show(config);
        auto* button = findViewWithId(screen, "project-tools-button");
        ASSERT_NE(button, nullptr);
        click(*button);
        ASSERT_TRUE(settle());
        ASSERT_NE(findViewWithId(navigator, "project_menu"), nullptr) << "no menu opened";
        const auto problem = compareWithGolden(renderOffscreen(navigator, 900, 640), juce::String("projects/options_menu_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        navigator.currentRoute()->pop();
        ASSERT_TRUE(settle());
        view.reset();
    }
    zone.set("TZ", std::nullopt);
    ::tzset();
}

} // namespace
} // namespace tramelo::testing
