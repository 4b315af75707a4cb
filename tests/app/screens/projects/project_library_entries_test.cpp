/*
 * Feeds small project and demo listings to the functions that decide what each library tab shows,
 * and compares the names or folders that come back, in order. ProjectLibraryListInputs points at
 * the listings, so they have to stay alive while it is used. StableEntryOrder is passed in by the
 * caller and remembers across calls where an entry was first listed, which settles ties. Tests
 * that need a clean start make a new one for each case, while the refresh test keeps one on
 * purpose.
 */
#include "app/screens/projects/project_library_entries.h"

#include "app/helpers/shared_cloud_cache_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tramelo
{
namespace
{
// The folder comes from the name, so two projects of one name share a folder unless the caller
// changes it. The opened time is used as the created time too. A family id groups projects into
// one entry, and a frozen one is marked by its mixKind.
ProjectMeta project(const std::string& name, const std::string& id, std::int64_t openedAt, std::optional<std::string> familyId = std::nullopt,
                    bool frozen = false)
{
    ProjectMeta meta;
    meta.directory = "/library/" + name;
    meta.name = name;
    meta.projectId = id;
    meta.lastOpenedAt = openedAt;
    meta.createdAt = openedAt;
    meta.familyId = std::move(familyId);
    if (frozen)
        meta.mixKind = "frozen";
    return meta;
}

// The display names of the entries, in order.
std::vector<std::string> names(const std::vector<ProjectListEntry>& entries)
{
    std::vector<std::string> out;
    // An entry without a family is read as a demo, so it must hold one: bundledDemo is
    // dereferenced unchecked.
    for (const auto& e : entries)
        out.push_back(e.family.has_value() ? e.family->displayProject().name : e.bundledDemo->title);
    return out;
}

// A Recent entry is listed for the library project of its folder and id that
// agrees with its cloud binding; another account's cloud entries are not.
TEST(ProjectLibraryEntries, ARecentEntryStandsForTheLibraryProjectThatAgreesWithItsCloudBinding)
{
    // A folder inside the given account's own cache root. The path itself ties the copy to an
    // account, even when the project carries no cloud fields.
    const auto shared = [](const char* account) { return SharedCloudCachePaths::accountRoot("/library", account) / "Song"; };
    struct Case
    {
        const char* label;
        // Used for the project and for the entry alike, so the folders agree in every row and the
        // outcome turns on the id, the cloud fields and the account that the folder belongs to.
        std::filesystem::path projectFolder;
        std::optional<std::string> projectCloudId, projectCloudAccount, projectGroup;
        std::string entryId;
        // A cloud entry needs more than a matching id. With entry alice/c1, a project bound to c1
        // and no account is accepted, while one bound to c2 or to bob is not. If both sides say
        // bob they agree, but alice is signed in, so the entry stays hidden.
        std::optional<std::string> entryAccount, entryCloudId, entryGroup;
        bool listed;
    };
    const Case cases[] = {
        { "a local entry of the project", "/library/Song", {}, {}, {}, "p1", {}, {}, {}, true },
        { "another project in that folder", "/library/Song", {}, {}, {}, "p9", {}, {}, {}, false },
        { "a cloud entry of the bound project", "/library/Song", "c1", "alice", "g1", "p1", "alice", "c1", "g1", true },
        { "a project bound to no cloud account", "/library/Song", "c1", {}, {}, "p1", "alice", "c1", {}, true },
        { "a project bound to another cloud project", "/library/Song", "c2", "alice", {}, "p1", "alice", "c1", {}, false },
        { "a project bound for another account", "/library/Song", "c1", "bob", {}, "p1", "alice", "c1", {}, false },
        { "a project of another group", "/library/Song", "c1", "alice", "g2", "p1", "alice", "c1", "g1", false },
        { "another account's cloud entry", "/library/Song", "c1", "bob", {}, "p1", "bob", "c1", {}, false },
        { "a shared copy of the entry's account", shared("alice"), "c1", "alice", {}, "p1", "alice", "c1", {}, true },
        { "a shared copy of another account", shared("bob"), {}, {}, {}, "p1", "alice", {}, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto meta = project("Song", "p1", 100);
        meta.directory = c.projectFolder;
        meta.cloudProjectId = c.projectCloudId;
        meta.cloudAccountId = c.projectCloudAccount;
        meta.cloudGroupId = c.projectGroup;
        const std::vector<ProjectMeta> library { meta };
        // The first field follows from the cloud id: "owner" with one, "local" without. The row
        // for another account's shared copy therefore makes a local entry that still names alice,
        // and bob's folder is what rules it out.
        RecentProjectReference entry { c.entryCloudId.has_value() ? "owner" : "local", c.entryId, c.projectFolder, 5, c.entryAccount, c.entryCloudId,
                                       c.entryGroup };
        ProjectLibraryListInputs inputs;
        inputs.projects = &library;
        inputs.signedInUserId = "alice";
        const auto listed = visibleRecentEntries({ entry }, inputs, true);
        // An assertion that stops the row, because front() below must not be called on an empty
        // list.
        ASSERT_EQ(listed.size(), c.listed ? 1u : 0u);
        if (c.listed)
        {
            EXPECT_EQ(listed.front().local.directory, c.projectFolder);
        }
    }
}

TEST(ProjectLibraryEntries, BrowseListsFamiliesFilteredAndOrdered)
{
    // "Alpha" and its frozen mix form one family, shown under "Alpha". Its newest member was
    // opened at 300, so by recent it comes before beta and gamma at 200, although Alpha itself was
    // opened at 100. In plain byte order "Delta" would come before "beta"; ignoring case puts it
    // after.
    const std::vector<ProjectMeta> library {
        project("beta", "p2", 200),
        project("Alpha", "p1", 100, "fam"),
        project("Alpha Frozen mix", "p3", 300, "fam", true),
        project("gamma", "p4", 200),
        project("Delta", "p5", 50),
    };
    struct Case
    {
        const char* label;
        // Trimmed before matching, so "  elt " finds "Delta" and blanks alone filter nothing. A
        // match on one member keeps the family: "FROZEN" is found in the mix, but the entry is
        // still named "Alpha".
        std::string search;
        ProjectSortMode sort;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "recent: the family sorts by its newest member; equal times keep first-listed order", "", ProjectSortMode::recent,
          { "Alpha", "beta", "gamma", "Delta" } },
        { "alphabetical ignores case", "", ProjectSortMode::alphabetical, { "Alpha", "beta", "Delta", "gamma" } },
        { "blank search keeps everything", "   ", ProjectSortMode::alphabetical, { "Alpha", "beta", "Delta", "gamma" } },
        { "search matches any member, any case", "FROZEN", ProjectSortMode::recent, { "Alpha" } },
        { "search is trimmed", "  elt ", ProjectSortMode::recent, { "Delta" } },
        { "nothing matches", "zzz", ProjectSortMode::recent, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // New for each case, so no order remembered from an earlier sort can settle the tie
        // between beta and gamma.
        StableEntryOrder order;
        ProjectLibraryListInputs inputs;
        inputs.projects = &library;
        inputs.searchText = c.search;
        inputs.sortMode = c.sort;
        EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), c.expected);
        // Both tabs give the same list for the same inputs, here even with the order already
        // filled by the browse call.
        EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::yourProjects, inputs, order)), c.expected);
    }
}

