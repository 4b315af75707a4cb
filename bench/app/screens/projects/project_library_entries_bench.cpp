// Browse entries of a large library: 2,000 projects in 500 families (an
// original and three frozen mixes each), searched and sorted. The goal is
// under 2 ms per computation, since the lists are recomputed on every rebuild.

#include "app/screens/projects/project_library_entries.h"

#include <benchmark/benchmark.h>

namespace tramelo
{
namespace
{
std::vector<ProjectMeta> largeLibrary()
{
    std::vector<ProjectMeta> library;
    for (int family = 0; family < 500; ++family)
        for (int member = 0; member < 4; ++member)
        {
            ProjectMeta meta;
            meta.name = "Song " + std::to_string(family) + (member == 0 ? "" : " Frozen mix " + std::to_string(member));
            meta.projectId = "p" + std::to_string(family * 4 + member);
            meta.directory = "/library/owned/" + meta.name;
            meta.familyId = "family-" + std::to_string(family);
            if (member > 0)
                meta.mixKind = "frozen";
            meta.createdAt = 1700000000000 + family * 1000 + member;
            meta.lastOpenedAt = 1700000000000 + (family * 7919) % 500 * 1000;
            library.push_back(std::move(meta));
        }
    return library;
}

void browseEntries(benchmark::State& state, ProjectSortMode sort, const char* search)
{
    const auto library = largeLibrary();
    StableEntryOrder order;
    ProjectLibraryListInputs inputs;
    inputs.projects = &library;
    inputs.sortMode = sort;
    inputs.searchText = search;
    for (auto _ : state)
        benchmark::DoNotOptimize(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order));
}

BENCHMARK_CAPTURE(browseEntries, recent, ProjectSortMode::recent, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(browseEntries, alphabetical, ProjectSortMode::alphabetical, "")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(browseEntries, searchRecent, ProjectSortMode::recent, "song 4")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(browseEntries, searchAlphabetical, ProjectSortMode::alphabetical, "mix 2")->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo
