#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
class AudioFormatReader;
}

namespace tramelo
{

// How many frames a play that stops fades out over instead of cutting off.
inline constexpr int playFadeFrames = 256;

// A source whose audio a thread of its own (the producer: a file's reader, a
// decode) hands ahead of the play, in blocks through a single-producer
// single-consumer ring, to one reader: the audio device's callback or a
// caller pulling blocks. Taking a block only copies from the ring: no lock,
// no allocation and, for a reader that never waits, no wait. What the ring
// does not hold yet is silence, and the place stays, so the same place is
// asked for again at the next block. Each move elsewhere starts a new
// generation: the producer drops what it was doing and starts there.
class ReadAheadAudioSource : public juce::PositionableAudioSource
{
public:
    // channels: what each block holds (1 or 2); length in frames; waits: a
    // read waits (up to waitLimitMs) for what is not produced yet, for a
    // caller that pulls directly and needs each block to hold the samples due.
    ReadAheadAudioSource(int channels, std::int64_t length, bool waits, int waitLimitMs);
    ~ReadAheadAudioSource() override;

    // The output opened: the producer starts ahead of the first block.
    void prepareToPlay(int, double) override;
    // The output closed (a pause, a stop, an end): the producer stops too,
    // what it produced stays, and the next block asked for starts it again.
    void releaseResources() override;
    // The reader's side: one thread at a time.
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    void setNextReadPosition(juce::int64 frame) override;
    // Until a read of the newest generation ends, the place is where it was moved to.
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return length; }
    bool isLooping() const override { return false; }
    void setLooping(bool) override {}

    // The play reached a producer that failed (a decode that did not start or
    // exited with an error, a read of the file that failed): the place stays
    // there, and it gives silence until it is moved, which starts it again.
    // What was produced before the failure fades out over its last frames
    // when the failure was known in time. Any thread.
    bool decodeFailed() const noexcept;

    // The ring holds all it holds ahead of the play of the newest move, or
    // the rest of it up to its end: a read now finds its block without waiting.
    // Any thread.
    bool readAheadFilled() const noexcept;

protected:
    static constexpr int blockFrames = 2048;

    // For the producer thread. The derived class starts it once it is built
    // and calls stopProducer() before its own members go.
    void stopProducer(std::thread& producer);
    bool stopping() const noexcept { return stopRequested.load(std::memory_order_acquire); }
    std::uint64_t requestedGeneration() const noexcept { return requested.load(std::memory_order_acquire); }
    std::int64_t requestedFrame() const noexcept { return requestedPlace.load(std::memory_order_acquire); }
    // Whether a read has asked for the generation's audio: a producer starts only then.
    bool demanded(std::uint64_t generation) const noexcept { return demandedGeneration.load(std::memory_order_acquire) == generation; }
    // Waits until the ring has room or the producer is woken; false when there is room.
    bool waitForRoom() noexcept;

    // Where the producer is: the generation it makes, its next frame, and
    // whether it has handed over that generation's end.
    struct ProducerPlace
    {
        std::uint64_t generation = 0;
        std::int64_t frame = 0;
        bool ended = false;
    };
    ProducerPlace firstProducerPlace() const noexcept { return { requestedGeneration() - 1, 0, false }; }
    // One turn of the producer's loop: takes up the newest move, and sleeps
    // while nothing is asked of it or the ring is full. True when a stretch
    // is to be made at place.frame; letGo() runs where the producer drops
    // what it was doing (a move elsewhere, a rest).
    template <typename LetGo>
    bool readyToProduce(ProducerPlace& place, LetGo&& letGo)
    {
        if (const auto wanted = requestedGeneration(); wanted != place.generation)
        {
            letGo();
            place = { wanted, requestedFrame(), false };
        }
        if (place.ended || ! demanded(place.generation))
        {
            letGo();
            sleepUntilWoken();
            return false;
        }
        return ! waitForRoom();
    }
    // Hands a stretch of frames of the generation starting at start to the
    // reader (or only its end, with no frames); fill writes frames × channels
    // interleaved samples into the block, at most blockFrames. Returns last.
    template <typename Fill>
    bool publish(std::uint64_t generation, std::int64_t start, int frames, bool last, bool failed, Fill&& fill)
    {
        // More would write past the block's samples: nothing is written, and
        // the play fails there instead.
        const bool fits = frames >= 0 && frames <= blockFrames;
        const bool ends = last || ! fits;
        if (frames == 0 && ! ends)
            return false;
        auto& block = blockToWrite();
        block.generation = generation;
        block.start = start;
        block.frames = fits ? frames : 0;
        block.last = ends;
        block.failed = failed || ! fits;
        if (fits)
            fill(block.samples.data());
        if (block.failed)
            tellFailure(generation, start + block.frames);
        finishWrite();
        return ends;
    }
    // The descriptor that becomes readable when the producer is woken (a
    // move, a demand, room in the ring, the end), for a producer that polls
    // it with its own input; takeWake() takes the wake.
    int wakeDescriptor() const noexcept { return wake; }
    bool takeWake() noexcept;
    void sleepUntilWoken() noexcept;

