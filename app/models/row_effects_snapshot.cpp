/*
 * Saves one row's effect chain together with its index and row id, and reads the three back.
 */
#include "app/models/row_effects_snapshot.h"

#include "app/core/json_fields.h"

namespace tramelo
{

Json RowEffectsSnapshot::toJson() const
{
    Json object = Json::object();
    object["row"] = row;
    object["rowId"] = rowId;
    object["effects"] = effectChainToJson(effects);
    return object;
}

RowEffectsSnapshot RowEffectsSnapshot::fromJson(const Json& object)
{
    requireObject(object, "A row effect chain");
    RowEffectsSnapshot snapshot;
    // A missing index reads as 0 and a missing id as -1; the chain has no such fallback here.
    snapshot.row = integerField(object, "row").value_or(0);
    snapshot.rowId = integerField(object, "rowId").value_or(-1);
    snapshot.effects = requiredEffectChainField(object, "effects");
    return snapshot;
}

} // namespace tramelo
