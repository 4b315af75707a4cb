/*
 * Builds file-name stems and display names from text that may hold separators, percent escapes or
 * non-ASCII bytes. The display stem starts from the display name, so escapes are decoded before
 * the extension is cut.
 */
#include "app/screens/audio_editor/transport/file_name_stems.h"

#include "app/core/text_units.h"

namespace tramelo
{
namespace
{

// "My Kick (2)" becomes "my_kick_2_" in the loop and "my_kick_2" after trimming.
std::string cleanedStemPart(std::string_view text)
{
    std::string cleaned;
    for (const char raw : text)
    {
        const char c = (raw >= 'A' && raw <= 'Z') ? static_cast<char>(raw - 'A' + 'a') : raw;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            cleaned += c;
        else if (cleaned.empty() || cleaned.back() != '_')
            cleaned += '_';
    }
    // Runs are already collapsed, so one character at each end is enough.
    if (! cleaned.empty() && cleaned.front() == '_')
        cleaned.erase(0, 1);
    if (! cleaned.empty() && cleaned.back() == '_')
        cleaned.pop_back();
    return cleaned;
}

} // namespace

std::string safeSamplerStem(std::string_view clipId, std::string_view name)
{
    auto stem = cleanedStemPart(name);
    if (stem.empty())
        stem = "sample";
    const auto id = cleanedStemPart(clipId);
    return "sampler_" + stem + (id.empty() ? std::string() : "_" + id);
}

std::string displayNameForFilePath(std::string_view path)
{
    // Stored references may come from a system that separates with backslashes.
    const auto slash = path.find_last_of("/\\");
    auto name = trimmed(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (name.empty())
        name = trimmed(path);
    // Decoded after the path is split, so an escaped slash in "a%2Fb.wav" does not cut the name.
    if (auto decoded = percentDecodedUtf8(name); decoded && ! decoded->empty())
        return *decoded;
    return name;
}

std::string displayStemForFilePath(std::string_view path)
{
    auto name = displayNameForFilePath(path);
    const auto dot = name.find_last_of('.');
    // Only the last extension goes: "take.old.wav" becomes "take.old".
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    return name;
}

} // namespace tramelo
