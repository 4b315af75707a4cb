/*
 * Plays a clip's MIDI notes and live preview notes through either a sampled or a synthesised
 * instrument. setClipContent builds an immutable-by-convention content state with one plan per
 * note, then publishes it; processBlock applies pending flags, adopts the newest state and reports
 * the oldest generation still read, which tells setClipContent what it may free. Previews are
 * prepared by buildSampledVoiceTrigger, queued by pushSampledVoiceEvent and turned into voices at
 * the start of a block. Clip notes are rendered per clock span, previews once per block, and both
 * then share one level ramp.
 */
#include "engine_plugin/clips/timeline_midi_clip_processor.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/clips/clip_mix.h"
#include "engine_plugin/instruments/ads_envelope.h"
#include "engine_plugin/instruments/voice_math.h"
#include "engine_plugin/instruments/voice_synth.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
// At 120 BPM this is about 15.6 ms. Shorter, negative and NaN lengths are raised to it.
constexpr double minimumLengthBeats = 0.03125;

// One count for the content of every processor: queued live notes find their
// processor by address, and a processor built where a freed one stood must
// never take a trigger into that one's content for its own.
std::atomic<std::uint64_t> contentGenerations { 0 };

// Rounds to a key from low to 127, with low standing in for a value that is not finite: 59.6 gives
// 60, 200 gives 127 and NaN gives low. The caller's low must not exceed 127, or the clamp's bounds
// would cross.
int roundedKey(double value, int low) noexcept
{
    const double rounded = std::isfinite(value) ? std::round(value) : static_cast<double>(low);
    return static_cast<int>(std::clamp(rounded, static_cast<double>(low), 127.0));
}

// The instrument's key range: keys outside it never sound.
bool insideKeyRange(const InstrumentParams& params, int key) noexcept
{
    const int low = roundedKey(params.sampleLowKey, 0);
    // The upper key is limited from below by the lower one, so a range of 60 to 40 becomes the
    // single key 60 and not an empty range.
    const int high = roundedKey(params.sampleHighKey, low);
    return low <= key && key <= high;
}

bool isTextBlank(const std::string& text) noexcept
{
    return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

// The callers pass 1 - p and 1 + p, whose gains squared add up to 1, so loudness holds across the
// pan. The centre gives 0.707 on both sides; p = 0.5 gives 0.5 and 0.866.
float balanceGain(double side) noexcept
{
    return static_cast<float>(std::sqrt(side / 2.0));
}

// Limits the frame being added, not the sum in the buffer: clip notes and previews are added by
// separate calls and may together exceed 1. A mono output gets the average of the two sides.
void addFrame(juce::AudioBuffer<float>& buffer, int index, double left, double right) noexcept
{
    const auto l = static_cast<float>(std::clamp(left, -1.0, 1.0));
    const auto r = static_cast<float>(std::clamp(right, -1.0, 1.0));
    if (buffer.getNumChannels() == 1)
    {
        buffer.getWritePointer(0)[index] += (l + r) * 0.5f;
        return;
    }
    buffer.getWritePointer(0)[index] += l;
    buffer.getWritePointer(1)[index] += r;
}

// A held preview voice's progress: its length is unknown until its note-off.
double heldPreviewProgress(double ageSeconds, double attack) noexcept
{
    // With an attack of 0.005 s the scale is 0.425 s, so an age of 0.2 s gives about 0.47.
    // Stopping at 0.85 leaves the rest of the progress for the release.
    return std::clamp(ageSeconds / std::max(attack + 0.42, 0.08), 0.0, 0.85);
}

// Takes fractional pitches, so that transposition needs no rounding: 69 gives 440 Hz and 81 gives
// 880 Hz.
double noteFrequency(double pitch) noexcept
{
    return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
}
} // namespace

std::vector<SampledNote> sampledNotesOf(const std::vector<MidiClipNote>& notes)
{
    std::vector<SampledNote> sampled;
    sampled.reserve(notes.size());
    for (const auto& note : notes)
        sampled.push_back({ note.pitch, note.velocity });
    return sampled;
}

// What one block reads of the settings and the adopted content.
struct TimelineMidiClipProcessor::BlockConstants
{
    // Null until content has been adopted. Previews still render then, with the settings in
    // params.
    const PendingState* state = nullptr;
    double sampleRate = 0.0;
    bool sampledMode = false;
    bool granular = false;
    double attack = 0.0;
    double decay = 0.0;
    double sustain = 0.0;
    double release = 0.0;
    double driveFactor = 1.0;
    double outputGain = 0.0;
    double stereoWidth = 0.0;
    // Clip seconds that pass per timeline second. Note times are kept in clip seconds, while
    // envelopes and samples run in real seconds, so this factor converts between them.
    double tempoRatio = 1.0;
    double secondsPerBeat = 0.5;
    double pitchSemitones = 0.0;
    // The pitch change that comes with the tempo ratio; 0 when pitch is preserved.
    double stretchSemitones = 0.0;
    ClipPlacement placement;
};

