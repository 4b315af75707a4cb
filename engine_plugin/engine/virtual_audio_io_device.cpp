/*
 * Stands in for a sound card: it feeds silence or a sine to the device callback and keeps the
 * first two output channels in a ring buffer for readers. open sizes the buffers, start publishes
 * the callback, and blocks then come from the device's own thread or from renderBlocks, depending
 * on the pacing. Both ways go through renderOneBlock, which picks a length, fills the inputs,
 * calls the callback and captures the result. stop ends the thread before it lets go of the
 * callback, and open, close and the destructor rely on that order.
 */
#include "engine_plugin/engine/virtual_audio_io_device.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/engine/virtual_audio_io_device_type.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
// One flag per thread, so the answer concerns the calling thread and not whether some other thread
// is rendering.
thread_local bool insideDeviceCallback = false;

int countBits(const juce::BigInteger& channels, int limit)
{
    int count = 0;
    for (int i = 0; i < limit; ++i)
        count += channels[i] ? 1 : 0;
    return count;
}

int channelLimit(int requested)
{
    return juce::jlimit(0, VirtualAudioIODevice::maxChannels, requested);
}

juce::StringArray channelNames(const char* prefix, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add(juce::String(prefix) + juce::String(i + 1));
    return names;
}
} // namespace

juce::StringArray VirtualAudioIODevice::getOutputChannelNames()
{
    return channelNames("Output ", channelLimit(options.outputChannelCount));
}

juce::StringArray VirtualAudioIODevice::getInputChannelNames()
{
    return channelNames("Input ", channelLimit(options.inputChannelCount));
}

juce::Array<double> VirtualAudioIODevice::getAvailableSampleRates()
{
    // The whole range the engine asks of a device, so rate clamps show on the device.
    return { 8000.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
}

juce::Array<int> VirtualAudioIODevice::getAvailableBufferSizes()
{
    // 441 and 1000: block lengths that never divide a loop evenly, for tests.
    return { 16, 32, 64, 128, 256, 441, 512, 1000, 1024, 2048, 4096, 8192 };
}

VirtualAudioIODevice::VirtualAudioIODevice(const VirtualAudioDeviceOptions& deviceOptions)
    : juce::AudioIODevice(deviceName, VirtualAudioIODeviceType::typeName),
      juce::Thread("Tramelo virtual audio device"),
      options(deviceOptions)
{
}

VirtualAudioIODevice::~VirtualAudioIODevice()
{
    // The render thread has to end while the buffers and options it uses still exist.
    close();
}

bool VirtualAudioIODevice::isInsideDeviceCallback() noexcept
{
    return insideDeviceCallback;
}

juce::String VirtualAudioIODevice::open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                        double newSampleRate, int bufferSizeSamples)
{
    // Ends any running render thread before the buffers below are resized.
    close();
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();

    activeInputs.clear();
    activeOutputs.clear();
    const int inputLimit = channelLimit(options.inputChannelCount);
    const int outputLimit = channelLimit(options.outputChannelCount);
    // Keeps just the channels the device has: a request for channels 0 to 3 on a device with two
    // inputs activates 0 and 1.
    for (int i = 0; i < inputLimit; ++i)
        activeInputs.setBit(i, inputChannels[i]);
    for (int i = 0; i < outputLimit; ++i)
        activeOutputs.setBit(i, outputChannels[i]);
    numInputs = countBits(activeInputs, inputLimit);
    numOutputs = countBits(activeOutputs, outputLimit);

    // Everything the render path touches is sized here, so rendering never allocates.
    inputBuffer.setSize(juce::jmax(1, numInputs), blockSize);
    outputBuffer.setSize(juce::jmax(1, numOutputs), blockSize);
    // The FIFO holds one frame less than its total size, hence the + 1. At least one full block
    // fits, however small the requested capacity.
    const int capacity = juce::jmax(blockSize + 1, options.captureCapacityFrames + 1);
    capture.setSize(2, capacity);
    capture.clear();
    captureFifo.setTotalSize(capacity);
    captureFifo.reset();
    droppedFrames = 0;
    tonePhase = 0.0;
    silentBlocks = 0;
    nextLengthIndex = 0;
    opened = true;
    return {};
}

