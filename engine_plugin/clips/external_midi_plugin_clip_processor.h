#pragma once

// A MIDI clip, or a row's live instrument, played by a hosted instrument
// plug-in. The instance lives in a HostedInstrument shared by every
// processor of the row; this processor turns its clip's notes into MIDI for
// each block and writes its gain and pan into the instrument's lanes. The row
// render gathers the MIDI of all its hosted processors and renders the shared
// instrument once.
//
// The notes reach the audio thread as an immutable published state, adopted
// at the start of a block. The processor keeps its own clock: a block that
// continues the previous one within max(2 ms, 4 samples) is seamless, any
// larger jump is a seek that releases what the clip started. Preview notes
// come through a lock-free queue and sound whether or not the transport runs.

#include "engine_plugin/clips/clip_mix_settings.h"
#include "engine_plugin/clips/bounded_event_queue.h"
#include "engine_plugin/clips/clip_engine_links.h"
#include "engine_plugin/clips/clip_placement.h"
#include "engine_plugin/clips/midi_clip_note.h"
#include "engine_plugin/clips/owed_preview_releases.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/engine/published_snapshot.h"
#include "engine_plugin/engine/reserved_midi.h"
#include "engine_plugin/engine/sample_grid.h"
#include "engine_plugin/instruments/hosted_instrument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace tramelo_engine
{

struct HostedPreviewNote
{
    bool noteOn = false;
    std::int32_t channel = 1;
    std::int32_t pitch = 60;
    float velocity = 0.8f;
};

class ExternalMidiPluginClipProcessor final : public juce::AudioProcessor, public TimelineClipProcessorBase
{
public:
    static constexpr int maximumNotes = 16384;
    static constexpr int previewCapacity = 512;
    static constexpr std::uint8_t pendingFlagSilencePreviews = 1;
    static constexpr std::uint8_t pendingFlagForgetStartedNotes = 2;
    static constexpr std::uint64_t stateRetireBlocks = 16;

    enum RenderMode : std::int32_t
    {
        selfContained = 0,
        // Adds the clip's MIDI to the incoming MIDI, within the instance's
        // bounds, and renders no audio (the export's note sources).
        midiOnly = 1,
        instrumentRenderer = 2
    };

    struct PendingState
    {
        std::vector<MidiClipNote> notes;
        double sourceTempoBpm = 120.0;
    };

    // A missing instance is allowed: the processor then waits for adoptHostedInstrument.
    ExternalMidiPluginClipProcessor(std::unique_ptr<juce::AudioPluginInstance> instance, juce::String pluginIdentifier,
                                    juce::String instrumentName, ClipEngineLinks links);
    ~ExternalMidiPluginClipProcessor() override;

    // Message thread, before the processor is published.
    void adoptHostedInstrument(const ExternalMidiPluginClipProcessor& other);
    bool hostsPlugin(const juce::String& identifier) const { return identifier.trim() == pluginIdentifier; }
    // Publishes the clip's notes (the first 16,384, normalised); nothing when
    // the id names another plug-in.
    void preparePendingState(const std::vector<MidiClipNote>& notes, const juce::String& identifier,
                             const juce::String& name, const juce::NamedValueSet& params, double sourceTempoBpm);
    // Any thread: stops producing and owes the instance a note-off for every
    // note this processor left sounding.
    void releaseSentNotes() noexcept;
    // Any thread: one preview note; false when the queue is full and the
    // note is dropped. A release is never dropped: one the full queue
    // refuses is owed and ends its note once, never ahead of what was
    // queued before it.
    bool pushPreviewNote(const HostedPreviewNote& note) noexcept;
    void setRenderMode(RenderMode mode) noexcept { renderMode.store(mode, std::memory_order_relaxed); }
    RenderMode getRenderMode() const noexcept { return static_cast<RenderMode>(renderMode.load()); }

    // Audio thread: this clip's MIDI for a block of n samples, appended to
    // destination, and its gain lanes written into the shared instrument.
    void renderAtTransport(juce::MidiBuffer& destination, int n) noexcept;
    // Audio thread: renders the shared instrument once with midi into buffer.
    void renderRoutedBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;

    const juce::String& getPluginIdentifier() const noexcept { return pluginIdentifier; }
    const juce::String& getInstrumentName() const noexcept { return instrumentName; }
    const std::shared_ptr<HostedInstrument>& getHostedInstrument() const noexcept { return hosted; }
    std::shared_ptr<const PendingState> getPublishedState() const { return published.load(); }
    // Frees states the audio thread can no longer read (message thread).
    void collectRetiredStates();

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The instance reads the song position from the play head this processor is given.
    void setPlayHead(juce::AudioPlayHead* playHead) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;
    void getStateInformation(juce::MemoryBlock& data) override;
    void setStateInformation(const void* data, int size) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;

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
    void resetPlayback() override;
    void addPendingFlags(std::uint8_t flags) override
    {
        // A stop's messages are the instance's: the first processor to render
        // the next block sends them, whichever of those sharing it that is.
        if ((flags & pendingFlagSilencePreviews) != 0 && (flags & pendingFlagForgetStartedNotes) != 0 && hosted != nullptr)
            hosted->requestTransportStop();
        pendingFlags.fetch_or(flags, std::memory_order_acq_rel);
    }

private:
    juce::AudioPluginInstance* instance() const noexcept { return hosted != nullptr ? hosted->getInstance() : nullptr; }
    // Retires placements, which a block copies at each read: the render
    // epoch, else this processor's block count.
    std::uint64_t currentEpoch() const noexcept;
    void adoptPendingState() noexcept;
    void clearPlaybackState() noexcept;
    bool drainPreviewNotes() noexcept;
    void endPreviewNote(int channel, int pitch) noexcept;
    void releaseHeldNotes(int sample) noexcept;
    void releaseStartedNotes(int sample) noexcept;
    void forgetStartedNotes() noexcept
    {
        noteStarted.reset();
        startedCount = 0;
    }
    // Adds to the block's MIDI only while room stays for releasing the clip
    // notes and previews that sound once it is in; false when it did not fit.
    bool addKeepingReleaseRoom(const juce::MidiMessage& message, int sample, int clipNotesAfter,
                               int previewsAfter) noexcept;
    // The block's MIDI takes an event of eventBytes with eventsAfter more
    // events still to come; addToBlock adds one where it fits.
    bool fitsBlock(int eventBytes, int eventsAfter) const noexcept;
    void addToBlock(const juce::MidiMessage& message, int sample) noexcept;
    void clearBlockMidi() noexcept;
    void endStartedNote(size_t index, int sample, int previews) noexcept;
    // A note-off for an older note due on the block's first sample, where the
    // row already starts that key: owed to the instance, which puts it ahead
    // of that note-on. Added after it, it would cut the new note at once. A
    // key the clip's notes started there in this block is added after.
    bool oweAheadOfBlockStart(int slot, int sample, std::uint32_t count) noexcept;
    // Answers count of the slot's note-ons with note-offs owed to the
    // instance on a sample of this block, where it plays them at its render.
    void oweNoteOffs(int slot, std::uint32_t count, int sample) noexcept;
    // The instance's stop messages for every channel, on the block's first sample.
    void sendTransportStopMessages() noexcept;
    // One stretch of timeline time: the samples [offset, offset + length)
    // of the block play from spanStart on.
    void renderSpan(int offset, int length, double spanStart, double rate, bool running, bool previewActive) noexcept;
    void addClipNoteEvents(double rate, double spanStart, double spanEnd, int offset, int length) noexcept;
    void recordSentNote(const juce::MidiMessageMetadata& metadata) noexcept;
    // More than a block's reserved MIDI holds.
    static constexpr int maximumBlockEvents = 8192;
    // The copied events are flagged by their place in blockMidi; of them,
    // insertedOnLastSample note-offs went in among the other clips' events
    // on the last sample.
    void endNotesOfBlockRetiredInCopy(juce::MidiBuffer& destination, const std::bitset<maximumBlockEvents>& copied,
                                      int n, int destinationEvents, int insertedOnLastSample) noexcept;

    std::atomic<bool> released { false };
    // Note-ons sent per slot that no note-off has answered yet.
    std::array<std::atomic<std::uint32_t>, HostedInstrument::noteSlots> sentNotes {};
    std::atomic<std::int32_t> renderMode { selfContained };
    std::shared_ptr<HostedInstrument> hosted;
    const juce::String pluginIdentifier;
    const juce::String instrumentName;

    PublishedClipPlacement placement { stateRetireBlocks };
    std::atomic<bool> muted { false };
    ClipMixSettings mix { true };

    ClipEngineLinks links;
    // Stamped with blockCount, not the render epoch: the audio thread keeps
    // the adopted state across blocks, and the epoch also advances in
    // passes this processor does not render (a resting graph).
    PublishedSnapshot<const PendingState> published { stateRetireBlocks };
    std::atomic<std::uint64_t> blockCount { 0 };
    const PendingState* adopted = nullptr;
    const std::vector<MidiClipNote>* notesInUse = &emptyNotes;
    std::vector<MidiClipNote> emptyNotes;
    double sourceTempoBpm = 120.0;
    bool stateChanged = true;
    bool idleSilenced = false;

    BoundedEventQueue<HostedPreviewNote, previewCapacity> previewQueue;
    std::array<HostedPreviewNote, previewCapacity> drained {};
    std::array<std::uint64_t, previewCapacity> drainedAt {};
    OwedPreviewReleases owedReleases;
    std::bitset<HostedInstrument::noteSlots> heldPreviewNotes;
    std::bitset<maximumNotes> noteStarted;
    int startedCount = 0;
    std::array<std::int32_t, maximumNotes> startedPitch {};
    std::atomic<std::uint8_t> pendingFlags { 0 };
    juce::MidiBuffer blockMidi;
    // What the row's MIDI held when this block began: the block's MIDI joins
    // it, so an event only goes in where both still leave the release room.
    int rowMidiBytes = 0;
    // The same in events where the instance takes at most midiEventLimit of
    // them per block (JUCE's VST3 host drops the rest); blockMidi's own,
    // counted as they are added.
    int rowMidiEvents = 0;
    int blockMidiEvents = 0;
    // The block's MIDI ends a note: the copy into the row then reads which
    // keys the row starts where.
    bool blockEndsNotes = false;
    int midiEventLimit = unboundedBlockMidiEvents;
    // Keys the row's MIDI or this block's starts on the block's first sample,
    // gathered when a note-off first needs them in a block.
    std::bitset<HostedInstrument::noteSlots> keysStartingAtBlockStart;
    bool keysStartingGathered = false;
    // Keys the clip's notes start on the block's first sample in this block.
    std::bitset<HostedInstrument::noteSlots> clipKeysStartedAtBlockStart;
    const juce::MidiBuffer* rowMidi = &blockMidi;
    double expectedBlockStart = std::numeric_limits<double>::quiet_NaN();
    // Counts the expected start on in whole samples while playback runs on.
    SampleCounter ownClock;
    std::atomic<bool> wasPlaying { false };
};

// Gives a non-empty state to a hosted-instrument processor's instance when
// it differs from the one it holds; other processors and empty states are ignored.
void applyHostedInstrumentState(juce::AudioProcessor* processor, const juce::MemoryBlock& state);

// Empties state, then fills it from a hosted-instrument processor's instance
// (also kept as the instrument's last state); false for other processors.
bool getHostedInstrumentState(juce::AudioProcessor* processor, juce::MemoryBlock& state);

// What a hosted-instrument processor has rendered, for diagnostics.
juce::NamedValueSet instrumentRenderReport(const ExternalMidiPluginClipProcessor& processor);
// The same report as an object value, as diagnostics answer it.
juce::var instrumentRenderReportValue(const ExternalMidiPluginClipProcessor& processor);

} // namespace tramelo_engine