    const int channels;

private:
    struct Block
    {
        std::uint64_t generation = 0;
        std::int64_t start = 0;
        int frames = 0;
        bool last = false;
        // The producer ended with a failure, not the file's end.
        bool failed = false;
        std::vector<float> samples; // interleaved, allocated once
    };
    // About 1.4 s ahead of the play at 48 kHz.
    static constexpr int blockCount = 32;

    Block& blockToWrite() noexcept;
    void finishWrite() noexcept;
    Block* currentBlock();
    void endIfLast(const Block& block);
    void dropCurrent();
    void copy(const Block& block, const juce::AudioSourceChannelInfo& info, int at, int frames);
    void clear(const juce::AudioSourceChannelInfo& info, int at, int frames);
    void signalProducer() noexcept;
    // Where the generation's producer failed, told ahead of the play so that
    // the sound before it fades out instead of being cut off there.
    void tellFailure(std::uint64_t generation, std::int64_t frame) noexcept;
    // Where the play being read fails, or -1 when nothing tells it does.
    std::int64_t failureAhead() const noexcept;
    void fadeBeforeFailure(const juce::AudioSourceChannelInfo& info, int at, int frames) const noexcept;

    const std::int64_t length;
    const bool waits;
    const int waitLimitMs;

    std::array<Block, blockCount> blocks;
    // Blocks handed from the producer (writer) to the reader.
    juce::AbstractFifo filled { blockCount };
    std::atomic<std::uint64_t> requested { 1 };
    std::atomic<std::int64_t> requestedPlace { 0 };
    // The generation a read last asked for.
    std::atomic<std::uint64_t> demandedGeneration { 0 };
    // Where the reader got to in the play of positionGeneration.
    std::atomic<std::int64_t> position { 0 };
    std::atomic<std::uint64_t> positionGeneration { 0 };
    // The generation whose producer the reader found failed.
    std::atomic<std::uint64_t> failedGeneration { 0 };
    // The generation whose producer failed and the frame where it did, as
    // the producer told them; 0 while it writes them.
    std::atomic<std::uint64_t> failingGeneration { 0 };
    std::atomic<std::int64_t> failingFrame { 0 };
    // The newest block handed over: its generation, and whether it was the last.
    std::atomic<std::uint64_t> newestGeneration { 0 };
    std::atomic<bool> newestLast { false };
    std::atomic<bool> producerWantsRoom { false };
    std::atomic<bool> stopRequested { false };
    juce::WaitableEvent produced;
    int wake = -1;

    // The reader's own state.
    std::uint64_t readGeneration = 0;
    std::int64_t readFrame = 0;
    int readOffset = 0;
    // The reader holds the ring's first block.
    bool holding = false;
    bool readEnded = false;
    bool readFailed = false;
};

// The file the reader reads, read ahead on a thread of its own in its first
// two channels; a read that fails fails the play there (decodeFailed()).
// waits as for ReadAheadAudioSource.
std::unique_ptr<ReadAheadAudioSource> readFileAhead(std::unique_ptr<juce::AudioFormatReader> reader, bool waits);

} // namespace tramelo
