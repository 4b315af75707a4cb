#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_library/project_account_mismatch.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/json_mutations.h"

#include <chrono>
#include <numeric>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tramelo
{

using testing::ProjectLibraryTest;

class AudioProjectPersistenceTest : public ProjectLibraryTest
{
protected:
    fs::path project() { return home / "Song"; }
    std::vector<std::string> copiesOf(const char* mode)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(project() / ".tramelo_recovery" / mode))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    JsonAudioProjectPersistence persistence;
};

TEST_F(AudioProjectPersistenceTest, NineAutosavesKeepEightCopiesAndCheckpointsAreSeparate)
{
    fs::create_directories(project());
    for (int i = 0; i < 9; ++i)
        awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", i } }));
    for (int i = 0; i < 7; ++i)
        awaitTask(persistence.saveProjectState(AudioProjectSaveMode::checkpoint, project(), { { "c", i } }));
    const auto autosaves = copiesOf("autosave");
    ASSERT_EQ(autosaves.size(), 8u);
    EXPECT_EQ(copiesOf("checkpoint").size(), 6u);
    // The oldest autosave is the one removed; the newest copy holds the last save's text.
    std::vector<int> kept;
    for (const auto& name : autosaves)
        kept.push_back(readJson(project() / ".tramelo_recovery/autosave" / name)["n"]);
    EXPECT_EQ(kept, (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_EQ(readJson(project() / "project.json"), (Json { { "c", 6 } }));
}

// The trim keeps the copies written last, whatever the folder's names: a
// clock set back leaves copies named in the future, a clock once set to an
// early year names copies with fewer digits, and a name without a time (a
// copy left by hand) tells nothing of its age.
TEST_F(AudioProjectPersistenceTest, TrimKeepsTheCopiesWrittenLastWhateverTheirNames)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto named = [](std::int64_t ms) { return std::to_string(ms) + "_autosave.json"; };
    struct Case
    {
        const char* name;
        std::vector<std::string> before;
        int saves;
        // The earlier copies still there afterwards; the rest are this case's saves.
        std::vector<std::string> keptBefore;
    };
    const std::int64_t day = 86'400'000;
    const std::int64_t early = 999'999'999'000; // twelve digits: September 2001
    const Case cases[] = {
        { "clock set back a day",
          { named(now + day), named(now + day + 1), named(now + day + 2), named(now + day + 3), named(now + day + 4),
            named(now + day + 5), named(now + day + 6), named(now + day + 7) },
          3,
          { named(now + day + 3), named(now + day + 4), named(now + day + 5), named(now + day + 6), named(now + day + 7) } },
        { "names of another width",
          { named(early + 1), named(early + 2), named(early + 3), named(early + 4), named(now - 4 * day),
            named(now - 3 * day), named(now - 2 * day), named(now - day) },
          2,
          { named(early + 3), named(early + 4), named(now - 4 * day), named(now - 3 * day), named(now - 2 * day),
            named(now - day) } },
        { "names without a time",
          { "kept by hand.json", "zz_autosave.json", named(now - 6 * day), named(now - 5 * day), named(now - 4 * day),
            named(now - 3 * day), named(now - 2 * day), named(now - day) },
          2,
          { named(now - 6 * day), named(now - 5 * day), named(now - 4 * day), named(now - 3 * day), named(now - 2 * day),
            named(now - day) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(project());
        const auto folder = project() / ".tramelo_recovery" / "autosave";
        fs::create_directories(folder);
        for (const auto& name : c.before)
            writeText(folder / name, R"({"earlier":true})");
        for (int i = 0; i < c.saves; ++i)
            awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", i } }));

        std::vector<std::string> keptBefore;
        std::vector<int> keptSaves;
        for (const auto& name : copiesOf("autosave"))
        {
            const auto copy = readJson(folder / name);
            if (copy.contains("n"))
                keptSaves.push_back(copy["n"]);
            else
                keptBefore.push_back(name);
        }
        std::sort(keptSaves.begin(), keptSaves.end());
        auto expectedBefore = c.keptBefore;
        std::sort(expectedBefore.begin(), expectedBefore.end());
        EXPECT_EQ(keptBefore, expectedBefore);
        std::vector<int> everySave(static_cast<std::size_t>(c.saves));
        std::iota(everySave.begin(), everySave.end(), 0);
        EXPECT_EQ(keptSaves, everySave) << "every copy this session wrote is kept";
    }
}

TEST_F(AudioProjectPersistenceTest, LoadFallsBackToTheNewestGoodCopy)
{
    fs::create_directories(project());
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 1 } }));
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::checkpoint, project(), { { "n", 2 } }));
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 3 } }));
    // The newest copy is damaged; its mtime is made newest explicitly.
    const auto newest = project() / ".tramelo_recovery/autosave" / copiesOf("autosave").back();
    writeText(newest, "{ damaged");
    fs::last_write_time(newest, fs::file_time_type::clock::now() + std::chrono::hours(1));
    const auto checkpoint = project() / ".tramelo_recovery/checkpoint" / copiesOf("checkpoint").back();
    fs::last_write_time(checkpoint, fs::file_time_type::clock::now() + std::chrono::minutes(30));

    writeText(project() / "project.json", "[1,2]");
    const auto result = awaitTask(persistence.loadProjectState(project()));
    EXPECT_EQ(result.state, (Json { { "n", 2 } }));
    EXPECT_EQ(result.recoveryMessage,
              "Recovered project from checkpoint backup after the primary project file could not be read.");

    writeText(project() / "project.json", "{\"n\":9}");
    const auto healthy = awaitTask(persistence.loadProjectState(project()));
    EXPECT_EQ(healthy.state, (Json { { "n", 9 } }));
    EXPECT_FALSE(healthy.recoveryMessage.has_value());
}

