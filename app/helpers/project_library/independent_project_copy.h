#pragma once

#include "app/helpers/project_comments_portability.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class DawProjectAccessPolicy;

struct IndependentCopyOptions
{
    std::optional<std::string> cloudWorkspaceId;
    std::optional<std::string> cloudOrganizationId;
    std::optional<std::filesystem::path> destinationRoot;
};

// Duplicates a project folder into a new project bound to nothing: no cloud
// binding, no family, no history, no demo marker. Holds the source folder's
// section throughout, so no library operation on the source interleaves, and
// fails (removing the half-made copy) when the session changes or the source
// is edited while the copy is prepared. A background save of the source is
// awaited before the section is taken. Message thread. The copy's folder.
//
// The policy must outlive the task.
async::Task<std::filesystem::path> saveIndependentDawProjectCopy(DawProjectAccessPolicy& policy,
                                                                 std::shared_ptr<const ProjectCommentsPortableSnapshot> commentsSnapshot,
                                                                 std::filesystem::path source,
                                                                 bool usesCompatibilityAudio,
                                                                 IndependentCopyOptions options = {});

// What identifies a document's content for a copy: any edit changes it.
std::string independentCopySourceFingerprint(const Json& document);

} // namespace tramelo
