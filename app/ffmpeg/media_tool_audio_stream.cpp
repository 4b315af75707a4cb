#include "app/ffmpeg/media_tool_audio_stream.h"

#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "app/ffmpeg/media_conversion.h"
#include "app/helpers/media/read_ahead_audio_source.h"
#include "embedding/installed_program.h"
#include "embedding/media_tool_input.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tramelo
{
namespace
{
constexpr int streamRate = 48000;
// A decode started at a seek point gives a frame or two that differ from a
// whole decode (the codec's overlap and bit reservoir start empty): half a
// second more is decoded and dropped.
constexpr std::int64_t leadInFrames = streamRate / 2;
// Starts fall on whole milliseconds, which the tool's seek takes exactly.
constexpr std::int64_t framesPerMs = streamRate / 1000;
// A tool that sends nothing for this long is taken as stalled and started
// again where it got to.
constexpr int readTimeoutMs = 1500;
// A tool that has closed its output is exiting; on a loaded machine that can
// take longer than a read's time-out, and its success is only known then.
constexpr int exitWaitLimitMs = 10000;
// The preview plays two channels: a file of more gives its first two, so
// what a file claims never sizes the buffers.
constexpr unsigned playedChannels = 2;

struct ProbedAudio
{
    unsigned channels = 0;
    double seconds = 0.0;
    std::string codec;
};

std::optional<ProbedAudio> probe(const MediaToolInput& input)
{
    const auto session = FFprobeKit::executeOnInputNow(
        input, { "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels,codec_name:format=duration", "-of",
                 "default=noprint_wrappers=1" });
    if (! session.succeeded())
        return std::nullopt;
    ProbedAudio probed;
    std::istringstream lines(session.getOutput());
    for (std::string line; std::getline(lines, line);)
    {
        const auto value = line.substr(line.find('=') + 1);
        if (line.rfind("channels=", 0) == 0)
            probed.channels = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (line.rfind("codec_name=", 0) == 0)
            probed.codec = value;
        else if (line.rfind("duration=", 0) == 0)
            probed.seconds = std::strtod(value.c_str(), nullptr);
    }
    if (probed.channels == 0 || ! std::isfinite(probed.seconds) || probed.seconds <= 0.0)
        return std::nullopt;
    return probed;
}

// How long a waiting read gives a decode that stalls: its restart and lead-in included.
constexpr int waitingReadLimitMs = 3 * readTimeoutMs;

class MediaToolAudioStream final : public ReadAheadAudioSource
{
public:
    MediaToolAudioStream(MediaToolInput checked, const ProbedAudio& probed, MediaToolStreamReads readsToUse)
        : ReadAheadAudioSource(static_cast<int>(std::min(probed.channels, playedChannels)),
                               static_cast<std::int64_t>(std::llround(probed.seconds * streamRate)),
                               readsToUse == MediaToolStreamReads::waitForTheDecode, waitingReadLimitMs),
          input(std::move(checked)), fileChannels(probed.channels), nonFiniteFilter(nonFiniteSilencingFilter(probed.codec))
    {
        decoder = std::thread([this] { decode(); });
    }

    ~MediaToolAudioStream() override { stopProducer(decoder); }

private:
    // The decode thread: one tool at a time, for the newest generation asked for.
    void decode()
    {
        std::unique_ptr<PipedProgram> tool;
        auto place = firstProducerPlace();
        std::vector<char> bytes(static_cast<std::size_t>(blockFrames * channels) * 2);
        while (! stopping())
        {
            if (! readyToProduce(place, [&tool] { tool.reset(); }))
                continue;
            const auto generation = place.generation;
            if (tool == nullptr)
            {
                const auto outcome = startAt(tool, place.frame, generation, bytes);
                if (outcome == Outcome::ended || outcome == Outcome::failed)
                    place.ended = publishDecoded(generation, place.frame, bytes, 0, true, outcome == Outcome::failed);
                continue;
            }
            std::size_t got = 0;
            const auto outcome = fill(*tool, bytes.data(), bytes.size(), got, generation);
            if (outcome == Outcome::moved)
                continue;
            const int frames = static_cast<int>(got / (static_cast<std::size_t>(channels) * 2));
            place.ended = outcome == Outcome::ended || outcome == Outcome::failed;
            publishDecoded(generation, place.frame, bytes, frames, place.ended, outcome == Outcome::failed);
            place.frame += frames;
            // A stall starts the decode again where it got to.
            if (outcome == Outcome::stalled)
                tool.reset();
        }
    }

    enum class Outcome
    {
        filled,
        ended,
        // The output ended without the tool's success: it did not start, or exited with an error.
        failed,
        stalled,
        moved // stopped, or a newer generation was asked for
    };

    // Reads until size bytes came, the output ended, nothing came for the
    // read time-out, or the decode is no longer wanted.
    Outcome fill(PipedProgram& tool, char* into, std::size_t size, std::size_t& got, std::uint64_t generation)
    {
        got = 0;
        while (got < size)
        {
            const auto count = tool.read(into + got, size - got, readTimeoutMs, wakeDescriptor());
            if (count > 0)
            {
                got += count;
                continue;
            }
            if (tool.outputEnded())
                return outcomeOfExit(tool, generation);
            if (! takeWake())
                return Outcome::stalled;
            if (stopping() || requestedGeneration() != generation)
                return Outcome::moved;
        }
        return Outcome::filled;
    }

    // A stop or a move ends the wait: the decode is no longer wanted then.
    Outcome outcomeOfExit(PipedProgram& tool, std::uint64_t generation)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(exitWaitLimitMs);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (tool.exitedSuccessfully(static_cast<int>(std::max<long long>(0, left)), wakeDescriptor()))
                return Outcome::ended;
            if (tool.hasExited() || left <= 0 || ! takeWake())
                return Outcome::failed;
            if (stopping() || requestedGeneration() != generation)
                return Outcome::moved;
        }
    }

    Outcome startAt(std::unique_ptr<PipedProgram>& tool, std::int64_t frame, std::uint64_t generation, std::vector<char>& scratch)
    {
        const auto from = std::max<std::int64_t>(0, frame - leadInFrames) / framesPerMs * framesPerMs;
        std::vector<std::string> arguments { "-nostdin", "-v", "error", "-ss",
                                             juce::String(static_cast<double>(from) / streamRate, 3).toStdString() };
        const auto inputArguments = input.arguments();
        arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
        arguments.insert(arguments.end(), { "-map", "0:a:0" });
        // NaN and infinities would be full-scale clicks in the 16-bit stream.
        std::string filters = nonFiniteFilter.value_or("");
        // The first two channels as they are: a downmix would mix the others in.
        if (fileChannels > playedChannels)
            filters += (filters.empty() ? "" : ",") + std::string("pan=stereo|c0=c0|c1=c1");
        if (! filters.empty())
            arguments.insert(arguments.end(), { "-af", filters });
        arguments.insert(arguments.end(), { "-f", "s16le", "-c:a", "pcm_s16le", "-ar", std::to_string(streamRate), "-ac",
                                            std::to_string(channels), "pipe:1" });
        tool = std::make_unique<PipedProgram>(FFmpegKit::toolPath(), arguments, input.descriptor());
        auto leadIn = static_cast<std::size_t>(frame - from) * static_cast<std::size_t>(channels) * 2;
        while (leadIn > 0)
        {
            std::size_t got = 0;
            const auto outcome = fill(*tool, scratch.data(), std::min(leadIn, scratch.size()), got, generation);
            leadIn -= got;
            if (outcome == Outcome::filled)
                continue;
            tool.reset();
            return outcome;
        }
        return Outcome::filled;
    }

    // Hands a stretch of the decode to the reader; returns last.
    bool publishDecoded(std::uint64_t generation, std::int64_t start, const std::vector<char>& bytes, int frames, bool last, bool failed)
    {
        return publish(generation, start, frames, last, failed, [&](float* samples) {
            for (std::size_t i = 0; i < static_cast<std::size_t>(frames * channels); ++i)
            {
                std::int16_t sample = 0;
                std::memcpy(&sample, bytes.data() + i * 2, 2);
                samples[i] = static_cast<float>(sample) / 32768.0f;
            }
        });
    }

    MediaToolInput input;
    const unsigned fileChannels;
    const std::optional<std::string> nonFiniteFilter;
    std::thread decoder;
};
} // namespace

std::unique_ptr<MediaToolAudioSource> openMediaToolAudioStream(const std::filesystem::path& source, MediaToolStreamReads reads)
{
    if (FFmpegKit::toolPath().empty())
        throw std::runtime_error("This file could not be decoded.");
    auto input = MediaToolInput::openByContent(source);
    if (! input.has_value())
        throw std::runtime_error("This file is not audio that can be played.");
    const auto probed = probe(*input);
    if (! probed.has_value())
        throw std::runtime_error("This file could not be decoded.");
    return std::make_unique<MediaToolAudioStream>(std::move(*input), *probed, reads);
}

} // namespace tramelo
