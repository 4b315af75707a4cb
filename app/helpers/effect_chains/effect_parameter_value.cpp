/*
 * Converts parameter values between JSON and the engine's variant type by testing the held kind in
 * turn, with "none" or null for kinds that have no counterpart.
 */
#include "app/helpers/effect_chains/effect_parameter_value.h"

#include <cstdint>
#include <string>

namespace tramelo
{

std::optional<embedding::EncodableValue> effectParameterValue(const Json& value)
{
    if (value.is_boolean())
        return embedding::EncodableValue(value.get<bool>());
    // Integers take this path too: 3 is sent as 3.0, so a whole number doesn't reach the engine as
    // another type.
    if (value.is_number())
        return embedding::EncodableValue(value.get<double>());
    if (value.is_string())
        return embedding::EncodableValue(value.get<std::string>());
    return std::nullopt;
}

Json effectParameterJson(const embedding::EncodableValue& value)
{
    if (value.is<std::string>())
        return value.as<std::string>();
    if (value.is<bool>())
        return value.as<bool>();
    // The two integer widths are separate alternatives of the variant, so each needs its own test.
    if (value.is<std::int32_t>())
        return value.as<std::int32_t>();
    if (value.is<std::int64_t>())
        return value.as<std::int64_t>();
    if (value.is<double>())
        return value.as<double>();
    return nullptr;
}

std::vector<Json> effectParameterDescriptionsJson(const std::vector<embedding::EncodableMap>& parameters)
{
    std::vector<Json> descriptions;
    descriptions.reserve(parameters.size());
    for (const auto& parameter : parameters)
    {
        Json description = Json::object();
        // Entries with other key types are skipped, as a JSON object can only hold text keys.
        for (const auto& [key, value] : parameter)
            if (key.is<std::string>())
                description[key.as<std::string>()] = effectParameterJson(value);
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

} // namespace tramelo
