#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/clips/clip_mix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tramelo_engine
{
namespace
{
// What a note or controller message takes in a MidiBuffer.
constexpr int shortEventBytes = midiEventHeaderBytes + 3;

bool isNoteOff(const juce::MidiBufferIterator::reference metadata) noexcept
{
    return metadata.numBytes >= 3
        && ((metadata.data[0] & 0xf0) == 0x80 || ((metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] == 0));
}

// The note slot a note-on starts, or -1 for any other event.
int noteOnSlot(const juce::MidiBufferIterator::reference metadata) noexcept
{
    const auto* data = metadata.data;
    if (metadata.numBytes < 3 || (data[0] & 0xf0) != 0x90 || data[2] == 0)
        return -1;
    return hostedNoteSlot((data[0] & 0x0f) + 1, data[1]);
}

// The note slot a note-off ends, or -1 for any other event.
int noteOffSlot(const juce::MidiBufferIterator::reference metadata) noexcept
{
    return isNoteOff(metadata) ? hostedNoteSlot((metadata.data[0] & 0x0f) + 1, metadata.data[1]) : -1;
}

// The first note slot of the channel whose keys an All Notes Off or All Sound
// Off ends, or -1 for any other event.
int allKeysOffChannelSlot(const juce::MidiBufferIterator::reference metadata) noexcept
{
    const auto* data = metadata.data;
    if (metadata.numBytes < 3 || (data[0] & 0xf0) != 0xb0 || (data[1] != 123 && data[1] != 120))
        return -1;
    return hostedNoteSlot((data[0] & 0x0f) + 1, 0);
}

// Answers count of the slot's note-ons, never going below none answered.
void answerNoteOns(std::atomic<std::uint32_t>& sent, std::uint32_t count) noexcept
{
    auto now = sent.load(std::memory_order_acquire);
    while (now > 0 && ! sent.compare_exchange_weak(now, now - std::min(now, count), std::memory_order_acq_rel))
    {
    }
}

// The byte at which the first note-on of slot lies in midi from byte from
// on (the end when there is none).
int firstNoteOnBytes(const juce::MidiBuffer& midi, int from, int slot) noexcept
{
    int bytes = from;
    while (bytes < midi.data.size())
    {
        const auto event = *juce::MidiBufferIterator(midi.data.begin() + bytes);
        if (noteOnSlot(event) == slot)
            break;
        bytes += midiEventHeaderBytes + event.numBytes;
    }
    return bytes;
}

// Puts an event on sample into midi at byte bytes, which must be where an
// event begins among those on that sample. Within the buffer's room the
// insertion moves bytes and allocates nothing.
void insertEventAt(juce::MidiBuffer& midi, int bytes, const juce::uint8* data, int numBytes, int sample) noexcept
{
    const auto size = static_cast<juce::uint16>(numBytes);
    const juce::int32 position = sample;
    midi.data.insertMultiple(bytes, 0, midiEventHeaderBytes + size);
    auto* at = midi.data.begin() + bytes;
    std::memcpy(at, &position, sizeof(position));
    std::memcpy(at + sizeof(position), &size, sizeof(size));
    std::memcpy(at + midiEventHeaderBytes, data, size);
}

// Puts message on sample into midi just ahead of the first note-on of slot
// from byte from on (at the end when there is none).
void insertAheadOfNoteOn(juce::MidiBuffer& midi, int from, int slot, const juce::MidiMessage& message,
                         int sample) noexcept
{
    insertEventAt(midi, firstNoteOnBytes(midi, from, slot), message.getRawData(), message.getRawDataSize(), sample);
}

// A note this block starts and ends on one sample, where other clips of the
// row start the key too: its note-on went into the row behind theirs. The
// note-ons of the key on that sample differ only in velocity, so each from
// the first still sounding (behind the key's last note-off there) to this
// note's own takes the velocity of the one before it, and the first takes
// this note's; the note-off goes right behind the first. The instance hears
// this note start and end, then the other notes start in their order, which
// sound on; a note-off ahead of them all would leave this note sounding, one
// behind them would cut the last of them.
bool endNoteStartedBehindAnother(juce::MidiBuffer& midi, int sampleBytes, int slot,
                                 const juce::MidiMessageMetadata& noteOff) noexcept
{
    int first = -1;
    int own = -1;
    for (int bytes = sampleBytes; bytes < midi.data.size();)
    {
        const auto event = *juce::MidiBufferIterator(midi.data.begin() + bytes);
        if (event.samplePosition != noteOff.samplePosition)
            break;
        if (noteOffSlot(event) == slot || allKeysOffChannelSlot(event) == slot - slot % 128)
            first = -1;
        else if (noteOnSlot(event) == slot)
        {
            first = first < 0 ? bytes : first;
            own = bytes;
        }
        bytes += midiEventHeaderBytes + event.numBytes;
    }
    if (first < 0 || own == first)
        return false;
    auto carried = midi.data[own + midiEventHeaderBytes + 2];
    for (int bytes = first; bytes <= own;)
    {
        const auto event = *juce::MidiBufferIterator(midi.data.begin() + bytes);
        if (noteOnSlot(event) == slot)
            std::swap(midi.data.getReference(bytes + midiEventHeaderBytes + 2), carried);
        bytes += midiEventHeaderBytes + event.numBytes;
    }
    const auto firstOn = *juce::MidiBufferIterator(midi.data.begin() + first);
    insertEventAt(midi, first + midiEventHeaderBytes + firstOn.numBytes, noteOff.data, noteOff.numBytes,
                  noteOff.samplePosition);
    return true;
}

int hostedSampleIndex(double value, int low, int high) noexcept
{
    if (! std::isfinite(value))
        return value > 0.0 ? high : low;
    return static_cast<int>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}
} // namespace

ExternalMidiPluginClipProcessor::ExternalMidiPluginClipProcessor(std::unique_ptr<juce::AudioPluginInstance> owned,
                                                                 juce::String identifier, juce::String name,
                                                                 ClipEngineLinks engineLinks)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      hosted(std::make_shared<HostedInstrument>(std::move(owned), identifier, engineLinks.rest)),
      pluginIdentifier(std::move(identifier)),
      instrumentName(std::move(name)),
      links(engineLinks)
{
}

ExternalMidiPluginClipProcessor::~ExternalMidiPluginClipProcessor()
{
    releaseSentNotes();
}

void ExternalMidiPluginClipProcessor::adoptHostedInstrument(const ExternalMidiPluginClipProcessor& other)
{
    hosted = other.hosted;
}

std::uint64_t ExternalMidiPluginClipProcessor::currentEpoch() const noexcept
{
    return links.retireEpochOr(blockCount);
}

void ExternalMidiPluginClipProcessor::preparePendingState(const std::vector<MidiClipNote>& notes,
                                                          const juce::String& identifier, const juce::String&,
                                                          const juce::NamedValueSet&, double tempoBpm)
{
    if (! hostsPlugin(identifier))
        return;
    auto state = std::make_shared<PendingState>();
    const auto count = std::min(notes.size(), static_cast<size_t>(maximumNotes));
    state->notes.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& given = notes[i];
        MidiClipNote note;
        note.pitch = juce::jlimit(0, 127, given.pitch);
        note.startBeat = std::isfinite(given.startBeat) ? std::max(given.startBeat, 0.0) : 0.0;
        note.lengthBeats = std::isfinite(given.lengthBeats) ? std::max(given.lengthBeats, 0.03125) : 0.03125;
        note.velocity = tramelo::finiteClamp(given.velocity, 0.0, 1.0, 0.0);
        state->notes.push_back(note);
    }
    state->sourceTempoBpm = tramelo::finiteClamp(tempoBpm, 1.0, 400.0, 120.0);
    published.collect(blockCount.load(std::memory_order_acquire));
    published.publish(std::move(state), blockCount);
}

