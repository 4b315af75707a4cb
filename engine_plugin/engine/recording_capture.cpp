#include "engine_plugin/engine/recording_capture.h"

#include "embedding/discarded_take_name.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tramelo_engine
{

// The FIFO between the audio thread and the writer thread, and the writer
// thread's side of it. The audio thread's write is the only producer: it
// copies into preallocated channel storage and publishes through the
// AbstractFifo's atomics. The writer thread polls, so nothing is signalled.
class CaptureFifoWriter final : public juce::TimeSliceClient
{
public:
    static constexpr int idlePollMs = 5;

    // An AbstractFifo keeps one slot free, so it gets one more than the
    // capacity: a stalled writer then costs no sample before the full two seconds.
    CaptureFifoWriter(std::unique_ptr<juce::AudioFormatWriter> wavWriter, CaptureFileStream& fileStream, int channels,
                      int capacity, int flushIntervalSamples)
        : writer(std::move(wavWriter)), stream(&fileStream), fifo(capacity + 1), storage(static_cast<size_t>(channels)),
          samplesPerFlush(flushIntervalSamples), untilFlush(flushIntervalSamples)
    {
        for (auto& channel : storage)
            channel.assign(static_cast<size_t>(capacity) + 1, 0.0f);
    }

    // Audio thread: all or nothing, false when the FIFO has no room.
    bool write(const float* const* channels, int samples) noexcept
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToWrite(samples, start1, size1, start2, size2);
        if (size1 + size2 < samples)
            return false;
        for (size_t channel = 0; channel < storage.size(); ++channel)
        {
            float* destination = storage[channel].data();
            std::memcpy(destination + start1, channels[channel], static_cast<size_t>(size1) * sizeof(float));
            if (size2 > 0)
                std::memcpy(destination + start2, channels[channel] + size1, static_cast<size_t>(size2) * sizeof(float));
        }
        fifo.finishedWrite(size1 + size2);
        return true;
    }

    int useTimeSlice() override
    {
        drain();
        return idlePollMs;
    }

    // Writer thread, or the finishing thread once this client left the thread.
    void drain()
    {
        for (;;)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            fifo.prepareToRead(fifo.getNumReady(), start1, size1, start2, size2);
            if (size1 <= 0)
                return;
            writeSpan(start1, size1);
            if (size2 > 0)
                writeSpan(start2, size2);
            fifo.finishedRead(size1 + size2);
            drained += size1 + size2;
            untilFlush -= size1 + size2;
            if (untilFlush <= 0)
            {
                untilFlush = samplesPerFlush;
                writer->flush();
            }
        }
    }

    bool hasFailed() const noexcept { return writeFailed; }
    // Every sample taken out of the FIFO so far.
    std::int64_t drainedSamples() const noexcept { return drained; }
    // Once off the writer thread: nothing more reaches the file.
    void abandon() noexcept
    {
        if (stream != nullptr)
            stream->abandon();
    }
    // Once off the writer thread: writes the final header and closes the
    // file. The FIFO stays, for a push that may still be inside it.
    void closeFile()
    {
        writer.reset();
        stream = nullptr;
    }

private:
    void writeSpan(int start, int size)
    {
        std::array<const float*, 2> channels {};
        for (size_t channel = 0; channel < storage.size() && channel < channels.size(); ++channel)
            channels[channel] = storage[channel].data() + start;
        if (! writer->writeFromFloatArrays(channels.data(), static_cast<int>(storage.size()), size))
            writeFailed = true;
    }

    std::unique_ptr<juce::AudioFormatWriter> writer;
    CaptureFileStream* stream; // owned by the writer; null once it is closed
    juce::AbstractFifo fifo;
    std::vector<std::vector<float>> storage;
    const int samplesPerFlush;
    int untilFlush;
    std::int64_t drained = 0;
    bool writeFailed = false;
};

// What an ended capture still holds of its take: the writer thread, the
// FIFO writer with the open file, and the file's path and identity.
struct RecordingCapture::Retired
{
    std::unique_ptr<juce::TimeSliceThread> thread;
    std::unique_ptr<CaptureFifoWriter> writer;
    juce::File file;
    CaptureFileStream::Identity identity;
};

// Discards run on detached threads: the engine lives as long as the process,
// so a joinable thread would wait unjoined after it ended. The destructor
// waits until every one has ended.
struct RecordingCapture::BackgroundDiscards
{
    explicit BackgroundDiscards(const AudioThreadSection& capturePushes) : pushes(capturePushes) {}

