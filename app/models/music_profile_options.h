#pragma once

// The fixed answers to "what do you use the app for", each an identifier
// stored in the user's profile with an English label. The profile forms show
// the labels through the translation table; analytics send the identifiers.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

struct MusicProfileOption
{
    std::string_view id;
    std::string_view label;
};

// In display order.
inline constexpr std::array<MusicProfileOption, 8> musicProfileOptions { {
    { "producer", "Producer" },
    { "artist", "Artist" },
    { "songwriter", "Songwriter" },
    { "audio_engineer", "Audio engineer" },
    { "student", "Student" },
    { "music_enthusiast", "Music enthusiast" },
    { "beginner", "Beginner" },
    { "music_for_work", "Make music for work" },
} };

// The English label of an identifier (trimmed, lower-cased), empty for an
// unknown one or none. Not translated.
std::string musicProfileLabel(const std::optional<std::string>& id);

} // namespace tramelo
