// A save and the version snapshot after it, interrupted at every step: by a killed
// process and by a full disk. What a later load or restore reads must be whole, and
// nothing of ours may be left to take the user's space.

#include "app/core/atomic_file.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_version_store.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <cerrno>
#include <csignal>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tramelo
{

namespace
{
// Every file and folder below root, relative, with each file's bytes.
std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[fs::relative(entry.path(), root).string()] = entry.is_directory() ? "<folder>" : FileSystem().readFile(entry.path());
    return tree;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    return files;
}

bool isWholeJsonObject(const fs::path& file)
{
    try
    {
        return decodeJsonText(FileSystem().readFile(file)).is_object();
    }
    catch (...)
    {
        return false;
    }
}

// The calls that need free space; a full disk fails them with ENOSPC.
bool needsSpace(const std::string& operation)
{
    return operation == "writeFile" || operation == "rename" || operation == "createDirectories" || operation == "createDirectory";
}

// Kills the process at its n-th change to the disk: before the call, or for a write
// halfway through its bytes. Where it died goes to the parent through a pipe.
class KillingFileSystem : public FileSystem
{
public:
    KillingFileSystem(int killAt, int reportTo) : killAt(killAt), reportTo(reportTo) {}

    void writeFile(const fs::path& p, const std::string& bytes, bool flush, std::optional<unsigned> mode) override
    {
        step("write " + p.string());
        if (reached())
        {
            FileSystem::writeFile(p, bytes.substr(0, bytes.size() / 2), false, mode);
            die("half-write " + p.string());
        }
        FileSystem::writeFile(p, bytes, flush, mode);
    }
    void rename(const fs::path& a, const fs::path& b) override { step("rename " + a.string()), FileSystem::rename(a, b); }
    bool remove(const fs::path& p) override { return step("remove " + p.string()), FileSystem::remove(p); }
    void removeRecursive(const fs::path& p) override { step("remove " + p.string()), FileSystem::removeRecursive(p); }
    void createDirectories(const fs::path& p) override { step("mkdir " + p.string()), FileSystem::createDirectories(p); }
    bool createDirectory(const fs::path& p) override { return step("mkdir " + p.string()), FileSystem::createDirectory(p); }
    void syncDirectory(const fs::path& p) override { step("sync " + p.string()), FileSystem::syncDirectory(p); }

private:
    bool reached() { return count++ == killAt; }
    void step(const std::string& what)
    {
        if (reached())
            die(what);
    }
    [[noreturn]] void die(const std::string& where)
    {
        [[maybe_unused]] const auto written = ::write(reportTo, where.data(), where.size());
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }

    int killAt;
    int reportTo;
    int count = 0;
};
} // namespace

class ProjectSaveInterruptionTest : public testing::ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        song = makeProject(ProjectManager::rootDir() / "Song", document(0));
    }

    static Json document(int n)
    {
        Json tracks = Json::array();
        for (int i = 0; i < 200; ++i)
            tracks.push_back({ { "clipId", "clip" + std::to_string(i) }, { "startUs", i * 1000 + n } });
        return { { "name", "Song" }, { "n", n }, { "tracks", std::move(tracks) } };
    }

    fs::path versionsOf(const fs::path& project) const { return project / ".tramelo_versions"; }
    fs::path autosavesOf(const fs::path& project) const { return JsonAudioProjectPersistence::recoveryDirectoryFor(project) / "autosave"; }

    // A save and its snapshot as the editor makes them, in the calling thread.
    void saveAndSnapshot(const fs::path& project, int n)
    {
        persistence.writeProjectState(AudioProjectSaveMode::autosave, project, document(n));
        clock += 1000;
        store.createSnapshotIfDue(0us, project, ProjectVersionReason::autosave, {});
    }

    // Every entry the manifest on disk lists names a whole snapshot of its recorded size.
    void expectEveryListedSnapshotWhole(const fs::path& project, const std::string& when)
    {
        const auto manifestFile = versionsOf(project) / "manifest.json";
        if (! fs::exists(manifestFile))
            return;
        const auto manifest = readJson(manifestFile);
        for (const auto& entry : manifest["entries"])
        {
            const auto file = versionsOf(project) / "snapshots" / entry["snapshotFileName"].get<std::string>();
            EXPECT_TRUE(isWholeJsonObject(file)) << file << " " << when;
            if (fs::exists(file))
            {
                EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(file)), entry["sizeBytes"].get<std::int64_t>()) << when;
            }
        }
    }

    std::int64_t clock = 1'700'000'000'000;
    ProjectVersionStore store { [this] { return clock; } };
    JsonAudioProjectPersistence persistence;
    fs::path song;
};

// A child process saves and snapshots, and is killed at its n-th change to the disk,
// for every n; the parent then checks what a load or restore would read and runs the
// next save and snapshot itself.
TEST_F(ProjectSaveInterruptionTest, KillingASaveOrSnapshotAtAnyStepLeavesWholeFilesAndNoOrphans)
{
    struct Start
    {
        const char* name;
        bool steady; // ten versions and eight copies, so every save and snapshot trims
    };
    const Start starts[] = { { "first save of a new project", false }, { "save of a project at its limits", true } };
    std::set<std::string> kills;
    int trial = 0;
    for (const auto& start : starts)
    {
        if (start.steady)
            for (int i = 0; i < 10; ++i)
                saveAndSnapshot(song, ++trial);
        for (int killAt = 0;; ++killAt)
        {
            if (! start.steady)
            {
                fs::remove_all(versionsOf(song));
                fs::remove_all(JsonAudioProjectPersistence::recoveryDirectoryFor(song));
            }
            const auto when = std::string(start.name) + ", killed at step " + std::to_string(killAt);
            ++trial;
            int report[2];
            ASSERT_EQ(::pipe(report), 0);
            const auto child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                ::close(report[0]);
                KillingFileSystem killing(killAt, report[1]);
                FileSystem::setCurrent(&killing);
                try
                {
                    saveAndSnapshot(song, trial);
                }
                catch (...)
                {
                    ::_exit(1);
                }
                ::_exit(0);
            }
            ::close(report[1]);
            // Ahead of whatever clock the child reached, so versions never share an id.
            clock += 10'000;
            std::string where(512, '\0');
            const auto length = ::read(report[0], where.data(), where.size());
            where.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
            ::close(report[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            if (WIFEXITED(status))
            {
                ASSERT_EQ(WEXITSTATUS(status), 0) << when;
                break; // the whole sequence ran: every step has been interrupted once
            }
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;
            kills.insert(where);

            // What a load and a restore would read now.
            EXPECT_TRUE(isWholeJsonObject(song / "project.json")) << when;
            expectEveryListedSnapshotWhole(song, when + " (" + where + ")");
            for (const auto& copy : filesIn(autosavesOf(song)))
                if (copy.extension() == ".json")
            {
                    EXPECT_TRUE(isWholeJsonObject(copy)) << copy << " " << when;
            }
            for (const auto& version : ProjectVersionStore::readVersions(song))
                EXPECT_TRUE(isWholeJsonObject(versionsOf(song) / "snapshots" / version.snapshotFileName)) << when;

            // The next save and snapshot clean up after the killed one.
            saveAndSnapshot(song, ++trial);
            expectEveryListedSnapshotWhole(song, when);
            std::set<std::string> listed;
            const auto manifest = readJson(versionsOf(song) / "manifest.json");
            for (const auto& entry : manifest["entries"])
                listed.insert(entry["snapshotFileName"].get<std::string>());
            for (const auto& file : filesIn(versionsOf(song) / "snapshots"))
                EXPECT_EQ(listed.count(file.filename().string()), 1u) << "unlisted " << file << " " << when;
            for (const auto& file : filesIn(versionsOf(song)))
                EXPECT_FALSE(isAtomicWriteTemp(versionsOf(song) / "manifest.json", file)) << file << " " << when;
            if (start.steady)
            {
                EXPECT_EQ(listed.size(), ProjectVersionStore::maxVersions) << when;
            }
            const auto copies = filesIn(autosavesOf(song));
            EXPECT_LE(copies.size(), static_cast<std::size_t>(JsonAudioProjectPersistence::maxAutosaveCopies)) << when;
            for (const auto& copy : copies)
                EXPECT_EQ(copy.extension(), ".json") << copy << " " << when;
            const auto loaded = JsonAudioProjectPersistence::readProjectState(song);
            EXPECT_EQ(loaded.state["n"], trial) << when;
        }
    }

    // The interruptions landed where the damage used to happen.
    const auto killedAt = [&kills](const std::string& prefix, const std::string& inside) {
        return std::any_of(kills.begin(), kills.end(), [&](const auto& where) {
            return where.rfind(prefix, 0) == 0 && where.find(inside) != std::string::npos;
        });
    };
    EXPECT_TRUE(killedAt("remove ", "/.tramelo_versions/snapshots/")); // trimming versions
    EXPECT_TRUE(killedAt("rename ", "/.tramelo_versions/manifest.json.")); // the manifest replaced
    EXPECT_TRUE(killedAt("half-write ", "/.tramelo_versions/snapshots/"));
    EXPECT_TRUE(killedAt("half-write ", "/.tramelo_recovery/autosave/")); // a copy being written
    EXPECT_TRUE(killedAt("remove ", "/.tramelo_recovery/autosave/"));     // trimming copies
    EXPECT_TRUE(killedAt("mkdir ", "/.tramelo_recovery/autosave"));
}

namespace
{
// The temp files anywhere below the folder, relative.
std::vector<std::string> tempsBelow(const fs::path& folder)
{
    std::vector<std::string> temps;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().extension() == ".tmp")
                temps.push_back(fs::relative(entry.path(), folder).string());
    return temps;
}

std::size_t copiesIn(const fs::path& folder)
{
    const auto files = filesIn(folder);
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const auto& f) { return f.extension() == ".json"; }));
}
} // namespace

// Saves killed at their n-th change to the disk, for every n, in three ways:
// a first save (a new project's, then the autosave after it, or the editor's
// into a reserved folder); a checkpoint and the autosave after it; and an
// autosave of a project at its copy limit, killed twice in a row at the same
// step. Right after the kills no more copies than
// the limit are kept and no half-created project is listed; once the next
// save has completed, no temp is left anywhere in the project.
TEST_F(ProjectSaveInterruptionTest, AfterAKilledSaveNoHalfProjectIsListedAndTheNextSaveLeavesNoTemp)
{
    enum class Mode
    {
        firstSave,
        editorFirstSave,
        checkpointThenAutosave,
        autosaveAtTheLimitKilledTwice,
    };
    const struct
    {
        const char* name;
        Mode mode;
    } modes[] = { { "first save", Mode::firstSave },
                  { "the editor's first save", Mode::editorFirstSave },
                  { "checkpoint then autosave", Mode::checkpointThenAutosave },
                  { "autosave at the limit, killed twice", Mode::autosaveAtTheLimitKilledTwice } };
    for (int i = 0; i < JsonAudioProjectPersistence::maxAutosaveCopies; ++i)
        persistence.writeProjectState(AudioProjectSaveMode::autosave, song, document(100 + i));
    int trial = 0;
    for (const auto& mode : modes)
    {
        for (int killAt = 0;; ++killAt)
        {
            const auto when = std::string(mode.name) + ", killed at step " + std::to_string(killAt);
            const bool firstSave = mode.mode == Mode::firstSave || mode.mode == Mode::editorFirstSave;
            const auto project = firstSave ? ProjectManager::rootDir() / (std::string(mode.name) + " " + std::to_string(killAt)) : song;
            if (firstSave)
                fs::create_directories(project); // reserved, as a new project's folder is before its first save
            const int kills = mode.mode == Mode::autosaveAtTheLimitKilledTwice ? 2 : 1;
            bool finished = false;
            for (int kill = 0; kill < kills && ! finished; ++kill)
            {
                ++trial;
                const auto child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0)
                {
                    KillingFileSystem killing(killAt, -1);
                    FileSystem::setCurrent(&killing);
                    try
                    {
                        if (mode.mode == Mode::firstSave)
                            ProjectManager::writeFirstProjectDocument(project, { { "name", "Fresh" } });
                        if (mode.mode == Mode::checkpointThenAutosave)
                            persistence.writeProjectState(AudioProjectSaveMode::checkpoint, project, document(trial));
                        persistence.writeProjectState(AudioProjectSaveMode::autosave, project, document(trial));
                    }
                    catch (...)
                    {
                        ::_exit(1);
                    }
                    ::_exit(0);
                }
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                finished = WIFEXITED(status);
                ASSERT_TRUE(finished ? WEXITSTATUS(status) == 0 : WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;
            }

            EXPECT_LE(copiesIn(autosavesOf(project)), static_cast<std::size_t>(JsonAudioProjectPersistence::maxAutosaveCopies)) << when;
            EXPECT_LE(copiesIn(JsonAudioProjectPersistence::recoveryDirectoryFor(project) / "checkpoint"),
                      static_cast<std::size_t>(JsonAudioProjectPersistence::maxCheckpointCopies))
                << when;
            if (firstSave)
            {
                const bool leftATemp = ! fs::exists(project / "project.json") && ! tempsBelow(project).empty();
                const auto temps = filesIn(project);
                if (leftATemp && std::any_of(temps.begin(), temps.end(), [](const auto& file) { return isWholeJsonObject(file); }))
                {
                    EXPECT_NO_THROW(JsonAudioProjectPersistence::readProjectState(project)) << when;
                }
                for (const auto& listed : awaitTask(ProjectManager::listProjects()))
                {
                    EXPECT_TRUE(isWholeJsonObject(listed.directory / "project.json")) << listed.directory << " " << when;
                    EXPECT_NO_THROW(JsonAudioProjectPersistence::readProjectState(listed.directory)) << listed.directory << " " << when;
                }
                // The killed save's temp became the document, or its folder went.
                if (leftATemp)
                {
                    EXPECT_TRUE(fs::exists(project / "project.json") || ! fs::exists(project)) << when;
                }
                if (! fs::exists(project))
                    continue;
            }

            persistence.writeProjectState(AudioProjectSaveMode::autosave, project, document(++trial));
            EXPECT_EQ(tempsBelow(project), std::vector<std::string>()) << when;
            EXPECT_EQ(JsonAudioProjectPersistence::readProjectState(project).state["n"], trial) << when;
            if (finished)
                break; // the whole sequence ran: every step has been interrupted
        }
    }
}

