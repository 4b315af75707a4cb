#pragma once

#include <string>
#include <string_view>

namespace tramelo
{

// Where an effect or instrument id comes from: "third_party" for hosted
// plug-ins (by the id's form), "tramelo" for other ids, empty for no id.
std::string pluginOriginForId(std::string_view id);

} // namespace tramelo
