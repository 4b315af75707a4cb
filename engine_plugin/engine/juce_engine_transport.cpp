#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/engine/shared_transport.h"

#include <cmath>
#include <limits>

namespace tramelo_engine
{
bool JuceEngine::play()
{
    // Under engineMutex only: graph edits reach the audio thread through the
    // graph's own rebuild, so holding the device callback lock here would only
    // stall the running callback for the length of a wiring repair.
    deviceRoutes.ensurePlaybackGraphWired();

    if (! deviceRoutes.hasActiveOutput())
    {
        if (! deviceRoutes.applyDeviceSetup(0, true, "play-recover-output", 0.0, 0))
        {
            engineDebugLog("play: output route still invalid after recover attempt");
            deviceRoutes.scheduleRouteResync("play-recover-output");
            return false;
        }
        deviceRoutes.logDeviceState("play:recovered-output-route");
    }

    broadcastPendingFlags(3);
    playing.store(true, std::memory_order_relaxed);
    sharedTransportPlaying.store(true, std::memory_order_relaxed);
    if (metronome != nullptr)
        metronome->setRunning(true);
    return true;
}

void JuceEngine::pause()
{
    playing.store(false);
    sharedTransportPlaying.store(false, std::memory_order_relaxed);
    broadcastPendingFlags(3);
    if (metronome == nullptr)
        return;
    metronome->setRunning(false);
    // A block that read the transport playing advances it as it ends: the
    // position read after the pause is where it stays only once that block is out.
    if (! metronome->waitForBlockInFlight())
        engineDebugLog("pause: a device block did not end in time; the position may still move one block");
}

void JuceEngine::setTransportPosition(double seconds) noexcept
{
    transportSeconds.store(seconds, std::memory_order_release);
    sharedTransportSeconds.store(std::max(seconds, 0.0), std::memory_order_relaxed);
}

int JuceEngine::setTransportSeconds(double seconds)
{
    // A non-finite time would stick to the transport forever.
    const double position = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    // The audio thread alone writes the position (it reads, advances and
    // writes it every block); a seek waits for the next block's start.
    requestedTransportSeconds.store(position, std::memory_order_release);
    return rephaseMetronome(position * 1000.0);
}

double JuceEngine::getTransportSeconds() const noexcept
{
    // The request first: the audio thread stores the position before it
    // clears the request, so the two never show an older position.
    const double requested = requestedTransportSeconds.load(std::memory_order_acquire);
    return std::isnan(requested) ? transportSeconds.load(std::memory_order_acquire) : requested;
}

void JuceEngine::takeRequestedTransport() noexcept
{
    double requested = requestedTransportSeconds.load(std::memory_order_acquire);
    while (! std::isnan(requested))
    {
        setTransportPosition(requested);
        // A request that arrived meanwhile stays and is taken on the next turn.
        if (requestedTransportSeconds.compare_exchange_weak(requested, std::numeric_limits<double>::quiet_NaN(),
                                                            std::memory_order_acq_rel, std::memory_order_acquire))
            break;
    }
}

int JuceEngine::rephaseMetronome(double positionMs)
{
    return metronome != nullptr ? metronome->setPositionMs(positionMs) : 0;
}

int JuceEngine::seek(int clipIndex, double seconds)
{
    double target = seconds;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        if (const auto* slot = clips.activeSlot(clipIndex))
            target = slot->startSeconds + std::max(seconds - slot->inFileOffsetSeconds, 0.0);
    }
    return setTransportSeconds(target);
}

void JuceEngine::setLoopRegion(bool enabled, double startSeconds, double endSeconds)
{
    // A NaN start reads 0 and a NaN end reads the start. Switching off keeps
    // the stored bounds; an infinite end is no loop (it would never wrap).
    const double start = startSeconds > 0.0 ? startSeconds : 0.0;
    const double end = endSeconds > start ? endSeconds : start;
    auto region = loopRegion();
    if (enabled && std::isfinite(end) && end > start + LoopRegion::minimumSeconds)
        region = LoopRegion { true, start, end };
    else
        region.enabled = false;
    publishLoopRegion(region);
}

void JuceEngine::publishLoopRegion(LoopRegion region)
{
    loopRegions.publish(std::make_shared<const LoopRegion>(region), retireEpoch);
    startRetireTimer();
}

void JuceEngine::applyLoopToTransport(const LoopRegion& region) noexcept
{
    if (! playingThisBlock.load(std::memory_order_relaxed) && ! playing.load(std::memory_order_relaxed))
        return;
    const double current = transportSeconds.load(std::memory_order_relaxed);
    const double wrapped = region.wrap(current);
    if (wrapped != current || std::isnan(wrapped) || std::isnan(current))
        setTransportPosition(wrapped);
}

void JuceEngine::beginRenderPass(const RenderClock& clock) noexcept
{
    renderClock = clock;
    const double start = clock.blockStartSeconds();
    renderBlockStartSeconds = start;
    sharedTransportSeconds.store(std::max(start, 0.0), std::memory_order_relaxed);
    retireEpoch.fetch_add(1, std::memory_order_acq_rel);
    schedules.beginRenderPass();
}

void JuceEngine::advanceTransport(int samples, const LoopRegion& loop) noexcept
{
    const double rate = renderSampleRate.load(std::memory_order_relaxed);
    if (! playingThisBlock.load(std::memory_order_relaxed) || ! (rate > 0.0))
        return;
    const double from = transportSeconds.load(std::memory_order_relaxed);
    setTransportPosition(loop.wrap(transportCount.advance(from, samples, rate)));
}

void JuceEngine::setMetronomeBpm(double bpm)
{
    if (metronome == nullptr)
        return;
    if (std::isfinite(bpm))
    {
        sharedTransportBpm.store(juce::jlimit(minTransportBpm, maxTransportBpm, bpm), std::memory_order_relaxed);
        // A synced delay still ringing after a stop now repeats at the new
        // tempo: the rest waits for its tail at that tempo, not the old one.
        measureLongestTail();
    }
    metronome->setBpm(bpm);
}

void JuceEngine::setMetronomeEnabled(bool enabled)
{
    if (metronome != nullptr)
        metronome->setEnabled(enabled);
}

void JuceEngine::setMetronomeVolume(float volume)
{
    // Unclamped by design (the click scales linearly), but never NaN on the audio thread.
    if (metronome != nullptr && std::isfinite(volume))
        metronome->setVolume(volume);
}

int JuceEngine::setMetronomeTimeSignature(int numerator, int denominator)
{
    if (metronome == nullptr)
        return 0;
    metronome->setTimeSignature(numerator, denominator);
    return metronome->barIndexAt(metronome->getPositionMs());
}

int JuceEngine::setMetronomeTransportMs(double ms)
{
    return metronome != nullptr ? metronome->setPositionMs(ms) : 0;
}

} // namespace tramelo_engine
