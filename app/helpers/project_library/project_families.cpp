/*
 * Turns a flat project listing into library groups and keeps the naming and linking of frozen
 * mixes consistent. groupProjectsByFamily sorts entries into buckets by cloud group key or by
 * family id, and ProjectFamilyGroup then orders the members of a bucket and answers for the group
 * as a whole. The ProjectManager methods work on the documents and names behind those families:
 * applyFrozenMixFamily ties a new mix to its source, nextFrozenMixIndex picks a free number, and
 * relinkFrozenMixFamily moves existing mixes to another family id on disk.
 */
#include "app/helpers/project_library/project_families.h"

#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/shared_cloud_cache_paths.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_map>

namespace tramelo
{
namespace
{

constexpr const char* frozenMixText = "Frozen mix";

// A missing field and one of nothing but blanks both come back empty, so callers test one
// condition.
std::string trimmedFamilyField(const std::optional<std::string>& value)
{
    return value.has_value() ? trimmed(*value) : std::string();
}

// The whole text must be consumed: "12" gives 12, while "2b", an empty text or a number too large
// for int gives nullopt. A zero or a minus sign does parse, so frozenMixIndexFromName checks the
// range itself.
std::optional<int> parsePositive(std::string_view digits)
{
    int value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [last, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || last != end)
        return std::nullopt;
    return value;
}

} // namespace

// Blanks around the stored kind are ignored but letter case counts: " frozen " is a frozen mix,
// "Frozen" is not.
bool projectIsFrozenMix(const ProjectMeta& entry)
{
    return trimmedFamilyField(entry.mixKind) == "frozen";
}

std::optional<std::string> projectFamilyId(const ProjectMeta& entry)
{
    const auto id = trimmedFamilyField(entry.familyId);
    if (id.empty() || SharedCloudCachePaths::isManaged(entry.directory))
        return std::nullopt;
    return id;
}

ProjectFamilyGroup::ProjectFamilyGroup(std::vector<ProjectMeta> members, std::optional<std::string> groupKey)
    : sortedMembers(sortedMembersOf(std::move(members))), sharedGroupKey(std::move(groupKey))
{
    // Checked after sorting, which passes an empty list through unchanged. The other methods call
    // front() without a test and rely on this throw.
    if (sortedMembers.empty())
        throw std::invalid_argument("a project family group needs a member");
}

std::vector<ProjectMeta> ProjectFamilyGroup::sortedMembersOf(std::vector<ProjectMeta> members)
{
    if (members.size() < 2)
        return members;
    // Sorted by position, each member's kind and lowered name read once, so
    // that large libraries neither move whole entries around nor re-read them.
    std::vector<char> frozen;
    std::vector<std::string> lowered;
    frozen.reserve(members.size());
    lowered.reserve(members.size());
    for (const auto& member : members)
    {
        frozen.push_back(projectIsFrozenMix(member) ? 1 : 0);
        lowered.push_back(lowerCased(member.name));
    }
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Creation time decides only between two frozen mixes; originals go by name alone. Originals
    // "beta" (created 1) and "Alpha" (created 9) give Alpha, beta, while mixes created at 5 and 7
    // keep that order whatever their names. Full ties keep the listing order because the sort is
    // stable.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (frozen[a] != frozen[b])
            return frozen[a] == 0;
        if (frozen[a] != 0 && members[a].createdAt != members[b].createdAt)
            return members[a].createdAt < members[b].createdAt;
        // UTF-16 code units, as the library's own name order.
        return compareUtf16(lowered[a], lowered[b]) < 0;
    });
    std::vector<ProjectMeta> sorted;
    sorted.reserve(members.size());
    // The order holds each index once, so no entry is moved from twice. The comparator reads
    // createdAt from the members, so moving has to wait until the sort is done.
    for (const auto index : order)
        sorted.push_back(std::move(members[index]));
    return sorted;
}

// A shared group answers with its cloud group key. Without a key the first member speaks for the
// group, which works because groupProjectsByFamily puts only equal family ids, or a single
// project, in such a group.
std::optional<std::string> ProjectFamilyGroup::familyId() const
{
    return sharedGroupKey.has_value() ? sharedGroupKey : projectFamilyId(sortedMembers.front());
}

// With several originals this is the first by lowered name. A group made up of frozen mixes falls
// back to its earliest created one.
const ProjectMeta& ProjectFamilyGroup::displayProject() const
{
    for (const auto& member : sortedMembers)
        if (! projectIsFrozenMix(member))
            return member;
    return sortedMembers.front();
}

