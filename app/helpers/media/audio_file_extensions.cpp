#include "app/helpers/media/audio_file_extensions.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tramelo
{

bool isKnownAudioFileExtension(const std::filesystem::path& file)
{
    static constexpr std::array<std::string_view, 11> accepted { ".wav", ".wave", ".mp3", ".flac", ".aif", ".aiff",
                                                                 ".m4a", ".aac", ".ogg", ".opus", ".caf" };
    const auto extension = lowerAscii(file.extension().string());
    return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

} // namespace tramelo
