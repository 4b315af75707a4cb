#pragma once

// One hosted instrument plug-in instance shared by every processor that plays
// it: all hosted-instrument clips of a row and the row's live voice. The
// processors only add MIDI and write their gain and pan into per-sample lanes;
// the instance renders once per row and block.
//
// Threads: the message thread prepares and restores state; the audio thread
// rendering the row writes the lanes and renders, one processor after another,
// so the per-block data takes no lock. stateLock guards lastState only.

#include "engine_plugin/effects/split_parameter_writes.h"
#include "engine_plugin/engine/reserved_midi.h"
#include "engine_plugin/hosting/plugin_change_wake.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tramelo_engine
{

class EngineRest;

// The slot of a channel's key among an instance's note slots.
inline int hostedNoteSlot(int channel, int pitch) noexcept
{
    return (juce::jlimit(1, 16, channel) - 1) * 128 + juce::jlimit(0, 127, pitch);
}

// What an instance is sent when the transport stops, on each channel in
// turn: sustain and sostenuto off, All Notes Off, All Sound Off. A latched
// or sustained sound, or a tail, ends with them.
inline constexpr int transportStopMessageCount = 16 * 4;
template <typename Add>
void forEachTransportStopMessage(Add&& add) noexcept
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        add(juce::MidiMessage::controllerEvent(channel, 64, 0));
        add(juce::MidiMessage::controllerEvent(channel, 66, 0));
        add(juce::MidiMessage::allNotesOff(channel));
        add(juce::MidiMessage::allSoundOff(channel));
    }
}

class HostedInstrument
{
public:
    static constexpr int minimumCapacity = 32768;
    static constexpr int maximumChannels = 64;
    static constexpr int noteSlots = 16 * 128; // (channel - 1) * 128 + pitch

    // The identifier names the plug-in in the crash marker written when it
    // crashes while processing. The plug-in's own changes (its editor) wake
    // rest; null: nothing rests (an export).
    HostedInstrument(std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& pluginId,
                     EngineRest* rest);
    ~HostedInstrument();

    HostedInstrument(const HostedInstrument&) = delete;
    HostedInstrument& operator=(const HostedInstrument&) = delete;

    juce::AudioPluginInstance* getInstance() const noexcept { return instance.get(); }
    // Audio thread, before a render: where the instance reads the song position.
    void setPlayHead(juce::AudioPlayHead* playHead) noexcept
    {
        if (instance != nullptr)
            instance->setPlayHead(playHead);
    }

    // Message thread. Nothing when the instance is already prepared at this
    // rate and block size (another processor sharing it did it). A prepared
    // instance gets back the state it had.
    void prepare(double sampleRate, int blockSize);
    void release();

