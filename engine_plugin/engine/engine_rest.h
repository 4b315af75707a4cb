#pragma once

// Lets the device callback skip the playback graph while nothing can sound.
//
// The graph rests only when the callback says nothing asks for sound (the
// transport, the metronome, live notes, input monitoring, recording, preview
// notes) and its output has stayed below `silenceLevel` for the longest tail
// a node reports, or `shortestSilenceSeconds`, whichever is longer. A node
// reporting an endless tail keeps the graph awake. The nodes' tails are
// measured when the graph wakes, when the tempo changes (a synced delay's
// repeats move with it) and after a hosted plug-in reports a change of its
// own (a longer reverb chosen in its editor); lanes may lengthen them
// afterwards, so the tails of the built-in effects under lanes are measured
// again after every rendered block, from the values the lanes left, and those
// of hosted plug-ins under lanes once on the message thread when nothing asks
// for sound any more (the stop), not for every block a lane moves them in.
// Whatever may start a sound wakes it: `wake()` from any thread, held live
// notes and previews through their own counts, all read at the start of the
// next block, so the first block of a note is rendered in full.
//
// Threads: wake, the tail and the counts of monitoring and previews are
// atomics any thread may set; the silent run and the held-note table belong
// to the audio thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace tramelo_engine
{

class MessageThreadWake;

class EngineRest
{
public:
    // -120 dBFS: under the noise floor of the best converters, so nothing
    // below it can be heard, yet above the rounding cycles most feedback
    // loops settle into instead of reaching zero, which would keep the graph
    // awake (the reverb clears its own, which circle higher).
    static constexpr float silenceLevel = 1.0e-6f;
    // Longer than the latency or pre-delay a node may keep without reporting
    // it as a tail: sound it holds back reappears within this run.
    static constexpr double shortestSilenceSeconds = 1.0;

    // Any thread: something that may sound was asked for.
    void wake() noexcept { wakes.fetch_add(1, std::memory_order_acq_rel); }
    // Message thread: the longest tail a node of the graph reports (infinite
    // or NaN: the graph never rests).
    void setLongestTailSeconds(double seconds) noexcept;
    // Any thread, the audio thread included: a node's tail may have changed
    // without the engine's doing. The message thread measures the tails
    // again, since a hosted plug-in is asked for its tail there alone.
    void requestTailMeasure() noexcept;
    // Message thread: whether a measure was asked for since the last call.
    bool takeTailMeasureRequest() noexcept { return tailMeasureRequested.exchange(false, std::memory_order_acq_rel); }
    // Any thread: a node's latency changed without the engine's doing. The
    // graph sets its delay compensation only when it rebuilds its render
    // sequence, so the message thread asks for a rebuild.
    void requestLatencyUpdate() noexcept;
    // Message thread: whether a rebuild was asked for since the last call.
    bool takeLatencyUpdateRequest() noexcept { return latencyUpdateRequested.exchange(false, std::memory_order_acq_rel); }
    // Message thread: what brings a request to the message thread; a request
    // raised before one is set waits for the first signal of it.
    void setMeasureWake(MessageThreadWake* wake) noexcept { measureWake.store(wake, std::memory_order_release); }
    // Any thread: input monitoring reaches the graph.
    void setInputMonitored(bool monitored) noexcept { inputMonitored.store(monitored, std::memory_order_release); }
    // Message thread: a preview note sounds until the returned token is
    // released (its last copy gone, whether the release ran or was dropped).
    std::shared_ptr<void> startPreview();
    // Any thread: the held-note table is forgotten at the next block (the
    // live target changed and its notes were released).
    void forgetHeldNotes() noexcept { forgetRequested.store(true, std::memory_order_release); }

    // Audio thread: a live note handed to an instrument.
    void noteDelivered(bool noteOn, int channel, int pitch) noexcept;
    // Audio thread, before the graph: whether this block renders it.
    // `asked` is true while something outside the graph asks for sound.
    bool shouldRender(bool asked, double sampleRate) noexcept;
    // Audio thread, after a rendered graph: measures its output, and takes the
    // longest tail the effects under lanes give now (infinite or NaN: the
    // graph never rests).
    void measureOutput(const float* const* outputs, int outputCount, int samples, double laneTailSeconds) noexcept;
    // Audio thread, after a rendered graph: whether lanes moved a hosted
    // plug-in's parameter in it, which may have lengthened its tail.
    void noteHostedLaneMoves(bool moved) noexcept;
    // Audio thread: a new device or stream starts awake.
    void restart() noexcept;

    bool isResting() const noexcept { return resting.load(std::memory_order_relaxed); }

private:
    static constexpr int channels = 16;
    static constexpr int pitches = 128;

    std::atomic<std::uint64_t> wakes { 0 };
    std::atomic<double> longestTailSeconds { 0.0 };
    std::atomic<bool> inputMonitored { false };
    std::atomic<int> previews { 0 };
    std::atomic<bool> forgetRequested { false };
    std::atomic<bool> resting { false };
    std::atomic<bool> tailMeasureRequested { false };
    std::atomic<bool> latencyUpdateRequested { false };
    std::atomic<MessageThreadWake*> measureWake { nullptr };

    // Audio thread only.
    std::uint64_t seenWakes = 0;
    std::int64_t silentSamples = 0;
    double laneTail = 0.0;
    bool hostedTailStale = false;
    bool askedThisBlock = false;
    std::array<bool, channels * pitches> held {};
    int heldCount = 0;
};

} // namespace tramelo_engine