// The NaN block start fails the finiteness test in advanceClock, so the first playing block takes
// its time from the transport.
TimelineMidiClipProcessor::TimelineMidiClipProcessor(ClipEngineLinks engineLinks)
    : EngineProcessorBase(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      links(engineLinks),
      expectedBlockStart(std::numeric_limits<double>::quiet_NaN())
{
    // Room for the largest number of voices is taken here, since drainPreviewEvents adds voices on
    // the audio thread and must not allocate.
    previewVoices.reserve(maximumPreviewVoices);
}

TimelineMidiClipProcessor::~TimelineMidiClipProcessor() = default;

// No input and a mono or stereo output: addFrame writes one channel or the first two.
bool TimelineMidiClipProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return layouts.getMainInputChannelSet().isDisabled()
        && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

void TimelineMidiClipProcessor::prepareToPlay(double sampleRate, int maximumBlockSize)
{
    if (links.sampleRate != nullptr)
        links.sampleRate->store(sampleRate, std::memory_order_relaxed);
    setPlayConfigDetails(0, 2, sampleRate, maximumBlockSize);
}

// ---- Clip settings -------------------------------------------------------

void TimelineMidiClipProcessor::setTimeline(double start, double length, double offset)
{
    // Published as one value, which a block reads once into its constants.
    placement.set({ start, length, offset }, links.retireEpochSource(blockCount));
}






// Adopts again at once because reset has let go of the content and restored the default tempo and
// drum map.
void TimelineMidiClipProcessor::resetPlayback()
{
    reset();
    adoptPendingState();
}

void TimelineMidiClipProcessor::addPendingFlags(std::uint8_t flags)
{
    // Bits gather until the next block takes them all together, so two requests made between
    // blocks are both kept.
    pendingFlags.fetch_or(flags, std::memory_order_acq_rel);
}

// ---- Content ----------------------------------------------------------------

void TimelineMidiClipProcessor::setClipContent(const std::vector<MidiClipNote>& notes, const juce::String& instrumentId,
                                               const juce::String& instrumentName,
                                               const tramelo::embedding::EncodableMap& map, double tempoBpm)
{
    // Everything is worked out in a private state before publishing, so the audio thread meets it
    // complete and does no parsing or region choice.
    auto state = std::make_shared<PendingState>();
    state->rawNotes = notes;
    const auto count = std::min(notes.size(), static_cast<std::size_t>(maximumNotes));
    state->notes.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& in = notes[i];
        MidiClipNote note;
        note.id = in.id;
        note.pitch = std::clamp(in.pitch, 0, 127);
        // The comparisons are written so that NaN fails them: a NaN start becomes 0 and a NaN
        // length becomes the minimum.
        note.startBeat = in.startBeat > 0.0 ? in.startBeat : 0.0;
        note.lengthBeats = in.lengthBeats >= minimumLengthBeats ? in.lengthBeats : minimumLengthBeats;
        note.velocity = tramelo::finiteClamp(in.velocity, 0.0, 1.0, 0.0);
        state->notes.push_back(note);
    }

    const auto id = instrumentId.toStdString();
    state->instrumentId = instrumentId;
    state->instrumentName = instrumentName;
    state->drumMap = isDrumKitInstrument(id);
    // Kept above 0 because processBlock divides 60 by it to get the seconds per beat.
    state->sourceTempoBpm = tramelo::finiteClamp(tempoBpm, 1.0, 400.0, 120.0);

    // Without an asset path or a parsed definition, sampled stays null and the instrument is
    // synthesised.
    if (const auto path = sampledAssetPathForInstrument(id); ! path.empty())
        if (const auto definition = parseSfzDefinition(path))
            state->sampled = prepareSampledDefinitionForNotes(definition, sampledNotesOf(notes), state->drumMap);
    // Records whether the map sets these times itself. If it does, its time replaces the one each
    // region brings.
    state->attackOverride = hasParamKey(map, "attackMs");
    state->releaseOverride = hasParamKey(map, "releaseMs");
    state->params = instrumentParamsFor(id, instrumentName.toStdString());
    const bool hasRegions = state->sampled != nullptr && ! state->sampled->regions.empty();
    // Defaults for a sampled instrument go in before the parameter map is applied, so that the
    // map's values win. The order matters: done afterwards, these lines would overwrite what the
    // map has set.
    if (hasRegions)
    {
        state->params.kind = InstrumentVoiceKind::sampled;
        state->params.attackMs = state->sampled->defaultAttackSeconds * 1000.0;
        state->params.releaseMs = state->sampled->defaultReleaseSeconds * 1000.0;
        state->params.outputGain = 0.72;
        state->params.drive = 0.0;
        state->params.noise = 0.0;
    }
    state->params.applyParamMap(map);
    // Decided after the map has been applied, from the voice kind that then stands. An instrument
    // with regions can thus still be rendered as a synthesiser.
    state->sampledMode = hasRegions && state->params.kind == InstrumentVoiceKind::sampled;

    // Region choice depends only on the content (the note index makes rotation
    // and random choice repeatable), so it is made once here, not per block.
    state->plans.resize(state->notes.size());
    // plans[i] belongs to notes[i]. An unplayable note keeps its place with playable false, or the
    // later plans would slip to the wrong notes.
    for (std::size_t i = 0; i < state->notes.size(); ++i)
    {
        const auto& note = state->notes[i];
        auto& plan = state->plans[i];
        if (! state->sampledMode)
        {
            plan.key = note.pitch;
            continue;
        }
        // The drum fold comes before the region choice and the key range test, so both judge the
        // key that will sound.
        plan.key = remapGmDrumNote(state->drumMap, note.pitch);
        const auto* region = chooseSampledRegion(*state->sampled, plan.key, sampledVelocity(note.velocity),
                                                 static_cast<int>(i));
        // At least two decoded frames and a key inside the instrument's range are needed; the
        // window is worked out only for notes that pass.
        plan.playable = region != nullptr && region->decoded != nullptr && region->decoded->numFrames() >= 2
                     && insideKeyRange(state->params, plan.key);
        if (plan.playable)
            plan.window = applySamplerParamsToRegion(*region, state->params, plan.key);
    }
    // renderClipNotes adds at most one entry per note, so this room spares the audio thread an
    // allocation.
    state->active.reserve(state->notes.size());
    // One slot per region, filled by buildSampledVoiceTrigger when a preview needs a sample that
    // was not decoded with the content.
    if (state->sampled != nullptr)
        state->previewSamples.resize(state->sampled->regions.size());

    // Numbering and publishing happen under one lock, so a state published later by this processor
    // also has the higher generation. Numbers start at 1, which leaves 0 free to mean that nothing
    // is adopted.
    const std::lock_guard lock(publishLock);
    state->generation = contentGenerations.fetch_add(1, std::memory_order_relaxed) + 1;
    published.publish(std::move(state), blockCount);
    const auto oldestInUse = oldestGenerationInUse.load(std::memory_order_acquire);
    // A retired state must also be older than everything the audio thread reads. With generation 9
    // adopted and a voice still on 7, the oldest in use is 7: state 6 passes this test, while 7
    // and 8 are kept.
    published.collect(blockCount.load(std::memory_order_acquire), [oldestInUse](const std::shared_ptr<const PendingState>& retired) {
        return retired->generation < oldestInUse;
    });
}

