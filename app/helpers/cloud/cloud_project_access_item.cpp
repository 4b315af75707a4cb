#include "app/helpers/cloud/cloud_project_access_item.h"

namespace tramelo
{
namespace
{

std::string textOr(const Json& json, const char* key, std::string fallback)
{
    const auto found = json.find(key);
    return found != json.end() && found->is_string() ? found->get<std::string>() : fallback;
}

} // namespace

CloudProjectAccessItem CloudProjectAccessItem::fromJson(const Json& json)
{
    CloudProjectAccessItem item;
    if (! json.is_object())
        return item;
    item.projectId = textOr(json, "project_id", "");
    item.workspaceId = textOr(json, "workspace_id", "");
    item.organizationId = textOr(json, "organization_id", "");
    item.userId = textOr(json, "user_id", "");
    item.name = textOr(json, "name", item.projectId);
    item.displayName = textOr(json, "display_name", "");
    item.status = textOr(json, "status", "active");
    item.storageMode = textOr(json, "storage_mode", "");
    item.groupId = textOr(json, "group_id", "");
    item.memberKind = textOr(json, "member_kind", "");
    if (const auto found = json.find("can_write"); found != json.end() && found->is_boolean())
        item.canWrite = found->get<bool>();
    return item;
}

} // namespace tramelo
