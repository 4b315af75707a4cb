#pragma once

#include "app/ffmpeg/ffmpeg_kit.h"
#include "embedding/media_tool_input.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// What an audio file says about itself before it is decoded.
struct DeclaredAudio
{
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::optional<std::uint64_t> frames; // none when the file leaves its length open
};

// The header of a FLAC file (its stream information, after an optional ID3
// tag); none when it is missing, cut short or not plausible.
std::optional<DeclaredAudio> declaredFlacAudio(const RegularFileReader& file);

// The tool's audio filter that turns NaN and infinite samples (a plug-in that
// blew up, a damaged file) into silence, for a stream of the codec the probe
// names when that holds floats; none for other codecs, which it would only
// slow (about six times a conversion). Its commas are escaped, so it joins a
// filter chain as it is.
std::optional<std::string> nonFiniteSilencingFilter(std::string_view codec);

// The codecs of source's audio streams as the tool's probe names them
// ("pcm_f32le"), in stream order; none when the probe fails. Blocks: for a worker.
std::vector<std::string> probedAudioCodecs(const MediaToolInput& source);

enum class MediaConversionOutcome
{
    converted,
    inputRefused, // not a plain regular file, an unknown format, or a header that declares nothing usable
    overBudget,   // the declaration or the output itself went past the budget
    failed        // the tool failed or wrote nothing
};

struct MediaConversionResult
{
    MediaConversionOutcome outcome = MediaConversionOutcome::failed;
    std::uintmax_t bytesWritten = 0;
    // The error number the tool reported for a write it could not make, of
    // those a user can act on (fileWriteFailureReason: a full disk, no
    // permission, ...); 0 when it reported none. Such a run has failed.
    int writeErrorNumber = 0;
    MediaSession session;
};

// The one place that runs the media tool on a file that came from a user. Its
// rules, for every conversion:
// - the source is a plain regular file (no FIFO, no link) opened and checked
//   by us (MediaToolInput); the tool reads that descriptor, with the format the
//   extension names and only the file protocol, never the path;
// - the output is bounded: the tool is told to stop at the budget and is killed
//   if it writes past it, and an output past it is removed, never kept;
// - the output goes to a fresh sibling, renamed over the target only when the
//   tool succeeded within the budget, so no half file is ever left behind.
class MediaConversion
{
public:
    // The most one conversion may write, and the default budget of a run whose
    // source declares nothing: the same bound as a bundle's expansion.
    static constexpr std::uintmax_t expansionCap = 1073741824; // 1 GiB

    // The bytes of a 16-bit PCM WAV at outputRate holding what a source
    // declares, with room for the header and the resampler's rounding; none when
    // the source leaves its length open.
    static std::optional<std::uintmax_t> pcm16WavBytes(const DeclaredAudio& declared, std::uint32_t outputRate);

    // source into a 16-bit PCM WAV at outputRate, same channels. The budget is
    // what the source declares (FLAC sources must declare themselves), never
    // more than remainingBudget.
    static MediaConversionResult toPcm16Wav(const MediaToolInput& source,
                                            const std::filesystem::path& target,
                                            std::uint32_t outputRate,
                                            std::uintmax_t remainingBudget,
                                            std::chrono::milliseconds timeout = FFmpegKit::defaultTimeout);
    // The same for a path, refused when it cannot be opened as a media input.
    static MediaConversionResult toPcm16Wav(const std::filesystem::path& source,
                                            const std::filesystem::path& target,
                                            std::uint32_t outputRate,
                                            std::uintmax_t remainingBudget,
                                            std::chrono::milliseconds timeout = FFmpegKit::defaultTimeout);

    // An export of source: encodeArguments (filter, codec, channels, rate),
    // the named output format ("wav", "flac" or "mp3"), written to a hidden
    // ".part" sibling of target (a private folder of the caller's) and renamed
    // over it only when the tool succeeded within the budget; otherwise the
    // sibling is removed and target left as it was. A cancellation kills the tool.
    static MediaConversionResult exportTo(const MediaToolInput& source,
                                          const std::vector<std::string>& encodeArguments,
                                          const std::string& outputFormat,
                                          const std::filesystem::path& target,
                                          std::uintmax_t budget,
                                          std::chrono::milliseconds timeout = FFmpegKit::defaultTimeout,
                                          async::CancellationToken cancellation = {});

    // One run of the tool on source: beforeInput, the checked input,
    // outputArguments, the stop at budget and output, in that order. The output
    // is written to that path directly (callers writing a scratch file in a
    // private folder) and removed when the run fails or goes past the budget.
    static MediaConversionResult run(const MediaToolInput& source,
                                     const std::vector<std::string>& beforeInput,
                                     const std::vector<std::string>& outputArguments,
                                     const std::filesystem::path& output,
                                     std::uintmax_t budget,
                                     std::chrono::milliseconds timeout = FFmpegKit::defaultTimeout,
                                     async::CancellationToken cancellation = {});
};

} // namespace tramelo
