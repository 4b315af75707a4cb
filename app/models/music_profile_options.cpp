#include "app/models/music_profile_options.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <cctype>

namespace tramelo
{

std::string musicProfileLabel(const std::optional<std::string>& id)
{
    auto key = trimmed(id.value_or(std::string()));
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& option : musicProfileOptions)
        if (option.id == key)
            return std::string(option.label);
    return {};
}

} // namespace tramelo
