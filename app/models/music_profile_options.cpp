/*
 * Finds the English label of a profile identifier by a linear scan; a missing id becomes empty
 * text, which matches no option.
 */
#include "app/models/music_profile_options.h"

#include "app/core/text_units.h"

#include <algorithm>

namespace tramelo
{

std::string musicProfileLabel(const std::optional<std::string>& id)
{
    const auto key = lowerAscii(trimmed(id.value_or(std::string())));
    for (const auto& option : musicProfileOptions)
        if (option.id == key)
            return std::string(option.label);
    return {};
}

} // namespace tramelo