void ExternalMidiPluginClipProcessor::collectRetiredStates()
{
    published.collect(blockCount.load(std::memory_order_acquire));
    placement.collect(currentEpoch());
}

void ExternalMidiPluginClipProcessor::releaseSentNotes() noexcept
{
    released.store(true, std::memory_order_release);
    for (int slot = 0; slot < HostedInstrument::noteSlots; ++slot)
        if (const auto sent = sentNotes[static_cast<size_t>(slot)].exchange(0, std::memory_order_acq_rel);
            sent != 0 && hosted != nullptr)
            hosted->oweNoteOff(slot, sent);
}

bool ExternalMidiPluginClipProcessor::pushPreviewNote(const HostedPreviewNote& note) noexcept
{
    HostedPreviewNote clamped = note;
    clamped.channel = juce::jlimit(1, 16, note.channel);
    clamped.pitch = juce::jlimit(0, 127, note.pitch);
    clamped.velocity = tramelo::finiteClamp(note.velocity, 0.0f, 1.0f, 0.0f);
    const bool release = OwedPreviewReleases::isRelease(clamped.noteOn, clamped.velocity);
    return owedReleases.push(previewQueue, HostedPreviewNote(clamped), release, clamped.channel, clamped.pitch);
}

void ExternalMidiPluginClipProcessor::adoptPendingState() noexcept
{
    const auto* current = published.read();
    if (current == nullptr || current == adopted)
        return;
    adopted = current;
    notesInUse = &current->notes;
    sourceTempoBpm = current->sourceTempoBpm;
    stateChanged = true;
}

bool ExternalMidiPluginClipProcessor::drainPreviewNotes() noexcept
{
    const auto ending = [this](int channel, int pitch) noexcept { endPreviewNote(channel, pitch); };
    int count = 0;
    while (count < previewCapacity
           && previewQueue.pop(drained[static_cast<size_t>(count)], drainedAt[static_cast<size_t>(count)]))
        ++count;
    for (int i = 0; i < count; ++i)
    {
        const auto& note = drained[static_cast<size_t>(i)];
        const int channel = note.channel <= 0 ? 1 : std::min(note.channel, 16);
        const int pitch = juce::jlimit(0, 127, note.pitch);
        const auto slot = static_cast<size_t>(hostedNoteSlot(channel, pitch));
        owedReleases.settleAhead(channel, pitch, drainedAt[static_cast<size_t>(i)], ending);
        if (note.noteOn && note.velocity > 0.0f)
        {
            const auto on = juce::MidiMessage::noteOn(channel, pitch, std::clamp(note.velocity, 0.0f, 1.0f));
            const int previews = static_cast<int>(heldPreviewNotes.count()) + (heldPreviewNotes.test(slot) ? 0 : 1);
            if (addKeepingReleaseRoom(on, 0, startedCount, previews))
                heldPreviewNotes.set(slot);
        }
        else
        {
            endPreviewNote(channel, pitch);
        }
    }
    const bool settled = owedReleases.settleDrained(previewQueue.nextPopPosition(), ending);
    return count > 0 || settled;
}

void ExternalMidiPluginClipProcessor::endPreviewNote(int channel, int pitch) noexcept
{
    const auto slot = static_cast<size_t>(hostedNoteSlot(channel, pitch));
    if (heldPreviewNotes.test(slot))
    {
        addToBlock(juce::MidiMessage::noteOff(channel, pitch), 0);
        heldPreviewNotes.reset(slot);
    }
    else
    {
        addKeepingReleaseRoom(juce::MidiMessage::noteOff(channel, pitch), 0, startedCount,
                              static_cast<int>(heldPreviewNotes.count()));
    }
}

