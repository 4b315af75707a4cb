/*
 * Checks the version store, which keeps snapshots of a project's document under .tramelo_versions
 * together with a manifest that lists them. The tests change the document's n, move a hand-set
 * clock and ask for snapshots, then look at the listing, the manifest and the snapshot files to
 * see what was taken, trimmed, swept or recovered. Snapshot files and manifest are separate, so
 * much of the code concerns the moments when they disagree: a lost or damaged manifest, a missing
 * file, a write cut short or a second running copy. Restoring is tested too, as a new project made
 * from an old document and the current audio.
 */
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_version_preferences.h"
#include "app/core/iso8601.h"
#include "app/helpers/project_version_store.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/other_process.h"

#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tramelo
{

using testing::ProjectLibraryTest;

class ProjectVersionStoreTest : public ProjectLibraryTest
{
protected:
    // The base set-up runs first, and the project is then made under the library root. The cloud
    // and family ids are there so that the restore test can see them dropped.
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        root = ProjectManager::rootDir();
        song = makeProject(root / "Song", { { "name", "Song" }, { "projectId", "src" }, { "n", 0 },
                                            { "cloudProjectId", "c" }, { "familyId", "f" } });
        writeText(song / "audio" / "a.wav", "audio");
    }

    // Rewrites only n and keeps the other fields, so a later snapshot can be recognised by its
    // number.
    void change(int n)
    {
        auto document = readJson(song / "project.json");
        document["n"] = n;
        writeText(song / "project.json", encodeJsonText(document));
    }

    // With the default interval of zero, elapsed time does not hold a snapshot back, but an
    // unchanged project still gives none.
    std::optional<ProjectVersionEntry> snapshot(std::chrono::microseconds interval = 0us)
    {
        return awaitTask(store.maybeCreateSnapshot(interval, song, ProjectVersionReason::autosave));
    }

    // Milliseconds since the epoch, 2023-11-14T22:13:20Z, which gives the version id
    // 20231114T221320000Z.
    std::int64_t clock = 1'700'000'000'000;
    // The store asks the lambda for the time, so adding to clock takes effect at its next reading
    // without a new store.
    ProjectVersionStore store { [this] { return clock; } };
    fs::path root;
    fs::path song;
};

TEST_F(ProjectVersionStoreTest, FirstSnapshotAlwaysThenOnlyOnChangeAfterTheInterval)
{
    const auto first = snapshot(15min);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->id, ProjectVersionStore::versionIdFor(clock));
    EXPECT_EQ(first->projectName, "Song");
    EXPECT_TRUE(fs::exists(song / ".tramelo_versions" / "snapshots" / (first->id + ".json")));

    clock += 3'600'000;
    EXPECT_FALSE(snapshot(0us).has_value()); // unchanged, however long ago

    // The interval runs from the last version, not from the last request: the first was taken
    // 3,600,001 ms ago, well over the 900,000 ms of 15 minutes.
    change(1);
    clock += 1;
    const auto changedSoon = awaitTask(store.maybeCreateSnapshot(15min, song, ProjectVersionReason::manualSave));
    EXPECT_TRUE(changedSoon.has_value()); // an hour since the first
    change(2);
    // Five minutes after the last version the 15 minute interval still refuses the change, while
    // an interval of zero takes the same change at the same time.
    clock += 5 * 60'000;
    EXPECT_FALSE(snapshot(15min).has_value());
    EXPECT_TRUE(snapshot(0us).has_value());

    const auto versions = awaitTask(store.listVersions(song));
    ASSERT_EQ(versions.size(), 3u);
    // Newest first: index 0 is the last autosave, 1 the manual save and 2 the first snapshot.
    EXPECT_EQ(versions[1].reason, ProjectVersionReason::manualSave);
    EXPECT_GT(versions[0].createdAtMs, versions[1].createdAtMs);
}

