/*
 * Creates the built-in MIDI clip processor and fills it from a load request. Creation and later
 * content changes share setBuiltInMidiClipContent, so both hand over the same fields.
 */
#include "engine_plugin/clips/midi_clip_load.h"
#include "engine_plugin/clips/timeline_midi_clip_processor.h"

namespace tramelo_engine
{
namespace
{
tramelo::embedding::EncodableMap encodableParams(const juce::NamedValueSet& params)
{
    tramelo::embedding::EncodableMap map;
    // Only numbers and booleans pass, as doubles: true becomes 1.0, and a text parameter is left
    // out.
    for (const auto& entry : params)
        if (entry.value.isInt() || entry.value.isInt64() || entry.value.isDouble() || entry.value.isBool())
            map.emplace(tramelo::embedding::EncodableValue(entry.name.toString().toStdString()),
                        tramelo::embedding::EncodableValue(static_cast<double>(entry.value)));
    return map;
}
} // namespace

std::unique_ptr<juce::AudioProcessor> createBuiltInMidiClipProcessor(const MidiClipLoadRequest& request,
                                                                     ClipEngineLinks links)
{
    auto processor = std::make_unique<TimelineMidiClipProcessor>(links);
    setBuiltInMidiClipContent(*processor, request);
    return processor;
}

void setBuiltInMidiClipContent(juce::AudioProcessor& processor, const MidiClipLoadRequest& request)
{
    // The caller holds a plain AudioProcessor; one of another type is left unchanged, with no
    // error reported.
    if (auto* clip = dynamic_cast<TimelineMidiClipProcessor*>(&processor))
        clip->setClipContent(request.notes, request.instrumentId, request.instrumentName,
                             encodableParams(request.params), request.sourceTempoBpm);
}

} // namespace tramelo_engine