// A full disk fails each step of a snapshot in turn; the store is left as it was and
// the next snapshot works once there is space again.
TEST_F(ProjectSaveInterruptionTest, AFullDiskDuringASnapshotLeavesTheStoreAsItWas)
{
    struct Start
    {
        const char* name;
        int versions;
    };
    for (const auto& start : { Start { "no versions yet", 0 }, Start { "ten versions", 10 } })
    {
        const auto model = ProjectManager::rootDir() / (std::string("model ") + start.name);
        fs::copy(song, model, fs::copy_options::recursive);
        for (int i = 0; i < start.versions; ++i)
        {
            writeText(model / "project.json", encodeJsonText(document(100 + i)));
            clock += 1000;
            ASSERT_TRUE(store.createSnapshotIfDue(0us, model, ProjectVersionReason::autosave, {}).has_value());
        }
        writeText(model / "project.json", encodeJsonText(document(1)));

        for (int failAt = 0;; ++failAt)
        {
            const auto project = ProjectManager::rootDir() / (std::string(start.name) + " " + std::to_string(failAt));
            fs::copy(model, project, fs::copy_options::recursive);
            const auto before = treeOf(project);
            const auto when = std::string(start.name) + ", step " + std::to_string(failAt);
            int calls = 0;
            bool failed = false;
            fileSystem.before = [&](const std::string& operation, const fs::path& path) {
                if (needsSpace(operation) && calls++ == failAt)
                {
                    failed = true;
                    throw FileSystemError("No space left on device", path, ENOSPC);
                }
            };
            clock += 1000;
            try
            {
                awaitTask(store.maybeCreateSnapshot(0us, project, ProjectVersionReason::manualSave));
            }
            catch (const FileSystemError& error)
            {
                EXPECT_EQ(error.errorNumber(), ENOSPC) << when;
            }
            fileSystem.before = nullptr;
            if (! failed)
            {
                EXPECT_GE(failAt, 4) << "fewer steps than a snapshot takes";
                break;
            }
            EXPECT_EQ(treeOf(project), before) << when;

            // Space freed: the next snapshot works and lists only whole files.
            ASSERT_TRUE(awaitTask(store.maybeCreateSnapshot(0us, project, ProjectVersionReason::manualSave)).has_value()) << when;
            const auto versions = awaitTask(store.listVersions(project));
            EXPECT_EQ(versions.size(), std::min<std::size_t>(start.versions + 1, ProjectVersionStore::maxVersions)) << when;
            EXPECT_EQ(filesIn(versionsOf(project) / "snapshots").size(), versions.size()) << when;
            expectEveryListedSnapshotWhole(project, when);
        }
    }
}

