#include "app/models/automation_lane_snapshot.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/automation_target_id.h"

namespace tramelo
{

Json AutomationLaneSnapshot::toJson() const
{
    Json object = Json::object();
    object["targetId"] = targetId;
    object["label"] = label;
    object["effectIndex"] = effectIndex;
    object["paramId"] = paramId;
    object["type"] = type;
    if (! isBlank(unit))
        object["unit"] = trimmed(unit);
    object["min"] = min;
    object["max"] = max;
    object["points"] = automationPointsToJson(points);
    return object;
}

AutomationLaneSnapshot AutomationLaneSnapshot::fromJson(const Json& object)
{
    requireObject(object, "An automation lane");
    AutomationLaneSnapshot lane;
    lane.targetId = trimmed(textField(object, "targetId").value_or(""));
    if (lane.targetId.empty())
        lane.targetId = "volume";
    lane.label = trimmed(textField(object, "label").value_or(""));
    if (lane.label.empty())
        lane.label = "Volume";
    lane.effectIndex = integerField(object, "effectIndex").value_or(-1);
    lane.paramId = textField(object, "paramId").value_or("");
    lane.type = textField(object, "type").value_or("float");
    lane.unit = textField(object, "unit").value_or("");
    lane.min = numberField(object, "min").value_or(0.0);
    lane.max = numberField(object, "max").value_or(1.0);
    lane.points = automationPointsField(object, "points");
    return lane;
}

AutomationLaneSnapshot automationLaneForTargetId(const std::string& targetId)
{
    const auto parsed = parseAutomationTargetId(targetId);
    AutomationLaneSnapshot lane;
    lane.targetId = targetId;
    lane.label = parsed.paramId.empty() ? targetId : parsed.paramId;
    lane.effectIndex = parsed.effectIndex;
    lane.paramId = parsed.paramId;
    if (parsed.kind == "mix" && lowerAscii(trimmed(parsed.mixParam)) == "gain")
        lane.max = 3.0;
    return lane;
}

} // namespace tramelo