// Hands out shared ownership, so the caller's state stays alive even if it is replaced meanwhile.
std::shared_ptr<const TimelineMidiClipProcessor::PendingState> TimelineMidiClipProcessor::publishedState() const
{
    return published.load();
}

// False means the preview should not sound: no content, a key out of range, or no usable region or
// sample. True with hasSample still false means there are no sampled regions. The trigger is
// emptied first, so a failure leaves nothing of an earlier note in it.
bool TimelineMidiClipProcessor::buildSampledVoiceTrigger(int pitch, double velocity, SampledVoiceTrigger& trigger)
{
    trigger = {};
    const auto state = publishedState();
    if (state == nullptr)
        return false;
    if (state->sampled == nullptr || state->sampled->regions.empty())
        return true;
    const int key = remapGmDrumNote(state->drumMap, pitch);
    if (! insideKeyRange(state->params, key))
        return false;
    // Plays the part the note index has for clip notes: it moves on with each preview, so region
    // rotation does too.
    const auto noteIndex = previewNoteCounter.fetch_add(1, std::memory_order_acq_rel);
    const auto* region = chooseSampledRegion(*state->sampled, key, sampledVelocity(velocity), static_cast<int>(noteIndex));
    if (region == nullptr || isTextBlank(region->samplePath))
        return false;
    auto sample = region->decoded;
    // Decoding here runs off the audio thread, and only if confinedSampleFile yields a file for
    // the region.
    if (sample == nullptr && ! confinedSampleFile(*state->sampled, *region).empty())
    {
        // Kept by the state, so that the voice's sample lives as long as the content.
        const auto slot = static_cast<std::size_t>(region - state->sampled->regions.data());
        // Held through the decoding, so two previews of one region do not both decode it.
        const std::lock_guard lock(state->previewSampleLock);
        // A decode that gave null leaves the slot null, and the next preview tries again.
        auto& kept = state->previewSamples[slot];
        if (kept == nullptr)
            kept = decodeSampledSample(region->samplePath);
        sample = kept;
    }
    if (sample == nullptr || sample->numFrames() < 2)
        return false;
    // The published region is shared and stays unchanged; the sample is attached to a copy, so the
    // window is worked out with the sample in place.
    SampledRegion copy = *region;
    copy.decoded = sample;
    const auto window = applySamplerParamsToRegion(copy, state->params, key);
    if (window.decoded == nullptr || window.decoded->numFrames() < 2)
        return false;
    trigger.hasSample = true;
    trigger.playPitch = key;
    // A plain pointer, kept valid by the state, which owns the sample through its region or its
    // preview slot. The generation beside it lets the audio thread recognise a state that may be
    // gone.
    trigger.sample = sample.get();
    trigger.contentGeneration = state->generation;
    trigger.keyCenter = window.pitchKeyCenter;
    trigger.gain = window.gain;
    trigger.attackSeconds = window.attackSeconds;
    trigger.releaseSeconds = window.releaseSeconds;
    trigger.keytrackCents = window.pitchKeytrackCents;
    trigger.transposeSemitones = window.transposeSemitones;
    trigger.startFrame = window.offsetFrames;
    trigger.endFrame = window.endFrameExclusive;
    trigger.oneShot = window.oneShot;
    return true;
}

// ---- Preview queue --------------------------------------------------------

bool TimelineMidiClipProcessor::pushSampledVoiceEvent(bool noteOn, int channel, int pitch, double velocity,
                                                      SampledVoiceTrigger trigger)
{
    PreviewNoteEvent event;
    event.noteOn = noteOn;
    // A channel of 0 or less becomes 1 and one above 16 becomes 16. The same limits apply to
    // note-ons and note-offs, so a pair still matches after limiting.
    event.channel = channel <= 0 ? 1 : std::min(channel, 16);
    event.pitch = std::clamp(pitch, 0, 127);
    event.velocity = static_cast<float>(tramelo::finiteClamp(velocity, 0.0, 1.0, 0.0));
    event.trigger = std::move(trigger);
    // The release test, channel and key are taken out first, since the event is moved from in the
    // call to push.
    const bool release = OwedPreviewReleases::isRelease(event.noteOn, event.velocity);
    const int eventChannel = event.channel;
    const int key = event.pitch;
    return owedReleases.push(queue, std::move(event), release, eventChannel, key);
}

// Publishes the lowest generation that the adopted content or a sampled voice still reads. With
// neither, it is the largest number, which holds no state back. Synthesised voices have no sample
// and do not count.
void TimelineMidiClipProcessor::reportGenerationsInUse() noexcept
{
    auto oldest = adopted != nullptr ? adopted->generation : std::numeric_limits<std::uint64_t>::max();
    for (const auto& voice : previewVoices)
        if (voice.sample != nullptr)
            oldest = std::min(oldest, voice.contentGeneration);
    // Release order pairs with the acquire load in setClipContent: whoever sees the new number
    // also sees that the audio thread has moved off the older states.
    oldestGenerationInUse.store(oldest, std::memory_order_release);
}

// Owed releases go together with the queued events they belong to. The callers here also remove
// the preview voices, so none is left held, waiting for a dropped release.
void TimelineMidiClipProcessor::discardQueuedEvents() noexcept
{
    queue.drain();
    owedReleases.forget();
}

void TimelineMidiClipProcessor::removeAllPreviewVoices() noexcept
{
    // clear keeps the reserved capacity, so later voices still need no allocation.
    previewVoices.clear();
    notePreviewVoicesChanged();
}

// ---- Audio thread -----------------------------------------------------------

void TimelineMidiClipProcessor::reset()
{
    discardQueuedEvents();
    pendingFlags.store(0, std::memory_order_relaxed);
    removeAllPreviewVoices();
    noteStarted.reset();
    // Reported right after it is dropped, and after the voices are gone, so the number then holds
    // no content back.
    adopted = nullptr;
    reportGenerationsInUse();
    drumMap = false;
    sourceTempoBpm = 120.0;
    attackOverride = false;
    releaseOverride = false;
    previewNoteCounter.store(0, std::memory_order_relaxed);
    // Makes the next playing block resynchronise instead of going on from the old position.
    expectedBlockStart = std::numeric_limits<double>::quiet_NaN();
    wasPlaying.store(false, std::memory_order_relaxed);
}

