/*
 * Replaces a document with a FIFO at the moment it is first read, and checks that the reader gives
 * up promptly and with the right result. Each row of one table prepares a file, starts a task that
 * reads it, and states the text the task must end with; values and failures are both turned into
 * such text. The loop puts the swap into the fixture's file system hook, starts the task and waits
 * for it up to a limit. A reader that is stuck gets released, so that it fails its own row and the
 * next one can still run. Between rows the library, the services and the demo state are set up
 * anew.
 */
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_library/bundled_demo_projects.h"
#include "app/helpers/project_library/independent_project_copy.h"
#include "app/helpers/project_library/project_bundle_import.h"
#include "app/helpers/project_library/project_recent_history.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_library_texts.h"
#include "app/helpers/project_undo_history_store.h"
#include "app/helpers/project_version_store.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/checkpoint_audio_assets.h"
#include "embedding/async/run_on_worker.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/editor_dialog_doubles.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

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
    // The target is normalised once here, and each path the hook sees is normalised before the
    // comparison, so two spellings of one path still match. The side name must lie on the same
    // file system, as a hard link is made there.
    FifoAtFirstRead(fs::path file, fs::path side) : target(file.lexically_normal()), side(std::move(side)) {}

    void operator()(const std::string& operation, const fs::path& path)
    {
        // The exchange is the last condition, so other operations and other files do not use up
        // the single swap. Once it is set, further reads of the target pass through and meet
        // whatever is there.
        if ((operation != "readFile" && operation != "readRegularFile") || path.lexically_normal() != target || swapped.exchange(true))
            return;
        // Kept so that release() can put the same bytes back.
        content = FileSystem().readFile(target);
        fs::remove(target);
        // The old file has to be gone already, because mkfifo fails if the name exists.
        EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0);
        // A second name for the same FIFO. release() puts a regular file over the first name, and
        // the waiting reader can then be reached only through this one.
        fs::create_hard_link(target, side);
    }

    // False means the row's reader never touched the file, so its ending would prove nothing about
    // FIFOs.
    bool happened() const { return swapped.load(); }

    // Does nothing if no swap took place. The file goes back before the reader is woken, so a
    // reader that tries again finds a regular file. The writer opens without blocking: if nobody
    // is reading, that open fails at once and there is nobody to wake.
    void release()
    {
        if (! swapped.load())
            return;
        // Written beside and renamed into place, since opening the target itself for writing would
        // open the FIFO. The rename replaces it in one step.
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
    // Atomic because the hook can run on a worker thread while the test's own thread asks
    // happened().
    std::atomic<bool> swapped { false };
};

// How a task ended, as text: its failure's words, or what describe makes of its value.
template <typename T, typename Describe>
async::Task<std::string> endingOf(async::Task<T> task, Describe describe)
{
    // The task and describe are taken by value, so they live in the coroutine's frame for as long
    // as it is suspended.
    try
    {
        // A void task has no value to pass on, so describe is called without arguments. It runs
        // after the await, and can therefore look at what the task left on disk.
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
        // The prefix keeps an error's words from being taken for a value, and lets a row expect a
        // failure in the same way as a success.
        co_return std::string("failed: ") + error.what();
    }
}

// A blocking read made on the test's own thread would stop the thread that has to measure it and
// release it. As a worker job it can hang without taking the test with it.
template <typename Job>
async::Task<std::string> onWorker(Job job)
{
    return endingOf(async::runOnWorker("swapped read", std::move(job)), [](const std::string& text) { return text; });
}

// The first opening the recent history records, looked for once per worker
// job until it is there: the editor records it on its own, with no task to await.
async::Task<std::string> recordedOpening(fs::path historyFile)
{
    // Has no limit of its own: if nothing is ever recorded it goes on looking, and the test's
    // bounded wait is what ends in a failure.
    for (;;)
    {
        // Each job gets its own copy of the path. A missing file is an ordinary answer here: the
        // error code keeps the status call from throwing, and the loop looks again.
        auto looking = async::runOnWorker("recorded opening", [historyFile]() -> std::optional<std::string> {
            std::error_code missing;
            if (! fs::is_regular_file(fs::symlink_status(historyFile, missing)))
                return std::nullopt;
            // Reached only for a regular file, so this look cannot itself get stuck on a FIFO.
            const auto entries = decodeJsonText(FileSystem().readFile(historyFile))["entries"];
            if (! entries.is_array() || entries.empty())
                return std::nullopt;
            return entries[0]["local_project_id"].get<std::string>();
        });
        if (const auto seen = co_await looking; seen.has_value())
            co_return "recorded " + *seen;
    }
}

