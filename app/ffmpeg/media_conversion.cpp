#include "app/ffmpeg/media_conversion.h"

#include "app/core/file_system.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "embedding/temp_sibling_name.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
// Frames the resampler may add beyond the exact ratio, and room for the WAV
// header the tool writes (format, data and a short info chunk).
constexpr std::uint64_t resamplerSlackFrames = 1024;
constexpr std::uintmax_t wavHeaderRoom = 4096;

MediaConversionResult withOutcome(MediaConversionOutcome outcome)
{
    MediaConversionResult result;
    result.outcome = outcome;
    return result;
}

// Exactly count bytes from offset; false when the file is shorter or unreadable.
bool readHeaderBytes(const RegularFileReader& file, std::uint64_t offset, unsigned char* into, std::size_t count)
{
    try
    {
        return file.readAt(offset, reinterpret_cast<char*>(into), count) == count;
    }
    catch (const FileSystemError&)
    {
        return false;
    }
}

// The tool names a write it could not make in its log by the system's wording
// of the error ("Error writing trailer of <file>: No space left on device"),
// and may still exit with 0 after it, leaving the part that fit.
int reportedWriteError(const MediaSession& session)
{
    std::string log;
    for (const auto& entry : session.logs)
        log += entry;
    for (std::size_t start = 0; start < log.size();)
    {
        const auto end = std::min(log.find_first_of("\r\n", start), log.size());
        const std::string_view line(log.data() + start, end - start);
        if (const auto colon = line.rfind(": "); colon != std::string_view::npos)
        {
            const auto said = line.substr(colon + 2);
            for (int number = 1; number < 256; ++number)
                if (! fileWriteFailureReason(number).empty() && said == ::strerrordesc_np(number))
                    return number;
        }
        start = end + 1;
    }
    return 0;
}

std::uintmax_t sizeOrZero(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}
} // namespace

std::optional<std::string> nonFiniteSilencingFilter(std::string_view codec)
{
    // Every float PCM codec the tool knows, 16- to 64-bit, either byte order.
    if (! codec.starts_with("pcm_f"))
        return std::nullopt;
    return "aeval=exprs=if(isnan(val(ch))+isinf(val(ch))\\,0\\,val(ch)):c=same";
}

std::vector<std::string> probedAudioCodecs(const MediaToolInput& source)
{
    const auto session = FFprobeKit::executeOnInputNow(
        source, { "-v", "error", "-select_streams", "a", "-show_entries", "stream=codec_name", "-of", "default=noprint_wrappers=1:nokey=1" });
    std::vector<std::string> codecs;
    if (! session.succeeded())
        return codecs;
    std::istringstream lines(session.getOutput());
    for (std::string line; std::getline(lines, line);)
    {
        line.erase(std::find(line.begin(), line.end(), '\r'), line.end());
        if (! line.empty())
            codecs.push_back(line);
    }
    return codecs;
}

