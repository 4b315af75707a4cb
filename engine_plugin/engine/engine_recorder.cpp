/*
 * Records audio input into a file, either at once through startRecording or in steps on a device
 * prepared beforehand. The stepped path runs in order: snapshot the device, reuse the snapshot,
 * open the writer, confirm, then activate or release. Confirmation renews the token, so activation
 * needs the one from its reply. A generation counter ties the steps together: a device event moves
 * it, and a step that relies on the old value is refused. The session's plain fields are guarded
 * by a recursive mutex, while the device callback reads atomics and passes its blocks on without
 * that lock.
 */
#include "engine_plugin/engine/engine_recorder.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr int maxRecordingInputs = 32;

// Counts set bits, not the highest index: with channels 0 and 3 active the result is 2.
int activeChannelsOf(const juce::BigInteger& channels)
{
    return channels.countNumberOfSetBits();
}

// Input plus output latency in milliseconds; 0 at an unusable rate.
double deviceLatencyMs(juce::AudioIODevice& device, double rate)
{
    // The negated comparison refuses zero and negative rates before the division; isfinite catches
    // NaN and infinity.
    if (! std::isfinite(rate) || ! (rate > 0.0))
        return 0.0;
    // A negative latency counts as 0. With 256 samples each way at 48000 Hz the sum is 512 * 1000
    // / 48000, about 10.7 ms.
    const int input = std::max(device.getInputLatencyInSamples(), 0);
    const int output = std::max(device.getOutputLatencyInSamples(), 0);
    return (input + output) * 1000.0 / rate;
}
} // namespace

// Replaces the whole session with a fresh token and the open device's present settings. Without a
// device the earlier session stays as it was.
void EngineRecorder::snapshotRecordingDevice(std::int64_t generation, const juce::String& inputDeviceName,
                                         const juce::String& outputDeviceName)
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    session.token = juce::Uuid().toString();
    session.requestedGeneration = generation;
    // Two generations are kept: the caller's, which activation must repeat, and the live counter,
    // which later device checks compare. Reading the counter before the device's settings means
    // that an event during the snapshot leaves the two unequal, so the session no longer matches
    // even though prepared is set below.
    session.preparedGeneration = readinessGeneration.load();
    session.deviceName = device->getName();
    session.deviceTypeName = device->getTypeName();
    session.inputDeviceName = inputDeviceName.isNotEmpty() ? inputDeviceName : session.deviceName;
    session.outputDeviceName = outputDeviceName.isNotEmpty() ? outputDeviceName : session.deviceName;
    session.sampleRate = device->getCurrentSampleRate();
    session.blockSize = device->getCurrentBufferSizeSamples();
    session.activeInputChannels = device->getActiveInputChannels();
    session.activeOutputChannels = device->getActiveOutputChannels();
    session.consumed.store(false);
    session.hasSnapshot = true;
    session.prepared.store(true);
}

// A device that was closed and reopened with identical settings still fails here if the generation
// moved meanwhile. Rates may differ by less than 0.5 Hz, so rounding in the reported rate does not
// break the match; name, type, buffer size and channel masks must be equal.
bool EngineRecorder::preparedDeviceStillMatches(juce::AudioIODevice* device)
{
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    return readinessGeneration.load() == session.preparedGeneration && device != nullptr && device->isOpen()
        && device->getName() == session.deviceName && device->getTypeName() == session.deviceTypeName
        && std::abs(device->getCurrentSampleRate() - session.sampleRate) < 0.5
        && device->getCurrentBufferSizeSamples() == session.blockSize
        && device->getActiveInputChannels() == session.activeInputChannels
        && device->getActiveOutputChannels() == session.activeOutputChannels;
}

// The empty check keeps a caller without a token from matching a session that never had a
// snapshot. The mutex is recursive because callers already hold it when they come here.
bool EngineRecorder::sessionTokenMatches(const juce::String& token)
{
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    return token.isNotEmpty() && token == session.token;
}

bool EngineRecorder::hasRetainedRecordingInput()
{
    return session.prepared.load() && preparedDeviceStillMatches(engine.deviceManager.getCurrentAudioDevice());
}

