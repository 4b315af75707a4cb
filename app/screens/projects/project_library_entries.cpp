/*
 * Turns the project listing, the bundled demos and the recent references into the filtered, sorted
 * rows of a library tab. visibleEntriesForTab chooses the path: visibleProjectGroups hides managed
 * cache copies, groups the rest into families, searches and sorts, and combinedLibraryList then
 * narrows the families by location and sorts again. Recent references have their own path,
 * visibleRecentEntries, which finds a library project for each through recentLocalFor. The caller
 * owns the StableEntryOrder, which carries tie-breaking positions from one call to the next. Null
 * list pointers in the inputs count as empty lists.
 */
#include "app/screens/projects/project_library_entries.h"

#include "app/core/text_units.h"
#include "app/helpers/shared_cloud_cache_paths.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace tramelo
{
namespace
{
// Sort keys worked out once per computation; comparisons read only these.
struct KeyedEntry
{
    ProjectListEntry entry;
    std::string lowerName;
    std::int64_t time = 0;
    // Breaks ties between equal names or times; taken from the caller's StableEntryOrder, not from
    // the place in this list.
    int stablePosition = 0;
};

// The items whose name in lower case holds the search text (trimmed, in lower
// case); with byName, ordered by those names, ties keeping their order.
template <typename T, typename NameOf>
std::vector<T> matchingByName(std::vector<T> items, const std::string& searchText, bool byName, NameOf nameOf)
{
    // A blank search leaves an empty query, which find locates at 0 in every name, so all items
    // are kept.
    const auto query = lowerCased(trimmed(searchText));
    std::vector<std::pair<std::string, T>> kept;
    for (auto& item : items)
        if (auto name = lowerCased(nameOf(item)); name.find(query) != std::string::npos)
            kept.emplace_back(std::move(name), std::move(item));
    // Without byName the items stay in the order they came in, which is how recent entries keep
    // theirs.
    if (byName)
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return compareUtf16(a.first, b.first) < 0; });
    std::vector<T> result;
    result.reserve(kept.size());
    for (auto& item : kept)
        result.push_back(std::move(item.second));
    return result;
}
} // namespace

const char* libraryTabName(ProjectLibraryTab tab) noexcept
{
    // Has no default case, so compiler warnings can point out a tab added to the enum but not
    // here. The return after the switch serves values outside the enum.
    switch (tab)
    {
        case ProjectLibraryTab::yourProjects: return "yourProjects";
        case ProjectLibraryTab::cloudProjects: return "cloudProjects";
        case ProjectLibraryTab::demoProjects: return "demoProjects";
        case ProjectLibraryTab::sharedWithMe: return "sharedWithMe";
        case ProjectLibraryTab::recent: return "recent";
        case ProjectLibraryTab::browse: return "browse";
    }
    return "";
}

const char* libraryTabTitle(ProjectLibraryTab tab, bool compact) noexcept
{
    switch (tab)
    {
        case ProjectLibraryTab::yourProjects: return "On Device";
        case ProjectLibraryTab::cloudProjects: return "Cloud";
        case ProjectLibraryTab::demoProjects: return "Demo Projects";
        case ProjectLibraryTab::sharedWithMe: return compact ? "Shared" : "Shared with Me";
        case ProjectLibraryTab::recent: return "Recent";
        case ProjectLibraryTab::browse: return "Browse";
    }
    return "";
}

std::vector<ProjectLibraryTab> visibleLibraryTabs(bool demoProjectsOnly, bool cloudProjectsFeatureEnabled)
{
    // Demo-only mode wins over the cloud flag: with both set, the demo tab is still the only one.
    if (demoProjectsOnly)
        return { ProjectLibraryTab::demoProjects };
    std::vector<ProjectLibraryTab> tabs { ProjectLibraryTab::recent, ProjectLibraryTab::browse };
    if (cloudProjectsFeatureEnabled)
        tabs.push_back(ProjectLibraryTab::sharedWithMe);
    return tabs;
}

ProjectListEntry ProjectListEntry::ofFamily(ProjectFamilyGroup group)
{
    // Fills family alone, as ofDemo fills bundledDemo alone. combinedLibraryList dereferences
    // family unchecked and relies on its entries being made here.
    ProjectListEntry entry;
    entry.family.emplace(std::move(group));
    return entry;
}

ProjectListEntry ProjectListEntry::ofDemo(BundledDemoProjectAsset asset)
{
    ProjectListEntry entry;
    entry.bundledDemo = std::move(asset);
    return entry;
}

bool matchesProjectLocation(const std::string& locationFilter,
                            const std::vector<std::string>& availableLocationIds,
                            const std::optional<std::string>& workspaceId)
{
    if (locationFilter == "*")
        return true;
    // A filter left on a location the account lost would hide every project.
    if (std::find(availableLocationIds.begin(), availableLocationIds.end(), locationFilter) == availableLocationIds.end())
        return true;
    // Only the project's id is trimmed. With filter "ws1" among the available ids, a project in "
    // ws1 " passes and one in "ws2" does not; if "ws1" were not available, both would pass above.
    return trimmed(workspaceId.value_or("")) == locationFilter;
}

