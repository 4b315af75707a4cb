/*
 * Drives the recent-projects history through its real file: tests record, remove, associate or
 * seed entries and compare what is listed, or what the file holds, afterwards. References are
 * built under one library root, and the listing is reduced to "kind id" strings, so one comparison
 * covers both content and order. Where a test needs a damaged, old or very long file it writes the
 * JSON itself, since recording would not produce it. The race tests hook the fixture's file
 * system, start a rival change on a second thread in the middle of ours, and expect both changes
 * in the file at the end.
 */
#include "app/helpers/project_library/project_recent_history.h"

#include "app/core/atomic_file.h"
#include "app/core/folder_write_lock.h"
#include "app/core/iso8601.h"
#include "app/helpers/project_library_errors.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/json_mutations.h"
#include "embedding/file_system_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

class ProjectRecentHistoryTest : public ProjectLibraryTest
{
protected:
    // The base has to run first, because the library root is taken from home. That is also why the
    // history is an optional: it can be built only once the root is known.
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        root = home / "library";
        fs::create_directories(root);
        history.emplace(root);
    }

    // The folder is joined to the root without normalising, so "../outside" gives a path that
    // leaves the library, which one test relies on. The default account "u1" matches the default
    // user of listed(), so entries recorded without further arguments show up there.
    RecentProjectReference local(const std::string& id, const std::string& folder, std::int64_t at, std::optional<std::string> account = "u1")
    {
        return { "local", id, root / folder, at, std::move(account), std::nullopt, std::nullopt };
    }

    // The account is fixed to "u1". Kind and group stay open, because the history treats a shared
    // and an owner entry of one group differently.
    RecentProjectReference cloud(const std::string& kind, const std::string& id, const std::string& folder, std::int64_t at,
                                 const std::string& cloudId, std::optional<std::string> group = std::nullopt)
    {
        return { kind, id, root / folder, at, "u1", cloudId, std::move(group) };
    }

    // The folder is not part of the string: entries with the same kind and id in two folders come
    // out as two equal strings, and a test that must tell them apart has to look at the rows'
    // directories.
    std::vector<std::string> listed(std::optional<std::string> user = "u1")
    {
        std::vector<std::string> keys;
        for (const auto& row : awaitTask(history->list(user)))
            keys.push_back(row.kind + " " + row.localProjectId);
        return keys;
    }

    // Writes only these four fields and checks nothing. An "owner" entry made here therefore lacks
    // its cloud id, which is how the table of file rules gets an unreadable one.
    Json entry(const std::string& kind, const std::string& id, const std::string& directory, const std::string& at)
    {
        return { { "kind", kind }, { "local_project_id", id }, { "directory", directory }, { "opened_at", at } };
    }

    // Goes round the history's own writing, so it can store entries that recordOpened would
    // refuse. It leaves out "deleted_cloud_references", so files written here also show that the
    // key may be missing.
    void writeHistory(int version, const Json& entries)
    {
        writeText(history->file(), encodeJsonText(Json { { "version", version }, { "bootstrapped", true }, { "entries", entries } }));
    }

    // Runs our change; when its write makes the history's folder after our
    // `look` at the history file, another running copy makes its change,
    // taking the locks without waiting. Refused because ours holds them, it
    // makes it after ours, as that copy would once the locks are free.
    void raceTheirChangeIntoOurWrite(const std::function<async::Task<>()>& ours,
                                     const std::string& look,
                                     const std::function<void(std::chrono::milliseconds wait)>& theirs)
    {
        const auto folder = history->file().parent_path();
        std::atomic<bool> ourLookSeen = false;
        std::atomic<bool> fired = false;
        // A plain bool is enough: the thread that sets it is joined before the hook returns, and
        // the value is read only after our task has ended.
        bool theyWaited = false;
        fileSystem.before = [&](const std::string& operation, const fs::path& path) {
            // The look has to be seen first. A folder created before it would put their change
            // ahead of our read, where nothing could be lost.
            if (operation == look && path == history->file())
                ourLookSeen = true;
            // The exchange comes last, so calls that do not match leave the flag alone and only
            // the first matching createDirectories starts the other copy. Later ones pass straight
            // through.
            if (operation != "createDirectories" || path != folder || ! ourLookSeen || fired.exchange(true))
                return;
            // The immediate join keeps our change stopped inside the hook until theirs has
            // finished or been refused, so the two meet at the same point on each run.
            std::thread([&] {
                try
                {
                    // No wait is allowed here: ours cannot release its locks while it is stopped
                    // in this hook, so a longer wait could only run out.
                    theirs(std::chrono::milliseconds(0));
                }
                catch (const FileSystemError& error)
                {
                    // The refusal must be the lock being held. Another file error would land here
                    // as well and fail this check.
                    EXPECT_EQ(error.errorNumber(), EWOULDBLOCK);
                    theyWaited = true;
                }
            }).join();
        };
        awaitTask(ours());
        fileSystem.before = nullptr;
        // Without this a change that never reached the hook would pass as a race that was won.
        ASSERT_TRUE(fired.load());
        // If their change went through inside the hook it is already in the file, and a second run
        // would add it twice. Only a refused one is made now, with the usual wait, since our locks
        // are free again.
        if (theyWaited)
            theirs(FolderWriteLock::defaultWait);
    }

    fs::path root;
    std::optional<ProjectRecentHistory> history;
};

