#include "app/helpers/cloud/cloud_project_access_item.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"

namespace tramelo
{
namespace
{

// The text form of any value; empty when absent or null.
std::string textOf(const Json& json, std::string_view key)
{
    return textField(json, key).value_or(std::string());
}

// The trimmed text form, or the fallback when that is empty.
std::string trimmedTextOr(const Json& json, std::string_view key, std::string fallback)
{
    auto text = trimmed(textOf(json, key));
    return text.empty() ? fallback : text;
}

} // namespace

CloudProjectAccessItem CloudProjectAccessItem::fromJson(const Json& json)
{
    CloudProjectAccessItem item;
    if (! json.is_object())
        return item;
    item.projectId = textOf(json, "project_id");
    item.workspaceId = textOf(json, "workspace_id");
    item.organizationId = textOf(json, "organization_id");
    item.userId = textOf(json, "user_id");
    item.name = trimmedTextOr(json, "name", item.projectId);
    if (const auto found = json.find("display_name"); found != json.end() && found->is_string())
        item.displayName = found->get<std::string>();
    item.status = trimmedTextOr(json, "status", "active");
    item.storageMode = textOf(json, "storage_mode");
    item.groupId = textOf(json, "group_id");
    item.memberKind = textOf(json, "member_kind");
    item.canWrite = lenientBoolField(json, "can_write").value_or(true);
    return item;
}

} // namespace tramelo