void VirtualAudioIODevice::close()
{
    stop();
    opened = false;
}

void VirtualAudioIODevice::start(juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;
    // On a restart the previous callback gets its stopped call before the new one is told to
    // start.
    stop();
    newCallback->audioDeviceAboutToStart(this);
    // Published after audioDeviceAboutToStart has returned, so no block reaches a callback that is
    // still preparing.
    callback.store(newCallback);
    if (options.pacing == VirtualAudioDeviceOptions::Pacing::realTime)
        startThread(juce::Thread::Priority::highest);
}

void VirtualAudioIODevice::stop()
{
    // The thread is gone before the callback is, so no block runs against a
    // stopped callback: the callback's stop lets the engine free what its
    // blocks read. A slow block is waited for, never killed: a killed thread
    // may still be inside the block, and then inside this device once it is
    // deleted.
    signalThreadShouldExit();
    // Wakes the thread from its pacing wait, so stopping need not sit that wait out.
    notify();
    if (! waitForThreadToExit(options.stopPatienceMs))
    {
        engineDebugLog(("Virtual audio device: render thread still in a block after "
                        + juce::String(options.stopPatienceMs) + " ms; waiting for it to leave")
                           .toRawUTF8());
        waitForThreadToExit(-1);
    }
    // The exchange hands the callback to one caller, so a repeated stop, as from close after stop,
    // does not report it stopped twice.
    if (auto* previous = callback.exchange(nullptr))
        previous->audioDeviceStopped();
}

int VirtualAudioIODevice::renderBlocks(int count)
{
    if (options.pacing != VirtualAudioDeviceOptions::Pacing::manual || callback.load() == nullptr)
        return 0;
    int rendered = 0;
    for (; rendered < count; ++rendered)
        renderOneBlock();
    return rendered;
}

double VirtualAudioIODevice::realTimeWaitMs(double nowMs, double dueMs, int silentBlocks, double blockMs) noexcept
{
    // A late thread gets no wait and no quiet pause, so it renders on until it has caught up. Due
    // at 100 ms, a call at 90 waits 10 ms and a call at 105 waits none.
    if (dueMs < nowMs)
        return 0.0;
    const bool quiet = static_cast<double>(silentBlocks) * blockMs >= quietAfterMs;
    // The extra pause in a long silence makes the thread late on purpose: it wakes less often and
    // then renders the missed blocks in a burst, keeping the average rate.
    return dueMs - nowMs + (quiet ? quietBurstMs : 0.0);
}

void VirtualAudioIODevice::run()
{
    const double blockMs = 1000.0 * blockSize / sampleRate;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    std::int64_t frames = 0;
    while (! threadShouldExit())
    {
        frames += renderOneBlock();
        // Pace against the start time, so waits that overshoot do not add up.
        const double due = startMs + 1000.0 * static_cast<double>(frames) / sampleRate;
        const double waitMs = realTimeWaitMs(juce::Time::getMillisecondCounterHiRes(), due, silentBlocks, blockMs);
        // Waits below 1 ms are skipped and longer ones cut to whole milliseconds. The block then
        // starts slightly early, which the next due time makes up for.
        if (waitMs >= 1.0)
            wait(static_cast<int>(waitMs));
    }
}

int VirtualAudioIODevice::nextBlockLength() noexcept
{
    const auto& lengths = options.blockLengths;
    if (lengths.empty())
        return blockSize;
    const int length = lengths[nextLengthIndex];
    nextLengthIndex = (nextLengthIndex + 1) % lengths.size();
    // With a block size of 512, the lengths 100 and 600 give blocks of 100, 512, 100 and so on.
    // The lower bound of 1 keeps the frame count advancing.
    return juce::jlimit(1, blockSize, length);
}

void VirtualAudioIODevice::fillInputs(int samples) noexcept
{
    if (options.input == VirtualAudioDeviceOptions::Input::silent || numInputs == 0)
    {
        inputBuffer.clear();
        return;
    }
    const double increment = juce::MathConstants<double>::twoPi * options.toneFrequency / sampleRate;
    for (int i = 0; i < samples; ++i)
    {
        const float value = options.toneLevel * static_cast<float>(std::sin(tonePhase));
        for (int channel = 0; channel < numInputs; ++channel)
            inputBuffer.setSample(channel, i, value);
        // The phase carries over from block to block, so the tone has no break at block borders of
        // any length; wrapping it at two pi keeps its precision over long runs.
        tonePhase = std::fmod(tonePhase + increment, juce::MathConstants<double>::twoPi);
    }
}

