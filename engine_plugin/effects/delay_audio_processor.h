#pragma once

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_mix_laws.h"
#include "engine_plugin/effects/tone_filter_stages.h"
#include "engine_plugin/engine/shared_transport.h"

#include <array>
#include <atomic>
#include <limits>
#include <optional>

namespace tramelo_engine
{

// "Delay": a stereo delay line, read at the set delay lengthened by a slow
// modulation, whose repeats run through a high-pass, a low-pass and a soft
// saturation before they are fed back and blended equal-power with the input.
//
// Threads: construction, prepare, reset, the tail and the display timer run on
// the message thread; blocks run on the audio thread, which reads the
// parameters and the engine tempo without a lock. With BPM Sync on, the audio
// thread only publishes the synced time through an atomic; the timer moves the
// shown `delayTime` on the message thread, because the parameter's host
// notification takes a lock. The timer runs only while BPM Sync is on, so a
// delay without it never wakes the message thread; parameters are set on the
// message thread (the engine's calls, a restore), where it is started and
// stopped. An automation lane on BPM Sync writes the value slot directly,
// unheard: while one holds its watch the timer runs whatever the sync, so a
// sync the lane switches on is shown too. When the sync goes off, the blocks
// keep the last synced time (as the control shows it once written back) until
// Delay Time is set, so what they play never depends on when the timer ran.
class DelayAudioProcessor : public BuiltInEffectProcessor,
                            private juce::Timer,
                            private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int subdivisionCount = 13;
    // Note lengths in quarter-note beats, in the order of the subdivision choices.
    static constexpr std::array<float, subdivisionCount> subdivisionBeats {
        0.25f, 1.0f / 6.0f, 0.375f, 0.5f, 1.0f / 3.0f, 0.75f, 1.0f, 2.0f / 3.0f, 1.5f, 2.0f, 4.0f / 3.0f, 3.0f, 4.0f
    };

    // The tempo (BPM) the delay follows: the engine's process-wide tempo unless a test gives its own.
    explicit DelayAudioProcessor(const std::atomic<double>& tempoSource = sharedTransportBpm);
    ~DelayAudioProcessor() override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    // Clears the line and every history: repeats from before a reposition never sound after it.
    void reset() override;
    // The input passes; the line keeps hearing it, unheard, so the repeats
    // after the bypass are of what played during it, never of what came before.
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    std::shared_ptr<void> watchDirectWrites(const juce::String& parameterId) override;

    const juce::StringArray& getSubdivisionChoices() const noexcept { return subdivisions; }
    // Samples per channel of the delay line: 2 * (capacity + one second).
    int getDelayLineLength() const noexcept { return lineLength; }
    // The delay (ms) the last synced block used; NaN while sync is off.
    float getSyncedDelayMilliseconds() const noexcept { return syncedDelayMs.load(std::memory_order_relaxed); }
    // Whether the synced time is being written back into Delay Time (BPM Sync on,
    // a lane that may switch it on, or a time still to be shown).
    bool writesSyncedTimeBack() const noexcept { return isTimerRunning(); }

protected:
    void updateParameters() override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void timerCallback() override;
    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void followSync();
    // Delay Time as the control stores the given time (whole milliseconds, in range).
    float shownDelayTime(float milliseconds) const noexcept;
    // The normalised Delay Time still to be written back; none when it shows the time.
    std::optional<float> pendingWriteBack() const noexcept;
    // The synced time at a tempo, before the line limits it.
    double syncedMilliseconds(double bpm) const noexcept;
    // The Delay Time a block without sync plays.
    float unsyncedDelayTime() noexcept;
    double engineTempo() const noexcept;
    void deriveSettings(double tempo) noexcept;
    // The whole-sample read delays of each channel.
    struct ReadDelays
    {
        int left = 0;
        int right = 0;