// Typed searches and the alphabetical order fold case beyond ASCII too.
TEST(ProjectLibraryEntries, SearchAndOrderFoldCaseInEveryScript)
{
    // The names are UTF-8 bytes. The literal for "école" is split after \xA9 because a hex escape
    // takes in all hex digits that follow, and the "c" of "cole" is one.
    const std::vector<ProjectMeta> library { project("\xC3\x89t\xC3\xA9 Sketch", "p1", 100),   // Été Sketch
                                             project("\xC3\xA9" "cole", "p2", 200),                  // école
                                             project("\xD0\x9C\xD0\xB8\xD1\x80", "p3", 300) }; // Мир
    StableEntryOrder order;
    ProjectLibraryListInputs inputs;
    inputs.projects = &library;
    inputs.sortMode = ProjectSortMode::alphabetical;
    // Folding turns both initials into é, and then "c" comes before "t". Unfolded, É (C3 89) is
    // below é (C3 A9) and Été would come first.
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)),
              (std::vector<std::string> { "\xC3\xA9" "cole", "\xC3\x89t\xC3\xA9 Sketch", "\xD0\x9C\xD0\xB8\xD1\x80" }));
    inputs.searchText = "\xC3\xA9t\xC3\xA9";   // été
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { "\xC3\x89t\xC3\xA9 Sketch" }));
    // Lower then upper case, the reverse of the name's "Ми", so it matches only if both the search
    // and the name are folded.
    inputs.searchText = "\xD0\xBC\xD0\x98";     // мИ
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { "\xD0\x9C\xD0\xB8\xD1\x80" }));
}

