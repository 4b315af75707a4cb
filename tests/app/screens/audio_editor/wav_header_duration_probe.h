#pragma once

#include "app/helpers/media/sample_duration_cache.h"
#include "embedding/async/run_on_worker.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tramelo::testing
{

// An intact RIFF WAVE file's length in seconds from its header: the RIFF
// size matches the file, and the format and data chunks lie whole inside it.
// None for anything else.
inline std::optional<double> intactWavSeconds(const std::filesystem::path& file)
{
    std::error_code failed;
    const auto size = std::filesystem::file_size(file, failed);
    if (failed || size < 12)
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    const auto le32 = [](const unsigned char* p) {
        return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    };
    unsigned char head[12];
    if (! in.read(reinterpret_cast<char*>(head), 12) || std::string(reinterpret_cast<char*>(head), 4) != "RIFF"
        || std::string(reinterpret_cast<char*>(head) + 8, 4) != "WAVE" || le32(head + 4) + 8ull != size)
        return std::nullopt;
    std::optional<std::uint32_t> byteRate, dataBytes;
    std::uint64_t at = 12;
    while (at + 8 <= size && ! (byteRate.has_value() && dataBytes.has_value()))
    {
        unsigned char chunk[16];
        in.seekg(static_cast<std::streamoff>(at));
        if (! in.read(reinterpret_cast<char*>(chunk), 8))
            return std::nullopt;
        const std::string id(reinterpret_cast<char*>(chunk), 4);
        const auto length = le32(chunk + 4);
        if (at + 8 + length > size)
            return std::nullopt;
        if (id == "fmt ")
        {
            if (length < 16 || ! in.read(reinterpret_cast<char*>(chunk), 16))
                return std::nullopt;
            byteRate = le32(chunk + 8);
        }
        else if (id == "data")
            dataBytes = length;
        at += 8 + length + (length & 1);
    }
    if (! byteRate.has_value() || ! dataBytes.has_value() || *byteRate == 0 || *dataBytes == 0)
        return std::nullopt;
    return static_cast<double>(*dataBytes) / *byteRate;
}

inline async::Task<MediaSession> measureWavOrAskTheTool(SampleDurationCache::Probe tool, std::filesystem::path file)
{
    // Off the message thread, as the tool's run is.
    auto reading = async::runOnWorker("wav header duration", [file] { return intactWavSeconds(file); });
    if (const auto seconds = co_await reading)
    {
        MediaSession session;
        session.toolName = "ffprobe";
        char printed[32];
        std::snprintf(printed, sizeof printed, "%.6f\n", *seconds);
        session.output = printed;
        session.logs.push_back(printed);
        session.returnCode = 0;
        co_return session;
    }
    auto probing = tool(file);
    co_return co_await probing;
}

// The duration probe for editor tests that watch none of it: an intact WAV
// file is measured from its header, as the probing tool reports it, and any
// other file by the tool. Most editor tests add clips of WAV files, and each
// start of the tool costs more than the test around it.
inline SampleDurationCache::Probe wavHeaderDurationProbe()
{
    return [tool = SampleDurationCache::toolProbe()](const std::filesystem::path& file) { return measureWavOrAskTheTool(tool, file); };
}

} // namespace tramelo::testing
