#pragma once

// MIDI clip loading: what a load request carries between its stages, the
// rules that pick an instrument kind, and the record of cancelled requests.
// Built-in instruments are prepared on a worker and installed on the message
// thread; plug-in instruments are loaded on the message thread. Every stage
// checks the cancellation record, so a cancelled request stops at its next
// checkpoint.

#include "engine_plugin/clips/clip_engine_links.h"
#include "engine_plugin/clips/midi_clip_note.h"

#include "engine_plugin/hosting/scanned_plugin_list.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tramelo_engine
{

struct MidiClipLoadRequest
{
    std::int32_t clipIndex = 0;
    std::int32_t rowId = 0;
    juce::String instrumentId { "tramelo.basic_synth" };
    juce::String instrumentName { "Basic Synth" };
    std::vector<MidiClipNote> notes;
    juce::NamedValueSet params;
    double sourceTempoBpm = 120.0;
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    double inFileOffsetSeconds = 0.0;
    // 0 or less: the load cannot be cancelled.
    std::int64_t loadRequestId = 0;

    // "clip=" + index + " request=" + id, the tail of every log line of the load.
    juce::String context() const;
    // Tempo clamped to 1..400, start and offset raised to 0 and a length of 0
    // or less replaced by the default length.
    MidiClipLoadRequest normalised() const;
};

struct PreparedMidiClipLoad
{
    MidiClipLoadRequest request; // normalised
    // The engine's lifecycle generation when a built-in prepare began; 0 when not captured.
    std::uint64_t lifecycleGeneration = 0;
    std::unique_ptr<juce::AudioProcessor> processor;
};

// The length of a clip without one: its notes (at least 4 beats) at the
// tempo, plus the release ("releaseMs", 0..4000, 180 when missing or not a
// number) and 0.12 s; at least 1.2 s before the offset is taken off, and
// at least 0.01 s after.
double defaultMidiClipLengthSeconds(const std::vector<MidiClipNote>& notes, const juce::NamedValueSet& params,
                                    double sourceTempoBpm, double inFileOffsetSeconds);

// "tramelo.", "sfz." or "sfz_asset:" after trimming, in lower case.
bool isBuiltInInstrumentId(const juce::String& id);

// True unless the id names a sampled instrument whose definition has no region.
bool canResolveBuiltInInstrument(const juce::String& id, const juce::String& name);

// Built-in voice of a clip: a synthesised or sampled instrument.
std::unique_ptr<juce::AudioProcessor> createBuiltInMidiClipProcessor(const MidiClipLoadRequest& request,
                                                                     ClipEngineLinks links);

// Gives a built-in clip processor new notes, instrument and parameters.
void setBuiltInMidiClipContent(juce::AudioProcessor& processor, const MidiClipLoadRequest& request);

// Resolves an instrument id to a clip processor: a plug-in from the scanned
// list, else a playable built-in instrument. A plug-in id whose load fails
// never falls back to a built-in one. Null with error set on failure.
std::unique_ptr<juce::AudioProcessor> resolveMidiInstrument(juce::AudioPluginFormatManager& formats,
                                                            const ScannedPluginList& knownPlugins,
                                                            const MidiClipLoadRequest& request, ClipEngineLinks links,
                                                            juce::String& error);

class ExternalMidiPluginClipProcessor;

// A processor that plays the request's notes through owner's hosted instance.
std::unique_ptr<ExternalMidiPluginClipProcessor> shareHostedInstrument(const ExternalMidiPluginClipProcessor& owner,
                                                                       const MidiClipLoadRequest& request,
                                                                       ClipEngineLinks links);

// The highest cancelled request id of each clip, kept for the life of the
// engine: request ids only grow, so a request at or below it is cancelled.
class MidiLoadCancellations
{
public:
    // False for a negative clip or an id below 1 (nothing recorded then).
    bool cancel(int clipIndex, std::int64_t loadRequestId);
    bool isCancelled(int clipIndex, std::int64_t loadRequestId) const;
    // Drops every record, as a newly constructed engine has none.
    void forgetAll();

private:
    mutable std::mutex lock;
    std::unordered_map<std::int32_t, std::int64_t> highestCancelled;
};

} // namespace tramelo_engine
