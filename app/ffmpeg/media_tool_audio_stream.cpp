#include "app/ffmpeg/media_tool_audio_stream.h"

#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "embedding/installed_program.h"
#include "embedding/media_tool_input.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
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
// A tool that sends nothing for this long is taken as ended: the read-ahead
// thread must not hang on it, and the player stops that thread within 2 s.
constexpr int readTimeoutMs = 1500;

struct ProbedAudio
{
    unsigned channels = 0;
    double seconds = 0.0;
};

std::optional<ProbedAudio> probe(const MediaToolInput& input)
{
    const auto session = FFprobeKit::executeOnInputNow(
        input, { "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels:format=duration", "-of",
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
        else if (line.rfind("duration=", 0) == 0)
            probed.seconds = std::strtod(value.c_str(), nullptr);
    }
    if (probed.channels == 0 || ! std::isfinite(probed.seconds) || probed.seconds <= 0.0)
        return std::nullopt;
    return probed;
}

class MediaToolAudioStream final : public juce::AudioFormatReader
{
public:
    MediaToolAudioStream(MediaToolInput checked, const ProbedAudio& probed)
        : juce::AudioFormatReader(nullptr, "Media tool stream"), input(std::move(checked))
    {
        sampleRate = streamRate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        numChannels = probed.channels;
        lengthInSamples = static_cast<juce::int64>(std::llround(probed.seconds * streamRate));
    }

    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                     int numSamples) override
    {
        if (startSampleInFile != nextFrame || (tool == nullptr && ! ended))
            startAt(startSampleInFile);
        const auto frameBytes = static_cast<std::size_t>(numChannels) * 2;
        bytes.resize(static_cast<std::size_t>(numSamples) * frameBytes);
        const auto got = ended ? 0 : take(bytes.data(), bytes.size());
        const int framesGot = static_cast<int>(got / frameBytes);
        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destSamples[channel] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*>(destSamples[channel]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
            {
                std::int16_t sample = 0;
                if (static_cast<unsigned>(channel) < numChannels && i < framesGot)
                    std::memcpy(&sample, bytes.data() + static_cast<std::size_t>(i) * frameBytes + static_cast<std::size_t>(channel) * 2, 2);
                out[i] = static_cast<float>(sample) / 32768.0f;
            }
        }
        nextFrame = startSampleInFile + numSamples;
        // The decode ended here: what follows is silence, until a read
        // elsewhere starts it again. One that only stalled starts again from
        // the next read's place (this read's rest was silence).
        if (framesGot < numSamples)
            stopTool();
        return true;
    }

private:
    void startAt(juce::int64 frame)
    {
        tool.reset();
        ended = false;
        const auto from = std::max<std::int64_t>(0, frame - leadInFrames) / framesPerMs * framesPerMs;
        std::vector<std::string> arguments { "-nostdin", "-v", "error", "-ss",
                                             juce::String(static_cast<double>(from) / streamRate, 3).toStdString() };
        const auto inputArguments = input.arguments();
        arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
        arguments.insert(arguments.end(), { "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", "-ar", std::to_string(streamRate),
                                            "-ac", std::to_string(numChannels), "pipe:1" });
        tool = std::make_unique<PipedProgram>(FFmpegKit::toolPath(), arguments, input.descriptor());
        nextFrame = frame;
        auto leadIn = static_cast<std::size_t>(frame - from) * numChannels * 2;
        std::vector<char> dropped(std::min<std::size_t>(leadIn, 65536));
        while (leadIn > 0)
        {
            const auto got = take(dropped.data(), std::min(leadIn, dropped.size()));
            if (got == 0)
            {
                stopTool();
                return;
            }
            leadIn -= got;
        }
    }

    // Ends the running decode; only one whose output ended counts as the
    // file's end, so a stalled one is started again at the next read.
    void stopTool() noexcept
    {
        ended = tool == nullptr || tool->outputEnded();
        tool.reset();
    }

    // Up to size bytes, fewer only where the decode ends or stalls.
    std::size_t take(char* into, std::size_t size)
    {
        std::size_t total = 0;
        while (tool != nullptr && total < size)
        {
            const auto got = tool->read(into + total, size - total, readTimeoutMs);
            if (got == 0)
                break;
            total += got;
        }
        return total;
    }

    MediaToolInput input;
    std::unique_ptr<PipedProgram> tool;
    std::vector<char> bytes;
    juce::int64 nextFrame = -1;
    bool ended = false;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> openMediaToolAudioStream(const std::filesystem::path& source)
{
    if (FFmpegKit::toolPath().empty())
        throw std::runtime_error("This file could not be decoded.");
    auto input = MediaToolInput::openByContent(source);
    if (! input.has_value())
        throw std::runtime_error("This file is not audio that can be played.");
    const auto probed = probe(*input);
    if (! probed.has_value())
        throw std::runtime_error("This file could not be decoded.");
    return std::make_unique<MediaToolAudioStream>(std::move(*input), *probed);
}

} // namespace tramelo