void ExternalMidiPluginClipProcessor::releaseHeldNotes(int sample) noexcept
{
    // A preview key whose note-off went out is no longer held: a later
    // release would end it again, and the row's gain would stay the
    // preview's. Its own release still sends a note-off, as for any key not held.
    if (heldPreviewNotes.any())
        for (int slot = 0; slot < HostedInstrument::noteSlots; ++slot)
            if (heldPreviewNotes.test(static_cast<size_t>(slot))
                && addKeepingReleaseRoom(juce::MidiMessage::noteOff(slot / 128 + 1, slot % 128), sample, startedCount, 0))
                heldPreviewNotes.reset(static_cast<size_t>(slot));
    releaseStartedNotes(sample);
}

void ExternalMidiPluginClipProcessor::releaseStartedNotes(int sample) noexcept
{
    // One note-off per key in the block, however many of the clip's notes
    // hold it: the release of the largest clip then fits the block's
    // reserved MIDI. An instrument that layers a key played again ends one of
    // its notes per note-off, so the key's further note-offs are owed to the
    // instance, which gets them with the row's render of this block.
    if (! noteStarted.any())
        return;
    std::array<std::uint32_t, 128> holding {};
    for (int i = 0; i < maximumNotes; ++i)
        if (noteStarted.test(static_cast<size_t>(i)))
            ++holding[static_cast<size_t>(startedPitch[static_cast<size_t>(i)])];
    for (int pitch = 0; pitch < 128; ++pitch)
    {
        const auto count = holding[static_cast<size_t>(pitch)];
        const int slot = hostedNoteSlot(1, pitch);
        if (count == 0 || oweAheadOfBlockStart(slot, sample, count))
            continue;
        addToBlock(juce::MidiMessage::noteOff(1, pitch), sample);
        if (count > 1)
            oweNoteOffs(slot, count - 1, sample);
    }
}

void ExternalMidiPluginClipProcessor::sendTransportStopMessages() noexcept
{
    // Controllers and all-off messages are the instance's, not this clip's:
    // the first processor of the row's block sends them for all.
    const int previews = static_cast<int>(heldPreviewNotes.count());
    forEachTransportStopMessage([&](const juce::MidiMessage& message) {
        addKeepingReleaseRoom(message, 0, startedCount, previews);
    });
}