void TimelineMidiClipProcessor::adoptPendingState() noexcept
{
    const auto* next = published.read();
    // The usual case: nothing published or nothing new. The marks of started notes must then
    // survive, or sounding notes would be cut at each block.
    if (next == nullptr || next == adopted)
        return;
    adopted = next;
    params = next->params;
    drumMap = next->drumMap;
    attackOverride = next->attackOverride;
    releaseOverride = next->releaseOverride;
    sourceTempoBpm = next->sourceTempoBpm;
    // The marks are indices into the old note list. With them cleared, a new note whose start has
    // already passed stays silent until its start is played again.
    noteStarted.reset();
}

void TimelineMidiClipProcessor::applyPendingFlags() noexcept
{
    // Read and cleared in one step, so a flag set after this point waits for the next block and is
    // not lost.
    const auto flags = pendingFlags.exchange(0, std::memory_order_acq_rel);
    if (flags == 0)
        return;
    discardQueuedEvents();
    removeAllPreviewVoices();
    // Other flags leave the marks of started notes alone: clip notes that are sounding go on while
    // the previews stop.
    if ((flags & PendingFlagSilencePreviews) != 0 && (flags & PendingFlagForgetStartedNotes) != 0)
        noteStarted.reset();
}

void TimelineMidiClipProcessor::drainPreviewEvents(const BlockConstants& k) noexcept
{
    const auto ending = [this, &k](int channel, int pitch) noexcept { releasePreviewVoice(channel, pitch, k); };
    int drained = 0;
    // The queue is emptied into a fixed buffer before any event is handled, at most one queue's
    // worth per block. The positions are kept for settling owed releases in order.
    while (drained < previewQueueCapacity
           && queue.pop(drainBuffer[static_cast<std::size_t>(drained)], drainPositions[static_cast<std::size_t>(drained)]))
        ++drained;

    for (int e = 0; e < drained; ++e)
    {
        auto& event = drainBuffer[static_cast<std::size_t>(e)];
        // Settled before the event itself: releasePreviewVoice picks the newest voice of the key,
        // so a release owed to an earlier note could otherwise end the one this event adds.
        owedReleases.settleAhead(event.channel, event.pitch, drainPositions[static_cast<std::size_t>(e)], ending);
        // A note-on with velocity 0 is a note-off, as MIDI has it; the test also sends a NaN
        // velocity that way.
        if (! event.noteOn || ! (event.velocity > 0.0f))
        {
            releasePreviewVoice(event.channel, event.pitch, k);
            continue;
        }

        PreviewVoice voice;
        voice.channel = event.channel <= 0 ? 1 : std::min(event.channel, 16);
        voice.pitch = std::clamp(event.pitch, 0, 127);
        voice.velocity = std::min(1.0, static_cast<double>(event.velocity));
        // Depends on velocity, pitch and channel alone, so the same key struck equally hard
        // repeats its noise: velocity 0.8, pitch 60 and channel 1 give 800 + 5820 + 29 = 6649.
        voice.seed = static_cast<std::uint32_t>(std::lround(voice.velocity * 1000.0))
                   + static_cast<std::uint32_t>(voice.pitch) * 97u + static_cast<std::uint32_t>(voice.channel) * 29u;
        if (k.sampledMode)
        {
            const auto& trigger = event.trigger;
            // A trigger of replaced content may point into a state already freed.
            const auto playing = adopted != nullptr ? adopted->generation : 0;
            // The generation is tested before the sample is touched, and that order must stay.
            // With generation 7 adopted, a trigger of 6 is dropped unread, while 7 plays, and so
            // does 8, built from content published but not yet adopted.
            if (! trigger.hasSample || trigger.sample == nullptr || trigger.contentGeneration < playing
                || trigger.sample->numFrames() < 2)
                continue;
            voice.playPitch = trigger.playPitch;
            voice.window.decoded = trigger.sample;
            voice.window.pitchKeyCenter = trigger.keyCenter;
            voice.window.gain = trigger.gain;
            voice.window.attackSeconds = trigger.attackSeconds;
            voice.window.releaseSeconds = trigger.releaseSeconds;
            voice.window.pitchKeytrackCents = trigger.keytrackCents;
            voice.window.transposeSemitones = trigger.transposeSemitones;
            voice.window.offsetFrames = trigger.startFrame;
            voice.window.endFrameExclusive = trigger.endFrame;
            voice.window.oneShot = trigger.oneShot;
            // This pointer marks the voice as sampled, and its generation keeps the owning content
            // from being freed while the voice lives.
            voice.sample = trigger.sample;
            voice.contentGeneration = trigger.contentGeneration;
        }
        else
        {
            voice.window.attackSeconds = 0.005;
            voice.window.releaseSeconds = 0.35;
        }
        // The oldest voice is stolen, held or released.
        if (previewVoices.size() >= static_cast<std::size_t>(maximumPreviewVoices))
        {
            // Leaves one place free below the limit, so the push that follows stays within the
            // reserved room. Voices are kept in order of arrival, which puts the oldest at the
            // front.
            const auto excess = previewVoices.size() - (maximumPreviewVoices - 1);
            previewVoices.erase(previewVoices.begin(), previewVoices.begin() + static_cast<std::ptrdiff_t>(excess));
        }
        previewVoices.push_back(std::move(voice));
    }
    // Told once after all events, whatever mixture of starts and releases they were.
    notePreviewVoicesChanged();
    owedReleases.settleDrained(queue.nextPopPosition(), ending);
}