    // Audio thread: the instance can render n samples.
    bool canRender(int n) const noexcept
    {
        return instance != nullptr && processChannels > 0 && capacitySamples >= n
            && renderBuffer.getNumChannels() >= processChannels;
    }
    // The first call of a block fills the lanes with the last gains.
    void prepareSharedBlock(int n) noexcept;
    // Writes left and right gain over [first, last) where no higher priority wrote.
    void writeGain(int first, int last, double priority, float left, float right) noexcept;
    // Any thread: the transport stopped; the instance is owed its stop
    // messages in the next block gathered.
    void requestTransportStop() noexcept { transportStopRequested.store(true, std::memory_order_release); }
    // Audio thread, by each processor as it starts on the block: true when a
    // stop is owed and nothing of the block is in the row's MIDI yet. That
    // processor sends the stop messages, once for all the processors sharing
    // the instance (the row gathers their MIDI in one fixed scratch) and
    // ahead of all their events: a processor whose events went in before
    // them would never see them end its notes. A stop owed once the row has
    // events waits for the next block.
    bool claimTransportStop(bool rowMidiEmpty) noexcept
    {
        if (! rowMidiEmpty || ! transportStopRequested.exchange(false, std::memory_order_acq_rel))
            return false;
        transportStopClaimed = true;
        return true;
    }
    // The first processor of the block being gathered sent the stop messages.
    bool isTransportStopClaimed() const noexcept { return transportStopClaimed; }
    // Renders the instance with midi into buffer (cleared first) and applies
    // the lanes: once, or once per part where a parameter lane changes inside
    // the block (a loop wrap), each part with its own MIDI at its own times.
    void render(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    // Where parameter lanes change the instance's parameters inside the coming block (audio thread).
    SplitParameterWrites& laneSplits() noexcept { return splitWrites; }
    // Any thread: the instance is owed count note-offs for the slot at the next render.
    void oweNoteOff(int slot, std::uint32_t count = 1) noexcept;
    // The thread gathering the block's MIDI: count note-offs for the slot
    // due on a sample of this block that cannot go behind what the MIDI
    // holds there (a clip rendered earlier starts the key on it, or the MIDI
    // is full). They land on that sample ahead of the block's own events
    // there; what does not fit the block is owed to the next.
    void oweNoteOffAt(int slot, int sample, std::uint32_t count = 1) noexcept;

    // The last state read from or written to the instance.
    juce::MemoryBlock getLastState() const;
    // Stores the state and, when it differs from the instance's current one,
    // gives it to the instance; false when nothing changed.
    bool applyState(const juce::MemoryBlock& state);
    // The instance's state now, also kept as the last one; the last one when
    // the instance gives none.
    juce::MemoryBlock readState();

    // The most events of a block's MIDI that reach the instance.
    int getMidiEventLimit() const noexcept { return midiEventLimit; }
    int getProcessChannels() const noexcept { return processChannels; }
    int getCapacitySamples() const noexcept { return capacitySamples; }
    bool isPrepared() const noexcept { return prepared; }
    std::int64_t getNoteOnsReceived() const noexcept { return noteOnsReceived.load(std::memory_order_relaxed); }
    std::int64_t getProcessedBlocks() const noexcept { return processedBlocks.load(std::memory_order_relaxed); }
    float getMaximumOutput() const noexcept { return maximumOutput.load(std::memory_order_relaxed); }

private:
    struct OwedAtSample
    {
        std::int32_t sample = 0;
        std::int32_t slot = 0;
        std::uint32_t count = 0;
    };
    // As many as a block bound for a VST3 instance takes; past that, owed to the next block.
    static constexpr int owedAtSampleCapacity = vst3BlockMidiEvents;

    void addOwedNoteOffs(juce::MidiBuffer& midi, int n, bool owedBefore) noexcept;
    // What this block could not place goes to the next render.
    void carryToNextRender(int slot, std::uint32_t count) noexcept;
    void oweCarriedToNextRender() noexcept;
    void processInstance(juce::MidiBuffer& midi, int n) noexcept;
    // The instance's state now, also kept as the last one; empty when it gives none.
    juce::MemoryBlock readStateNow();

    std::unique_ptr<juce::AudioPluginInstance> instance;
    const int processWatchId;
    const int midiEventLimit;
    std::unique_ptr<PluginChangeWake> changeWake;
    bool prepared = false;
    juce::CriticalSection stateLock;
    juce::MemoryBlock lastState;
    juce::AudioBuffer<float> renderBuffer;
    int capacitySamples = 0;
    int processChannels = 0;
    std::atomic<std::int64_t> noteOnsReceived { 0 };
    std::atomic<std::int64_t> processedBlocks { 0 };
    std::atomic<float> maximumOutput { 0.0f };
    int preparedBlockSize = 0;
    juce::AudioBuffer<float> gainBuffer;
    std::vector<double> gainPriority;
    bool blockPrepared = false;
    std::atomic<bool> transportStopRequested { false };
    bool transportStopClaimed = false;
    float lastLeftGain = 1.0f;
    float lastRightGain = 1.0f;
    // Counted: an instrument that layers a key played again while it sounds
    // ends one of that key's notes with each note-off.
    std::array<std::atomic<std::uint32_t>, noteSlots> pendingNoteOffs {};
    std::atomic<bool> noteOffsPending { false };
    // Owed on a sample of the block being gathered: written and read only by
    // the thread rendering the row, one processor after another.
    std::array<OwedAtSample, owedAtSampleCapacity> owedAtSample {};
    int owedAtSampleCount = 0;
    std::array<std::uint32_t, noteSlots> carriedNoteOffs {};
    bool anyCarried = false;
    // Where a block's MIDI is laid out again when owed note-offs must come
    // ahead of its own events; sized when prepared.
    juce::MidiBuffer orderedMidi;
    SplitParameterWrites splitWrites;
    // A part's share of the block's MIDI, at the part's own sample times; sized when prepared.
    juce::MidiBuffer partMidi;
};

} // namespace tramelo_engine