void ExternalMidiPluginClipProcessor::renderAtTransport(juce::MidiBuffer& destination, int n) noexcept
{
    blockCount.fetch_add(1, std::memory_order_acq_rel);
    // Adopted in every counted block, even one that renders nothing: the
    // publisher frees a replaced state 16 of these blocks on, and the state
    // this processor holds must never be among them.
    adoptPendingState();
    if (released.load(std::memory_order_acquire) || instance() == nullptr || links.clock == nullptr)
        return;
    if (links.sampleRate == nullptr || n <= 0)
        return;
    const double rate = links.sampleRate->load(std::memory_order_relaxed);
    if (! (rate > 0.0) || ! hosted->canRender(n))
        return;
    rowMidi = &destination;
    rowMidiBytes = destination.data.size();
    // Counted only where the instance bounds the events it is passed: a walk.
    midiEventLimit = hosted->getMidiEventLimit();
    rowMidiEvents = midiEventLimit < unboundedBlockMidiEvents ? destination.getNumEvents() : 0;
    keysStartingGathered = false;
    clipKeysStartedAtBlockStart.reset();

    const bool running = links.playing == nullptr || links.playing->load(std::memory_order_relaxed);
    const auto& clock = *links.clock;
    double blockStart = clock.blockStartSeconds();
    const bool previouslyRunning = wasPlaying.exchange(running, std::memory_order_acq_rel);
    bool seek = true;
    if (running)
    {
        if (std::isfinite(expectedBlockStart) && previouslyRunning
            && std::abs(blockStart - expectedBlockStart) <= std::max(0.002, 4.0 / rate))
        {
            seek = false;
            blockStart = expectedBlockStart;
        }
    }
    else
    {
        expectedBlockStart = blockStart;
    }

    clearBlockMidi();

    // Taken before anything of this clip's block goes in, whatever its own
    // flags: the stop messages then come ahead of every event of the row.
    const bool sendsStop = hosted->claimTransportStop(destination.isEmpty());
    if (const auto flags = pendingFlags.exchange(0, std::memory_order_acq_rel); flags != 0)
    {
        previewQueue.drain();
        owedReleases.forget();
        for (int slot = 0; slot < HostedInstrument::noteSlots && heldPreviewNotes.any(); ++slot)
            if (heldPreviewNotes.test(static_cast<size_t>(slot)))
                addToBlock(juce::MidiMessage::noteOff(slot / 128 + 1, slot % 128), 0);
        heldPreviewNotes.reset();
        if ((flags & pendingFlagSilencePreviews) != 0 && (flags & pendingFlagForgetStartedNotes) != 0)
        {
            releaseStartedNotes(0);
            forgetStartedNotes();
            stateChanged = false;
            idleSilenced = true;
        }
    }
    if (sendsStop)
        sendTransportStopMessages();

    if (stateChanged || (running && seek))
    {
        releaseHeldNotes(0);
        forgetStartedNotes();
        stateChanged = false;
        idleSilenced = false;
    }
    else if (running)
    {
        idleSilenced = false;
    }
    else if (heldPreviewNotes.any())
    {
        idleSilenced = false;
    }
    else if (! idleSilenced)
    {
        // A stopped transport silences the clip once.
        releaseHeldNotes(0);
        forgetStartedNotes();
        idleSilenced = true;
    }

    bool previewActive = heldPreviewNotes.any();
    if (previewActive)
        drainPreviewNotes();
    else
        previewActive = drainPreviewNotes();

    hosted->prepareSharedBlock(n);

    // A loop wrap inside the block starts a new span, which plays like a seek.
    int spanIndex = 0;
    double lastSpanEnd = blockStart + n / rate;
    clock.forEachSpan(n, [&](int offset, int length, double spanStart) {
        if (spanIndex++ == 0)
        {
            spanStart = blockStart;
        }
        else if (running)
        {
            releaseHeldNotes(offset);
            forgetStartedNotes();
        }
        renderSpan(offset, length, spanStart, rate, running, previewActive);
        lastSpanEnd = ownClock.advance(spanStart, length, rate);
    });
    if (running)
        expectedBlockStart = lastSpanEnd;

    if (muted.load(std::memory_order_relaxed))
    {
        releaseHeldNotes(0);
        heldPreviewNotes.reset();
        forgetStartedNotes();
    }

    // Retired meanwhile: the block goes unsent and uncounted, so what the
    // instance was sent before is what the release owes. The stop messages
    // it took for the instance are owed again, to whichever processor
    // sharing it gathers next.
    if (released.load(std::memory_order_acquire))
    {
        releaseSentNotes();
        clearBlockMidi();
        if (sendsStop)
            hosted->requestTransportStop();
        return;
    }
    // The row's MIDI gathers several processors: a note-off that no longer
    // fits there is owed to the instance, which plays it as soon as room
    // allows. So is one on a sample where another clip of the row starts its
    // key: clips render in order, and added after that note-on it would cut
    // the new note at once, where the instance puts what it is owed ahead of
    // it. Only what the instance gets counts as sent.
    int destinationEvents = rowMidiEvents;
    // The keys the row starts on one sample, read as the block's events go
    // in, each after those on its sample: read up to its sample first, the
    // event lands where the reading stands and is skipped, so the row's MIDI
    // is walked once and only the other clips' note-ons count. It is walked
    // too when the row's first processor sent the instance's all-off
    // messages in this block: they end the notes this clip sent before them.
    const bool walksRow = blockEndsNotes || hosted->isTransportStopClaimed();
    int readBytes = 0;
    int startingSample = -1;
    int startingSampleBytes = 0;
    std::bitset<HostedInstrument::noteSlots> starting;
    // The keys of those this block started on that sample too, behind them.
    std::bitset<HostedInstrument::noteSlots> startedBehind;
    const auto readRowTo = [&](int sample) noexcept {
        while (readBytes < destination.data.size())
        {
            const auto event = *juce::MidiBufferIterator(destination.data.begin() + readBytes);
            if (event.samplePosition > sample)
                break;
            if (event.samplePosition != startingSample)
            {
                starting.reset();
                startedBehind.reset();
                startingSample = event.samplePosition;
                startingSampleBytes = readBytes;
            }
            // A key another clip ends there no longer starts there, unless
            // it starts it again after. An all-off ends its channel's keys,
            // this clip's note-ons gone in before it among them.
            if (const int started = noteOnSlot(event); started >= 0)
                starting.set(static_cast<size_t>(started));
            else if (const int ended = noteOffSlot(event); ended >= 0)
                starting.reset(static_cast<size_t>(ended));
            else if (const int channel = allKeysOffChannelSlot(event); channel >= 0)
                for (int slot = channel; slot < channel + 128; ++slot)
                {
                    starting.reset(static_cast<size_t>(slot));
                    sentNotes[static_cast<size_t>(slot)].store(0, std::memory_order_release);
                }
            readBytes += midiEventHeaderBytes + event.numBytes;
        }
    };
    std::bitset<maximumBlockEvents> copied;
    // Note-offs put among the other clips' events on the block's last sample.
    int insertedOnLastSample = 0;
    int index = 0;
    for (const auto metadata : blockMidi)
    {
        const auto at = static_cast<size_t>(index++);
        const int slot = noteOffSlot(metadata);
        const bool endsNote = slot >= 0;
        if (walksRow)
            readRowTo(metadata.samplePosition);
        const bool fits = fitsReservedMidi(destination, metadata.numBytes) && destinationEvents < midiEventLimit;
        const bool onRowsSample = startingSample == metadata.samplePosition;
        // The event went into the row, which grew by the bytes from before on.
        const auto sent = [&](int before) noexcept {
            ++destinationEvents;
            readBytes += walksRow ? destination.data.size() - before : 0;
            recordSentNote(metadata);
            if (at < maximumBlockEvents)
                copied[at] = true;
        };
        if (endsNote && onRowsSample && starting.test(static_cast<size_t>(slot)))
        {
            // With no other note of the key sounding from this clip, the
            // note-off ends the one it started behind the other's note-on on
            // this sample: owed ahead of both, it would leave that one sounding.
            const int before = destination.data.size();
            if (fits && startedBehind.test(static_cast<size_t>(slot))
                && sentNotes[static_cast<size_t>(slot)].load(std::memory_order_acquire) <= 1
                && endNoteStartedBehindAnother(destination, startingSampleBytes, slot, metadata))
            {
                sent(before);
                insertedOnLastSample += metadata.samplePosition == n - 1 ? 1 : 0;
            }
            else
            {
                oweNoteOffs(slot, 1, metadata.samplePosition);
            }
        }
        else if (fits)
        {
            const int before = destination.data.size();
            destination.addEvent(metadata.data, metadata.numBytes, metadata.samplePosition);
            sent(before);
            if (const int started = noteOnSlot(metadata);
                started >= 0 && onRowsSample && starting.test(static_cast<size_t>(started)))
                startedBehind.set(static_cast<size_t>(started));
        }
        else if (endsNote)
        {
            oweNoteOffs(slot, 1, metadata.samplePosition);
        }
    }
    // An all-off behind the block's last event still ends what went in before it.
    if (walksRow)
        readRowTo(n);
    if (released.load(std::memory_order_acquire))
        endNotesOfBlockRetiredInCopy(destination, copied, n, destinationEvents, insertedOnLastSample);
}