    const AudioThreadSection& pushes;
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;

    // False when no thread can be had. A push still inside the take's FIFO
    // (a stalled audio thread) writes into memory that is freed only once it
    // has left.
    bool start(std::shared_ptr<Retired> retired)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            ++running;
        }
        try
        {
            std::thread([this, retired = std::move(retired)]() mutable {
                pushes.waitUntilOutside();
                dropRetired(*retired);
                retired.reset();
                // Nothing of this object is touched once its lock is let go.
                const std::lock_guard<std::mutex> hold(lock);
                --running;
                ended.notify_all();
            }).detach();
            return true;
        }
        catch (const std::system_error&)
        {
            const std::lock_guard<std::mutex> hold(lock);
            --running;
            return false;
        }
    }

    void waitForAll()
    {
        std::unique_lock<std::mutex> hold(lock);
        ended.wait(hold, [this] { return running == 0; });
    }
};

RecordingCapture::RecordingCapture() : backgroundDiscards(std::make_unique<BackgroundDiscards>(pushSection)) {}

RecordingCapture::~RecordingCapture()
{
    finish(false);
    backgroundDiscards->waitForAll();
}

bool RecordingCapture::open(const juce::File& target, double rate, int channels, int start, double latency)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (active.load() || fifoWriter != nullptr || ! std::isfinite(rate) || ! (rate > 0.0) || channels < 1
        || channels > 2 || start < 0)
        return false;
    // A push of the last take still running (a stalled audio thread) would
    // count its block into this one's counts, which are reset below.
    if (! waitForPushesToDrain())
        return false;

    auto stream = CaptureFileStream::createNew(target);
    if (stream == nullptr)
        return false;
    const auto identity = stream->identity();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(channels), 24, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        CaptureFileStream::removeIfCreated(target, identity);
        return false;
    }
    auto& fileStream = *stream.release(); // the writer owns it now
    // The header on disk from the start: a process killed before the first
    // header rewrite (a writer armed ahead of the take) leaves an empty WAV,
    // not a file no reader opens.
    fileStream.flush();

    auto thread = std::make_unique<juce::TimeSliceThread>(writerThreadName);
    if (! thread->startThread())
    {
        writer.reset();
        CaptureFileStream::removeIfCreated(target, identity);
        return false;
    }
    const int capacity = std::max(1, static_cast<int>(std::ceil(fifoSeconds * rate)));
    const int flushInterval = std::max(1, static_cast<int>(std::lround(headerFlushSeconds * rate)));
    auto client = std::make_unique<CaptureFifoWriter>(std::move(writer), fileStream, channels, capacity, flushInterval);

    file = target;
    fileIdentity = identity;
    sampleRate.store(rate);
    channelCount.store(channels);
    channelStart.store(start);
    latencyMs = std::isfinite(latency) ? std::max(latency, 0.0) : 0.0;
    timelineStartMs.store(std::numeric_limits<double>::quiet_NaN());
    attemptedSamples.store(0);
    acceptedSamples.store(0);
    droppedSamples.store(0);
    invalidBlockCount.store(0);
    peak.store(0.0f);
    thread->addTimeSliceClient(client.get());
    writerThread = std::move(thread);
    fifoWriter = std::move(client);
    opened.store(true);
    armed.store(true);
    return true;
}

bool RecordingCapture::activate(std::uint8_t mode)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (! armed.load() || fifoWriter == nullptr || active.load())
        return false;
    activationMs.store(juce::Time::getMillisecondCounterHiRes());
    firstAcceptedMs.store(0.0);
    transportSeen.store(false);
    activationMode.store(mode);
    activeWriter.store(fifoWriter.get());
    armed.store(false);
    active.store(true);
    return true;
}

