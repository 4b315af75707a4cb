/*
 * Times three project library operations end to end: listing 500 projects from disk, seeding and
 * reading the Recent history for 500, and saving a 2,000-clip document. Each benchmark calls
 * benchHome first, so that HOME and the XDG folders point at a temporary directory, then installs
 * its own FakeScheduler and pumps it through runToEnd until the task is done. Fixtures are built
 * ahead of the timed loop.
 */
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_library/project_recent_history.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/fake_scheduler.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{
using tramelo::Json;

// A private HOME for the whole run, so the benchmarks never touch the user's library.
const fs::path& benchHome()
{
    static const fs::path home = [] {
        // mkdtemp rewrites the X's in place, so the template must be a writable array.
        char pattern[] = "/tmp/tramelo-library-bench-XXXXXX";
        const fs::path path = ::mkdtemp(pattern);
        ::setenv("HOME", path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path / ".local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path / ".config").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(benchHome(), ignored);
        });
        return path;
    }();
    return home;
}

// The library's operations are tasks: each one is run to its end on a loop of
// the benchmark's own, its worker jobs on real threads.
template <typename T>
void runToEnd(tramelo::async::FakeScheduler& loop, const tramelo::async::Task<T>& task)
{
    // Polls with no time limit, so the task has to be one that this loop can finish. The yield
    // lets worker threads run between turns.
    while (! task.isDone())
    {
        loop.runPending();
        std::this_thread::yield();
    }
    // Throws if the task failed, so callers reach outcome().value() only after a success.
    task.outcome().rethrowIfFailed();
}

Json documentWithClips(int clips)
{
    Json document { { "version", 6 }, { "name", "Bench" }, { "projectId", "1" }, { "tracks", Json::array() } };
    // Clips cycle over 16 rows and start 250 ms apart, so those on one row are 4 s apart and, at 2
    // s long, do not overlap: clip 17 starts on row 1 at 4.25 s, after clip 1 ended at 2.25 s.
    for (int i = 0; i < clips; ++i)
        document["tracks"].push_back({ { "clipId", "clip_" + std::to_string(i) },
                                       { "fileName", "take_" + std::to_string(i) + ".wav" },
                                       { "rowIndex", i % 16 },
                                       { "startUs", i * 250000 },
                                       { "durationUs", 2000000 },
                                       { "gain", 0.8 },
                                       { "fades", { { "inUs", 1000 }, { "outUs", 2000 } } } });
    return document;
}

void BM_ListLibraryOf500Projects(benchmark::State& state)
{
    benchHome();
    tramelo::ProjectManager::resetForTesting();
    const auto root = tramelo::ProjectManager::rootDir();
    for (int i = 0; i < 500; ++i)
    {
        const auto folder = root / ("Project " + std::to_string(i));
        // The benchmark library may call this function several times while it settles the
        // iteration count; folders written by an earlier call are kept.
        if (fs::exists(folder))
            continue;
        fs::create_directories(folder);
        auto document = documentWithClips(20);
        document["name"] = folder.filename().string();
        document["lastOpenedAt"] = 1'700'000'000'000 + i;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the listing starts.
        std::ofstream(folder / "project.json") << tramelo::encodeJsonText(document);
    }
    tramelo::async::FakeScheduler loop;
    auto* previous = tramelo::async::Scheduler::install(&loop);
    for (auto _ : state)
    {
        const auto listing = tramelo::ProjectManager::listProjects();
        runToEnd(loop, listing);
        benchmark::DoNotOptimize(listing.outcome().value());
    }
    // Done before loop goes out of scope, or the installed pointer would dangle.
    tramelo::async::Scheduler::install(previous);
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ListLibraryOf500Projects)->Unit(benchmark::kMillisecond);

// What the projects screen asks of the Recent history at every refresh of a
// library of 500 projects, all of them opened before: the seeding from the
// listing (which runs each time once accounts exist) and the account's list.
void BM_RecentOf500Projects(benchmark::State& state)
{
    benchHome();
    tramelo::ProjectManager::resetForTesting();
    // The resolver, the projects and the list call below share one account id, so the query
    // matches the seeded entries.
    tramelo::ProjectManager::setLibraryAccountResolver([] { return std::optional<std::string>("bench-user"); });
    const auto root = tramelo::ProjectManager::rootDir();
    std::vector<tramelo::ProjectMeta> listing;
    for (int i = 0; i < 500; ++i)
    {
        // Metadata only: no folder is created here for these projects.
        tramelo::ProjectMeta project;
        project.directory = root / ("Recent " + std::to_string(i));
        project.name = project.directory.filename().string();
        project.projectId = "recent-" + std::to_string(i);
        project.libraryAccountId = "bench-user";
        project.createdAt = 1'600'000'000'000;
        project.lastOpenedAt = 1'700'000'000'000 + i;
        listing.push_back(std::move(project));
    }
    tramelo::async::FakeScheduler loop;
    auto* previous = tramelo::async::Scheduler::install(&loop);
    tramelo::ProjectRecentHistory history(root);
    for (auto _ : state)
    {
        runToEnd(loop, history.bootstrap(listing, {}));
        const auto listed = history.list("bench-user");
        runToEnd(loop, listed);
        benchmark::DoNotOptimize(listed.outcome().value());
    }
    tramelo::async::Scheduler::install(previous);
    tramelo::ProjectManager::resetForTesting();
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_RecentOf500Projects)->Unit(benchmark::kMillisecond);

void BM_Save2000ClipDocument(benchmark::State& state)
{
    const auto folder = benchHome() / "SaveBench";
    fs::create_directories(folder);
    const auto document = documentWithClips(2000);
    tramelo::JsonAudioProjectPersistence persistence;
    tramelo::async::FakeScheduler loop;
    auto* previous = tramelo::async::Scheduler::install(&loop);
    for (auto _ : state)
        runToEnd(loop, persistence.saveProjectState(tramelo::AudioProjectSaveMode::autosave, folder, document));
    tramelo::async::Scheduler::install(previous);
    // The throughput counts the document's encoded length once per save, not the bytes that reach
    // the disk; this encoding is outside the timed loop.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tramelo::encodeJsonText(document).size()));
}
BENCHMARK(BM_Save2000ClipDocument)->Unit(benchmark::kMillisecond);

} // namespace