// Ends one voice: the newest on this channel and key that is not yet released. Two strikes of a
// key therefore need two releases. The played key is compared, not the one after the drum fold, as
// the note-off carries the former.
void TimelineMidiClipProcessor::releasePreviewVoice(int channel, int pitch, const BlockConstants& k) noexcept
{
    for (auto voice = previewVoices.rbegin(); voice != previewVoices.rend(); ++voice)
    {
        if (voice->channel != channel || voice->pitch != pitch || voice->released || voice->releaseOwed)
            continue;
        // A one-shot ignores the key's release and plays on; renderPreviewVoices releases it when
        // its sample has played through.
        if (voice->window.oneShot)
        {
            voice->releaseOwed = true;
            break;
        }
        const bool sampledVoice = k.sampledMode && voice->sample != nullptr;
        const double attack = sampledVoice && ! attackOverride ? voice->window.attackSeconds : k.attack;
        voice->released = true;
        voice->releaseElapsedSeconds = 0.0;
        // The level reached is kept and the release falls from there. A key let go halfway through
        // its attack fades from that level and does not jump to the sustain first.
        voice->releaseStartLevel = adsEnvelope(voice->ageSeconds, attack, k.decay, k.sustain);
        voice->releaseStartProgress = heldPreviewProgress(voice->ageSeconds, attack);
        break;
    }
}

TimelineMidiClipProcessor::SampleClock TimelineMidiClipProcessor::advanceClock(double spanStart, int spanLength,
                                                                                double sampleRate, bool playing,
                                                                                bool firstSpan) noexcept
{
    // While stopped, the started marks are dropped and the playing flag is cleared, so the next
    // start resynchronises and does not resume notes from their middle.
    if (! playing)
    {
        if (firstSpan)
            wasPlaying.exchange(false, std::memory_order_acq_rel);
        expectedBlockStart = spanStart;
        noteStarted.reset();
        return { spanStart, 0 };
    }
    // A loop wrap inside the block is a jump like any other: it resynchronises.
    const bool was = firstSpan ? wasPlaying.exchange(true, std::memory_order_acq_rel) : true;
    // At 48000 Hz four samples are 0.083 ms, so 2 ms applies; the sample count takes over only
    // below 2000 Hz.
    const double tolerance = std::max(0.002, 4.0 / sampleRate);
    const double c = expectedBlockStart;
    // Small deviations are taken as jitter and the clip's own clock carries on: expected 1.000 s,
    // a span at 1.0015 s continues and one at 1.010 s is a jump.
    const bool resync = ! std::isfinite(c) || ! was || std::abs(spanStart - c) > tolerance;
    if (resync)
    {
        clipClock = { spanStart, 0 };
        // After a jump, notes that began before the new position stay silent, since their marks
        // are gone.
        noteStarted.reset();
    }
    else if (sampleRate != clipClockRate)
    {
        // Samples counted at another rate: go on from where the clock had
        // reached, so that a rate change neither moves nor cuts the notes.
        clipClock = { c, 0 };
    }
    clipClockRate = sampleRate;
    // Copied before the count advances, so the caller gets the clock at the span's start. Counting
    // whole samples from a fixed base keeps rounding errors from adding up over long playback.
    const auto span = clipClock;
    clipClock.samples += spanLength;
    expectedBlockStart = clipClock.at(0, sampleRate);
    return span;
}

void TimelineMidiClipProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    blockCount.fetch_add(1, std::memory_order_acq_rel);
    buffer.clear();
    // Flags come before adoption and the report, so voices they remove no longer hold back old
    // content.
    applyPendingFlags();
    // Adopted on every block, muted or not: a replaced state is freed once
    // 16 blocks have begun and no voice reads it, and by then nothing here
    // may still point into it.
    adoptPendingState();
    reportGenerationsInUse();
    if (muted.load(std::memory_order_relaxed))
    {
        // A muted clip holds no preview voices: keys played on it meanwhile
        // would otherwise all sound at once when it is unmuted.
        discardQueuedEvents();
        removeAllPreviewVoices();
        return;
    }
    if (links.clock == nullptr || links.sampleRate == nullptr)
        return;
    BlockConstants k;
    k.sampleRate = links.sampleRate->load(std::memory_order_relaxed);
    if (! (k.sampleRate > 0.0))
        return;
    // Without a playing flag the transport is taken to be running.
    const bool playing = links.playing == nullptr || links.playing->load(std::memory_order_relaxed);
    const int n = buffer.getNumSamples();
    if (n < 1 || buffer.getNumChannels() < 1)
        return;

    k.state = adopted;
    k.sampledMode = adopted != nullptr && adopted->sampledMode;
    k.granular = params.granularMode >= 0.5;
    k.attack = std::max(params.attackMs / 1000.0, 0.0);
    k.decay = std::max(params.decayMs / 1000.0, 0.0);
    k.sustain = std::clamp(params.sustainLevel, 0.0, 1.0);
    k.release = std::max(params.releaseMs / 1000.0, 0.0);
    // Raises the drive setting to a factor of at least 1 for settings from 0 up: at 0.5 a bass
    // gets 2.5 and other synthesised kinds 3.5. Samples are left undriven.
    k.driveFactor = k.sampledMode ? 1.0 : (params.kind == InstrumentVoiceKind::bass ? 3.0 : 5.0) * params.drive + 1.0;
    k.outputGain = params.outputGain;
    k.stereoWidth = params.stereoWidth;
    k.tempoRatio = std::clamp(mix.tempoRatio.load(std::memory_order_relaxed), 0.05, 20.0);
    k.secondsPerBeat = 60.0 / std::clamp(sourceTempoBpm, 1.0, 400.0);
    k.pitchSemitones = mix.pitchSemitones.load(std::memory_order_relaxed);
    // A ratio of 2 plays notes an octave higher, 12 * log2(2) = 12, unless pitch is preserved.
    k.stretchSemitones = mix.preservePitch.load(std::memory_order_relaxed) ? 0.0 : 12.0 * std::log2(k.tempoRatio);
    k.placement = getTimeline();
    const double clipStart = k.placement.startSeconds;
    const double clipEnd = clipStart + k.placement.lengthSeconds;

    // Runs after the constants are set, because releasing a voice reads the envelope times. It
    // does not depend on the transport, so previews sound while it stands.
    drainPreviewEvents(k);

    const bool clipNotes = playing && adopted != nullptr && ! adopted->notes.empty();
    bool firstSpan = true;
    links.clock->forEachSpan(n, [&](int offset, int length, double spanStart) {
        // Called for all spans, even those outside the clip: a skipped one would leave the clock
        // behind and look like a jump.
        const auto clock = advanceClock(spanStart, length, k.sampleRate, playing, firstSpan);
        firstSpan = false;
        const double c = clock.at(0, k.sampleRate);
        if (clipNotes && clock.at(length, k.sampleRate) > clipStart && c < clipEnd)
            renderClipNotes(buffer, offset, length, clock, k);
    });

    // Previews follow their own age and not the timeline, so they are rendered once over the whole
    // block, whatever its spans.
    if (! previewVoices.empty())
        renderPreviewVoices(buffer, k);
    // A standing transport's blocks all play the same instant: they carry on from one another.
    const auto& clock = *links.clock;
    // The block's end time comes from its last span: with 512 samples and a last span that begins
    // at sample 200 at 0 s after a loop wrap, 312 samples at 48000 Hz give 0.0065 s. A span count
    // of 0 is read as 1 to keep the index valid.
    const auto& lastSpan = clock.spans[static_cast<std::size_t>(std::max(clock.spanCount, 1) - 1)];
    const double endSeconds = clock.moving ? lastSpan.startSeconds + (n - lastSpan.startSample) / k.sampleRate
                                           : clock.blockStartSeconds();
    const ClipMixRun run { links.retireEpochOr(blockCount), 0, n, clock.blockStartSeconds(), endSeconds };
    levelRamp.apply(buffer, mix.gain.load(std::memory_order_relaxed), mix.pan.load(std::memory_order_relaxed),
                    mix.extraGainLinear.load(std::memory_order_relaxed), run, k.sampleRate);
}