// Names order by their UTF-16 code units, as the design's sorts do: a name
// that starts beyond U+FFFF comes before one that starts at U+FF41.
TEST(ProjectLibraryEntries, NamesOrderByUtf16CodeUnits)
{
    const std::string note = "\xF0\x9F\x8E\xB5 Beat";    // U+1F3B5, D83C DFB5 in UTF-16
    const std::string wide = "\xEF\xBC\xA1 Song";         // U+FF21, lowered to U+FF41
    // The wide name is listed first here and among the demos, so listing order cannot produce the
    // expected result. Neither can UTF-8 byte order, where EF sorts before F0; in UTF-16, D83C is
    // below FF41 and the note comes first.
    const std::vector<ProjectMeta> library { project(wide, "p1", 100), project(note, "p2", 200) };
    const std::vector<BundledDemoProjectAsset> demos { { "assets/demo_projects/w.tramelo", wide }, { "assets/demo_projects/n.tramelo", note } };
    StableEntryOrder order;
    ProjectLibraryListInputs inputs;
    inputs.projects = &library;
    inputs.bundledDemos = &demos;
    inputs.sortMode = ProjectSortMode::alphabetical;
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { note, wide }));
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::demoProjects, inputs, order)), (std::vector<std::string> { note, wide }));
}

TEST(ProjectLibraryEntries, TiesKeepTheOrderInWhichTheyWereFirstListedAcrossRefreshes)
{
    // Kept through both listings: it is what carries the first order over to the second.
    StableEntryOrder order;
    std::vector<ProjectMeta> library { project("b", "p2", 100), project("a", "p1", 100) };
    ProjectLibraryListInputs inputs;
    // A pointer to the vector, so the new listing assigned to library below is seen without
    // setting the inputs again.
    inputs.projects = &library;
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { "b", "a" }));

    // The listing comes back in another order, and a newcomer with the same time joins.
    library = { project("c", "p3", 100), project("a", "p1", 100), project("b", "p2", 100) };
    // b and a keep the places they got in the first listing, although a now comes before b. The
    // newcomer c goes behind them, although it is listed first.
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { "b", "a", "c" }));
    // One place for each of a, b and c: listing a and b again adds nothing.
    EXPECT_EQ(order.size(), 3u);
}

// Folders copied outside the program carry the same project id, name and
// time; they keep the listing's order instead of one the sort happens to make.
TEST(ProjectLibraryEntries, CopiesWithOneIdentityKeepTheListingOrder)
{
    std::vector<ProjectMeta> library;
    // An unstable sort may leave a short run of equal items in order by chance; forty give it room
    // to mix them up.
    for (int i = 0; i < 40; ++i)
    {
        auto copy = project("Song", "p1", 100);
        // The one field that differs. Numbers from 100 to 139 all have three digits, which keeps
        // the folders distinct and easy to follow in a failure.
        copy.directory = "/library/Song " + std::to_string(100 + i);
        library.push_back(std::move(copy));
    }
    // Compares folders because the display name is "Song" for every copy. It reads the family
    // unchecked, so it is for project entries and not for demos.
    const auto folders = [](const std::vector<ProjectListEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries)
            out.push_back(e.family->displayProject().directory.string());
        return out;
    };
    std::vector<std::string> listed;
    for (const auto& p : library)
        listed.push_back(p.directory.string());
    // The copies tie on time in the one mode and on name in the other, so both sorts need the same
    // fallback. All forty must also stay separate entries despite their shared id.
    for (const auto mode : { ProjectSortMode::recent, ProjectSortMode::alphabetical })
    {
        StableEntryOrder order;
        ProjectLibraryListInputs inputs;
        inputs.projects = &library;
        inputs.sortMode = mode;
        EXPECT_EQ(folders(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), listed);
    }
}