// Hands the snapshot to one caller by clearing prepared, so a second call gets an empty reuse
// until the session is confirmed or snapshotted again. Any refusal also returns an empty reuse,
// whose empty token prepareRecordingWriter rejects.
PreparedRecordingReuse EngineRecorder::reusePreparedRecordingSession(int channelStart, int channelCount)
{
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (! engine.initialised || capture.isActive() || capture.isArmed() || device == nullptr
        || ! session.prepared.load() || ! preparedDeviceStillMatches(device) || channelStart < 0
        || (channelCount != 1 && channelCount != 2))
        return {};
    const int inputs = activeChannelsOf(device->getActiveInputChannels());
    // Subtracting avoids overflow from a large channelStart. With 4 inputs and a count of 2, start
    // 2 passes (4 - 2 = 2) and start 3 is refused. The sum must then equal the requested input
    // channels, here 4, so a device opened for another range is not reused.
    if (inputs < channelCount || inputs - channelCount < channelStart
        || channelStart + channelCount != engine.devices().getRequestedInputChannels()
        || activeChannelsOf(device->getActiveOutputChannels()) < 1)
        return {};

    PreparedRecordingReuse reuse;
    reuse.token = session.token;
    reuse.generation = session.preparedGeneration;
    reuse.sampleRate = device->getCurrentSampleRate();
    reuse.latencyMs = deviceLatencyMs(*device, reuse.sampleRate);
    reuse.channelStart = channelStart;
    reuse.channelCount = channelCount;
    // Confirmation must follow before the session can be activated.
    session.prepared.store(false);
    return reuse;
}

// Checks the generation again because the session lock was released after the reuse was handed
// out, and the device may have changed since.
bool EngineRecorder::prepareRecordingWriter(const juce::File& file, const PreparedRecordingReuse& reuse)
{
    if (reuse.token.isEmpty() || readinessGeneration.load() != reuse.generation
        || ! sessionTokenMatches(reuse.token))
        return false;
    if (! openCaptureWriter(file, reuse.sampleRate, reuse.channelCount, reuse.channelStart, reuse.latencyMs))
        return false;
    // Stored before activation, since the device callback uses the latency only once the capture
    // is active.
    captureLatencyMs.store(reuse.latencyMs);
    return true;
}

// Returns an empty set on failure, so only a full reply carries "success". The reply's token and
// generation are the ones to pass to activatePreparedRecording.
juce::NamedValueSet EngineRecorder::confirmPreparedRecordingSession(const juce::String& token, std::int64_t generation)
{
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (! sessionTokenMatches(token) || readinessGeneration.load() != generation
        || ! preparedDeviceStillMatches(device))
        return {};
    // Set before the writer is checked: if no capture is armed the reply is empty, but the session
    // can be reused for another attempt.
    session.prepared.store(true);

    if (! capture.isArmed() || device == nullptr || ! device->isOpen()
        || activeChannelsOf(device->getActiveInputChannels()) < 1
        || std::abs(device->getCurrentSampleRate() - capture.getSampleRate()) >= 0.5)
        return {};

    // A new snapshot renews the token: the confirmed session is the one to use.
    snapshotRecordingDevice(generation, session.inputDeviceName, session.outputDeviceName);
    juce::NamedValueSet reply;
    reply.set("token", session.token);
    reply.set("generation", static_cast<juce::int64>(generation));
    reply.set("sampleRate", capture.getSampleRate());
    reply.set("bufferFrames", device->getCurrentBufferSizeSamples());
    reply.set("channelCount", capture.getChannelCount());
    reply.set("success", true);
    return reply;
}

// Starts an armed take and keeps it only if the transport is playing on the prepared device at the
// end. Mode 0 leaves the transport alone, so it must already be running; modes 1 and 2 both seek
// and play.
bool EngineRecorder::activatePreparedRecording(const juce::String& token, std::int64_t generation,
                                           const juce::String& takeId, int transportMode, double positionSeconds)
{
    const double requestMs = juce::Time::getMillisecondCounterHiRes();
    if (takeId.isEmpty() || ! std::isfinite(positionSeconds) || transportMode < 0 || transportMode > 2)
        return false;

    {
        // The lock covers only the checks and the take's identity. It is released before the
        // transport and the capture are touched, which is why the device is checked again after
        // activation.
        const std::lock_guard<std::recursive_mutex> lock(session.mutex);
        const bool usable = sessionTokenMatches(token) && ! session.consumed.load()
                         && generation == session.requestedGeneration && session.prepared.load()
                         && preparedDeviceStillMatches(engine.deviceManager.getCurrentAudioDevice());
        if (! usable || ! capture.isArmed())
            return false;
        session.takeId = takeId;
        session.nativeRequestMs = requestMs;
    }

    if (transportMode != 0)
        engine.setTransportSeconds(positionSeconds);
    // A refusal here leaves the session unconsumed, so the same token may be tried again.
    if (! activateCapture(1))
        return false;
    // Consumed from here on, even if the take is abandoned below: the token cannot start another
    // take, though it can still release the writer.
    session.consumed.store(true);

    if (session.prepared.load() && preparedDeviceStillMatches(engine.deviceManager.getCurrentAudioDevice()))
    {
        if (transportMode != 0)
            engine.play();
        if (engine.isPlaying() && session.prepared.load()
            && preparedDeviceStillMatches(engine.deviceManager.getCurrentAudioDevice()))
            return true;
    }
    // A take that started without the prepared device or transport is not kept.
    capture.abandonActivation();
    return false;
}