void ExternalMidiPluginClipProcessor::endNotesOfBlockRetiredInCopy(juce::MidiBuffer& destination,
                                                                   const std::bitset<maximumBlockEvents>& copied,
                                                                   int n, int destinationEvents,
                                                                   int insertedOnLastSample) noexcept
{
    // Retired while the block went into the row's MIDI: the release may have
    // passed a key before the block's note-on on it was counted, and what it
    // did owe the instance puts ahead of the block's note-on on the key.
    // Either way that note would sound on, so each note the block left
    // sounding ends on the block's last sample, behind its note-on; what the
    // release left beyond those is owed.
    const int last = n - 1;
    std::array<std::uint16_t, HostedInstrument::noteSlots> sounding {};
    // Of those, the notes the block starts on its last sample itself.
    std::array<std::uint16_t, HostedInstrument::noteSlots> startingLast {};
    int ownLastEvents = 0;
    int index = 0;
    for (const auto metadata : blockMidi)
    {
        const auto* data = metadata.data;
        const auto at = static_cast<size_t>(index++);
        if (at >= maximumBlockEvents || ! copied[at])
            continue;
        ownLastEvents += metadata.samplePosition == last ? 1 : 0;
        if (metadata.numBytes < 3)
            continue;
        const int status = data[0] & 0xf0;
        const auto slot = static_cast<size_t>(hostedNoteSlot((data[0] & 0x0f) + 1, data[1]));
        if (status == 0x90 && data[2] > 0)
        {
            ++sounding[slot];
            startingLast[slot] += metadata.samplePosition == last ? 1 : 0;
        }
        else if ((status == 0x80 || status == 0x90) && sounding[slot] > 0)
        {
            --sounding[slot];
            startingLast[slot] = std::min(startingLast[slot], sounding[slot]);
        }
        else if (const int channel = allKeysOffChannelSlot(metadata); channel >= 0)
        {
            std::fill_n(sounding.begin() + channel, 128, std::uint16_t { 0 });
            std::fill_n(startingLast.begin() + channel, 128, std::uint16_t { 0 });
        }
    }
    // The row's events on the last sample: the other clips' come first, as
    // this block's own went in behind them, but for the note-offs put among
    // theirs. A key one of them starts there is a new note that a note-off
    // behind it would end at once.
    int lastSampleBytes = destination.data.size();
    std::bitset<HostedInstrument::noteSlots> othersStartLast;
    {
        int bytes = 0;
        int others = insertedOnLastSample - ownLastEvents;
        while (bytes < destination.data.size())
        {
            const auto event = *juce::MidiBufferIterator(destination.data.begin() + bytes);
            if (event.samplePosition >= last && lastSampleBytes == destination.data.size())
                lastSampleBytes = bytes;
            others += event.samplePosition >= last ? 1 : 0;
            bytes += midiEventHeaderBytes + event.numBytes;
        }
        for (bytes = lastSampleBytes; others > 0 && bytes < destination.data.size(); --others)
        {
            const auto event = *juce::MidiBufferIterator(destination.data.begin() + bytes);
            if (const int started = noteOnSlot(event); started >= 0)
                othersStartLast.set(static_cast<size_t>(started));
            bytes += midiEventHeaderBytes + event.numBytes;
        }
    }
    for (int slot = 0; slot < HostedInstrument::noteSlots; ++slot)
    {
        const auto at = static_cast<size_t>(slot);
        const auto left = sentNotes[at].exchange(0, std::memory_order_acq_rel);
        std::uint32_t ending = sounding[at];
        const auto off = juce::MidiMessage::noteOff(slot / 128 + 1, slot % 128);
        const auto fits = [&] {
            return ending > 0 && destinationEvents < midiEventLimit
                && fitsReservedMidi(destination, off.getRawDataSize());
        };
        // Notes started before the last sample end ahead of the other clip's
        // note-on there; the block's own note-ons on that sample come behind
        // it, so their ends do too.
        if (othersStartLast.test(at))
            for (std::uint32_t ahead = ending - std::min<std::uint32_t>(ending, startingLast[at]); ahead > 0 && fits();
                 --ahead, --ending, ++destinationEvents)
                insertAheadOfNoteOn(destination, lastSampleBytes, slot, off, last);
        for (; fits(); --ending, ++destinationEvents)
            destination.addEvent(off, last);
        const auto owed = ending + (left > sounding[at] ? left - sounding[at] : 0);
        if (owed > 0)
            hosted->oweNoteOff(slot, owed);
    }
}

bool ExternalMidiPluginClipProcessor::addKeepingReleaseRoom(const juce::MidiMessage& message, int sample,
                                                            int clipNotesAfter, int previewsAfter) noexcept
{
    // A release (a stop, a seek, a loop wrap, the clip's end) sends one
    // note-off per key of the clip's notes and one per held preview: that much
    // room always stays, so a full block costs notes that never started,
    // never the end of one that did. A note-on leaves that room in the row's
    // MIDI too, which the block joins: one the row cannot take never sounds,
    // and its clip's note-off for it would end the key another clip of the
    // instance plays. Every other event leaves it too: one on an earlier
    // sample goes into the row first and would take a note-on's room there.
    // A note-off the row cannot take is owed to the instance instead, as the
    // copy into the row would owe it. The room is counted in bytes of the
    // reserve and, for an instance that takes a bounded number of events, in
    // events too.
    const int keptEvents = std::min(clipNotesAfter, 128) + previewsAfter;
    const int keptBytes = message.getRawDataSize() + shortEventBytes * keptEvents;
    if (! fitsBlock(keptBytes, keptEvents))
        return false;
    if (! fitsBlock(keptBytes + rowMidiBytes, keptEvents + rowMidiEvents))
    {
        if (! message.isNoteOff())
            return false;
        oweNoteOffs(hostedNoteSlot(message.getChannel(), message.getNoteNumber()), 1, sample);
        return true;
    }
    blockMidi.addEvent(message, sample);
    ++blockMidiEvents;
    blockEndsNotes = blockEndsNotes || message.isNoteOff();
    if (keysStartingGathered && sample == 0 && message.isNoteOn())
        keysStartingAtBlockStart.set(static_cast<size_t>(hostedNoteSlot(message.getChannel(), message.getNoteNumber())));
    return true;
}

