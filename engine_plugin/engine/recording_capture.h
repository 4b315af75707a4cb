#pragma once

#include "engine_plugin/engine/audio_thread_section.h"
#include "engine_plugin/engine/capture_file_stream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace tramelo_engine
{

// How one finished capture went; the bridge answers these fields by name.
struct RecordingCaptureResult
{
    bool success = false;
    juce::String diagnosticCode { "writer_finalize_failed" };
    std::int64_t attemptedSamples = 0;
    std::int64_t acceptedSamples = 0;
    std::int64_t droppedSamples = 0;
    std::int64_t invalidBlockCount = 0;
    double actualSampleRate = 0.0;
    std::int32_t channelCount = 0;
    double timelineStartMs = std::numeric_limits<double>::quiet_NaN();
    double recordingLatencyMs = 0.0;
};

class CaptureFifoWriter;

// The device's input written to a 24-bit WAV file. The audio thread only
// pushes into a lock-free FIFO of two seconds; the "Tramelo WAV capture
// writer" thread polls it (the push never signals, so it takes no lock),
// writes the file and rewrites the WAV header at a fixed interval, so that a
// process killed mid-take leaves a readable file up to the last rewrite.
// Opening, activation and finishing run on the message thread (finishing also
// on the bridge's recording worker) under `mutex`; every block the audio
// thread offers is counted as accepted, dropped or invalid, and the finished
// file is read back and checked against those counts.
class RecordingCapture
{
public:
    static constexpr const char* writerThreadName = "Tramelo WAV capture writer";
    static constexpr double fifoSeconds = 2.0;
    static constexpr double headerFlushSeconds = 0.5;
    // How long finishing, or opening the next take, waits for pushes
    // already inside the capture.
    static constexpr int pushDrainLimitMs = 1000;

    RecordingCapture();
    ~RecordingCapture();

    // Creates the file (never one that exists) and arms the capture; refused
    // while a push of the last take is still inside it past the limit.
    bool open(const juce::File& file, double sampleRate, int channelCount, int channelStart, double latencyMs);
    bool activate(std::uint8_t mode);
    // Audio thread: never blocks, locks or allocates. A negative channel
    // start means the capture's own. Blocks pushed before the first one with
    // a moving transport lead up to that block's position.
    void push(const float* const* inputs, int inputCount, int samples, int channelStart, double timelineMs,
              bool transportMoving = true) noexcept;
    // Ends the capture; a failed or discarded take removes the file it created.
    // Without an open capture, answers the last result unchanged. A discarded
    // take is dropped: what it had still buffered is never written.
    RecordingCaptureResult finish(bool discard);
    // finish(true) for the message thread: the caller only renames the take
    // to its discarded name (one metadata operation), so it never outlives
    // the call under its own name; the take's writer is stopped and its file
    // closed and removed on a thread of their own, shortly after the return
    // (and never before a push still inside the take has left it).
    RecordingCaptureResult discardInBackground();

    // A device start, stop, error or broken route during the take.
    void countInvalidBlockIfActive() noexcept;
    // A prepared activation that failed after the capture became active.
    void abandonActivation() noexcept;

    bool isActive() const noexcept { return active.load(); }
    bool isArmed() const noexcept { return armed.load(); }
    bool isOpen() const noexcept { return opened.load(); }
    std::uint8_t getActivationMode() const noexcept { return activationMode.load(std::memory_order_relaxed); }
    std::int64_t getAcceptedSamples() const noexcept { return acceptedSamples.load(std::memory_order_relaxed); }
    double getActivationMs() const noexcept { return activationMs.load(std::memory_order_relaxed); }
    double getFirstAcceptedMs() const noexcept { return firstAcceptedMs.load(std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate.load(std::memory_order_relaxed); }
    int getChannelCount() const noexcept { return channelCount.load(std::memory_order_relaxed); }
    // The largest input level since the last call; resets it.
    float takePeak() noexcept { return peak.exchange(0.0f); }

private:
    struct Retired;
    struct BackgroundDiscards;
    enum class Ending
    {
        keep,
        discard,
        discardInBackground
    };

    RecordingCaptureResult end(Ending ending);
    static void markDiscarded(Retired& retired);
    static void dropRetired(Retired& retired);
    RecordingCaptureResult buildResult();
    bool verifyFile(const RecordingCaptureResult& result) const;
    // False when a push is still inside the capture at the limit.
    bool waitForPushesToDrain();
    void removeCreatedFile();

    std::mutex mutex;
    juce::File file;
    CaptureFileStream::Identity fileIdentity;
    std::unique_ptr<juce::TimeSliceThread> writerThread;
    std::unique_ptr<CaptureFifoWriter> fifoWriter;
    std::atomic<CaptureFifoWriter*> activeWriter { nullptr };
    std::atomic<bool> active { false };
    std::atomic<bool> armed { false };
    std::atomic<bool> opened { false };
    std::atomic<std::uint8_t> activationMode { 0 };
    std::atomic<double> activationMs { 0.0 };
    std::atomic<double> firstAcceptedMs { 0.0 };
    std::atomic<bool> transportSeen { false };
    AudioThreadSection pushSection;
    std::atomic<std::int64_t> attemptedSamples { 0 };
    std::atomic<std::int64_t> acceptedSamples { 0 };
    std::atomic<std::int64_t> droppedSamples { 0 };
    std::atomic<std::int64_t> invalidBlockCount { 0 };
    std::atomic<float> peak { 0.0f };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<std::int32_t> channelCount { 0 };
    std::atomic<std::int32_t> channelStart { 0 };
    std::atomic<double> timelineStartMs { std::numeric_limits<double>::quiet_NaN() };
    double latencyMs = 0.0;
    RecordingCaptureResult lastResult;
    // Discarded takes still being torn down; joined at destruction.
    std::unique_ptr<BackgroundDiscards> backgroundDiscards;
};

} // namespace tramelo_engine
