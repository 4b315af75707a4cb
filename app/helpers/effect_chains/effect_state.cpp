/*
 * Builds the JSON form of one slot by adding keys one after another, leaving out the model plug-in
 * id when empty so that unknown is not shown as a blank id.
 */
#include "app/helpers/effect_chains/effect_state.h"

namespace tramelo
{

Json EffectState::toJson() const
{
    Json object = Json::object();
    object["effectIndex"] = effectIndex;
    object["instanceId"] = instanceId;
    object["effectId"] = effectId;
    if (! modelPluginId.empty())
        object["modelPluginId"] = modelPluginId;
    object["name"] = name;
    object["isBypassed"] = isBypassed;
    Json list = Json::array();
    for (const auto& parameter : parameters)
        list.push_back(parameter);
    object["parameters"] = std::move(list);
    return object;
}

} // namespace tramelo
