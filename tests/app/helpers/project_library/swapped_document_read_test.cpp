#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library/independent_project_copy.h"
#include "app/helpers/project_library/project_bundle_import.h"
#include "app/helpers/project_library/project_recent_history.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_library_texts.h"
#include "app/helpers/project_version_store.h"
#include "app/screens/audio_editor/checkpoint_audio_assets.h"
#include "embedding/async/run_on_worker.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Swaps a file for a FIFO just before its first read, as another process can
// between any look at the path and its opening. Opening that FIFO to read
// would wait for a writer for ever; release() lets such a reader go (it reads
// nothing) and puts the file back, so a regression fails instead of hanging.
class FifoAtFirstRead
{
public:
    FifoAtFirstRead(fs::path file, fs::path side) : target(file.lexically_normal()), side(std::move(side)) {}

    void operator()(const std::string& operation, const fs::path& path)
    {
        if ((operation != "readFile" && operation != "readRegularFile") || path.lexically_normal() != target || swapped.exchange(true))
            return;
        content = FileSystem().readFile(target);
        fs::remove(target);
        EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0);
        fs::create_hard_link(target, side);
    }

    bool happened() const { return swapped.load(); }

    void release()
    {
        if (! swapped.load())
            return;
        FileSystem().writeFile(side.string() + ".back", content, false);
        fs::rename(side.string() + ".back", target);
        // A reader waiting in its open goes on once a writer has come and gone.
        if (const int writer = ::open(side.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0)
            ::close(writer);
    }

private:
    fs::path target;
    fs::path side;
    std::string content;
    std::atomic<bool> swapped { false };
};

// How a task ended, as text: its failure's words, or what describe makes of its value.
template <typename T, typename Describe>
async::Task<std::string> endingOf(async::Task<T> task, Describe describe)
{
    try
    {
        if constexpr (std::is_void_v<T>)
        {
            co_await task;
            co_return describe();
        }
        else
        {
            co_return describe(co_await task);
        }
    }
    catch (const std::exception& error)
    {
        co_return std::string("failed: ") + error.what();
    }
}

template <typename Job>
async::Task<std::string> onWorker(Job job)
{
    return endingOf(async::runOnWorker("swapped read", std::move(job)), [](const std::string& text) { return text; });
}

class SwappedDocumentReadTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        saved = ProjectLibraryServices::current();
        signIn("u1");
        song = makeProject(ProjectManager::ownedProjectsDirectory("u1") / "Song",
                           { { "name", "Song" }, { "projectId", "p1" }, { "libraryAccountId", "u1" } });
    }

    void TearDown() override
    {
        ProjectLibraryServices::current() = saved;
        ProjectLibraryTest::TearDown();
    }

public:
    // The cases' steps take the fixture as an argument.
    using ProjectLibraryTest::awaitTask;
    using ProjectLibraryTest::home;
    using ProjectLibraryTest::makeProject;
    using ProjectLibraryTest::readJson;
    using ProjectLibraryTest::writeText;

    fs::path copyOfSong() const { return ProjectManager::ownedProjectsDirectory("u1") / "Song Copy"; }

    // Leaves the library as SetUp made it.
    void startAgain()
    {
        for (const auto& entry : fs::directory_iterator(ProjectManager::rootDir()))
            fs::remove_all(entry.path());
        fs::remove_all(home / "unpacked");
        ProjectLibraryServices::current() = saved;
        history.reset();
        song = makeProject(ProjectManager::ownedProjectsDirectory("u1") / "Song",
                           { { "name", "Song" }, { "projectId", "p1" }, { "libraryAccountId", "u1" } });
    }

    ProjectLibraryServices saved;
    fs::path song;
    std::optional<ProjectRecentHistory> history;
    ProjectVersionStore versions { [] { return std::int64_t { 1'700'000'000'000 }; } };
    std::unique_ptr<DawProjectAccessPolicy> policy = DawProjectAccessPolicy::local();
};

