#include "app/helpers/effect_chains/project_plugin_recovery.h"

#include <exception>

namespace tramelo
{

Json ProjectEffectSlot::toJson() const
{
    return Json { { "snapshot", snapshot.toJson() }, { "liveIndex", liveIndex.has_value() ? Json(*liveIndex) : Json(nullptr) } };
}

std::optional<ProjectEffectSlot> ProjectEffectSlot::fromJson(const Json& object)
{
    if (! object.is_object() || ! object.contains("snapshot"))
        return std::nullopt;
    try
    {
        ProjectEffectSlot slot { EffectSnapshot::fromJson(object["snapshot"]), std::nullopt };
        if (const auto live = object.find("liveIndex"); live != object.end() && live->is_number_integer())
            slot.liveIndex = live->get<std::int64_t>();
        return slot;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

std::vector<ProjectEffectSlot> projectEffectSlots(const EffectChain& chain,
                                                  const std::function<bool(const EffectSnapshot&)>& isUnavailable)
{
    std::vector<ProjectEffectSlot> slots;
    slots.reserve(chain.size());
    std::int64_t next = 0;
    for (const auto& effect : chain)
    {
        if (isUnavailable(effect))
            slots.push_back({ effect, std::nullopt });
        else
            slots.push_back({ effect, next++ });
    }
    return slots;
}

} // namespace tramelo