std::vector<ProjectFamilyGroup> visibleProjectGroups(const ProjectLibraryListInputs& inputs)
{
    static const std::map<std::string, std::string> noKeys;
    static const std::vector<ProjectMeta> noProjects;
    const auto& listing = inputs.projects != nullptr ? *inputs.projects : noProjects;
    // Projects outside the managed cache always show. A managed copy shows only in demo-only mode,
    // and then only if it belongs to the signed-in account.
    const auto shows = [&](const ProjectMeta& project) {
        return ! SharedCloudCachePaths::isManaged(project.directory)
               || (inputs.demoProjectsOnly && SharedCloudCachePaths::belongsToAccount(project.directory, inputs.signedInUserId));
    };
    // The listing is copied only when some of it is left out.
    std::optional<std::vector<ProjectMeta>> kept;
    if (! std::all_of(listing.begin(), listing.end(), shows))
    {
        kept.emplace();
        std::copy_if(listing.begin(), listing.end(), std::back_inserter(*kept), shows);
    }

    auto groups = groupProjectsByFamily(kept.has_value() ? *kept : listing,
                                        inputs.sharedCacheFamilyKeys != nullptr ? *inputs.sharedCacheFamilyKeys : noKeys);
    const auto search = trimmed(inputs.searchText);
    std::erase_if(groups, [&](const ProjectFamilyGroup& group) { return ! group.matchesQuery(search); });

    // Sorts indices, not groups, so each key is worked out once and each group moves once. Times
    // 5, 9, 9 give the order 1, 2, 0: newest first, with the tie left as the grouping had it.
    std::vector<std::size_t> order(groups.size());
    std::iota(order.begin(), order.end(), std::size_t { 0 });
    if (inputs.sortMode == ProjectSortMode::alphabetical)
    {
        std::vector<std::string> names;
        names.reserve(groups.size());
        for (const auto& group : groups)
            names.push_back(lowerCased(group.displayProject().name));
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compareUtf16(names[a], names[b]) < 0; });
    }
    else
    {
        std::vector<std::int64_t> times;
        times.reserve(groups.size());
        for (const auto& group : groups)
            times.push_back(group.sortOpenedAt());
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a] > times[b]; });
    }
    std::vector<ProjectFamilyGroup> sorted;
    sorted.reserve(groups.size());
    // Each index occurs once in order, so no group is read after it has been moved from.
    for (const auto index : order)
        sorted.push_back(std::move(groups[index]));
    return sorted;
}

std::vector<BundledDemoProjectAsset> visibleBundledDemoProjects(const std::vector<BundledDemoProjectAsset>& demos,
                                                                const std::string& searchText)
{
    // Demos are ordered by title whatever the sort mode. The list is copied, since the helper
    // moves items out of its argument.
    return matchingByName(demos, searchText, true, [](const BundledDemoProjectAsset& demo) { return demo.title; });
}

// Returns the first project that passes every check, or null. The pointer leads into the given
// vector, so it is good only while that vector is unchanged.
const ProjectMeta* recentLocalFor(const RecentProjectReference& entry, const std::vector<ProjectMeta>& projects)
{
    const auto account = entry.accountId.value_or("");
    for (const auto& project : projects)
    {
        if (! entry.matchesLocal(project))
            continue;
        // A cloud reference needs the same cloud project id. An account recorded on the project
        // must match too, though one without an account passes, and the group is compared only if
        // the reference names one. For project "c1" of account "u1", a copy recorded for "u2" is
        // skipped.
        if (entry.cloudProjectId.has_value()
            && (project.cloudProjectId != entry.cloudProjectId || (! project.cloudAccountId.value_or("").empty() && *project.cloudAccountId != account)
                || (entry.groupId.has_value() && project.cloudGroupId != entry.groupId)))
            continue;
        // Applies to references without a cloud id as well: a managed cache copy never stands in
        // for another account's entry.
        if (SharedCloudCachePaths::isManaged(project.directory) && ! SharedCloudCachePaths::belongsToAccount(project.directory, account))
            continue;
        return &project;
    }
    return nullptr;
}

std::vector<RecentListEntry> visibleRecentEntries(const std::vector<RecentProjectReference>& recent,
                                                  const ProjectLibraryListInputs& inputs,
                                                  bool demoProjectsTabSeparate)
{
    static const std::vector<ProjectMeta> noProjects;
    const auto& listing = inputs.projects != nullptr ? *inputs.projects : noProjects;
    std::vector<RecentListEntry> shown;
    for (const auto& entry : recent)
    {
        // Cloud entries of another account are hidden; entries without a cloud id show whoever is
        // signed in.
        if (! isBlank(entry.cloudProjectId.value_or("")) && entry.accountId.value_or("") != inputs.signedInUserId)
            continue;
        // Without the cloud listing an entry opens only through its library project.
        const auto* local = recentLocalFor(entry, listing);
        if (local == nullptr || (demoProjectsTabSeparate && entry.kind == "demo"))
            continue;
        // Copies the project, so the result does not depend on the listing staying alive.
        shown.push_back({ entry, *local });
    }
    // Searches and sorts by the library project's name, not by anything stored in the reference.
    return matchingByName(std::move(shown), inputs.searchText, inputs.sortMode == ProjectSortMode::alphabetical,
                          [](const RecentListEntry& entry) { return entry.local.name; });
}

