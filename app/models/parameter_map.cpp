/*
 * Turns the ordered name and number list into a JSON object and back, dropping entries that are
 * not numbers on reading.
 */
#include "app/models/parameter_map.h"

#include "app/core/json_fields.h"

namespace tramelo
{

Json parameterMapToJson(const ParameterMap& parameters)
{
    Json object = Json::object();
    // A name held twice ends up as one key with the later value.
    for (const auto& [name, value] : parameters)
        object[name] = value;
    return object;
}

ParameterMap parameterMapField(const Json& object, std::string_view key)
{
    ParameterMap parameters;
    if (const auto* map = objectField(object, key))
        for (const auto& [name, value] : map->items())
            if (value.is_number())
                parameters.emplace_back(name, value.get<double>());
    return parameters;
}

} // namespace tramelo