void VirtualAudioIODevice::captureOutputs(int samples) noexcept
{
    // The scope marks the frames as written when it is destroyed at the end of the method, so a
    // reader cannot see them before they are copied.
    const auto scope = captureFifo.write(samples);
    const int written = scope.blockSize1 + scope.blockSize2;
    // With room for 100 of 512 frames, the first 100 are kept and 412 are counted as dropped.
    if (written < samples)
        droppedFrames.fetch_add(samples - written);
    for (int channel = 0; channel < 2; ++channel)
    {
        if (channel < numOutputs)
        {
            // The free space may wrap round the end of the ring, so the copy comes in up to two
            // pieces.
            if (scope.blockSize1 > 0)
                capture.copyFrom(channel, scope.startIndex1, outputBuffer, channel, 0, scope.blockSize1);
            if (scope.blockSize2 > 0)
                capture.copyFrom(channel, scope.startIndex2, outputBuffer, channel, scope.blockSize1, scope.blockSize2);
        }
        else
        {
            // A channel without an output is overwritten with silence, or frames from an earlier
            // lap of the ring would be read again.
            if (scope.blockSize1 > 0)
                capture.clear(channel, scope.startIndex1, scope.blockSize1);
            if (scope.blockSize2 > 0)
                capture.clear(channel, scope.startIndex2, scope.blockSize2);
        }
    }
}

int VirtualAudioIODevice::renderOneBlock() noexcept
{
    auto* const target = callback.load();
    if (target == nullptr)
        return 0;
    const int samples = nextBlockLength();
    fillInputs(samples);
    // A callback that leaves a channel untouched yields silence instead of the previous block.
    outputBuffer.clear();
    insideDeviceCallback = true;
    target->audioDeviceIOCallbackWithContext(inputBuffer.getArrayOfReadPointers(), numInputs,
                                             outputBuffer.getArrayOfWritePointers(), numOutputs, samples, {});
    insideDeviceCallback = false;
    bool silent = true;
    for (int channel = 0; channel < numOutputs && silent; ++channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(outputBuffer.getReadPointer(channel), samples);
        // Only exact zeros count as silent, so a very faint tail still keeps normal pacing.
        silent = range.getStart() == 0.0f && range.getEnd() == 0.0f;
    }
    // Capped one below the largest int, so adding 1 cannot overflow.
    silentBlocks = silent ? std::min(silentBlocks + 1, std::numeric_limits<int>::max() - 1) : 0;
    captureOutputs(samples);
    renderedBlocks.fetch_add(1);
    return samples;
}

int VirtualAudioIODevice::readCapturedOutput(juce::AudioBuffer<float>& destination)
{
    // Takes no more than is ready, so the caller must use the returned count: samples of the
    // destination past it are left as they were.
    const auto scope = captureFifo.read(juce::jmin(destination.getNumSamples(), captureFifo.getNumReady()));
    const int count = scope.blockSize1 + scope.blockSize2;
    for (int channel = 0; channel < destination.getNumChannels(); ++channel)
    {
        if (channel >= 2)
        {
            // Two channels are captured; further ones in the destination get silence.
            destination.clear(channel, 0, count);
            continue;
        }
        // From the samples only: copying from the buffer reads its "is clear"
        // flag, which the device thread writes with every block it captures.
        if (scope.blockSize1 > 0)
            destination.copyFrom(channel, 0, capture.getReadPointer(channel, scope.startIndex1), scope.blockSize1);
        if (scope.blockSize2 > 0)
            destination.copyFrom(channel, scope.blockSize1, capture.getReadPointer(channel, scope.startIndex2), scope.blockSize2);
    }
    return count;
}

void VirtualAudioIODevice::discardCapturedOutput()
{
    // The temporary scope ends with this statement and marks all ready frames as read without
    // copying them.
    captureFifo.read(captureFifo.getNumReady());
}

} // namespace tramelo_engine
