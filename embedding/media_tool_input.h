#pragma once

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

// True when the path itself is a regular file. Checked with lstat before
// anything opens it: a FIFO would block the opener for ever, and a link may
// lead out of the folder the path was confined to.
bool isPlainRegularFile(const std::filesystem::path& path);

// The input format the tool is told to use for a file, from its extension
// (compared without case); none for an extension it is never given.
std::optional<std::string> mediaInputFormat(const std::filesystem::path& path);

// "-protocol_whitelist" "file" "-f" <format> "-i" "file:<absolute path>", or
// none when the path is not a plain regular file or its format is unknown.
std::optional<std::vector<std::string>> mediaInputArguments(const std::filesystem::path& path);

} // namespace tramelo
