#include "engine_plugin/engine/metronome_audio_callback.h"

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/engine/juce_engine.h"
#include "engine_plugin/engine/sample_grid.h"
#include "engine_plugin/engine/shared_transport.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tramelo_engine
{
namespace
{
// Positions and beats closer than this (in milliseconds, far below a sample
// period) are the same instant: sums of block lengths are not exact.
constexpr double sameInstantMs = 1.0e-6;

void clearOutputs(float* const* outputs, int outputCount, int samples) noexcept
{
    if (outputs == nullptr || samples <= 0)
        return;
    for (int channel = 0; channel < outputCount; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear(outputs[channel], samples);
}

// Ramps the block from silence up to its own level at its last sample: the
// first block after a render hold starts wherever the graph's signal stands.
void fadeInOutputs(float* const* outputs, int outputCount, int samples) noexcept
{
    const float step = 1.0f / static_cast<float>(samples);
    for (int channel = 0; channel < outputCount; ++channel)
        if (float* data = outputs[channel]; data != nullptr)
            for (int i = 0; i < samples; ++i)
                data[i] *= step * static_cast<float>(i + 1);
}

// The next beat at or after a position, and the beat in bar before it, so
// that a click starting on that beat counts into the right bar position.
struct BeatPhase
{
    double nextBeatMs;
    int beatInBar;
};

BeatPhase phaseAt(double positionMs, double beatLengthMs, int beatsPerBar) noexcept
{
    const double next = std::ceil((positionMs - sameInstantMs) / beatLengthMs);
    // In doubles: absurd tempi give huge beat numbers, never an overflow.
    const double previous = next - 1.0;
    const double inBar = previous - beatsPerBar * std::floor(previous / beatsPerBar);
    return { next * beatLengthMs, juce::jlimit(0, beatsPerBar - 1, static_cast<int>(inBar)) };
}
} // namespace

MetronomeAudioCallback::MetronomeAudioCallback(juce::AudioProcessorPlayer& processorPlayer, JuceEngine& owner)
    : player(processorPlayer), engine(owner)
{
}

MetronomeAudioCallback::~MetronomeAudioCallback() = default;

void MetronomeAudioCallback::updateBeatLength() noexcept
{
    beatLengthMs.store(60000.0 / juce::jmax(bpm.load(), 1.0) * 4.0 / juce::jmax(denominator.load(), 1),
                       std::memory_order_relaxed);
}

void MetronomeAudioCallback::setBpm(double newBpm) noexcept
{
    // A tempo that is not a number would make every beat length NaN.
    bpm.store(std::isfinite(newBpm) ? newBpm : 120.0, std::memory_order_relaxed);
    updateBeatLength();
}

void MetronomeAudioCallback::setTimeSignature(int numerator, int newDenominator) noexcept
{
    beatsPerBar.store(juce::jlimit(1, 12, numerator), std::memory_order_relaxed);
    const bool known = newDenominator == 2 || newDenominator == 4 || newDenominator == 8 || newDenominator == 16;
    denominator.store(known ? newDenominator : 4, std::memory_order_relaxed);
    updateBeatLength();
}

int MetronomeAudioCallback::barIndexAt(double ms) const noexcept
{
    const double length = beatLengthMs.load(std::memory_order_relaxed);
    if (! std::isfinite(ms) || ! (length > 0.0))
        return 0;
    const double beat = std::floor(ms / length);
    const double bar = std::floor(beat / beatsPerBar.load(std::memory_order_relaxed));
    return static_cast<int>(juce::jlimit(-2147483648.0, 2147483647.0, bar));
}

int MetronomeAudioCallback::setPositionMs(double ms) noexcept
{
    requestedPositionMs.store(ms, std::memory_order_release);
    return barIndexAt(ms);
}

double MetronomeAudioCallback::getPositionMs() const noexcept
{
    const double requested = requestedPositionMs.load(std::memory_order_acquire);
    return std::isnan(requested) ? positionMs.load(std::memory_order_acquire) : requested;
}

void MetronomeAudioCallback::startWatching() noexcept
{
    seen.store(false, std::memory_order_relaxed);
    lastBlockSize.store(0, std::memory_order_relaxed);
    lastSampleRate.store(0.0, std::memory_order_relaxed);
    callbackCount.store(0, std::memory_order_relaxed);
    watching.store(true, std::memory_order_release);
}

void MetronomeAudioCallback::holdRender() noexcept
{
    renderHeld.store(true);
    // A block inside may have begun before the hold; any later one sees it.
    blockSection.waitUntilOutside();
}

bool MetronomeAudioCallback::waitForBlockInFlight() noexcept
{
    return blockSection.waitUntilOutside(std::chrono::steady_clock::now()
                                         + std::chrono::milliseconds(blockInFlightLimitMs));
}

void MetronomeAudioCallback::releaseRender() noexcept
{
    fadeInRequested.store(true, std::memory_order_relaxed);
    renderHeld.store(false);
}

void MetronomeAudioCallback::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    // A device reopened during a hold: starting now would prepare the graph
    // that the holder keeps unprepared; the hold's end starts on it instead.
    if (renderHeld.load())
        return;
    startOn(*device);
}

void MetronomeAudioCallback::startOn(juce::AudioIODevice& device)
{
    engine.recorder().invalidateRecordingReadiness();
    ready.store(false, std::memory_order_release);
    const double rate = device.getCurrentSampleRate();
    sampleRate.store(rate, std::memory_order_relaxed);
    updateBeatLength();
    lastClickSampleMs = std::numeric_limits<double>::quiet_NaN();
    if (rate > 0.0)
        engine.renderSampleRate.store(rate, std::memory_order_relaxed);
    engine.playingThisBlock.store(false, std::memory_order_relaxed);
    engine.rest.restart();

    player.audioDeviceAboutToStart(&device);
    engine.devices().prepareAllProcessorsForDevice();
    engine.inputMonitor().followDeviceInputs();

    const int block = device.getCurrentBufferSizeSamples();
    engine.projectGraphSampleRate.store(rate, std::memory_order_relaxed);
    engine.projectGraphBufferFrames.store(block, std::memory_order_relaxed);

    deviceBlockSize.store(block, std::memory_order_relaxed);
    const int inputs = device.getActiveInputChannels().countNumberOfSetBits();
    activeInputCount.store(inputs, std::memory_order_relaxed);
    const int outputs = device.getActiveOutputChannels().countNumberOfSetBits();
    // No block reads the tables meanwhile, so they may be resized here: the
    // framework runs none while a device starts, and those a hold's end lets
    // the device run still see the hold and write silence.
    segmentInputs.assign(static_cast<size_t>(juce::jmax(inputs, 0)), nullptr);
    segmentChannels.assign(static_cast<size_t>(juce::jmax(outputs, 0)), nullptr);
    activeOutputCount.store(outputs, std::memory_order_relaxed);
    ready.store(block > 0 && outputs > 0, std::memory_order_release);
}

bool MetronomeAudioCallback::startedWithShapeOf(juce::AudioIODevice& device)
{
    return deviceBlockSize.load(std::memory_order_relaxed) == device.getCurrentBufferSizeSamples()
        && activeInputCount.load(std::memory_order_relaxed) == device.getActiveInputChannels().countNumberOfSetBits()
        && activeOutputCount.load(std::memory_order_relaxed) == device.getActiveOutputChannels().countNumberOfSetBits();
}

void MetronomeAudioCallback::audioDeviceStopped()
{
    engine.recorder().invalidateRecordingReadiness();
    ready.store(false, std::memory_order_release);
    seen.store(false, std::memory_order_relaxed);
    lastBlockSize.store(0, std::memory_order_relaxed);
    lastSampleRate.store(0.0, std::memory_order_relaxed);
    deviceBlockSize.store(0, std::memory_order_relaxed);
    activeInputCount.store(0, std::memory_order_relaxed);
    activeOutputCount.store(0, std::memory_order_relaxed);
    player.audioDeviceStopped();
    // No block renders until the next start (the device stopped, or a render
    // hold standing), which reads only what is published then: everything
    // retired so far may go.
    engine.releaseRetiredWhileStopped();
}

void MetronomeAudioCallback::audioDeviceError(const juce::String& message)
{
    engine.recorder().invalidateRecordingReadiness();
    player.audioDeviceError(message);
}

juce::AudioPlayHead::PositionInfo
MetronomeAudioCallback::passPosition(int offset, const RenderClock& clock, const LoopRegion& loop,
                                     const juce::AudioIODeviceCallbackContext& context) const noexcept
{
    const double rate = sampleRate.load(std::memory_order_relaxed);
    const juce::AudioPlayHead::TimeSignature metre { beatsPerBar.load(std::memory_order_relaxed),
                                                     denominator.load(std::memory_order_relaxed) };
    auto info = transportPosition({ clock.blockStartSeconds(), rate,
                                    sharedTransportBpm.load(std::memory_order_relaxed), metre, clock.moving });
    info.setIsRecording(clock.moving && engine.recorder().isRecording());
    info.setIsLooping(loop.isActive());
    if (loop.isActive())
    {
        const double bpm = *info.getBpm();
        info.setLoopPoints(juce::AudioPlayHead::LoopPoints { quarterNotesAt(loop.startSeconds, bpm),
                                                             quarterNotesAt(loop.endSeconds, bpm) });
    }
    // A later pass of the block starts that many samples after the device's time.
    if (context.hostTimeNs != nullptr)
        info.setHostTimeNs(*context.hostTimeNs
                           + (rate > 0.0 ? static_cast<std::uint64_t>(std::llround(offset * 1.0e9 / rate)) : 0));
    return info;
}

void MetronomeAudioCallback::renderPass(const DeviceBlock& block, int offset, int samples, const RenderClock& clock,
                                        const LoopRegion& loop,
                                        const juce::AudioIODeviceCallbackContext& context) noexcept
{
    // The shape check made the counts the device's, which sized the tables.
    float** const channels = segmentChannels.data();
    const int count = juce::jlimit(0, static_cast<int>(segmentChannels.size()), block.outputCount);
    for (int channel = 0; channel < count; ++channel)
        channels[channel] = block.outputs[channel] != nullptr ? block.outputs[channel] + offset : nullptr;
    // The graph's input node (what monitoring wires into a row) reads the
    // device's inputs; the player copies every channel it is given, so a
    // missing one means no inputs for the block.
    const float** const inputs = segmentInputs.data();
    int inputCount = juce::jlimit(0, static_cast<int>(segmentInputs.size()), block.inputCount);
    for (int channel = 0; channel < inputCount; ++channel)
    {
        if (block.inputs[channel] == nullptr)
        {
            inputCount = 0;
            break;
        }
        inputs[channel] = block.inputs[channel] + offset;
    }

    engine.beginRenderPass(clock);
    engine.livePlayHead.position = passPosition(offset, clock, loop, context);
    // Gain and pan ramp across each span to where it ends: a pass across a
    // loop's end ramps to the loop end's values and then on from the loop
    // start's; a built-in effect's lanes step to the loop start's values on
    // the wrap's sample; a standing transport holds them.
    engine.automation().applyAutomationForPass(clock, samples,
                                               clock.moving ? sampleRate.load(std::memory_order_relaxed) : 0.0);
    player.audioDeviceIOCallbackWithContext(inputCount > 0 ? inputs : nullptr, inputCount, channels, count, samples,
                                            context);
    engine.automation().finishPass();
}

void MetronomeAudioCallback::renderGraph(const DeviceBlock& block, int samples, const LoopRegion& loop,
                                         const juce::AudioIODeviceCallbackContext& context) noexcept
{
    if (! engine.playingThisBlock.load(std::memory_order_relaxed) || ! loop.isActive())
    {
        auto clock = RenderClock::startingAt(engine.transportSeconds.load(std::memory_order_relaxed));
        clock.moving = engine.playingThisBlock.load(std::memory_order_relaxed);
        renderPass(block, 0, samples, clock, loop, context);
        engine.advanceTransport(samples, loop);
        return;
    }

    // The graph renders the whole block in one pass: a render length that
    // changed between passes would make the graph resize its buffers on the
    // audio thread. The loop end falls on its exact sample in the clock's
    // spans instead.
    const double rate = sampleRate.load(std::memory_order_relaxed);
    int done = 0;
    while (done < samples)
    {
        RenderClock clock;
        clock.spanCount = 0;
        int cursor = done;
        double position = engine.transportSeconds.load(std::memory_order_relaxed);
        while (cursor < samples && clock.spanCount < RenderClock::maximumSpans)
        {
            position = loop.wrap(position);
            // A rounding residue far below one sample short of the end is the
            // end itself: the lap is over, and its end's time is no sample to
            // render (that would double a sample at every wrap). Far out on
            // the timeline the times' own rounding sets how far below.
            const auto samplesUntilEnd = [&] {
                return std::ceil((loop.endSeconds - position) * rate - loopEndSlack(loop.endSeconds, position, rate));
            };
            if (rate > 0.0 && position < loop.endSeconds && position >= loop.startSeconds && samplesUntilEnd() < 1.0)
                position = loop.wrap(loop.endSeconds);
            int segment = samples - cursor;
            const double remaining = loop.endSeconds - position;
            if (rate > 0.0 && remaining > 0.0 && remaining * rate < 2147483647.0)
                segment = juce::jmin(segment, juce::jmax(1, static_cast<int>(samplesUntilEnd())));
            clock.spans[static_cast<size_t>(clock.spanCount++)] = { cursor - done, position };
            cursor += segment;
            if (rate > 0.0)
                position = engine.transportCount.advance(position, segment, rate);
        }
        renderPass(block, done, cursor - done, clock, loop, context);
        engine.setTransportPosition(loop.wrap(position));
        done = cursor;
    }
}

void MetronomeAudioCallback::renderClicks(float* const* outputs, int outputCount, int samples,
                                          double blockStartMs, const LoopRegion& loop) noexcept
{
    const bool clicking = enabled.load(std::memory_order_relaxed) && running.load(std::memory_order_relaxed);
    const double rate = sampleRate.load(std::memory_order_relaxed);
    if ((! clicking && ! click.isSounding()) || ! (rate > 0.0) || samples <= 0)
    {
        lastClickSampleMs = std::numeric_limits<double>::quiet_NaN();
        return;
    }

    const double length = beatLengthMs.load(std::memory_order_relaxed);
    const int perBar = juce::jmax(1, beatsPerBar.load(std::memory_order_relaxed));
    const float level = volume.load(std::memory_order_relaxed);
    const double msPerSample = 1000.0 / rate;
    const bool looping = loop.isActive();
    const double loopEndMs = loop.endSeconds * 1000.0;

    // Far out on the timeline a time in milliseconds no longer tells one
    // sample from the next (or is infinite): no beat can be placed there, and
    // every sample would count as reaching the next beat, a buzz.
    const auto placeable = [msPerSample](double ms) { return ms + msPerSample > ms; };
    const auto phaseFrom = [&](double ms) {
        // A next beat that is not a number is never reached.
        return placeable(ms) ? phaseAt(ms, length, perBar)
                             : BeatPhase { std::numeric_limits<double>::quiet_NaN(), 0 };
    };

    // A time this close to the loop's end is the end, as in the graph's loop
    // split: far out the times' rounding outgrows a fixed tolerance, and the
    // clicks would wrap a sample after the graph, past the beat on the
    // loop's start.
    const auto loopEndSlackMs = [&](double ms) {
        return std::max(sameInstantMs, loopEndSlack(loop.endSeconds, ms / 1000.0, rate) * msPerSample);
    };
    // Each sample's time is counted from the last phase point, not summed, so
    // beats land on the sample whose time reaches them.
    double anchorMs = blockStartMs;
    int anchorIndex = 0;
    // A block that goes on from the last one looks for beats from just after
    // that block's last sample: a beat between the two blocks' samples would
    // otherwise lie behind this block's start and never click.
    const bool continues = std::abs(blockStartMs - (lastClickSampleMs + msPerSample)) < 0.5 * msPerSample;
    auto phase = phaseFrom(continues ? lastClickSampleMs + 2.0 * sameInstantMs : anchorMs);
    double timeMs = blockStartMs;
    for (int i = 0; i < samples; ++i)
    {
        timeMs = anchorMs + (i - anchorIndex) * msPerSample;
        const bool onLoopEnd = looping && std::abs(loopEndMs - timeMs) <= loopEndSlackMs(timeMs);
        if (onLoopEnd || (looping && timeMs >= loopEndMs))
        {
            // On the end the lap begins on the loop's start itself, as the
            // graph's does: worked out of the end in milliseconds it lies a
            // rounding off, far out past the beat on the start.
            anchorMs = onLoopEnd ? loop.startSeconds * 1000.0 : loop.wrap(timeMs / 1000.0) * 1000.0;
            anchorIndex = i;
            timeMs = anchorMs;
            phase = phaseFrom(anchorMs);
        }
        if (clicking && phase.nextBeatMs <= timeMs + sameInstantMs)
        {
            phase.beatInBar = (phase.beatInBar + 1) % perBar;
            phase.nextBeatMs += length;
            click.start(phase.beatInBar == 0, rate);
        }
        if (! click.isSounding())
            continue;
        const float value = click.nextSample(level);
        for (int channel = 0; channel < outputCount; ++channel)
            if (outputs[channel] != nullptr)
                outputs[channel][i] += value;
    }
    lastClickSampleMs = timeMs;
    positionMs.store(timeMs + msPerSample, std::memory_order_relaxed);
}

void MetronomeAudioCallback::audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount,
                                                              float* const* outputs, int outputCount, int samples,
                                                              const juce::AudioIODeviceCallbackContext& context)
{
    // The device's thread starts with denormals supported: a hosted
    // plug-in's tail, a gain stage or a meter decaying after the music stops
    // would then run on denormal arithmetic, and a meter would never reach 0.
    const juce::ScopedNoDenormals noDenormals;
    const AudioThreadSection::Scope inBlock { blockSection };
    if (renderHeld.load())
    {
        if (samples > 0 && outputCount > 0)
            clearOutputs(outputs, outputCount, samples);
        return;
    }
    renderBlock({ inputs, inputCount, outputs, outputCount }, samples, context);
}

