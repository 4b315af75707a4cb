/*
 * Records audio input through one capture object, in two ways. startRecording does it all in one
 * call: it sets up the device, opens the writer and activates the capture. The prepared way is a
 * sequence whose order matters: device snapshot, reuse request, writer, confirmation, then
 * activation with the token that the confirmation returned. The snapshot in preparedSession has
 * its own recursive mutex, and a generation counter makes it stop matching once the device is
 * invalidated. Input blocks arrive through captureInputBlock, which stamps them with a timeline
 * position.
 */
#include "engine_plugin/engine/juce_engine.h"

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr int maxRecordingInputs = 32;

// The mask has one bit per device channel, so active channels 0 and 2 count as 2, wherever they
// lie.
int activeChannelsOf(const juce::BigInteger& channels)
{
    return channels.countNumberOfSetBits();
}

// Input plus output latency in milliseconds; 0 at an unusable rate.
double deviceLatencyMs(juce::AudioIODevice& device, double rate)
{
    if (! std::isfinite(rate) || ! (rate > 0.0))
        return 0.0;
    // Negative reports from a driver count as no latency.
    const int input = std::max(device.getInputLatencyInSamples(), 0);
    const int output = std::max(device.getOutputLatencyInSamples(), 0);
    // For example, 256 samples in and 224 out at 48000 Hz give 480 * 1000 / 48000 = 10 ms.
    return (input + output) * 1000.0 / rate;
}
} // namespace

// Records the open device as the state that later steps are compared with, under a fresh random
// token, so a token handed out earlier stops matching. Without a device nothing changes and an
// earlier snapshot stays in force.
void JuceEngine::snapshotRecordingDevice(std::int64_t generation, const juce::String& inputDeviceName,
                                         const juce::String& outputDeviceName)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;
    auto& session = preparedSession;
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    session.token = juce::Uuid().toString();
    // Two generations are kept: the caller's, which activation compares with its own argument, and
    // the counter's present value, which shows whether the device has been invalidated since.
    session.requestedGeneration = generation;
    session.preparedGeneration = recordingSessionGeneration.load();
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
    // Raised once the fields are filled in, because hasRetainedRecordingInput reads this flag
    // before the mutex is taken.
    session.prepared.store(true);
}

// A null or closed device does not match, nor does one whose name, type, buffer size or channel
// masks differ from the snapshot. The rate is a floating-point value and gets a tolerance: against
// 48000, a rate of 48000.4 matches and 48000.5 does not.
bool JuceEngine::preparedDeviceStillMatches(juce::AudioIODevice* device)
{
    auto& session = preparedSession;
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    return recordingSessionGeneration.load() == session.preparedGeneration && device != nullptr && device->isOpen()
        && device->getName() == session.deviceName && device->getTypeName() == session.deviceTypeName
        && std::abs(device->getCurrentSampleRate() - session.sampleRate) < 0.5
        && device->getCurrentBufferSizeSamples() == session.blockSize
        && device->getActiveInputChannels() == session.activeInputChannels
        && device->getActiveOutputChannels() == session.activeOutputChannels;
}

// An empty token is refused even if the stored one is empty too. The mutex is recursive, so
// callers that already hold it can use this.
bool JuceEngine::sessionTokenMatches(const juce::String& token)
{
    const std::lock_guard<std::recursive_mutex> lock(preparedSession.mutex);
    return token.isNotEmpty() && token == preparedSession.token;
}

bool JuceEngine::hasRetainedRecordingInput()
{
    return preparedSession.prepared.load() && preparedDeviceStillMatches(deviceManager.getCurrentAudioDevice());
}

