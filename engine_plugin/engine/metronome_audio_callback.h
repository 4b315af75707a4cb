#pragma once

#include "engine_plugin/engine/audio_thread_section.h"
#include "engine_plugin/engine/loop_region.h"
#include "engine_plugin/engine/render_clock.h"

#include "engine_plugin/engine/metronome_click.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace juce
{
class AudioProcessorPlayer;
}

namespace tramelo_engine
{

class JuceEngine;

// The engine's only device callback. Around each block it checks the block's
// shape, renders the playback graph through the processor player (the
// device's inputs at its input node) in segments split at the loop end,
// advances the transport, mixes in the metronome click, taps the master
// output and records timing statistics. While nothing can sound and the
// graph's output has been silent long enough, it skips the graph and writes
// silence (EngineRest decides, block by block).
//
// The message thread sets the metronome through atomics; the click state,
// the beat phase and the position belong to the audio thread, which re-phases
// from the transport position at every block. A position set by the message
// thread is a request that the next block takes, so each value has one writer.
//
// A render hold (an export or a project load leaving the graph alone) keeps
// the callback on the device: a block that sees the hold writes silence and
// touches nothing else, so neither side ever waits on the framework's lock.
class MetronomeAudioCallback : public juce::AudioIODeviceCallback
{
public:
    MetronomeAudioCallback(juce::AudioProcessorPlayer& player, JuceEngine& engine);
    ~MetronomeAudioCallback() override;

    void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount, float* const* outputs,
                                          int outputCount, int samples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    // Does nothing while a render hold stands (its end starts on the device).
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;

    bool isReady() const noexcept { return ready.load(std::memory_order_acquire); }
    // Whether the block size and channel counts recorded at the last start are the device's now.
    bool startedWithShapeOf(juce::AudioIODevice& device);