void RecordingCapture::push(const float* const* inputs, int inputCount, int samples, int start, double timelineMs,
                            bool transportMoving) noexcept
{
    const AudioThreadSection::Scope inPush { pushSection };
    if (active.load())
    {
        if (start < 0)
            start = channelStart.load(std::memory_order_relaxed);
        const int n = channelCount.load(std::memory_order_relaxed);
        attemptedSamples.fetch_add(std::max(samples, 0), std::memory_order_relaxed);
        auto* writer = activeWriter.load();
        std::array<const float*, 2> channels {};
        bool shapeOk = writer != nullptr && inputs != nullptr && samples > 0 && (n == 1 || n == 2) && start >= 0
                    && inputCount >= start + n;
        for (int channel = 0; shapeOk && channel < n; ++channel)
        {
            channels[static_cast<size_t>(channel)] = inputs[start + channel];
            shapeOk = channels[static_cast<size_t>(channel)] != nullptr;
        }
        if (! shapeOk)
        {
            invalidBlockCount.fetch_add(1, std::memory_order_relaxed);
            droppedSamples.fetch_add(std::max(samples, 0), std::memory_order_relaxed);
        }
        else
        {
            float largest = 0.0f;
            for (int channel = 0; channel < n; ++channel)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax(channels[static_cast<size_t>(channel)], samples);
                largest = std::max({ largest, std::abs(range.getStart()), std::abs(range.getEnd()) });
            }
            auto current = peak.load(std::memory_order_relaxed);
            while (largest > current && ! peak.compare_exchange_weak(current, largest, std::memory_order_relaxed))
            {
            }
            const auto acceptedBefore = acceptedSamples.load(std::memory_order_relaxed);
            if (transportMoving && ! transportSeen.load(std::memory_order_relaxed))
            {
                // Blocks taken while the transport had still to start (a take
                // activated just before it starts) were played before its
                // position: the take begins that much earlier.
                transportSeen.store(true, std::memory_order_relaxed);
                const double rate = sampleRate.load(std::memory_order_relaxed);
                if (acceptedBefore > 0 && std::isfinite(timelineMs) && rate > 0.0)
                    timelineStartMs.store(timelineMs - static_cast<double>(acceptedBefore) * 1000.0 / rate,
                                          std::memory_order_relaxed);
            }
            if (writer->write(channels.data(), samples))
            {
                if (acceptedBefore == 0)
                {
                    if (std::isfinite(timelineMs))
                        timelineStartMs.store(timelineMs, std::memory_order_relaxed);
                    firstAcceptedMs.store(juce::Time::getMillisecondCounterHiRes(), std::memory_order_relaxed);
                }
                acceptedSamples.fetch_add(samples, std::memory_order_relaxed);
            }
            else
            {
                droppedSamples.fetch_add(samples, std::memory_order_relaxed);
            }
        }
    }
}

void RecordingCapture::countInvalidBlockIfActive() noexcept
{
    if (active.load())
        invalidBlockCount.fetch_add(1);
}

void RecordingCapture::abandonActivation() noexcept
{
    invalidBlockCount.fetch_add(1);
    active.store(false);
}

bool RecordingCapture::waitForPushesToDrain()
{
    return pushSection.waitUntilOutside(std::chrono::steady_clock::now() + std::chrono::milliseconds(pushDrainLimitMs));
}

RecordingCaptureResult RecordingCapture::buildResult()
{
    RecordingCaptureResult result;
    result.attemptedSamples = attemptedSamples.load();
    result.acceptedSamples = acceptedSamples.load();
    result.droppedSamples = droppedSamples.load();
    result.invalidBlockCount = invalidBlockCount.load();
    result.actualSampleRate = sampleRate.load();
    result.channelCount = channelCount.load();
    result.timelineStartMs = timelineStartMs.load();
    result.recordingLatencyMs = latencyMs;
    return result;
}

bool RecordingCapture::verifyFile(const RecordingCaptureResult& result) const
{
    if (file == juce::File() || ! file.existsAsFile() || result.acceptedSamples <= 0)
        return false;
    auto stream = file.createInputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.release(), true));
    return reader != nullptr && static_cast<int>(reader->numChannels) == result.channelCount
        && std::abs(reader->sampleRate - result.actualSampleRate) < 0.5
        && reader->lengthInSamples == result.acceptedSamples;
}

void RecordingCapture::removeCreatedFile()
{
    if (file != juce::File())
        CaptureFileStream::removeIfCreated(file, fileIdentity);
}

RecordingCaptureResult RecordingCapture::finish(bool discard)
{
    return end(discard ? Ending::discard : Ending::keep);
}

RecordingCaptureResult RecordingCapture::discardInBackground()
{
    return end(Ending::discardInBackground);
}

