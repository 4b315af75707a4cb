#include "app/helpers/media/read_ahead_audio_source.h"

#include "embedding/readable_audio_length.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tramelo
{

ReadAheadAudioSource::ReadAheadAudioSource(int channelsToHold, std::int64_t lengthInFrames, bool readsWait, int readWaitLimitMs)
    : channels(channelsToHold), length(lengthInFrames), waits(readsWait), waitLimitMs(readWaitLimitMs)
{
    for (auto& block : blocks)
        block.samples.resize(static_cast<std::size_t>(blockFrames * channels));
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        throw std::runtime_error("This file could not be decoded.");
}

ReadAheadAudioSource::~ReadAheadAudioSource()
{
    ::close(wake);
}

void ReadAheadAudioSource::stopProducer(std::thread& producer)
{
    stopRequested = true;
    signalProducer();
    if (producer.joinable())
        producer.join();
}

void ReadAheadAudioSource::prepareToPlay(int, double)
{
    demandedGeneration.store(requested.load(std::memory_order_acquire), std::memory_order_release);
    signalProducer();
}

void ReadAheadAudioSource::releaseResources()
{
    demandedGeneration.store(0, std::memory_order_release);
    signalProducer();
}

void ReadAheadAudioSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const auto generation = requested.load(std::memory_order_acquire);
    if (generation != readGeneration)
    {
        readGeneration = generation;
        readFrame = requestedPlace.load(std::memory_order_acquire);
        readEnded = false;
        readFailed = false;
        dropCurrent();
    }
    // The producer starts only once its place is asked for.
    if (demandedGeneration.exchange(generation, std::memory_order_acq_rel) != generation)
        signalProducer();

    int done = 0;
    auto waitedSince = juce::Time::getMillisecondCounter();
    while (done < info.numSamples)
    {
        if (readEnded)
        {
            // The play ended: silence to the length, which ends it.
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
        const auto waited = static_cast<int>(juce::Time::getMillisecondCounter() - waitedSince);
        if (! waits || waited >= waitLimitMs || requested.load(std::memory_order_acquire) != readGeneration)
            break;
        // Only what is left of the limit: a read woken without its block waits no longer than that in all.
        produced.wait(waitLimitMs - waited);
    }
    if (done < info.numSamples)
        clear(info, done, info.numSamples - done);
    // The place moves by what was produced (all of it past the end): a block
    // not produced yet is asked for again. It is tagged with the read's
    // generation, so a move elsewhere meanwhile, to any frame, keeps the
    // moved-to place.
    position.store(readFrame, std::memory_order_release);
    positionGeneration.store(readGeneration, std::memory_order_release);
}

void ReadAheadAudioSource::setNextReadPosition(juce::int64 frame)
{
    const auto place = std::max<std::int64_t>(0, frame);
    requestedPlace.store(place, std::memory_order_release);
    requested.fetch_add(1, std::memory_order_acq_rel);
    // What the producer does now ends now, not at the next play.
    signalProducer();
}

juce::int64 ReadAheadAudioSource::getNextReadPosition() const
{
    const auto generation = requested.load(std::memory_order_acquire);
    if (positionGeneration.load(std::memory_order_acquire) != generation)
        return requestedPlace.load(std::memory_order_acquire);
    return position.load(std::memory_order_acquire);
}

bool ReadAheadAudioSource::decodeFailed() const noexcept
{
    return failedGeneration.load(std::memory_order_acquire) == requested.load(std::memory_order_acquire);
}

bool ReadAheadAudioSource::readAheadFilled() const noexcept
{
    if (newestGeneration.load(std::memory_order_acquire) != requested.load(std::memory_order_acquire))
        return false;
    return newestLast.load(std::memory_order_acquire) || filled.getFreeSpace() == 0;
}

bool ReadAheadAudioSource::waitForRoom() noexcept
{
    if (filled.getFreeSpace() > 0)
        return false;
    producerWantsRoom.store(true, std::memory_order_seq_cst);
    if (filled.getFreeSpace() == 0)
        sleepUntilWoken();
    return true;
}

ReadAheadAudioSource::Block& ReadAheadAudioSource::blockToWrite() noexcept
{
    int at = 0, size = 0, unused = 0, unusedSize = 0;
    filled.prepareToWrite(1, at, size, unused, unusedSize);
    return blocks[static_cast<std::size_t>(at)];
}

void ReadAheadAudioSource::finishWrite() noexcept
{
    int at = 0, size = 0, unused = 0, unusedSize = 0;
    filled.prepareToWrite(1, at, size, unused, unusedSize);
    const auto& block = blocks[static_cast<std::size_t>(at)];
    newestLast.store(block.last, std::memory_order_release);
    newestGeneration.store(block.generation, std::memory_order_release);
    filled.finishedWrite(1);
    produced.signal();
}

ReadAheadAudioSource::Block* ReadAheadAudioSource::currentBlock()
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

void ReadAheadAudioSource::endIfLast(const Block& block)
{
    readEnded = block.last;
    if (! block.failed)
        return;
    readFailed = true;
    failedGeneration.store(readGeneration, std::memory_order_release);
}

void ReadAheadAudioSource::dropCurrent()
{
    readOffset = 0;
    if (! std::exchange(holding, false))
        return;
    filled.finishedRead(1);
    // Sequentially consistent, as the producer's side is: with weaker orders
    // both could miss the other's write and the producer sleep with room.
    if (producerWantsRoom.exchange(false, std::memory_order_seq_cst))
        signalProducer();
}

void ReadAheadAudioSource::copy(const Block& block, const juce::AudioSourceChannelInfo& info, int at, int frames)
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
    fadeBeforeFailure(info, at, frames);
    readFrame += frames;
}

