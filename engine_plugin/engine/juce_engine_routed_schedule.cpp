#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/engine/reserved_midi.h"
#include "engine_plugin/engine/track_input_processor.h"

namespace tramelo_engine
{
namespace
{
// A releasing instrument's stop goes into the row's scratch MIDI, reserved when prepared.
static_assert(transportStopMessageCount * (midiEventHeaderBytes + 3) <= reservedBlockMidiBytes);

// Adds a rendered clip into the row's block (a copy while the block is still clear).
void addScratch(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& scratch, int n) noexcept
{
    if (scratch.hasBeenCleared())
        return;
    const int channels = std::min(output.getNumChannels(), scratch.getNumChannels());
    for (int channel = 0; channel < channels; ++channel)
        output.addFrom(channel, 0, scratch, channel, 0, n);
}

void renderProcessorInto(juce::AudioProcessor& processor, juce::AudioBuffer<float>& output,
                         juce::AudioBuffer<float>& scratch, juce::MidiBuffer& scratchMidi, int n) noexcept
{
    if (! scratch.hasBeenCleared())
        scratch.clear();
    scratchMidi.clear();
    processor.processBlock(scratch, scratchMidi);
    addScratch(output, scratch, n);
}
} // namespace

ClipEngineLinks JuceEngine::clipEngineLinks() noexcept
{
    return { &renderClock, &renderSampleRate, &playingThisBlock, &retireEpoch, &rest };
}

void JuceEngine::renderRoutedClips(std::int32_t rowId, juce::AudioBuffer<float>& output, juce::MidiBuffer&,
                                   juce::AudioBuffer<float>& scratch, juce::MidiBuffer& scratchMidi)
{
    const int n = output.getNumSamples();
    const double rate = renderSampleRate.load(std::memory_order_relaxed);
    if (n <= 0 || scratch.getNumSamples() < n || ! (rate > 0.0))
        return;
    const auto* voice = liveRowVoice.read();
    if (voice != nullptr && (voice->rowId != rowId || voice->processor == nullptr))
        voice = nullptr;
    auto* hostedVoice = voice != nullptr ? dynamic_cast<ExternalMidiPluginClipProcessor*>(voice->processor.get())
                                         : nullptr;
    if (const auto* schedule = schedules.passRowSchedule(rowId))
    {
        const int count = schedule->collect(renderClock, rate, n, liveNotes.targetClip());
        // Every hosted-instrument clip of the row adds its MIDI (each keeps
        // its own clock, so all are asked), and each instance renders once
        // with the MIDI of the processors that share it. The row's clips
        // mostly share one; a row that resolved another plug-in keeps its
        // earlier clips on theirs.
        const auto& items = schedule->items;
        const std::size_t hostedCount = items.size() + 1;
        const auto hostedAt = [&](std::size_t i) {
            return i < items.size() ? items[i].hostedInstrumentClip : hostedVoice;
        };
        const auto sharesWith = [&](std::size_t i, const HostedInstrument* instrument) {
            const auto* hosted = hostedAt(i);
            return hosted != nullptr && hosted->getHostedInstrument().get() == instrument;
        };
        for (std::size_t i = 0; i < hostedCount; ++i)
        {
            auto* renderer = hostedAt(i);
            if (renderer == nullptr)
                continue;
            const auto* instrument = renderer->getHostedInstrument().get();
            bool rendered = false;
            for (std::size_t j = 0; j < i && ! rendered; ++j)
                rendered = sharesWith(j, instrument);
            if (rendered)
                continue;
            scratchMidi.clear();
            for (std::size_t j = i; j < hostedCount; ++j)
                if (sharesWith(j, instrument))
                    hostedAt(j)->renderAtTransport(scratchMidi, n);
            if (! scratch.hasBeenCleared())
                scratch.clear();
            // The row's clips render inside its input node, not as nodes of
            // their own: the graph's play head reaches the instance here.
            renderer->setPlayHead(&livePlayHead);
            renderer->renderRoutedBlock(scratch, scratchMidi);
            addScratch(output, scratch, n);
        }
        // Instruments whose last clip of the row went render on through the
        // release: the note-offs it owes them arrive now, and their tails play out.
        if (! schedule->releasing.empty() && ! schedule->releaseOver.load(std::memory_order_relaxed))
        {
            if (static_cast<double>(schedule->releaseSamplesRendered.load(std::memory_order_relaxed) + n)
                >= routedMidiReleaseSeconds * rate)
                schedule->releaseOver.store(true, std::memory_order_relaxed);
            schedule->releaseSamplesRendered.fetch_add(n, std::memory_order_relaxed);
            for (const auto& instrument : schedule->releasing)
            {
                bool rendered = false;
                for (std::size_t j = 0; j < hostedCount && ! rendered; ++j)
                    rendered = sharesWith(j, instrument.get());
                if (rendered)
                    continue;
                scratchMidi.clear();
                // No clip gathers for it any more: a stop owed to it goes
                // out here, or what it sustains rings through the release.
                if (instrument->claimTransportStop(true))
                    forEachTransportStopMessage(
                        [&](const juce::MidiMessage& message) { scratchMidi.addEvent(message, 0); });
                if (! scratch.hasBeenCleared())
                    scratch.clear();
                instrument->setPlayHead(&livePlayHead);
                instrument->render(scratch, scratchMidi);
                addScratch(output, scratch, n);
            }
        }
        for (int i = 0; i < count; ++i)
        {
            const auto* item = schedule->collected[static_cast<size_t>(i)];
            if (item->hostedInstrumentClip == nullptr && item->processor != nullptr)
                renderProcessorInto(*item->processor, output, scratch, scratchMidi, n);
        }
        if (hostedVoice != nullptr)
            return;
    }
    if (voice != nullptr)
    {
        // An armed row without clips plays only its voice, which is no node
        // of the graph either.
        voice->processor->setPlayHead(&livePlayHead);
        renderProcessorInto(*voice->processor, output, scratch, scratchMidi, n);
    }
}

void JuceEngine::broadcastPendingFlags(std::uint8_t flags)
{
    liveNotes.drain();
    rest.forgetHeldNotes();
    if (const auto voice = liveRowVoice.load(); voice != nullptr)
        if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(voice->processor.get()))
            clip->addPendingFlags(flags);
    if (const auto items = schedules.getRoutedItems())
        for (const auto& item : items->items)
            if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(item.processor.get()))
                clip->addPendingFlags(flags);
}

} // namespace tramelo_engine
