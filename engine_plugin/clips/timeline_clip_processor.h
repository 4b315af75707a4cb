#pragma once

#include "engine_plugin/clips/clip_engine_links.h"
#include "engine_plugin/clips/clip_mix.h"
#include "engine_plugin/clips/clip_mix_settings.h"
#include "engine_plugin/clips/clip_placement.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/engine/decoded_clip_audio_asset.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/published_snapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace tramelo_engine
{

class PitchShiftAudioProcessor;

// An audio clip: a span of a decoded file placed on the timeline, read with
// Catmull-Rom interpolation at the clip's tempo ratio, forwards or reversed,
// pitch-shifted in up to eight passes, then gain, pan and fades.
//
// Settings are written on the message thread and read once per block by the
// audio thread: each is an atomic, and the placement is one published value.
class TimelineClipProcessor : public EngineProcessorBase, public TimelineClipProcessorBase
{
public:
    static constexpr int maximumShiftPasses = 8;
    static constexpr int minimumCapacity = 32768;

    TimelineClipProcessor(std::shared_ptr<const DecodedClipAudioAsset> asset, juce::String sourcePath,
                          ClipEngineLinks links);
    ~TimelineClipProcessor() override;

    const juce::String getName() const override { return "TimelineClipProcessor"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }

    // TimelineClipProcessorBase
    void setTimeline(double startSeconds, double lengthSeconds, double inFileOffsetSeconds) override;
    void setMuted(bool shouldMute) override { muted.store(shouldMute, std::memory_order_relaxed); }
    void setGain(float value) override { mix.setGain(value); }
    void setExtraGainLinear(float value) override { mix.setExtraGainLinear(value); }
    void setPan(float value) override { mix.setPan(value); }
    void setFades(double fadeInSeconds, double fadeOutSeconds, std::int32_t curve) override;
    void setPitchSemitones(float semitones) override;
    void setReversed(bool shouldReverse) override { reversed.store(shouldReverse, std::memory_order_relaxed); }
    void setStretch(double tempoRatio, bool preservePitch) override;
    void resetPlayback() override { reset(); }
    void addPendingFlags(std::uint8_t) override {}

    // The read step: renders count samples of the source into the first two
    // channels of destination; false when it rendered nothing.
    bool renderSource(juce::AudioBuffer<float>& destination, int count, double rate, double firstSampleSeconds,
                      double clipStart, double clipEnd, double inFileOffset, bool reverse) const noexcept;
    // The tempo ratio, 0.05..20.
    double playbackSpeed() const noexcept;
    // The shift in semitones a block runs: pitch, less the speed's own change
    // when pitch is preserved, limited to -96..96.
    float effectiveShiftSemitones() const noexcept;
    static int shiftPassesFor(float semitones) noexcept;
    // The passes that have a shifter of their own: one from the start, the
    // others made as the clip's settings first need them.
    int getShiftPassesReady() const noexcept { return shiftersReady.load(std::memory_order_acquire); }

    int getCapacitySamples() const noexcept { return capacitySamples; }
    const juce::String& getSourcePath() const noexcept { return sourcePath; }
    float getPan() const noexcept { return mix.pan.load(std::memory_order_relaxed); }
    float getGain() const noexcept { return mix.gain.load(std::memory_order_relaxed); }
    float getPitchSemitones() const noexcept { return mix.pitchSemitones.load(std::memory_order_relaxed); }
    double getTempoRatio() const noexcept { return mix.tempoRatio.load(std::memory_order_relaxed); }

    using Timeline = ClipPlacement;
    Timeline getTimeline() const noexcept { return placement.read(); }

private:
    // Renders the part of the clip inside [offset, offset + length) of buffer,
    // whose first sample plays at startSeconds.
    void renderSpan(juce::AudioBuffer<float>& buffer, int offset, int length, double spanStartSeconds, double rate,
                    const Timeline& timeline) noexcept;

    // Makes the shifters for up to `passes` passes that are missing, prepared
    // as the others are (while released, by the next prepare), before a
    // setting that needs them is stored (message thread). Each holds a parameter tree and a timer, so a clip that never
    // shifts past an octave never pays for the rest.
    void makeShiftersFor(int passes) noexcept;
    static float shiftSemitonesFor(float pitch, double tempoRatio, bool preservePitch) noexcept;

    std::shared_ptr<const DecodedClipAudioAsset> asset;
    // One shifter per pass: a stateful shifter run twice over one block
    // would mix the two passes' histories. The first `shiftersReady` exist;
    // the audio thread reads no further, and a made shifter stays until the
    // clip is freed, so none is ever retired.
    std::array<std::unique_ptr<PitchShiftAudioProcessor>, maximumShiftPasses> pitchShifters;
    std::atomic<int> shiftersReady { 0 };
    // Each shifter's raw "mix" and "semitones" values, found once: a lookup by
    // name builds a string, which the audio thread must not.
    struct ShifterParameters
    {
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* semitones = nullptr;
    };
    std::array<ShifterParameters, maximumShiftPasses> shifterParameters;
    // Where the shifters last ran (audio thread only): the render pass and
    // the timeline time just after their last sample. Shifting that resumes
    // after a break (a pass without it) anywhere but where it stopped clears
    // their delay lines first, so audio of the old place (a pause and seek,
    // the clip left and entered again) is not heard at the new one. Running
    // on from pass to pass keeps them, so a loop wrap inside the clip joins
    // as it always did, and a pause in place goes on seamlessly.
    bool shiftersRan = false;
    std::uint64_t shiftersRanInPass = 0;
    double shiftersRanUntilSeconds = 0.0;
    juce::MidiBuffer shiftMidi;
    juce::AudioBuffer<float> workStorage;
    int workStorageWritten = 0; // samples of each channel written since it was sized
    juce::AudioBuffer<float> workView;
    juce::AudioBuffer<float> outputView;
    int capacitySamples = 0;
    // What the last prepare was for; a block size of 0: not prepared.
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    juce::String sourcePath;
    std::int64_t sourceLength = 0;
    double sourceSampleRate = DecodedClipAudioAsset::fallbackSampleRate;
    ClipEngineLinks links;
    std::atomic<std::uint64_t> ownBlocks { 0 };

    PublishedClipPlacement placement { 8 };
    ClipMixSettings mix { false };
    ClipLevelRamp levelRamp; // audio thread only
    std::atomic<double> fadeInSeconds { 0.0 };
    std::atomic<double> fadeOutSeconds { 0.0 };
    std::atomic<std::int32_t> fadeCurve { 0 };
    std::atomic<bool> reversed { false };
    std::atomic<bool> muted { false };
};

} // namespace tramelo_engine
