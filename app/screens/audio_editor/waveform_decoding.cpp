/*
 * Turns an audio file into peak values for drawing, at two scales: an overview that squeezes the
 * whole source into a given number of points, and a detail tile with one peak for each decoded
 * frame. Both have FFmpeg write raw stereo 16-bit samples at 8000 Hz into a scratch folder, then
 * read that file back as magnitudes within 0..1. A refused source or a failed conversion is logged
 * and gives an empty optional. toolDecoders packs the two extractors for callers.
 */
#include "app/screens/audio_editor/waveform_decoding.h"

#include "app/core/debug_log.h"
#include "app/core/private_folder.h"
#include "app/core/text_units.h"
#include "app/ffmpeg/media_conversion.h"
#include "app/screens/audio_editor/media_log_lines.h"
#include "embedding/media_tool_input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tramelo::waveform_decoding
{
namespace
{
// Two channels of two bytes each. It must match the "-ac 2" and "s16le" arguments below, or frames
// would be cut at the wrong bytes.
constexpr std::size_t bytesPerFrame = 4;

// A fresh private folder for one decode, removed with its contents when done.
class DecodeFolder
{
public:
    DecodeFolder() : folder(private_folder::createUniqueFolder(private_folder::cacheFolder(), "waveform-")) {}
    ~DecodeFolder()
    {
        // The error_code form reports a failed removal instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other one still reads
    // from it.
    DecodeFolder(const DecodeFolder&) = delete;
    DecodeFolder& operator=(const DecodeFolder&) = delete;

    std::filesystem::path file(const std::string& name) const { return folder / name; }

private:
    std::filesystem::path folder;
};

// Seconds with six decimals, as the FFmpeg time arguments take them: 1500 ms becomes "1.500000".
std::string fixedSeconds(double milliseconds)
{
    std::array<char, 64> text {};
    std::snprintf(text.data(), text.size(), "%.6f", milliseconds / 1000.0);
    return text.data();
}

double sampleMagnitude(const unsigned char* bytes) noexcept
{
    // Puts the little-endian pair together whatever the host's byte order, then reads it as
    // signed: bytes 00 C0 make 0xC000, which is -16384 and gives 0.5. Dividing by 32768 lets the
    // most negative sample reach exactly 1.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
    return std::clamp(std::abs(static_cast<double>(value)) / 32768.0, 0.0, 1.0);
}

// The louder channel counts, not the mean, so channels in opposite phase don't cancel out.
double frameMagnitude(const unsigned char* frame) noexcept
{
    return std::max(sampleMagnitude(frame), sampleMagnitude(frame + 2));
}

// A size that can't be read becomes 0, which overviewPeaksFromRaw answers with an empty optional.
std::uintmax_t fileSize(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

std::string fileName(const std::filesystem::path& path) { return path.filename().string(); }
} // namespace

double overviewDurationSec(std::chrono::microseconds sourceLength)
{
    // The integer division drops what is below a millisecond: 1,999 microseconds give 0.001 s.
    // Zero and negative lengths also give 0.001.
    return std::max(0.001, static_cast<double>(sourceLength.count() / 1000) / 1000.0);
}

// 150 points a second within the overview limits: ten seconds ask for 1500. The clamp comes before
// the cast, so a very long source can't overflow the int.
int overviewPointCount(std::chrono::microseconds sourceLength)
{
    const auto points = std::round(overviewDurationSec(sourceLength) * 150.0);
    return static_cast<int>(std::clamp(points, double { minOverviewPoints }, double { maxOverviewPoints }));
}

// True for an empty list as well. One 16-bit step is about 0.00003, so peaks of up to three steps
// still count as zero.
bool isAllZeroWaveform(const std::vector<double>& values)
{
    return std::none_of(values.begin(), values.end(), [](double value) { return std::abs(value) > 0.0001; });
}

// Applies no gain: it limits values to -1..1 and turns NaN into 0. NaN needs its own test because
// std::clamp would let it through.
std::vector<double> amplifyAndCapWaveform(std::vector<double> values)
{
    for (auto& value : values)
        value = std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
    return values;
}

std::optional<std::vector<double>> overviewPeaksFromRaw(std::istream& in, std::uintmax_t bytes, int pointCount)
{
    if (! in || bytes < 2 || pointCount <= 0)
        return std::nullopt;
    const auto frames = static_cast<std::int64_t>(bytes / bytesPerFrame);
    const auto points = static_cast<std::int64_t>(pointCount);
    std::vector<double> peaks(static_cast<std::size_t>(pointCount), 0.0);

    // Walk the frames once; point i ends where point i + 1 begins.
    std::int64_t point = 0;
    // Multiplying before dividing spreads the remainder over the points: 10 frames over 4 points
    // end at 2, 5, 7 and 10.
    const auto pointEnd = [&](std::int64_t i) { return std::min(frames, (i + 1) * frames / points); };
    std::vector<unsigned char> block(bytesPerFrame * 16384);
    std::int64_t frame = 0;
    while (frame < frames)
    {
        const auto wanted = std::min<std::int64_t>(frames - frame, static_cast<std::int64_t>(block.size() / bytesPerFrame));
        in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(wanted * bytesPerFrame));
        // Only whole frames count. If the stream ends before the size it was given, the points not
        // reached keep their 0.
        const auto got = static_cast<std::int64_t>(in.gcount()) / static_cast<std::int64_t>(bytesPerFrame);
        if (got <= 0)
            break;
        for (std::int64_t j = 0; j < got; ++j, ++frame)
        {
            // A loop, not a single step, because with fewer frames than points some ranges are
            // empty: 2 frames over 4 points end at 0, 1, 1 and 2, so points 0 and 2 stay at 0.
            while (point < points && frame >= pointEnd(point))
                ++point;
            if (point >= points)
                break;
            auto& peak = peaks[static_cast<std::size_t>(point)];
            peak = std::max(peak, frameMagnitude(block.data() + j * static_cast<std::int64_t>(bytesPerFrame)));
        }
    }
    return amplifyAndCapWaveform(std::move(peaks));
}

std::vector<float> framePeaksFromRaw(std::span<const unsigned char> raw)
{
    const auto frames = raw.size() / bytesPerFrame;
    std::vector<float> peaks;
    peaks.reserve(frames);
    for (std::size_t frame = 0; frame < frames; ++frame)
        peaks.push_back(static_cast<float>(frameMagnitude(raw.data() + frame * bytesPerFrame)));
    return peaks;
}

std::optional<std::vector<double>> extractWaveformDataNow(const std::filesystem::path& source, int pointCount,
                                                          double durationSec)
{
    (void) durationSec;   // the expected frame count would only cancel out of the point ranges
    const auto input = MediaToolInput::open(source);
    if (! input.has_value())
    {
        debugPrint("Waveform source is not a local audio file: " + fileName(source));
        return std::nullopt;
    }
    const DecodeFolder work;
    const auto output = work.file("wf_" + std::to_string(pointCount) + ".raw");
    // The whole source is decoded, so only the expansion bound limits the scratch file.
    const auto converted = MediaConversion::run(*input, { "-hide_banner", "-nostdin" },
                                                { "-ac", "2", "-ar", "8000", "-f", "s16le" }, output,
                                                MediaConversion::expansionCap);
    const auto& session = converted.session;
    if (converted.outcome == MediaConversionOutcome::converted)
    {
        // Declared after the folder, so the stream is closed before the folder and this file are
        // removed.
        std::ifstream raw(output, std::ios::binary);
        return overviewPeaksFromRaw(raw, fileSize(output), pointCount);
    }

    debugPrint("Waveform FFmpeg failed for " + fileName(source) + " with code "
               + std::to_string(session.returnCode.value_or(1)) + ": " + lastMediaLogLines(mediaLogLines(session)));
    return std::nullopt;
}

std::optional<WaveformDetailTile> extractWaveformDetailTileNow(const WaveformDetailTileRequest& request)
{
    const auto durationMs = request.durationMs();
    const auto& path = request.source.path;
    // The negated comparison also turns away a NaN duration.
    if (! (durationMs > 0.0) || durationMs > WaveformDetailTileRequest::tileMs
        || isBlank(path))
        return std::nullopt;
    // Built outside the try block because the handler's log line needs both.
    const auto name = fileName(path);
    const auto tileText = std::to_string(request.tileIndex);
    try
    {
        const auto input = MediaToolInput::open(path);
        if (! input.has_value())
        {
            debugPrint("Waveform detail extraction failed for " + name + " tile " + tileText + ": not a local audio file");
            return std::nullopt;
        }
        // Bounds the output to the frames the duration needs plus one. At 8000 frames a second,
        // 250.05 ms needs 2000.4, rounded up to 2001, so largest is 2002 * 4 = 8008 bytes.
        // sampleRate has to agree with the "-ar" argument.
        const auto expectedFrames = static_cast<std::uintmax_t>(std::ceil(sampleRate * durationMs / 1000.0));
        const auto largest = (expectedFrames + 1) * bytesPerFrame;
        const DecodeFolder work;
        const auto output = work.file("wf_detail_" + tileText + ".raw");
        const auto converted = MediaConversion::run(*input, { "-hide_banner", "-nostdin", "-ss", fixedSeconds(request.startMs()) },
                                                    { "-t", fixedSeconds(durationMs), "-vn", "-ac", "2", "-ar", "8000",
                                                      "-f", "s16le" },
                                                    output, largest);
        if (converted.outcome == MediaConversionOutcome::failed || converted.outcome == MediaConversionOutcome::inputRefused)
        {
            debugPrint("Waveform detail extraction failed for " + name + " tile " + tileText + " with code "
                       + std::to_string(converted.session.returnCode.value_or(1)));
            return std::nullopt;
        }
        // Any other outcome that isn't a finished conversion is given a size over the bound, so
        // the check below rejects it.
        const auto size = converted.outcome == MediaConversionOutcome::converted ? converted.bytesWritten : largest + 1;
        if (size < bytesPerFrame || size > largest)
        {
            debugPrint("Waveform detail output had an invalid bounded size: " + std::to_string(size));
            return std::nullopt;
        }
        // Drops an incomplete last frame: 10 bytes make 2 frames, and 8 bytes are read.
        const auto frames = size / bytesPerFrame;
        std::vector<unsigned char> raw(frames * bytesPerFrame);
        std::ifstream in(output, std::ios::binary);
        in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
        // A file shorter than the reported size gives no tile, rather than one padded with
        // silence.
        if (static_cast<std::uintmax_t>(in.gcount()) != raw.size())
            return std::nullopt;
        return WaveformDetailTile { request.source.key, request.tileIndex, request.startMs(), framePeaksFromRaw(raw) };
    }
    catch (const std::exception& failure)
    {
        debugPrint("Waveform detail extraction failed for " + name + " tile " + tileText + ": " + failure.what());
        return std::nullopt;
    }
}

Decoders toolDecoders()
{
    // Neither function captures anything, so the returned Decoders can be copied and kept freely.
    return { [](const std::string& path, int pointCount, double durationSec) {
                return extractWaveformDataNow(path, pointCount, durationSec);
            },
             [](const WaveformDetailTileRequest& request) { return extractWaveformDetailTileNow(request); } };
}

} // namespace tramelo::waveform_decoding
