#include "app/helpers/media/juce_sample_preview_player.h"

#include "app/core/serial_task_queue.h"
#include "app/ffmpeg/media_tool_audio_stream.h"
#include "app/helpers/media/preview_transport.h"
#include "app/helpers/media/read_ahead_audio_source.h"
#include "embedding/async/completer.h"
#include "embedding/async/release_on_worker.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"
#include "embedding/readable_audio_length.h"
#include "embedding/regular_file_audio_reader.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
constexpr int refreshIntervalMs = 50;
constexpr double nullOutputRate = previewDefaultRate;
constexpr int nullOutputBlock = previewDefaultBlock;
// Several blocks of a large device buffer.
constexpr int fadeOutLimitMs = 200;

bool virtualAudioRequested()
{
    const char* value = std::getenv("TRAMELO_VIRTUAL_AUDIO");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// An output without hardware: pulls one block per block duration from its
// source on a thread of its own and drops it.
class PacedNullOutput final : private juce::Thread
{
public:
    // Short enough for the system to keep as the thread's name.
    PacedNullOutput() : juce::Thread("preview output") {}
    ~PacedNullOutput() override { stop(); }

    void start(juce::AudioSource& sourceToPull)
    {
        if (isThreadRunning())
            return;
        source = &sourceToPull;
        source->prepareToPlay(nullOutputBlock, nullOutputRate);
        startThread();
    }

    void stop()
    {
        stopThread(2000);
        if (source != nullptr)
            source->releaseResources();
        source = nullptr;
    }

private:
    void run() override
    {
        const double blockMs = 1000.0 * nullOutputBlock / nullOutputRate;
        auto due = juce::Time::getMillisecondCounterHiRes();
        while (! threadShouldExit())
        {
            juce::AudioSourceChannelInfo info(&buffer, 0, nullOutputBlock);
            source->getNextAudioBlock(info);
            due += blockMs;
            const auto remaining = due - juce::Time::getMillisecondCounterHiRes();
            if (remaining > 0.0)
                wait(static_cast<int>(remaining));
        }
    }

    juce::AudioSource* source = nullptr;
    juce::AudioBuffer<float> buffer { 2, nullOutputBlock };
};

// The system's default output device, or the paced null output under
// TRAMELO_VIRTUAL_AUDIO=1.
class SystemOutput final : public SamplePreviewOutput
{
public:
    std::string open(juce::AudioSource& source) override
    {
        if (virtualAudioRequested())
        {
            nullOutput.start(source);
            return {};
        }
        const auto error = devices.initialiseWithDefaultDevices(0, 2);
        if (error.isNotEmpty())
            return error.toStdString();
        if (devices.getCurrentAudioDevice() == nullptr)
            return "No audio output device available";
        sourcePlayer.setSource(&source);
        devices.addAudioCallback(&sourcePlayer);
        return {};
    }

    void close() override
    {
        nullOutput.stop();
        devices.removeAudioCallback(&sourcePlayer);
        sourcePlayer.setSource(nullptr);
        devices.closeAudioDevice();
    }

private:
    juce::AudioDeviceManager devices;
    juce::AudioSourcePlayer sourcePlayer;
    PacedNullOutput nullOutput;
};

// What plays a file: what the framework reads of the path itself, else what
// the media tool decodes from it as it plays, each read ahead on a thread of
// its own into a ring the device's callback only copies from.
struct OpenedSource
{
    std::unique_ptr<ReadAheadAudioSource> source;
    double rate = 0.0;
};

// Blocking (a probe): for a worker. A pulled player's reads wait for what is
// not read ahead yet; the device's callback never waits.
OpenedSource openReadable(juce::AudioFormatManager& formats, const fs::path& source, bool pulled)
{
    // Only a regular file: a FIFO named like a WAV would hold this worker, and
    // the player's end that waits for it, for ever.
    const auto reads = pulled ? MediaToolStreamReads::waitForTheDecode : MediaToolStreamReads::neverWait;
    if (auto reader = createRegularFileReader(formats, juce::File(source.string())))
    {
        const auto rate = reader->sampleRate;
        if (readableLengthInSamples(*reader) > 0)
            return { readFileAhead(std::move(reader), pulled), rate };
        // A WAV written as a stream and never finished states no length at
        // all; the media tool reads it to its end. A file that is really
        // empty stays as the framework read it.
        try
        {
            return { openMediaToolAudioStream(source, reads), mediaToolStreamRate };
        }
        catch (const std::exception&)
        {
            return { readFileAhead(std::move(reader), pulled), rate };
        }
    }
    return { openMediaToolAudioStream(source, reads), mediaToolStreamRate };
}

// The output is open only while something plays: an open device runs its
// callback, and on real hardware keeps a stream going, even when all it is
// given is silence. Opening and closing a device can block, so both run on a
// worker, one after another in the order asked; the transport's source is
// changed only once the output is closed, since opening prepares it.
class JuceSamplePreviewPlayer final : public SamplePreviewPlayer,
                                      public std::enable_shared_from_this<JuceSamplePreviewPlayer>,
                                      private juce::Timer
{
public:
    // Without an output the caller pulls the blocks.
    explicit JuceSamplePreviewPlayer(std::unique_ptr<SamplePreviewOutput> outputToUse)
        : output(std::move(outputToUse)), pulled(output == nullptr)
    {
        formats->registerBasicFormats();
        // The caller pulling the blocks is the device, always there.
        if (pulled)
            transport.prepareToPlay(nullOutputBlock, nullOutputRate);
    }

    void pullBlock(float* left, float* right, int frames)
    {
        float* channels[] = { left, right };
        juce::AudioBuffer<float> buffer(channels, 2, frames);
        juce::AudioSourceChannelInfo info(&buffer, 0, frames);
        transport.getNextAudioBlock(info);
    }

    bool readAheadFilled() const { return readerSource != nullptr && readerSource->readAheadFilled(); }

    // Where the last reference goes: what belongs to the message thread ends
    // there, and the rest, which waits for the device, the read-ahead and the
    // disk, on a worker. A job the workers drop unstarted at shutdown still
    // ends the player as it goes.
    static void end(JuceSamplePreviewPlayer* player) noexcept
    {
        player->stopTimer();
        player->finishPlayback();
        async::releaseOnWorker(std::shared_ptr<JuceSamplePreviewPlayer>(player), "sample preview end");
    }

    ~JuceSamplePreviewPlayer() override
    {
        stopTimer();
        // No output change runs now: each holds the player until it has ended.
        // Let go while it plays, the sound fades out first; the message
        // thread never waits for the device.
        if (! async::Scheduler::current().isMessageThread())
        {
            transport.stop();
            awaitFadeOut();
        }
        closeOutput();
        transport.setSource(nullptr, 0.0);
        finishPlayback();
        // The device manager answers its change messages on the message
        // thread, which may be delivering one now: closed, it goes there.
        if (output != nullptr && ! async::Scheduler::current().isMessageThread())
        {
            try
            {
                async::Scheduler::current().post([closed = std::shared_ptr<SamplePreviewOutput>(std::move(output))] {});
            }
            catch (...)
            {
                // No loop to take it: nothing is left to deliver either.
            }
        }
    }

    async::Task<> load(fs::path file) override
    {
        // Held while the worker opens the file: the player may be let go meanwhile.
        const auto self = shared_from_this();
        const auto mine = ++loads;
        halt();
        loaded = false;
        durationValue.setValue(std::chrono::milliseconds(0));
        positionValue.setValue(std::chrono::milliseconds(0));
        // Probing and opening touch the disk: on a worker. The format manager is only read there.
        auto opening = async::runOnWorker("sample preview", [formats = formats, file, pulled = pulled] {
            return std::make_shared<OpenedSource>(openReadable(*formats, file, pulled));
        });
        auto closed = outputChanges.settled();
        co_await closed;
        auto opened = co_await opening;
        // A newer load replaced this one while it opened: it keeps the player.
        if (mine != loads)
            throw std::runtime_error("A newer preview replaced this one.");
        const double rate = opened->rate;
        const auto frames = opened->source->getTotalLength();
        transport.setSource(nullptr, 0.0);
        // The last file's source may end a decode still running: not here.
        async::releaseOnWorker(std::shared_ptr<ReadAheadAudioSource>(std::move(readerSource)), "sample preview reader");
        readerSource = std::move(opened->source);
        transport.setSource(readerSource.get(), rate);
        loaded = true;
        durationValue.setValue(std::chrono::milliseconds(rate > 0.0 ? static_cast<std::int64_t>(frames * 1000.0 / rate) : 0));
    }

    async::Task<> seek(std::chrono::milliseconds position) override
    {
        // Published with the move, so a pause still queued before it cannot publish over it.
        changeTransport([this, position] {
            transport.setPosition(static_cast<double>(position.count()) / 1000.0);
            positionValue.setValue(position);
        });
        // A file played to its end and then sought is no longer at its end: a
        // listener that rewinds a completed file would lose the new place.
        if (stateValue.value().completed)
            stateValue.setValue({ false, false });
        return async::Task<>::completed();
    }

    async::Task<> play() override
    {
        if (! loaded)
            return async::Task<>::failed(std::make_exception_ptr(std::logic_error("Nothing is loaded to play.")));
        finishPlayback();
        playback.emplace("sample preview playback");
        auto ending = playback->task();
        // Its failure reaches the caller through the playback's end.
        async::runDetached(start());
        return ending;
    }

    async::Task<> pause() override
    {
        stopTimer();
        changeTransport([this] {
            transport.stopHere();
            positionValue.setValue(currentPosition());
        });
        stateValue.setValue({ false, false });
        letOutputGo();
        return async::Task<>::completed();
    }

    async::Task<> resume() override
    {
        if (! loaded)
            return async::Task<>::completed();
        return start();
    }

    async::Task<> stop() override
    {
        halt();
        return async::Task<>::completed();
    }

private:
    // Plays from the transport's place once the output is open; fails, and
    // fails the playback, when it cannot be opened.
    async::Task<> start()
    {
        const auto self = shared_from_this();
        const auto mine = ++starts;
        stateValue.setValue({ true, false });
        std::string error;
        if (! pulled)
        {
            outputWanted = true;
            auto opening = changeOutput(true);
            error = co_await opening;
        }
        // Paused, stopped, reloaded or started again meanwhile: that has the player.
        if (mine != starts)
            co_return;
        if (! error.empty())
        {
            outputWanted = false;
            stateValue.setValue({ false, false });
            if (playback.has_value())
                std::exchange(playback, std::nullopt)->fail(std::make_exception_ptr(std::runtime_error(error)));
            throw std::runtime_error(error);
        }
        transport.start();
        startTimer(refreshIntervalMs);
    }

    void halt()
    {
        stopTimer();
        changeTransport([this] {
            transport.stopAt(0.0);
            if (pulled)
                transport.rest();
            positionValue.setValue(std::chrono::milliseconds(0));
        });
        stateValue.setValue({ false, false });
        finishPlayback();
        letOutputGo();
    }

    // Nothing plays any more: a start still waiting for the output gives way, and the output closes.
    void letOutputGo()
    {
        ++starts;
        if (std::exchange(outputWanted, false))
            async::runDetached(changeOutput(false));
    }

    // Opens or closes the output on a worker after the changes asked before;
    // the error of an open that failed, else empty.
    async::Task<std::string> changeOutput(bool open)
    {
        ++queuedChanges;
        // Each change holds the player until it has ended, so none outlives it.
        return outputChanges.enqueue<std::string>([self = shared_from_this(), open] {
            return endingChange(self, async::runOnWorker("sample preview output", [player = self.get(), open] {
                if (! open)
                {
                    player->awaitFadeOut();
                    player->closeOutput();
                    return std::string();
                }
                return player->openOutput();
            }));
        });
    }

    static async::Task<std::string> endingChange(std::shared_ptr<JuceSamplePreviewPlayer> self, async::Task<std::string> change)
    {
        try
        {
            auto error = co_await change;
            --self->queuedChanges;
            co_return error;
        }
        catch (...)
        {
            --self->queuedChanges;
            throw;
        }
    }

    // Moves or stops the transport now, or, while an output change is queued
    // or running, after it: opening and closing prepare and release the
    // transport on the worker, which a move at the same time would race.
    void changeTransport(std::function<void()> change)
    {
        if (queuedChanges == 0)
        {
            change();
            return;
        }
        ++queuedChanges;
        async::runDetached(outputChanges.enqueue<void>([self = shared_from_this(), change = std::move(change)] {
            --self->queuedChanges;
            change();
            return async::Task<>::completed();
        }));
    }

    void finishPlayback()
    {
        if (playback.has_value())
            std::exchange(playback, std::nullopt)->complete();
    }

    std::chrono::milliseconds currentPosition() const
    {
        return std::chrono::milliseconds(static_cast<std::int64_t>(transport.getCurrentPosition() * 1000.0));
    }

    // On a worker, or in the destructor; one at a time.
    std::string openOutput()
    {
        if (outputOpen || output == nullptr)
            return {};
        auto error = output->open(transport);
        outputOpen = error.empty();
        return error;
    }

    // On the worker that closes the output: the stopped play's last block
    // fades out first. Bounded, for a device that has stopped pulling.
    void awaitFadeOut()
    {
        if (! outputOpen)
            return;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(fadeOutLimitMs);
        while (! transport.fadedOut() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void closeOutput()
    {
        if (! std::exchange(outputOpen, false))
            return;
        output->close();
    }

    void timerCallback() override
    {
        positionValue.setValue(currentPosition());
        if (readerSource != nullptr && readerSource->decodeFailed())
        {
            failPlayback();
            return;
        }
        if (! transport.hasStreamFinished())
            return;
        stopTimer();
        transport.stop();
        positionValue.setValue(durationValue.value());
        stateValue.setValue({ false, true });
        finishPlayback();
        letOutputGo();
    }

    // A decode that failed is no end of the file: the play fails where it
    // got to, and is moved there again, so the next play decodes it anew.
    // The move waits for the output's close: a block the output pulls as the
    // play ends would otherwise start that decode at once, and the next play
    // would find its outcome instead of decoding.
    void failPlayback()
    {
        stopTimer();
        const auto at = transport.getCurrentPosition();
        transport.stop();
        stateValue.setValue({ false, false });
        if (playback.has_value())
            std::exchange(playback, std::nullopt)->fail(std::make_exception_ptr(std::runtime_error("This file could not be decoded.")));
        letOutputGo();
        changeTransport([this, at] { transport.setPosition(at); });
    }

    std::shared_ptr<juce::AudioFormatManager> formats = std::make_shared<juce::AudioFormatManager>();
    PreviewTransport transport;
    std::unique_ptr<ReadAheadAudioSource> readerSource;
    // The newest load has put its file into the transport.
    bool loaded = false;
    // Counts loads: only the newest one that opened takes the player.
    std::uint64_t loads = 0;
    // Counts starts and what ends them: only the newest start may set the transport going.
    std::uint64_t starts = 0;
    // None when the caller pulls the blocks.
    std::unique_ptr<SamplePreviewOutput> output;
    // Touched only by the output changes, which run one at a time.
    bool outputOpen = false;
    // The last change asked opens the output (message thread).
    bool outputWanted = false;
    SerialTaskQueue outputChanges;
    // The changes queued on outputChanges and not yet ended (message thread).
    int queuedChanges = 0;
    const bool pulled;
    std::optional<async::Completer<>> playback;
};

std::shared_ptr<JuceSamplePreviewPlayer> makeEndingOnWorker(std::unique_ptr<SamplePreviewOutput> output)
{
    return { new JuceSamplePreviewPlayer(std::move(output)), &JuceSamplePreviewPlayer::end };
}
} // namespace

std::shared_ptr<SamplePreviewPlayer> makeJuceSamplePreviewPlayer()
{
    return makeEndingOnWorker(std::make_unique<SystemOutput>());
}

std::shared_ptr<SamplePreviewPlayer> makeJuceSamplePreviewPlayer(std::unique_ptr<SamplePreviewOutput> output)
{
    if (output == nullptr)
        throw std::invalid_argument("The preview player needs an output");
    return makeEndingOnWorker(std::move(output));
}

PulledSamplePreviewPlayer makePulledJuceSamplePreviewPlayer()
{
    auto player = makeEndingOnWorker(nullptr);
    const std::weak_ptr<JuceSamplePreviewPlayer> weak = player;
    return { player,
             [weak](float* left, float* right, int frames) {
                 if (const auto strong = weak.lock())
                     strong->pullBlock(left, right, frames);
             },
             [weak] {
                 const auto strong = weak.lock();
                 return strong != nullptr && strong->readAheadFilled();
             } };
}

} // namespace tramelo