// Once the clock was set back, a copy written later carries an older file
// time than the copies before it; its name still follows them, and it is
// the one that holds the last save.
TEST_F(AudioProjectPersistenceTest, AfterTheClockWasSetBackTheLoadFallsBackToTheCopyWrittenLast)
{
    const auto day = std::chrono::hours(24);
    const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto folder = project() / ".tramelo_recovery" / "autosave";
    fs::create_directories(folder);
    // Written a day ahead, before the clock went back.
    const auto ahead = folder / (std::to_string(nowMs + 86'400'000) + "_autosave.json");
    writeText(ahead, R"({"n":1})");
    fs::last_write_time(ahead, fs::file_time_type::clock::now() + day);
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 2 } }));
    ASSERT_EQ(copiesOf("autosave").size(), 2u);
    // An older checkpoint still comes after both.
    const auto checkpoint = project() / ".tramelo_recovery" / "checkpoint" / "1000_checkpoint.json";
    fs::create_directories(checkpoint.parent_path());
    writeText(checkpoint, R"({"n":0})");
    fs::last_write_time(checkpoint, fs::file_time_type::clock::now() - day);

    writeText(project() / "project.json", "[1]");
    const auto result = awaitTask(persistence.loadProjectState(project()));
    EXPECT_EQ(result.state, (Json { { "n", 2 } }));
    writeText(folder / copiesOf("autosave").back(), "{ damaged");
    EXPECT_EQ(awaitTask(persistence.loadProjectState(project())).state, (Json { { "n", 1 } }));
}