// Gives the first entry and does not check that it is alone. An empty folder is reported as a
// failure and the folder itself is returned, so the end iterator is never dereferenced.
fs::path onlyFileIn(const fs::path& folder)
{
    const auto first = fs::directory_iterator(folder);
    EXPECT_NE(first, fs::directory_iterator());
    return first == fs::directory_iterator() ? folder : first->path();
}

class SwappedDocumentReadTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // Copied before a row can replace a service, as one does with compatibilityIsCurrent.
        // TearDown and startAgain put this copy back.
        saved = ProjectLibraryServices::current();
        signIn("u1");
        song = makeProject(ProjectManager::ownedProjectsDirectory("u1") / "Song",
                           { { "name", "Song" }, { "projectId", "p1" }, { "libraryAccountId", "u1" } });
        BundledDemoProjects::resetForTesting();
        // Set after the reset, here and in startAgain, so that the demos are looked for in this
        // test's folder.
        BundledDemoProjects::setAssetRoot(assets());
    }

    void TearDown() override
    {
        // The editor goes first, while the library and services it was given are still in place.
        editor.reset();
        BundledDemoProjects::resetForTesting();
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

    // The folder name a copy of "Song" is expected to get. Knowing it beforehand lets a row aim
    // the swap at a file that does not exist until the copy is being made.
    fs::path copyOfSong() const { return ProjectManager::ownedProjectsDirectory("u1") / "Song Copy"; }
    fs::path manifest() const { return song / ".tramelo_versions" / "manifest.json"; }
    static fs::path marker() { return ProjectManager::rootDir() / ".previous-library-path"; }
    fs::path assets() const { return home / "app"; }

    // The document gone and two temp siblings left by killed saves; gives the newer.
    fs::path leaveTwoTemps() const
    {
        // Without the document a reader has to turn to the temp files, which is the path these
        // rows are about.
        fs::remove(song / "project.json");
        const auto older = song / "project.json.111.tmp";
        writeText(older, R"({"name":"older"})");
        // Two files written one after the other can carry the same time. Ten seconds back makes
        // the order certain, so the newer one is tried first and becomes the FIFO.
        fs::last_write_time(older, fs::last_write_time(older) - 10s);
        writeText(song / "project.json.222.tmp", R"({"name":"newer"})");
        return song / "project.json.222.tmp";
    }

    std::unique_ptr<AudioEditorScreenState2> editorOn(const fs::path& folder) const
    {
        auto services = editorServiceDoubles();
        // The same moment as the clock of `versions`, here in microseconds and there in
        // milliseconds.
        services.nowMicros = [] { return std::int64_t { 1'700'000'000'000'000 }; };
        auto opened = std::make_unique<AudioEditorScreenState2>(std::move(services), unansweredDialogs());
        // Folder, id and the ready flag are set by hand; no opening is run here. The id "p1" is
        // what the recorded entry is checked for.
        opened->project().projectFolder = folder;
        opened->project().projectId = "p1";
        opened->fields().startup.editorSessionReady = true;
        return opened;
    }

    // Leaves the library as SetUp made it.
    void startAgain()
    {
        // Dropped before the folders go, so that no editor is left working on a project that is
        // being deleted.
        editor.reset();
        // Empties the library but keeps the root folder itself, as the song is made again inside
        // it.
        for (const auto& entry : fs::directory_iterator(ProjectManager::rootDir()))
            fs::remove_all(entry.path());
        fs::remove_all(home / "unpacked");
        fs::remove_all(assets());
        // Undoes any service a row replaced, which would otherwise change the behaviour of the
        // rows after it.
        ProjectLibraryServices::current() = saved;
        history.reset();
        BundledDemoProjects::resetForTesting();
        BundledDemoProjects::setAssetRoot(assets());
        // Made last, after the old library is gone. It has the same path as before, which the
        // expected texts of later rows depend on.
        song = makeProject(ProjectManager::ownedProjectsDirectory("u1") / "Song",
                           { { "name", "Song" }, { "projectId", "p1" }, { "libraryAccountId", "u1" } });
    }

    ProjectLibraryServices saved;
    fs::path song;
    std::optional<ProjectRecentHistory> history;
    // The clock stands still, so the time of a snapshot does not depend on when the test runs.
    ProjectVersionStore versions { [] { return std::int64_t { 1'700'000'000'000 }; } };
    std::unique_ptr<DawProjectAccessPolicy> policy = DawProjectAccessPolicy::local();
    JsonAudioProjectPersistence persistence;
    std::unique_ptr<AudioEditorScreenState2> editor;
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
        // Started once the swap is in place, while prepare runs before it. Reads made during the
        // preparation therefore do not trigger it.
        std::function<async::Task<std::string>(Self&)> run;
        // Compared in full, so a reader that fails with different words fails the row as well.
        std::string ending;
    };
    // The ending of those readers that pass the file system's refusal on instead of putting it in
    // their own words. The paths are filled in when the table is built, and stay right because
    // startAgain uses the same folders.
    const auto notRegular = [](const fs::path& file) { return "failed: Not a regular file: " + file.string(); };
    const std::vector<Case> cases = {
        { "the project document", [](Self& t) { return t.song / "project.json"; },
          [](Self& t) { return onWorker([song = t.song] { return ProjectManager::readProjectJsonNow(song).dump(); }); },
          "failed: project.json is not a regular file" },
        { "the legacy owner file",
          [](Self& t) {
              t.makeProject(ProjectManager::rootDir() / "Legacy", { { "name", "Legacy" } });
              const auto owner = ProjectManager::rootDir() / ".legacy-local-owner.v1.json";
              // Legacy names no account in its own document. With this file unreadable the listing
              // still succeeds, but holds only Song.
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
              // A readable, empty history. When it becomes a FIFO, recording treats it like a
              // damaged file: it starts afresh and its own entry is the first one.
              t.writeText(t.history->file(), R"({"version":2,"bootstrapped":true,"entries":[],"deleted_cloud_references":[]})");
              return t.history->file();
          },
          [](Self& t) {
              // The path is normalised because the history refuses a folder that is not.
              const RecentProjectReference opened { "local", "p1", normalisedAbsolute(t.song), 5, "u1", std::nullopt, std::nullopt };
              return endingOf(t.history->recordOpened(opened), [&t] {
                  return "recorded " + t.readJson(t.history->file())["entries"][0]["local_project_id"].get<std::string>();
              });
          },
          "recorded p1" },
        { "the recent history, as it is listed",
          [](Self& t) {
              t.history.emplace(ProjectManager::rootDir());
              // The counterpart of the row before: listing does not recover as recording does, but
              // fails in words of its own.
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
              // A restore needs a version to start from, and it has to exist before the swap,
              // since making one reads project.json too.
              t.awaitTask(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::manualSave));
              return t.song / "project.json";
          },
          [](Self& t) {
              // Looking up the id reads the versions, not project.json, so the single swap is
              // still unused when the restore begins.
              const auto id = ProjectVersionStore::readVersions(t.song).at(0).id;
              return endingOf(t.versions.restoreVersionAsCopy(nullptr, t.song, id), [](const fs::path& copy) { return "restored " + copy.string(); });
          },
          notRegular(song / "project.json") },
        { "the snapshot of a restore",
          [](Self& t) {
              t.awaitTask(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::manualSave));
              // The snapshot's file name is known only once the version exists, so it is read back
              // here.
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
              // Writes the song's document again with a group id, which makes it a group member's
              // project.
              t.makeProject(t.song, { { "name", "Song" }, { "libraryAccountId", "u1" }, { "cloudGroupId", "g1" } });
              t.writeText(t.song / "compatibility" / "project.json", "{}");
              // Lies in the copy, not in the source. The file does not exist yet; duplication puts
              // it there and then reads it, and that is when it is swapped.
              return t.copyOfSong() / "compatibility" / "project.json";
          },
          [](Self& t) {
              // An unreadable projection does not stop the duplicate. The folder is left out of
              // the copy and the task still succeeds.
              return endingOf(ProjectManager::duplicateProject(t.song), [](const fs::path& copy) {
                  return std::string("copied, projection ") + (fs::exists(copy / "compatibility") ? "kept" : "dropped");
              });
          },
          "copied, projection dropped" },
        { "the compatibility projection of an independent copy",
          [](Self& t) {
              t.writeText(t.song / "compatibility" / "project.json", "{}");
              // Declares the projection current, so that the copy has a reason to carry it over
              // and read it. startAgain takes this service back out.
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
              // The new document names no account, so the save looks in the old one for it. That
              // read meets the FIFO, and the save must go through all the same.
              return endingOf(ProjectManager::writeProjectJson(t.song, { { "name", "Song" }, { "n", 2 } }), [&t](const Json&) {
                  // The type is checked before the contents are read: if the save had left the
                  // FIFO in place, reading it here would block. The 2 shows that the new document
                  // arrived.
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
                  // Only the project folder is filled in. What counts is that an unreadable
                  // document ends in 0 clip targets and not in an error that would stop the save.
                  CheckpointAudioRequest request;
                  request.projectDir = song;
                  return "gathered " + std::to_string(gatherCheckpointAudioAssets(request, [] {}).clipTargets.size());
              });
          },
          "gathered 0" },
        { "the version manifest, as the versions are listed",
          [](Self& t) {
              // One version really exists, so "0 versions" comes from the manifest being refused,
              // and the listing does not fail.
              t.awaitTask(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::manualSave));
              return t.manifest();
          },
          [](Self& t) {
              return endingOf(t.versions.listVersions(t.song), [](const std::vector<ProjectVersionEntry>& listed) {
                  return std::to_string(listed.size()) + " versions";
              });
          },
          "0 versions" },
        { "a snapshot found by listing, when the manifest is damaged",
          [](Self& t) {
              t.awaitTask(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::manualSave));
              // The snapshot's path is looked up while the manifest can still be read; the next
              // step damages it.
              const auto snapshot = t.song / ".tramelo_versions" / "snapshots" / ProjectVersionStore::readVersions(t.song).at(0).snapshotFileName;
              // Makes the store look through the snapshots folder instead, which is where it comes
              // upon the FIFO. A new version is made even so.
              t.writeText(t.manifest(), "{ damaged");
              return snapshot;
          },
          [](Self& t) {
              return endingOf(t.versions.maybeCreateSnapshot(0us, t.song, ProjectVersionReason::manualSave),
                              [](const std::optional<ProjectVersionEntry>& made) { return made.has_value() ? "made" : "none"; });
          },
          "made" },
        { "the undo history",
          [](Self& t) {
              // Unlike the version manifest, an unreadable undo history is not taken for an empty
              // one: the load fails with the file system's words.
              const auto file = ProjectUndoHistoryStore::directoryFor(t.song) / "history.json";
              t.writeText(file, R"({"undo":[],"redo":[]})");
              return file;
          },
          [](Self& t) {
              return endingOf(ProjectUndoHistoryStore().load(t.song), [](const ProjectUndoHistorySnapshot&) { return "loaded"; });
          },
          notRegular(song / ".tramelo_undo" / "history.json") },
        { "the library-path marker",
          [](Self& t) {
              // Names the library's earlier place, and the path to be moved lies below it, so the
              // marker has to be read before an answer can be given.
              t.writeText(t.marker(), "/old/library");
              return t.marker();
          },
          [](Self&) {
              return onWorker([] { return relocateIosLibraryPath("/old/library/Song", ProjectManager::rootDir()).string(); });
          },
          notRegular(marker()) },
        { "the newest recovery copy",
          [](Self& t) {
              // The two modes keep their recovery copies in separate folders, so each save leaves
              // one file to find.
              t.awaitTask(t.persistence.saveProjectState(AudioProjectSaveMode::checkpoint, t.song, { { "n", "older" } }));
              t.awaitTask(t.persistence.saveProjectState(AudioProjectSaveMode::autosave, t.song, { { "n", "newer" } }));
              // With the document gone, the load has to fall back on the recovery copies.
              fs::remove(t.song / "project.json");
              const auto older = onlyFileIn(JsonAudioProjectPersistence::recoveryDirectoryFor(t.song) / "checkpoint");
              // Puts the checkpoint ten seconds behind, so the autosave is the newest and is tried
              // first. As that one becomes a FIFO, the load must go on to the checkpoint and give
              // "older".
              fs::last_write_time(older, fs::last_write_time(older) - 10s);
              return onlyFileIn(JsonAudioProjectPersistence::recoveryDirectoryFor(t.song) / "autosave");
          },
          [](Self& t) {
              return endingOf(t.persistence.loadProjectState(t.song),
                              [](const AudioProjectLoadResult& loaded) { return "loaded " + loaded.state["n"].get<std::string>(); });
          },
          "loaded older" },
        { "the newest temp sibling, at a load", [](Self& t) { return t.leaveTwoTemps(); },
          [](Self& t) { return onWorker([song = t.song] { return ProjectManager::readProjectJsonNow(song).dump(); }); },
          R"({"name":"older"})" },
        { "the newest temp sibling, at an interrupted save's recovery", [](Self& t) { return t.leaveTwoTemps(); },
          [](Self& t) {
              // Recovery has to pass over the newest temp file and still succeed. The document is
              // read back to show that the older one was put in its place.
              return onWorker([&t] {
                  const bool recovered = ProjectManager::recoverInterruptedDocument(t.song);
                  return std::string(recovered ? "recovered " : "none ") + t.readJson(t.song / "project.json").dump();
              });
          },
          R"(recovered {"name":"older"})" },
        { "the demo manifest",
          [](Self& t) {
              // Lists one demo, so "0 demos" can only mean that the manifest was not used.
              t.writeText(t.assets() / "assets/AssetManifest.json", R"({"assets/demo_projects/Groove.tramelo": []})");
              return t.assets() / "assets/AssetManifest.json";
          },
          [](Self&) {
              return endingOf(BundledDemoProjects::listBundledDemoProjectAssets(),
                              [](const std::vector<BundledDemoProjectAsset>& listed) { return std::to_string(listed.size()) + " demos"; });
          },
          "0 demos" },
        { "a demo's preview",
          [](Self& t) {
              // The preview names a demo, so a read that worked would end in "Groove". A refused
              // one counts as having no preview.
              t.writeText(t.assets() / "assets/demo_projects/Groove.tramelo.preview.json", R"({"name":"Groove"})");
              return t.assets() / "assets/demo_projects/Groove.tramelo.preview.json";
          },
          [](Self&) {
              return endingOf(BundledDemoProjects::readBundledDemoProjectPreview("assets/demo_projects/Groove.tramelo"),
                              [](const std::optional<BundledDemoProjectPreview>& preview) { return preview.has_value() ? preview->name : "no preview"; });
          },
          "no preview" },
        { "a demo being imported",
          [](Self& t) {
              // Not a complete bundle, and it need not be: the import must stop when it opens the
              // file, before the contents matter.
              t.writeText(t.assets() / "assets/demo_projects/Groove.tramelo", "PK");
              return t.assets() / "assets/demo_projects/Groove.tramelo";
          },
          [](Self&) {
              return endingOf(BundledDemoProjects::importBundledDemoProjectAsset("assets/demo_projects/Groove.tramelo"),
                              [](const fs::path& project) { return "imported " + project.filename().string(); });
          },
          notRegular(assets() / "assets/demo_projects/Groove.tramelo") },
        { "the dismissed demos",
          [](Self& t) {
              // One demo is dismissed in the file. When it cannot be read the list comes out
              // empty, not as a failure.
              t.writeText(BundledDemoProjects::bundledDemoDismissedStateFile(), R"({"dismissedAssets":["assets/demo_projects/Groove.tramelo"]})");
              return BundledDemoProjects::bundledDemoDismissedStateFile();
          },
          [](Self&) {
              return endingOf(BundledDemoProjects::listDismissedBundledDemoAssetPaths(),
                              [](const std::set<std::string>& dismissed) { return std::to_string(dismissed.size()) + " dismissed"; });
          },
          "0 dismissed" },
        { "the document the editor's start-up records among the recent ones", [](Self& t) { return t.song / "project.json"; },
          [](Self& t) {
              // Kept in the fixture and not in a local, because the recording goes on after this
              // step has returned and needs its editor alive.
              t.editor = t.editorOn(t.song);
              t.editor->trackSuccessfulProjectOpen();
              // This history serves only to give the file's path. The opening is recorded under
              // "p1" although the project's document could not be read.
              return recordedOpening(ProjectRecentHistory(ProjectManager::rootDir()).file());
          },
          "recorded p1" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // The number makes each side name new. Earlier ones stay in home, and a hard link cannot
        // be made over an existing name.
        FifoAtFirstRead fifo(c.prepare(*this), home / ("side-" + std::to_string(i)));
        // The hook refers to this row's `fifo`, so it has to be taken out before the row ends and
        // the object goes.
        fileSystem.before = [&fifo](const std::string& operation, const fs::path& path) { fifo(operation, path); };
        const auto ending = c.run(*this);
        // Bounded by settle's real-time limit: a reader waiting on the FIFO fails here.
        const bool prompt = runUntil([&ending] { return ending.isDone(); });
        if (! prompt)
        {
            // Lets the stuck reader go so that its task can end. The row still fails below,
            // because `prompt` stays false.
            fifo.release();
            // Stops the whole test if the task is still running, as clearing the library under it
            // would upset the rows that follow.
            ASSERT_TRUE(runUntil([&ending] { return ending.isDone(); }));
        }
        fileSystem.before = nullptr;
        EXPECT_TRUE(fifo.happened()) << "the file was never read";
        EXPECT_TRUE(prompt) << "the read waited on the FIFO";
        // endingOf has already turned a failure into text, so a value is expected here for the
        // refused reads too.
        EXPECT_EQ(ending.outcome().value(), c.ending);
        startAgain();
    }
}

} // namespace
} // namespace tramelo::testing
