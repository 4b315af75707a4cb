/*
 * Reads one JSON value into an access item, putting defaults where a field is blank or missing.
 */
#include "app/helpers/cloud/cloud_project_access_item.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/helpers/project_json_text.h"

namespace tramelo
{
namespace
{

// The trimmed text form, or the fallback when that is empty.
std::string trimmedTextOr(const Json& json, const char* key, std::string fallback)
{
    auto text = trimmed(jsonTextAt(json, key));
    return text.empty() ? fallback : text;
}

} // namespace

CloudProjectAccessItem CloudProjectAccessItem::fromJson(const Json& json)
{
    CloudProjectAccessItem item;
    // A value that is no object gives the default item: empty ids, status "active" and writing
    // allowed.
    if (! json.is_object())
        return item;
    item.projectId = jsonTextAt(json, "project_id");
    item.workspaceId = jsonTextAt(json, "workspace_id");
    item.organizationId = jsonTextAt(json, "organization_id");
    item.userId = jsonTextAt(json, "user_id");
    // Needs projectId read first, since a name of spaces alone is trimmed to nothing and takes the
    // id.
    item.name = trimmedTextOr(json, "name", item.projectId);
    // Kept as it stands, without trimming; a number or null leaves it empty.
    if (const auto found = json.find("display_name"); found != json.end() && found->is_string())
        item.displayName = found->get<std::string>();
    item.status = trimmedTextOr(json, "status", "active");
    item.storageMode = jsonTextAt(json, "storage_mode");
    item.groupId = jsonTextAt(json, "group_id");
    item.memberKind = jsonTextAt(json, "member_kind");
    item.canWrite = lenientBoolField(json, "can_write").value_or(true);
    return item;
}

} // namespace tramelo
