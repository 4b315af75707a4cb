#pragma once

// A MIDI clip played through a built-in instrument (a synthesised voice or a
// sampled SFZ instrument), placed and mixed through TimelineClipProcessorBase.
// A load builds it with the engine links and gives it its content once with
// setClipContent; an armed row's live instrument is the same processor
// without notes, sounding only preview notes.
//
// Threads and hand-over:
// - Content (notes in beats, instrument, parameters, source tempo) is built
//   by setClipContent on the message thread or a load worker into an
//   immutable PendingState and published by shared-pointer swap; the audio
//   thread reads only a plain pointer and adopts the newest state at the
//   start of its next block. Everything a note needs that does not change
//   from block to block (its key, region and sample window) is worked out
//   there, so the audio thread never chooses or copies regions.
// - A replaced state stays with the publisher until at least 16 blocks have
//   begun since and no preview voice plays one of its samples (the audio
//   thread reports the oldest generation it still reads), and is freed by
//   the publishing thread. Preview triggers point into their state's samples
//   and own nothing.
// - The block clock follows the render clock's spans: a loop wrap inside a
//   pass is a jump like any other and cuts the clip's sounding notes.
// - Preview notes arrive through a bounded lock-free queue (any producer
//   thread, the audio thread consumes). Other threads control the processor
//   only through the atomic pending-flag byte and the clip settings.
// - processBlock neither allocates nor locks: the queue, its drain buffer,
//   the started-note bits and the voice list are fixed at construction, the
//   per-block note list belongs to the state and was sized when it was built,
//   and voices and queued notes hold no references.