// Saves in quick succession may fall in one millisecond: each version keeps
// an id and a file of its own.
TEST_F(ProjectVersionStoreTest, TwoSnapshotsInOneMillisecondKeepTheirOwnIdsAndFiles)
{
    // The clock stands still between the two calls, so an id made from the time alone would be the
    // same twice and the second file would replace the first.
    const auto first = snapshot();
    change(1);
    const auto second = snapshot();
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_NE(second->id, first->id);
    EXPECT_NE(second->snapshotFileName, first->snapshotFileName);
    const auto snapshots = song / ".tramelo_versions" / "snapshots";
    EXPECT_EQ(readJson(snapshots / first->snapshotFileName)["n"], 0) << "the first version keeps its content";
    EXPECT_EQ(readJson(snapshots / second->snapshotFileName)["n"], 1);
    EXPECT_EQ(awaitTask(store.listVersions(song)).size(), 2u);
}

// Another running copy snapshotting the project (it changed it meanwhile)
// while this copy is between its read of the manifest and its write of it,
// in the same millisecond: both versions are listed, each with its own file.
TEST_F(ProjectVersionStoreTest, TwoRunningCopiesSnapshottingAtOnceKeepBothVersions)
{
    // The body runs once start() is called. It uses a store of its own and the same clock value,
    // and throws when no version was taken so that the failure reaches succeeded().
    testing::OtherProcess other([this] {
        change(1);
        const ProjectVersionStore theirs([this] { return clock; });
        if (! theirs.createSnapshotIfDue(0us, song, ProjectVersionReason::autosave, {}).has_value())
            throw std::runtime_error("no version taken");
    });
    int checks = 0;
    // Handed to the store as its write check, it stops our snapshot halfway and lets the other
    // copy run into it.
    const auto parkOnce = [&] {
        // The second check comes after the manifest was read, before anything is written.
        if (++checks != 2)
            return;
        other.start();
        // Goes on when the other copy is waiting for the lock or has ended. The second condition
        // matters if it was not held up: waiting for the lock alone would then spin without end.
        while (! other.ended() && ! testing::someoneWaitsToLock(song / ".tramelo_versions"))
            std::this_thread::yield();
    };
    const auto ours = store.createSnapshotIfDue(0us, song, ProjectVersionReason::autosave, parkOnce);
    ASSERT_TRUE(ours.has_value());
    ASSERT_TRUE(other.succeeded()) << "the other copy's snapshot failed";

    const auto versions = ProjectVersionStore::readVersions(song);
    // Had both copies worked from the same old manifest, the later write would have dropped the
    // other's entry and left one.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_NE(versions[0].id, versions[1].id);
    std::set<int> contents;
    for (const auto& version : versions)
        contents.insert(readJson(song / ".tramelo_versions" / "snapshots" / version.snapshotFileName)["n"].get<int>());
    // Our version must hold 0 although the other copy wrote 1 before ours was finished, so the
    // document has to be read before the second check.
    EXPECT_EQ(contents, (std::set<int> { 0, 1 })) << "each version keeps its own document";
}

TEST_F(ProjectVersionStoreTest, ASnapshotWaitsForTheProjectsSection)
{
    async::Completer<> release;
    const auto holding = holdFolder(song, release);
    const auto snapshotting = store.maybeCreateSnapshot(0us, song, ProjectVersionReason::autosave);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(snapshotting.isDone());
    // Not even the versions folder may be made before the section is free.
    EXPECT_FALSE(fs::exists(song / ".tramelo_versions"));
    release.complete();
    EXPECT_TRUE(awaitTask(snapshotting).has_value());
}

TEST_F(ProjectVersionStoreTest, TouchingAnAudioFileChangesTheSignature)
{
    const auto before = ProjectVersionStore::projectSignature(song);
    // The content stays the same and only the write time moves, by an hour, far beyond what a
    // coarse file time could swallow.
    fs::last_write_time(song / "audio" / "a.wav", fs::file_time_type::clock::now() + 1h);
    EXPECT_NE(ProjectVersionStore::projectSignature(song), before);
}

