#include "engine_plugin/instruments/hosted_instrument.h"

#include "engine_plugin/engine/render_work_buffer.h"
#include "engine_plugin/engine/reserved_midi.h"
#include "engine_plugin/hosting/hosted_plugin_state.h"
#include "engine_plugin/hosting/plugin_process_watch.h"

#include "embedding/common/non_finite_samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{

HostedInstrument::HostedInstrument(std::unique_ptr<juce::AudioPluginInstance> ownedInstance,
                                   const juce::String& pluginId, EngineRest* rest)
    : instance(std::move(ownedInstance)),
      processWatchId(instance != nullptr ? watchProcessedPlugin(pluginId, instrumentProcessContext) : 0),
      midiEventLimit(instance != nullptr && instance->getPluginDescription().pluginFormatName == "VST3"
                         ? vst3BlockMidiEvents
                         : unboundedBlockMidiEvents),
      changeWake(instance != nullptr ? std::make_unique<PluginChangeWake>(*instance, rest) : nullptr)
{
}

HostedInstrument::~HostedInstrument()
{
    release();
    unwatchProcessedPlugin(processWatchId);
}

void HostedInstrument::prepare(double sampleRate, int blockSize)
{
    if (prepared && instance != nullptr && instance->getSampleRate() == sampleRate && preparedBlockSize == blockSize)
        return;
    if (instance != nullptr)
    {
        instance->enableAllBuses();
        instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
        const int channels = std::max({ instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels(), 0 });
        processChannels = 0;
        if (channels >= 1 && channels <= maximumChannels)
        {
            capacitySamples = std::max(blockSize, minimumCapacity);
            // The instance renders into a buffer of its own, sized here for
            // the largest block: shorter ones only shrink it in place (see
            // render). A buffer referring to outside channels would keep its
            // channel list on the heap from 32 channels on and allocate it
            // again at every block.
            renderBuffer.setSize(channels, capacitySamples);
            // Written here as a block of the prepared size lays it out, and
            // so the gains: a fresh allocation is mapped only at its first
            // write, which would otherwise be the audio thread's first block.
            const int blockPart = std::clamp(blockSize, 0, capacitySamples);
            renderBuffer.setSize(channels, blockPart, false, false, true);
            for (int channel = 0; channel < channels; ++channel)
                juce::FloatVectorOperations::clear(renderBuffer.getWritePointer(channel), blockPart);
            sizeRenderWorkBuffer(gainBuffer, 2, capacitySamples, blockSize);
            gainPriority.assign(static_cast<size_t>(capacitySamples), 0.0);
            blockPrepared = false;
            // Marked like a process call: a device's start prepares under the
            // engine mutex, where the load guard's lock may not be taken.
            whileProcessingPlugin(processWatchId, [&] {
                // Prepared before (a device reopened at another rate): the
                // state to give back is the instance's own, with what its
                // editor changed since the state was last read or restored.
                // When it gives none, the older last state would undo those
                // changes, so it keeps what it holds.
                const auto state = preparedBlockSize > 0 ? readStateNow() : getLastState();
                instance->prepareToPlay(sampleRate, blockSize);
                instance->reset();
                // A plug-in prepared again keeps the state it had.
                if (state.getSize() > 0)
                    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            });
            orderedMidi.ensureSize(static_cast<size_t>(reservedBlockMidiBytes));
            partMidi.ensureSize(static_cast<size_t>(reservedBlockMidiBytes));
            processChannels = channels;
            preparedBlockSize = blockSize;
        }
    }
    prepared = true;
}

void HostedInstrument::release()
{
    if (prepared && instance != nullptr)
        instance->releaseResources();
    prepared = false;
    processChannels = 0;
}

void HostedInstrument::prepareSharedBlock(int n) noexcept
{
    if (blockPrepared || n > capacitySamples)
        return;
    juce::FloatVectorOperations::fill(gainBuffer.getWritePointer(0), lastLeftGain, n);
    juce::FloatVectorOperations::fill(gainBuffer.getWritePointer(1), lastRightGain, n);
    std::fill_n(gainPriority.begin(), n, -std::numeric_limits<double>::infinity());
    blockPrepared = true;
}

void HostedInstrument::writeGain(int first, int last, double priority, float left, float right) noexcept
{
    last = std::min(last, capacitySamples);
    auto* leftLane = gainBuffer.getWritePointer(0);
    auto* rightLane = gainBuffer.getWritePointer(1);
    for (int i = std::max(first, 0); i < last; ++i)
    {
        auto& owner = gainPriority[static_cast<size_t>(i)];
        if (owner > priority)
            continue;
        owner = priority;
        leftLane[i] = left;
        rightLane[i] = right;
    }
}