    // Metronome settings (message thread).
    void setEnabled(bool shouldClick) noexcept { enabled.store(shouldClick, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled.load(std::memory_order_relaxed); }
    void setRunning(bool transportRuns) noexcept { running.store(transportRuns, std::memory_order_relaxed); }
    bool isRunning() const noexcept { return running.load(std::memory_order_relaxed); }
    void setVolume(float newVolume) noexcept { volume.store(newVolume, std::memory_order_relaxed); }
    // The tempo unclamped (the metronome has no upper bound of its own).
    void setBpm(double newBpm) noexcept;
    // numerator clamped to 1..12; a denominator other than 2, 4, 8 or 16 means 4.
    void setTimeSignature(int numerator, int newDenominator) noexcept;
    // Asks for a position (taken at the next block, where the transport's
    // re-phase supersedes it) and answers the bar it falls in.
    int setPositionMs(double ms) noexcept;
    // The requested position while one is pending, else the audio thread's.
    double getPositionMs() const noexcept;
    double getBpm() const noexcept { return bpm.load(std::memory_order_relaxed); }
    int getBeatsPerBar() const noexcept { return beatsPerBar.load(std::memory_order_relaxed); }
    int getDenominator() const noexcept { return denominator.load(std::memory_order_relaxed); }
    double getBeatLengthMs() const noexcept { return beatLengthMs.load(std::memory_order_relaxed); }
    // The bar index of a position: floor(position / beat) / beats per bar.
    int barIndexAt(double ms) const noexcept;

    // Render hold (one holder at a time; EngineDevices counts the nested
    // ones). holdRender returns once no block is inside the callback: at once
    // when none runs (a device stopped or absent), else as the block inside
    // leaves (one begun after the hold only writes silence), polled, so the
    // callback signals nothing. The first block after releaseRender fades in
    // over its length.
    void holdRender() noexcept;
    void releaseRender() noexcept;
    // Returns once no block that began before the call is still inside the
    // callback (a block begun later sees what the caller changed first), or
    // false after a limit, for a device thread stalled in a plug-in.
    bool waitForBlockInFlight() noexcept;
    static constexpr int blockInFlightLimitMs = 1000;
    bool isRenderHeld() const noexcept { return renderHeld.load(); }
    // Prepares for the device's shape. The hold's end calls it while the hold
    // still stands, before releaseRender, so no block renders into a
    // half-prepared graph.
    void startOn(juce::AudioIODevice& device);

    // Liveness record for JuceEngine::waitForAudioCallback.
    void startWatching() noexcept;
    void stopWatching() noexcept { watching.store(false, std::memory_order_release); }
    bool hasBeenSeen() const noexcept { return seen.load(std::memory_order_acquire); }
    bool isWatching() const noexcept { return watching.load(std::memory_order_acquire); }
    std::int64_t getCallbackCount() const noexcept { return callbackCount.load(std::memory_order_relaxed); }
    int getLastBlockSize() const noexcept { return lastBlockSize.load(std::memory_order_relaxed); }
    double getLastSampleRate() const noexcept { return lastSampleRate.load(std::memory_order_relaxed); }

private:
    // The device's channels for one block, as the callback received them.
    struct DeviceBlock
    {
        const float* const* inputs;
        int inputCount;
        float* const* outputs;
        int outputCount;
    };

    void renderBlock(const DeviceBlock& block, int samples, const juce::AudioIODeviceCallbackContext& context) noexcept;
    void renderGraph(const DeviceBlock& block, int samples, const LoopRegion& loop,
                     const juce::AudioIODeviceCallbackContext& context) noexcept;
    void renderPass(const DeviceBlock& block, int offset, int samples, const RenderClock& clock,
                    const LoopRegion& loop, const juce::AudioIODeviceCallbackContext& context) noexcept;
    // What the graph's play head reports for a pass: its first sample's place.
    juce::AudioPlayHead::PositionInfo passPosition(int offset, const RenderClock& clock, const LoopRegion& loop,
                                                   const juce::AudioIODeviceCallbackContext& context) const noexcept;
    void renderClicks(float* const* outputs, int outputCount, int samples, double blockStartMs,
                      const LoopRegion& loop) noexcept;
    void updateBeatLength() noexcept;

    juce::AudioProcessorPlayer& player;
    JuceEngine& engine;

    std::atomic<bool> ready { false };
    std::atomic<int> deviceBlockSize { 0 };
    std::atomic<int> activeInputCount { 0 };
    std::atomic<int> activeOutputCount { 0 };

    // A block counts itself in before it reads the hold, the holder raises
    // the hold before it waits for blocks to leave, so one of the two always
    // sees the other.
    std::atomic<bool> renderHeld { false };
    AudioThreadSection blockSection;
    std::atomic<bool> fadeInRequested { false };

    std::atomic<bool> watching { false };
    std::atomic<bool> seen { false };
    std::atomic<std::int64_t> callbackCount { 0 };
    std::atomic<int> lastBlockSize { 0 };
    std::atomic<double> lastSampleRate { 0.0 };

    std::atomic<bool> enabled { false };
    std::atomic<bool> running { false };
    std::atomic<float> volume { 0.5f };
    std::atomic<double> bpm { 120.0 };
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<int> denominator { 4 };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<double> beatLengthMs { 500.0 };
    // Written by the audio thread only; the message thread's requests wait in
    // requestedPositionMs (NaN: none).
    std::atomic<double> positionMs { 0.0 };
    std::atomic<double> requestedPositionMs { std::numeric_limits<double>::quiet_NaN() };

    // Audio thread only.
    MetronomeClick click;
    // The time of the last sample the clicks were rendered for (NaN: none
    // since the device started, or the clicks stood still): a beat after it
    // and before the next block's first sample is that sample's to click.
    // The audio thread's, but for startOn's reset while no block runs.
    double lastClickSampleMs = std::numeric_limits<double>::quiet_NaN();
    // Sized from the device when it starts, off the audio thread: JUCE's
    // player reads one pointer per active device input and output, however
    // many.
    std::vector<const float*> segmentInputs;
    std::vector<float*> segmentChannels;
};

} // namespace tramelo_engine