TEST_F(ProjectVersionStoreTest, TheEleventhSnapshotDeletesTheOldest)
{
    const auto first = snapshot();
    // One snapshot before the loop and ten in it make eleven, one more than is kept.
    for (int i = 1; i <= 10; ++i)
    {
        change(i);
        clock += 1000;
        ASSERT_TRUE(snapshot().has_value());
    }
    const auto versions = awaitTask(store.listVersions(song));
    EXPECT_EQ(versions.size(), 10u);
    EXPECT_FALSE(fs::exists(song / ".tramelo_versions" / "snapshots" / first->snapshotFileName));
    // Counts the files as well as the entries, since a trim that only shortened the manifest would
    // leave the eleventh file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(song / ".tramelo_versions" / "snapshots"), fs::directory_iterator()), 10);
}

// The network time service may set the clock back a day: versions go on being
// taken, listed first, and kept over the older ones by the trim.
TEST_F(ProjectVersionStoreTest, AfterTheClockWasSetBackVersionsAreTakenListedFirstAndKept)
{
    ASSERT_TRUE(snapshot(15min).has_value());
    clock += 3'600'000;
    change(1);
    const auto beforeTheJump = snapshot(15min);
    ASSERT_TRUE(beforeTheJump.has_value());

    // The clock now stands 23 hours after the starting time minus two days plus one, that is 23
    // hours before the first version and 24 before the second. Plain subtraction would give a
    // negative age, below 15 minutes, and refuse the snapshot.
    clock -= 24 * 3'600'000;
    change(2);
    const auto afterTheJump = snapshot(15min);
    ASSERT_TRUE(afterTheJump.has_value()) << "no version until the clock passes the newest";
    // The latest version comes first although its time is a day earlier than that of the one
    // before it, so the listing cannot be a plain sort by time.
    EXPECT_EQ(awaitTask(store.listVersions(song)).front().id, afterTheJump->id);

    change(3);
    clock += 60'000;
    EXPECT_FALSE(snapshot(15min).has_value()) << "the interval counts from the version taken last";

    std::vector<std::string> written { afterTheJump->id };
    // Nine more versions, n from 4 to 12, join the one taken after the jump and make ten. The trim
    // therefore has to drop both versions from before the jump, whose times are the latest of all.
    for (int i = 4; i < 13; ++i)
    {
        change(i);
        clock += 1000;
        const auto version = snapshot();
        ASSERT_TRUE(version.has_value());
        // Inserted at the front, to match the newest-first order of the listing.
        written.insert(written.begin(), version->id);
    }
    std::vector<std::string> listed;
    for (const auto& version : awaitTask(store.listVersions(song)))
        listed.push_back(version.id);
    EXPECT_EQ(listed, written) << "the ten written last, the latest first";
    EXPECT_FALSE(fs::exists(song / ".tramelo_versions" / "snapshots" / beforeTheJump->snapshotFileName));
}

// A version whose time does not parse reads as the epoch and is listed last;
// the others keep the order the store wrote them in, the latest first.
TEST_F(ProjectVersionStoreTest, AVersionWithAnUnreadableTimeIsListedLast)
{
    const auto versions = song / ".tramelo_versions";
    for (const char* name : { "a", "b", "c" })
        writeText(versions / "snapshots" / (std::string(name) + ".json"), R"({"name":"Song"})");
    // The unreadable entry stands first in the manifest, where its place alone would make it the
    // newest. It has to move behind c and b, which keep their order.
    writeText(versions / "manifest.json", R"({"version":1,"entries":[
        {"id":"a","createdAt":"garbage","snapshotFileName":"a.json"},
        {"id":"c","createdAt":"2024-03-06T10:00:00.000Z","snapshotFileName":"c.json"},
        {"id":"b","createdAt":"2024-03-05T10:00:00.000Z","snapshotFileName":"b.json"}]})");
    std::vector<std::string> listed;
    for (const auto& version : awaitTask(store.listVersions(song)))
        listed.push_back(version.id);
    EXPECT_EQ(listed, (std::vector<std::string> { "c", "b", "a" }));
}