void MetronomeAudioCallback::renderBlock(const DeviceBlock& block, int samples,
                                         const juce::AudioIODeviceCallbackContext& context) noexcept
{
    const auto [inputs, inputCount, outputs, outputCount] = block;
    const bool usable = ready.load(std::memory_order_acquire) && samples > 0 && (inputCount < 1 || inputs != nullptr)
                     && (outputCount < 1 || outputs != nullptr)
                     && samples <= deviceBlockSize.load(std::memory_order_relaxed)
                     && inputCount == activeInputCount.load(std::memory_order_relaxed)
                     && outputCount == activeOutputCount.load(std::memory_order_relaxed);
    if (! usable)
    {
        if (samples > 0 && outputCount > 0)
            clearOutputs(outputs, outputCount, samples);
        // The take loses this block's input: it is counted, never a silent gap.
        if (samples > 0)
            engine.recorder().captureInputBlock(nullptr, 0, samples);
        engine.devices().requestRouteResyncFromAudioThread();
        return;
    }

    const auto startTicks = juce::Time::getHighResolutionTicks();
    // Sequentially consistent, as the pause's store: a block that reads the
    // transport still playing is one the pause waits for.
    engine.playingThisBlock.store(engine.playing.load(), std::memory_order_relaxed);
    engine.takeRequestedTransport();
    engine.liveMidi().deliverLiveMidiEvents();
    // One copy of the loop for the whole block: start, end and flag agree.
    const LoopRegion loop = engine.loopRegion();
    engine.applyLoopToTransport(loop);
    engine.recorder().captureInputBlock(inputs, inputCount, samples);

    // Live notes were handed over above, so a note asked for this block wakes the graph for it.
    const bool asked = engine.playingThisBlock.load(std::memory_order_relaxed)
                    || (enabled.load(std::memory_order_relaxed) && running.load(std::memory_order_relaxed))
                    || click.isSounding() || engine.recorder().isRecording();
    const bool renders = engine.rest.shouldRender(asked, sampleRate.load(std::memory_order_relaxed));

    clearOutputs(outputs, outputCount, samples);
    const double blockStartMs = engine.transportSeconds.load(std::memory_order_relaxed) * 1000.0;
    positionMs.store(blockStartMs, std::memory_order_release);
    // Re-phasing from the transport supersedes a position asked of the
    // metronome alone; cleared after the store, so readers never go back.
    requestedPositionMs.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_release);

    if (renders)
    {
        renderGraph(block, samples, loop, context);
        // Measured before the clicks: the rest follows the graph's own output.
        engine.rest.measureOutput(outputs, outputCount, samples, engine.automation().laneTailSeconds());
        engine.rest.noteHostedLaneMoves(engine.automation().takeHostedLaneMoves());
    }
    else
    {
        // The graph rests on silence; snapshots still retire and the stopped
        // transport stays where it is.
        engine.beginRenderPass(RenderClock::startingAt(engine.transportSeconds.load(std::memory_order_relaxed)));
        engine.advanceTransport(samples, loop);
    }
    renderClicks(outputs, outputCount, samples, blockStartMs, loop);
    if (fadeInRequested.load(std::memory_order_relaxed) && fadeInRequested.exchange(false, std::memory_order_relaxed))
        fadeInOutputs(outputs, outputCount, samples);

    engine.masterMeter().tapMasterOutput(outputs, outputCount, samples);
    // The master's gain can still overflow a finite sample near the float
    // limit, and its pan turn that infinity into NaN: the meter has counted
    // it as a clip; the device gets silence in its place, as an export does.
    for (int channel = 0; channel < outputCount; ++channel)
        if (outputs[channel] != nullptr)
            replaceNonFiniteSamples(outputs[channel], samples);
    engine.recordCallbackTiming(samples, sampleRate.load(std::memory_order_relaxed),
                                juce::Time::getHighResolutionTicks() - startTicks);

    if (watching.load(std::memory_order_acquire))
    {
        lastBlockSize.store(samples, std::memory_order_relaxed);
        lastSampleRate.store(sampleRate.load(std::memory_order_relaxed), std::memory_order_relaxed);
        callbackCount.fetch_add(1, std::memory_order_relaxed);
        seen.store(true, std::memory_order_release);
    }
}

} // namespace tramelo_engine
