#include "app/screens/audio_editor/audio_import/audio_import_copy.h"

#include "app/screens/audio_editor/transport/file_name_stems.h"

#include "app/core/file_system.h"
#include "app/core/text_units.h"
#include "app/ffmpeg/media_conversion.h"
#include "app/helpers/project_manager.h"
#include "embedding/folder_entry_name.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
constexpr std::uint32_t importSampleRate = 48000;

// The display stem as a name directly in the audio folder: a decoded source
// name may hold separators, and stored references split at either kind, so a
// "/" would leave the folder and a backslash would name another file on
// reopening. Malformed bytes take the U+FFFD the document stores for them.
// White space a decoded escape put at the start goes too: stored names are
// read trimmed, so a copy named " Kick.wav" would load as missing and then
// be cleaned up as a file nothing names.
std::string copyFileStem(std::string stem)
{
    std::replace_if(stem.begin(), stem.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }, '_');
    stem = withMalformedUtf8Replaced(stem);
    const auto kept = trimmedView(stem);
    const auto leading = static_cast<std::size_t>(kept.data() - stem.data());
    return stem.substr(leading);
}

std::uint32_t fnv1aOverUtf16(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    const auto mix = [&hash](std::uint32_t unit) {
        hash ^= unit;
        hash *= 16777619u;
    };
    for (std::size_t at = 0; at < text.size();)
    {
        const auto point = decodeUtf8At(text, at);
        at += point.byteLength;
        if (point.codePoint >= 0x10000)
        {
            const auto offset = point.codePoint - 0x10000;
            mix(0xD800 + (offset >> 10));
            mix(0xDC00 + (offset & 0x3FF));
        }
        else
            mix(point.codePoint);
    }
    return hash;
}

// "<anything>__<8 hex digits>.wav": the form aiLibraryImportedAudioPath gives,
// which a library import takes as its own copy when a file has it.
bool hasLibraryCopyForm(const std::string& name)
{
    constexpr std::string_view suffix = ".wav";
    constexpr std::size_t digits = 8;
    if (name.size() < 2 + digits + suffix.size() || ! name.ends_with(suffix))
        return false;
    const auto at = name.size() - suffix.size() - digits;
    return name.compare(at - 2, 2, "__") == 0
        && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}
} // namespace

std::string displayStemForFilePath(const fs::path& file)
{
    // The one display stem (percent escapes only: a '+' stays a '+').
    const auto text = file.string();
    return displayStemForFilePath(std::string_view(text));
}

fs::path chooseImportCopyPath(const fs::path& audioFolder, const std::string& displayStem, const AudioFolderNamesInUse& inUse)
{
    const auto stem = copyFileStem(displayStem);
    return firstFreeAudioFilePath(
        audioFolder,
        [&stem](std::int64_t counter) -> std::optional<std::string> {
            auto name = ProjectManager::numberedAudioFileName(stem, counter, ".wav");
            // A library import of some other file would take this copy for its own.
            if (hasLibraryCopyForm(name))
                return std::nullopt;
            return name;
        },
        inUse);
}

fs::path aiLibraryImportedAudioPath(const fs::path& audioFolder, const fs::path& source)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(fnv1aOverUtf16(source.lexically_normal().string())));
    return audioFolder / folderEntryName(copyFileStem(displayStemForFilePath(source)), std::string("__") + digits + ".wav");
}

std::string nextRecordingName(const std::function<bool(const std::string&)>& clipNamed,
                              const std::function<std::string(std::string_view)>& translate)
{
    const auto pattern = translate("Recording {number}");
    for (std::int64_t number = 1;; ++number)
    {
        auto name = juce::String::fromUTF8(pattern.c_str()).replace("{number}", juce::String(number)).toStdString();
        if (! clipNamed(name))
            return name;
    }
}

ImportConversion convertForImport(const fs::path& source, const fs::path& destination)
{
    // The format comes from the bytes, not the name: a picked file may be called anything.
    const auto input = MediaToolInput::openByContent(source);
    if (! input.has_value())
        return ImportConversion::unreadable;
    const auto result = MediaConversion::toPcm16Wav(*input, destination, importSampleRate, MediaConversion::expansionCap);
    if (result.writeErrorNumber != 0)
        throw FileSystemError("Could not write the imported copy", destination, result.writeErrorNumber);
    if (result.outcome == MediaConversionOutcome::overBudget)
        return ImportConversion::tooLong;
    return result.outcome == MediaConversionOutcome::converted ? ImportConversion::converted : ImportConversion::unreadable;
}

} // namespace tramelo