// The two kinds are ordered by file time, which a rewrite in place would set
// to the time of writing: each copy keeps its own, so the newest of either
// kind stays the one a load takes.
TEST_F(AudioProjectPersistenceTest, RewritingTheRecoveryCopiesKeepsTheirTimes)
{
    const auto recovery = JsonAudioProjectPersistence::recoveryDirectoryFor(project());
    const auto autosave = recovery / "autosave" / "1700000000000_autosave.json";
    const auto checkpoint = recovery / "checkpoint" / "1700000000001_checkpoint.json";
    // Whole seconds, which file times in milliseconds hold exactly.
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now());
    for (const std::string newest : { "checkpoint", "autosave" })
    {
        SCOPED_TRACE(newest);
        fs::remove_all(project());
        writeText(project() / "project.json", "[1]");
        writeText(autosave, Json { { "marker", "autosave" } }.dump());
        writeText(checkpoint, Json { { "marker", "checkpoint" } }.dump());
        fs::last_write_time(newest == "checkpoint" ? autosave : checkpoint, now - std::chrono::seconds(100));
        fs::last_write_time(newest == "checkpoint" ? checkpoint : autosave, now - std::chrono::seconds(50));
        const auto autosaveTime = fs::last_write_time(autosave);
        const auto checkpointTime = fs::last_write_time(checkpoint);

        JsonAudioProjectPersistence::rewriteRecoveryCopies(project(), [](Json& document) { document["rewritten"] = true; });
        EXPECT_EQ(readJson(autosave).value("rewritten", false), true);
        EXPECT_EQ(fs::last_write_time(autosave), autosaveTime);
        EXPECT_EQ(fs::last_write_time(checkpoint), checkpointTime);
        EXPECT_EQ(JsonAudioProjectPersistence::readProjectState(project()).state.value("marker", ""), newest);
    }
}

// Whatever damage the document and its copies carry, a load gives the object
// one of them holds, or fails; it never hands on anything else and never writes.
TEST_F(AudioProjectPersistenceTest, DamagedDocumentsAndCopiesLoadAnObjectTheyHoldOrFail)
{
    fs::create_directories(project());
    const Json seedDocument { { "version", 2 }, { "tracks", Json::array({ Json { { "fileName", "a.wav" }, { "rowIndex", 0 } } }) },
                              { "ui", Json { { "zoom", 1.5 } } } };
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), seedDocument));
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::checkpoint, project(), seedDocument));
    const auto seed = encodeJsonText(seedDocument);
    const std::vector<fs::path> files = { project() / "project.json",
                                          project() / ".tramelo_recovery/autosave" / copiesOf("autosave").back(),
                                          project() / ".tramelo_recovery/checkpoint" / copiesOf("checkpoint").back() };
    std::mt19937 random(2812);
    int recovered = 0;
    for (int iteration = 0; iteration < 300; ++iteration)
    {
        std::vector<std::string> texts;
        for (const auto& file : files)
        {
            texts.push_back(random() % 3 == 0 ? seed : test_fixtures::mutateJson(seed, random));
            writeText(file, texts.back());
        }
        try
        {
            const auto result = JsonAudioProjectPersistence::readProjectState(project());
            EXPECT_TRUE(result.state.is_object());
            bool held = false;
            for (std::size_t i = result.recoveryMessage.has_value() ? 1 : 0; i < (result.recoveryMessage.has_value() ? texts.size() : 1); ++i)
                if (const auto parsed = parseJsonText(texts[i]); parsed.ok() && parsed.value() == result.state)
                    held = true;
            EXPECT_TRUE(held) << texts[0];
            recovered += result.recoveryMessage.has_value() ? 1 : 0;
        }
        catch (const std::exception&)
        {
        }
        for (std::size_t i = 0; i < files.size(); ++i)
            ASSERT_EQ(readText(files[i]), texts[i]);
    }
    EXPECT_GT(recovered, 10);
}

TEST_F(AudioProjectPersistenceTest, MissingDocumentWithoutCopiesFailsWithTheReadError)
{
    fs::create_directories(project());
    try
    {
        awaitTask(persistence.loadProjectState(project()));
        FAIL();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_NE(std::string(error.what()).find("project.json missing in "), std::string::npos);
    }
}

TEST_F(AudioProjectPersistenceTest, AnUnreadableRecoveryFolderDoesNotBlockAHealthyProject)
{
    makeProject(project(), { { "n", 1 } });
    fs::create_directories(project() / ".tramelo_recovery" / "autosave");
    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        if (operation == "list" && path.string().find(".tramelo_recovery") != std::string::npos)
            throw FileSystemError("denied", path, EACCES);
    };
    EXPECT_EQ(awaitTask(persistence.loadProjectState(project())).state, (Json { { "n", 1 } }));
}

