#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tramelo
{

// Tells saved slots apart: every snapshot made gets a new one, copies keep it,
// so two slots with equal fields stay two slots. Never saved.
using EffectSlotIdentity = std::uint64_t;
EffectSlotIdentity newEffectSlotIdentity() noexcept;

// One slot of a saved effect chain. Saved slots are replaced, never edited;
// only the runtime instance id is rebound after a restore.
struct EffectSnapshot
{
    EffectSlotIdentity identity = newEffectSlotIdentity();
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

    // By content; the identity is not compared (see sameSlotIdentity).
    bool operator==(const EffectSnapshot& other) const;
};

inline bool sameSlotIdentity(const EffectSnapshot& a, const EffectSnapshot& b) noexcept
{
    return a.identity == b.identity;
}

// Saved slots by identity: an equal-looking slot is another member.
class EffectSlotSet
{
public:
    void insert(const EffectSnapshot& slot) { identities.insert(slot.identity); }
    void erase(const EffectSnapshot& slot) { identities.erase(slot.identity); }
    bool contains(const EffectSnapshot& slot) const { return identities.contains(slot.identity); }
    bool empty() const noexcept { return identities.empty(); }
    std::size_t size() const noexcept { return identities.size(); }
    void clear() noexcept { identities.clear(); }
    // Keeps only the members the predicate accepts.
    template <typename Keep>
    void retainIdentities(Keep keep)
    {
        std::erase_if(identities, [&](EffectSlotIdentity identity) { return ! keep(identity); });
    }

private:
    std::unordered_set<EffectSlotIdentity> identities;
};

using EffectChain = std::vector<EffectSnapshot>;

Json effectChainToJson(const EffectChain& effects);

// A required list whose entries must all be effect objects.
EffectChain requiredEffectChainField(const Json& object, std::string_view key);

} // namespace tramelo