        bool operator==(const ReadDelays&) const = default;
    };
    // A moved time's cross-fade of the repeats from the delays read before.
    using ReadFade = BlockFade<ReadDelays>;
    void processChunk(int start, int length, ReadDelays delays, const ReadFade* fade) noexcept;
    // Fills a chunk of `into` from the line: whole-sample copies while
    // unmodulated, else each sample read at its modulated (fractional) delay.
    void readChunk(juce::AudioBuffer<float>& into, int start, int length, ReadDelays delays) noexcept;
    void advanceModulation(int samples) noexcept;
    // Whole samples the modulation may add to a read at the deepest setting.
    int modulationReach() const noexcept;
    void saturate(juce::dsp::AudioBlock<float>& block) const noexcept;

    using ToneChain = juce::dsp::ProcessorChain<BiquadStage, BiquadStage>;

    const std::atomic<double>& tempo;
    juce::StringArray subdivisions;

    std::atomic<float>* delayTimeValue = nullptr;
    std::atomic<float>* feedbackValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* modRateValue = nullptr;
    std::atomic<float>* modDepthValue = nullptr;
    std::atomic<float>* hpfValue = nullptr;
    std::atomic<float>* lpfValue = nullptr;
    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* syncValue = nullptr;
    std::atomic<float>* subdivisionValue = nullptr;
    juce::AudioParameterFloat* delayTimeParameter = nullptr;

    double rate = 44100.0;
    int capacity = 0;
    int lineLength = 0;
    int writePosition = 0;

    // Settings of the current block.
    double delaySamples = 0.0;
    double widthSamples = 0.0;
    float feedback = 0.0f;
    float mix = 0.0f;
    float modulationDepth = 0.0f;
    float modulationRate = 0.0f;
    float highPassHz = 20.0f;
    float lowPassHz = 20000.0f;
    float drive = 0.0f;

    juce::AudioBuffer<float> dry;
    juce::AudioBuffer<float> wet;
    juce::AudioBuffer<float> line;
    // The repeats as the last block's delays read them, while a moved time cross-fades.
    juce::AudioBuffer<float> fading;
    // A bypassed block's copy, which the line hears.
    juce::AudioBuffer<float> bypassCopy;
    // The read delays the repeats are at, or fading to; none before the first block.
    std::optional<ReadDelays> lastDelays;
    // A time moved while a fade runs waits for its end: a fade cut short, or
    // one from a blend of two reads, would click.
    ReadFade fade;

    // The slow modulation lengthens each read of the line by up to 10 ms times
    // its depth; its volume glides over 50 ms, so a depth change never clicks.
    juce::SmoothedValue<float> modulationVolume;
    double modulationPhase = 0.0;
    ToneChain tone;
    GlidingBlend blend;
    ToneFilterFrequencies toneBuiltFor;

    std::atomic<float> syncedDelayMs;
    // Audio thread: the time as the control stores it and the Delay Time the
    // control held, for the last synced block (none while unsynced) and for
    // the time held after the sync went off, which gives way once Delay Time
    // moves.
    struct HeldTime
    {
        float milliseconds = 0.0f;
        float over = 0.0f;
    };
    std::optional<HeldTime> lastSyncedTime;
    std::optional<HeldTime> heldTime;
    // What the blocks hold, read off the audio thread by the tail and the
    // write-back: the time a block without sync plays while Delay Time stays
    // at `over` (the last synced time as the control stores it, or the one
    // held since); NaN while none is held.
    std::atomic<HeldTime> heldTimeOffThread { HeldTime { std::numeric_limits<float>::quiet_NaN(),
                                                   std::numeric_limits<float>::quiet_NaN() } };
    static_assert(std::atomic<HeldTime>::is_always_lock_free);
    // Automation lanes that may write BPM Sync unheard (tokens alive). The
    // tokens share the count, so one let go after the delay touches nothing of it.
    std::shared_ptr<std::atomic<int>> directSyncWriters = std::make_shared<std::atomic<int>>(0);
};

} // namespace tramelo_engine
