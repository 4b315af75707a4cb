/*
 * Checks how frozen mixes are named, numbered, grouped with their original project and relinked to
 * a new family id. The first tests work on ProjectMeta values in memory and compare the results by
 * member name and order. The last two write project.json documents through the fixture, run the
 * relink task and read the documents back. Those two also need each ProjectMeta to carry the real
 * folder, since the relink works on the files in it.
 */
#include "app/helpers/project_library/project_families.h"

#include "app/helpers/project_file_operations.h"
#include "tests/app/helpers/project_library_test_fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace tramelo::testing
{
namespace
{

// Builds a listing entry without touching the disk: the directory is only a made-up path, so tests
// that read or write files replace it. The last two arguments share a type and are easy to swap.
// In meta("Orphan b", "gone", "frozen", 5) the 5 is createdAt, and lastOpenedAt stays 0.
ProjectMeta meta(const std::string& name,
                 std::optional<std::string> familyId = std::nullopt,
                 std::optional<std::string> mixKind = std::nullopt,
                 std::int64_t createdAt = 0,
                 std::int64_t lastOpenedAt = 0)
{
    ProjectMeta entry;
    entry.name = name;
    entry.directory = "/library/" + name;
    entry.familyId = std::move(familyId);
    entry.mixKind = std::move(mixKind);
    entry.createdAt = createdAt;
    entry.lastOpenedAt = lastOpenedAt;
    return entry;
}

// Keeps the order of the members, so comparing its result checks sorting as well as membership.
std::vector<std::string> namesOf(const std::vector<ProjectMeta>& members)
{
    std::vector<std::string> names;
    for (const auto& m : members)
        names.push_back(m.name);
    return names;
}

TEST(ProjectFamilies, FrozenMixNamesNumbersAndLabels)
{
    struct NameCase
    {
        const char* source;
        int index;
        const char* expected;
    };
    // The first mix carries no number, and index 0 is treated like 1. A blank source leaves the
    // suffix alone. A source that already ends in the suffix, in whatever case, keeps its own
    // spelling and gains only the number.
    for (const auto& c : std::vector<NameCase> { { "Song", 1, "Song Frozen mix" },
                                                 { "Song", 3, "Song Frozen mix 3" },
                                                 { "  ", 1, "Frozen mix" },
                                                 { "Song frozen MIX", 2, "Song frozen MIX 2" },
                                                 { " Song ", 0, "Song Frozen mix" } })
        EXPECT_EQ(ProjectManager::frozenMixDisplayName(c.source, c.index), c.expected) << c.source << " " << c.index;

    struct IndexCase
    {
        const char* name;
        std::optional<int> expected;
    };
    // Reading is the reverse of naming: the bare suffix means 1, so a written "1" is not a valid
    // index and gives nullopt. So do a tail that is not a number and a name built on another
    // source.
    for (const auto& c : std::vector<IndexCase> { { "song frozen mix 1", std::nullopt },
                                                  { "SONG FROZEN MIX", 1 },
                                                  { "Song Frozen mix 7", 7 },
                                                  { "Song Frozen mix x", std::nullopt },
                                                  { "Other Frozen mix 2", std::nullopt } })
        EXPECT_EQ(ProjectManager::frozenMixIndexFromName(c.name, "Song"), c.expected) << c.name;

    // The label needs no source name. A written 1 is dropped, other digits stay as typed ("02" is
    // not turned into 2), and a name without the suffix falls back to the plain label.
    for (const auto& [name, label] : std::vector<std::pair<const char*, const char*>> {
             { "Demo Frozen mix 1", "Frozen mix" },
             { "Demo frozen mix 12", "Frozen mix 12" },
             { "Demo FROZEN MIX 02 ", "Frozen mix 02" },
             { "Just a song", "Frozen mix" } })
        EXPECT_EQ(ProjectManager::frozenMixLabel(name), label) << name;
}

// Members that are no frozen mixes order by name in UTF-16 code units: a
// name that starts beyond U+FFFF comes before one that starts at U+FF41.
TEST(ProjectFamilies, MembersOrderByTheirLoweredNamesInUtf16CodeUnits)
{
    const std::string note = "\xF0\x9F\x8E\xB5 Beat";  // U+1F3B5, D83C DFB5 in UTF-16
    const std::string wide = "\xEF\xBC\xA1 Song";       // U+FF21, lowered to U+FF41
    // The two special names tell the orderings apart: by UTF-16 units D83C sorts before FF41,
    // while by UTF-8 bytes F0 would sort after EF. The entry marked original still comes last, so
    // without frozen mixes in the family that mark does not move it to the front.
    const auto groups = groupProjectsByFamily({ meta(wide, "f1", "original"), meta("beta", "f1"), meta(note, "f1"), meta("Alpha", "f1") }, {});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(namesOf(groups[0].members()), (std::vector<std::string> { "Alpha", "beta", note, wide }));
}

TEST(ProjectFamilies, NextFrozenMixIndexRefillsGapsAndAvoidsTakenNames)
{
    // Names from both lists count as taken. In the last case 1 (the bare suffix) and 3 are in use,
    // so the gap at 2 is filled rather than moving on to 4.
    EXPECT_EQ(ProjectManager::nextFrozenMixIndex({ "Song" }, {}, "Song"), 1);
    EXPECT_EQ(ProjectManager::nextFrozenMixIndex({ "Song", "song FROZEN mix" }, {}, "Song"), 2);
    EXPECT_EQ(ProjectManager::nextFrozenMixIndex({}, { "Song Frozen mix", "Song Frozen mix 3" }, "Song"), 2);
}

TEST(ProjectFamilies, FrozenMixKindIsTrimmedButCaseSensitive)
{
    EXPECT_TRUE(projectIsFrozenMix(meta("a", "f", " frozen ")));
    EXPECT_FALSE(projectIsFrozenMix(meta("a", "f", "Frozen")));
    EXPECT_EQ(projectFamilyId(meta("a", " f1 ")), "f1");
    // An id of only spaces counts as no family at all.
    EXPECT_EQ(projectFamilyId(meta("a", "  ")), std::nullopt);
}

TEST(ProjectFamilies, GroupingPutsOriginalsFirstAndOrphansAlone)
{
    // Family "f1" has an original and two mixes, listed out of order. Family "gone" has mixes but
    // no original, so each of its members must end up in a group of its own.
    const std::vector<ProjectMeta> listing = {
        meta("Zeta mix 2", "f1", "frozen", 20, 5),
        meta("Solo", std::nullopt, std::nullopt, 0, 1),
        meta("Zeta", "f1", "original", 0, 2),
        meta("Zeta mix 1", "f1", "frozen", 10, 9),
        meta("Orphan b", "gone", "frozen", 5),
        meta("Orphan a", "gone", "frozen", 1),
    };
    const auto groups = groupProjectsByFamily(listing, {});
    // Must stop the test on failure, because the lines below index four groups.
    ASSERT_EQ(groups.size(), 4u);
    // The original leads although it is third in the listing, and the mixes follow by createdAt,
    // 10 before 20.
    EXPECT_EQ(namesOf(groups[0].members()), (std::vector<std::string> { "Zeta", "Zeta mix 1", "Zeta mix 2" }));
    EXPECT_EQ(groups[0].familyId(), "f1");
    EXPECT_EQ(groups[0].displayProject().name, "Zeta");
    // The value is the latest among all members (5, 2 and 9), not the 2 of the displayed original.
    EXPECT_EQ(groups[0].sortOpenedAt(), 9);
    // The query is trimmed, ignores case and looks at every member: "Zeta mix 2" matches though
    // the group is displayed as "Zeta".
    EXPECT_TRUE(groups[0].matchesQuery("  MIX 2 "));
    EXPECT_FALSE(groups[0].matchesQuery("solo"));
    EXPECT_EQ(namesOf(groups[1].members()), std::vector<std::string> { "Orphan a" });
    EXPECT_EQ(namesOf(groups[2].members()), std::vector<std::string> { "Orphan b" });
    // Solo was opened at 1 and the orphans at 0, yet it comes last, so the returned order does not
    // follow sortOpenedAt.
    EXPECT_EQ(namesOf(groups[3].members()), std::vector<std::string> { "Solo" });

    // Here the mixes run the other way round from the group above: the one created at 20 precedes
    // the one created at 10.
    EXPECT_EQ(namesOf(localFrozenMixesOf(listing[2], listing)), (std::vector<std::string> { "Zeta mix 2", "Zeta mix 1" }));
    EXPECT_EQ(localFrozenMixSibling(listing[1], listing), std::nullopt);
    EXPECT_EQ(localFrozenMixSibling(std::nullopt, listing), std::nullopt);
}

// Inherits everything from the base fixture. The separate name is needed because GoogleTest does
// not allow TEST and TEST_F to share one suite name.
class ProjectFamilyFiles : public ProjectLibraryTest
{
};

TEST_F(ProjectFamilyFiles, ApplyTiesBothDocumentsAndRelinkFollowsANewId)
{
    // The stale familyId shows that the source's projectId wins and replaces it in both documents.
    Json source = { { "projectId", "orig" }, { "familyId", "stale" } };
    Json frozen = Json::object();
    ProjectManager::applyFrozenMixFamily(frozen, source);
    EXPECT_EQ(source["familyId"], "orig");
    EXPECT_EQ(source["mixKind"], "original");
    EXPECT_EQ(frozen["familyId"], "orig");
    EXPECT_EQ(frozen["forkedFromProjectId"], "orig");
    EXPECT_EQ(frozen["mixKind"], "frozen");

    const auto mixFolder = makeProject(home / "lib" / "Mix", { { "name", "Mix" }, { "familyId", "orig" }, { "mixKind", "frozen" } });
    const auto originalFolder = makeProject(home / "lib" / "Orig", { { "name", "Orig" }, { "familyId", "orig" }, { "mixKind", "original" } });
    auto mix = meta("Mix", "orig", "frozen");
    mix.directory = mixFolder;
    auto original = meta("Orig", "orig", "original");
    original.directory = originalFolder;
    const std::vector<ProjectMeta> listing = { original, mix };

    // The new id is trimmed before the comparison, so " orig " equals the old id and no document
    // is changed.
    EXPECT_EQ(awaitTask(ProjectManager::relinkFrozenMixFamily(" orig ", "orig", listing)), 0);
    // The result counts rewritten projects. Both entries belong to "orig", but only the frozen one
    // is moved, which the unchanged original document confirms below.
    EXPECT_EQ(awaitTask(ProjectManager::relinkFrozenMixFamily("new", "orig", listing)), 1);
    const auto relinked = readJson(mixFolder / "project.json");
    EXPECT_EQ(relinked["familyId"], "new");
    EXPECT_EQ(relinked["forkedFromProjectId"], "new");
    EXPECT_EQ(readJson(originalFolder / "project.json")["familyId"], "orig");
}

// A save of the frozen mix queued before the relink must not be overwritten
// by the copy the relink read before that save landed.
TEST_F(ProjectFamilyFiles, RelinkKeepsASaveQueuedBeforeIt)
{
    const auto mixFolder = makeProject(home / "lib" / "Mix", { { "name", "Mix" }, { "familyId", "orig" }, { "mixKind", "frozen" } });
    auto mix = meta("Mix", "orig", "frozen");
    mix.directory = mixFolder;

    async::Completer<> release;
    // Occupies the folder until release completes, so the save and the relink started next have to
    // queue behind it in that order.
    auto held = ProjectFileOperations::exclusive(mixFolder, [done = release.task()] { return done; });
    auto saving = ProjectManager::writeProjectJson(mixFolder, Json { { "name", "Mix" }, { "familyId", "orig" }, { "mixKind", "frozen" }, { "edited", true } });
    auto relinking = ProjectManager::relinkFrozenMixFamily("new", "orig", { mix });
    // The relink has asked for the folder once it waits behind the save.
    ASSERT_TRUE(runUntil([&] { return ProjectFileOperations::pendingCount(mixFolder) == 3; }));
    release.complete();
    EXPECT_EQ(awaitTask(relinking), 1);
    ASSERT_TRUE(saving.isDone());

    // The "edited" flag exists only in the queued save, not in the document first written. Finding
    // it next to the new family id proves that the relink read the file after the save had landed.
    auto document = readJson(mixFolder / "project.json");
    EXPECT_EQ(document.value("edited", false), true);
    EXPECT_EQ(document["familyId"], "new");
    EXPECT_EQ(document["forkedFromProjectId"], "new");
}

} // namespace
} // namespace tramelo::testing