// A FIFO in place of the document, whose writer hands text to whoever opens
// it: a reader that opens it gets that text instead of hanging. Released
// through a second name, since a save may replace the first.
class PipeInPlaceOfDocument
{
public:
    PipeInPlaceOfDocument(const fs::path& path, const fs::path& side, std::string text) : side(side)
    {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        fs::create_hard_link(path, side);
        writer = std::thread([side, text = std::move(text)] {
            // A reader that opens the FIFO without blocking and leaves at once
            // lets this open go on with no reader left: the write then fails
            // with EPIPE here instead of its signal ending the whole test run.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = ::open(side.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0)
            {
                [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
                ::close(fd);
            }
        });
    }
    ~PipeInPlaceOfDocument()
    {
        const int fd = ::open(side.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    fs::path side;
    std::thread writer;
};

// A copied folder can hold anything under the document's name: what is no
// regular file is never opened, by a load (the recovery copy stands in) or
// by a save (which replaces it).
TEST_F(AudioProjectPersistenceTest, ADocumentThatIsNoRegularFileIsNeverOpened)
{
    fs::create_directories(project());
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 1 } }));
    fs::remove(project() / "project.json");
    {
        const PipeInPlaceOfDocument pipe(project() / "project.json", home / "pipe-load", R"({"n":"pipe"})");
        const auto result = awaitTask(persistence.loadProjectState(project()));
        EXPECT_EQ(result.state, (Json { { "n", 1 } }));
        EXPECT_TRUE(result.recoveryMessage.has_value());
    }
    fs::remove(project() / "project.json");
    {
        const PipeInPlaceOfDocument pipe(project() / "project.json", home / "pipe-save", R"({"libraryAccountId":"pipe"})");
        awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 2 } }));
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project() / "project.json")));
    EXPECT_EQ(readJson(project() / "project.json"), (Json { { "n", 2 } }));
}

TEST_F(AudioProjectPersistenceTest, SavesKeepTheOwnerAndReplaceDamagedDocuments)
{
    makeProject(project(), { { "libraryAccountId", "alice" } });
    const Json mine { { "libraryAccountId", "mallory" }, { "n", 1 } };
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), mine));
    EXPECT_EQ(readJson(project() / "project.json")["libraryAccountId"], "alice");
    EXPECT_EQ(mine["libraryAccountId"], "mallory"); // the caller's map is untouched

    writeText(project() / "project.json", "{ damaged");
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 2 } }));
    EXPECT_EQ(readJson(project() / "project.json")["n"], 2);
}

// A folder that holds another project is never written over by the editor's
// save; one whose document names no project, the same one, or nothing
// readable is, as before.
TEST_F(AudioProjectPersistenceTest, ASaveRefusesAFolderWhoseDocumentNamesAnotherProject)
{
    const struct
    {
        const char* onDisk;
        bool refused;
    } cases[] = {
        { R"({"projectId":"p2"})", true },
        { R"({"project_id":7})", true },
        { R"({"projectId":" p1 "})", false },
        { R"({"projectId":"","project_id":"p1"})", false },
        { R"({"name":"no id"})", false },
        { "{ damaged", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.onDisk);
        fs::remove_all(project());
        fs::create_directories(project());
        writeText(project() / "project.json", c.onDisk);
        auto saving = persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "projectId", "p1" }, { "n", 1 } });
        if (c.refused)
        {
            EXPECT_THROW(awaitTask(saving), ProjectStateError);
            EXPECT_EQ(readText(project() / "project.json"), c.onDisk);
            EXPECT_FALSE(fs::exists(project() / "project.json.tmp"));
            EXPECT_FALSE(fs::exists(JsonAudioProjectPersistence::recoveryDirectoryFor(project())));
        }
        else
        {
            awaitTask(saving);
            EXPECT_EQ(readJson(project() / "project.json")["n"], 1);
        }
    }
}

