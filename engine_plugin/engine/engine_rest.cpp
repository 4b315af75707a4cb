/*
 * Decides block by block whether the audio graph must be rendered. The audio thread calls
 * shouldRender before the graph, then measureOutput and noteHostedLaneMoves after a rendered one;
 * the measured silence feeds the next decision. Other threads reach it through atomics, and
 * requests for the message thread are flags that the first asker signals.
 */
#include "engine_plugin/engine/engine_rest.h"

#include "engine_plugin/engine/message_thread_wake.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{

namespace
{
// NaN must become infinity: every comparison with it is false, so the maximum in shouldRender
// would skip it and let the graph rest.
double sanitisedTail(double seconds) noexcept
{
    return std::isnan(seconds) ? std::numeric_limits<double>::infinity() : std::max(seconds, 0.0);
}
} // namespace

void EngineRest::setLongestTailSeconds(double seconds) noexcept
{
    longestTailSeconds.store(sanitisedTail(seconds), std::memory_order_release);
}

void EngineRest::requestTailMeasure() noexcept
{
    // One signal for however many requests come before the message thread takes them.
    if (tailMeasureRequested.exchange(true, std::memory_order_acq_rel))
        return;
    if (auto* wake = measureWake.load(std::memory_order_acquire))
        wake->signal();
}

void EngineRest::requestLatencyUpdate() noexcept
{
    if (latencyUpdateRequested.exchange(true, std::memory_order_acq_rel))
        return;
    if (auto* wake = measureWake.load(std::memory_order_acquire))
        wake->signal();
}

// The token's deleter lowers the count, so this object must outlive every token. Ending a preview
// does not wake the graph.
std::shared_ptr<void> EngineRest::startPreview()
{
    previews.fetch_add(1, std::memory_order_acq_rel);
    wake();
    return { this, [](EngineRest* rest) { rest->previews.fetch_sub(1, std::memory_order_acq_rel); } };
}

void EngineRest::noteDelivered(bool noteOn, int channel, int pitch) noexcept
{
    if (channel < 1 || channel > channels || pitch < 0 || pitch >= pitches)
        return;
    // Channel 2, pitch 60 is entry 188. Only a change moves the count, so a repeated note-on or a
    // stray note-off cannot skew it.
    auto& key = held[static_cast<std::size_t>((channel - 1) * pitches + pitch)];
    if (key != noteOn)
        heldCount += noteOn ? 1 : -1;
    key = noteOn;
}

bool EngineRest::shouldRender(bool asked, double sampleRate) noexcept
{
    if (forgetRequested.exchange(false, std::memory_order_acq_rel))
    {
        held.fill(false);
        heldCount = 0;
    }
    askedThisBlock = asked;
    // Several wakes between blocks count as one; a wake after this load is seen at the next block.
    const auto wakesNow = wakes.load(std::memory_order_acquire);
    const bool woken = wakesNow != seenWakes;
    seenWakes = wakesNow;
    if (asked || woken || heldCount > 0 || inputMonitored.load(std::memory_order_acquire)
        || previews.load(std::memory_order_acquire) > 0 || ! (sampleRate > 0.0))
    {
        silentSamples = 0;
    }
    else
    {
        // With a 2.5 s tail at 48000 Hz, 120000 silent samples are needed, which is 235 blocks of
        // 512. The run is kept while resting, so a longer tail set later resumes rendering.
        const double needed
            = std::max({ shortestSilenceSeconds, longestTailSeconds.load(std::memory_order_acquire), laneTail });
        // Infinity never passes: an endless tail keeps the graph awake.
        if (static_cast<double>(silentSamples) >= needed * sampleRate)
        {
            resting.store(true, std::memory_order_relaxed);
            return false;
        }
    }
    resting.store(false, std::memory_order_relaxed);
    return true;
}

void EngineRest::measureOutput(const float* const* outputs, int outputCount, int samples,
                               double laneTailSeconds) noexcept
{
    laneTail = sanitisedTail(laneTailSeconds);
    bool silent = true;
    // Stops at the first loud channel; null channels count as silent.
    for (int channel = 0; channel < outputCount && silent; ++channel)
        if (outputs[channel] != nullptr)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(outputs[channel], samples);
            silent = range.getStart() >= -silenceLevel && range.getEnd() <= silenceLevel;
        }
    silentSamples = silent ? silentSamples + samples : 0;
}

void EngineRest::noteHostedLaneMoves(bool moved) noexcept
{
    // Kept across blocks until one in which shouldRender was told nothing asks for sound.
    hostedTailStale = hostedTailStale || moved;
    // The tail matters from the stop on, and the lanes move a hosted plug-in
    // in every block while the transport plays: one measure after the stop
    // serves them all, where one a block would wake the message thread at
    // every turn.
    if (hostedTailStale && ! askedThisBlock)
    {
        hostedTailStale = false;
        requestTailMeasure();
    }
}

// Leaves the node tails, previews and monitoring alone, since they do not belong to the stream.
void EngineRest::restart() noexcept
{
    silentSamples = 0;
    laneTail = 0.0;
    held.fill(false);
    heldCount = 0;
    resting.store(false, std::memory_order_relaxed);
}

} // namespace tramelo_engine