TEST(ProjectLibraryEntries, DemoListAndTabsByScreen)
{
    const std::vector<BundledDemoProjectAsset> demos { { "assets/demo_projects/z.tramelo", "Zebra Beat" },
                                                       { "assets/demo_projects/a.tramelo", "acoustic" },
                                                       { "assets/demo_projects/b.tramelo", "Bass Line" } };
    StableEntryOrder order;
    ProjectLibraryListInputs inputs;
    inputs.bundledDemos = &demos;
    // Demos are ordered by title and not by asset path or listing order. Case is ignored, as
    // "acoustic" comes before "Bass Line", where byte order would put the capital first.
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::demoProjects, inputs, order)),
              (std::vector<std::string> { "acoustic", "Bass Line", "Zebra Beat" }));
    inputs.searchText = "BE";
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::demoProjects, inputs, order)), (std::vector<std::string> { "Zebra Beat" }));
    // The demos and the search "BE" are still set, so "Zebra Beat" would show up here if one of
    // these tabs took in demos.
    for (const auto tab : { ProjectLibraryTab::recent, ProjectLibraryTab::sharedWithMe, ProjectLibraryTab::cloudProjects })
        EXPECT_TRUE(visibleEntriesForTab(tab, inputs, order).empty());

    // The first flag leaves the demo tab alone, whatever the second would add. Without it, the
    // second flag adds the shared tab after recent and browse.
    EXPECT_EQ(visibleLibraryTabs(true, true), (std::vector { ProjectLibraryTab::demoProjects }));
    EXPECT_EQ(visibleLibraryTabs(false, false), (std::vector { ProjectLibraryTab::recent, ProjectLibraryTab::browse }));
    EXPECT_EQ(visibleLibraryTabs(false, true),
              (std::vector { ProjectLibraryTab::recent, ProjectLibraryTab::browse, ProjectLibraryTab::sharedWithMe }));
    // The titles are C strings, so they are compared by content; EXPECT_EQ would compare the
    // pointers. The flag picks the short title, and leaving it out gives the long one.
    EXPECT_STREQ(libraryTabTitle(ProjectLibraryTab::sharedWithMe, true), "Shared");
    EXPECT_STREQ(libraryTabTitle(ProjectLibraryTab::sharedWithMe), "Shared with Me");
}

// A filter naming an available location keeps that location's projects; one
// naming a location that went away hides nothing.
TEST(ProjectLibraryEntries, TheLocationFilterKeepsItsWorkspaceWhileTheWorkspaceIsAvailable)
{
    auto inWorkspace = project("w", "p1", 10);
    // The spaces are there to be trimmed: the filter "ws1" has to find this project.
    inWorkspace.cloudWorkspaceId = " ws1 ";
    const std::vector<ProjectMeta> library { inWorkspace, project("personal", "p2", 20) };
    const std::vector<std::string> both { "w", "personal" };
    const struct
    {
        // "*" keeps every location, and an empty filter means the projects outside any workspace,
        // here "personal". "ws1" works as a filter while it is among the available ids; with just
        // "" available, both projects are shown.
        const char* filter;
        std::vector<std::string> available;
        std::vector<std::string> shown;
    } cases[] = {
        { "*", { "" }, both },
        { "ws1", { "", "ws1" }, { "w" } },
        { "", { "", "ws1" }, { "personal" } },
        { "ws1", { "" }, both },
        { "gone", { "", "ws1" }, both },
    };
    for (const auto& c : cases)
    {
        StableEntryOrder order;
        ProjectLibraryListInputs inputs;
        inputs.projects = &library;
        inputs.locationFilter = c.filter;
        inputs.availableLocationIds = c.available;
        inputs.sortMode = ProjectSortMode::alphabetical;
        auto shown = names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order));
        auto expected = c.shown;
        // Which projects remain is what counts here, so both lists are sorted before they are
        // compared.
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected) << "filter \"" << c.filter << "\" with " << c.available.size() << " locations";
    }
}

} // namespace
} // namespace tramelo
