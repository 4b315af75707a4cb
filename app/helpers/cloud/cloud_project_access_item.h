#pragma once

// One cloud project as the signed-in account sees it: who owns it, where it
// lives (the personal space or a workspace), its group and member kind.

#include "app/helpers/project_json_text.h"

#include <string>

namespace tramelo
{

struct CloudProjectAccessItem
{
    std::string projectId;
    // Empty for the personal space.
    std::string workspaceId;
    std::string organizationId;
    // The owner.
    std::string userId;
    std::string name;
    std::string displayName;
    std::string status = "active";
    std::string storageMode;
    std::string groupId;
    std::string memberKind;
    bool canWrite = true;

    // Missing or non-text values take their defaults; the name falls back to the project id.
    static CloudProjectAccessItem fromJson(const Json& json);
};

} // namespace tramelo
