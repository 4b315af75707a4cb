/*
 * Saves and reads track groups and finds the group a row leads. The order of rowIds carries
 * meaning, since the first entry is the lead row, so reading keeps the stored order.
 */
#include "app/models/track_group.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/record_list.h"

namespace tramelo
{

Json TrackGroup::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["name"] = name;
    object["color"] = color;
    object["rowIds"] = rowIds;
    object["gain"] = gain;
    object["pan"] = pan;
    object["muted"] = muted;
    object["soloed"] = soloed;
    object["collapsed"] = collapsed;
    object["effects"] = effectChainToJson(effects);
    return object;
}

TrackGroup TrackGroup::fromJson(const Json& object)
{
    requireObject(object, "A track group");
    TrackGroup group;
    group.id = trimmed(stringField(object, "id").value_or(""));
    // Only a missing name becomes "Group"; a stored blank one is kept as empty text.
    group.name = trimmed(stringField(object, "name").value_or("Group"));
    group.color = integerField(object, "color").value_or(0);
    // Of the entries 3, -1, "4" and 0, the result is 3 and 0: the text is skipped and the negative
    // dropped. If the first entry is dropped, the next kept one leads the group.
    if (const auto* rowIds = arrayField(object, "rowIds"))
        for (const auto& entry : *rowIds)
            if (entry.is_number())
                if (const auto rowId = integerFromNumber(entry); rowId >= 0)
                    group.rowIds.push_back(rowId);
    group.gain = numberField(object, "gain").value_or(2.0);
    group.pan = numberField(object, "pan").value_or(0.5);
    group.muted = trueField(object, "muted");
    group.soloed = trueField(object, "soloed");
    group.collapsed = trueField(object, "collapsed");
    group.effects = objectRecordListField<EffectSnapshot>(object, "effects");
    return group;
}

const TrackGroup* trackGroupLedBy(const std::vector<TrackGroup>& groups, std::int64_t rowId)
{
    if (rowId < 0)
        return nullptr;
    // The result points into the caller's vector, so it must not be used after that vector
    // changes. The first match wins.
    for (const auto& group : groups)
        if (! group.rowIds.empty() && group.rowIds.front() == rowId)
            return &group;
    return nullptr;
}

} // namespace tramelo
