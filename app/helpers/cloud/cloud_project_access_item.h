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

    // Read leniently: a text field takes the text form of any value (empty when
    // absent or null), a blank name falls back to the project id and a blank
    // status to "active"; only a text is a display name; "can_write" is a bool
    // or a word such as "no", writing allowed otherwise.
    static CloudProjectAccessItem fromJson(const Json& json);
};

} // namespace tramelo