// Works in two steps: it first collects the notes that sound in this span, with their constants,
// then renders them in chunks. Times in samples count from the span's start; offset is added only
// when writing to the buffer.
void TimelineMidiClipProcessor::renderClipNotes(juce::AudioBuffer<float>& buffer, int offset, int length,
                                                SampleClock clock, const BlockConstants& k) noexcept
{
    const double sr = k.sampleRate;
    const double g = k.tempoRatio;
    const double c = clock.at(0, sr);
    const auto sampleAt = [&](double seconds) {
        return static_cast<int>(
            tramelo::finiteClamp(firstSampleAtOrAfter(seconds, c, sr), 0.0, static_cast<double>(length), 0.0));
    };
    const auto& where = k.placement;
    const int first = sampleAt(where.startSeconds);
    const int count = sampleAt(where.startSeconds + where.lengthSeconds) - first;
    if (count <= 0)
        return;
    const double t0 = clock.at(first, sr);
    // If the clip starts in this span, its first clip time is the offset itself, free of rounding.
    const double blockStartClip = c <= where.startSeconds ? where.inFileOffsetSeconds
                                                          : where.inFileOffsetSeconds + (t0 - where.startSeconds) * g;
    const double blockEndClip = where.inFileOffsetSeconds + (clock.at(first + count, sr) - where.startSeconds) * g;

    const auto& state = *k.state;
    auto& active = state.active;
    // Scratch space that lives in the content for its reserved capacity and is refilled for each
    // span.
    active.clear();
    const auto noteCount = std::min(state.notes.size(), static_cast<std::size_t>(maximumNotes));
    for (std::size_t i = 0; i < noteCount; ++i)
    {
        const auto& plan = state.plans[i];
        if (! plan.playable)
            continue;
        const auto& note = state.notes[i];
        const double rel = k.sampledMode && ! releaseOverride ? std::max(plan.window.releaseSeconds, 0.0) : k.release;
        const double noteStart = k.secondsPerBeat * note.startBeat;
        double held = std::max(k.secondsPerBeat * note.lengthBeats, 0.001);
        const double playPitch = plan.key + k.pitchSemitones + k.stretchSemitones;
        // A one-shot is held until its sample has played through, however short the note. The
        // playing time is in real seconds, so a 2 s sample at a tempo ratio of 2 lasts 4 clip
        // seconds.
        if (k.sampledMode && plan.window.oneShot)
            held = std::max(held, sampledRegionPlaybackSeconds(plan.window, playPitch, sr) * g);
        // The release is in real seconds and is converted too: start 1.0, held 0.5, release 0.2
        // and a ratio of 2 end at 1.9.
        const double noteEnd = noteStart + held + rel * g;
        if (blockStartClip >= noteEnd)
        {
            // A note that is over gives up its mark, so that it sounds again only when its start
            // is played again.
            noteStarted.reset(i);
            continue;
        }
        // Counted in samples, as the clip's own start is: compared in clip
        // time, a note on a sample could fall a hair past it and start a
        // sample late, or past the start of playback and stay silent.
        const double onset = firstSampleAtOrAfter(where.timelineSecondsOf(noteStart, g), c, sr);
        if (! (onset < first + count))
            continue;
        // A note whose start lies before the point where playback began or
        // resumed stays silent; it is not started late.
        if (onset >= first)
            noteStarted.set(i);
        else if (! noteStarted.test(i))
            continue;

        ActiveNote a;
        a.noteIndex = static_cast<std::int32_t>(i);
        // A note carried over from an earlier span has its onset before this one and sounds from
        // the first sample.
        a.firstSample = static_cast<int>(std::max(onset, static_cast<double>(first)));
        a.startClipSeconds = noteStart;
        a.heldClipSeconds = held;
        a.endClipSeconds = noteEnd;
        a.attackSeconds = k.sampledMode && ! attackOverride ? std::max(plan.window.attackSeconds, 0.0) : k.attack;
        a.releaseSeconds = rel;
        a.playPitch = playPitch;
        a.frequency = noteFrequency(playPitch);
        a.velocity = std::clamp(note.velocity, 0.0, 1.0);
        // The place in the stereo image follows from pitch and start, so a note keeps it from
        // block to block. The limit of 0.95 leaves the quieter side a gain of about 0.16.
        const double p = std::clamp(std::sin(note.pitch * 0.23 + note.startBeat * 0.9) * k.stereoWidth, -0.95, 0.95);
        a.leftGain = balanceGain(1.0 - p);
        a.rightGain = balanceGain(1.0 + p);
        // Seeds are built from the note alone, so its noise or grains repeat on each playing and
        // do not change from span to span.
        if (k.sampledMode)
            a.seedBase = static_cast<std::uint32_t>(note.pitch) * 997u + 7919u * wrappedSeed(note.startBeat);
        else
        {
            a.seedBase = static_cast<std::uint32_t>(note.pitch) * 97u + 13u * wrappedSeed(2000.0 * note.startBeat);
            a.voice = prepareSynthVoice(params, plan.key, a.frequency, sr);
        }
        active.push_back(a);
    }

    // Voice by voice over chunks of the span, so that each voice's constants
    // are worked out once; every sample still sums its voices in note order.
    constexpr int chunk = 256;
    std::array<double, chunk> clipTimes;
    std::array<double, chunk> lefts;
    std::array<double, chunk> rights;
    std::array<double, chunk> voiceTimes;
    std::array<double, chunk> voiceEnvelopes;
    std::array<double, chunk> voiceProgress;
    std::array<std::uint32_t, chunk> voiceSeeds;
    std::array<double, chunk> voiceSamples;
    for (int from = first; from < first + count; from += chunk)
    {
        // The last chunk takes what is left: 600 samples make chunks of 256, 256 and 88.
        const int m = std::min(chunk, first + count - from);
        for (int j = 0; j < m; ++j)
        {
            // Every sample from `first` on lies at or after the clip's start,
            // the first one perhaps a rounding residue before it: its clip
            // time is then the offset itself, or a note there would start a
            // sample late.
            clipTimes[static_cast<std::size_t>(j)] =
                where.inFileOffsetSeconds + std::max(clock.at(from + j, sr) - where.startSeconds, 0.0) * g;
            lefts[static_cast<std::size_t>(j)] = 0.0;
            rights[static_cast<std::size_t>(j)] = 0.0;
        }
        for (const auto& a : active)
        {
            const double heldReal = a.heldClipSeconds / g;
            // The level at the end of the hold, from which the release falls. A note shorter than
            // its attack thus fades from where it had got to.
            const double releaseFrom = adsEnvelope(heldReal, a.attackSeconds, k.decay, k.sustain);
            const double span = std::max(heldReal + a.releaseSeconds, 0.001);
            const auto& plan = state.plans[static_cast<std::size_t>(a.noteIndex)];
            // The voice's time and envelope at each sample of the chunk; an
            // envelope of 0 where it is silent.
            int live = 0;
            // The sounding samples run from firstLive up to live. These starting values mean an
            // empty run, which is skipped below.
            int firstLive = m;
            for (int j = 0; j < m; ++j)
            {
                const auto at = static_cast<std::size_t>(j);
                const double clipTime = clipTimes[at];
                double env = 0.0;
                // A note sounds from its first sample on. That sample may lie
                // a hair before the note's time; it then plays the note's start.
                const double tReal = std::max((clipTime - a.startClipSeconds) / g, 0.0);
                if (from + j >= a.firstSample && clipTime < a.endClipSeconds)
                {
                    // With 0.5 s held and a release of 0.2 s, the time 0.6 s gives half of
                    // releaseFrom. A release of 0 leaves the envelope at 0, so the note stops at
                    // once.
                    if (tReal < heldReal)
                        env = adsEnvelope(tReal, a.attackSeconds, k.decay, k.sustain);
                    else if (a.releaseSeconds > 0.0)
                        env = (1.0 - (tReal - heldReal) / a.releaseSeconds) * releaseFrom;
                }
                voiceTimes[at] = tReal;
                voiceEnvelopes[at] = env;
                if (env > 0.0)
                {
                    firstLive = std::min(firstLive, j);
                    live = j + 1;
                }
            }
            if (firstLive >= live)
                continue;
            if (k.sampledMode)
            {
                for (int j = firstLive; j < live; ++j)
                {
                    const auto at = static_cast<std::size_t>(j);
                    const double env = voiceEnvelopes[at];
                    // Still tested here, since the run's bounds do not rule out a silent sample
                    // between them.
                    if (! (env > 0.0))
                        continue;
                    const double tReal = voiceTimes[at];
                    const auto frame = k.granular
                                         ? renderGranularFrame(plan.window, params, a.playPitch, tReal, sr, a.seedBase)
                                         : renderSampledFrame(plan.window, params, a.playPitch, tReal, sr);
                    if (! frame.produced)
                        continue;
                    // Samples bring their own left and right, so the note's pan gains are not
                    // applied to them.
                    const auto w = static_cast<float>(a.velocity * env * k.outputGain * plan.window.gain);
                    lefts[at] += frame.left * w;
                    rights[at] += frame.right * w;
                }
                continue;
            }
            for (int j = firstLive; j < live; ++j)
            {
                const auto at = static_cast<std::size_t>(j);
                voiceProgress[at] = std::clamp(voiceTimes[at] / span, 0.0, 1.0);
                // The sample's number within the note is added to the seed base, so noise differs
                // from sample to sample but does not depend on where chunks begin.
                voiceSeeds[at] = wrappedSeed(voice_math::floorOf(voiceTimes[at] * sr)) + a.seedBase;
            }
            // All arrays are shifted by the same amount, so element 0 of each belongs to the first
            // sounding sample.
            const auto runStart = static_cast<std::size_t>(firstLive);
            renderSynthVoiceSamples(a.voice, voiceTimes.data() + runStart, voiceProgress.data() + runStart,
                                    voiceEnvelopes.data() + runStart, voiceSeeds.data() + runStart, live - firstLive,
                                    k.driveFactor, voiceSamples.data() + runStart);
            for (int j = firstLive; j < live; ++j)
            {
                const auto at = static_cast<std::size_t>(j);
                const double env = voiceEnvelopes[at];
                if (! (env > 0.0))
                    continue;
                const double y = voiceSamples[at] * env * a.velocity * k.outputGain;
                lefts[at] += a.leftGain * y;
                rights[at] += a.rightGain * y;
            }
        }
        // The voices are summed before addFrame limits them, so the limit acts on the mix of clip
        // notes and not on single voices.
        for (int j = 0; j < m; ++j)
            addFrame(buffer, offset + from + j, lefts[static_cast<std::size_t>(j)], rights[static_cast<std::size_t>(j)]);
    }

    // Cleared only after the last chunk. A note that ends within this span has then sounded in
    // full, and its mark is free for its next start.
    for (const auto& a : active)
        if (blockEndClip >= a.endClipSeconds)
            noteStarted.reset(static_cast<std::size_t>(a.noteIndex));
}

