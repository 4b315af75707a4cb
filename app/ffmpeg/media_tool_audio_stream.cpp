#include "app/ffmpeg/media_tool_audio_stream.h"

#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"
#include "embedding/installed_program.h"
#include "embedding/media_tool_input.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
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

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
// The preview plays two channels: a file of more gives its first two, so
// what a file claims never sizes the buffers.
constexpr unsigned playedChannels = 2;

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

// What the decode thread hands to the reader: a stretch of frames of one
// decode (a generation: each move elsewhere starts a new one), or its end.
struct DecodedBlock
{
    std::uint64_t generation = 0;
    std::int64_t start = 0;
    int frames = 0;
    bool last = false;
    // The decode ended with the tool's failure, not the file's end.
    bool failed = false;
    std::vector<float> samples; // interleaved, allocated once
};

constexpr int blockFrames = 2048;
// About 1.4 s decoded ahead of the play.
constexpr int blockCount = 32;
// How long a waiting read gives a decode that stalls: its restart and lead-in included.
constexpr int waitingReadLimitMs = 3 * readTimeoutMs;

class MediaToolAudioStream final : public MediaToolAudioSource
{
public:
    MediaToolAudioStream(MediaToolInput checked, const ProbedAudio& probed, MediaToolStreamReads readsToUse)
        : input(std::move(checked)), fileChannels(probed.channels),
          channels(static_cast<int>(std::min(probed.channels, playedChannels))),
          length(static_cast<std::int64_t>(std::llround(probed.seconds * streamRate))),
          waits(readsToUse == MediaToolStreamReads::waitForTheDecode)
    {
        for (auto& block : blocks)
            block.samples.resize(static_cast<std::size_t>(blockFrames * channels));
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
            throw std::runtime_error("This file could not be decoded.");
        decoder = std::thread([this] { decode(); });
    }

    ~MediaToolAudioStream() override
    {
        stopping = true;
        signalDecoder();
        decoder.join();
        ::close(wake);
    }

    // The output opened: the decode starts ahead of its first block.
    void prepareToPlay(int, double) override
    {
        demandedGeneration.store(requestedGeneration.load(std::memory_order_acquire), std::memory_order_release);
        signalDecoder();
    }
    // The output closed (a pause, a stop, an end): the decode ends too, what
    // it decoded stays, and the next block asked for starts it again there.
    void releaseResources() override
    {
        demandedGeneration.store(0, std::memory_order_release);
        signalDecoder();
    }

    // The reader's side: one thread at a time (the device's, or the caller's).
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        const auto generation = requestedGeneration.load(std::memory_order_acquire);
        if (generation != readGeneration)
        {
            readGeneration = generation;
            readFrame = requestedFrame.load(std::memory_order_acquire);
            readEnded = false;
            readFailed = false;
            dropCurrent();
        }
        // A decode starts only once its place is asked for.
        if (demandedGeneration.exchange(generation, std::memory_order_acq_rel) != generation)
            signalDecoder();

        int done = 0;
        auto waitedSince = juce::Time::getMillisecondCounter();
        while (done < info.numSamples)
        {
            if (readEnded)
            {
                // The decode ended: silence to the length, which ends the play.
                clear(info, done, info.numSamples - done);
                done = info.numSamples;
                break;
            }
            if (auto* block = currentBlock(); block != nullptr)
            {
                const int taken = std::min(info.numSamples - done, block->frames - readOffset);
                copy(*block, info, done, taken);
                done += taken;
                readOffset += taken;
                if (readOffset >= block->frames)
                {
                    endIfLast(*block);
                    dropCurrent();
                }
                waitedSince = juce::Time::getMillisecondCounter();
                continue;
            }
            if (readEnded)
                continue;
            if (! waits || juce::Time::getMillisecondCounter() - waitedSince > static_cast<juce::uint32>(waitingReadLimitMs)
                || requestedGeneration.load(std::memory_order_acquire) != readGeneration)
                break;
            decoded.wait(readTimeoutMs);
        }
        if (done < info.numSamples)
            clear(info, done, info.numSamples - done);
        // The place moves by what was decoded (all of it past the end): a
        // block the decode has not reached yet is asked for again. It is
        // tagged with the read's generation, so a move elsewhere meanwhile,
        // to any frame, keeps the moved-to place.
        position.store(readFrame, std::memory_order_release);
        positionGeneration.store(readGeneration, std::memory_order_release);
    }

    void setNextReadPosition(juce::int64 frame) override
    {
        const auto place = std::max<std::int64_t>(0, frame);
        requestedFrame.store(place, std::memory_order_release);
        requestedGeneration.fetch_add(1, std::memory_order_acq_rel);
        // The running decode ends now, not at the next play.
        signalDecoder();
    }

    // Until a read of the newest generation ends, the place is where it was moved to.
    juce::int64 getNextReadPosition() const override
    {
        const auto generation = requestedGeneration.load(std::memory_order_acquire);
        if (positionGeneration.load(std::memory_order_acquire) != generation)
            return requestedFrame.load(std::memory_order_acquire);
        return position.load(std::memory_order_acquire);
    }
    juce::int64 getTotalLength() const override { return length; }
    bool decodeFailed() const noexcept override
    {
        return failedGeneration.load(std::memory_order_acquire) == requestedGeneration.load(std::memory_order_acquire);
    }
    bool isLooping() const override { return false; }
    void setLooping(bool) override {}

