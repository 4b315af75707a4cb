#include "app/models/master_effects_snapshot.h"

#include "app/core/json_fields.h"

namespace tramelo
{

Json MasterEffectsSnapshot::toJson() const
{
    Json object = Json::object();
    object["effects"] = effectChainToJson(effects);
    return object;
}

MasterEffectsSnapshot MasterEffectsSnapshot::fromJson(const Json& object)
{
    requireObject(object, "The master effect chain");
    return { requiredEffectChainField(object, "effects") };
}

} // namespace tramelo