TEST_F(ProjectVersionStoreTest, AVersionWhoseFileIsGoneIsDroppedAndReportedOnce)
{
    const auto older = snapshot();
    change(1);
    clock += 1000;
    const auto newer = snapshot();
    fs::remove(song / ".tramelo_versions" / "snapshots" / older->snapshotFileName);

    testing::DebugCapture capture;
    // Listed twice with the same store: the entry is left out both times, but the log may mention
    // it only once.
    for (int listing = 0; listing < 2; ++listing)
    {
        const auto versions = awaitTask(store.listVersions(song));
        ASSERT_EQ(versions.size(), 1u);
        EXPECT_EQ(versions[0].id, newer->id);
    }
    const auto lines = capture.lines();
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& line) { return line.find("dropped") != std::string::npos; }), 1)
        << capture.text();
    EXPECT_NE(capture.text().find(older->snapshotFileName), std::string::npos);

    // A restore asked for by a stale list still names the missing file.
    try
    {
        // The id is still in the manifest, since listing left the file as it was, so the restore
        // finds the entry and then fails on its file.
        awaitTask(store.restoreVersionAsCopy(nullptr, song, older->id));
        FAIL();
    }
    catch (const ProjectStateError& error)
    {
        EXPECT_STREQ(error.what(), "Version snapshot is missing.");
    }
    // The next snapshot's manifest no longer carries it.
    change(2);
    clock += 1000;
    ASSERT_TRUE(snapshot().has_value());
    const auto manifest = readJson(song / ".tramelo_versions" / "manifest.json");
    // The two are newer and the snapshot just taken.
    ASSERT_EQ(manifest["entries"].size(), 2u);
    for (const auto& entry : manifest["entries"])
        EXPECT_NE(entry["id"], older->id);
}

TEST_F(ProjectVersionStoreTest, TheNextOperationSweepsUnlistedSnapshotsOlderThanItself)
{
    const auto listed = snapshot();
    const auto versions = song / ".tramelo_versions";
    const auto orphan = versions / "snapshots" / "20200101T000000000Z.json";
    const auto partial = versions / "snapshots" / "20200101T000000001Z.json";
    const auto inFlight = versions / "snapshots" / "20990101T000000000Z.json";
    const auto staleTemp = versions / "manifest.json.tmp";
    const auto deadWritersTemp = versions / "manifest.json.4242.tmp";
    // Temporary files with and without a number in the name are both covered, each holding a
    // manifest cut off in the middle.
    writeText(deadWritersTemp, "{\"entr");
    writeText(orphan, "{\"n\":1}");
    writeText(partial, "");
    writeText(inFlight, "{\"n\":");
    writeText(staleTemp, "{\"vers");
    // Written after this operation began, by a writer still running elsewhere.
    fs::last_write_time(inFlight, fs::file_time_type::clock::now() + 1h);

    // Even a request that takes no snapshot sweeps.
    EXPECT_FALSE(snapshot().has_value());
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(staleTemp));
    EXPECT_FALSE(fs::exists(deadWritersTemp));
    EXPECT_TRUE(fs::exists(inFlight));
    EXPECT_TRUE(fs::exists(versions / "snapshots" / listed->snapshotFileName));

    // With a manifest that cannot be read, what it lists is unknown: nothing is swept,
    // and the next manifest lists every whole snapshot still there, so no later
    // sweep takes a version the damaged manifest had listed.
    writeText(versions / "manifest.json", "{ damaged");
    writeText(orphan, "{}");
    writeText(partial, "{\"n\":");
    // Taken although the project is unchanged: the signature to compare with was lost with the
    // damaged manifest.
    EXPECT_TRUE(snapshot().has_value());
    EXPECT_TRUE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(versions / "snapshots" / listed->snapshotFileName));
    // These two run with a readable manifest again, so their sweeps would take the recovered files
    // if the rebuilt manifest had not listed them.
    for (int n = 1; n <= 2; ++n)
    {
        change(n);
        clock += 1000;
        EXPECT_TRUE(snapshot().has_value());
    }
    EXPECT_TRUE(fs::exists(versions / "snapshots" / listed->snapshotFileName)) << "a version of the damaged manifest was swept";
    const auto versionsNow = awaitTask(store.listVersions(song));
    EXPECT_TRUE(std::any_of(versionsNow.begin(), versionsNow.end(), [&](const auto& v) { return v.id == listed->id; }))
        << "and it is offered again";
    // The recovered orphan is listed under its file name without the extension.
    EXPECT_TRUE(std::any_of(versionsNow.begin(), versionsNow.end(), [](const auto& v) { return v.id == "20200101T000000000Z"; }));
    // Its text breaks off after the key and does not parse, which sets it apart from the orphan,
    // whose empty object is whole JSON.
    EXPECT_FALSE(fs::exists(partial)) << "a half-written snapshot is no version: swept once listed versions are known";
}