std::int64_t ProjectFamilyGroup::sortOpenedAt() const
{
    std::int64_t latest = sortedMembers.front().lastOpenedAt;
    for (const auto& member : sortedMembers)
        latest = std::max(latest, member.lastOpenedAt);
    return latest;
}

// One matching member brings in the whole group, so searching for a mix's name also shows its
// original. A blank query matches everything.
bool ProjectFamilyGroup::matchesQuery(const std::string& query) const
{
    const auto needle = lowerCased(trimmed(query));
    if (needle.empty())
        return true;
    return std::any_of(sortedMembers.begin(), sortedMembers.end(), [&](const ProjectMeta& member) {
        return lowerCased(member.name).find(needle) != std::string::npos;
    });
}

std::vector<ProjectFamilyGroup> groupProjectsByFamily(const std::vector<ProjectMeta>& listing,
                                                      const std::map<std::string, std::string>& sharedGroupKeys)
{
    using Buckets = std::vector<std::pair<std::string, std::vector<ProjectMeta>>>;
    Buckets shared;
    Buckets families;
    std::vector<ProjectFamilyGroup> alone;
    // Buckets keep the order their keys were first met; the index finds them
    // without a walk, which large libraries would pay for every project.
    std::unordered_map<std::string, std::size_t> sharedIndex, familyIndex;
    // The returned reference points into the bucket vector and is invalidated when a later key
    // grows it, so use it at once, as both callers below do.
    auto bucket = [](Buckets& buckets, std::unordered_map<std::string, std::size_t>& index, const std::string& key) -> std::vector<ProjectMeta>& {
        const auto [found, added] = index.try_emplace(key, buckets.size());
        if (added)
            buckets.emplace_back(key, std::vector<ProjectMeta>());
        return buckets[found->second].second;
    };
    for (const auto& entry : listing)
    {
        if (SharedCloudCachePaths::isManaged(entry.directory))
        {
            const auto key = sharedGroupKeys.find(entry.directory.string());
            // A managed entry without a group key falls through to stand alone. It never reaches
            // the family branch, even if its document carries a family id.
            if (key != sharedGroupKeys.end())
            {
                bucket(shared, sharedIndex, key->second).push_back(entry);
                continue;
            }
        }
        else if (const auto family = projectFamilyId(entry); family.has_value())
        {
            bucket(families, familyIndex, *family).push_back(entry);
            continue;
        }
        alone.emplace_back(std::vector<ProjectMeta> { entry });
    }

    // The result order is shared groups, then families, then single projects. Within the first
    // two, groups follow the first appearance of their key in the listing; sorting by last opening
    // is left to the caller.
    std::vector<ProjectFamilyGroup> groups;
    for (auto& [key, members] : shared)
        groups.emplace_back(std::move(members), key);
    for (auto& [id, members] : families)
    {
        // Frozen mixes whose original is gone stand alone.
        if (std::any_of(members.begin(), members.end(), [](const ProjectMeta& m) { return ! projectIsFrozenMix(m); }))
            groups.emplace_back(std::move(members));
        else
            for (auto& member : ProjectFamilyGroup::sortedMembersOf(std::move(members)))
                groups.emplace_back(std::vector<ProjectMeta> { std::move(member) });
    }
    for (auto& group : alone)
        groups.push_back(std::move(group));
    return groups;
}

// Both sides go through projectFamilyId, so candidates in the managed cache yield nullopt and
// never match. The result keeps the listing order, unlike the members of a group.
std::vector<ProjectMeta> localFrozenMixesOf(const ProjectMeta& entry, const std::vector<ProjectMeta>& listing)
{
    std::vector<ProjectMeta> mixes;
    const auto family = projectFamilyId(entry);
    if (! family.has_value())
        return mixes;
    for (const auto& candidate : listing)
        if (projectIsFrozenMix(candidate) && projectFamilyId(candidate) == family)
            mixes.push_back(candidate);
    return mixes;
}

std::optional<ProjectMeta> localFrozenMixSibling(const std::optional<ProjectMeta>& entry, const std::vector<ProjectMeta>& listing)
{
    if (! entry.has_value())
        return std::nullopt;
    auto mixes = localFrozenMixesOf(*entry, listing);
    if (mixes.empty())
        return std::nullopt;
    return std::move(mixes.front());
}

// The source's own project id becomes the family id for both documents. A kind already set on the
// source is kept; a blank one becomes "original".
void ProjectManager::applyFrozenMixFamily(Json& frozenDocument, Json& sourceDocument)
{
    const auto id = ensureProjectIdInJson(sourceDocument);
    sourceDocument["familyId"] = id;
    if (trimmed(jsonTextAt(sourceDocument, "mixKind")).empty())
        sourceDocument["mixKind"] = "original";
    frozenDocument["familyId"] = id;
    frozenDocument["forkedFromProjectId"] = id;
    frozenDocument["mixKind"] = "frozen";
}