void HostedInstrument::oweNoteOff(int slot, std::uint32_t count) noexcept
{
    if (slot < 0 || slot >= noteSlots || count == 0)
        return;
    pendingNoteOffs[static_cast<size_t>(slot)].fetch_add(count, std::memory_order_relaxed);
    noteOffsPending.store(true, std::memory_order_release);
}

void HostedInstrument::oweNoteOffAt(int slot, int sample, std::uint32_t count) noexcept
{
    if (slot < 0 || slot >= noteSlots || count == 0)
        return;
    if (owedAtSampleCount > 0)
        if (auto& last = owedAtSample[static_cast<size_t>(owedAtSampleCount - 1)]; last.slot == slot && last.sample == sample)
        {
            last.count += count;
            return;
        }
    if (owedAtSampleCount == owedAtSampleCapacity)
    {
        carryToNextRender(slot, count);
        return;
    }
    owedAtSample[static_cast<size_t>(owedAtSampleCount++)] = { sample, slot, count };
}

void HostedInstrument::carryToNextRender(int slot, std::uint32_t count) noexcept
{
    carriedNoteOffs[static_cast<size_t>(slot)] += count;
    anyCarried = true;
}

void HostedInstrument::oweCarriedToNextRender() noexcept
{
    for (int i = 0; i < owedAtSampleCount; ++i)
        carryToNextRender(owedAtSample[static_cast<size_t>(i)].slot, owedAtSample[static_cast<size_t>(i)].count);
    owedAtSampleCount = 0;
    if (! anyCarried)
        return;
    for (int slot = 0; slot < noteSlots; ++slot)
        if (const auto carried = std::exchange(carriedNoteOffs[static_cast<size_t>(slot)], 0u); carried > 0)
            oweNoteOff(slot, carried);
    anyCarried = false;
}

void HostedInstrument::addOwedNoteOffs(juce::MidiBuffer& midi, int n, bool owedBefore) noexcept
{
    // Owed from an earlier block (a retired clip's, one a full block could
    // not take): on the block's last sample, unless the block plays the key
    // again: then just ahead of that note-on, which the note-off would
    // otherwise end. Owed on a sample of this block: on that sample, ahead of
    // the note-on there it would end; never on the key's first note-on of the
    // block, which may be the owing clip's own note, then left sounding.
    std::array<int, noteSlots> restart;
    restart.fill(-1);
    bool anyRestart = false;
    int events = 0;
    for (const auto metadata : midi)
    {
        ++events;
        // Read in place: a long message made into a MidiMessage would allocate.
        const auto* data = metadata.data;
        if (! owedBefore || metadata.numBytes < 3 || (data[0] & 0xf0) != 0x90 || data[2] == 0)
            continue;
        const auto slot = static_cast<size_t>(hostedNoteSlot((data[0] & 0x0f) + 1, data[1]));
        if (restart[slot] >= 0)
            continue;
        restart[slot] = metadata.samplePosition;
        anyRestart = anyRestart || pendingNoteOffs[slot].load(std::memory_order_relaxed) > 0;
    }
    // What does not fit this block, in bytes or in the events that reach the
    // instance, stays owed to the next one.
    const auto place = [&](juce::MidiBuffer& into, int slot, int sample, std::uint32_t owed) noexcept {
        const auto off = juce::MidiMessage::noteOff(slot / 128 + 1, slot % 128);
        // Owed note-offs gathered apart still join the block's MIDI: both count.
        const int elsewhere = &into == &midi ? 0 : midi.data.size();
        for (; owed > 0 && events < midiEventLimit && fitsReservedMidi(into, elsewhere + off.getRawDataSize());
             --owed, ++events)
            into.addEvent(off, sample);
        if (owed > 0)
            carryToNextRender(slot, owed);
    };
    const auto placeOwedBefore = [&](juce::MidiBuffer& into, int slot, int sample) noexcept {
        if (const auto owed = pendingNoteOffs[static_cast<size_t>(slot)].exchange(0, std::memory_order_relaxed); owed > 0)
            place(into, slot, sample, owed);
    };
    if (anyRestart || owedAtSampleCount > 0)
    {
        // An event added at a sample goes after those already there, so the
        // owed note-offs go in first and the block's own events after them.
        orderedMidi.clear();
        if (anyRestart)
            for (int slot = 0; slot < noteSlots; ++slot)
                if (const int at = restart[static_cast<size_t>(slot)]; at >= 0)
                    placeOwedBefore(orderedMidi, slot, at);
        for (int i = 0; i < owedAtSampleCount; ++i)
        {
            const auto& owed = owedAtSample[static_cast<size_t>(i)];
            place(orderedMidi, owed.slot, std::clamp(owed.sample, 0, n - 1), owed.count);
        }
        owedAtSampleCount = 0;
        if (! orderedMidi.isEmpty())
        {
            orderedMidi.addEvents(midi, 0, -1, 0);
            midi.clear();
            midi.addEvents(orderedMidi, 0, -1, 0);
        }
    }
    if (owedBefore)
        for (int slot = 0; slot < noteSlots; ++slot)
            if (restart[static_cast<size_t>(slot)] < 0)
                placeOwedBefore(midi, slot, n - 1);
    oweCarriedToNextRender();
}

