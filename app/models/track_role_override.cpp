/*
 * Maps free role text to one of six roles or to empty text through a fixed alias table.
 */
#include "app/models/track_role_override.h"

#include "app/core/text_units.h"

#include <array>
#include <utility>

namespace tramelo
{

std::string normalizeTrackRoleOverride(std::string_view text)
{
    // Aliases must be written in lower case, because the key is lowered before comparing. The six
    // roles are listed as their own aliases, so normalising twice changes nothing.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> roles { {
        { "vocal", "vocals" }, { "vox", "vocals" }, { "lead_vocal", "vocals" }, { "lead vocals", "vocals" },
        { "drum", "drums" }, { "percussion", "drums" },
        { "keys", "synth" }, { "piano", "synth" }, { "keyboard", "synth" },
        { "vocals", "vocals" }, { "drums", "drums" }, { "bass", "bass" }, { "guitar", "guitar" },
        { "synth", "synth" }, { "other", "other" },
    } };
    // "auto", "automatic" and unknown roles all mean automatic: the empty text.
    const auto key = lowerAscii(trimmedView(text));
    // " Vox " becomes "vox" and returns "vocals".
    for (const auto& [alias, role] : roles)
        if (key == alias)
            return std::string(role);
    return {};
}

} // namespace tramelo