// Every read of a document from outside refuses a FIFO promptly, in the words
// it has for a file it cannot use, however late the FIFO came.
TEST_F(SwappedDocumentReadTest, AFifoInPlaceOfAnOutsideDocumentIsRefusedWithoutBlocking)
{
    using Self = SwappedDocumentReadTest;
    struct Case
    {
        const char* what;
        // Sets the folder up; gives the file that becomes a FIFO at its read.
        std::function<fs::path(Self&)> prepare;
        std::function<async::Task<std::string>(Self&)> run;
        std::string ending;
    };
    const auto notRegular = [](const fs::path& file) { return "failed: Not a regular file: " + file.string(); };
    const std::vector<Case> cases = {
        { "the project document", [](Self& t) { return t.song / "project.json"; },
          [](Self& t) { return onWorker([song = t.song] { return ProjectManager::readProjectJsonNow(song).dump(); }); },
          "failed: project.json is not a regular file" },
        { "the legacy owner file",
          [](Self& t) {
              t.makeProject(ProjectManager::rootDir() / "Legacy", { { "name", "Legacy" } });
              const auto owner = ProjectManager::rootDir() / ".legacy-local-owner.v1.json";
              t.writeText(owner, R"({"accountId":"u1"})");
              return owner;
          },
          [](Self&) {
              return endingOf(ProjectManager::listProjects(), [](const std::vector<ProjectMeta>& listed) {
                  std::string names;
                  for (const auto& meta : listed)
                      names += meta.name + ";";
                  return "listed " + names;
              });
          },
          "listed Song;" },
        { "the recent history, as it records an opening",
          [](Self& t) {
              t.history.emplace(ProjectManager::rootDir());
              t.writeText(t.history->file(), R"({"version":2,"bootstrapped":true,"entries":[],"deleted_cloud_references":[]})");
              return t.history->file();
          },
          [](Self& t) {
              const RecentProjectReference opened { "local", "p1", normalisedAbsolute(t.song), 5, "u1", std::nullopt, std::nullopt };
              return endingOf(t.history->recordOpened(opened), [&t] {
                  return "recorded " + t.readJson(t.history->file())["entries"][0]["local_project_id"].get<std::string>();
              });
          },
          "recorded p1" },
        { "the recent history, as it is listed",
          [](Self& t) {
              t.history.emplace(ProjectManager::rootDir());
              t.writeText(t.history->file(), R"({"version":2,"bootstrapped":true,"entries":[]})");
              return t.history->file();
          },
          [](Self& t) {
              return endingOf(t.history->list("u1"), [](const std::vector<RecentProjectReference>& rows) {
                  return std::to_string(rows.size()) + " entries";
              });
          },
          "failed: Recent history is unavailable." },
        { "the document a version's signature reads", [](Self& t) { return t.song / "project.json"; },
          [](Self& t) {
              return endingOf(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::autosave),
                              [](const std::optional<ProjectVersionEntry>& made) { return made.has_value() ? "made" : "none"; });
          },
          notRegular(song / "project.json") },
        { "the source document of a restore",
          [](Self& t) {
              t.awaitTask(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::manualSave));
              return t.song / "project.json";
          },
          [](Self& t) {
              const auto id = ProjectVersionStore::readVersions(t.song).at(0).id;
              return endingOf(t.versions.restoreVersionAsCopy(nullptr, t.song, id), [](const fs::path& copy) { return "restored " + copy.string(); });
          },
          notRegular(song / "project.json") },
        { "the snapshot of a restore",
          [](Self& t) {
              t.awaitTask(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::manualSave));
              const auto version = ProjectVersionStore::readVersions(t.song).at(0);
              return t.song / ".tramelo_versions" / "snapshots" / version.snapshotFileName;
          },
          [](Self& t) {
              const auto id = ProjectVersionStore::readVersions(t.song).at(0).id;
              return endingOf(t.versions.restoreVersionAsCopy(nullptr, t.song, id), [](const fs::path& copy) { return "restored " + copy.string(); });
          },
          std::string("failed: ") + project_library_texts::versionSnapshotMissing },
        { "the compatibility projection of a group member's copy",
          [](Self& t) {
              t.makeProject(t.song, { { "name", "Song" }, { "libraryAccountId", "u1" }, { "cloudGroupId", "g1" } });
              t.writeText(t.song / "compatibility" / "project.json", "{}");
              return t.copyOfSong() / "compatibility" / "project.json";
          },
          [](Self& t) {
              return endingOf(ProjectManager::duplicateProject(t.song), [](const fs::path& copy) {
                  return std::string("copied, projection ") + (fs::exists(copy / "compatibility") ? "kept" : "dropped");
              });
          },
          "copied, projection dropped" },
        { "the compatibility projection of an independent copy",
          [](Self& t) {
              t.writeText(t.song / "compatibility" / "project.json", "{}");
              ProjectLibraryServices::current().compatibilityIsCurrent = [](const fs::path&) { return true; };
              return t.copyOfSong() / "compatibility" / "project.json";
          },
          [](Self& t) {
              return endingOf(saveIndependentDawProjectCopy(*t.policy, nullptr, t.song, false),
                              [](const fs::path& copy) { return "copied " + copy.filename().string(); });
          },
          "copied Song Copy" },
        { "the recorded owner a save keeps", [](Self& t) { return t.song / "project.json"; },
          [](Self& t) {
              return endingOf(ProjectManager::writeProjectJson(t.song, { { "name", "Song" }, { "n", 2 } }), [&t](const Json&) {
                  const auto file = t.song / "project.json";
                  return std::string("saved ") + (fs::is_regular_file(fs::symlink_status(file)) ? t.readJson(file)["n"].dump() : "no file");
              });
          },
          "saved 2" },
        { "a bundle's project document",
          [](Self& t) {
              t.writeText(t.home / "unpacked" / "project.json", R"({"name":"Bundled"})");
              return t.home / "unpacked" / "project.json";
          },
          [](Self& t) { return onWorker([&t] { return ProjectBundleImport::readIncomingProjectJson(t.home / "unpacked").dump(); }); },
          "failed: Bundle missing project.json" },
        { "the document a save's audio clean-up reads", [](Self& t) { return t.song / "project.json"; },
          [](Self& t) {
              return onWorker([song = t.song] {
                  CheckpointAudioRequest request;
                  request.projectDir = song;
                  return "gathered " + std::to_string(gatherCheckpointAudioAssets(request, [] {}).clipTargets.size());
              });
          },
          "gathered 0" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        FifoAtFirstRead fifo(c.prepare(*this), home / ("side-" + std::to_string(i)));
        fileSystem.before = [&fifo](const std::string& operation, const fs::path& path) { fifo(operation, path); };
        const auto ending = c.run(*this);
        // Bounded by settle's real-time limit: a reader waiting on the FIFO fails here.
        const bool prompt = runUntil([&ending] { return ending.isDone(); });
        if (! prompt)
        {
            fifo.release();
            ASSERT_TRUE(runUntil([&ending] { return ending.isDone(); }));
        }
        fileSystem.before = nullptr;
        EXPECT_TRUE(fifo.happened()) << "the file was never read";
        EXPECT_TRUE(prompt) << "the read waited on the FIFO";
        EXPECT_EQ(ending.outcome().value(), c.ending);
        startAgain();
    }
}

} // namespace
} // namespace tramelo::testing
