#include "engine_plugin/clips/midi_clip_load.h"

namespace tramelo_engine
{

std::unique_ptr<juce::AudioProcessor> createBuiltInMidiClipProcessor(const MidiClipLoadRequest&, ClipEngineLinks)
{
    return nullptr;
}

void setBuiltInMidiClipContent(juce::AudioProcessor&, const MidiClipLoadRequest&)
{
}

} // namespace tramelo_engine