// The check remembers the document it last read by its file time and size:
// a document put in its place is read again when either differs.
TEST_F(AudioProjectPersistenceTest, AFolderCheckReadsAReplacedDocumentAgain)
{
    const struct
    {
        const char* what;
        const char* replacement;
        std::chrono::seconds later;
    } cases[] = {
        { "the same size, written later", R"({"projectId":"p2"})", std::chrono::seconds(2) },
        { "another size, at the same time", R"({"projectId":"p22"})", std::chrono::seconds(0) },
    };
    const auto file = project() / "project.json";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeText(file, R"({"projectId":"p1"})");
        const auto checkedAt = fs::last_write_time(file);
        EXPECT_NO_THROW(ProjectManager::requireFolderHoldsProject(project(), "p1"));
        writeText(file, c.replacement);
        fs::last_write_time(file, checkedAt + c.later);
        EXPECT_THROW(ProjectManager::requireFolderHoldsProject(project(), "p1"), ProjectStateError);
    }
}

// The editor's document carries the cloud account only as "cloudAccountId":
// the older spelling on disk must outlive its saves, or a project of another
// account passes for the signed-in one's after the first save.
TEST_F(AudioProjectPersistenceTest, SavesKeepAnotherAccountRecordedInTheOlderSpelling)
{
    makeProject(project(), { { "libraryAccountId", "alice" }, { "cloud_account_id", "bob" } });
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 1 } }));
    const auto saved = readJson(project() / "project.json");
    EXPECT_EQ(saved["cloud_account_id"], "bob");
    EXPECT_EQ(awaitTask(projectAccountMismatch("alice", project(), saved)), ProjectAccountMismatch::project);
}

// A publication may have rewritten the binding on disk while the editor held
// an older copy; the editor's save carries the disk's binding over, also when
// the disk names no publication id, and refuses a copy bound elsewhere or
// ahead of the disk without touching anything.
TEST_F(AudioProjectPersistenceTest, SavesOverAPublishedProjectKeepTheBindingOnDisk)
{
    const Json published { { "projectId", "p" }, { "cloudProjectId", "cp" }, { "cloudAccountId", "alice" },
                           { "cloudPublishedAssetsFingerprint", "fp" }, { "cloudDocumentRevision", 7 }, { "n", 0 } };
    const struct
    {
        const char* label;
        Json editorCopy;
        const char* refusal; // empty when the save lands
    } cases[] = {
        { "no cloud keys", { { "projectId", "p" }, { "n", 1 } }, "" },
        { "an older revision", { { "projectId", "p" }, { "cloudDocumentRevision", 5 }, { "cloudSyncedAt", "old" }, { "n", 1 } }, "" },
        { "a newer revision", { { "projectId", "p" }, { "cloudDocumentRevision", 8 }, { "n", 1 } },
          "The project was updated from cloud. Reopen before saving." },
        { "another cloud project", { { "projectId", "p" }, { "cloudProjectId", "other" }, { "n", 1 } },
          "The cloud association changed. Reopen before saving." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        fs::remove_all(project());
        makeProject(project(), published);
        const auto before = filesBelow(project());
        const auto saving = persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), c.editorCopy);
        ASSERT_TRUE(runUntil([&saving] { return saving.isDone(); }));
        if (*c.refusal != 0)
        {
            ASSERT_FALSE(saving.outcome().succeeded());
            try
            {
                std::rethrow_exception(saving.outcome().error());
            }
            catch (const ProjectStateError& error)
            {
                EXPECT_STREQ(error.what(), c.refusal);
            }
            EXPECT_EQ(filesBelow(project()), before);
            continue;
        }
        ASSERT_TRUE(saving.outcome().succeeded()) << async::describeError(saving.outcome().error());
        auto expected = published;
        expected["n"] = 1;
        expected["libraryAccountId"] = "alice";
        // Key order is the writer's own; only the members matter.
        const auto saved = readJson(project() / "project.json");
        EXPECT_EQ(saved.size(), expected.size()) << saved.dump();
        for (const auto& [key, value] : expected.items())
            EXPECT_EQ(saved.value(key, Json()), value) << key;
    }
}

TEST_F(AudioProjectPersistenceTest, AFailingGateLeavesTheOldDocument)
{
    makeProject(project(), { { "n", 1 } });
    for (int failingCall = 1; failingCall <= 4; ++failingCall)
    {
        int calls = 0;
        JsonAudioProjectPersistence gated([&] {
            if (++calls == failingCall)
                throw std::runtime_error("view only");
        });
        EXPECT_THROW(awaitTask(gated.saveProjectState(AudioProjectSaveMode::autosave, project(), { { "n", 2 } })), std::runtime_error);
        EXPECT_EQ(readJson(project() / "project.json")["n"], 1) << failingCall;
        EXPECT_FALSE(hasTempSibling(project() / "project.json"));
    }
}

