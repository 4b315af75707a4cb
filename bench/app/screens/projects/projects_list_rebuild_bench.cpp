// The Browse list of a library of 50, 500 and 2,000 projects, on a screen of
// 900 × 640: a whole rebuild of the screen (what a refresh, a sort or a
// selection change costs the message thread) and one keystroke of a search
// over them (the search text changes and the screen rebuilds); the same
// keystroke on the Recent tab, every project of the library opened before.
// A keystroke should stay well under a frame whatever the size of the library.

#include "app/screens/projects/projects_screen.h"
#include "bench/support/juce_gui_for_benchmarks.h"
#include "tests/app/screens/projects/listed_library_services.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace tramelo
{
namespace
{
void drainMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

// A signed-out screen whose library lists the projects, laid out and listed once.
struct ShownBrowseList
{
    explicit ShownBrowseList(int count, bool onRecent = false) : projects(testing::numberedProjects(count))
    {
        for (const auto& project : projects)
            recent.push_back({ "local", project.projectId, project.directory, project.lastOpenedAt });
        bench::initialiseJuceGuiWithTypefaces();
        const auto home = std::filesystem::temp_directory_path() / "tramelo-projects-list-bench";
        std::filesystem::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        auto services = testing::listedLibraryServices(projects, shownEditor);
        if (onRecent)
            services.library.listRecent = [this](std::vector<ProjectMeta>, std::optional<std::string>) {
                return async::Task<std::vector<RecentProjectReference>>::completed(recent);
            };
        ProjectsScreenState::resetCacheForTesting();
        screen = std::make_unique<ProjectsScreen>(ProjectsScreenConfig {}, std::move(services));
        screen->setBounds(0, 0, 900, 640);
        for (int turn = 0; turn < 200 && ! (screen->getState().libraryLoadedOnce() && ! screen->getState().isLoading()); ++turn)
            drainMessages();
        if (onRecent)
            screen->getState().setLibraryTab(ProjectLibraryTab::recent, false);
        drainMessages();
    }

    ~ShownBrowseList()
    {
        screen.reset();
        drainMessages();
    }

    std::vector<ProjectMeta> projects;
    std::vector<RecentProjectReference> recent;
    ShownProjectEditor shownEditor;
    std::unique_ptr<ProjectsScreen> screen;
};

void rebuildBrowseList(benchmark::State& state)
{
    ShownBrowseList shown(static_cast<int>(state.range(0)));
    if (shown.screen->getState().projects().size() != shown.projects.size())
        state.SkipWithError("the library was not listed");
    for (auto _ : state)
        shown.screen->updateConfig(shown.screen->getState().config());
}

void typeSearchKeystrokes(benchmark::State& state, ShownBrowseList& shown)
{
    // Both texts match every project: the list stays as long as the library.
    bool longer = false;
    for (auto _ : state)
    {
        shown.screen->getState().setSearchText((longer = ! longer) ? "song" : "son");
        // The rebuild the change queues, run here rather than from the loop.
        shown.screen->updateConfig(shown.screen->getState().config());
        state.PauseTiming();
        drainMessages();
        state.ResumeTiming();
    }
}

void searchKeystroke(benchmark::State& state)
{
    ShownBrowseList shown(static_cast<int>(state.range(0)));
    if (shown.screen->getState().projects().size() != shown.projects.size())
        state.SkipWithError("the library was not listed");
    typeSearchKeystrokes(state, shown);
}

void recentSearchKeystroke(benchmark::State& state)
{
    ShownBrowseList shown(static_cast<int>(state.range(0)), true);
    if (shown.screen->getState().visibleRecentEntries().size() != shown.projects.size())
        state.SkipWithError("the Recent tab does not list the library");
    typeSearchKeystrokes(state, shown);
}

BENCHMARK(rebuildBrowseList)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(searchKeystroke)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(recentSearchKeystroke)->Arg(50)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace tramelo