// A full disk fails each step of a save in turn: the document and its recovery copies
// are as before (the document is new once only the copy failed), nothing is left
// behind, the caller sees the failure, and the next save works once there is space.
TEST_F(ProjectSaveInterruptionTest, AFullDiskDuringASaveLeavesNothingBehind)
{
    struct Start
    {
        const char* name;
        int copies;
    };
    for (const auto& start : { Start { "no recovery folder", 0 }, Start { "eight copies", 8 } })
    {
        const auto model = ProjectManager::rootDir() / (std::string("model ") + start.name);
        fs::copy(song, model, fs::copy_options::recursive);
        for (int i = 0; i < start.copies; ++i)
            persistence.writeProjectState(AudioProjectSaveMode::autosave, model, document(100 + i));

        for (int failAt = 0;; ++failAt)
        {
            const auto project = ProjectManager::rootDir() / (std::string(start.name) + " " + std::to_string(failAt));
            fs::copy(model, project, fs::copy_options::recursive);
            const auto before = treeOf(project);
            const auto when = std::string(start.name) + ", step " + std::to_string(failAt);
            int calls = 0;
            std::optional<fs::path> failedAt;
            std::string failedOperation;
            fileSystem.before = [&](const std::string& operation, const fs::path& path) {
                if (needsSpace(operation) && calls++ == failAt)
                {
                    failedAt = path;
                    failedOperation = operation;
                    throw FileSystemError("No space left on device", path, ENOSPC);
                }
            };
            const auto saving = persistence.saveProjectState(AudioProjectSaveMode::autosave, project, document(7));
            ASSERT_TRUE(runUntil([&saving] { return saving.isDone(); })) << when;
            fileSystem.before = nullptr;
            if (! failedAt.has_value())
            {
                EXPECT_GE(failAt, 4) << "fewer steps than a save takes";
                break;
            }
            EXPECT_FALSE(saving.outcome().succeeded()) << when;

            // Only a failed copy comes after "project.json" was replaced. A copy
            // makes room before it takes its name, so one whose rename failed
            // at the limit has taken the oldest copy with it.
            auto expected = before;
            if (isWithin(JsonAudioProjectPersistence::recoveryDirectoryFor(project), *failedAt))
                expected["project.json"] = readText(project / "project.json");
            if (failedOperation == "rename" && start.copies == JsonAudioProjectPersistence::maxAutosaveCopies
                && isWithin(autosavesOf(project), *failedAt))
            {
                const auto oldest = std::find_if(expected.begin(), expected.end(), [](const auto& entry) {
                    return entry.first.starts_with(".tramelo_recovery/autosave/") && entry.first.ends_with(".json");
                });
                ASSERT_NE(oldest, expected.end()) << when;
                expected.erase(oldest);
            }
            EXPECT_EQ(treeOf(project), expected) << when << " at " << *failedAt;
            if (expected != before)
            {
                EXPECT_EQ(readJson(project / "project.json"), document(7)) << when;
            }

            // Space freed: the next save works, within the copy limit.
            awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project, document(8)));
            const auto copies = filesIn(autosavesOf(project));
            EXPECT_EQ(copies.size(), static_cast<std::size_t>(std::min(start.copies + 1, JsonAudioProjectPersistence::maxAutosaveCopies))) << when;
            EXPECT_EQ(awaitTask(persistence.loadProjectState(project)).state, document(8)) << when;
            const auto newest = *std::max_element(copies.begin(), copies.end());
            EXPECT_EQ(readText(newest), readText(project / "project.json")) << when;
        }
    }
}

} // namespace tramelo
