#pragma once

#include "app/helpers/media/sample_duration_cache.h"
#include "embedding/async/run_on_worker.h"
#include "tests/app/screens/audio_editor/wav_file_layout.h"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace tramelo::testing
{

// An intact RIFF WAVE file's length in seconds from its header: the RIFF
// size matches the file, and the format and data chunks lie whole inside it.
// None for anything else.
inline std::optional<double> intactWavSeconds(const std::filesystem::path& file)
{
    const auto layout = readWavFileLayout(file);
    if (! layout.has_value() || ! layout->intact || layout->byteRate == 0 || layout->dataBytes == 0)
        return std::nullopt;
    return static_cast<double>(layout->dataBytes) / layout->byteRate;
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
