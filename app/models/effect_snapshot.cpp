#include "app/models/effect_snapshot.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/plugin_origin.h"
#include "app/models/record_list.h"

#include <atomic>

namespace tramelo
{

EffectSlotIdentity newEffectSlotIdentity() noexcept
{
    static std::atomic<EffectSlotIdentity> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

bool EffectSnapshot::operator==(const EffectSnapshot& other) const
{
    return runtimeInstanceId == other.runtimeInstanceId && effectId == other.effectId && displayName == other.displayName
        && pluginOrigin == other.pluginOrigin && bypassed == other.bypassed && params == other.params
        && stateBase64 == other.stateBase64;
}

EffectSnapshot EffectSnapshot::make(std::string effectId, bool bypassed, Json params, std::string displayName,
                                    std::string_view pluginOrigin, std::string stateBase64)
{
    EffectSnapshot effect;
    effect.pluginOrigin = isBlank(pluginOrigin) ? pluginOriginForId(effectId) : trimmed(pluginOrigin);
    effect.effectId = std::move(effectId);
    effect.bypassed = bypassed;
    effect.params = std::move(params);
    effect.displayName = std::move(displayName);
    effect.stateBase64 = std::move(stateBase64);
    return effect;
}

Json EffectSnapshot::toJson() const
{
    Json object = Json::object();
    object["effectId"] = effectId;
    if (! isBlank(displayName))
        object["displayName"] = trimmed(displayName);
    if (! pluginOrigin.empty())
        object["pluginOrigin"] = pluginOrigin;
    object["bypassed"] = bypassed;
    object["params"] = params;
    if (! isBlank(stateBase64))
        object["stateBase64"] = trimmed(stateBase64);
    return object;
}

EffectSnapshot EffectSnapshot::fromJson(const Json& object)
{
    requireObject(object, "An effect");
    const auto effectId = stringField(object, "effectId");
    if (! effectId.has_value())
        failDecode("effectId", "a string");
    const auto bypassed = boolField(object, "bypassed");
    if (! bypassed.has_value())
        failDecode("bypassed", "a boolean");
    const auto* params = objectField(object, "params");
    if (params == nullptr)
        failDecode("params", "an object");

    return make(*effectId, *bypassed, *params, trimmed(stringField(object, "displayName").value_or("")),
                stringField(object, "pluginOrigin").value_or(""),
                trimmed(stringField(object, "stateBase64").value_or("")));
}

Json effectChainToJson(const EffectChain& effects)
{
    return recordListToJson(effects);
}

EffectChain requiredEffectChainField(const Json& object, std::string_view key)
{
    if (arrayField(object, key) == nullptr)
        failDecode(key, "a list");
    return recordListField<EffectSnapshot>(object, key);
}

} // namespace tramelo