bool ExternalMidiPluginClipProcessor::fitsBlock(int eventBytes, int eventsAfter) const noexcept
{
    return fitsReservedMidi(blockMidi, eventBytes) && blockMidiEvents + 1 + eventsAfter <= midiEventLimit;
}

void ExternalMidiPluginClipProcessor::addToBlock(const juce::MidiMessage& message, int sample) noexcept
{
    if (! fitsBlock(message.getRawDataSize(), 0))
        return;
    blockMidi.addEvent(message, sample);
    ++blockMidiEvents;
    blockEndsNotes = blockEndsNotes || message.isNoteOff();
}

void ExternalMidiPluginClipProcessor::clearBlockMidi() noexcept
{
    blockMidi.clear();
    blockMidiEvents = 0;
    blockEndsNotes = false;
}

void ExternalMidiPluginClipProcessor::renderSpan(int offset, int length, double spanStart, double rate, bool running,
                                                 bool previewActive) noexcept
{
    const auto where = placement.read();
    const double start = where.startSeconds;
    const double end = start + where.lengthSeconds;
    const double spanEnd = spanStart + length / rate;
    const bool isMuted = muted.load(std::memory_order_relaxed);

    const bool inClip = running && spanEnd > start && spanStart < end;
    if (previewActive || inClip)
    {
        const double g = isMuted ? 0.0 : gainUiToLinear(mix.gain.load(std::memory_order_relaxed))
                                            * mix.extraGainLinear.load(std::memory_order_relaxed);
        const double p = mix.pan.load(std::memory_order_relaxed);
        const auto left = static_cast<float>(g * (p > 0.0 ? 1.0 - p : 1.0));
        const auto right = static_cast<float>(g * (p < 0.0 ? 1.0 + p : 1.0));
        // The latest clip start, or a processor playing previews, sets the row's gain.
        if (previewActive)
            hosted->writeGain(offset, offset + length, std::numeric_limits<double>::infinity(), left, right);
        else
            hosted->writeGain(offset + hostedSampleIndex(firstSampleAtOrAfter(start, spanStart, rate), 0, length),
                              offset + length, start, left, right);
    }

    if (running && spanEnd <= start && noteStarted.any())
    {
        // The clip was moved past the playhead while it played.
        releaseStartedNotes(offset);
        forgetStartedNotes();
    }

    if (running && ! isMuted && ! notesInUse->empty())
        addClipNoteEvents(rate, spanStart, spanEnd, offset, length);

    if (running && spanEnd >= end && noteStarted.any())
    {
        releaseStartedNotes(offset + hostedSampleIndex(firstSampleAtOrAfter(end, spanStart, rate), 0, length - 1));
        forgetStartedNotes();
    }
}

void ExternalMidiPluginClipProcessor::addClipNoteEvents(double rate, double spanStart, double spanEnd, int offset,
                                                        int length) noexcept
{
    const auto where = placement.read();
    const double start = where.startSeconds;
    const double end = start + where.lengthSeconds;
    if (spanEnd <= start || spanStart >= end)
        return;
    const int first = hostedSampleIndex(firstSampleAtOrAfter(start, spanStart, rate), 0, length);
    const int last = hostedSampleIndex(firstSampleAtOrAfter(end, spanStart, rate), 0, length);
    if (last - first <= 0)
        return;
    const double ratio = std::max(mix.tempoRatio.load(std::memory_order_relaxed), 0.05);
    const double secondsPerBeat = 60.0 / std::clamp(sourceTempoBpm, 1.0, 400.0);
    const int transpose = static_cast<int>(std::lround(mix.pitchSemitones.load(std::memory_order_relaxed)));
    const int top = std::max(first, length - 1);

    // A note's start and end as the span's samples on the grid that places
    // the clip: a note starts on the last sample at or before its time (a note
    // at the content's start on the clip's first sample) and ends on the first
    // at or after. Compared in clip time, a note on a block's edge could fall
    // into both blocks or into neither, depending on which way binary rounded
    // each edge.
    const double clipFirst = firstSampleAtOrAfter(start, spanStart, rate);
    const auto& notes = *notesInUse;
    const auto count = std::min(notes.size(), static_cast<size_t>(maximumNotes));
    const auto noteSpan = [&](const MidiClipNote& note) {
        const double noteStart = note.startBeat * secondsPerBeat;
        const double noteEnd = noteStart + std::max(note.lengthBeats * secondsPerBeat, 0.001);
        double on = lastSampleAtOrBefore(where.timelineSecondsOf(noteStart, ratio), spanStart, rate);
        if (noteStart >= where.inFileOffsetSeconds)
            on = std::max(on, clipFirst);
        return std::pair { on, firstSampleAtOrAfter(where.timelineSecondsOf(noteEnd, ratio), spanStart, rate) };
    };
    // Seamless playback leaves every started note spanning the span's first
    // sample. One that does not was moved off the playhead by an edit of the
    // clip while it played (a move, a slip, a stretch): its own note-off
    // would come late or never. Released before anything starts here, so a
    // restarted key is not cut.
    const int previews = static_cast<int>(heldPreviewNotes.count());
    if (noteStarted.any())
        for (size_t i = 0; i < count; ++i)
            if (noteStarted.test(i))
                if (const auto [on, off] = noteSpan(notes[i]); ! (on < first && off > first))
                    endStartedNote(i, offset + first, previews);
    for (size_t i = 0; i < count; ++i)
    {
        const auto& note = notes[i];
        const auto [on, off] = noteSpan(note);
        if (! (off > first && on < last))
            continue;
        const int key = juce::jlimit(0, 127, note.pitch + transpose);
        if (first <= on)
        {
            const int velocity = juce::jlimit(1, 127, static_cast<int>(std::lround(note.velocity * 127.0)));
            const bool sounding = noteStarted.test(i);
            const int sample = offset + hostedSampleIndex(on, first, top);
            if (addKeepingReleaseRoom(juce::MidiMessage::noteOn(1, key, static_cast<juce::uint8>(velocity)), sample,
                                      startedCount + (sounding ? 0 : 1), previews))
            {
                startedPitch[i] = key;
                noteStarted.set(i);
                startedCount += sounding ? 0 : 1;
                if (sample == 0)
                    clipKeysStartedAtBlockStart.set(static_cast<size_t>(hostedNoteSlot(1, key)));
            }
        }
        if (off <= last)
        {
            // The note's own note-off uses the key it started with, even after a pitch change.
            const int at = offset + hostedSampleIndex(off, first, top);
            // One that never started sends none: it would end another clip's note on the key.
            if (noteStarted.test(i))
                endStartedNote(i, at, previews);
        }
    }
}

