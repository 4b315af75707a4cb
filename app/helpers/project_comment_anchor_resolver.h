#pragma once

#include "app/helpers/project_json_text.h"

#include <optional>
#include <string>

namespace tramelo
{

// Gives every clip entry whose "clipId" is blank, too long, has control characters
// or repeats an earlier one a deterministic new id, so that every device derives
// the same ids for the same clip list. Changes the entries in place.
void normalizeCommentClipIdentities(Json& clipEntries,
                                    const std::string& projectId,
                                    const std::optional<std::string>& cloudProjectId = std::nullopt);

} // namespace tramelo
