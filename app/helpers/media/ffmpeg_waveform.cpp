/*
 * Turns an audio file into a row of loudness bars: one step decodes it to raw samples on disk, the
 * next sums their squares bar by bar in a single pass. Both run in one worker job that owns its
 * copy of the path. An input that cannot be opened, or a decode that leaves no file, ends in an
 * empty list.
 */
#include "app/helpers/media/ffmpeg_waveform.h"

#include "app/ffmpeg/media_conversion.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/media_tool_input.h"
#include "embedding/private_folder.h"
#include "embedding/regular_file_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
constexpr std::size_t readBlockBytes = 64 * 1024;

// The decode's folder goes however the extraction ends.
class ScratchFolder
{
public:
    ScratchFolder() : path(private_folder::createUniqueFolder(private_folder::cacheFolder(), "waveform_")) {}
    ~ScratchFolder()
    {
        // With an error code a failed removal is not thrown, which from a destructor would end the
        // process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path path;
};

std::vector<double> waveformOfFile(const fs::path& file)
{
    const auto input = MediaToolInput::open(file);
    if (! input.has_value())
        return {};
    // Outlives the reader made in the return below, so the folder goes only after the samples are
    // read.
    const ScratchFolder scratch;
    const auto raw = scratch.path / "decoded.raw";
    // The tool's verdict is not needed: a failed decode leaves no file.
    MediaConversion::run(*input, { "-v", "error" }, { "-ac", "1", "-ar", "8000", "-f", "s16le" }, raw,
                         MediaConversion::expansionCap);
    std::error_code error;
    if (! fs::is_regular_file(raw, error))
        return {};
    return normalizedWaveformOfPcm16(RegularFileReader(raw));
}
} // namespace

std::vector<double> normalizedWaveformOfPcm16(const RegularFileReader& raw)
{
    const std::uint64_t count = raw.size() / 2;
    if (count == 0)
        return {};
    std::array<double, exportWaveformBarCount> squares {};
    std::array<std::uint64_t, exportWaveformBarCount> ends {};
    // Exclusive ends. Multiplying first spreads the remainder: 100 samples end bar 23 at 100 * 24
    // / 96 = 25.
    for (int i = 0; i < exportWaveformBarCount; ++i)
        ends[static_cast<std::size_t>(i)] = count * static_cast<std::uint64_t>(i + 1) / exportWaveformBarCount;

    std::vector<char> block(readBlockBytes);
    std::uint64_t sample = 0;
    std::size_t slice = 0;
    while (sample < count)
    {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(readBlockBytes, (count - sample) * 2));
        // The offset follows whole samples, so a byte left over by an odd-length read is read
        // again.
        const auto got = raw.readAt(sample * 2, block.data(), wanted);
        if (got < 2)
            break;
        for (std::size_t at = 0; at + 1 < got; at += 2, ++sample)
        {
            // A loop, since bars can be empty: with 48 samples ends[0] is 0, and sample 0 goes to
            // bar 1.
            while (slice + 1 < ends.size() && sample >= ends[slice])
                ++slice;
            // Unsigned bytes keep a low byte of 0x80 from sign-extending over the high one.
            const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(block[at])
                                                         | (static_cast<unsigned char>(block[at + 1]) << 8));
            const double value = static_cast<double>(static_cast<std::int16_t>(bits)) / 32768.0;
            squares[slice] += value * value;
        }
    }

    std::vector<double> bars(exportWaveformBarCount, 0.0);
    for (std::size_t i = 0; i < bars.size(); ++i)
    {
        const std::uint64_t start = i == 0 ? 0 : ends[i - 1];
        // An empty bar stays 0 and avoids a division by zero.
        if (ends[i] <= start)
            continue;
        const double rms = std::clamp(std::sqrt(squares[i] / static_cast<double>(ends[i] - start)), 0.0, 1.0);
        // An RMS of 0.1 gives 0.4; from 0.25 up the bar is full.
        bars[i] = std::min(4.0 * rms, 1.0);
    }
    return bars;
}

async::Task<std::vector<double>> extractNormalizedWaveformWithFfmpeg(fs::path file)
{
    return async::runOnWorker("export waveform", [file = std::move(file)] { return waveformOfFile(file); });
}

} // namespace tramelo
