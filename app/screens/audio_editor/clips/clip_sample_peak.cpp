/*
 * Finds the loudest sample of a clip's trimmed part as a linear amplitude, by having FFmpeg decode
 * that part and reading the level from its log. The clip is reduced to a file and a time window on
 * the caller's thread, and a worker then runs the tool and parses its lines. Silence, an unusable
 * file and an unreadable result all come back as no value.
 */
#include "app/screens/audio_editor/clips/clip_sample_peak.h"

#include "app/core/debug_log.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/media_log_lines.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/media_tool_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tramelo
{
namespace
{

// Fixed notation with microsecond resolution: 1.5 becomes 1.500000, and a tiny value never gets an
// exponent.
std::string sixDecimals(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

double seconds(std::chrono::microseconds duration)
{
    return static_cast<double>(duration.count()) / 1000000.0;
}

} // namespace

ClipPeakWindow clipPeakWindow(const AudioTrack& clip)
{
    const auto wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(clip.sourceLength);
    // Never below 1 ms, so the clamps below have a valid range even for a source of length zero.
    const auto full = std::max(0.001, static_cast<double>(wholeMs.count()) / 1000.0);
    const auto start = std::clamp(seconds(clip.trimStartRequested), 0.0, full);
    // A start at the very end leaves the lower bound above the upper one: the end then stays at the source's end.
    const auto end = std::min(std::max(seconds(clip.trimEndRequested), start + 0.001), full);
    // For a 10 s source trimmed from 2 to 5 this gives start 2 and length 3. With the start at 10
    // the difference is 0 and is raised to 0.001.
    return { start, std::clamp(end - start, 0.001, full) };
}

std::vector<std::string> volumedetectArguments(const ClipPeakWindow& window, const std::vector<std::string>& inputArguments)
{
    // Placed before the input, -ss and -t limit what is read from it, so only the window is
    // decoded.
    std::vector<std::string> arguments { "-hide_banner", "-nostdin", "-ss", sixDecimals(window.startSec),
                                         "-t", sixDecimals(window.lengthSec) };
    arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
    // The null output discards the audio; the result is in the log alone.
    arguments.insert(arguments.end(), { "-vn", "-filter:a", "volumedetect", "-f", "null", "-" });
    return arguments;
}

std::optional<double> clipSamplePeakFromVolumedetect(const MediaSession& session, const std::string& fileBaseName)
{
    static const RegexPattern maxVolume(R"((?i)max_volume:\s*(-?inf|[-+]?\d+(?:\.\d+)?)\s*dB)");
    const auto lines = mediaLogLines(session);
    // Searched from the end, so the last reported level counts.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    {
        const auto match = maxVolume.find(*line);
        if (! match.has_value())
            continue;
        const auto value = match->group(1);
        // Digital silence has a level of minus infinity and so no peak to scale by.
        if (lowerAscii(value).find("inf") != std::string::npos)
            return std::nullopt;
        double db = 0.0;
        // std::from_chars does not accept a leading plus sign, which the pattern allows.
        const auto* first = value.data() + (value.starts_with('+') ? 1 : 0);
        const auto parsed = std::from_chars(first, value.data() + value.size(), db);
        if (parsed.ec != std::errc() || ! std::isfinite(db))
            return std::nullopt;
        // Decibels to amplitude: 0 dB gives 1.0 and -6 dB about 0.501. The floor, equal to -120
        // dB, keeps the result above zero.
        return std::max(0.000001, std::pow(10.0, db / 20.0));
    }
    if (! session.succeeded())
        debugPrint("Normalize volumedetect failed for " + fileBaseName + " with code "
                   + std::to_string(session.returnCode.value_or(1)) + ": " + lastMediaLogLines(lines));
    return std::nullopt;
}

std::optional<double> measureClipSamplePeakNow(const std::filesystem::path& file, ClipPeakWindow window)
{
    // Only a local regular file reaches the tool, read through the descriptor that was checked.
    const auto input = MediaToolInput::open(file);
    if (! input.has_value())
        return std::nullopt;
    const auto session = FFmpegKit::executeWithArgumentsNow(volumedetectArguments(window, input->arguments()),
                                                            FFmpegKit::defaultTimeout, std::nullopt, input->descriptor());
    return clipSamplePeakFromVolumedetect(session, file.filename().string());
}

async::Task<std::optional<double>> measureClipSamplePeak(const AudioTrack& clip)
{
    if (clip.isMidi() || clip.file.empty())
        return async::Task<std::optional<double>>::completed(std::nullopt);
    // File and window are copied into the job, so the worker never reads the clip.
    return async::runOnWorker("clip peak", [file = clip.file, window = clipPeakWindow(clip)] {
        return measureClipSamplePeakNow(file, window);
    });
}

} // namespace tramelo