#include "embedding/encodable_value.h"
#include "engine_plugin/clips/bounded_event_queue.h"
#include "engine_plugin/clips/clip_mix.h"
#include "engine_plugin/clips/clip_mix_settings.h"
#include "engine_plugin/clips/clip_engine_links.h"
#include "engine_plugin/clips/clip_placement.h"
#include "engine_plugin/clips/midi_clip_note.h"
#include "engine_plugin/clips/owed_preview_releases.h"
#include "engine_plugin/clips/sampled_voice_trigger.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/published_snapshot.h"
#include "engine_plugin/engine/sample_grid.h"
#include "engine_plugin/instruments/instrument_params.h"
#include "engine_plugin/instruments/sampled_instrument.h"
#include "engine_plugin/instruments/voice_synth.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace tramelo_engine
{

// A clip's notes as the sampled-instrument operations read them.
std::vector<SampledNote> sampledNotesOf(const std::vector<MidiClipNote>& notes);

class TimelineMidiClipProcessor : public EngineProcessorBase, public TimelineClipProcessorBase
{
public:
    static constexpr int maximumNotes = 16384;
    static constexpr int previewQueueCapacity = 512;
    static constexpr int maximumPreviewVoices = 256;
    // Blocks a replaced state outlives its replacement.
    static constexpr std::uint64_t retireAfterBlocks = 16;

    enum PendingFlag : std::uint8_t
    {
        PendingFlagSilencePreviews = 1,
        PendingFlagForgetStartedNotes = 2,
    };

    // What every block needs of one note that does not change between blocks.
    struct NotePlan
    {
        // The key played: drum-folded in sampled mode, else the pitch.
        std::int32_t key = 60;
        // False for a sampled note without a usable region inside the key range.
        bool playable = true;
        // The note's region with the instrument's sampler parameters applied
        // (sampled mode only); its sample is kept alive by the state.
        SampledNoteWindow window;
    };

    // One clip note sounding in the current block, with what every sample of
    // it reads (clip times in seconds of clip time; the audio thread's scratch).
    struct ActiveNote
    {
        std::int32_t noteIndex = 0;
        // The span's sample where the note starts to sound.
        int firstSample = 0;
        double startClipSeconds = 0.0;
        double heldClipSeconds = 0.0;
        double endClipSeconds = 0.0;
        double attackSeconds = 0.0;
        double releaseSeconds = 0.0;
        double frequency = 440.0;
        double playPitch = 60.0;
        double velocity = 0.0;
        float leftGain = 0.0f;
        float rightGain = 0.0f;
        std::uint32_t seedBase = 0;
        // The synth voice's constants (synthesised instruments only).
        SynthVoice voice;
    };

    // The clip's content; immutable once published, except the audio
    // thread's per-block scratch list.
    struct PendingState
    {
        std::vector<MidiClipNote> rawNotes;
        std::vector<MidiClipNote> notes;
        juce::String instrumentId;
        juce::String instrumentName;
        bool drumMap = false;
        InstrumentParams params;
        std::shared_ptr<const SampledDefinition> sampled;
        bool attackOverride = false;
        bool releaseOverride = false;
        double sourceTempoBpm = 120.0;
        // Sound through the sampled definition (it has regions and the kind is sampled).
        bool sampledMode = false;
        // One per note of notes.
        std::vector<NotePlan> plans;
        // Room for every note, so the audio thread never grows it.
        mutable std::vector<ActiveNote> active;
        // Counts publications of every processor: older content has a lower
        // number, and no two processors share one.
        std::uint64_t generation = 0;
        // Samples decoded for preview notes, one slot per region, filled
        // once each off the audio thread and kept as long as the state.
        mutable std::mutex previewSampleLock;
        mutable std::vector<std::shared_ptr<const DecodedSamplePcm>> previewSamples;
    };

    // The engine links are read for the processor's life.
    explicit TimelineMidiClipProcessor(ClipEngineLinks links);
    ~TimelineMidiClipProcessor() override;

    const juce::String getName() const override { return "TimelineMidiClipProcessor"; }
    void prepareToPlay(double sampleRate, int maximumBlockSize) override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // Forgets the adopted content, voices, queue and clock; the published
    // content is adopted again by the next block.
    void reset() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // TimelineClipProcessorBase
    void setTimeline(double startSeconds, double lengthSeconds, double inFileOffsetSeconds) override;
    void setMuted(bool shouldMute) override { muted.store(shouldMute, std::memory_order_relaxed); }
    void setGain(float value) override { mix.setGain(value); }
    void setExtraGainLinear(float value) override { mix.setExtraGainLinear(value); }
    void setPan(float value) override { mix.setPan(value); }
    void setFades(double, double, std::int32_t) override {}
    void setPitchSemitones(float semitones) override { mix.setPitchSemitones(semitones); }
    void setReversed(bool) override {}
    void setStretch(double tempoRatio, bool preservePitch) override { mix.setStretch(tempoRatio, preservePitch); }
    // Only for a processor that is not being rendered.
    void resetPlayback() override;
    void addPendingFlags(std::uint8_t flags) override;

    // Builds and publishes new content (message thread, or the worker that
    // prepares a load before the processor is installed). Reads SFZ files
    // and decodes the samples the notes use.
    void setClipContent(const std::vector<MidiClipNote>& notes, const juce::String& instrumentId,
                        const juce::String& instrumentName, const tramelo::embedding::EncodableMap& params,
                        double sourceTempoBpm);

    // Any thread but the audio thread: what a sampled instrument plays for a
    // preview note of the current content. False when the note cannot sound
    // (no content, outside the key range, no region or sample); true with an
    // empty trigger when the instrument is synthesised.
    bool buildSampledVoiceTrigger(int pitch, double velocity, SampledVoiceTrigger& trigger);

    // Any thread: queues one preview note (channel 1..16, pitch 0..127,
    // velocity 0..1; a note-on of velocity 0 is a note-off). False, and the
    // note is lost, when the queue is full; a release is never lost: one the
    // full queue refuses still ends its note once, never ahead of what was
    // queued before it.
    bool pushSampledVoiceEvent(bool noteOn, int channel, int pitch, double velocity, SampledVoiceTrigger trigger);

    // Any thread: the current content, kept alive by the returned reference.
    std::shared_ptr<const PendingState> publishedState() const;

    using Timeline = ClipPlacement;
    Timeline getTimeline() const noexcept { return placement.read(); }
    float getGain() const noexcept { return mix.gain.load(std::memory_order_relaxed); }
    float getPan() const noexcept { return mix.pan.load(std::memory_order_relaxed); }
    float getPitchSemitones() const noexcept { return mix.pitchSemitones.load(std::memory_order_relaxed); }
    double getTempoRatio() const noexcept { return mix.tempoRatio.load(std::memory_order_relaxed); }
    bool getPreservePitch() const noexcept { return mix.preservePitch.load(std::memory_order_relaxed); }
    bool isMuted() const noexcept { return muted.load(std::memory_order_relaxed); }
    // Audio thread (or while nothing renders): sounding preview voices.
    int previewVoiceCount() const noexcept { return static_cast<int>(previewVoices.size()); }
    // Any thread: preview notes are queued or sounding, or flags wait for the
    // next block (they would silence a preview queued after them). The row
    // renders such a clip wherever the playhead is, since previews do not
    // follow the timeline.
    bool hasPreviewWork() const noexcept
    {
        return queue.holdsEvents() || previewVoicesSounding.load(std::memory_order_acquire)
            || pendingFlags.load(std::memory_order_acquire) != 0;
    }

private:
    // One sounding preview note; the sampled fields are those of its trigger.
    struct PreviewVoice
    {
        std::int32_t channel = 1;
        std::int32_t pitch = 60;
        std::int32_t playPitch = 60;
        double velocity = 1.0;
        double ageSeconds = 0.0;
        bool released = false;
        // A one-shot's note-off, taken once its window has played through:
        // grains that loop never run out of sample.
        bool releaseOwed = false;
        double releaseElapsedSeconds = 0.0;
        double releaseStartLevel = 1.0;
        // The synth voice's progress at its note-off, where its release goes on from.
        double releaseStartProgress = 0.0;
        std::uint32_t seed = 0;
        // Owned by the content of that generation, which outlives the voice.
        const DecodedSamplePcm* sample = nullptr;
        std::uint64_t contentGeneration = 0;
        // The trigger's fields in region form, for the frame renderers.
        SampledNoteWindow window;
        // The synth voice's constants, worked out at each block's start.
        SynthVoice voice;
    };
    struct BlockConstants;

    void adoptPendingState() noexcept;
    void applyPendingFlags() noexcept;
    void drainPreviewEvents(const BlockConstants& constants) noexcept;
    // Releases the newest held preview voice of the key.
    void releasePreviewVoice(int channel, int pitch, const BlockConstants& constants) noexcept;
    void discardQueuedEvents() noexcept;
    void removeAllPreviewVoices() noexcept;
    void notePreviewVoicesChanged() noexcept
    {
        previewVoicesSounding.store(! previewVoices.empty(), std::memory_order_release);
    }
    // The processor's own clock: the position where it last resynchronised
    // and the samples played since. Times are worked out from both at once,
    // so rounding never accumulates from block to block and a note starts at
    // the same sample whatever the block size.
    using SampleClock = SampleCount;
    // The block clock of one span of the render pass: follows the processor's
    // own clock while the transport runs without jumps.
    SampleClock advanceClock(double spanStart, int spanLength, double sampleRate, bool playing,
                             bool firstSpan) noexcept;
    void renderClipNotes(juce::AudioBuffer<float>& buffer, int offset, int length, SampleClock clock,
                         const BlockConstants& constants) noexcept;
    void renderPreviewVoices(juce::AudioBuffer<float>& buffer, const BlockConstants& constants) noexcept;

    // Audio thread: the oldest content generation the adopted state and the
    // sampled preview voices still read, for the publisher's retirement.
    void reportGenerationsInUse() noexcept;

    // Engine links.
    ClipEngineLinks links;

    // Clip settings: written on the message thread, read once per block.
    PublishedClipPlacement placement { retireAfterBlocks };
    ClipMixSettings mix { false };
    ClipLevelRamp levelRamp; // audio thread only
    std::atomic<bool> muted { false };

    // Publication: replaced states are stamped with the block count and
    // freed by the publishing thread once 16 blocks have begun since and the
    // audio thread reads nothing of their generation.
    std::mutex publishLock;
    PublishedSnapshot<const PendingState> published { retireAfterBlocks };
    std::atomic<std::uint64_t> blockCount { 0 };
    std::atomic<std::uint64_t> oldestGenerationInUse { std::numeric_limits<std::uint64_t>::max() };

    // Audio thread from here on.
    const PendingState* adopted = nullptr;

    BoundedEventQueue<PreviewNoteEvent, previewQueueCapacity> queue;
    std::array<PreviewNoteEvent, previewQueueCapacity> drainBuffer;
    std::array<std::uint64_t, previewQueueCapacity> drainPositions {};
    OwedPreviewReleases owedReleases;
    std::vector<PreviewVoice> previewVoices;
    // Whether previewVoices holds any, for other threads.
    std::atomic<bool> previewVoicesSounding { false };
    std::atomic<std::uint8_t> pendingFlags { 0 };
    std::atomic<std::uint32_t> previewNoteCounter { 0 };

    std::bitset<maximumNotes> noteStarted;

    double expectedBlockStart;
    SampleClock clipClock;
    // The rate clipClock counts its samples at.
    double clipClockRate = 0.0;
    std::atomic<bool> wasPlaying { false };

    InstrumentParams params;
    bool drumMap = false;
    bool attackOverride = false;
    bool releaseOverride = false;
    double sourceTempoBpm = 120.0;

    JUCE_DECLARE_NON_COPYABLE(TimelineMidiClipProcessor)
};

} // namespace tramelo_engine