void ReadAheadAudioSource::tellFailure(std::uint64_t generation, std::int64_t frame) noexcept
{
    failingGeneration.store(0, std::memory_order_release);
    failingFrame.store(frame, std::memory_order_release);
    failingGeneration.store(generation, std::memory_order_release);
}

std::int64_t ReadAheadAudioSource::failureAhead() const noexcept
{
    // The generation read on both sides of the frame: a failure the
    // producer tells meanwhile is another generation's.
    if (failingGeneration.load(std::memory_order_acquire) != readGeneration)
        return -1;
    const auto frame = failingFrame.load(std::memory_order_acquire);
    return failingGeneration.load(std::memory_order_acquire) == readGeneration ? frame : -1;
}

// The frames copied at `at` stand at readFrame in the play.
void ReadAheadAudioSource::fadeBeforeFailure(const juce::AudioSourceChannelInfo& info, int at, int frames) const noexcept
{
    const auto failing = failureAhead();
    if (failing < 0 || readFrame + frames <= failing - playFadeFrames)
        return;
    for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
    {
        auto* out = info.buffer->getWritePointer(channel, info.startSample + at);
        for (int i = 0; i < frames; ++i)
        {
            const auto left = static_cast<float>(failing - (readFrame + i));
            out[i] *= std::clamp(left / static_cast<float>(playFadeFrames), 0.0f, 1.0f);
        }
    }
}

void ReadAheadAudioSource::clear(const juce::AudioSourceChannelInfo& info, int at, int frames)
{
    info.buffer->clear(info.startSample + at, frames);
    // Past the end the place runs on to the length, which ends the play; a
    // failed producer keeps it where it failed.
    if (readEnded && ! readFailed)
        readFrame += frames;
}

// A write to an eventfd neither locks nor waits.
void ReadAheadAudioSource::signalProducer() noexcept
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
}

bool ReadAheadAudioSource::takeWake() noexcept
{
    std::uint64_t count = 0;
    return ::read(wake, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

void ReadAheadAudioSource::sleepUntilWoken() noexcept
{
    pollfd woken { wake, POLLIN, 0 };
    while (::poll(&woken, 1, -1) < 0 && errno == EINTR) {}
    takeWake();
}

namespace
{
// How long a waiting read gives a file's reader: a slow disk, not a stall.
constexpr int fileReadWaitLimitMs = 5000;

class FileReadAhead final : public ReadAheadAudioSource
{
public:
    FileReadAhead(std::unique_ptr<juce::AudioFormatReader> readerToUse, bool waits)
        // A header written as a stream may claim hours the file never held.
        : ReadAheadAudioSource(readerToUse->numChannels > 1 ? 2 : 1, readableLengthInSamples(*readerToUse), waits,
                               fileReadWaitLimitMs),
          reader(std::move(readerToUse)), scratch(channels, blockFrames)
    {
        producer = std::thread([this] { readAhead(); });
    }

    ~FileReadAhead() override { stopProducer(producer); }

private:
    // The producer: reads a block at a time from the newest place asked for.
    void readAhead()
    {
        auto place = firstProducerPlace();
        while (! stopping())
        {
            if (! readyToProduce(place, [] {}))
                continue;
            const auto frame = place.frame;
            const auto frames = static_cast<int>(std::clamp<std::int64_t>(getTotalLength() - frame, 0, blockFrames));
            if (frames > 0 && ! reader->read(&scratch, 0, frames, frame, true, true))
            {
                place.ended = publish(place.generation, frame, 0, true, true, [](float*) {});
                continue;
            }
            place.ended = publish(place.generation, frame, frames, frame + frames >= getTotalLength(), false, [&](float* samples) {
                for (int channel = 0; channel < channels; ++channel)
                {
                    const auto* in = scratch.getReadPointer(channel);
                    for (int i = 0; i < frames; ++i)
                        samples[static_cast<std::size_t>(i * channels + channel)] = in[i];
                }
            });
            place.frame += frames;
        }
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> scratch;
    std::thread producer;
};
} // namespace

std::unique_ptr<ReadAheadAudioSource> readFileAhead(std::unique_ptr<juce::AudioFormatReader> reader, bool waits)
{
    return std::make_unique<FileReadAhead>(std::move(reader), waits);
}

} // namespace tramelo
