#include "app/screens/projects/project_library_entries.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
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
    for (const auto& e : entries)
        out.push_back(e.family.has_value() ? e.family->displayProject().name : e.bundledDemo->title);
    return out;
}

TEST(ProjectLibraryEntries, BrowseListsFamiliesFilteredAndOrdered)
{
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
        StableEntryOrder order;
        ProjectLibraryListInputs inputs;
        inputs.projects = &library;
        inputs.searchText = c.search;
        inputs.sortMode = c.sort;
        EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), c.expected);
        EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::yourProjects, inputs, order)), c.expected);
    }
}

TEST(ProjectLibraryEntries, TiesKeepTheOrderInWhichTheyWereFirstListedAcrossRefreshes)
{
    StableEntryOrder order;
    std::vector<ProjectMeta> library { project("b", "p2", 100), project("a", "p1", 100) };
    ProjectLibraryListInputs inputs;
    inputs.projects = &library;
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { "b", "a" }));

    // The listing comes back in another order, and a newcomer with the same time joins.
    library = { project("c", "p3", 100), project("a", "p1", 100), project("b", "p2", 100) };
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { "b", "a", "c" }));
    EXPECT_EQ(order.size(), 3u);
}

TEST(ProjectLibraryEntries, DemoListAndTabsByScreen)
{
    const std::vector<BundledDemoProjectAsset> demos { { "assets/demo_projects/z.tramelo", "Zebra Beat" },
                                                       { "assets/demo_projects/a.tramelo", "acoustic" },
                                                       { "assets/demo_projects/b.tramelo", "Bass Line" } };
    StableEntryOrder order;
    ProjectLibraryListInputs inputs;
    inputs.bundledDemos = &demos;
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::demoProjects, inputs, order)),
              (std::vector<std::string> { "acoustic", "Bass Line", "Zebra Beat" }));
    inputs.searchText = "BE";
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::demoProjects, inputs, order)), (std::vector<std::string> { "Zebra Beat" }));
    for (const auto tab : { ProjectLibraryTab::recent, ProjectLibraryTab::sharedWithMe, ProjectLibraryTab::cloudProjects })
        EXPECT_TRUE(visibleEntriesForTab(tab, inputs, order).empty());

    EXPECT_EQ(visibleLibraryTabs(true, true), (std::vector { ProjectLibraryTab::demoProjects }));
    EXPECT_EQ(visibleLibraryTabs(false, false), (std::vector { ProjectLibraryTab::recent, ProjectLibraryTab::browse }));
    EXPECT_EQ(visibleLibraryTabs(false, true),
              (std::vector { ProjectLibraryTab::recent, ProjectLibraryTab::browse, ProjectLibraryTab::sharedWithMe }));
    EXPECT_STREQ(libraryTabTitle(ProjectLibraryTab::sharedWithMe, true), "Shared");
    EXPECT_STREQ(libraryTabTitle(ProjectLibraryTab::sharedWithMe), "Shared with Me");
}

TEST(ProjectLibraryEntries, TheLocationFilterKeepsMembersOfItsWorkspaceOnly)
{
    auto inWorkspace = project("w", "p1", 10);
    inWorkspace.cloudWorkspaceId = " ws1 ";
    const std::vector<ProjectMeta> library { inWorkspace, project("personal", "p2", 20) };
    StableEntryOrder order;
    ProjectLibraryListInputs inputs;
    inputs.projects = &library;
    inputs.locationFilter = "ws1";
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)), (std::vector<std::string> { "w" }));
    inputs.locationFilter = "*";
    EXPECT_EQ(names(visibleEntriesForTab(ProjectLibraryTab::browse, inputs, order)).size(), 2u);
}

} // namespace
} // namespace tramelo