// Claims the prepared session for one take, mono or stereo. It refuses while a capture is active
// or armed, when the device no longer matches, or when the channels do not fit, and then returns a
// default result. A successful claim lowers the prepared flag, so a second claim fails until the
// first is confirmed or a new snapshot is made.
PreparedRecordingReuse JuceEngine::reusePreparedRecordingSession(int channelStart, int channelCount)
{
    auto& session = preparedSession;
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    auto* device = deviceManager.getCurrentAudioDevice();
    if (! initialised || recordingCapture.isActive() || recordingCapture.isArmed() || device == nullptr
        || ! session.prepared.load() || ! preparedDeviceStillMatches(device) || channelStart < 0
        || (channelCount != 1 && channelCount != 2))
        return {};
    const int inputs = activeChannelsOf(device->getActiveInputChannels());
    // The start is compared with a difference, so a huge value cannot overflow: with 4 inputs and
    // 2 channels, starts 0 to 2 fit and 3 does not. Only after that is the sum formed, which then
    // stays within the input count.
    if (inputs < channelCount || inputs - channelCount < channelStart
        || channelStart + channelCount != requestedInputChannels || activeChannelsOf(device->getActiveOutputChannels()) < 1)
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

bool JuceEngine::prepareRecordingWriter(const juce::File& file, const PreparedRecordingReuse& reuse)
{
    // Checked again here because the device or the token may have changed since the claim was
    // handed out.
    if (reuse.token.isEmpty() || recordingSessionGeneration.load() != reuse.generation
        || ! sessionTokenMatches(reuse.token))
        return false;
    if (! openCaptureWriter(file, reuse.sampleRate, reuse.channelCount, reuse.channelStart, reuse.latencyMs))
        return false;
    // Stored only once the writer is open, so a failed attempt leaves the earlier value in place.
    // captureInputBlock subtracts it from the timeline.
    captureLatencyMs.store(reuse.latencyMs);
    return true;
}

// Completes the claim made by reusePreparedRecordingSession. An empty reply means refusal. On
// success the token in the reply replaces the one passed in, and activation has to use the new
// one.
juce::NamedValueSet JuceEngine::confirmPreparedRecordingSession(const juce::String& token, std::int64_t generation)
{
    auto& session = preparedSession;
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    auto* device = deviceManager.getCurrentAudioDevice();
    if (! sessionTokenMatches(token) || recordingSessionGeneration.load() != generation
        || ! preparedDeviceStillMatches(device))
        return {};
    // Goes up before the capture is examined: if no writer is armed the confirmation fails, but
    // the device session can still be claimed again under the old token.
    session.prepared.store(true);

    // The writer was opened for a certain rate, so the device must still run within 0.5 Hz of it.
    if (! recordingCapture.isArmed() || device == nullptr || ! device->isOpen()
        || activeChannelsOf(device->getActiveInputChannels()) < 1
        || std::abs(device->getCurrentSampleRate() - recordingCapture.getSampleRate()) >= 0.5)
        return {};

    // A new snapshot renews the token: the confirmed session is the one to use.
    snapshotRecordingDevice(generation, session.inputDeviceName, session.outputDeviceName);
    juce::NamedValueSet reply;
    reply.set("token", session.token);
    reply.set("generation", static_cast<juce::int64>(generation));
    reply.set("sampleRate", recordingCapture.getSampleRate());
    reply.set("bufferFrames", device->getCurrentBufferSizeSamples());
    reply.set("channelCount", recordingCapture.getChannelCount());
    reply.set("success", true);
    return reply;
}

// Starts the armed capture and, for modes 1 and 2, moves the transport and plays it. Mode 0 leaves
// the transport alone, so it must already be playing or the take is abandoned. The session mutex
// covers only the first checks and is released before the transport and the capture are touched,
// which is why the device is checked again afterwards.
bool JuceEngine::activatePreparedRecording(const juce::String& token, std::int64_t generation,
                                           const juce::String& takeId, int transportMode, double positionSeconds)
{
    // Taken on entry, so the reported request time does not include the checks or a wait for the
    // mutex.
    const double requestMs = juce::Time::getMillisecondCounterHiRes();
    if (takeId.isEmpty() || ! std::isfinite(positionSeconds) || transportMode < 0 || transportMode > 2)
        return false;

    auto& session = preparedSession;
    {
        const std::lock_guard<std::recursive_mutex> lock(session.mutex);
        const bool usable = sessionTokenMatches(token) && ! session.consumed.load()
                         && generation == session.requestedGeneration && session.prepared.load()
                         && preparedDeviceStillMatches(deviceManager.getCurrentAudioDevice());
        if (! usable || ! recordingCapture.isArmed())
            return false;
        session.takeId = takeId;
        session.nativeRequestMs = requestMs;
    }

    if (transportMode != 0)
        setTransportSeconds(positionSeconds);
    // Capture mode 1 lets captureInputBlock take blocks at once, while mode 0 would hold them back
    // until the transport plays. The position is set first, so that blocks are not stamped with
    // the old one.
    if (! activateCapture(1))
        return false;
    // A session can be activated once: even if the take is abandoned below, another try needs a
    // new snapshot, which clears this flag.
    session.consumed.store(true);

    if (session.prepared.load() && preparedDeviceStillMatches(deviceManager.getCurrentAudioDevice()))
    {
        if (transportMode != 0)
            play();
        // invalidateRecordingReadiness does not take the session mutex, so it can lower the
        // prepared flag while play() runs; hence the second look.
        if (isPlaying() && session.prepared.load()
            && preparedDeviceStillMatches(deviceManager.getCurrentAudioDevice()))
            return true;
    }
    // A take that started without the prepared device or transport is not kept.
    recordingCapture.abandonActivation();
    return false;
}

// Gives up a session whose capture is not running: an armed writer is finished with discard set,
// and an active capture makes the call fail. The prepared flag is left as it is, so the device can
// still count as retained.
bool JuceEngine::releasePreparedRecording(const juce::String& token)
{
    auto& session = preparedSession;
    const std::lock_guard<std::recursive_mutex> lock(session.mutex);
    if (! sessionTokenMatches(token) || recordingCapture.isActive())
        return false;
    if (recordingCapture.isArmed())
        finishRecordingCapture(true);
    session.consumed.store(true);
    return true;
}

juce::NamedValueSet JuceEngine::getPreparedRecordingTiming()
{
    const std::lock_guard<std::recursive_mutex> lock(preparedSession.mutex);
    juce::NamedValueSet timing;
    timing.set("takeId", preparedSession.takeId);
    timing.set("nativeRequestMs", preparedSession.nativeRequestMs);
    // The counter's present value, not the prepared one: it differs from the generation handed out
    // earlier once the device has been invalidated.
    timing.set("deviceEpoch", static_cast<juce::int64>(recordingSessionGeneration.load()));
    timing.set("activationMs", recordingCapture.getActivationMs());
    timing.set("firstAcceptedMs", recordingCapture.getFirstAcceptedMs());
    timing.set("acceptedSamples", static_cast<juce::int64>(recordingCapture.getAcceptedSamples()));
    return timing;
}

double JuceEngine::getRecordingPeak()
{
    return static_cast<double>(recordingCapture.takePeak());
}

bool JuceEngine::openCaptureWriter(const juce::File& file, double sampleRate, int channelCount, int channelStart,
                                   double latencyMs)
{
    return recordingCapture.open(file, sampleRate, channelCount, channelStart, latencyMs);
}

bool JuceEngine::activateCapture(std::uint8_t mode)
{
    return recordingCapture.activate(mode);
}

void JuceEngine::pushCaptureBlock(const float* const* inputs, int inputCount, int samples, int channelStart,
                                  double timelineMs) noexcept
{
    recordingCapture.push(inputs, inputCount, samples, channelStart, timelineMs);
}

void JuceEngine::captureInputBlock(const float* const* inputs, int inputCount, int samples) noexcept
{
    if (! recordingCapture.isActive())
        return;
    // In mode 0 blocks are dropped until the transport plays. Once any sample has been accepted
    // the test no longer applies, so a transport that stops does not cut the take short.
    if (recordingCapture.getActivationMode() == 0 && ! playingThisBlock.load(std::memory_order_relaxed)
        && recordingCapture.getAcceptedSamples() == 0)
        return;
    // Input arrives late by the device latency, so it is moved back: at 2.0 s with 10 ms of
    // latency the block is stamped 1990 ms. Close to the start the value can be negative.
    const double timelineMs = transportSeconds.load(std::memory_order_relaxed) * 1000.0
                            - captureLatencyMs.load(std::memory_order_relaxed);
    pushCaptureBlock(inputs, inputCount, samples, -1, timelineMs);
}

RecordingCaptureResult JuceEngine::finishRecordingCapture(bool discard)
{
    return recordingCapture.finish(discard);
}

bool JuceEngine::startRecording(const juce::File& file, int channelStart, int channelCount)
{
    if (recordingCapture.isActive() || recordingCapture.isArmed())
        return false;
    // The device has to open every channel up to the last one recorded: start 2 with count 2 asks
    // for 4 inputs, within limits of 1 and 32.
    const int wanted = juce::jlimit(1, maxRecordingInputs, channelStart + channelCount);
    if (! applyDeviceSetup(wanted, false, "startRecording", 0.0, 0)
        && ! applyDeviceSetup(wanted, true, "startRecording-reopen", 0.0, 0))
        return false;
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || activeChannelsOf(device->getActiveOutputChannels()) < 1)
        return false;
    // A setup can succeed and still leave no input active, so inputs are asked for once more. The
    // device pointer is fetched anew afterwards, as the setup may have replaced the device.
    if (activeChannelsOf(device->getActiveInputChannels()) < 1)
    {
        if (! applyDeviceSetup(wanted, true, "recordStart-arm-inputs", 0.0, 0))
            return false;
        device = deviceManager.getCurrentAudioDevice();
        if (device == nullptr || activeChannelsOf(device->getActiveInputChannels()) < 1)
            return false;
    }

    const int inputs = activeChannelsOf(device->getActiveInputChannels());
    const int start = channelStart < 0 ? 0 : std::min(channelStart, inputs - 1);
    // At most two channels are recorded, and only those that exist from the start on: with 4
    // inputs, start 3 and count 2, one channel is left and the take is mono. A count of 0 or less
    // also gives mono.
    const int count = channelCount <= 0 ? 1 : std::min(channelCount, inputs - start >= 2 ? 2 : 1);
    const double deviceRate = device->getCurrentSampleRate();
    const double rate = deviceRate > 1000.0 ? deviceRate : renderSampleRate.load();
    // Must be stored before activation, because captureInputBlock uses it from the first block.
    captureLatencyMs.store(deviceLatencyMs(*device, rate));

    if (! openCaptureWriter(file, rate, count, start, captureLatencyMs.load()))
        return false;
    if (! activateCapture(0))
    {
        // The writer is already open here; left armed, it would make the next startRecording
        // refuse.
        finishRecordingCapture(true);
        return false;
    }
    setRowMonitorTarget(0, count, start);
    logDeviceState("recording-started");
    return true;
}