// Each way the disk refuses a save: the save fails with the system's reason,
// never as done; the last good document and its recovery copies stay as they
// were; once the disk takes writes again the next save lands beside them.
TEST_F(AudioProjectPersistenceTest, ASaveTheDiskRefusesFailsAndKeepsTheLastGoodCopies)
{
    const auto document = [](int n) { return Json { { "n", n }, { "tracks", Json::array() }, { "notes", std::string(4096, 'x') } }; };
    for (const auto& c : diskRefusals(project()))
    {
        SCOPED_TRACE(c.what);
        fs::remove_all(project());
        makeProject(project(), document(0));
        for (int n = 1; n <= 2; ++n)
            awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), document(n)));
        const auto before = filesBelow(project());

        c.refuse();
        const auto refused = fs::symlink_status(project()).type();
        const auto saving = persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), document(3));
        const bool ended = runUntil([&saving] { return saving.isDone(); });
        EXPECT_EQ(fs::symlink_status(project()).type(), refused) << "nothing made in the folder's place";
        c.allow();
        ASSERT_TRUE(ended);
        ASSERT_FALSE(saving.outcome().succeeded());
        EXPECT_EQ(failureErrorNumber(saving.outcome().error()), c.errorNumber) << async::describeError(saving.outcome().error());
        EXPECT_EQ(filesBelow(project()), before);

        awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, project(), document(4)));
        EXPECT_EQ(awaitTask(persistence.loadProjectState(project())).state, document(4));
        EXPECT_EQ(copiesOf("autosave").size(), 3u);
    }
}

// A child process saves two alternating documents in a loop and is killed at a
// random point; "project.json" must always be one of them, whole.
TEST_F(AudioProjectPersistenceTest, KillingASaveMidwayNeverCorruptsTheDocument)
{
    Json first { { "which", "first" }, { "tracks", Json::array() } };
    Json second { { "which", "second" }, { "tracks", Json::array() } };
    for (int i = 0; i < 2000; ++i)
    {
        first["tracks"].push_back({ { "clipId", "a" + std::to_string(i) }, { "startUs", i * 1000 } });
        second["tracks"].push_back({ { "clipId", "b" + std::to_string(i) }, { "gain", 0.5 } });
    }
    makeProject(project(), first);
    FileSystem::setCurrent(nullptr);

    std::mt19937 random(12345);
    for (int round = 0; round < 15; ++round)
    {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const auto child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(pipeEnds[0]);
            // The child's own loop and workers: the parent's threads do not survive the fork.
            async::FakeScheduler childLoop;
            async::Scheduler::install(&childLoop);
            JsonAudioProjectPersistence writer;
            for (int i = 0;; ++i)
            {
                const auto save = writer.saveProjectState(AudioProjectSaveMode::autosave, project(), i % 2 == 0 ? second : first);
                while (! save.isDone())
                {
                    childLoop.runPending();
                    // Sleeps while the save's job runs: a spinning child takes a
                    // core from the tests running beside this one.
                    if (! save.isDone())
                        childLoop.waitForWork(std::chrono::milliseconds(100));
                }
                if (! save.outcome().succeeded())
                    ::_exit(1);
                const char tick = 1;
                if (::write(pipeEnds[1], &tick, 1) != 1)
                    ::_exit(0);
            }
        }
        ::close(pipeEnds[1]);
        // Let a random number of saves finish, then kill the child during the next one.
        const auto saves = std::uniform_int_distribution<int>(1, 6)(random);
        char tick = 0;
        for (int i = 0; i < saves; ++i)
            ASSERT_EQ(::read(pipeEnds[0], &tick, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeEnds[0]);

        const auto onDisk = readJson(project() / "project.json");
        EXPECT_TRUE(onDisk == first || onDisk == second) << "round " << round;
    }
}

} // namespace tramelo
