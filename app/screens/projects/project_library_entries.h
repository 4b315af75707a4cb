#pragma once

// What each tab of the projects screen lists, computed from the screen's
// state on every rebuild: the visible tabs, the local families after search
// and location filters, the demo list, and the combined Browse list ordered by
// the sort mode with a stable tie-break that survives refreshes. Plain values
// and functions, so the rules are tested (and benchmarked) without a view.

#include "app/helpers/project_library/bundled_demo_projects.h"
#include "app/helpers/project_library/project_families.h"
#include "app/helpers/project_library/project_recent_history.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// Declaration order is each tab's index.
enum class ProjectLibraryTab
{
    yourProjects,
    cloudProjects,
    demoProjects,
    sharedWithMe,
    recent,
    browse
};

enum class ProjectSortMode
{
    recent,
    alphabetical
};

// The tab's name as used in view ids ("projects_list_<name>").
const char* libraryTabName(ProjectLibraryTab tab) noexcept;
// The English title (an L10n key); compact gives the narrow form.
const char* libraryTabTitle(ProjectLibraryTab tab, bool compact = false) noexcept;
std::vector<ProjectLibraryTab> visibleLibraryTabs(bool demoProjectsOnly, bool cloudProjectsFeatureEnabled);

// One row of a tabbed list: a local family or a built-in demo. Cloud projects
// join when the cloud listing does.
struct ProjectListEntry
{
    std::optional<ProjectFamilyGroup> family;
    std::optional<BundledDemoProjectAsset> bundledDemo;

    bool isBundledDemo() const noexcept { return bundledDemo.has_value(); }
    static ProjectListEntry ofFamily(ProjectFamilyGroup group);
    static ProjectListEntry ofDemo(BundledDemoProjectAsset asset);
};

// The state the lists are computed from.
struct ProjectLibraryListInputs
{
    const std::vector<ProjectMeta>* projects = nullptr;
    const std::map<std::string, std::string>* sharedCacheFamilyKeys = nullptr;
    const std::vector<BundledDemoProjectAsset>* bundledDemos = nullptr;
    std::string searchText; // as typed; trimmed here
    std::string locationFilter = "*";
    // Ids of the locations the account can reach now ("" is the personal one).
    std::vector<std::string> availableLocationIds { "" };
    ProjectSortMode sortMode = ProjectSortMode::recent;
    bool demoProjectsOnly = false;
    std::string signedInUserId;
};

// Identity of an entry to the first position it was listed at; emptied only
// when the signed-in account changes.
using StableEntryOrder = std::map<std::string, int>;

// Whether a project's cloud workspace passes the location filter ("*": all;
// a location no longer available: all too).
bool matchesProjectLocation(const std::string& locationFilter,
                            const std::vector<std::string>& availableLocationIds,
                            const std::optional<std::string>& workspaceId);

std::vector<ProjectFamilyGroup> visibleProjectGroups(const ProjectLibraryListInputs& inputs);

// A Recent entry as the Recent tab lists it, with the library project it stands for.
struct RecentListEntry
{
    RecentProjectReference reference;
    ProjectMeta local;
};
// The first library project with the entry's id and folder that agrees with
// its cloud binding and, when it is a shared-cache copy, belongs to the
// entry's account; none without one.
const ProjectMeta* recentLocalFor(const RecentProjectReference& entry, const std::vector<ProjectMeta>& projects);
// The Recent entries the tab lists, in the history's order or by name: the
// signed-in account's entries that stand for a library project (the cloud
// listing being off), without demos when they have their own screen, and
// matching the search.
std::vector<RecentListEntry> visibleRecentEntries(const std::vector<RecentProjectReference>& recent,
                                                  const ProjectLibraryListInputs& inputs,
                                                  bool demoProjectsTabSeparate);
std::vector<BundledDemoProjectAsset> visibleBundledDemoProjects(const std::vector<BundledDemoProjectAsset>& demos,
                                                                const std::string& searchText);
// The entries of a tab; browse lists what yourProjects lists. The combined
// list enters identities it has not met into stableOrder.
std::vector<ProjectListEntry> visibleEntriesForTab(ProjectLibraryTab tab,
                                                   const ProjectLibraryListInputs& inputs,
                                                   StableEntryOrder& stableOrder);

} // namespace tramelo