// Takes down monitoring, by a channel count of 0, and restores the playback device. It does not
// close the take: that is left to finishRecordingCapture.
void JuceEngine::stopRecording()
{
    setRowMonitorTarget(0, 0, 0);
    // A prepared session that still matches keeps its device, since reopening without inputs would
    // no longer fit the snapshot.
    if (! hasRetainedRecordingInput())
        applyDeviceSetup(0, true, "stopRecording-restorePlayback", 0.0, 0);
    logDeviceState("recording-stopped");
}

// Moving the generation makes every earlier snapshot fail to match. The callback runs last, so it
// finds the new generation and the lowered flag already in place.
void JuceEngine::invalidateRecordingReadiness() noexcept
{
    recordingSessionGeneration.fetch_add(1);
    preparedSession.prepared.store(false);
    recordingCapture.countInvalidBlockIfActive();
    notifyRecordingReadiness();
}

// Does nothing before the first snapshot or while the prepared device still matches, so repeated
// calls on an intact session send no notification. The mutex is let go before the callback can
// run.
void JuceEngine::invalidateBrokenRecordingSession()
{
    bool hasSnapshot = false;
    {
        const std::lock_guard<std::recursive_mutex> lock(preparedSession.mutex);
        hasSnapshot = preparedSession.hasSnapshot;
    }
    if (! hasSnapshot || hasRetainedRecordingInput())
        return;
    invalidateRecordingReadiness();
}

void JuceEngine::notifyRecordingReadiness() noexcept
{
    // Copying a std::function can throw as well as calling it, so both are inside the try: an
    // exception leaving a noexcept method would end the process.
    try
    {
        std::function<void()> callback;
        {
            const std::lock_guard<std::mutex> lock(readinessCallbackMutex);
            // Called from a copy after the lock is dropped. This mutex is not recursive, so a
            // callback that set a new callback would otherwise deadlock.
            callback = recordingReadinessCallback;
        }
        if (callback)
            callback();
    }
    catch (...)
    {
        // The generation has moved all the same: the next notification reports it.
    }
}

void JuceEngine::setRecordingReadinessCallback(std::function<void()> callback)
{
    const std::lock_guard<std::mutex> lock(readinessCallbackMutex);
    recordingReadinessCallback = std::move(callback);
}

} // namespace tramelo_engine
