#pragma once

// What the recent-project history records when the editor has opened a
// project: the kind of project, its folder and the account it belongs to,
// read from the project's own document.

#include "app/core/json_text.h"
#include "app/helpers/project_library/project_recent_history.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tramelo
{

struct RecentProjectOpen
{
    std::filesystem::path projectDir;
    std::string localProjectId;
    std::int64_t openedAtMs = 0;
    std::optional<std::string> signedInUserId;
    // A folder of the shared cloud cache: recorded only for the account the
    // editor's access context belongs to.
    bool insideSharedCache = false;
    std::optional<std::string> accessContextUserId;
};

// The reference to record; none when nothing may be recorded (a cloud
// project without a signed-in user, a shared copy of another account).
std::optional<RecentProjectReference> recentProjectReference(const RecentProjectOpen& open, const Json& projectJson);

// The project's document as the record reads it: an empty object when there
// is no regular file, none when its text is no JSON object (a damaged file the
// load may have passed over for its backup copy), which tells neither the kind
// nor the account. Blocking: for a worker.
std::optional<Json> recentProjectDocument(const std::filesystem::path& projectJsonFile);

} // namespace tramelo