// A manifest that is gone, or decodes but holds no list of entries, says no
// more than a damaged one: the snapshots it may have listed stay, and the
// next manifest lists them again.
TEST_F(ProjectVersionStoreTest, AMissingManifestOrOneWithoutEntriesKeepsTheSnapshots)
{
    const auto versions = song / ".tramelo_versions";
    const struct
    {
        const char* what;
        const char* manifest; // none: removed
    } cases[] = {
        { "entries null", R"({"version":1,"entries":null})" },
        { "no entries", R"({"version":1})" },
        { "entries a map", R"({"version":1,"entries":{"id":"x"}})" },
        { "manifest removed", nullptr },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.what);
        // Each case starts without versions, so the count of three below belongs to this case
        // alone.
        fs::remove_all(versions);
        change(1);
        const auto older = snapshot();
        change(2);
        clock += 1000;
        ASSERT_TRUE(older.has_value() && snapshot().has_value());
        if (each.manifest != nullptr)
            writeText(versions / "manifest.json", each.manifest);
        else
            fs::remove(versions / "manifest.json");
        // Written well before the next operation, as a sweep would take them.
        for (const auto& file : fs::directory_iterator(versions / "snapshots"))
            fs::last_write_time(file.path(), fs::file_time_type::clock::now() - 1h);

        change(3);
        clock += 1000;
        ASSERT_TRUE(snapshot().has_value());
        EXPECT_TRUE(fs::exists(versions / "snapshots" / older->snapshotFileName));
        const auto listed = awaitTask(store.listVersions(song));
        // Two recovered versions and the one just taken, with the oldest still last.
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed.back().id, older->id);
    }
}

TEST_F(ProjectVersionStoreTest, ARefusedWriteCheckLeavesItsSnapshotForTheNextSweep)
{
    ASSERT_TRUE(snapshot().has_value());
    change(1);
    clock += 1000;
    const auto file = song / ".tramelo_versions" / "snapshots" / (ProjectVersionStore::versionIdFor(clock) + ".json");
    // Access is lost right after the snapshot file was written.
    const auto requireWrite = [&file] {
        if (fs::exists(file))
            throw ProjectStateError("view only");
    };
    EXPECT_THROW(awaitTask(store.maybeCreateSnapshot(0us, song, ProjectVersionReason::autosave, requireWrite)), ProjectStateError);
    // Once the right to write is gone nothing more is touched, not even the store's own file.
    EXPECT_TRUE(fs::exists(file));
    // The file is on disk, but without a manifest entry it is no version.
    EXPECT_EQ(awaitTask(store.listVersions(song)).size(), 1u);

    clock += 1000;
    // Needs no new change: the refused snapshot was not recorded, so the project still differs
    // from the last listed version. The same call sweeps the leftover file.
    const auto next = snapshot();
    ASSERT_TRUE(next.has_value());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(awaitTask(store.listVersions(song)).size(), 2u);
}

