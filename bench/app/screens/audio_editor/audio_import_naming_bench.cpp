#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_import/audio_import_copy.h"
#include "app/screens/audio_editor/free_audio_file_path.h"
#include "app/screens/audio_editor/project_model.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

constexpr int droppedFiles = 20;
constexpr int versions = 30;
constexpr int recoveryCopies = 3;
constexpr int clipsPerDocument = 200;

// A document of 200 clips, each with the fields a saved clip carries, about
// 60 KB: what a version or a recovery copy of a mid-sized song holds.
void writeDocument(const fs::path& file, int generation)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file);
    out << R"({"version":3,"tracks":[)";
    for (int clip = 0; clip < clipsPerDocument; ++clip)
        out << (clip == 0 ? "" : ",") << R"({"id":"clip-)" << generation << '-' << clip << R"(","fileName":"take_)" << clip
            << R"(.wav","rowIndex":)" << clip % 16 << R"(,"offset":)" << clip * 1.5
            << R"(,"gain":2.0,"pan":0.0,"trimStartRequested":0,"trimEndRequested":1500000,"label":"Take )" << clip << R"("})";
    out << "]}";
}

// A project folder with 30 versions and 3 recovery copies, its audio folder
// emptied before each batch.
struct ProjectWithVersions
{
    ProjectWithVersions() : folder(fs::temp_directory_path() / ("tramelo-import-naming-bench-" + std::to_string(::getpid())))
    {
        for (int v = 0; v < versions; ++v)
            writeDocument(folder / ".tramelo_versions" / "snapshots" / ("v" + std::to_string(v) + ".json"), v);
        for (int r = 0; r < recoveryCopies; ++r)
            writeDocument(JsonAudioProjectPersistence::recoveryDirectoryFor(folder) / "autosave" / (std::to_string(r) + ".json"), r);
        writeDocument(folder / "project.json", versions);
    }

    ~ProjectWithVersions()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path audio() const { return folder / "audio"; }

    fs::path folder;
};

// Twenty files named "Kick.wav" dropped together, each copy named as the
// import names it on its worker (a stand-in file written at the name, as the
// conversion would). range(0) 1: one batch for the drop, as a drop names
// them; 0: a batch per file, as twenty single imports do. The time is per
// drop.
void nameTwentyDroppedCopies(benchmark::State& state)
{
    const bool oneBatch = state.range(0) == 1;
    const ProjectWithVersions project;
    const ProjectModel model;
    const ProjectAudioNamesInUse inUse(model, {});
    ProjectAudioFileHolds holds;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(project.audio(), ignored);
        fs::create_directories(project.audio());
        state.ResumeTiming();
        auto batch = std::make_shared<AudioFileNamingBatch>();
        for (int file = 0; file < droppedFiles; ++file)
        {
            if (! oneBatch)
                batch = std::make_shared<AudioFileNamingBatch>();
            auto held = holds.hold();
            const auto destination =
                chooseImportCopyPath(project.audio(), "Kick", inUse.claimingFor(held, batch->namesToKeepClearOf(project.folder)));
            std::ofstream(destination) << "RIFF";
            benchmark::DoNotOptimize(destination);
        }
    }
}
// A fixed count, so that a whole run of either shape does the same work.
BENCHMARK(nameTwentyDroppedCopies)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace tramelo