private:
    // The reader's current block of its own generation and place, dropping
    // the ones of earlier decodes.
    DecodedBlock* currentBlock()
    {
        while (filled.getNumReady() > 0)
        {
            int start = 0, size = 0, unused = 0, unusedSize = 0;
            filled.prepareToRead(1, start, size, unused, unusedSize);
            auto& block = blocks[static_cast<std::size_t>(start)];
            holding = true;
            if (block.generation != readGeneration || block.start + readOffset != readFrame)
            {
                dropCurrent();
                continue;
            }
            if (block.frames > 0)
                return &block;
            endIfLast(block);
            dropCurrent();
            return nullptr;
        }
        return nullptr;
    }

    void endIfLast(const DecodedBlock& block)
    {
        readEnded = block.last;
        if (! block.failed)
            return;
        readFailed = true;
        failedGeneration.store(readGeneration, std::memory_order_release);
    }

    // Gives the block the reader holds back to the decode thread.
    void dropCurrent()
    {
        readOffset = 0;
        if (! std::exchange(holding, false))
            return;
        filled.finishedRead(1);
        if (decoderWantsRoom.exchange(false, std::memory_order_acq_rel))
            signalDecoder();
    }

    void copy(const DecodedBlock& block, const juce::AudioSourceChannelInfo& info, int at, int frames)
    {
        for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
        {
            auto* out = info.buffer->getWritePointer(channel, info.startSample + at);
            if (channel >= channels)
            {
                // A mono file plays on both sides.
                const auto* first = info.buffer->getReadPointer(0, info.startSample + at);
                std::copy(first, first + frames, out);
                continue;
            }
            const auto* in = block.samples.data() + static_cast<std::size_t>(readOffset * channels + channel);
            for (int i = 0; i < frames; ++i)
                out[i] = in[static_cast<std::size_t>(i * channels)];
        }
        readFrame += frames;
    }

    void clear(const juce::AudioSourceChannelInfo& info, int at, int frames)
    {
        info.buffer->clear(info.startSample + at, frames);
        // Past the file's end the place runs on to the length, which ends
        // the play; a failed decode keeps it where the decode failed.
        if (readEnded && ! readFailed)
            readFrame += frames;
    }

    // Wakes the decode thread; a write to an eventfd neither locks nor waits.
    void signalDecoder() noexcept
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
    }

    // Whether the decode thread was woken, taking the wake.
    bool takeWake() noexcept
    {
        std::uint64_t count = 0;
        return ::read(wake, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    }

    void sleepUntilWoken() noexcept
    {
        pollfd woken { wake, POLLIN, 0 };
        while (::poll(&woken, 1, -1) < 0 && errno == EINTR) {}
        takeWake();
    }

    // The decode thread: one tool at a time, for the newest generation asked for.
    void decode()
    {
        std::unique_ptr<PipedProgram> tool;
        std::uint64_t generation = requestedGeneration.load(std::memory_order_acquire) - 1;
        std::int64_t frame = 0;
        bool ended = false;
        std::vector<char> bytes(static_cast<std::size_t>(blockFrames * channels) * 2);
        while (! stopping)
        {
            if (const auto wanted = requestedGeneration.load(std::memory_order_acquire); wanted != generation)
            {
                tool.reset();
                generation = wanted;
                frame = requestedFrame.load(std::memory_order_acquire);
                ended = false;
            }
            if (ended || demandedGeneration.load(std::memory_order_acquire) != generation)
            {
                tool.reset();
                sleepUntilWoken();
                continue;
            }
            if (filled.getFreeSpace() == 0)
            {
                decoderWantsRoom = true;
                if (filled.getFreeSpace() == 0)
                    sleepUntilWoken();
                continue;
            }
            if (tool == nullptr)
            {
                const auto outcome = startAt(tool, frame, generation, bytes);
                if (outcome == Outcome::ended || outcome == Outcome::failed)
                    ended = publish(generation, frame, bytes, 0, true, outcome == Outcome::failed);
                continue;
            }
            std::size_t got = 0;
            const auto outcome = fill(*tool, bytes.data(), bytes.size(), got, generation);
            if (outcome == Outcome::moved)
                continue;
            const int frames = static_cast<int>(got / (static_cast<std::size_t>(channels) * 2));
            ended = outcome == Outcome::ended || outcome == Outcome::failed;
            publish(generation, frame, bytes, frames, ended, outcome == Outcome::failed);
            frame += frames;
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
            const auto count = tool.read(into + got, size - got, readTimeoutMs, wake);
            if (count > 0)
            {
                got += count;
                continue;
            }
            if (tool.outputEnded())
                return tool.exitedSuccessfully(readTimeoutMs) ? Outcome::ended : Outcome::failed;
            if (! takeWake())
                return Outcome::stalled;
            if (stopping || requestedGeneration.load(std::memory_order_acquire) != generation)
                return Outcome::moved;
        }
        return Outcome::filled;
    }

    Outcome startAt(std::unique_ptr<PipedProgram>& tool, std::int64_t frame, std::uint64_t generation, std::vector<char>& scratch)
    {
        const auto from = std::max<std::int64_t>(0, frame - leadInFrames) / framesPerMs * framesPerMs;
        std::vector<std::string> arguments { "-nostdin", "-v", "error", "-ss",
                                             juce::String(static_cast<double>(from) / streamRate, 3).toStdString() };
        const auto inputArguments = input.arguments();
        arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
        arguments.insert(arguments.end(), { "-map", "0:a:0" });
        // The first two channels as they are: a downmix would mix the others in.
        if (fileChannels > playedChannels)
            arguments.insert(arguments.end(), { "-af", "pan=stereo|c0=c0|c1=c1" });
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
    bool publish(std::uint64_t generation, std::int64_t start, const std::vector<char>& bytes, int frames, bool last, bool failed)
    {
        if (frames == 0 && ! last)
            return last;
        int at = 0, size = 0, unused = 0, unusedSize = 0;
        filled.prepareToWrite(1, at, size, unused, unusedSize);
        auto& block = blocks[static_cast<std::size_t>(at)];
        block.generation = generation;
        block.start = start;
        block.frames = frames;
        block.last = last;
        block.failed = failed;
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames * channels); ++i)
        {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes.data() + i * 2, 2);
            block.samples[i] = static_cast<float>(sample) / 32768.0f;
        }
        filled.finishedWrite(1);
        decoded.signal();
        return last;
    }

    MediaToolInput input;
    const unsigned fileChannels;
    // What the tool is asked for and the blocks hold.
    const int channels;
    const std::int64_t length;
    const bool waits;

    std::array<DecodedBlock, blockCount> blocks;
    // Blocks handed from the decode thread (writer) to the reader.
    juce::AbstractFifo filled { blockCount };
    std::atomic<std::uint64_t> requestedGeneration { 1 };
    std::atomic<std::int64_t> requestedFrame { 0 };
    // The generation a read last asked for: the decode starts only then.
    std::atomic<std::uint64_t> demandedGeneration { 0 };
    // Where the reader got to in the decode of positionGeneration.
    std::atomic<std::int64_t> position { 0 };
    std::atomic<std::uint64_t> positionGeneration { 0 };
    // The generation whose decode the reader found failed.
    std::atomic<std::uint64_t> failedGeneration { 0 };
    std::atomic<bool> decoderWantsRoom { false };
    std::atomic<bool> stopping { false };
    juce::WaitableEvent decoded;
    int wake = -1;
    std::thread decoder;

    // The reader's own state.
    std::uint64_t readGeneration = 0;
    std::int64_t readFrame = 0;
    int readOffset = 0;
    // The reader holds the fifo's first block.
    bool holding = false;
    bool readEnded = false;
    bool readFailed = false;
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