void RecordingCapture::markDiscarded(Retired& retired)
{
    // Renamed before the slow teardown, and before the discard returns: a
    // process that ends or is killed from here on leaves a file the recovery
    // of staged takes throws away, never one it would take for a kept take.
    // The open file is unaffected.
    if (retired.file == juce::File())
        return;
    const auto marked = tramelo::discardedTakeSibling(retired.file.getFullPathName().toStdString());
    if (CaptureFileStream::renameIfCreated(retired.file, juce::File(marked.string()), retired.identity))
        retired.file = juce::File(marked.string());
}

void RecordingCapture::dropRetired(Retired& retired)
{
    if (retired.thread != nullptr && retired.writer != nullptr)
        retired.thread->removeTimeSliceClient(retired.writer.get());
    if (retired.writer != nullptr)
        retired.writer->abandon();
    // Closes the file without its final header or the samples still buffered.
    retired.writer.reset();
    if (retired.thread != nullptr)
        retired.thread->stopThread(1000);
    retired.thread.reset();
    if (retired.file != juce::File())
        CaptureFileStream::removeIfCreated(retired.file, retired.identity);
}

RecordingCaptureResult RecordingCapture::end(Ending ending)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (! opened.load())
        return lastResult;

    active.store(false);
    armed.store(false);
    // A discard on the message thread does not wait: its teardown thread
    // waits for a push still inside the FIFO.
    const bool drained = ending == Ending::discardInBackground ? pushSection.isOutside() : waitForPushesToDrain();
    activeWriter.store(nullptr);

    const bool discard = ending != Ending::keep;
    auto result = buildResult();
    if (discard)
    {
        // Whatever the counts say, a discarded take is not kept: it is
        // neither written out nor read back.
        result.diagnosticCode = "writer_finalize_failed";
        auto retired = std::make_shared<Retired>(Retired { std::move(writerThread), std::move(fifoWriter), file, fileIdentity });
        // On the caller's thread, also for a discard in the background: a
        // handed-off thread may not run before the process ends.
        markDiscarded(*retired);
        bool handedOff = false;
        if (ending == Ending::discardInBackground || ! drained)
            handedOff = backgroundDiscards->start(retired);
        if (! handedOff)
        {
            // Without a thread to be had, torn down here after all; memory a
            // stalled push may still write into is given up, not freed.
            if (! drained)
            {
                if (retired->thread != nullptr)
                    retired->thread->stopThread(1000);
                (void) retired->writer.release();
                (void) retired->thread.release();
            }
            dropRetired(*retired);
        }
    }
    else
    {
        bool writerFailed = false;
        if (writerThread != nullptr && fifoWriter != nullptr)
            writerThread->removeTimeSliceClient(fifoWriter.get());
        if (fifoWriter != nullptr)
        {
            fifoWriter->drain();
            writerFailed = fifoWriter->hasFailed();
            // A push stalled past the limit may have put its block into the
            // FIFO without counting it yet: the take is what reached the file.
            // Its block, still being offered when the take ended, is not the take's.
            if (! drained)
            {
                result.acceptedSamples = fifoWriter->drainedSamples();
                result.attemptedSamples = result.acceptedSamples + result.droppedSamples;
            }
            // Writes the file's final header and closes it.
            fifoWriter->closeFile();
        }
        if (writerThread != nullptr)
            writerThread->stopThread(1000);
        writerThread.reset();
        if (drained)
            fifoWriter.reset();
        else if (fifoWriter != nullptr)
        {
            // The FIFO's memory outlives the push still inside it.
            auto retired = std::make_shared<Retired>(Retired { nullptr, std::move(fifoWriter), {}, {} });
            if (! backgroundDiscards->start(retired))
                (void) retired->writer.release();
        }

        const bool shapeInvalid = result.invalidBlockCount > 0;
        const bool overrun = result.droppedSamples > 0 && ! shapeInvalid;
        const bool verified = ! writerFailed && verifyFile(result);
        if (shapeInvalid)
            result.diagnosticCode = "capture_shape_invalid";
        else if (overrun)
            result.diagnosticCode = "capture_overrun";
        else if (verified)
        {
            result.diagnosticCode = "ok";
            result.success = true;
        }
        else
            result.diagnosticCode = "writer_finalize_failed";
        if (! result.success)
            removeCreatedFile();
    }

    file = juce::File();
    fileIdentity = {};
    sampleRate.store(0.0);
    channelCount.store(0);
    channelStart.store(0);
    opened.store(false);
    lastResult = result;
    return result;
}

} // namespace tramelo_engine
