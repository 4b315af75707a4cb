#pragma once

#include "app/core/json_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// One slot of a saved effect chain.
struct EffectSnapshot
{
    std::string runtimeInstanceId;   // the engine's instance while loaded; never saved
    std::string effectId;            // a built-in effect's display name or a plug-in's id or path
    std::string displayName;
    std::string pluginOrigin;        // "third_party", "tramelo" or empty
    bool bypassed = false;
    Json params = Json::object();
    std::string stateBase64;

    // An origin given blank is derived from the effect id.
    static EffectSnapshot make(std::string effectId, bool bypassed, Json params, std::string displayName = {},
                               std::string_view pluginOrigin = {}, std::string stateBase64 = {});

    Json toJson() const;

    // "effectId" (string), "bypassed" (boolean) and "params" (object) are
    // required; anything else fails with JsonDecodeError.
    static EffectSnapshot fromJson(const Json& object);

    bool operator==(const EffectSnapshot&) const = default;
};

using EffectChain = std::vector<EffectSnapshot>;

Json effectChainToJson(const EffectChain& effects);

// A required list whose entries must all be effect objects.
EffectChain requiredEffectChainField(const Json& object, std::string_view key);

} // namespace tramelo