// Refused while a take is running, so a late release cannot discard live audio.
bool EngineRecorder::releasePreparedRecording(const juce::String& token)
{
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    if (! sessionTokenMatches(token) || capture.isActive())
        return false;
    // An armed writer, or a take whose activation failed: either holds the
    // file and the writer, and no other session could open one.
    if (capture.isOpen())
        finishRecordingCapture(true);
    session.consumed.store(true);
    return true;
}

// The epoch is the current generation, not the prepared one, so a caller can tell that the device
// changed after the take was prepared.
juce::NamedValueSet EngineRecorder::getPreparedRecordingTiming()
{
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    juce::NamedValueSet timing;
    timing.set("takeId", session.takeId);
    timing.set("nativeRequestMs", session.nativeRequestMs);
    timing.set("deviceEpoch", static_cast<juce::int64>(readinessGeneration.load()));
    timing.set("activationMs", capture.getActivationMs());
    timing.set("firstAcceptedMs", capture.getFirstAcceptedMs());
    timing.set("acceptedSamples", static_cast<juce::int64>(capture.getAcceptedSamples()));
    return timing;
}

double EngineRecorder::getRecordingPeak()
{
    return static_cast<double>(capture.takePeak());
}

bool EngineRecorder::openCaptureWriter(const juce::File& file, double sampleRate, int channelCount, int channelStart,
                                   double latencyMs)
{
    return capture.open(file, sampleRate, channelCount, channelStart, latencyMs);
}

bool EngineRecorder::activateCapture(std::uint8_t mode)
{
    // A held render feeds the capture nothing: the take would start with a gap.
    if (engine.devices().isMetronomeRenderHeld())
    {
        engineDebugLog("Recording blocked while live rendering is held");
        return false;
    }
    // Taken first: a device event from here on is the take's.
    const auto events = deviceEvents.load();
    if (! capture.activate(mode))
        return false;
    deviceEventsAtActivation.store(events);
    return true;
}

void EngineRecorder::pushCaptureBlock(const float* const* inputs, int inputCount, int samples, int channelStart,
                                  double timelineMs, bool transportMoving) noexcept
{
    capture.push(inputs, inputCount, samples, channelStart, timelineMs, transportMoving);
}

void EngineRecorder::captureInputBlock(const float* const* inputs, int inputCount, int samples) noexcept
{
    if (! capture.isActive())
        return;
    const bool moving = engine.playingThisBlock.load(std::memory_order_relaxed);
    // In mode 0 the take waits for the transport: blocks are dropped until it first moves. Once
    // samples have been accepted, a stopped transport no longer holds blocks back. Mode 1 takes
    // blocks from the start.
    if (capture.getActivationMode() == 0 && ! moving && capture.getAcceptedSamples() == 0)
        return;
    // Shifts the block back by the device latency to where the player heard the timeline: 2.0 s
    // with 10 ms latency gives 1990 ms. Near the start the result can be negative.
    const double timelineMs = engine.transportSeconds.load(std::memory_order_relaxed) * 1000.0
                            - captureLatencyMs.load(std::memory_order_relaxed);
    pushCaptureBlock(inputs, inputCount, samples, -1, timelineMs, moving);
}

RecordingCaptureResult EngineRecorder::finishRecordingCapture(bool discard)
{
    return capture.finish(discard);
}

