#pragma once

#include "embedding/regular_file_reader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// How the media tool may open a file that came from a user (a bundle, a
// project, a picked file). Left to itself the tool chooses the format from the
// file's content and follows whatever protocols that format names, so a file
// called "x.flac" that is really a playlist pulls other files in. Every run on
// such a file therefore names the format its extension promises and allows only
// the file protocol; the engine and the application both build their input
// arguments here.

// The input format the tool is told to use for a file, from its extension
// (compared without case); none for an extension it is never given.
std::optional<std::string> mediaInputFormat(const std::filesystem::path& path);

// The input format from a file's own first bytes, for files whose name says
// nothing reliable (a picked file of any type): WAV, FLAC, MP3, Ogg, AIFF, MP4
// and its kin, ADTS AAC and CAF. None for anything else, text above all.
std::optional<std::string> sniffedMediaInputFormat(const RegularFileReader& file);

// A user's file opened and checked for one run of the media tool. The tool
// reads the descriptor that was checked, never the path: a path swapped after
// its check for a FIFO (which would block the tool for ever) or a link (which
// could lead anywhere) changes nothing. The tool reopens the descriptor
// through /proc, which gives it a position of its own, so formats it must seek
// in still work.
class MediaToolInput
{
public:
    // None when the path is not a regular file when opened (a link, a FIFO, a
    // device or a folder), cannot be opened, or its format is unknown.
    static std::optional<MediaToolInput> open(const std::filesystem::path& path);
    // The same with the format read from the file's content, whatever its name.
    static std::optional<MediaToolInput> openByContent(const std::filesystem::path& path);

    const std::string& format() const noexcept { return inputFormat; }
    // The file itself, for reading its header.
    const RegularFileReader& file() const noexcept { return reader; }
    // The descriptor the tool's process must inherit (runChildProgram).
    int descriptor() const noexcept { return reader.descriptor(); }
    // "-protocol_whitelist" "file" "-f" <format> "-i" "file:/proc/self/fd/<n>".
    std::vector<std::string> arguments() const;

private:
    MediaToolInput(RegularFileReader opened, std::string format);

    RegularFileReader reader;
    std::string inputFormat;
};

} // namespace tramelo