void TimelineMidiClipProcessor::renderPreviewVoices(juce::AudioBuffer<float>& buffer, const BlockConstants& k) noexcept
{
    const double sr = k.sampleRate;
    const double step = 1.0 / sr;
    const int n = buffer.getNumSamples();
    const auto attackOf = [&](const PreviewVoice& v, bool sampledVoice) {
        return sampledVoice && ! attackOverride ? std::max(v.window.attackSeconds, 0.0) : k.attack;
    };
    const auto releaseOf = [&](const PreviewVoice& v, bool sampledVoice) {
        return sampledVoice && ! releaseOverride ? std::max(v.window.releaseSeconds, 0.0) : k.release;
    };
    // Done anew for each block, as the pitch setting may have moved. The test is the one used
    // below for rendering: a voice with a sample is synthesised too if the content adopted since
    // is not sampled.
    for (auto& v : previewVoices)
        if (! (k.sampledMode && v.sample != nullptr))
            v.voice = prepareSynthVoice(params, v.pitch, noteFrequency(v.pitch + k.pitchSemitones), sr);
    // Voice by voice over chunks of the block, as clip notes are rendered.
    constexpr int chunk = 256;
    std::array<double, chunk> lefts;
    std::array<double, chunk> rights;
    for (int from = 0; from < n; from += chunk)
    {
        const int m = std::min(chunk, n - from);
        std::fill_n(lefts.begin(), m, 0.0);
        std::fill_n(rights.begin(), m, 0.0);
        for (auto& v : previewVoices)
        {
            const bool sampledVoice = k.sampledMode && v.sample != nullptr;
            const double attack = attackOf(v, sampledVoice);
            const double release = releaseOf(v, sampledVoice);
            const double pan = std::clamp(std::sin(v.channel * 0.37 + v.pitch * 0.23) * k.stereoWidth, -0.95, 0.95);
            const double leftGain = balanceGain(1.0 - pan);
            const double rightGain = balanceGain(1.0 + pan);
            // Only needed once the key is up. The age is compared with the region's playing time
            // at the current pitch.
            const double oneShotSeconds =
                v.releaseOwed ? sampledRegionPlaybackSeconds(v.window, v.playPitch + k.pitchSemitones, sr) : 0.0;
            for (int j = 0; j < m; ++j)
            {
                // The owed release falls due when the sample has played through; from here the
                // voice fades like any other.
                if (v.releaseOwed && ! v.released && v.ageSeconds >= oneShotSeconds)
                {
                    v.released = true;
                    v.releaseElapsedSeconds = 0.0;
                    v.releaseStartLevel = adsEnvelope(v.ageSeconds, attack, k.decay, k.sustain);
                }
                double env = 0.0;
                if (! v.released)
                    env = adsEnvelope(v.ageSeconds, attack, k.decay, k.sustain);
                else if (release > 0.0)
                    env = (1.0 - v.releaseElapsedSeconds / release) * v.releaseStartLevel;
                // Time passes for a silent voice as well: its attack may begin at 0, and a release
                // must reach its end for the voice to be removed.
                if (! (env > 0.0))
                {
                    v.ageSeconds += step;
                    if (v.released)
                        v.releaseElapsedSeconds += step;
                    continue;
                }
                if (sampledVoice)
                {
                    const double pitch = v.playPitch + k.pitchSemitones;
                    const auto frame = k.granular ? renderGranularFrame(v.window, params, pitch, v.ageSeconds, sr, v.seed)
                                                  : renderSampledFrame(v.window, params, pitch, v.ageSeconds, sr);
                    if (! frame.produced)
                    {
                        // The sample ran out: the voice is silent and leaves after the block.
                        v.released = true;
                        // Setting the release as already over gives an envelope of 0 for the rest
                        // of the block and satisfies the removal test at its end.
                        v.releaseElapsedSeconds = release;
                        v.ageSeconds += step;
                        continue;
                    }
                    const auto w = static_cast<float>(v.velocity * env * k.outputGain * v.window.gain);
                    lefts[static_cast<std::size_t>(j)] += frame.left * w;
                    rights[static_cast<std::size_t>(j)] += frame.right * w;
                }
                else
                {
                    // Released, on from the note-off's progress to the end: started
                    // again from 0, the models' strike (a pluck's or a drum's burst,
                    // a bass's pitch drop) would sound again at the key's release.
                    const double progress =
                        v.released ? v.releaseStartProgress
                                         + (1.0 - v.releaseStartProgress)
                                               * std::clamp(v.releaseElapsedSeconds / release, 0.0, 1.0)
                                   : heldPreviewProgress(v.ageSeconds, attack);
                    const std::uint32_t seed = wrappedSeed(std::floor(v.ageSeconds * sr)) + v.seed;
                    const float x = renderSynthVoiceSample(v.voice, v.ageSeconds, progress, env, seed);
                    // tanh limits the driven signal before the envelope scales it, so more drive
                    // changes the tone but not the shape of the fade.
                    const double y = voice_math::tanhOf(x * k.driveFactor) * env * v.velocity * k.outputGain;
                    lefts[static_cast<std::size_t>(j)] += leftGain * y;
                    rights[static_cast<std::size_t>(j)] += rightGain * y;
                }
                v.ageSeconds += step;
                if (v.released)
                    v.releaseElapsedSeconds += step;
            }
        }
        for (int j = 0; j < m; ++j)
            addFrame(buffer, from + j, lefts[static_cast<std::size_t>(j)], rights[static_cast<std::size_t>(j)]);
    }

    // Removal waits until the whole block is rendered, as the loops above walk this list once per
    // chunk. The remaining voices keep their order, on which stealing the oldest relies.
    std::erase_if(previewVoices, [&](const PreviewVoice& v) {
        return v.released && v.releaseElapsedSeconds >= releaseOf(v, k.sampledMode && v.sample != nullptr);
    });
    notePreviewVoicesChanged();
}

} // namespace tramelo_engine