// Each way the disk refuses a snapshot: it fails with the system's reason, or
// with the project folder gone there is nothing to take and it is skipped; the
// versions already there stay as they were either way.
TEST_F(ProjectVersionStoreTest, ASnapshotTheDiskRefusesFailsOrIsSkippedAndKeepsTheVersions)
{
    const auto versions = song / ".tramelo_versions";
    fs::create_directories(versions);
    // Larger than the full disk takes.
    auto document = readJson(song / "project.json");
    // Stays in the document through the later changes, as change() replaces only n.
    document["notes"] = std::string(4096, 'x');
    writeText(song / "project.json", encodeJsonText(document));
    int n = 0;
    for (const auto& c : diskRefusals(song, versions))
    {
        SCOPED_TRACE(c.what);
        // Each case begins with one listed version and one change not yet taken, so the attempt
        // under the refusal has something to write.
        fs::remove_all(versions / "snapshots");
        fs::remove(versions / "manifest.json");
        change(++n);
        ASSERT_TRUE(snapshot().has_value());
        change(++n);
        clock += 1000;
        const auto before = filesBelow(versions);

        c.refuse();
        // Noted under the refusal and compared before allow(), to catch a folder made anew where
        // the project is missing.
        const auto refused = fs::symlink_status(song).type();
        const auto taking = store.maybeCreateSnapshot(0us, song, ProjectVersionReason::autosave);
        const bool ended = runUntil([&taking] { return taking.isDone(); });
        EXPECT_EQ(fs::symlink_status(song).type(), refused) << "nothing made in the folder's place";
        c.allow();
        ASSERT_TRUE(ended);
        // ENOENT and ENOTDIR mean there is no project folder to read from. The task then succeeds
        // with an empty result, while the other errors must come through with their number.
        if (c.errorNumber == ENOENT || c.errorNumber == ENOTDIR)
        {
            ASSERT_TRUE(taking.outcome().succeeded());
            EXPECT_FALSE(taking.outcome().value().has_value());
        }
        else
        {
            ASSERT_FALSE(taking.outcome().succeeded());
            EXPECT_EQ(failureErrorNumber(taking.outcome().error()), c.errorNumber) << async::describeError(taking.outcome().error());
        }
        // Covers the whole versions folder, so a leftover snapshot or temporary file would show as
        // well as a changed manifest.
        EXPECT_EQ(filesBelow(versions), before);

        clock += 1000;
        ASSERT_TRUE(snapshot().has_value());
        // The version from before the refusal and the one just taken; the refused attempt adds
        // none.
        EXPECT_EQ(awaitTask(store.listVersions(song)).size(), 2u);
    }
}

// A manifest that is there but cannot be read now is no damaged one: the
// snapshot fails with the system's reason and writes nothing in its place,
// and once it reads again every version keeps what it recorded.
TEST_F(ProjectVersionStoreTest, AManifestThatCannotBeReadFailsTheSnapshotAndStaysAsItWas)
{
    const auto versions = song / ".tramelo_versions";
    for (const int error : { EACCES, EIO })
    {
        SCOPED_TRACE(error);
        fs::remove_all(versions);
        change(1);
        // A manual save differs from autosave, the reason an unknown value falls back to, so a
        // lost reason would show at the end.
        ASSERT_TRUE(awaitTask(store.maybeCreateSnapshot(0us, song, ProjectVersionReason::manualSave)).has_value());
        change(2);
        clock += 1000;
        ASSERT_TRUE(snapshot().has_value());
        const auto before = filesBelow(versions);

        change(3);
        clock += 1000;
        fileSystem.before = [&versions, error](const std::string& operation, const fs::path& path) {
            // Only reading the manifest fails; the snapshot files and the project can still be
            // read and written.
            if (operation == "readRegularFile" && path == versions / "manifest.json")
                throw FileSystemError("injected", path, error, true);
        };
        const auto taking = store.maybeCreateSnapshot(0us, song, ProjectVersionReason::autosave);
        const bool ended = runUntil([&taking] { return taking.isDone(); });
        // Cleared before the assertions, so that a failed one does not leave the fault in force.
        fileSystem.before = nullptr;
        ASSERT_TRUE(ended);
        EXPECT_FALSE(taking.outcome().succeeded());
        if (! taking.outcome().succeeded())
            EXPECT_EQ(failureErrorNumber(taking.outcome().error()), error);
        EXPECT_EQ(filesBelow(versions), before);

        clock += 1000;
        change(4);
        ASSERT_TRUE(snapshot().has_value());
        const auto listed = awaitTask(store.listVersions(song));
        // The manual save, the second version and this last one; the attempt with n at 3 failed
        // and left nothing.
        ASSERT_EQ(listed.size(), 3u);
        EXPECT_EQ(listed.back().reason, ProjectVersionReason::manualSave);
        EXPECT_FALSE(listed.back().signature.empty());
    }
}

