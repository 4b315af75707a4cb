#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
using tramelo::Json;

// A private HOME for the whole run, so the benchmarks never touch the user's library.
const fs::path& benchHome()
{
    static const fs::path home = [] {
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

Json documentWithClips(int clips)
{
    Json document { { "version", 6 }, { "name", "Bench" }, { "projectId", "1" }, { "tracks", Json::array() } };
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
        if (fs::exists(folder))
            continue;
        fs::create_directories(folder);
        auto document = documentWithClips(20);
        document["name"] = folder.filename().string();
        document["lastOpenedAt"] = 1'700'000'000'000 + i;
        std::ofstream(folder / "project.json") << tramelo::encodeJsonText(document);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tramelo::ProjectManager::listProjects());
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ListLibraryOf500Projects)->Unit(benchmark::kMillisecond);

void BM_Save2000ClipDocument(benchmark::State& state)
{
    const auto folder = benchHome() / "SaveBench";
    fs::create_directories(folder);
    const auto document = documentWithClips(2000);
    tramelo::JsonAudioProjectPersistence persistence;
    for (auto _ : state)
        persistence.saveProjectState(tramelo::AudioProjectSaveMode::autosave, folder, document);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(tramelo::encodeJsonText(document).size()));
}
BENCHMARK(BM_Save2000ClipDocument)->Unit(benchmark::kMillisecond);

} // namespace