namespace
{
std::vector<ProjectListEntry> combinedLibraryList(const ProjectLibraryListInputs& inputs, StableEntryOrder& stableOrder)
{
    std::vector<KeyedEntry> keyed;
    for (auto& group : visibleProjectGroups(inputs))
    {
        // No cloud listing yet, so no member stands for a cloud project.
        const auto& all = group.members();
        const auto passes = [&](const ProjectMeta& m) { return matchesProjectLocation(inputs.locationFilter, inputs.availableLocationIds, m.cloudWorkspaceId); };
        // Location is tested per member, so a family of three with two members in the chosen
        // workspace stays as a family of two, and one with none is dropped.
        const auto keptCount = std::count_if(all.begin(), all.end(), passes);
        if (keptCount == 0)
            continue;
        // Re-formed without a stored family id: the first kept member's
        // applies. A local family that kept every member is that family already.
        const bool unchanged = keptCount == static_cast<std::ptrdiff_t>(all.size()) && ! group.groupKey().has_value();
        std::optional<ProjectFamilyGroup> reformed;
        if (! unchanged)
        {
            std::vector<ProjectMeta> members;
            std::copy_if(all.begin(), all.end(), std::back_inserter(members), passes);
            reformed.emplace(std::move(members));
        }
        // The reference all points into group, so it must not be used after this move.
        ProjectFamilyGroup kept = unchanged ? std::move(group) : std::move(*reformed);
        KeyedEntry item;
        // Both sort keys come from the kept members and are read before the family moves into the
        // entry.
        item.lowerName = lowerCased(kept.displayProject().name);
        item.time = kept.sortOpenedAt();
        item.entry = ProjectListEntry::ofFamily(std::move(kept));
        keyed.push_back(std::move(item));
    }

    for (auto& item : keyed)
    {
        const auto& identity = item.entry.family->displayProject().projectId;
        // A new identity gets the next number and a known one keeps its own: with a at 0 and b at
        // 1, a list of c, a gives c 2 and leaves a at 0. Numbers come from the map's size, so
        // removing single entries could give two projects the same position.
        const auto found = stableOrder.try_emplace(identity, static_cast<int>(stableOrder.size())).first;
        item.stablePosition = found->second;
    }

    // Stable: copies of one project share their identity, and keep the listing's order.
    if (inputs.sortMode == ProjectSortMode::alphabetical)
        std::stable_sort(keyed.begin(), keyed.end(), [](const KeyedEntry& a, const KeyedEntry& b) {
            const auto byName = compareUtf16(a.lowerName, b.lowerName);
            return byName != 0 ? byName < 0 : a.stablePosition < b.stablePosition;
        });
    else
        std::stable_sort(keyed.begin(), keyed.end(), [](const KeyedEntry& a, const KeyedEntry& b) {
            // Newest first, then the lower position: times 50, 70, 50 at positions 0, 1, 2 come
            // out as positions 1, 0, 2.
            return a.time != b.time ? a.time > b.time : a.stablePosition < b.stablePosition;
        });

    std::vector<ProjectListEntry> entries;
    entries.reserve(keyed.size());
    for (auto& item : keyed)
        entries.push_back(std::move(item.entry));
    return entries;
}
} // namespace

std::vector<ProjectListEntry> visibleEntriesForTab(ProjectLibraryTab tab,
                                                   const ProjectLibraryListInputs& inputs,
                                                   StableEntryOrder& stableOrder)
{
    static const std::vector<BundledDemoProjectAsset> noDemos;
    std::vector<ProjectListEntry> entries;
    switch (tab)
    {
        case ProjectLibraryTab::demoProjects:
            for (auto& demo : visibleBundledDemoProjects(inputs.bundledDemos != nullptr ? *inputs.bundledDemos : noDemos, inputs.searchText))
                entries.push_back(ProjectListEntry::ofDemo(std::move(demo)));
            return entries;
        case ProjectLibraryTab::yourProjects:
        case ProjectLibraryTab::browse:
            // Demo-only mode takes the groups as they are: no location filter applies and
            // stableOrder is left untouched.
            if (inputs.demoProjectsOnly)
            {
                for (auto& group : visibleProjectGroups(inputs))
                    entries.push_back(ProjectListEntry::ofFamily(std::move(group)));
                return entries;
            }
            return combinedLibraryList(inputs, stableOrder);
        // These tabs get no entries from here; recent rows have a type of their own and come from
        // visibleRecentEntries.
        case ProjectLibraryTab::cloudProjects:
        case ProjectLibraryTab::sharedWithMe:
        case ProjectLibraryTab::recent:
            return entries;
    }
    return entries;
}

} // namespace tramelo
