/*
 * Turns a clip's load request into a processor that can play its notes, and records which requests
 * have been cancelled. A request is cleaned up first, which also gives a clip without a length one
 * derived from its notes, tempo and release. Resolution then tries a hosted plug-in before a
 * built-in instrument, while sharing skips that search and attaches a new processor to an
 * instrument another one already hosts. The cancellation record is separate from both: callers
 * consult it themselves, and a mutex guards it because loading spans threads.
 */
#include "engine_plugin/clips/midi_clip_load.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/hosting/instrument_plugin_instance.h"
#include "engine_plugin/instruments/sampled_instrument.h"
#include "engine_plugin/instruments/sfz_definition.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

juce::String MidiClipLoadRequest::context() const
{
    return "clip=" + juce::String(clipIndex) + " request=" + juce::String(loadRequestId);
}

MidiClipLoadRequest MidiClipLoadRequest::normalised() const
{
    // Tempo and offset are settled before the length, because the default length is computed from
    // their cleaned values. An infinite or NaN start or offset becomes 0.
    auto result = *this;
    result.sourceTempoBpm = tramelo::finiteClamp(sourceTempoBpm, 1.0, 400.0, 120.0);
    result.startSeconds = std::isfinite(startSeconds) ? std::max(startSeconds, 0.0) : 0.0;
    result.inFileOffsetSeconds = std::isfinite(inFileOffsetSeconds) ? std::max(inFileOffsetSeconds, 0.0) : 0.0;
    result.lengthSeconds = std::isfinite(lengthSeconds) && lengthSeconds > 0.0
                             ? lengthSeconds
                             : defaultMidiClipLengthSeconds(notes, params, result.sourceTempoBpm,
                                                            result.inFileOffsetSeconds);
    return result;
}

// Four beats at 120 BPM give 2.0 + 0.18 + 0.12 = 2.3 s, and an offset of 0.5 s leaves 1.8 s. At
// 400 BPM the sum is only 0.9 s, so the 1.2 s floor applies. An offset past the end still leaves
// 0.01 s, so the result stays positive.
double defaultMidiClipLengthSeconds(const std::vector<MidiClipNote>& notes, const juce::NamedValueSet& params,
                                    double sourceTempoBpm, double inFileOffsetSeconds)
{
    double beats = 4.0;
    // The latest note end counts, whatever the order of the notes; an end that is not finite is
    // skipped so it cannot spoil the length.
    for (const auto& note : notes)
        if (const double end = note.startBeat + note.lengthBeats; std::isfinite(end))
            beats = std::max(beats, end);
    double releaseMs = 180.0;
    // A string or boolean value is not converted: it leaves the 180 ms default in place.
    if (const auto* release = params.getVarPointer("releaseMs");
        release != nullptr && (release->isInt() || release->isInt64() || release->isDouble()))
        releaseMs = tramelo::finiteClamp(static_cast<double>(*release), 0.0, 4000.0, 180.0);
    const double bpm = tramelo::finiteClamp(sourceTempoBpm, 1.0, 400.0, 120.0);
    const double seconds = beats * 60.0 / bpm + releaseMs / 1000.0 + 0.12;
    const double offset = std::isfinite(inFileOffsetSeconds) ? std::max(inFileOffsetSeconds, 0.0) : 0.0;
    return std::max(std::max(seconds, 1.2) - offset, 0.01);
}

bool isBuiltInInstrumentId(const juce::String& id)
{
    const auto lower = id.trim().toLowerCase();
    return lower.startsWith("tramelo.") || lower.startsWith("sfz.") || lower.startsWith("sfz_asset:");
}

bool canResolveBuiltInInstrument(const juce::String& id, const juce::String&)
{
    const auto path = sampledAssetPathForInstrument(id.toStdString());
    // An empty path means the id names no sampled instrument, so there is no definition to check.
    if (path.empty())
        return true;
    const auto definition = parseSfzDefinition(path);
    return definition != nullptr && ! definition->regions.empty();
}

std::unique_ptr<juce::AudioProcessor> resolveMidiInstrument(juce::AudioPluginFormatManager& formats,
                                                            const ScannedPluginList& knownPlugins,
                                                            const MidiClipLoadRequest& request, ClipEngineLinks links,
                                                            juce::String& error)
{
    double rate = 44100.0;
    if (links.sampleRate != nullptr)
        rate = std::max(links.sampleRate->load(), 1.0);
    auto plugin = createInstrumentPluginInstance(formats, knownPlugins, request.instrumentId, rate, 512);
    if (plugin.instance != nullptr)
    {
        // The id is stored trimmed because hostsPlugin trims only its argument; stored padding
        // would make that comparison fail.
        auto processor = std::make_unique<ExternalMidiPluginClipProcessor>(
            std::move(plugin.instance), request.instrumentId.trim(),
            plugin.displayName.isNotEmpty() ? plugin.displayName : request.instrumentName, links);
        processor->preparePendingState(request.notes, request.instrumentId, request.instrumentName, request.params,
                                       request.sourceTempoBpm);
        return processor;
    }
    // Without an instance, this flag separates a plug-in that was found but failed to load, whose
    // own error is reported, from an id that may still be built in.
    if (plugin.resolved)
    {
        error = plugin.error;
        return nullptr;
    }
    if (canResolveBuiltInInstrument(request.instrumentId, request.instrumentName))
        if (auto processor = createBuiltInMidiClipProcessor(request, links))
            return processor;
    error = "Could not resolve MIDI instrument '" + request.instrumentId + "'.";
    return nullptr;
}

std::unique_ptr<ExternalMidiPluginClipProcessor> shareHostedInstrument(const ExternalMidiPluginClipProcessor& owner,
                                                                       const MidiClipLoadRequest& request,
                                                                       ClipEngineLinks links)
{
    // Starts without an instance and takes the owner's before being returned, since adoption must
    // precede publication. Identifier and notes come from the same request, so preparePendingState
    // accepts them.
    auto processor = std::make_unique<ExternalMidiPluginClipProcessor>(nullptr, request.instrumentId.trim(),
                                                                       request.instrumentName, links);
    processor->adoptHostedInstrument(owner);
    processor->preparePendingState(request.notes, request.instrumentId, request.instrumentName, request.params,
                                   request.sourceTempoBpm);
    return processor;
}

bool MidiLoadCancellations::cancel(int clipIndex, std::int64_t loadRequestId)
{
    if (clipIndex < 0 || loadRequestId < 1)
        return false;
    const std::lock_guard<std::mutex> guard(lock);
    // A clip's first cancellation starts from 0. Taking the maximum keeps late arrivals harmless:
    // cancelling 7 and then 5 leaves 7.
    auto& highest = highestCancelled[clipIndex];
    highest = std::max(highest, loadRequestId);
    return true;
}

bool MidiLoadCancellations::isCancelled(int clipIndex, std::int64_t loadRequestId) const
{
    if (loadRequestId < 1)
        return false;
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = highestCancelled.find(clipIndex);
    // With 7 recorded, requests 5 and 7 count as cancelled and 8 does not.
    return found != highestCancelled.end() && found->second >= loadRequestId;
}

void MidiLoadCancellations::forgetAll()
{
    const std::lock_guard<std::mutex> guard(lock);
    highestCancelled.clear();
}

} // namespace tramelo_engine
