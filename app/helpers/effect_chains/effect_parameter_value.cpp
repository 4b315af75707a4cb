#include "app/helpers/effect_chains/effect_parameter_value.h"

#include <cstdint>
#include <string>

namespace tramelo
{

std::optional<embedding::EncodableValue> effectParameterValue(const Json& value)
{
    if (value.is_boolean())
        return embedding::EncodableValue(value.get<bool>());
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
    if (value.is<std::int32_t>())
        return value.as<std::int32_t>();
    if (value.is<std::int64_t>())
        return value.as<std::int64_t>();
    if (value.is<double>())
        return value.as<double>();
    return nullptr;
}

} // namespace tramelo
