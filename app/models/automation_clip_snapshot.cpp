#include "app/models/automation_clip_snapshot.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "embedding/common/checked_clamp.h"

#include <cmath>

namespace tramelo
{

namespace
{

Json optionalText(const std::optional<std::string>& text)
{
    return text.has_value() ? Json(*text) : Json(nullptr);
}

std::string roundedText(double value)
{
    // Half away from zero, saturated like every other number-to-integer read.
    return std::to_string(integerFromNumber(Json(std::round(value))));
}

} // namespace

Json AutomationClipSnapshot::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["targetId"] = targetId;
    object["label"] = optionalText(label);
    object["patternId"] = optionalText(patternId);
    object["row"] = row;
    object["lane"] = lane;
    object["startMs"] = startMs;
    object["lengthMs"] = lengthMs;
    object["muted"] = muted;
    object["points"] = automationPointsToJson(points);
    return object;
}

AutomationClipSnapshot AutomationClipSnapshot::fromJson(const Json& object)
{
    requireObject(object, "An automation clip");
    AutomationClipSnapshot clip;
    clip.targetId = trimmed(textField(object, "targetId").value_or(""));
    if (clip.targetId.empty())
        clip.targetId = "volume";
    clip.startMs = numberField(object, "startMs").value_or(0.0);
    clip.lengthMs = numberField(object, "lengthMs").value_or(1000.0);

    clip.id = "clip_" + clip.targetId + "_" + roundedText(clip.startMs);
    if (const auto id = stringField(object, "id"); id.has_value() && ! isBlank(*id))
        clip.id = trimmed(*id);

    clip.label = trimmed(stringField(object, "label").value_or(""));
    clip.patternId = trimmed(stringField(object, "patternId").value_or(""));
    clip.row = integerField(object, "row").value_or(0);
    clip.lane = checkedClamp<std::int64_t>(integerField(object, "lane").value_or(0), 0, 1048576);
    clip.muted = boolField(object, "muted").value_or(false);
    clip.points = automationPointsField(object, "points");
    return clip;
}

} // namespace tramelo