void HostedInstrument::render(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    // The block's MIDI is complete.
    transportStopClaimed = false;
    if (! buffer.hasBeenCleared())
        buffer.clear();
    const int n = buffer.getNumSamples();
    if (n < 1 || ! canRender(n))
    {
        oweCarriedToNextRender();
        return;
    }
    prepareSharedBlock(n);
    if (const bool owedBefore = noteOffsPending.exchange(false, std::memory_order_acq_rel);
        owedBefore || owedAtSampleCount > 0 || anyCarried)
        addOwedNoteOffs(midi, n, owedBefore);

    // Within the memory prepare gave it, setSize only lays the channels out
    // again: it neither allocates nor frees.
    renderBuffer.setSize(processChannels, n, false, false, true);
    renderBuffer.clear();
    std::int64_t noteOns = 0;
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes >= 3 && (data[0] & 0xf0) == 0x90 && data[2] > 0)
            ++noteOns;
    }
    noteOnsReceived.fetch_add(noteOns, std::memory_order_relaxed);
    processedBlocks.fetch_add(1, std::memory_order_relaxed);

    processInstance(midi, n);
    // The row sums this with its other clips: a NaN or infinity left in it
    // would silence them too where it falls.
    for (int channel = 0; channel < processChannels; ++channel)
        tramelo::replaceNonFiniteSamples(renderBuffer.getWritePointer(channel), n);

    float peak = 0.0f;
    for (int channel = 0; channel < processChannels; ++channel)
        peak = std::max(peak, renderBuffer.getMagnitude(channel, 0, n));
    if (peak > maximumOutput.load(std::memory_order_relaxed))
        maximumOutput.store(peak, std::memory_order_relaxed);

    if (buffer.getNumChannels() > 0)
        buffer.copyFrom(0, 0, renderBuffer, 0, 0, n);
    if (buffer.getNumChannels() > 1)
        buffer.copyFrom(1, 0, renderBuffer, processChannels > 1 ? 1 : 0, 0, n);
    for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
        if (! buffer.hasBeenCleared())
            juce::FloatVectorOperations::multiply(buffer.getWritePointer(channel), gainBuffer.getReadPointer(channel), n);
    lastLeftGain = gainBuffer.getSample(0, n - 1);
    lastRightGain = gainBuffer.getSample(1, n - 1);
    blockPrepared = false;
}

void HostedInstrument::processInstance(juce::MidiBuffer& midi, int n) noexcept
{
    // Noexcept: an exception out of the plug-in ends the program here, and
    // the mark kept through it names the plug-in.
    whileProcessingPlugin(processWatchId, [&] {
        // An instance that gives MIDI back renders whole (its output belongs to
        // the whole block), as does one with more channels than a part's buffer
        // holds without allocating; their writes are dropped after the pass.
        if (splitWrites.empty() || instance->producesMidi() || processChannels >= SplitParameterWrites::maximumPartChannels)
        {
            instance->processBlock(renderBuffer, midi);
            return;
        }
        splitWrites.consume(n, [&](int start, int length) {
            juce::AudioBuffer<float> part(renderBuffer.getArrayOfWritePointers(), processChannels, start, length);
            partMidi.clear();
            partMidi.addEvents(midi, start, length, -start);
            instance->processBlock(part, partMidi);
        });
    });
}

juce::MemoryBlock HostedInstrument::getLastState() const
{
    const juce::ScopedLock lock(stateLock);
    return lastState;
}

bool HostedInstrument::applyState(const juce::MemoryBlock& state)
{
    {
        const juce::ScopedLock lock(stateLock);
        lastState = state;
    }
    if (instance == nullptr || state.getSize() == 0)
        return false;
    // Compared with the instance itself, not with the last state kept: an edit
    // in the plug-in's editor since then would make an undo look like no change.
    juce::MemoryBlock current;
    instance->getStateInformation(current);
    if (current == state)
        return false;
    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    return true;
}

juce::MemoryBlock HostedInstrument::readStateNow()
{
    juce::MemoryBlock state;
    if (instance == nullptr)
        return state;
    readHostedPluginState(*instance, state);
    if (state.getSize() > 0)
    {
        const juce::ScopedLock lock(stateLock);
        lastState = state;
    }
    return state;
}

juce::MemoryBlock HostedInstrument::readState()
{
    auto state = readStateNow();
    // A plug-in that gave none this time still holds the last state read.
    return state.getSize() > 0 ? state : getLastState();
}

} // namespace tramelo_engine
