#pragma once

#include "app/widgets/effects_panel/effect_parameter_helpers.h"

#include <initializer_list>
#include <utility>

namespace tramelo::testing
{

// A parameter description from key and value pairs.
inline widgets::ParameterDescription describeParameter(std::initializer_list<std::pair<const char*, embedding::EncodableValue>> entries)
{
    widgets::ParameterDescription description;
    for (const auto& [key, value] : entries)
        description[embedding::EncodableValue(key)] = value;
    return description;
}

} // namespace tramelo::testing