std::optional<DeclaredAudio> declaredFlacAudio(const RegularFileReader& file)
{
    std::array<unsigned char, 10> tag {};
    if (! readHeaderBytes(file, 0, tag.data(), tag.size()))
        return std::nullopt;
    std::uint64_t start = 0;
    if (tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3')
    {
        // A syncsafe length (7 bits a byte), plus a footer when its flag is set.
        start = 10 + static_cast<std::uint64_t>((tag[6] & 0x7f) << 21 | (tag[7] & 0x7f) << 14 | (tag[8] & 0x7f) << 7 | (tag[9] & 0x7f))
                + ((tag[5] & 0x10) != 0 ? 10 : 0);
    }
    // "fLaC", the first metadata block's header, then its 34 bytes of stream information.
    std::array<unsigned char, 42> head {};
    if (! readHeaderBytes(file, start, head.data(), head.size()))
        return std::nullopt;
    if (head[0] != 'f' || head[1] != 'L' || head[2] != 'a' || head[3] != 'C' || (head[4] & 0x7f) != 0
        || (head[5] << 16 | head[6] << 8 | head[7]) != 34)
        return std::nullopt;
    const auto* info = head.data() + 8;
    DeclaredAudio declared;
    declared.sampleRate = static_cast<std::uint32_t>(info[10] << 12 | info[11] << 4 | info[12] >> 4);
    declared.channels = static_cast<std::uint32_t>(((info[12] >> 1) & 0x7) + 1);
    const auto frames = static_cast<std::uint64_t>(info[13] & 0x0f) << 32 | static_cast<std::uint64_t>(info[14]) << 24
                        | static_cast<std::uint64_t>(info[15]) << 16 | static_cast<std::uint64_t>(info[16]) << 8 | info[17];
    if (declared.sampleRate == 0)
        return std::nullopt;
    if (frames != 0) // 0 is the format's "length not known"
        declared.frames = frames;
    return declared;
}

std::optional<std::uintmax_t> MediaConversion::pcm16WavBytes(const DeclaredAudio& declared, std::uint32_t outputRate)
{
    if (! declared.frames.has_value() || declared.sampleRate == 0 || declared.channels == 0)
        return std::nullopt;
    // At most 2^36 frames and 2^20 Hz: the product stays far inside 64 bits.
    const auto frames = (*declared.frames * outputRate + declared.sampleRate - 1) / declared.sampleRate + resamplerSlackFrames;
    return frames * declared.channels * 2 + wavHeaderRoom;
}

MediaConversionResult MediaConversion::run(const MediaToolInput& source,
                                           const std::vector<std::string>& beforeInput,
                                           const std::vector<std::string>& outputArguments,
                                           const fs::path& output,
                                           std::uintmax_t budget,
                                           std::chrono::milliseconds timeout,
                                           async::CancellationToken cancellation)
{
    MediaConversionResult result;
    const auto input = source.arguments();
    std::vector<std::string> arguments { "-y" };
    arguments.insert(arguments.end(), beforeInput.begin(), beforeInput.end());
    arguments.insert(arguments.end(), input.begin(), input.end());
    arguments.insert(arguments.end(), outputArguments.begin(), outputArguments.end());
    // The tool's own stop; the runner's watch is the bound when it ignores it.
    arguments.insert(arguments.end(), { "-fs", std::to_string(budget), output.string() });
    result.session = FFmpegKit::executeWithArgumentsNow(std::move(arguments), timeout, ChildOutputLimit { output.string(), budget },
                                                        source.descriptor(), std::move(cancellation));

    const auto size = sizeOrZero(output);
    result.writeErrorNumber = reportedWriteError(result.session);
    if (result.session.outputLimitExceeded || size > budget)
        result.outcome = MediaConversionOutcome::overBudget;
    else if (! result.session.succeeded() || size == 0 || result.writeErrorNumber != 0)
        result.outcome = MediaConversionOutcome::failed;
    else
        result.outcome = MediaConversionOutcome::converted;
    if (result.outcome == MediaConversionOutcome::converted)
        result.bytesWritten = size;
    else
        removeRecursivelyQuietly(output);
    return result;
}

MediaConversionResult MediaConversion::exportTo(const MediaToolInput& source,
                                                const std::vector<std::string>& encodeArguments,
                                                const std::string& outputFormat,
                                                const fs::path& target,
                                                std::uintmax_t budget,
                                                std::chrono::milliseconds timeout,
                                                async::CancellationToken cancellation)
{
    if (outputFormat != "wav" && outputFormat != "flac" && outputFormat != "mp3")
        return withOutcome(MediaConversionOutcome::failed);
    auto outputArguments = encodeArguments;
    // A RIFF's sizes are 32 bits: past 4 GiB the tool would write them wrapped
    // unless it may turn the file into RF64, as the engine's own WAVs do.
    if (outputFormat == "wav")
        outputArguments.insert(outputArguments.end(), { "-rf64", "auto" });
    outputArguments.insert(outputArguments.end(), { "-f", outputFormat });
    const auto part = uniqueTempSibling(target, ".part");
    auto result = run(source, {}, outputArguments, part, budget, timeout, std::move(cancellation));
    if (result.outcome != MediaConversionOutcome::converted)
        return result;
    try
    {
        FileSystem::current().rename(part, target);
    }
    catch (...)
    {
        removeRecursivelyQuietly(part);
        throw;
    }
    return result;
}

MediaConversionResult MediaConversion::toPcm16Wav(const fs::path& source,
                                                  const fs::path& target,
                                                  std::uint32_t outputRate,
                                                  std::uintmax_t remainingBudget,
                                                  std::chrono::milliseconds timeout)
{
    const auto input = MediaToolInput::open(source);
    if (! input.has_value())
        return withOutcome(MediaConversionOutcome::inputRefused);
    return toPcm16Wav(*input, target, outputRate, remainingBudget, timeout);
}

MediaConversionResult MediaConversion::toPcm16Wav(const MediaToolInput& source,
                                                  const fs::path& target,
                                                  std::uint32_t outputRate,
                                                  std::uintmax_t remainingBudget,
                                                  std::chrono::milliseconds timeout)
{
    auto budget = std::min(remainingBudget, expansionCap);
    if (source.format() == "flac")
    {
        // Read from the descriptor the tool will read, so the declaration is
        // the one of the file converted.
        const auto declared = declaredFlacAudio(source.file());
        if (! declared.has_value())
            return withOutcome(MediaConversionOutcome::inputRefused);
        if (const auto bytes = pcm16WavBytes(*declared, outputRate))
        {
            if (*bytes > budget)
                return withOutcome(MediaConversionOutcome::overBudget);
            budget = *bytes;
        }
    }

    const auto temp = uniqueTempSibling(target, ".partial");
    // Audio only: a cover picture in an MP3 or M4A is a video stream.
    std::vector<std::string> outputArguments { "-vn" };
    // The tool turns a NaN or infinite float into full scale, and the
    // resampler spreads it into a burst around it: such samples (a plug-in
    // that blew up, a damaged file) become silence before either. A FLAC
    // holds integers only, and a bundle brings many: no probe for those.
    // The tool converts the audio stream it picks itself, not always the
    // first: a float one among them asks for the guard.
    if (source.format() != "flac")
        for (const auto& codec : probedAudioCodecs(source))
            if (const auto filter = nonFiniteSilencingFilter(codec))
            {
                outputArguments.insert(outputArguments.end(), { "-af", *filter });
                break;
            }
    outputArguments.insert(outputArguments.end(), { "-c:a", "pcm_s16le", "-ar", std::to_string(outputRate), "-f", "wav" });
    auto result = run(source, {}, outputArguments, temp, budget, timeout);
    if (result.outcome != MediaConversionOutcome::converted)
        return result;
    try
    {
        // The tool writes without flushing; the clip's document names the target soon after.
        FileSystem::current().flushFile(temp);
        FileSystem::current().rename(temp, target);
    }
    catch (...)
    {
        removeRecursivelyQuietly(temp);
        throw;
    }
    return result;
}

} // namespace tramelo
