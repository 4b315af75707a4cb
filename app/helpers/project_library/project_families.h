#pragma once

#include "app/helpers/project_manager.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// Families: an original and its frozen mixes, tied together by "familyId",
// "mixKind" and "forkedFromProjectId" in their documents. Projects in the managed
// shared-project cache never form local families; they group by cloud group.

bool projectIsFrozenMix(const ProjectMeta& entry);
std::optional<std::string> projectFamilyId(const ProjectMeta& entry);

// One entry of the grouped library.
class ProjectFamilyGroup
{
public:
    ProjectFamilyGroup(std::vector<ProjectMeta> members, std::optional<std::string> groupKey = std::nullopt);

    const std::vector<ProjectMeta>& members() const noexcept { return sortedMembers; }
    const std::optional<std::string>& groupKey() const noexcept { return sharedGroupKey; }

    std::optional<std::string> familyId() const;
    const ProjectMeta& displayProject() const;
    std::int64_t sortOpenedAt() const;
    bool matchesQuery(const std::string& query) const;

    // Originals first, then frozen mixes by creation time, then by lower-cased name.
    static std::vector<ProjectMeta> sortedMembersOf(std::vector<ProjectMeta> members);

private:
    std::vector<ProjectMeta> sortedMembers;
    std::optional<std::string> sharedGroupKey;
};

// Shared-cache folders (by path text) to their group key.
std::vector<ProjectFamilyGroup> groupProjectsByFamily(const std::vector<ProjectMeta>& listing,
                                                      const std::map<std::string, std::string>& sharedGroupKeys);
std::vector<ProjectMeta> localFrozenMixesOf(const ProjectMeta& entry, const std::vector<ProjectMeta>& listing);
std::optional<ProjectMeta> localFrozenMixSibling(const std::optional<ProjectMeta>& entry, const std::vector<ProjectMeta>& listing);

} // namespace tramelo
