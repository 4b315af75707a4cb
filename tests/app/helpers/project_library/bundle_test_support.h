#pragma once

#include "app/core/zip_archive.h"
#include "embedding/installed_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tramelo::testing
{

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The regular files below a folder: relative path to content.
inline std::map<std::string, std::string> filesUnder(const std::filesystem::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    {
        if (! entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// A short sine tone as FLAC at 44.1 kHz, made by the media tool once per
// length and process: tests ask for the same tone again and again, and each
// start of the tool costs more than the test around it.
inline std::string makeFlacTone(const std::filesystem::path& scratch, double seconds = 0.2)
{
    static std::map<double, std::string> made;
    if (const auto found = made.find(seconds); found != made.end())
        return found->second;
    const auto file = scratch / "tone.flac";
    const auto ran = runInstalledProgram({ "ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                                           "-c:a", "flac", file.string() },
                                         30000,
                                         false);
    EXPECT_TRUE(ran.has_value()) << "ffmpeg could not make a FLAC fixture";
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (ran.has_value())
        made.emplace(seconds, bytes);
    return bytes;
}

// The sample rate in a canonical WAV header (bytes 24..27).
inline std::uint32_t wavSampleRate(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string header(64, '\0');
    in.read(header.data(), 64);
    if (header.compare(0, 4, "RIFF") != 0 || header.compare(8, 4, "WAVE") != 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(header.data());
    return p[24] | (p[25] << 8) | (p[26] << 16) | (static_cast<std::uint32_t>(p[27]) << 24);
}

} // namespace tramelo::testing