void ExternalMidiPluginClipProcessor::endStartedNote(size_t index, int sample, int previews) noexcept
{
    // A note-off that does not fit stays owed: the note still counts as
    // started, and the next block ends it on its first sample.
    if (! oweAheadOfBlockStart(hostedNoteSlot(1, startedPitch[index]), sample, 1)
        && ! addKeepingReleaseRoom(juce::MidiMessage::noteOff(1, startedPitch[index]), sample, startedCount - 1, previews))
        return;
    noteStarted.reset(index);
    --startedCount;
}

bool ExternalMidiPluginClipProcessor::oweAheadOfBlockStart(int slot, int sample, std::uint32_t count) noexcept
{
    // A note this block started on that sample ends behind its own note-on
    // (a first span one sample long): owed ahead, it would never end.
    if (sample != 0 || clipKeysStartedAtBlockStart.test(static_cast<size_t>(slot)))
        return false;
    if (! keysStartingGathered)
    {
        // Rarely needed, so read only then: the events on the first sample
        // lead both buffers.
        keysStartingAtBlockStart.reset();
        for (const auto* midi : std::array<const juce::MidiBuffer*, 2> { rowMidi, &blockMidi })
            for (const auto metadata : *midi)
            {
                if (metadata.samplePosition > 0)
                    break;
                if (const int started = noteOnSlot(metadata); started >= 0)
                    keysStartingAtBlockStart.set(static_cast<size_t>(started));
            }
        keysStartingGathered = true;
    }
    if (! keysStartingAtBlockStart.test(static_cast<size_t>(slot)))
        return false;
    oweNoteOffs(slot, count, sample);
    return true;
}

void ExternalMidiPluginClipProcessor::oweNoteOffs(int slot, std::uint32_t count, int sample) noexcept
{
    answerNoteOns(sentNotes[static_cast<size_t>(slot)], count);
    hosted->oweNoteOffAt(slot, sample, count);
}

void ExternalMidiPluginClipProcessor::recordSentNote(const juce::MidiMessageMetadata& metadata) noexcept
{
    const auto* data = metadata.data;
    if (metadata.numBytes < 3)
        return;
    const int status = data[0] & 0xf0;
    const int channel = (data[0] & 0x0f) + 1;
    if (status == 0x90 || status == 0x80)
    {
        const int slot = hostedNoteSlot(channel, data[1]);
        auto& sent = sentNotes[static_cast<size_t>(slot)];
        if (status == 0x90 && data[2] > 0)
        {
            sent.fetch_add(1, std::memory_order_acq_rel);
        }
        else
        {
            answerNoteOns(sent, 1);
        }
    }
    else if (const int first = allKeysOffChannelSlot(metadata); first >= 0)
    {
        for (int slot = first; slot < first + 128; ++slot)
            sentNotes[static_cast<size_t>(slot)].store(0, std::memory_order_release);
    }
}

void ExternalMidiPluginClipProcessor::renderRoutedBlock(juce::AudioBuffer<float>& buffer,
                                                        juce::MidiBuffer& midi) noexcept
{
    if (hosted == nullptr)
    {
        buffer.clear();
        return;
    }
    hosted->render(buffer, midi);
}

void ExternalMidiPluginClipProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    switch (renderMode.load(std::memory_order_relaxed))
    {
        case instrumentRenderer:
            midi.ensureSize(reservedBlockMidiBytes);
            renderRoutedBlock(buffer, midi);
            break;
        case midiOnly:
            // The export graph's MIDI buffers come with room for a few dozen
            // events, and the row's MIDI runs to the engine's block bound. The
            // graph hands a node the same buffer at every block, so the room
            // made in the first block keeps every later one from growing it.
            midi.ensureSize(reservedBlockMidiBytes);
            // The row's note sources feed one another, so midi holds what
            // those before this one sent: the block's MIDI joins it as in the
            // live row render, within the instance's bounds.
            renderAtTransport(midi, buffer.getNumSamples());
            buffer.clear();
            break;
        default:
            midi.clear();
            renderAtTransport(midi, buffer.getNumSamples());
            renderRoutedBlock(buffer, midi);
            if (muted.load(std::memory_order_relaxed))
                buffer.clear();
            break;
    }
}

void ExternalMidiPluginClipProcessor::setPlayHead(juce::AudioPlayHead* playHead)
{
    juce::AudioProcessor::setPlayHead(playHead);
    if (hosted != nullptr)
        hosted->setPlayHead(playHead);
}

const juce::String ExternalMidiPluginClipProcessor::getName() const
{
    return instrumentName.isNotEmpty() ? instrumentName : juce::String("ExternalMidiPluginClipProcessor");
}

void ExternalMidiPluginClipProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    if (links.sampleRate != nullptr)
        links.sampleRate->store(sampleRate, std::memory_order_relaxed);
    setPlayConfigDetails(0, 2, sampleRate, blockSize);
    blockMidi.ensureSize(reservedBlockMidiBytes);
    if (hosted != nullptr)
        hosted->prepare(sampleRate, blockSize);
}