TEST_F(ProjectVersionStoreTest, ManifestReadingRules)
{
    // One entry with several odd values: a numeric id becomes text, an unknown reason falls back
    // to autosave, an unreadable time reads as 0 and 12.9 bytes become 12.
    const auto entry = ProjectVersionEntry::fromJson({ { "id", 5 }, { "reason", " unknown " }, { "createdAt", "garbage" },
                                                       { "sizeBytes", 12.9 }, { "bundleFileName", "old.tramelo" } });
    EXPECT_EQ(entry.id, "5");
    EXPECT_EQ(entry.reason, ProjectVersionReason::autosave);
    EXPECT_EQ(entry.createdAtMs, 0);
    EXPECT_EQ(entry.sizeBytes, 12);
    EXPECT_EQ(entry.legacyBundleFileName, "old.tramelo");
    // Only numbers are converted for the size; digits in a string are refused.
    EXPECT_THROW(ProjectVersionEntry::fromJson({ { "sizeBytes", "12" } }), ProjectTypeError);
    // Sizes beyond 64 bits saturate instead of converting out of range.
    const std::pair<Json, std::int64_t> sizes[] = { { 1e300, std::numeric_limits<std::int64_t>::max() },
                                                    { -1e300, std::numeric_limits<std::int64_t>::min() },
                                                    { 18446744073709551615u, std::numeric_limits<std::int64_t>::max() },
                                                    { -3.7, -3 } };
    for (const auto& [stored, expected] : sizes)
        EXPECT_EQ(ProjectVersionEntry::fromJson({ { "sizeBytes", stored } }).sizeBytes, expected) << stored.dump();

    EXPECT_EQ(parseIso8601("2024-03-05T10:20:30.123Z"), 1709634030123);
    // 12:20:30 at two hours ahead of UTC is 10:20:30 UTC, the same instant as the line before.
    EXPECT_EQ(parseIso8601("2024-03-05T12:20:30.123+02:00"), 1709634030123);
    // Accepted forms vary the separators, the letter case, the digits of the fraction and the
    // offset: 09:50 at -0030 is again 10:20 UTC. Digits past the millisecond are cut, and missing
    // seconds count as 0, which is 30,123 ms less. Month 13 and extra characters at either end,
    // even a newline, are refused.
    const std::pair<const char*, std::optional<std::int64_t>> dates[] = {
        { "2024-03-05t10:20:30.123z", 1709634030123 }, // letters in either case
        { "2024-03-05 10:20:30,123 Z", 1709634030123 },
        { "20240305T102030.1234567Z", 1709634030123 },
        { "2024-03-05T10:20Z", 1709634000000 },
        { "2024-03-05T09:50:30.123-0030", 1709634030123 },
        { "2024-13-05T10:20:30Z", std::nullopt },
        { "2024-03-05T10:20:30Zjunk", std::nullopt },
        { "x2024-03-05T10:20:30Z", std::nullopt },
        { "2024-03-05T10:20:30Z\n", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [text, expected] : dates)
        EXPECT_EQ(parseIso8601(text), expected) << text;
    EXPECT_EQ(formatIso8601Utc(1709634030123), "2024-03-05T10:20:30.123Z");
    // The same instant as the line above without its separators, which makes the id usable as a
    // file name.
    EXPECT_EQ(ProjectVersionStore::versionIdFor(1709634030123), "20240305T102030123Z");

    writeText(song / ".tramelo_versions" / "manifest.json", "{ damaged");
    // Listing treats a damaged manifest as holding no versions and does not throw.
    EXPECT_TRUE(awaitTask(store.listVersions(song)).empty());
    EXPECT_TRUE(snapshot(15min).has_value()); // a fresh manifest replaces it
}

TEST_F(ProjectVersionStoreTest, RestoreMakesADetachedCopyWithCurrentAudio)
{
    // A demo the user imported and edited: the copy is no demo.
    auto imported = readJson(song / "project.json");
    imported["bundledDemoAssetPath"] = "assets/demos/first.tramelo";
    writeText(song / "project.json", encodeJsonText(imported));
    // The version holds n = 0 and exists before b.wav is added, so the copy below shows which part
    // comes from the version and which from the project as it is now.
    const auto version = snapshot();
    change(7);
    writeText(song / "audio" / "b.wav", "new audio");
    const auto copy = awaitTask(store.restoreVersionAsCopy(nullptr, song, version->id));
    EXPECT_EQ(copy.filename(), "Song Restored " + ProjectVersionStore::restoredLabelFor(version->createdAtMs));
    const auto document = readJson(copy / "project.json");
    EXPECT_EQ(document["n"], 0);
    // The copy takes the name of its folder, not the name stored in the version.
    EXPECT_EQ(document["name"], copy.filename().string());
    // A new project id and no cloud or family id keep the copy from passing for the original.
    EXPECT_NE(document["projectId"], "src");
    EXPECT_FALSE(document.contains("cloudProjectId"));
    EXPECT_FALSE(document.contains("familyId"));
    EXPECT_FALSE(document.contains("bundledDemoAssetPath"));
    // Audio comes from the current folder, since a snapshot keeps only the document; the version
    // history is not copied along.
    EXPECT_TRUE(fs::exists(copy / "audio" / "b.wav"));
    EXPECT_FALSE(fs::exists(copy / ".tramelo_versions"));
}

TEST_F(ProjectVersionStoreTest, RestoreFailuresLeaveNoCopy)
{
    const auto version = snapshot();
    // An id that is not in the manifest fails with the same exception type as a listed version
    // whose file is gone.
    EXPECT_THROW(awaitTask(store.restoreVersionAsCopy(nullptr, song, "nope")), ProjectStateError);
    fs::remove(song / ".tramelo_versions" / "snapshots" / version->snapshotFileName);
    try
    {
        awaitTask(store.restoreVersionAsCopy(nullptr, song, version->id));
        FAIL();
    }
    catch (const ProjectStateError& error)
    {
        EXPECT_STREQ(error.what(), "Version snapshot is missing.");
    }
    // Song is still the only entry in the library folder after both failures.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

// The half-made copy leaves the library even when removing it fails.
TEST_F(ProjectVersionStoreTest, ARestoreWhoseCleanUpFailsLeavesNoHalfCopyListed)
{
    const auto version = snapshot();
    // The first fault breaks the restore while it copies files, the second breaks the removal of
    // what was made so far.
    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        if (operation == "copyFile" || operation == "removeRecursive")
            throw FileSystemError("injected", path, EIO);
    };
    EXPECT_THROW(awaitTask(store.restoreVersionAsCopy(nullptr, song, version->id)), FileSystemError);
    // Lifted first, so the listing sees the folder as it is.
    fileSystem.before = nullptr;
    const auto listed = awaitTask(ProjectManager::listProjects());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].directory, song);
}

TEST_F(ProjectVersionStoreTest, PreferenceIsOffUntilSwitchedOn)
{
    EXPECT_FALSE(ProjectVersionPreferences::isEnabled());
    ProjectVersionPreferences::setEnabled(true);
    EXPECT_TRUE(ProjectVersionPreferences::isEnabled());
    // The setting lives under the user's home, not in a project, so it holds for all of them.
    EXPECT_EQ(ProjectVersionPreferences::preferencesFile(), home / ".config/tramelo/preferences.json");
    // Switching off after switching on shows that a stored false is read back, not just the
    // default of a missing setting.
    ProjectVersionPreferences::setEnabled(false);
    EXPECT_FALSE(ProjectVersionPreferences::isEnabled());
}

} // namespace tramelo