bool EngineRecorder::startRecording(const juce::File& file, int channelStart, int channelCount)
{
    if (capture.isActive() || capture.isArmed())
        return false;
    // Opens enough inputs to reach the last wanted channel: start 2 with count 2 asks for 4. The
    // sum is made in 64 bits so it cannot overflow before it is limited to 1 to 32.
    const int wanted = static_cast<int>(juce::jlimit<std::int64_t>(1, maxRecordingInputs, std::int64_t { channelStart } + channelCount));
    if (! engine.devices().applyDeviceSetup(wanted, false, "startRecording", 0.0, 0)
        && ! engine.devices().applyDeviceSetup(wanted, true, "startRecording-reopen", 0.0, 0))
        return false;
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr || activeChannelsOf(device->getActiveOutputChannels()) < 1)
        return false;
    // The setup may succeed with outputs alone, so the inputs get one more forced attempt. The
    // device is fetched again because the setup may have replaced it.
    if (activeChannelsOf(device->getActiveInputChannels()) < 1)
    {
        if (! engine.devices().applyDeviceSetup(wanted, true, "recordStart-arm-inputs", 0.0, 0))
            return false;
        device = engine.deviceManager.getCurrentAudioDevice();
        if (device == nullptr || activeChannelsOf(device->getActiveInputChannels()) < 1)
            return false;
    }

    const int inputs = activeChannelsOf(device->getActiveInputChannels());
    // Fits the request to what the device really opened. With 2 inputs, a request for start 5 and
    // count 2 becomes start 1 and count 1.
    const int start = channelStart < 0 ? 0 : std::min(channelStart, inputs - 1);
    const int count = channelCount <= 0 ? 1 : std::min(channelCount, inputs - start >= 2 ? 2 : 1);
    const double deviceRate = device->getCurrentSampleRate();
    const double rate = deviceRate > 1000.0 ? deviceRate : engine.renderSampleRate.load();
    captureLatencyMs.store(deviceLatencyMs(*device, rate));

    if (! openCaptureWriter(file, rate, count, start, captureLatencyMs.load()))
        return false;
    // The writer is already armed here; left open, it would make every later startRecording return
    // false.
    if (! activateCapture(0))
    {
        discardRecordingCapture();
        return false;
    }
    engine.inputMonitor().setRowMonitorTarget(0, count, start);
    engine.devices().logDeviceState("recording-started");
    return true;
}

// Ends monitoring and gives up the inputs, but does not finish the capture; that is
// finishRecordingCapture's work. A session that is still prepared keeps its inputs open for the
// next take.
void EngineRecorder::stopRecording()
{
    engine.inputMonitor().setRowMonitorTarget(0, 0, 0);
    if (! hasRetainedRecordingInput())
        engine.devices().applyDeviceSetup(0, true, "stopRecording-restorePlayback", 0.0, 0);
    engine.devices().logDeviceState("recording-stopped");
}

void EngineRecorder::invalidateRecordingReadiness() noexcept
{
    deviceEvents.fetch_add(1);
    moveReadiness(true);
}

// The generation moves and prepared falls before the callback runs, so a callback that asks for
// the state sees the new one. It takes no session lock, as both are atomics.
void EngineRecorder::moveReadiness(bool spoilsRunningTake) noexcept
{
    readinessGeneration.fetch_add(1);
    session.prepared.store(false);
    if (spoilsRunningTake)
        capture.countInvalidBlockIfActive();
    notifyRecordingReadiness();
}

// Does nothing without a snapshot or while the session still matches, so harmless device notices
// do not move the generation.
void EngineRecorder::invalidateBrokenRecordingSession()
{
    bool hasSnapshot = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(session.mutex);
        hasSnapshot = session.hasSnapshot;
    }
    if (! hasSnapshot || hasRetainedRecordingInput())
        return;
    // Every device start, stop and error during a take counted against it as
    // it happened. Without one since the take began, the notice reports a
    // change made before it (startRecording's own reconfiguration, whose
    // notice is delivered once the take runs): the take keeps its blocks.
    moveReadiness(deviceEvents.load() != deviceEventsAtActivation.load());
}

void EngineRecorder::notifyRecordingReadiness() noexcept
{
    try
    {
        // The callback is copied under the lock and called outside it, so it may set a new
        // callback without deadlocking. A copy already taken can still run after its replacement.
        std::function<void()> callback;
        {
            const std::lock_guard<std::mutex> lock(readinessCallbackMutex);
            callback = readinessCallback;
        }
        if (callback)
            callback();
    }
    catch (...)
    {
        // The generation has moved all the same: the next notification reports it.
    }
}

void EngineRecorder::setRecordingReadinessCallback(std::function<void()> callback)
{
    const std::lock_guard<std::mutex> lock(readinessCallbackMutex);
    readinessCallback = std::move(callback);
}

} // namespace tramelo_engine