void ExternalMidiPluginClipProcessor::releaseResources()
{
    // A shared instance keeps playing for the other processors.
    if (hosted != nullptr && hosted.use_count() == 1)
        hosted->release();
}

void ExternalMidiPluginClipProcessor::clearPlaybackState() noexcept
{
    previewQueue.drain();
    owedReleases.forget();
    pendingFlags.store(0, std::memory_order_release);
    clearBlockMidi();
    heldPreviewNotes.reset();
    forgetStartedNotes();
    notesInUse = &emptyNotes;
    adopted = nullptr;
    stateChanged = false;
    idleSilenced = false;
    expectedBlockStart = std::numeric_limits<double>::quiet_NaN();
    wasPlaying.store(false, std::memory_order_release);
}

void ExternalMidiPluginClipProcessor::reset()
{
    clearPlaybackState();
    if (auto* plugin = instance())
        plugin->reset();
}

void ExternalMidiPluginClipProcessor::resetPlayback()
{
    clearPlaybackState();
    if (auto* plugin = instance())
    {
        plugin->reset();
        plugin->setNonRealtime(true);
    }
    adoptPendingState();
}

double ExternalMidiPluginClipProcessor::getTailLengthSeconds() const
{
    return instance() != nullptr ? instance()->getTailLengthSeconds() : 0.0;
}

bool ExternalMidiPluginClipProcessor::producesMidi() const
{
    if (renderMode.load(std::memory_order_relaxed) == midiOnly)
        return true;
    return instance() != nullptr && instance()->producesMidi();
}

juce::AudioProcessorEditor* ExternalMidiPluginClipProcessor::createEditor()
{
    return instance() != nullptr ? instance()->createEditorIfNeeded() : nullptr;
}

bool ExternalMidiPluginClipProcessor::hasEditor() const
{
    return instance() != nullptr && instance()->hasEditor();
}

int ExternalMidiPluginClipProcessor::getNumPrograms()
{
    return instance() != nullptr ? instance()->getNumPrograms() : 1;
}

int ExternalMidiPluginClipProcessor::getCurrentProgram()
{
    return instance() != nullptr ? instance()->getCurrentProgram() : 0;
}

void ExternalMidiPluginClipProcessor::setCurrentProgram(int index)
{
    if (auto* plugin = instance())
        plugin->setCurrentProgram(index);
}

const juce::String ExternalMidiPluginClipProcessor::getProgramName(int index)
{
    return instance() != nullptr ? instance()->getProgramName(index) : juce::String();
}

void ExternalMidiPluginClipProcessor::changeProgramName(int index, const juce::String& name)
{
    if (auto* plugin = instance())
        plugin->changeProgramName(index, name);
}

void ExternalMidiPluginClipProcessor::getStateInformation(juce::MemoryBlock& data)
{
    data = hosted != nullptr ? hosted->readState() : juce::MemoryBlock();
}

void ExternalMidiPluginClipProcessor::setStateInformation(const void* data, int size)
{
    if (hosted != nullptr)
        hosted->applyState(juce::MemoryBlock(data, static_cast<size_t>(std::max(size, 0))));
}

bool ExternalMidiPluginClipProcessor::isBusesLayoutSupported(const BusesLayout& layout) const
{
    if (layout.outputBuses.isEmpty())
        return false;
    const auto main = layout.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

void ExternalMidiPluginClipProcessor::setTimeline(double startSeconds, double lengthSeconds, double inFileOffsetSeconds)
{
    placement.set({ startSeconds, lengthSeconds, inFileOffsetSeconds }, links.retireEpochSource(blockCount));
}






void applyHostedInstrumentState(juce::AudioProcessor* processor, const juce::MemoryBlock& state)
{
    auto* hostedProcessor = dynamic_cast<ExternalMidiPluginClipProcessor*>(processor);
    if (hostedProcessor == nullptr || state.getSize() == 0 || hostedProcessor->getHostedInstrument() == nullptr)
        return;
    hostedProcessor->getHostedInstrument()->applyState(state);
}

bool getHostedInstrumentState(juce::AudioProcessor* processor, juce::MemoryBlock& state)
{
    state.reset();
    auto* hostedProcessor = dynamic_cast<ExternalMidiPluginClipProcessor*>(processor);
    if (hostedProcessor == nullptr)
        return false;
    if (const auto& hosted = hostedProcessor->getHostedInstrument(); hosted != nullptr)
        state = hosted->readState();
    return true;
}

juce::NamedValueSet instrumentRenderReport(const ExternalMidiPluginClipProcessor& processor)
{
    juce::NamedValueSet report;
    const auto& hosted = processor.getHostedInstrument();
    const auto* plugin = hosted != nullptr ? hosted->getInstance() : nullptr;
    const auto state = processor.getPublishedState();
    report.set("name", plugin != nullptr ? plugin->getName() : processor.getName());
    report.set("sampleRate", plugin != nullptr ? plugin->getSampleRate() : 0.0);
    report.set("notes", state != nullptr ? static_cast<int>(state->notes.size()) : 0);
    report.set("noteOnsReceived", static_cast<juce::int64>(hosted != nullptr ? hosted->getNoteOnsReceived() : 0));
    report.set("processedBlocks", static_cast<juce::int64>(hosted != nullptr ? hosted->getProcessedBlocks() : 0));
    report.set("maximumOutput", static_cast<double>(hosted != nullptr ? hosted->getMaximumOutput() : 0.0f));
    report.set("processChannels", hosted != nullptr ? hosted->getProcessChannels() : 0);
    report.set("renderMode", static_cast<int>(processor.getRenderMode()));
    return report;
}

juce::var instrumentRenderReportValue(const ExternalMidiPluginClipProcessor& processor)
{
    auto* report = new juce::DynamicObject();
    for (const auto& entry : instrumentRenderReport(processor))
        report->setProperty(entry.name, entry.value);
    return juce::var(report);
}

} // namespace tramelo_engine