// Five recordings leave three rows. The local entries differ by folder, so A and B both stay; S2
// takes the place of S1 because they share group "g"; A returns with time 5000. Ordered by time
// that gives A (5000), S2 (4000), B (2000).
TEST_F(ProjectRecentHistoryTest, RecordingKeepsOneEntryPerKeyNewestFirst)
{
    EXPECT_TRUE(listed().empty());
    awaitTask(history->recordOpened(local("p1", "A", 1000)));
    // A history started from nothing is written in version 2, the stricter of the two versions the
    // rules test reads.
    EXPECT_EQ(readJson(history->file())["version"], 2);

    awaitTask(history->recordOpened(local("p1", "B", 2000)));        // same id, other folder: a second entry
    awaitTask(history->recordOpened(cloud("shared", "s1", "S1", 3000, "c1", "g")));
    awaitTask(history->recordOpened(cloud("shared", "s2", "S2", 4000, "c2", "g"))); // same group: replaces
    awaitTask(history->recordOpened(local("p1", "A", 5000)));        // reopened: moves to the top
    EXPECT_EQ(listed(), (std::vector<std::string> { "local p1", "shared s2", "local p1" }));
    const auto rows = awaitTask(history->list("u1"));
    // Both local rows read "local p1" above, so only their folders show that the reopened A is
    // first and B last.
    EXPECT_EQ(rows[0].directory, root / "A");
    EXPECT_EQ(rows[2].directory, root / "B");

    // The refusal comes out of the awaited task as a ProjectFormatError. The time plays no part in
    // it; the folder outside the root is enough.
    EXPECT_THROW(awaitTask(history->recordOpened(local("p9", "../outside", 1))), ProjectFormatError);
}