// A source already ending in the suffix does not get it twice: "Song" with index 2 gives "Song
// Frozen mix 2", and "Song Frozen mix" with index 2 gives the same. Index 1 is written without a
// number.
std::string ProjectManager::frozenMixDisplayName(const std::string& sourceName, int index)
{
    const auto name = trimmed(sourceName);
    std::string base;
    if (name.empty())
        base = frozenMixText;
    else if (lowerCased(name).ends_with("frozen mix"))
        base = name;
    else
        base = name + " " + frozenMixText;
    return index > 1 ? base + " " + std::to_string(index) : base;
}

// The inverse of frozenMixDisplayName, ignoring case and outer blanks. For source "Song", "song
// frozen mix" gives 1 and "Song Frozen mix 3" gives 3.
std::optional<int> ProjectManager::frozenMixIndexFromName(const std::string& name, const std::string& sourceName)
{
    const auto base = lowerCased(frozenMixDisplayName(sourceName, 1));
    const auto candidate = lowerCased(trimmed(name));
    if (candidate == base)
        return 1;
    if (! candidate.starts_with(base + " "))
        return std::nullopt;
    const auto number = parsePositive(std::string_view(candidate).substr(base.size() + 1));
    // Index 1 is spelt without a number, so "Song Frozen mix 1" is not accepted as an index, nor
    // are zero and negative numbers.
    if (! number.has_value() || *number <= 1)
        return std::nullopt;
    return number;
}

// A number must be free both among the family's mixes and among all project names. With family
// mixes "Song Frozen mix" and "Song Frozen mix 2", 1 and 2 are taken; if an unrelated project is
// called "song frozen mix 3", the result is 4.
int ProjectManager::nextFrozenMixIndex(const std::vector<std::string>& allNames,
                                       const std::vector<std::string>& familyFrozenNames,
                                       const std::string& sourceName)
{
    std::set<int> taken;
    for (const auto& name : familyFrozenNames)
        if (const auto index = frozenMixIndexFromName(name, sourceName); index.has_value())
            taken.insert(*index);
    std::set<std::string> names;
    for (const auto& name : allNames)
        names.insert(lowerCased(trimmed(name)));
    // Gaps are filled, since counting starts at 1 each time. Both sets are finite, so a free
    // number is reached.
    for (int n = 1;; ++n)
        if (taken.count(n) == 0 && names.count(lowerCased(frozenMixDisplayName(sourceName, n))) == 0)
            return n;
}

// Drops the source's name and keeps the suffix: "Song Frozen mix 3" gives "Frozen mix 3". A name
// without the suffix, or one ending in "Frozen mix 1", gives the plain label.
std::string ProjectManager::frozenMixLabel(const std::string& name)
{
    static const RegexPattern pattern("(?i)frozen mix(?:\\s+(\\d+))?\\s*$");
    const auto match = pattern.find(trimmed(name));
    if (match.has_value() && match->hasGroup(1) && match->group(1) != "1")
        return std::string(frozenMixText) + " " + match->group(1);
    return frozenMixText;
}

// Parameters are taken by value because the coroutine still needs them after it suspends. Blank or
// equal ids return 0 before any project is touched.
async::Task<int> ProjectManager::relinkFrozenMixFamily(std::string newFamilyId, std::string oldFamilyId, std::vector<ProjectMeta> listing)
{
    const auto newId = trimmed(newFamilyId);
    const auto oldId = trimmed(oldFamilyId);
    if (newId.empty() || oldId.empty() || newId == oldId)
        co_return 0;
    int changed = 0;
    for (const auto& entry : listing)
    {
        if (trimmedFamilyField(entry.familyId) != oldId || ! projectIsFrozenMix(entry))
            continue;
        // Read and written in one section: a save queued meanwhile is never
        // overwritten by the copy read before it.
        auto relink = [folder = entry.directory, newId] {
            auto document = readProjectJsonNow(folder);
            document["familyId"] = newId;
            document["forkedFromProjectId"] = newId;
            document["mixKind"] = "frozen";
            writeProjectJsonInSection(folder, document);
        };
        auto relinking = ProjectFileOperations::exclusiveOnWorker(entry.directory, "frozen-mix-relink", std::move(relink));
        // Entries are handled one after another, and one is counted only after its rewrite has
        // finished.
        co_await relinking;
        ++changed;
    }
    co_return changed;
}

} // namespace tramelo
