#include "app/models/automation_point.h"

#include "app/core/json_fields.h"
#include "app/models/record_list.h"

namespace tramelo
{

Json AutomationPoint::toJson() const
{
    Json object = Json::object();
    object["x"] = x;
    object["volume"] = value;
    return object;
}

AutomationPoint AutomationPoint::fromJson(const Json& object)
{
    requireObject(object, "An automation point");
    const auto x = numberField(object, "x");
    const auto volume = numberField(object, "volume");
    if (! x.has_value())
        failDecode("x", "a number");
    if (! volume.has_value())
        failDecode("volume", "a number");
    return { *x, *volume };
}

Json automationPointsToJson(const AutomationPoints& points)
{
    return recordListToJson(points);
}

AutomationPoints automationPointsField(const Json& object, std::string_view key)
{
    return recordListField<AutomationPoint>(object, key);
}

} // namespace tramelo
