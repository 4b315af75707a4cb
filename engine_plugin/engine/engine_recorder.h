#pragma once

#include "engine_plugin/engine/prepared_recording_session.h"
#include "engine_plugin/engine/recording_capture.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tramelo_engine
{

class JuceEngine;

// Recording: the prepared session (a snapshot of the device a take was
// prepared on), the capture that writes the take, and the readiness epoch
// the bridge watches.
//
// The session runs on the message thread except the writer step, the release
// and the finish, which the bridge's recording worker also calls. The device
// callback feeds the capture (captureInputBlock, no lock, no allocation);
// device start, stop and error, on any thread but the render callback, move
// the readiness epoch.
class EngineRecorder
{
public:
    explicit EngineRecorder(JuceEngine& owner) noexcept : engine(owner) {}
    EngineRecorder(const EngineRecorder&) = delete;
    EngineRecorder& operator=(const EngineRecorder&) = delete;

    void snapshotRecordingDevice(std::int64_t generation, const juce::String& inputDeviceName,
                                 const juce::String& outputDeviceName);
    bool preparedDeviceStillMatches(juce::AudioIODevice* device);
    bool sessionTokenMatches(const juce::String& token);
    // The session is marked prepared and still matches the open device.
    bool hasRetainedRecordingInput();
    PreparedRecordingReuse reusePreparedRecordingSession(int channelStart, int channelCount);
    bool prepareRecordingWriter(const juce::File& file, const PreparedRecordingReuse& reuse);
    juce::NamedValueSet confirmPreparedRecordingSession(const juce::String& token, std::int64_t generation);
    bool activatePreparedRecording(const juce::String& token, std::int64_t generation, const juce::String& takeId,
                                   int transportMode, double positionSeconds);
    bool releasePreparedRecording(const juce::String& token);
    juce::NamedValueSet getPreparedRecordingTiming();
    double getRecordingPeak();
    bool isRecording() const noexcept { return capture.isActive(); }
    bool openCaptureWriter(const juce::File& file, double sampleRate, int channelCount, int channelStart,
                           double latencyMs);
    bool activateCapture(std::uint8_t mode);
    void pushCaptureBlock(const float* const* inputs, int inputCount, int samples, int channelStart,
                          double timelineMs, bool transportMoving = true) noexcept;
    RecordingCaptureResult finishRecordingCapture(bool discard);
    RecordingCaptureResult getLastCaptureResult() { return finishRecordingCapture(false); }
    // Discards an open capture from the message thread: its file is closed
    // and removed off it, unwritten.
    RecordingCaptureResult discardRecordingCapture() { return capture.discardInBackground(); }
    bool startRecording(const juce::File& file, int channelStart, int channelCount);
    void stopRecording();

    // Set by the bridge's recording task dispatcher; called when a device
    // change invalidated a prepared recording (message thread).
    void setRecordingReadinessCallback(std::function<void()> callback);
    // The device epoch: moves on every device start, stop and error.
    std::int64_t getRecordingReadinessGeneration() const noexcept
    {
        return readinessGeneration.load(std::memory_order_relaxed);
    }

    // Device start, stop and error (any thread but the render callback):
    // moves the generation, unprepares the session, marks an active capture
    // and tells the bridge.
    void invalidateRecordingReadiness() noexcept;
    // A device change that broke a snapshotted session does the same.
    void invalidateBrokenRecordingSession();
    // Device callback: feeds an active capture with the block's inputs; null
    // inputs (a block the callback could not use) count as an invalid block.
    void captureInputBlock(const float* const* inputs, int inputCount, int samples) noexcept;

    PreparedRecordingSession& preparedSession() noexcept { return session; }

private:
    // Moves the generation, unprepares the session and tells the bridge;
    // with spoilsRunningTake also marks an active capture.
    void moveReadiness(bool spoilsRunningTake) noexcept;
    void notifyRecordingReadiness() noexcept;

    JuceEngine& engine;
    // Bumped whenever a prepared take can no longer trust the device.
    std::atomic<std::int64_t> readinessGeneration { 0 };
    // Device starts, stops and errors, and their count when the current take began.
    std::atomic<std::int64_t> deviceEvents { 0 };
    std::atomic<std::int64_t> deviceEventsAtActivation { 0 };
    std::mutex readinessCallbackMutex; // guards readinessCallback
    std::function<void()> readinessCallback;
    PreparedRecordingSession session;
    RecordingCapture capture;
    // The current capture's latency, read by the device callback.
    std::atomic<double> captureLatencyMs { 0.0 };
};

} // namespace tramelo_engine