// The history keeps every project opened: five hundred stay five hundred
// entries, and the oldest reopened comes to the top without pushing one out.
TEST_F(ProjectRecentHistoryTest, FiveHundredOpenedProjectsAllStayNewestFirst)
{
    // 499 entries, one minute apart and oldest first in the file. The listing has to sort them by
    // time, as the file's own order is the reverse of the expected one.
    Json entries = Json::array();
    for (int i = 0; i < 499; ++i)
        entries.push_back(entry("local", "p" + std::to_string(i), (root / ("Song " + std::to_string(i))).string(),
                                formatIso8601Utc(1'700'000'000'000 + i * 60'000)));
    writeHistory(2, entries);
    // Brings the count from 499 to 500. Reopening p0 next replaces its entry, so the count stays
    // at 500.
    awaitTask(history->recordOpened(local("p499", "Song 499", 1'800'000'000'000)));
    awaitTask(history->recordOpened(local("p0", "Song 0", 1'900'000'000'000)));

    const auto rows = listed();
    ASSERT_EQ(rows.size(), 500u);
    EXPECT_EQ(std::vector(rows.begin(), rows.begin() + 3), (std::vector<std::string> { "local p0", "local p499", "local p498" }));
    // p0 was the oldest until it was reopened, so the end of the list is now p1, one minute
    // younger.
    EXPECT_EQ(rows.back(), "local p1");
}

// Each refused row breaks one rule, and one bad entry is enough to refuse the whole file. The
// repeated key shows that the version matters: the same two entries merge into one row in version
// 1 and are refused in version 2.
TEST_F(ProjectRecentHistoryTest, FileRulesDecideWhetherTheHistoryReads)
{
    const auto inside = (root / "A").string();
    struct Case
    {
        const char* label;
        int version;
        Json entries;
        bool readable;
        // Compared only for readable files; a refused one must throw and has no rows to count.
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        { "repeated key in version 1", 1,
          Json::array({ entry("local", "p", inside, "2026-01-01T00:00:00.000Z"), entry("local", "p", inside, "2026-01-02T00:00:00.000Z") }), true, 1 },
        { "repeated key in version 2", 2,
          Json::array({ entry("local", "p", inside, "2026-01-01T00:00:00.000Z"), entry("local", "p", inside, "2026-01-02T00:00:00.000Z") }), false, 0 },
        { "outside the root", 2, Json::array({ entry("local", "p", (home / "elsewhere").string(), "2026-01-01T00:00:00.000Z") }), false, 0 },
        { "not normalised", 2, Json::array({ entry("local", "p", (root / "A" / ".." / "B").string(), "2026-01-01T00:00:00.000Z") }), false, 0 },
        { "padded kind", 2, Json::array({ entry(" local", "p", inside, "2026-01-01T00:00:00.000Z") }), false, 0 },
        { "cloud kind without cloud id", 2, Json::array({ entry("owner", "p", inside, "2026-01-01T00:00:00.000Z") }), false, 0 },
        { "bad date", 2, Json::array({ entry("local", "p", inside, "yesterday") }), false, 0 },
        { "version 3", 3, Json::array(), false, 0 },
    };
    for (const auto& c : cases)
    {
        writeHistory(c.version, c.entries);
        if (c.readable)
        {
            // entry() writes no account, so the listing names no user either.
            const auto rows = awaitTask(history->list(std::nullopt));
            ASSERT_EQ(rows.size(), c.rows) << c.label;
            // Of the two merged entries the later date stays, 2 January and not 1 January.
            EXPECT_EQ(rows[0].openedAtMs, *parseIso8601("2026-01-02T00:00:00.000Z")) << c.label;
        }
        else
        {
            EXPECT_THROW(awaitTask(history->list(std::nullopt)), ProjectFormatError) << c.label;
        }
    }

    // Only recording recovers from a damaged file.
    writeText(history->file(), "{not json");
    // list() throws on a file it cannot read, but recordOpened starts again from an empty history,
    // so its own entry is the only one listed afterwards.
    awaitTask(history->recordOpened(local("p1", "A", 1000)));
    EXPECT_EQ(listed(), std::vector<std::string> { "local p1" });
}

// A damaged or tampered index either reads into entries that keep the rules
// (inside the root, a known kind) or is refused; it is never rewritten by a read.
TEST_F(ProjectRecentHistoryTest, DamagedIndexesReadWithinTheRulesOrAreRefused)
{
    // The seed has a local entry, an owner entry with account and cloud id, and a deletion marker,
    // so that the damage can strike each of these forms.
    writeText(history->file(),
              encodeJsonText(Json { { "version", 2 },
                                    { "bootstrapped", true },
                                    { "entries", Json::array({ entry("local", "p", (root / "A").string(), "2026-01-01T00:00:00.000Z"),
                                                               Json { { "kind", "owner" }, { "local_project_id", "q" },
                                                                      { "directory", (root / "B").string() },
                                                                      { "opened_at", "2026-01-02T00:00:00.000Z" },
                                                                      { "account_id", "u1" }, { "cloud_project_id", "c1" } } }) },
                                    { "deleted_cloud_references", Json::array({ "[\"member\",\"u1\",\"c9\"]" }) } }));
    const auto seed = readText(history->file());
    const std::set<std::string> kinds = { "local", "demo", "owner", "shared", "link" };
    // A fixed seed repeats the same sequence of damage, so a text printed by a failure can be met
    // again by running the test once more.
    std::mt19937 random(20261228);
    std::size_t rowsRead = 0;
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        const auto text = test_fixtures::mutateJson(seed, random);
        writeText(history->file(), text);
        try
        {
            // ProjectFormatError is the one failure accepted here. Another exception leaves the
            // loop and fails the test.
            const auto rows = awaitTask(history->list(std::nullopt));
            rowsRead += rows.size();
            for (const auto& row : rows)
            {
                EXPECT_EQ(kinds.count(row.kind), 1u) << text;
                // A folder inside gives a path such as "A"; one beside the root begins with "..";
                // an empty result means that no relative path exists, as between a relative and an
                // absolute path. The last two both break the rule.
                const auto inside = row.directory.lexically_relative(root);
                EXPECT_FALSE(inside.empty() || *inside.begin() == "..") << text;
            }
        }
        catch (const ProjectFormatError&)
        {
        }
        // Checked after a refusal as well as after a successful read, since a reader might be
        // tempted to repair the file in either case.
        ASSERT_EQ(readText(history->file()), text);
    }
    EXPECT_GT(rowsRead, 20u);   // the damage must reach the entries, not only the parser
}

TEST_F(ProjectRecentHistoryTest, RemovedCloudEntriesDoNotComeBack)
{
    // This entry has to exist first, so that removeGroup is seen both to take it away and to leave
    // a marker for the group.
    awaitTask(history->recordOpened(cloud("shared", "s1", "S1", 1000, "c1", "g1")));
    awaitTask(history->removeGroup("u1", "g1"));
    EXPECT_TRUE(listed().empty());

    // c2 was never in the history, so it is the group's marker that keeps it out. The recording
    // does not throw; it ends normally and adds nothing.
    awaitTask(history->recordOpened(cloud("shared", "s2", "S2", 2000, "c2", "g1")));
    EXPECT_TRUE(listed().empty());
    // An owner entry of the removed group is kept, but as a local one: its cloud and group ids are
    // dropped, so nothing in it refers to the group any more.
    awaitTask(history->recordOpened(cloud("owner", "o1", "O1", 3000, "c3", "g1")));
    const auto rows = awaitTask(history->list("u1"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "local");
    EXPECT_FALSE(rows[0].cloudProjectId.has_value());
    EXPECT_FALSE(rows[0].groupId.has_value());

    // There is no entry for c9, yet its removal is still noted, so a later recording can be held
    // against it. Groups and single projects have separate forms of marker, "group" and "member".
    awaitTask(history->removeCloud("u1", "c9"));
    EXPECT_EQ(readJson(history->file())["deleted_cloud_references"],
              Json::array({ R"(["group","u1","g1"])", R"(["member","u1","c9"])" }));
}

TEST_F(ProjectRecentHistoryTest, AssociateTurnsALocalEntryIntoItsCloudEntry)
{
    awaitTask(history->associate("u1", "c1", root / "A", std::nullopt, "p1"));
    EXPECT_FALSE(fs::exists(history->file().parent_path())) << "nothing to link writes nothing, not even the folder";

    awaitTask(history->recordOpened(local("p1", "A", 1000)));
    // The same call as before, but now there is a local entry for this id and folder to turn into
    // an owner entry. Linking does not count as an opening, so the time stays 1000.
    awaitTask(history->associate("u1", "c1", root / "A", std::nullopt, "p1"));
    const auto rows = awaitTask(history->list("u1"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "owner");
    EXPECT_EQ(rows[0].cloudProjectId, "c1");
    EXPECT_EQ(rows[0].openedAtMs, 1000);
}

TEST_F(ProjectRecentHistoryTest, BootstrapSeedsReopenedProjectsOnce)
{
    // Creation and last opening are set apart because seeding compares them: equal times, as for
    // "fresh" with 3 and 3, mean the project was not opened again and is left out.
    auto project = [&](const std::string& id, std::int64_t created, std::int64_t opened) {
        ProjectMeta meta;
        meta.projectId = id;
        meta.directory = root / id;
        meta.createdAt = created;
        meta.lastOpenedAt = opened;
        return meta;
    };
    auto demo = project("demo", 1, 5);
    demo.bundledDemoAssetPath = "assets/demo_projects/a.tramelo";
    auto unresolved = project("cloudy", 1, 6);
    unresolved.cloudProjectId = "c1";
    auto resolved = project("owned", 1, 7);
    resolved.cloudProjectId = "c2";
    const std::vector<ProjectMeta> listing = { project("fresh", 3, 3), project("reopened", 1, 4), demo, unresolved, resolved };

    // The map gives the account for a cloud project id. c1 is missing from it, so "cloudy" is left
    // out for now; the other three come in by opening time, 7, 5, 4.
    awaitTask(history->bootstrap(listing, { { "c2", "u1" } }));
    EXPECT_EQ(listed(), (std::vector<std::string> { "owner owned", "demo demo", "local reopened" }));
    EXPECT_FALSE(readJson(history->file())["bootstrapped"].get<bool>()) << "an unresolved cloud project leaves it incomplete";

    // With c1 resolved the seeding finishes. Four entries and not seven show that the three
    // already seeded are not added again.
    awaitTask(history->bootstrap(listing, { { "c1", "u1" }, { "c2", "u1" } }));
    EXPECT_EQ(listed().size(), 4u);
    EXPECT_TRUE(readJson(history->file())["bootstrapped"].get<bool>());

    signIn("u1");
    EXPECT_TRUE(listed("").empty()) << "with a resolver an empty user sees nothing";
}

// One bad entry makes the whole file unreadable, so neither the seeding nor a
// recording may write one: a library project the history could not read back
// (no id, a padded id, a folder name ending in a blank or not in UTF-8, an
// empty cloud group) is left out, and the others' Recent entries stay.
TEST_F(ProjectRecentHistoryTest, AnEntryTheHistoryCouldNotReadBackIsNeverWritten)
{
    signIn("u1"); // with a resolver the seeding runs on every refresh
    // Created at 1 and opened at 5, so each project would count as reopened and be seeded if it
    // had no flaw of its own.
    auto project = [&](const std::string& id, const std::string& folder) {
        ProjectMeta meta;
        meta.projectId = id;
        meta.directory = root / folder;
        meta.createdAt = 1;
        meta.lastOpenedAt = 5;
        meta.libraryAccountId = "u1";
        return meta;
    };
    // bootstrap gets an empty map in this test, so the account is put on the project itself. The
    // empty group is then the odd thing about it, not an unknown account.
    auto emptyGroup = project("p5", "Grouped");
    emptyGroup.cloudProjectId = "c5";
    emptyGroup.cloudAccountId = "u1";
    emptyGroup.cloudGroupId = "";
    const std::pair<const char*, ProjectMeta> cases[] = {
        { "no project id", project("", "No id") },
        { "a padded project id", project(" p2", "Padded") },
        { "a folder name ending in a blank", project("p3", "Song ") },
        { "a folder name that is not UTF-8", project("p4", "\xC7\xD1\xB1\xDB") },
        { "an empty cloud group id", emptyGroup },
    };
    for (const auto& [label, odd] : cases)
    {
        SCOPED_TRACE(label);
        // Each case starts without a file, so nothing seeded for the case before can hide a
        // failure.
        fs::remove(history->file());
        auto good = project("good", "Good");
        good.lastOpenedAt = 10;
        // The second refresh reads what the first one wrote. A bad entry let in by the first would
        // show itself here.
        for (int refresh = 0; refresh < 2; ++refresh)
            EXPECT_NO_THROW(awaitTask(history->bootstrap({ good, odd }, {}))) << "refresh " << refresh;
        EXPECT_NO_THROW(EXPECT_EQ(listed(), std::vector<std::string> { "local good" }));

        // Time 20 is later than the 10 of "good", so an entry wrongly accepted would stand at the
        // top of the list.
        const auto reference = RecentProjectReference { odd.cloudProjectId.has_value() ? "owner" : "local", odd.projectId,
                                                        odd.directory, 20, "u1", odd.cloudProjectId, odd.cloudGroupId };
        // Opening repeatedly matters: if one opening wrote a bad entry, the next would find a
        // damaged file and start again from an empty history, losing "good".
        for (int opening = 0; opening < 3; ++opening)
            EXPECT_THROW(awaitTask(history->recordOpened(reference)), ProjectFormatError) << "opening " << opening;
        EXPECT_NO_THROW(EXPECT_EQ(listed(), std::vector<std::string> { "local good" }) << "a recording never wipes the history");
    }
}

TEST_F(ProjectRecentHistoryTest, AnotherRunningCopysChangeIsNeverLostBetweenOurReadAndWrite)
{
    // Another copy of the application changes the history while ours is
    // between its read and its write (our write makes its folder there):
    // it waits for ours, and both changes are in the file afterwards.
    using Change = std::function<void(Json& document)>;
    // Time 500 is older than every other entry in the cases, so pB is expected last although it is
    // appended after them.
    const Change otherOpensB = [this](Json& document) {
        document["entries"].push_back(local("pB", "B", 500).toJson());
    };
    // Does by hand what removeCloud does: it drops the c1 rows and leaves the marker. Rows without
    // a cloud id count as "" and are kept.
    const Change otherRemovesC1 = [](Json& document) {
        Json kept = Json::array();
        for (const auto& row : document["entries"])
            if (row.value("cloud_project_id", "") != "c1")
                kept.push_back(row);
        document["entries"] = std::move(kept);
        document["deleted_cloud_references"].push_back(R"(["member","u1","c1"])");
    };
    const struct
    {
        const char* name;
        std::function<async::Task<>()> ours;
        Change theirs;
        std::vector<std::string> expected;
    } cases[] = {
        { "we open A, they open B", [this] { return history->recordOpened(local("pA", "A", 3000)); }, otherOpensB,
          { "local pA", "shared s1", "local pB" } },
        { "we remove c1, they open B", [this] { return history->removeCloud("u1", "c1"); }, otherOpensB, { "local pB" } },
        { "we open A, they remove c1", [this] { return history->recordOpened(local("pA", "A", 3000)); }, otherRemovesC1,
          { "local pA" } },
    };
    for (const auto& race : cases)
    {
        SCOPED_TRACE(race.name);
        // Clearing the folder also clears the deletion markers. After the case that removes c1,
        // its marker would otherwise keep s1 from being recorded for the next case.
        fs::remove_all(history->file().parent_path());
        awaitTask(history->recordOpened(cloud("shared", "s1", "S1", 1000, "c1")));

        const auto folder = history->file().parent_path();
        const auto theirChange = [&](std::chrono::milliseconds wait) {
            // Taken before the read and held to the end of the lambda, so that their read, change
            // and write are one step to any copy that respects the lock.
            const FolderWriteLock lock(folder, wait);
            auto document = readJson(history->file());
            race.theirs(document);
            writeFileAtomically(history->file(), encodeJsonText(document), {}, ".other");
        };
        // A history already exists here, so our look at it is the read of its contents. The
        // fresh-library test waits for "exists" instead, as there is no file to read.
        raceTheirChangeIntoOurWrite(race.ours, "readRegularFile", theirChange);
        EXPECT_EQ(listed(), race.expected);
    }
}

TEST_F(ProjectRecentHistoryTest, TwoRunningCopysFirstOpeningsOnAFreshLibraryAreBothKept)
{
    // Neither copy has a history folder yet: the other copy's first opening
    // comes between our finding no history and our write; it waits for ours.
    const auto folder = history->file().parent_path();
    ASSERT_FALSE(fs::exists(folder));
    const auto theirFirstOpening = [&](std::chrono::milliseconds wait) {
        // The root is locked before the history folder is made, because on a fresh library there
        // is no such folder yet for two copies to meet on.
        const FolderWriteLock libraryLock(root, wait);
        fs::create_directories(folder);
        const FolderWriteLock lock(folder, wait);
        Json document { { "version", 2 }, { "bootstrapped", true }, { "entries", Json::array() },
                        { "deleted_cloud_references", Json::array() } };
        // When their change had to wait, ours has already written the file. Going on with the
        // empty document above would then wipe pA.
        if (fs::exists(history->file()))
            document = readJson(history->file());
        document["entries"].push_back(local("pB", "B", 500).toJson());
        writeFileAtomically(history->file(), encodeJsonText(document), {}, ".other");
    };
    raceTheirChangeIntoOurWrite([this] { return history->recordOpened(local("pA", "A", 3000)); }, "exists", theirFirstOpening);
    EXPECT_EQ(listed(), (std::vector<std::string> { "local pA", "local pB" }));
}

} // namespace
} // namespace tramelo::testing
